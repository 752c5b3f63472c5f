#include "app/shell/application.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/close_guard.hpp"
#include "app/dispatch.hpp"
#include "app/folders.hpp"
#include "app/links.hpp"
#include "app/presence.hpp"
#include "app/startup.hpp"
#include "app/shell/dialogs.hpp"
#include "app/updater.hpp"
#include "app/shell/webview.hpp"

namespace vessora {

namespace {

// A first load that has neither finished nor failed by then counts as failed,
// so a web process that never answers cannot hold the start for ever.
constexpr guint FIRST_LOAD_LIMIT_SECONDS = 30;

// What the running program keeps, on the main thread only.
struct Shell {
    const AppContext* context = nullptr;
    TestChannel channel;
    GtkApplication* app = nullptr;
    std::unique_ptr<app::Backend> backend;  // the commands and their runtime
    std::unique_ptr<NativeDialogs> dialogs;  // over the backend's runtime, and ended before it
    PageDispatch dispatch;
    GtkWindow* window = nullptr;    // weak: the main window while it stands
    WebKitWebView* view = nullptr;  // weak: its page
    std::optional<int> exit_code;   // asked for by exit_app
    guint logout_hold = 0;          // the desktop's cookie while the logout is held back
    bool restart = false;           // asked for by restart_app: the program file starts once the loop ends
    // Calls still to be answered once the restart was asked for: the page is
    // about to go, and a call the update ended is never answered, so these
    // are held (a dropped answer would reject the call) until the process is
    // replaced.
    std::vector<PageRespond> held;
    // The event loop has ended; read by the commands' workers too.
    std::atomic<bool> ending{false};
};

void write_error_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The first load of the page in a new window: finished, failed, or the window
// gone (closed before the page was in).
struct FirstLoad {
    std::string page;
    bool done = false;
    bool failed = false;  // load-failed comes before the load's end
    std::string error;
    guint limit = 0;      // the time limit's source, while it is pending

    void fail(std::string why) {
        if (failed) return;
        failed = true;
        error = std::move(why);
    }
};

void on_first_load_changed(WebKitWebView*, WebKitLoadEvent event, FirstLoad* load) {
    if (event == WEBKIT_LOAD_FINISHED) load->done = true;
}

gboolean on_first_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, FirstLoad* load) {
    // Only the page's own load; a navigation the view refused is no failure.
    if (uri && load->page == uri) {
        load->fail(fmt::format("the page did not load: {}", error ? error->message : "no reason given"));
    }
    return FALSE;
}

void on_first_load_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, FirstLoad* load) {
    load->done = true;
    load->fail(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's web process ran out of memory"
                                                                  : "the page's web process ended");
}

gboolean on_first_load_too_long(gpointer data) {
    auto* load = static_cast<FirstLoad*>(data);
    load->done = true;
    load->limit = 0;
    load->fail(fmt::format("the page did not load within {} s", FIRST_LOAD_LIMIT_SECONDS));
    return G_SOURCE_REMOVE;
}

// The title bar's button, the close action and the desktop's own requests
// all come here: held back while the case has unsaved changes.
gboolean on_main_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const app::GuardEffects effects = app::guard_close(app::wall_clock_ms());
    app::apply_effects(shell->backend->services, effects);
    return effects.hold;
}

// The page names its case in its document's title: the window shows it.
void on_page_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (title && *title && GTK_IS_WINDOW(window)) gtk_window_set_title(GTK_WINDOW(window), title);
}

