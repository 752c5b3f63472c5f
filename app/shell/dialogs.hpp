// Native dialogs: file choosers (GtkFileChooserNative) and message boxes
// (GtkMessageDialog), with no owner window.
//
// GTK is only ever touched on the main thread. A job on a worker that asks
// for a dialog hands it to the main loop through the runtime's queue and
// waits on a promise for the answer; the main loop never waits for a worker.
// Asked on the main thread itself, the dialog is shown and that thread runs
// the loop until it is answered, so nothing there can deadlock either.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime.hpp"
#include "app/services.hpp"

namespace vessora {

// On the main thread: shows the dialog and returns at once. `answered` runs
// once, on the main thread, with the chosen local path, or none when the
// dialog was cancelled or the choice is no local file.
void show_native_file_dialog(const app::FileDialog& dialog,
                             std::function<void(std::optional<std::filesystem::path>)> answered);
// On the main thread: shows the message box and returns at once.
void show_native_message_box(const app::MessageBox& box, app::MessageAnswer answered);

// The dialogs of one running program, asked from any thread. Make it on the
// main thread, over the queue of the runtime whose jobs ask, and let it go
// (on the main thread) before that runtime: every question still waiting is
// then answered none, so no job is left waiting when the runtime joins them.
class NativeDialogs {
public:
    explicit NativeDialogs(std::shared_ptr<app::MainQueue> main);
    ~NativeDialogs();
    NativeDialogs(const NativeDialogs&) = delete;
    NativeDialogs& operator=(const NativeDialogs&) = delete;

    // Shows the dialog on the main thread and waits for its answer.
    std::optional<std::filesystem::path> choose(const app::FileDialog& dialog) const;
    // Shows the message box on the main thread and waits for its answer.
    std::optional<std::string> ask(const app::MessageBox& box) const;
    // Shows the message box on the main thread and returns at once;
    // `answered` runs there once.
    void ask_then(const app::MessageBox& box, app::MessageAnswer answered) const;

    // Fills the services' Documents folder (the user-dirs file, read on each
    // call), file dialogs and message boxes with the desktop's own.
    void fill(app::Services& services) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vessora
