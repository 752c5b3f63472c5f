/*
 * Checks how a case request goes from JSON text to a record and back, and from a folder of files
 * to a sorted list. The record tests use from_text to meet the shape rules without the later
 * checks; the reader tests go through read_case_request, which adds those on format, version, ids,
 * pressure basis and sizes. Both build on small JSON texts in which a few members are altered. The
 * inbox tests write such texts into a temporary folder, list it with read_case_requests, and
 * compare the order, the problems and the files left out, in one case against a listing made
 * through a memo.
 */
#include "engine/request.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

const std::string REQUEST_ID = "vkq_20260101T000000_a1b2c3";
const std::string MOTOR_ID = "gnd_0123456789abcdef01234567";

// A request that passes every check; `extra` members come last and, a key met
// twice keeping its last value, replace the ones before.
std::string request_text(std::string_view extra = "") {
    // The last two placeholders are a comma, present when extra holds something, and extra itself.
    // A repeated member replaces the whole earlier value without merging:
    // "column":{"grain_od":0.05} loses the stack length of 0.4, which then reads as 0.
    return fmt::format(R"({{"format":"kestrelforge.case-request","version":1,"id":"{}","created_utc":"2026-01-01T00:00:00Z",)"
                       R"("motor":{{"id":"{}","revision":4,"name":"M-54"}},"column":{{"grain_od":0.0445,"stack_length":0.4}},)"
                       R"("nozzle":{{"throat_d":0.012,"exit_d":0.03}},"pressure":{{"basis":"absolute"}}{}{}}})",
                       REQUEST_ID, MOTOR_ID, extra.empty() ? "" : ",", extra);
}

// Stops short of the checks in read_case_request, so a text with no id or sizes still gives a
// record. Conversion errors come back word for word; the prefix on a parse error tells the two
// stages apart.
std::expected<Request, std::string> from_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected("not JSON: " + v.error());
    return request_from_json(*v);
}

std::string to_text(const Request& r) {
    std::string out;
    request_to_json(r, out);
    return out;
}

// ---------------------------------------------------------------- the record

