#include "app/links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessora {
namespace {

const std::string ID = "vkq_20250307T140509_0a1b2c";
const std::string ID2 = "vkq_20250308T090000_ffee00";
const std::string LINK = "vessora://case-request/" + ID;
const std::string PROGRAM = "/usr/bin/vessora";

DeepLink request(const std::string& id) { return DeepLink{"case-request", id}; }

// What a delivery did besides storing.
struct Recorder {
    std::vector<std::pair<std::string, std::string>> events;
    int focused = 0;
    app::LinkShell shell() {
        return {[this](std::string_view e, std::string p) { events.emplace_back(std::string(e), std::move(p)); },
                [this] { ++focused; }};
    }
};

std::string take_answer() {
    const app::Services services;
    const app::Call call{"take_link", json::Value(), services, 1};
    auto a = app::take_link_command(call);
    return a ? *a : "error: " + a.error();
}

// Hostile and odd arguments, each after the program's own path, through the
// start link and through a later launch.
TEST(Links, ArgumentsOfALaunch) {
    const std::string huge(std::size_t{1} << 20, 'a');
    std::vector<std::string> many(9'999, "--flag");
    many.push_back(LINK);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::optional<DeepLink> delivered;
    };
    const std::vector<Case> cases = {
        {"the link", {LINK}, request(ID)},
        {"\"../\" in the id", {"vessora://case-request/../" + ID}, std::nullopt},
        {"a trailing slash", {LINK + "/"}, std::nullopt},
        {"no slashes after the scheme", {"vessora:case-request/" + ID}, std::nullopt},
        {"the scheme in capitals", {"VESSORA://case-request/" + ID}, request(ID)},
        {"the kind in capitals", {"vessora://CASE-REQUEST/" + ID}, std::nullopt},
        {"a query", {LINK + "?open=1&x=../../etc"}, request(ID)},
        {"a fragment", {LINK + "#top"}, request(ID)},
        {"two links: the first", {LINK, "vessora://case-request/" + ID2}, request(ID)},
        {"a malformed id, then a link", {"vessora://case-request/vkq_2025_0A1B2C", LINK}, request(ID)},
        {"a 1 MiB argument", {"vessora://case-request/" + huge}, std::nullopt},
        {"a 1 MiB argument, then a link", {huge, LINK}, request(ID)},
        {"10,000 arguments, the link last", many, request(ID)},
        {"bytes that are not UTF-8", {LINK + "\xff", "vessora://case-request/\xc3" + ID}, std::nullopt},
        {"bytes that are not UTF-8, then a link", {"\xfe\xff", LINK}, request(ID)},
        {"an empty argument", {""}, std::nullopt},
        {"no arguments", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        // The first launch keeps it for the page, with no event and no focus.
        app::take_pending_link();
        app::keep_start_link(argv);
        EXPECT_EQ(app::take_pending_link(), c.delivered);

        // A later launch announces it and brings the window up; without a
        // link it only brings the window up.
        Recorder r;
        app::on_second_instance(r.shell(), argv);
        EXPECT_EQ(app::take_pending_link(), c.delivered);
        const auto events = c.delivered ? std::vector<std::pair<std::string, std::string>>{{"vessora-link", "null"}}
                                        : std::vector<std::pair<std::string, std::string>>{};
        EXPECT_EQ(r.events, events);
        EXPECT_EQ(r.focused, 1);
    }
}

TEST(Links, TakeLinkAnswersTheNewestOnce) {
    app::take_pending_link();
    EXPECT_EQ(take_answer(), "null");

    Recorder r;
    app::deliver_link(r.shell(), request(ID));
    app::deliver_link(r.shell(), request(ID2));
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.focused, 2);
    EXPECT_EQ(take_answer(), R"({"kind":"case-request","id":")" + ID2 + R"("})");
    EXPECT_EQ(take_answer(), "null");

    // A start link waits, and a later launch's link replaces it.
    app::keep_start_link(std::vector<std::string>{PROGRAM, LINK});
    app::on_second_instance(r.shell(), std::vector<std::string>{PROGRAM, "vessora://case-request/" + ID2});
    EXPECT_EQ(take_answer(), R"({"kind":"case-request","id":")" + ID2 + R"("})");
    // A launch without a link leaves the slot as it was.
    app::deliver_link(r.shell(), request(ID));
    app::on_second_instance(r.shell(), std::vector<std::string>{PROGRAM});
    EXPECT_EQ(take_answer(), R"({"kind":"case-request","id":")" + ID + R"("})");
}

}  // namespace
}  // namespace vessora
