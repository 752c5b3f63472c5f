/*
 * Checks what test_channel_from makes of the environment: whether the channel is on, whether the
 * sandbox stays and which script path is taken. Each case sets g_env to its own map before lookup
 * is passed in, and keep_sandbox_variable is then asked about the result.
 */
#include "app/test_channel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vessora {
namespace {

// The environment test_channel_from reads, one case at a time.
const std::map<std::string, std::string>* g_env = nullptr;

// A variable set to nothing comes back as an empty string, not null, and must not count as "1".
const char* lookup(const char* name) {
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

// Only the case with both variables at "1" gives up the sandbox and keeps WebKit's variable. A
// script path alone neither turns the channel on nor is taken over.
TEST(TestChannel, SandboxRule) {
    struct Case {
        std::map<std::string, std::string> env;
        bool on;
        bool sandbox;
        bool keep_variable;
        std::string script;
    };
    const std::string var = WEBKIT_SANDBOX_VARIABLE;
    const std::vector<Case> cases = {
        {{}, false, true, false, ""},
        // Without the channel WebKit's variable is dropped and the sandbox stays.
        {{{var, "1"}}, false, true, false, ""},
        {{{"VESSORA_TEST_CHANNEL", "0"}, {var, "1"}}, false, true, false, ""},
        {{{"VESSORA_TEST_CHANNEL", "yes"}, {var, "1"}}, false, true, false, ""},
        {{{"VESSORA_TEST_SCRIPT", "/t.js"}, {var, "1"}}, false, true, false, ""},
        // With it the variable is honoured, and only when it asks.
        {{{"VESSORA_TEST_CHANNEL", "1"}}, true, true, false, ""},
        {{{"VESSORA_TEST_CHANNEL", "1"}, {var, "1"}}, true, false, true, ""},
        {{{"VESSORA_TEST_CHANNEL", "1"}, {var, "0"}}, true, true, false, ""},
        {{{"VESSORA_TEST_CHANNEL", "1"}, {var, ""}}, true, true, false, ""},
        {{{"VESSORA_TEST_CHANNEL", "1"}, {"VESSORA_TEST_SCRIPT", "/t.js"}}, true, true, false, "/t.js"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cases have no names, so a failure gives the index, counted from 0.
        SCOPED_TRACE(i);
        g_env = &cases[i].env;
        const TestChannel c = test_channel_from(lookup);
        EXPECT_EQ(c.on, cases[i].on);
        EXPECT_EQ(c.sandbox, cases[i].sandbox);
        EXPECT_EQ(keep_sandbox_variable(c), cases[i].keep_variable);
        EXPECT_EQ(c.script_path, cases[i].script);
    }
}

}  // namespace
}  // namespace vessora