TEST(RequestRecord, DefaultsAndArrayForms) {
    // Holds bare members without braces, so that a row can add its own after a comma. base repeats
    // these two values, and what a row's lambda leaves alone must come out at its default.
    const std::string head = R"("format":"kestrelforge.case-request","version":1)";
    Request base;
    base.format = "kestrelforge.case-request";
    base.version = 1;
    Exposure zero;
    struct Case {
        std::string members;
        std::function<void(Request&)> expect;
    };
    const std::vector<Case> cases = {
        {"", [](Request&) {}},
        {R"("case":null,"loads_file":null,"wants":null,"notes":null)", [](Request&) {}},
        {R"("wants":[],"column":{"grain_od":null},"from":[])", [](Request&) {}},
        // A case keeps its three members; its file is dropped.
        {R"("case":{"id":"vsc_1","revision":3,"name":"A","file":"a.vcase","content_sha256":"x"})",
         [](Request& r) { r.case_ = CaseRef{"vsc_1", 3, "A"}; }},
        {R"("column":[0.098,0.5,4])",
         [](Request& r) {
             // An array fills a sub-record by position: 0.098 goes to grain_od, 0.5 to
             // stack_length, 4 to grain_count. Members past the end of the array keep their
             // defaults, so reordering the members would change what such input means.
             r.column.grain_od = 0.098;
             r.column.stack_length = 0.5;
             r.column.grain_count = 4;
         }},
        {R"("liner":{"standard":{}},"wants":["screws",null,"metric"])",
         [&](Request& r) {
             // An empty object makes the standard exposure present with zeros, which differs from
             // absent. In wants, the null in second place skips material without shifting "metric"
             // off its third place.
             r.liner.standard = zero;
             r.wants.retention = "screws";
             r.wants.hardware = "metric";
         }},
        {R"("liner":[null,[1,2,3]],"motor":{"revision":null,"file":"m.gmd"})",
         [](Request& r) {
             // The leading null leaves the standard exposure absent, and three numbers out of five
             // leave the last two at zero.
             r.liner.erosive = Exposure{1, 2, 3, 0, 0};
             r.motor.file = "m.gmd";
         }},
        // Unknown members: kept at the top, dropped inside a sub-record.
        {R"("priority":3,"nozzle":{"throat_d":0.01,"bogus":1})",
         [](Request& r) {
             r.extra.emplace("priority", 3u);
             r.nozzle.throat_d = 0.01;
         }},
        // Grains of any kind are kept as they came.
        {R"("column":{"grains":[{"od":0.05,"length":0.1},"x",null,7]})",
         [](Request& r) {
             // The null keeps its place in the list instead of being skipped. That differs from
             // notes, where a null is an error.
             r.column.grains = {json::Value(json::Object{{"length", 0.1}, {"od", 0.05}}), json::Value("x"), json::Value(),
                                json::Value(7u)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        auto got = from_text("{" + head + (c.members.empty() ? "" : ",") + c.members + "}");
        ASSERT_TRUE(got) << got.error();
        Request want = base;
        c.expect(want);
        EXPECT_EQ(*got, want);
    }

    // Written in declaration order, absent values as null, unknown keys after the notes.
    Request r = base;
    // Added as priority then a, yet written as a then priority: unknown members come out in key
    // order.
    r.extra.emplace("priority", 3u);
    r.extra.emplace("a", "first");
    EXPECT_EQ(to_text(r),
              R"({"format":"kestrelforge.case-request","version":1,"id":"","from":{"app":"","version":""},"created_utc":"",)"
              R"("motor":{"id":"","revision":0,"name":"","file":null,"content_sha256":null},"case":null,"loads_file":null,)"
              R"("column":{"grain_od":0.0,"stack_length":0.0,"grain_count":0,"head_face_burns":false,"aft_face_burns":false,)"
              R"("end_burner":false,"aft_port_d":null,"propellant_mass":null,"grains":[]},)"
              R"("nozzle":{"throat_d":0.0,"throat_d_end":null,"exit_d":0.0,"expansion_ratio":null,"div_half_angle":null,)"
              R"("efficiency":null,"sizing":"","throat_erosion":""},)"
              R"("pressure":{"basis":"","ambient_pa":null,"peak_standard":null,"peak_erosive":null,"erosive_method":null,)"
              R"("limit":null,"meop_target":0.0,"meop_target_basis":""},)"
              R"("performance":{"designation":"","total_impulse":0.0,"burn_time":0.0,"peak_thrust":0.0,"avg_thrust":0.0,)"
              R"("peak_mass_flow":0.0,"isp":0.0},"gas":{"chamber_t":0.0,"gamma":0.0,"molar_mass":0.0,)"
              R"("condensed_mass_fraction":null},"liner":{"standard":null,"erosive":null},)"
              R"("wants":{"retention":"","material":"","hardware":"","spacer_allowance":0.0,"rate_for":""},"notes":[],)"
              R"("a":"first","priority":3})");
    // A standard exposure of all zeros is present, not null; a number that is not finite is null.
    r = base;
    r.liner.standard = zero;
    // JSON can't express NaN, so null is written. A null number reads back as its default, as the
    // grain_od row above shows, so such a value doesn't survive a round trip.
    r.nozzle.throat_d = NAN;
    const std::string written = to_text(r);
    EXPECT_NE(written.find(R"("liner":{"standard":{"first_exposed_t":0.0,"first_exposed_z":0.0,"longest_exposed_s":0.0,)"
                           R"("longest_exposed_z":0.0,"burn_end":0.0},"erosive":null})"),
              std::string::npos);
    EXPECT_NE(written.find(R"("nozzle":{"throat_d":null,)"), std::string::npos);
}

TEST(RequestRecord, Sentences) {
    // Pairs of input and complete error sentence. The revision rows mark out the accepted range:
    // "1" and 2.0 have the wrong type although they look whole, while -1 and 4294967296, one past
    // the largest u32, have the right type and a wrong value. An array longer than its sub-record
    // is refused, as with three entries for the two members of from.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"from":["a","b","c"]})", "invalid length 3, expected fewer elements in array"},
        {R"({"motor":{"revision":"1"}})", R"(invalid type: string "1", expected u32)"},
        {R"({"motor":{"revision":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"motor":{"revision":2.0}})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"motor":{"revision":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"notes":["a",null]})", "invalid type: null, expected a string"},
        {R"({"notes":"a"})", R"(invalid type: string "a", expected a sequence)"},
        {R"({"column":{"grains":{}}})", "invalid type: map, expected a sequence"},
        {R"({"column":{"end_burner":1}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"pressure":{"limit":"8e6"}})", R"(invalid type: string "8e6", expected f64)"},
        {R"({"case":5})", "invalid type: integer `5`, expected struct CaseRef"},
        {R"({"liner":{"erosive":true}})", "invalid type: boolean `true`, expected struct Exposure"},
        // The first in key order: column before nozzle, exit_d before throat_d.
        {R"({"nozzle":"n","column":"c"})", R"(invalid type: string "c", expected struct Column)"},
        {R"({"nozzle":{"throat_d":"t","exit_d":"e"}})", R"(invalid type: string "e", expected f64)"},
        {R"({"wants":[1]})", "invalid type: integer `1`, expected a string"},
        {"[]", "invalid type: sequence, expected struct Request"},
    };
    for (const auto& [text, sentence] : cases) {
        SCOPED_TRACE(text);
        // from_text lets the sentence arrive bare; read_case_request would put "The case request
        // could not be read: " in front of it.
        auto r = from_text(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), sentence);
    }
}

TEST(RequestRecord, RoundTrip) {
    // Fills in members that the shorter tests leave at their defaults, so that one lost in reading
    // or writing shows up in the last comparison. The values must also pass the size checks, as
    // read_case_request applies them.
    auto r = read_case_request(request_text(
        R"("from":{"app":"Granulon","version":"3.1"},"case":{"id":"vsc_0123456789abcdef01234567","revision":2,"name":"C"},)"
        R"("loads_file":"x.json","column":{"grain_od":0.0445,"stack_length":0.4,"grain_count":4,"head_face_burns":true,)"
        R"("aft_face_burns":true,"end_burner":false,"aft_port_d":0.02,"propellant_mass":1.25,)"
        R"("grains":[{"sections":[],"od":0.0445,"length":0.1},[1,2],"odd"]},)"
        R"("nozzle":{"throat_d":0.012,"throat_d_end":0.0125,"exit_d":0.03,"expansion_ratio":6.25,"div_half_angle":12,)"
        R"("efficiency":0.85,"sizing":"kn","throat_erosion":"linear"},)"
        R"("pressure":{"basis":"absolute","ambient_pa":101325,"peak_standard":7e6,"peak_erosive":7.5e6,"erosive_method":"lr",)"
        R"("limit":8e6,"meop_target":7.4e6,"meop_target_basis":"limit"},)"
        R"("performance":{"designation":"J350","total_impulse":900.5,"burn_time":2.6,"peak_thrust":420,"avg_thrust":350,)"
        R"("peak_mass_flow":0.45,"isp":200},"gas":{"chamber_t":1600,"gamma":1.13,"molar_mass":39.9,)"
        R"("condensed_mass_fraction":0.3},"liner":{"standard":[0.1,0.2,0.3,0.4,0.5],"erosive":null},)"
        R"("wants":{"retention":"compare","material":"6061-T6","hardware":"imperial","spacer_allowance":0.01,)"
        R"("rate_for":"limit"},"notes":["one","two"],"priority":{"b":[1],"a":null})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->column.grains[0], *json::parse(R"({"length":0.1,"od":0.0445,"sections":[]})"));
    const std::string written = to_text(*r);
    // The grain came in as sections, od, length and goes out in alphabetical order, so the text
    // can change while the record stays equal.
    EXPECT_NE(written.find(R"("grains":[{"length":0.1,"od":0.0445,"sections":[]},[1,2],"odd"])"), std::string::npos);
    EXPECT_TRUE(written.ends_with(R"("notes":["one","two"],"priority":{"a":null,"b":[1]}})")) << written;
    auto back = from_text(written);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *r);
}

// ---------------------------------------------------------------- the checks

TEST(ReadCaseRequest, StepsInOrder) {
    // Each row breaks its own step and every later one: its sentence is the one given.
    const std::vector<std::string> later = {
        R"("id":"VKQ_20260101T000000_a1b2c3")",
        R"("motor":{"id":"gnd_../0123456789abcdef0123"})",
        R"("pressure":{"basis":"gauge"})",
        R"("column":{"grain_od":0})",
        R"("nozzle":{"exit_d":0.001,"throat_d":0.012})",
    };
    // Joins the broken members from the given step to the last. from(3), for example, breaks
    // column and nozzle but leaves id, motor and basis good, so the grain sentence must win over
    // the nozzle one.
    const auto from = [&](std::size_t step) {
        std::string s;
        for (std::size_t i = step; i < later.size(); ++i) s += (s.empty() ? "" : ",") + later[i];
        return s;
    };
    // The rows follow the order of the checks: parsing, format, version, shape of the members, id,
    // motor, pressure basis, grain, nozzle. A good request wrapped in an array parses but fails on
    // its format. A from of 5 is reported ahead of the bad id, so the members are converted before
    // their contents are judged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "Not a case request: EOF while parsing an object at line 1 column 1"},
        {request_text(R"("format":"Kestrelforge.case-request",)" + from(0)), "This is not a case request from Granulon."},
        {"[" + request_text() + "]", "This is not a case request from Granulon."},
        {request_text(R"("version":2,)" + from(0)),
         "This case request is version 2; this Vessora reads version 1. Update Vessora."},
        {request_text(R"("version":null,)" + from(0)),
         "This case request is version null; this Vessora reads version 1. Update Vessora."},
        {request_text(R"("from":5,)" + from(0)),
         "The case request could not be read: invalid type: integer `5`, expected struct FromApp"},
        {request_text(from(0)), "The case request has no valid id."},
        {request_text(from(1)), "The case request names no saved Granulon design."},
        {request_text(from(2)),
         "The case request gives its pressures as gauge; this Vessora reads absolute pressures. Update Vessora."},
        {request_text(from(3)), "The case request gives no grain size."},
        {request_text(from(4)), "The case request gives no nozzle throat and exit."},
    };
    for (const auto& [text, sentence] : cases) {
        SCOPED_TRACE(text);
        auto r = read_case_request(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), sentence);
    }
}

