// A plain GTK window holding the page's web view with a test dispatch
// function, for the web view's tests (driver_test.mjs drives it through
// WebKitWebDriver, which starts it with --automation).
//
//   page_window [--automation] --data DIR
//
// The test channel comes from the environment as in the program. Commands:
//   echo {…}                 answers its arguments
//   echo_later {…}           the same, answered from another thread
//   emit {event, payload}    sends the event with that payload, answers null
//   drop                     takes the call and never answers it
// Any other name is left to the shell (not found).
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "app/context.hpp"
#include "app/shell/webview.hpp"
#include "engine/json.hpp"

namespace {

WebKitWebView* g_view = nullptr;

bool test_dispatch(std::string_view name, std::string args, vessora::PageRespond respond) {
    using namespace vessora;
    if (name == "echo") {
        respond(std::move(args));
    } else if (name == "echo_later") {
        std::thread([args = std::move(args), respond] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            respond(args);
        }).detach();
    } else if (name == "emit") {
        auto v = json::parse(args);
        const json::Value* event = v ? v->find("event") : nullptr;
        const json::Value* payload = v ? v->find("payload") : nullptr;
        if (!event || !event->is_string() || !payload) {
            respond(std::unexpected(std::string("emit takes an event name and a payload.")));
        } else {
            emit_to_page(g_view, event->as_string(), json::write_compact(*payload));
            respond(std::string("null"));
        }
    } else if (name != "drop") {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const vessora::TestChannel channel = vessora::settle_test_channel();
    gtk_init(&argc, &argv);
    std::string data;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation") automation = true;
        else if (arg == "--data" && i + 1 < argc) data = argv[++i];
    }
    if (data.empty()) {
        g_printerr("page_window: --data DIR is required\n");
        return 2;
    }
    const vessora::WindowRecord& record = vessora::app_context().window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), record.title.data());
    gtk_window_set_default_size(GTK_WINDOW(window), record.width, record.height);
    if (GdkPixbuf* icon = vessora::page_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    g_view = vessora::make_page_view({.data_folder = data, .dispatch = test_dispatch, .channel = channel,
                                      .automation = automation});
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    // WebKitWebDriver ends a session by closing the view.
    g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(g_view, vessora::page_uri(record.page).c_str());
    gtk_main();
    return 0;
}
