#include "app/shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/folders.hpp"

namespace vessora {

namespace {

namespace fs = std::filesystem;
using app::FileDialog;
using app::MessageBox;

// "*.[vV][cC][aA][sS][eE]": GTK's patterns tell letter case apart, the
// user's files may not.
std::string any_case_pattern(std::string_view extension) {
    std::string out = "*.";
    for (char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            // Pattern characters stand for themselves inside brackets.
            out += c == '*' || c == '?' || c == '[' ? std::string{'[', c, ']'} : std::string{c};
            continue;
        }
        const char lower = static_cast<char>(c | 0x20);
        out += {'[', lower, static_cast<char>(lower & ~0x20), ']'};
    }
    return out;
}

struct FileAnswer {
    std::function<void(std::optional<fs::path>)> answered;
};

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* answer = static_cast<FileAnswer*>(data);
    std::optional<fs::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native))) {
            // A file of a remote place has no local path: no choice for us.
            if (char* path = g_file_get_path(file)) {
                chosen = fs::path(path);
                g_free(path);
            }
            g_object_unref(file);
        }
    }
    auto answered = std::move(answer->answered);
    delete answer;
    g_object_unref(native);
    answered(std::move(chosen));
}

GtkMessageType message_type(MessageBox::Icon icon) {
    switch (icon) {
        case MessageBox::Icon::info: return GTK_MESSAGE_INFO;
        case MessageBox::Icon::warning: return GTK_MESSAGE_WARNING;
        case MessageBox::Icon::question: return GTK_MESSAGE_QUESTION;
        case MessageBox::Icon::error: return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

struct BoxAnswer {
    std::vector<std::string> buttons;
    app::MessageAnswer answered;
};

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* answer = static_cast<BoxAnswer*>(data);
    std::optional<std::string> button;
    // Buttons answer with their place; the window's close button and Escape
    // answer with one of GTK's negative codes.
    if (response >= 0 && static_cast<std::size_t>(response) < answer->buttons.size()) {
        button = answer->buttons[static_cast<std::size_t>(response)];
    }
    auto answered = std::move(answer->answered);
    delete answer;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    answered(std::move(button));
}

}  // namespace

void show_native_file_dialog(const FileDialog& dialog, std::function<void(std::optional<fs::path>)> answered) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (dialog.kind == FileDialog::Kind::save_file) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    if (dialog.kind == FileDialog::Kind::folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!dialog.filter_name.empty() && dialog.kind != FileDialog::Kind::folder) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, dialog.filter_name.c_str());
        gtk_file_filter_add_pattern(filter, any_case_pattern(dialog.extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    // A starting folder only where there is one: else the desktop chooses.
    std::error_code ec;
    if (dialog.start_folder && fs::is_directory(*dialog.start_folder, ec)) {
        gtk_file_chooser_set_current_folder(chooser, dialog.start_folder->c_str());
    }
    if (dialog.kind == FileDialog::Kind::save_file) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!dialog.file_name.empty()) gtk_file_chooser_set_current_name(chooser, dialog.file_name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* answer = new FileAnswer{std::move(answered)};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), answer);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_native_message_box(const MessageBox& box, app::MessageAnswer answered) {
    // The text goes in as an argument of "%s", never as the format itself.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(box.icon), GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    for (std::size_t i = 0; i < box.buttons.size(); ++i) {
        // Button texts are shown as given: an underscore is no mnemonic.
        GtkWidget* button = gtk_button_new_with_label(box.buttons[i].c_str());
        gtk_widget_show(button);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(i));
    }
    auto* answer = new BoxAnswer{box.buttons, std::move(answered)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), answer);
    gtk_window_present(GTK_WINDOW(dialog));
}

// ---------------------------------------------------------------- asked from any thread

// Every answer is given as text: a chosen path's, or a button's label.
using Deliver = std::function<void(std::optional<std::string>)>;
// Shows one dialog on the main thread and delivers its answer there, once.
using Show = std::function<void(Deliver)>;