TEST(ReadCaseRequest, Bounds) {
    const std::string grain = "The case request gives no grain size.";
    const std::string nozzle = "The case request gives no nozzle throat and exit.";
    const std::string basis =
        "The case request gives its pressures as Absolute; this Vessora reads absolute pressures. Update Vessora.";
    // An empty sentence marks a request that is accepted. The grain diameter must lie above 0 and
    // below 2, the stack length above 0 and below 20, ends excluded, so 1.999 passes and 2.0
    // doesn't. The exit may equal the throat but not fall short of it, and must stay below 2. A
    // size left out reads as 0 and is refused. An empty pressure basis is accepted, while
    // "Absolute" with a capital isn't.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("pressure":{"basis":""})", ""},
        {R"("pressure":{"basis":"Absolute"})", basis},
        {R"("column":{"grain_od":1.999,"stack_length":19.999})", ""},
        {R"("column":{"grain_od":2.0,"stack_length":0.4})", grain},
        {R"("column":{"grain_od":0.05,"stack_length":20.0})", grain},
        {R"("column":{"grain_od":-0.05,"stack_length":0.4})", grain},
        {R"("column":{"grain_od":0.05})", grain},
        {R"("nozzle":{"throat_d":0.012,"exit_d":0.012})", ""},
        {R"("nozzle":{"throat_d":0.012,"exit_d":1.999})", ""},
        {R"("nozzle":{"throat_d":0.012,"exit_d":2.0})", nozzle},
        {R"("nozzle":{"throat_d":0.012,"exit_d":0.0119})", nozzle},
        {R"("nozzle":{"throat_d":0,"exit_d":0.03})", nozzle},
        {R"("nozzle":{"exit_d":0.03})", nozzle},
    };
    for (const auto& [member, sentence] : cases) {
        SCOPED_TRACE(member);
        auto r = read_case_request(request_text(member));
        if (sentence.empty()) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), sentence);
        }
    }
}

