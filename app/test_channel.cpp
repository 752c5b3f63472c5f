/*
 * Reads the test channel from the environment and removes WebKit's sandbox variable unless the
 * channel is on and asks for it.
 */
#include "app/test_channel.hpp"

#include <cstdlib>
#include <string_view>

namespace vessora {

namespace {

// Unset, empty and "0" mean no; other text, even "false", means yes.
bool asks(const char* value) {
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

TestChannel test_channel_from(const char* (*env)(const char*)) {
    TestChannel c;
    const char* on = env("VESSORA_TEST_CHANNEL");
    c.on = on != nullptr && std::string_view(on) == "1";
    // Leaves the defaults, so without the channel the script is ignored and the sandbox stays on.
    if (!c.on) return c;
    if (const char* script = env("VESSORA_TEST_SCRIPT")) c.script_path = script;
    c.sandbox = !asks(env(WEBKIT_SANDBOX_VARIABLE));
    return c;
}

bool keep_sandbox_variable(const TestChannel& channel) { return channel.on && !channel.sandbox; }

TestChannel settle_test_channel() {
    const TestChannel c = test_channel_from([](const char* name) -> const char* { return std::getenv(name); });
    if (!keep_sandbox_variable(c)) ::unsetenv(WEBKIT_SANDBOX_VARIABLE);
    return c;
}

}  // namespace vessora
