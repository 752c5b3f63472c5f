// The file-system calls the fault programs replace for everything linked
// into them: fsync, and the calls that change a folder (renameat, renameat2,
// linkat, unlinkat). Each passes to the system unless the test asks for a
// failure, a folder that lacks a feature, or its own step around a change.
#pragma once

#include <functional>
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
// only the changes of the thread that armed it are counted.
struct Change {
    int number = 0;
    std::string_view call;  // "renameat", "renameat2", "linkat", "unlinkat"
};

struct Shim {
    FolderKind kind = FolderKind::normal;
    int fail_fsync = 0;   // an errno to fail the next fsync with
    int fail_rename = 0;  // an errno to fail the next renameat or renameat2 with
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