// One attempt at the main window: the window from its record with the page's
// view on `folder`, shown, and its first load waited for on the main loop.
std::expected<void, AttemptFailure> try_main_window(Shell& shell, const WindowAttempt& attempt) {
    const WindowRecord& record = shell.context->window;
    std::filesystem::path folder;
    if (attempt.data_folder) {
        folder = *attempt.data_folder;
    } else {
        // The usual folder: without it no attempt can succeed.
        auto local = local_data_folder([](const char* name) -> const char* { return std::getenv(name); },
                                       shell.context->identifier);
        if (!local) return std::unexpected(AttemptFailure{std::move(local.error()), true});
        folder = std::move(*local);
    }

    GtkWidget* window = gtk_application_window_new(shell.app);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_main_window_delete), &shell);
    const std::string title(record.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), record.width, record.height);
    if (GdkPixbuf* icon = page_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    WebKitWebView* view =
        make_page_view({.data_folder = folder.string(), .dispatch = shell.dispatch, .channel = shell.channel});
    // The least size is the page's: the window cannot be made smaller than it.
    gtk_widget_set_size_request(GTK_WIDGET(view), record.min_width, record.min_height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "notify::title", G_CALLBACK(on_page_title), nullptr);

    FirstLoad load;
    load.page = page_uri(record.page);
    GtkWidget* alive = window;  // nulled when the window goes
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&alive));
    const gulong handlers[] = {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_first_load_changed), &load),
        g_signal_connect(view, "load-failed", G_CALLBACK(on_first_load_failed), &load),
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_first_load_terminated), &load),
    };
    load.limit = g_timeout_add_seconds(FIRST_LOAD_LIMIT_SECONDS, on_first_load_too_long, &load);

    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, load.page.c_str());
    while (!load.done && alive) g_main_context_iteration(nullptr, TRUE);

    if (load.limit) g_source_remove(load.limit);
    if (!alive) return {};  // closed while loading: the user's choice, not a failure
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&alive));
    for (gulong h : handlers) g_signal_handler_disconnect(view, h);
    if (load.failed) {
        gtk_widget_destroy(window);
        return std::unexpected(AttemptFailure{std::move(load.error)});
    }
    shell.window = GTK_WINDOW(window);
    shell.view = view;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&shell.window));
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&shell.view));
    return {};
}

// Brings the main window to the front; each request that fails is passed over.
void focus_main_window(Shell& shell) {
    if (!shell.window) return;
    gtk_window_deiconify(shell.window);
    gtk_widget_show(GTK_WIDGET(shell.window));
    gtk_window_present_with_time(shell.window, GDK_CURRENT_TIME);
}

app::LinkShell link_shell(Shell& shell) {
    return {shell.backend->services.emit, [&shell] { focus_main_window(shell); }};
}

// A launch's arguments as the bytes they are (not always UTF-8).
std::vector<std::string> launch_arguments(GApplicationCommandLine* command_line) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    return args;
}

std::expected<void, std::string> setup_app(Shell& shell, const std::vector<std::string>& argv) {
    SetupSteps steps;
    steps.start_link = [&argv] { app::keep_start_link(argv); };
    steps.local_data = [&shell] {
        return local_data_folder([](const char* name) -> const char* { return std::getenv(name); },
                                 shell.context->identifier);
    };
    steps.try_window = [&shell](const WindowAttempt& attempt) { return try_main_window(shell, attempt); };
    steps.pause = [] { g_usleep(static_cast<gulong>(WINDOW_RETRY_PAUSE.count()) * 1000); };
    steps.sweep_shared_folder = [] { app::sweep_shared_folder(app::user_documents_folder()); };
    steps.write_presence = [] { app::write_presence(app::user_documents_folder(), app::scheme_registered_here()); };
    return run_setup(steps);
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // A later launch: its link, or only the window to the front. It ends
    // with 0 whatever happens here.
    if (g_application_command_line_get_is_remote(command_line)) {
        app::on_second_instance(link_shell(*shell), launch_arguments(command_line));
        return 0;
    }
    if (auto setup = setup_app(*shell, launch_arguments(command_line)); !setup) {
        write_error_line(start_failure_line(fmt::format("the setup step failed: {}", setup.error())));
        return START_FAILED_STATUS;
    }
    return 0;
}

// Ends the event loop with `code`, the status the process then ends with.
void exit_app(Shell& shell, int code) {
    shell.exit_code = code;
    g_application_quit(G_APPLICATION(shell.app));
}