struct NativeDialogs::State {
    std::shared_ptr<app::MainQueue> main;
    std::thread::id main_thread;
    std::mutex mutex;
    bool ended = false;
    std::uint64_t next = 0;
    std::map<std::uint64_t, Deliver> waiting;  // questions not answered yet

    // The delivery of question `id`, taken out so that it runs once; empty
    // when the question was answered already.
    Deliver take(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = waiting.find(id);
        if (it == waiting.end()) return nullptr;
        Deliver d = std::move(it->second);
        waiting.erase(it);
        return d;
    }

    void end() {
        std::map<std::uint64_t, Deliver> left;
        {
            std::lock_guard lock(mutex);
            ended = true;
            left.swap(waiting);
        }
        for (auto& [id, deliver] : left) deliver(std::nullopt);
    }
};

namespace {

// Hands the question to the main loop; `deliver` gets its answer once, or
// none when the dialogs have ended.
void put(const std::shared_ptr<NativeDialogs::State>& state, Show show, Deliver deliver) {
    std::uint64_t id = 0;
    {
        std::unique_lock lock(state->mutex);
        if (state->ended) {
            lock.unlock();
            deliver(std::nullopt);
            return;
        }
        id = state->next++;
        state->waiting.emplace(id, std::move(deliver));
    }
    state->main->post([state, id, show = std::move(show)] {
        {
            std::lock_guard lock(state->mutex);
            if (!state->waiting.contains(id)) return;  // ended meanwhile
        }
        show([state, id](std::optional<std::string> answer) {
            if (Deliver d = state->take(id)) d(std::move(answer));
        });
    });
}

// The question's answer, waited for.
std::optional<std::string> wait_for(const std::shared_ptr<NativeDialogs::State>& state, Show show) {
    if (std::this_thread::get_id() == state->main_thread) {
        // The main thread runs the loop that shows the dialog until it is answered.
        std::optional<std::optional<std::string>> got;
        put(state, std::move(show), [&got](std::optional<std::string> a) { got = std::move(a); });
        while (!got) g_main_context_iteration(state->main->context(), TRUE);
        return std::move(*got);
    }
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = promise->get_future();
    put(state, std::move(show), [promise](std::optional<std::string> a) { promise->set_value(std::move(a)); });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the question was dropped unshown
    }
}

Show file_show(FileDialog dialog) {
    return [dialog = std::move(dialog)](Deliver deliver) {
        show_native_file_dialog(dialog, [deliver = std::move(deliver)](std::optional<fs::path> chosen) {
            deliver(chosen ? std::optional<std::string>(chosen->native()) : std::nullopt);
        });
    };
}

Show box_show(MessageBox box) {
    return [box = std::move(box)](Deliver deliver) { show_native_message_box(box, std::move(deliver)); };
}

std::optional<fs::path> choose_file(const std::shared_ptr<NativeDialogs::State>& state, const FileDialog& dialog) {
    auto chosen = wait_for(state, file_show(dialog));
    if (!chosen) return std::nullopt;
    return fs::path(std::move(*chosen));
}

}  // namespace

NativeDialogs::NativeDialogs(std::shared_ptr<app::MainQueue> main) : state_(std::make_shared<State>()) {
    state_->main = std::move(main);
    state_->main_thread = std::this_thread::get_id();
}

NativeDialogs::~NativeDialogs() { state_->end(); }

std::optional<fs::path> NativeDialogs::choose(const FileDialog& dialog) const { return choose_file(state_, dialog); }

std::optional<std::string> NativeDialogs::ask(const MessageBox& box) const { return wait_for(state_, box_show(box)); }

void NativeDialogs::ask_then(const MessageBox& box, app::MessageAnswer answered) const {
    put(state_, box_show(box), std::move(answered));
}

void NativeDialogs::fill(app::Services& services) const {
    services.documents_folder = [] { return app::user_documents_folder(); };
    services.file_dialog = [state = state_](const FileDialog& dialog) { return choose_file(state, dialog); };
    services.message_box = [state = state_](const MessageBox& box, app::MessageAnswer answered) {
        put(state, box_show(box), std::move(answered));
    };
}

}  // namespace vessora
