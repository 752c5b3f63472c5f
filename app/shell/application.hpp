// The program: a GtkApplication ("com.kestrelforge.vessora", one instance
// per session) around the main window and its page.
//
// The first launch runs the setup step (startup.hpp) on its own command line
// and builds the main window; a later launch hands its command line to the
// running one over the session bus and ends with 0. The application action
// "close" asks the main window to close exactly as its title bar's button
// does (so the close guard sees both alike).
#pragma once

#include "app/page_files.hpp"
#include "app/test_channel.hpp"
#include "app/updater.hpp"

namespace vessora {

// Runs the program to its end and gives the process's exit status: 0 for
// every ordinary end, START_FAILED_STATUS for a start that failed, after one
// line on standard error. `files` are the page's files the context is
// checked against (page_table()). `updater` is the self-updater's settings
// (the built-in configuration's; a test program's own server and key). Call
// on the main thread, once. After an update is installed the program file
// is started in this process's place.
int run_app(int argc, char** argv, const TestChannel& channel, const PageTable& files,
            const app::UpdaterSetup& updater = app::built_in_updater_setup());

}  // namespace vessora