// ---------------------------------------------------------------- the inbox

using Inbox = TempFolder;

// Both values go into the JSON unescaped, so they must not hold quotes or backslashes.
std::string dated(std::string_view id, std::string_view created) {
    return request_text(fmt::format(R"("id":"{}","created_utc":"{}")", id, created));
}

TEST_F(Inbox, ListingOrder) {
    EXPECT_TRUE(read_case_requests(dir_ / "missing").empty());
    // The order is newest first, then by file name. c.json has an empty time and follows the dated
    // ones. d.json still carries the default time of 2026-01-01, yet comes after c.json, so an
    // entry with a problem is ordered as if it had no time.
    put(dir_ / "a.json", dated("vkq_1_00000a", "2026-01-02T00:00:00Z"));
    put(dir_ / "b.json", dated("vkq_1_00000b", "2026-01-03T00:00:00Z"));
    put(dir_ / "c.json", dated("vkq_1_00000c", ""));
    // The version is wrong but the id is good, so the id is listed beside the problem. In f.json
    // the id itself is bad and its place stays empty.
    put(dir_ / "d.json", request_text(R"("id":"vkq_1_00000d","version":2)"));
    put(dir_ / "e.JSON", dated("vkq_1_00000e", "2026-01-02T00:00:00Z"));  // ties with a, listed after it
    put(dir_ / "f.json", request_text(R"("id":"VKQ_1_00000f")"));
    // This and h.json are well-formed JSON but not case requests, so they are left out without a
    // problem. i.txt fails on its extension, although its 2027 date would put it first.
    put(dir_ / "g.json", request_text(R"("format":"kestrelforge.case-reply")"));
    put(dir_ / "h.json", "[]");
    put(dir_ / "i.txt", dated("vkq_1_00000i", "2027-01-01T00:00:00Z"));
    fs::create_directories(dir_ / "j.json");
    std::vector<std::string> seen;
    for (const RequestPeek& p : read_case_requests(dir_))
        seen.push_back(fmt::format("{} {} {}", p.file, p.id, p.request ? p.request->created_utc : *p.problem));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "b.json vkq_1_00000b 2026-01-03T00:00:00Z",
                        "a.json vkq_1_00000a 2026-01-02T00:00:00Z",
                        "e.JSON vkq_1_00000e 2026-01-02T00:00:00Z",
                        "c.json vkq_1_00000c ",
                        "d.json vkq_1_00000d This case request is version 2; this Vessora reads version 1. Update Vessora.",
                        "f.json  The case request has no valid id.",
                    }));
    EXPECT_FALSE(peek_case_request("h.json", "[]"));
    EXPECT_FALSE(peek_case_request("x.json", "{"));
}

