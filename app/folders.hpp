// The shared folder that Vessora and its sibling programs exchange files
// through ("Kestrel Forge" in the user's Documents folder), and opening links
// and folders in the desktop's default programs.
//
// Nothing here is cached or created by a lookup: every call finds the folders
// again, so a Documents folder that moves, or a shared folder that another
// program makes or removes, is seen by the next call. Callable from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/command.hpp"
#include "engine/util.hpp"

namespace vessora::app {

inline constexpr std::string_view NO_DOCUMENTS_FOLDER = "Could not find the Documents folder.";
inline constexpr std::string_view SHARED_FOLDER_NAME = "Kestrel Forge";

// Looks a name up in the environment (null when unset), as getenv does.
using EnvLookup = const char* (*)(const char*);

// The user's Documents folder: XDG_DOCUMENTS_DIR of the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs) when it
// reads "$HOME/…" or an absolute path, else $HOME/Documents. The file is read
// again on every call. None without an absolute HOME.
std::optional<std::filesystem::path> user_documents_folder(EnvLookup env);
std::optional<std::filesystem::path> user_documents_folder();

// `documents` is the Documents folder as the caller just looked it up. Each
// gives NO_DOCUMENTS_FOLDER without one, and checks nothing on disk.
std::expected<std::filesystem::path, std::string> shared_folder(const std::optional<std::filesystem::path>& documents);
// The shared folder joined with one name ("Cases", "CaseLoads", "Motors",
// "Firings", "Inbox").
std::expected<std::filesystem::path, std::string> shared_subfolder(
    const std::optional<std::filesystem::path>& documents, std::string_view name);
// This program's inbox: "Inbox/Vessora" in the shared folder.
std::expected<std::filesystem::path, std::string> inbox_folder(const std::optional<std::filesystem::path>& documents);

// At start, before any command: clears what this program's killed writes
// and filings left in the folders of the shared folder it writes in (Cases,
// Apps, its inbox with `sent` and `done`, Granulon's inbox), as
// sweep_temporaries does with its rules at start. Filings are finished only
// in the inbox, `done` and `sent`. A sent copy left whole under its
// temporary name is removed while its twin still stands in Granulon's inbox
// (the send never reached it) and named otherwise; a reply filed by a
// killed `archive_reply` gets its copy filed beside it; the old form's
// temporaries go only under the names this program writes there. Folders
// that are missing or cannot be opened are passed over.
void sweep_shared_folder(const std::optional<std::filesystem::path>& documents, Clock clock = system_nanos);

// A file operation's failure as the user reads it: the system's message,
// " (os error ", its number and ")".
std::string os_error_text(const std::error_code& ec);

// Hands the target to the desktop's default program for it and returns
// without waiting: an absolute path (a folder) as its file:// URI, anything
// else as the URI it is. The target reaches that program as one argument; no
// shell or command line is made from it. Fails with "Could not open it: " and
// the system's reason when no program could be started.
std::expected<void, std::string> open_in_shell(std::string_view target);

// Whether `open_link` opens the link: it starts with "https://" (these bytes
// exactly) and holds no white space, control character or double quote.
bool link_opens_here(std::string_view url);
// Opens an https link, or refuses it with "Only https links open from here.".
std::expected<void, std::string> open_link(std::string_view url);

// The folder `which` names ("caseloads": CaseLoads, "cases": Cases, any other
// text: the shared folder), made with its missing parents.
std::expected<std::filesystem::path, std::string> folder_to_open(
    const std::optional<std::filesystem::path>& documents, std::string_view which);
// Makes that folder and opens it.
std::expected<void, std::string> open_folder(const std::optional<std::filesystem::path>& documents,
                                             std::string_view which);

// `open_link` (`url`): null once the link is handed over.
Answer open_link_command(const Call& call);
// `open_folder` (`which`): null once the folder is handed over.
Answer open_folder_command(const Call& call);

// The rows of these commands in the command table.
CommandRows folder_commands();

}  // namespace vessora::app