// The commands' services: the desktop's Documents folder and dialogs, events
// to the page and the exit and restart requests handed to the main loop from
// whichever thread sends them, the logout hold, the updater's settings, and
// the program's own file as it is at start (an update replaces it).
app::Services shell_services(Shell& shell, const std::shared_ptr<app::MainQueue>& main,
                             const app::UpdaterSetup& updater) {
    app::Services services;
    shell.dialogs->fill(services);
    services.memos = app::new_listing_memos();
    services.emit = app::emit_on_main(main, [&shell](std::string_view event, std::string_view payload) {
        // An event before the page stands, or after it went, has no one to reach.
        if (shell.view) emit_to_page(shell.view, event, payload);
    });
    services.exit_app = [&shell, main](int code) { main->post([&shell, code] { exit_app(shell, code); }); };
    // Only the close guard's steps call it, all on the main thread. Without a
    // session manager the desktop gives no cookie, and nothing is held.
    services.hold_logout = [&shell](bool hold) {
        if (hold && shell.logout_hold == 0) {
            const std::string reason(app::LOGOUT_HELD_REASON);
            shell.logout_hold =
                gtk_application_inhibit(shell.app, shell.window, GTK_APPLICATION_INHIBIT_LOGOUT, reason.c_str());
        } else if (!hold && shell.logout_hold != 0) {
            gtk_application_uninhibit(shell.app, shell.logout_hold);
            shell.logout_hold = 0;
        }
    };
    services.restart_app = [&shell, main] {
        main->post([&shell] {
            shell.restart = true;
            exit_app(shell, 0);
        });
    };
    services.updater = updater;
    services.program_file = app::own_program_file();
    services.ending = [&shell] { return shell.ending.load(); };
    return services;
}

// Gives up the program's bus name and waits until the bus has taken it back,
// so that a program started next is the one instance, not a later launch of
// this one.
void give_up_bus_name(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    if (GVariant* released = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)) {
        g_variant_unref(released);
    }
    g_object_unref(bus);
}

void on_close_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->window) gtk_window_close(shell->window);
}

}  // namespace

int run_app(int argc, char** argv, const TestChannel& channel, const PageTable& files,
            const app::UpdaterSetup& updater) {
    Shell shell;
    shell.channel = channel;

    // One instance per session: a later launch hands its command line over.
    const std::string identifier(app_context().identifier);
    shell.app = gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(shell.app, "command-line", G_CALLBACK(on_command_line), &shell);
    GSimpleAction* close = g_simple_action_new("close", nullptr);
    g_signal_connect(close, "activate", G_CALLBACK(on_close_action), &shell);
    g_action_map_add_action(G_ACTION_MAP(shell.app), G_ACTION(close));
    g_object_unref(close);

    auto context = load_app_context(files);
    if (!context) {
        write_error_line(context.error());
        g_object_unref(shell.app);
        return START_FAILED_STATUS;
    }
    shell.context = *context;
    // Made on the main thread: answers and events come back to its loop.
    shell.backend = std::make_unique<app::Backend>(app::Services{});
    shell.dialogs = std::make_unique<NativeDialogs>(shell.backend->runtime.main_queue());
    shell.backend->services = shell_services(shell, shell.backend->runtime.main_queue(), updater);
    shell.dispatch = [&shell, dispatch = app::page_dispatch(*shell.backend)](std::string_view name, std::string args,
                                                                            PageRespond respond) {
        // Answers arrive on the main loop, after the restart's own request.
        return dispatch(name, std::move(args), [&shell, respond = std::move(respond)](PageAnswer answer) {
            if (shell.restart) shell.held.push_back(respond);
            else respond(std::move(answer));
        });
    };

    // The shell's own facilities: the display, then the session bus (which
    // also tells whether another instance runs).
    GError* error = nullptr;
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = gdk_get_display_arg_name();
        if (!display) display = g_getenv("DISPLAY");
        write_error_line(start_failure_line(display && *display ? fmt::format("cannot open the display {}", display)
                                                                : std::string("no display to open")));
        g_object_unref(shell.app);
        return START_FAILED_STATUS;
    }
    if (!g_application_register(G_APPLICATION(shell.app), nullptr, &error)) {
        write_error_line(start_failure_line(error->message));
        g_error_free(error);
        g_object_unref(shell.app);
        return START_FAILED_STATUS;
    }
    const bool second = g_application_get_is_remote(G_APPLICATION(shell.app));
    const int status = g_application_run(G_APPLICATION(shell.app), argc, argv);
    shell.ending = true;
    // The commands still running end first; what waits is answered as cancelled.
    const std::filesystem::path program_file = shell.backend->services.program_file;
    shell.dialogs.reset();
    shell.backend.reset();
    g_object_unref(shell.app);
    // A later launch ends with 0, also when the hand-over failed.
    if (second) return 0;
    if (shell.restart && status == 0) {
        // An update was installed: the new program takes this one's place.
        give_up_bus_name(identifier);
        write_error_line(start_failure_line(fmt::format("could not restart: {}", app::restart_program(program_file))));
        return START_FAILED_STATUS;
    }
    return status == 0 ? shell.exit_code.value_or(0) : status;
}

}  // namespace vessora