// A clock an hour ahead: every file written by the test has settled.
std::uint64_t clock_hour_ahead() { return system_nanos() + 3600ull * 1'000'000'000; }

TEST_F(Inbox, KeptReadingsGiveWhatAFreshReadingGives) {
    put(dir_ / "a.json", dated("vkq_1_00000a", "2026-01-02T00:00:00Z"));
    put(dir_ / "b.json", dated("vkq_1_00000b", "2026-01-03T00:00:00Z"));
    put(dir_ / "d.json", request_text(R"("id":"vkq_1_00000d","version":2)"));
    put(dir_ / "h.json", "[]");
    // The byte 0xff can't occur in UTF-8, so the name is listed with U+FFFD in its place. The
    // entry has an empty id, although the content holds a good one.
    put(dir_ / "bad\xff.json", dated("vkq_1_00000c", "2026-01-01T00:00:00Z"));
    const std::shared_ptr<RequestMemo> memo = new_request_memo();
    const auto listed = [&] {
        // Lists through the memo, then compares with a listing made without one, so a reading kept
        // too long shows up as a difference.
        const auto kept = read_case_requests(dir_, memo.get(), clock_hour_ahead);
        EXPECT_EQ(kept, read_case_requests(dir_));
        std::vector<std::string> seen;
        for (const RequestPeek& p : kept) seen.push_back(fmt::format("{} {}", p.file, p.id));
        return seen;
    };
    using Seen = std::vector<std::string>;
    const Seen first = {"b.json vkq_1_00000b", "a.json vkq_1_00000a", "bad\ufffd.json ", "d.json vkq_1_00000d"};
    EXPECT_EQ(listed(), first);
    EXPECT_EQ(listed(), first);

    // Rewritten in place, its size and last-write time as they were, once the
    // file system's clock has moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "a.json").c_str(), &st), 0);
    put(dir_ / "a.json", dated("vkq_1_00000a", "2026-01-04T00:00:00Z"));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The new date has as many characters as the old, so with the times put back both size and
    // last-write time match. The file's change time can't be set by this call and moves on; a memo
    // that went by size and last-write time alone would still give 2 January instead of 4 January.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "a.json").c_str(), times, 0), 0);
    // A file once found to be no request must be read again when it becomes one, and a removed
    // file must drop out although its reading was kept.
    put(dir_ / "h.json", dated("vkq_1_00000e", "2026-01-05T00:00:00Z"));
    fs::remove(dir_ / "d.json");
    EXPECT_EQ(listed(), (Seen{"h.json vkq_1_00000e", "a.json vkq_1_00000a", "b.json vkq_1_00000b", "bad\ufffd.json "}));
}

// The inbox and the request reader against hostile files: each row is listed
// with its problem, left out, or read, and nothing hangs.
TEST_F(Inbox, HostileFiles) {
    const std::string good = request_text();
    const std::string not_utf8 = request_text(std::string(R"("notes":[")") + "\xff" + R"("])");
    // Opens the first level of nesting. With 127 square brackets after it the text is 128 levels
    // deep, and the error column, the head's length plus 127, is that of the last opening bracket.
    const std::string deep_head = R"({"format":"kestrelforge.case-request","version":1,"x":)";
    // The text is captured by value, since the parameter is gone by the time the row's function
    // runs.
    auto content = [](std::string text) { return [text](const fs::path& p) { TempFolder::put(p, text); }; };
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;
        std::string problem;  // "" when it reads, "-" when not listed
        std::string read;     // what read_case_request makes of the bytes, when they can be read
    };
    const std::string not_listed = "-";
    const std::vector<Case> cases = {
        {"empty", content(""), not_listed, "Not a case request: EOF while parsing a value at line 1 column 0"},
        {"not UTF-8", content(not_utf8), not_listed,  // placed just past the bad byte
         fmt::format("Not a case request: invalid unicode code point at line 1 column {}", not_utf8.find('\xff') + 2)},
        {"byte-order mark", content("\xEF\xBB\xBF" + good), not_listed,
         "Not a case request: expected value at line 1 column 1"},
        {"trailing text", content(good + "x"), not_listed,
         fmt::format("Not a case request: trailing characters at line 1 column {}", good.size() + 1)},
        {"128 levels", content(deep_head + std::string(127, '[') + std::string(127, ']') + "}"), not_listed,
         fmt::format("Not a case request: recursion limit exceeded at line 1 column {}", deep_head.size() + 127)},
        {"wrong format", content(request_text(R"("format":"kestrelforge.case-loads")")), not_listed,
         "This is not a case request from Granulon."},
        {"version 2", content(request_text(R"("version":2)")),
         "This case request is version 2; this Vessora reads version 1. Update Vessora.", ""},
        {"version 1.0", content(request_text(R"("version":1.0)")),
         "This case request is version 1.0; this Vessora reads version 1. Update Vessora.", ""},
        {"version \"1\"", content(request_text(R"("version":"1")")),
         "This case request is version \"1\"; this Vessora reads version 1. Update Vessora.", ""},
        {"request id with ../", content(request_text(R"("id":"vkq_1_../abc")")), "The case request has no valid id.", ""},
        {"motor id with ../", content(request_text(R"("motor":{"id":"gnd_../../../../../../../../x"})")),
         "The case request names no saved Granulon design.", ""},
        {"sparse, over the limit",
         [](const fs::path& p) {
             // Growing an empty file takes it one byte past the limit without the test having to
             // write that much.
             TempFolder::put(p, "");
             fs::resize_file(p, REQUEST_FILE_LIMIT + 1);
         },
         not_listed, ""},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_listed, ""},
        {"link to a file",
         [&](const fs::path& p) {
             // The target sits above the inbox, so the listing can reach it through the link
             // alone, and it must be read like a regular file.
             put(p.parent_path().parent_path() / "elsewhere.json", good);
             fs::create_symlink(p.parent_path().parent_path() / "elsewhere.json", p);
         },
         "", ""},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }, not_listed, ""},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }, not_listed, ""},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, not_listed, ""},
    };
    ::alarm(60);  // a read held up by the pipe ends the run instead of hanging it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path inbox = dir_ / "Inbox";
        // Clears what the last row left, including elsewhere.json, which lies outside the inbox.
        fs::remove_all(dir_);
        fs::create_directories(inbox);
        c.make(inbox / (REQUEST_ID + ".json"));
        const auto listed = read_case_requests(inbox);
        if (c.problem == not_listed) {
            EXPECT_TRUE(listed.empty());
        } else {
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].problem.value_or(""), c.problem);
            EXPECT_EQ(listed[0].request.has_value(), c.problem.empty());
        }
        // The sentence is given for rows with plain text that the listing leaves out. For the pipe
        // it stays empty, as opening it for reading would wait for a writer.
        if (!c.read.empty()) {
            auto r = read_case_request(get(inbox / (REQUEST_ID + ".json")));
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.read);
        }
    }
    ::alarm(0);
}

}  // namespace
}  // namespace vessora
