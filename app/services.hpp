// What a command takes from the program besides its JSON arguments: the
// Documents folder, the native file dialogs, events to the page, the
// program's exit and restart, the logout hold of unsaved work, and what the
// self-updater works with. The window fills it with the real things, the
// page test host and the tests with scripted ones. A member left empty is a
// service the program does not have (see each member).
//
// Every member may be called from any thread: a dialog is shown on the main
// thread while the calling job waits for its answer, never the reverse.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updater.hpp"
#include "engine/util.hpp"

namespace vessora {
struct LibraryMemo;
struct RequestMemo;
}  // namespace vessora

namespace vessora::app {

// What the list commands read from the shared folder's files, kept from one
// listing to the next while each file is unchanged: the page lists the
// library and the inbox each time its window gains focus. Empty: every
// listing reads every file.
struct ListingMemos {
    std::shared_ptr<LibraryMemo> library;
    std::shared_ptr<RequestMemo> requests;
    Clock clock = system_nanos;  // when a file last changed is judged by it
};
ListingMemos new_listing_memos();

// One native file dialog: one file to open, a file to save, or a folder.
struct FileDialog {
    enum class Kind { open_file, save_file, folder };
    Kind kind = Kind::open_file;
    std::string title;
    std::string file_name;    // save: the name offered
    std::string filter_name;  // one filter ("Vessora design"), none when empty
    std::string extension;    // the filter's one extension, without the point ("vcase")
    std::optional<std::filesystem::path> start_folder;
    bool operator==(const FileDialog&) const = default;
};

// One native message box: the caller's buttons in order, no owner window.
struct MessageBox {
    enum class Icon { info, warning, question, error };
    std::string title;
    std::string text;
    Icon icon = Icon::info;
    std::vector<std::string> buttons;
    bool operator==(const MessageBox&) const = default;
};

// How a message box was answered: the pressed button's label, or none when
// it was closed without one (or could not be shown).
using MessageAnswer = std::function<void(std::optional<std::string> button)>;

struct Services {
    // The user's Documents folder, looked up on each call; none when the
    // system gives none ("Could not find the Documents folder."). Empty: none.
    std::function<std::optional<std::filesystem::path>()> documents_folder;
    // Shows the dialog and waits for the user: the chosen path, or none when
    // the dialog was closed without a choice. Empty: always none.
    std::function<std::optional<std::filesystem::path>(const FileDialog&)> file_dialog;
    // Shows the message box and returns at once; `answered` runs once, on the
    // main loop, when the user has answered. Empty: answered none at once.
    std::function<void(const MessageBox&, MessageAnswer answered)> message_box;
    // Sends the page an event with its payload as JSON text. Empty: dropped.
    std::function<void(std::string_view event, std::string payload_json)> emit;
    // Asks the shell to end the program with the exit code; the shell's event
    // loop ends it. Empty: the program cannot be ended from here.
    std::function<void(int code)> exit_app;
    // Asks the desktop not to end the session without asking while the case
    // has unsaved changes (true), or withdraws that (false). Empty: nothing
    // is asked.
    std::function<void(bool hold)> hold_logout;
    // Asks the shell to end the program and start its program file again, as
    // a freshly installed update. Empty: the program cannot restart itself.
    std::function<void()> restart_app;
    // The self-updater's settings: the built-in configuration's in the
    // program. Empty: no endpoint, so no update can be checked.
    UpdaterSetup updater;
    // The program's own file, which an update replaces; resolved at start,
    // since it reads as deleted once replaced. Empty: none is known.
    std::filesystem::path program_file;
    // Whether the program is ending: work that may wait long on the network
    // gives up, so the end is not held up. Empty: never.
    std::function<bool()> ending;
    // Kept by the list commands between calls. Empty: none kept.
    ListingMemos memos;
};

// The services' answers where a member is empty.
std::optional<std::filesystem::path> documents_folder(const Services& services);
std::optional<std::filesystem::path> show_file_dialog(const Services& services, const FileDialog& dialog);
void show_message_box(const Services& services, const MessageBox& box, MessageAnswer answered);
void emit_event(const Services& services, std::string_view event, std::string payload_json);

}  // namespace vessora::app
