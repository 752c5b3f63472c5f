#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interop.hpp"

namespace vessora {
namespace {

struct IdCase {
    std::string id;
    bool is_case;
    bool is_design;
    bool is_request;
};

TEST(Ids, Forms) {
    const std::string hex24 = "0123456789abcdef01234567";
    const std::vector<IdCase> cases = {
        {"vsc_" + hex24, true, false, false},
        {"gnd_" + hex24, false, true, false},
        // Upper-case hex digits are refused.
        {"gnd_0123456789ABCDEF01234567", false, false, false},
        {"vsc_0123456789abcdef0123456F", false, false, false},
        // 27 and 29 bytes.
        {"vsc_" + hex24.substr(1), false, false, false},
        {"vsc_" + hex24 + "0", false, false, false},
        {"gnd_" + hex24.substr(1), false, false, false},
        {"gnd_" + hex24 + "a", false, false, false},
        // Other prefixes, letters past f, and something that would climb out of a folder.
        {"GND_" + hex24, false, false, false},
        {"vks_" + hex24, false, false, false},
        {"gnd_0123456789abcdef0123456g", false, false, false},
        {"gnd_../../../../etc/passwd0", false, false, false},
        {"gnd_" + hex24.substr(0, 22) + "/x", false, false, false},
        {"", false, false, false},
        // Request ids.
        {"vkq_20260101T120000_a1b2c3", false, false, true},
        {"vkq_1_abcdef", false, false, true},
        {"vkq_" + std::string(32, '9') + "_abcdef", false, false, true},
        {"vkq_" + std::string(33, '9') + "_abcdef", false, false, false},
        {"vkq__abcdef", false, false, false},
        {"vkq_20260101t120000_a1b2c3", false, false, false},
        {"vkq_1_ABCDEF", false, false, false},
        {"vkq_1_abcde", false, false, false},
        {"vkq_1_abcdef0", false, false, false},
        {"vkq_1abcdef", false, false, false},
        {"vkq_1_abc_ef", false, false, false},
        {"vkq_", false, false, false},
        {"vkq", false, false, false},
        {"VKQ_1_abcdef", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(is_case_id(c.id), c.is_case);
        EXPECT_EQ(is_design_id(c.id), c.is_design);
        EXPECT_EQ(is_request_id(c.id), c.is_request);
    }
}

}  // namespace
}  // namespace vessora
