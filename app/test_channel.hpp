// The window's test channel: off unless the environment asks for it when the
// program starts. With VESSORA_TEST_CHANNEL=1 the web view writes the page's
// console to standard output, has the page install its test interface
// (window.vessora), allows WebKit's automation (WebKitWebDriver),
// and, when VESSORA_TEST_SCRIPT names a file, runs that file's text in the
// page after each load as the body of an async function, printing
// "vessora-test: " and its result as JSON (or "vessora-test error: " and the
// exception) on standard output.
//
// WebKit's sandbox stays on. Only the channel may turn it off, for a machine
// that cannot start it: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is honoured
// with the channel on and dropped from the environment otherwise.
#pragma once

#include <string>

namespace vessora {

struct TestChannel {
    bool on = false;
    std::string script_path;  // empty: no script
    bool sandbox = true;
};

inline constexpr const char* WEBKIT_SANDBOX_VARIABLE = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// The channel as the environment gives it: `env` looks a name up (null when
// unset), as getenv does.
TestChannel test_channel_from(const char* (*env)(const char*));

// Whether WebKit's variable is to stay in the environment.
bool keep_sandbox_variable(const TestChannel& channel);

// Reads the channel from the process's environment and drops WebKit's
// variable unless the channel keeps it. Call once at start, before any
// thread exists (the environment is not safe to change beside one).
TestChannel settle_test_channel();

}  // namespace vessora
