// The file-system calls the fault programs replace for everything linked
// into them: fsync, flock, and the calls that change a folder (renameat,
// renameat2, linkat, unlinkat, and openat when it creates). Each passes to
// the system unless the test asks for a failure, a folder that lacks a
// feature, or its own step around a change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vessora::faults {

// What the folders can do, as the file systems a shared folder may live on.
enum class FolderKind {
    normal,
    no_noreplace,  // renameat2 refuses RENAME_NOREPLACE (EINVAL), as on many FUSE folders
    no_links,      // that, and hard links refused too (EPERM), as on exFAT through FUSE
};
std::string_view kind_name(FolderKind kind);

// One call that changes a folder, numbered from 1 since the shim was armed;
// only the changes of the thread that armed it are counted, and a call
// refused before it changes anything (a name taken, a folder that cannot)
// is none.
struct Change {
    int number = 0;
    std::string_view call;  // "renameat", "renameat2", "linkat", "unlinkat", "openat"
};

struct Shim {
    FolderKind kind = FolderKind::normal;
    int fail_fsync = 0;   // an errno to fail the next fsync with
    int fail_rename = 0;  // an errno to fail the next renameat or renameat2 with
    int fail_lock = 0;    // an errno to fail every flock with (ENOLCK: a folder that takes no locks)
    // False: flock answers success and locks nothing, as a lock of one
    // machine that does not reach another machine on the same folder.
    bool lock_reaches = true;
    // A folder no file can be moved out of (EIO), as one whose files are held open elsewhere.
    std::string hold_in;
    // Around each change: called before it is made and after (its result
    // then made), with the shim's own counting on. A step that makes changes
    // of its own sees them pass straight to the system.
    std::function<void(const Change&)> before, after;
    int changes = 0;
};

// The one shim of the program.
Shim& shim();

// Arms the shim's counting afresh with these steps (either may be empty).
void around_changes(std::function<void(const Change&)> before, std::function<void(const Change&)> after);

}  // namespace vessora::faults
