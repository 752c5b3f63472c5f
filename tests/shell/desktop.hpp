// The desktop the shell's tests run on: a home of their own (set up by
// main.cpp before GLib reads the environment), whose default program for
// https links and for folders is a recorder that writes down each start's
// arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vessora::shell_test {

// The temporary root: home/, data/, config/, work/ (the working folder),
// calls/ (one file per start of the recorder).
const std::filesystem::path& test_root();

// The arguments of every start of the recorder so far, in no fixed order.
std::vector<std::vector<std::string>> recorded_calls();
// Forgets them.
void clear_calls();
// Waits until `n` starts are recorded (up to ten seconds), then a moment
// more for any start that should not have come; gives what was recorded.
std::vector<std::vector<std::string>> wait_for_calls(std::size_t n);

}  // namespace vessora::shell_test
