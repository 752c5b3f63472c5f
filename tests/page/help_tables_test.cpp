// The help states the engine's numbers: its tables, read out of ui/help.js,
// agree with the engine's own, and every help key the engine gives a check
// row or a failure mode is a section of the help.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/catalog.hpp"
#include "engine/epdm.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/fit.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"
#include "tests/read_file.hpp"

namespace vessora {
namespace {

// Holds the help page's text against the values the engine computes with. The page is read once
// and shared by the tests; helpers cut a section out by its id, turn its table into rows of cell
// texts and parse the numbers, which the HelpTables tests compare with engine values. The HelpKeys
// tests go the other way: they gather help keys, from analysed template designs and from the
// engine's source text, and look each one up among the page's ids.
const std::string& help_js() {
    static const std::string text = [] {
        auto t = tools::read_file(VESSORA_SOURCE_DIR "/ui/help.js");
        // A throw leaves the static uninitialised, so the next call tries the read again instead
        // of handing out an empty text.
        if (!t) throw std::runtime_error(t.error());
        return *t;
    }();
    return text;
}

// The text of one section: from its heading to the next heading of its level
// or above (or the end).
std::string section(std::string_view id) {
    const std::string& h = help_js();
    // The closing quote is part of the search, so that help-epdm does not match
    // help-epdm-thickness.
    const auto at = h.find(fmt::format("id=\"{}\"", id));
    // An unknown id gives an empty text, hence no table rows, and the callers' size assertions
    // fail.
    if (at == std::string::npos) return {};
    const auto open = h.rfind('<', at);
    // The two characters after the bracket name the heading level, such as h3.
    const std::string level = h.substr(open + 1, 2);
    // Searching from the id, past the heading's own bracket, keeps the section from ending at
    // itself. An h2 section keeps its h3 parts, while an h3 section ends at whichever heading
    // comes first; npos is the largest value, so min prefers a heading that was found.
    auto end = h.find("<h2", at);
    if (level == "h3") end = std::min(end, h.find("<h3", at));
    return h.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string strip_tags(const std::string& s) { return std::regex_replace(s, std::regex("<[^>]*>"), ""); }

// The body rows of the first table in a text, each a list of cell texts.
std::vector<std::vector<std::string>> table_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    const auto body = text.find("<tbody>");
    const auto end = text.find("</tbody>");
    if (body == std::string::npos || end == std::string::npos) return rows;
    const std::string t = text.substr(body, end - body);
    // A dot would not match a line break here, so the class takes any character; the lazy repeat
    // stops at the first closing tag instead of running on to the last row.
    static const std::regex row("<tr>([\\s\\S]*?)</tr>");
    static const std::regex cell("<td[^>]*>([\\s\\S]*?)</td>");
    for (auto r = std::sregex_iterator(t.begin(), t.end(), row); r != std::sregex_iterator(); ++r) {
        // The iterators below point into this string, so it must be a named copy that outlives the
        // loop.
        const std::string inside = (*r)[1];
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(inside.begin(), inside.end(), cell); c != std::sregex_iterator(); ++c) {
            cells.push_back(strip_tags((*c)[1]));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// A decimal or a fraction such as "3/32".
double number(const std::string& s) {
    const auto slash = s.find('/');
    if (slash != std::string::npos) return number(s.substr(0, slash)) / number(s.substr(slash + 1));
    // from_chars leaves v alone when it finds no number, so unreadable text yields NaN, which
    // fails every comparison made with it. Text after the number is ignored, but a leading space
    // is not skipped.
    double v = std::nan("");
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

TEST(HelpTables, FitTableIsTheStandardTubes) {
    const auto rows = table_rows(section("help-fit"));
    const auto& tubes = standard_tubes();
    // Rows and tubes are paired by index, so the table must keep the engine's order, and equal
    // counts must be settled before indexing.
    ASSERT_EQ(rows.size(), tubes.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const StandardTube& t = tubes[i];
        SCOPED_TRACE(t.label + " " + t.stock);
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0], t.label);
        const double wall = number(r[2]) * units::inch;
        const double liner = number(r[3]) * units::inch;
        // The bore stays in inches, unlike the wall and liner. It is the outside diameter less
        // wall and liner on both sides: 2 in with a 0.125 in wall and a 0.0625 in liner would
        // leave 1.625 in.
        const double bore = number(r[4]);
        EXPECT_NEAR(wall, t.wall, 1e-12);
        EXPECT_NEAR(liner, standard_liner_thickness(t.od), 1e-12);
        // The bore is printed to the thousandth.
        EXPECT_NEAR(bore, (t.od - 2 * (t.wall + standard_liner_thickness(t.od))) / units::inch, 0.0005 + 1e-9);
    }
}

TEST(HelpTables, ZoneMultipliersAreTheLinerAnalysisDefaults) {
    const std::string text = section("help-epdm-thickness");
    const auto rows = table_rows(text);
    const Settings settings = default_epdm_settings();
    // The order here is the order of the table's rows.
    const EpdmZone zones[] = {EpdmZone::forward_closure, EpdmZone::case_wall, EpdmZone::aft_case_wall,
                              EpdmZone::aft_closure_nozzle_entry};
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 3u);
        EXPECT_EQ(rows[i][0], epdm_zone_label(zones[i]));
        EXPECT_EQ(number(rows[i][2]), zone_multiplier(ZoneRateEntry{}, zones[i], settings));
    }
    // Pinned as plain numbers too, so changing a default and the help together still fails until
    // this test is changed.
    EXPECT_EQ(settings.mult_aft_wall, 1.5);
    EXPECT_EQ(settings.mult_aft_closure, 2.0);
    // Where the aft zone starts, in case inside diameters.
    EXPECT_NE(rows[2][1].find(fmt::format("from {} × the case ID", plain(settings.aft_zone_ids))), std::string::npos)
        << rows[2][1];
}

TEST(HelpTables, SheetStockIsTheDefaultStock) {
    const std::string text = strip_tags(section("help-epdm-thickness"));
    // Each sheet in inches, its millimetres beside it.
    static const std::regex sentence("The stock sheets are ((?:[0-9/]+ in \\([0-9.]+ mm\\)(?:, | and )?)+)\\.");
    // The match refers into text, which therefore has to stay a named variable.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, sentence)) << text;
    std::vector<double> stated;
    const std::string list = m[1];
    // A repeated group keeps only its last repetition, so the sheets are picked out of the
    // captured list in a second pass.
    static const std::regex item("([0-9/]+) in \\(([0-9.]+) mm\\)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it) {
        // The inches are compared with the engine's stock below, the millimetres only with these
        // inches, to half of their last printed tenth. For 1/16 in (1.6 mm) the exact value is
        // 1.5875 mm, 0.0125 off and within 0.05.
        stated.push_back(number((*it)[1]) * units::inch);
        EXPECT_NEAR(number((*it)[2]), stated.back() * 1000, 0.05 + 1e-9) << (*it)[0];
    }
    const std::vector<double> stock = default_sheet_stock();
    ASSERT_EQ(stated.size(), stock.size()) << list;
    for (std::size_t i = 0; i < stock.size(); ++i) EXPECT_NEAR(stated[i], stock[i], 1e-12) << i;
}

std::set<std::string> help_ids() {
    std::set<std::string> ids;
    const std::string& h = help_js();
    static const std::regex id("id=\"([^\"]*)\"");
    // Takes the id of any element in the text, not of headings alone.
    for (auto it = std::sregex_iterator(h.begin(), h.end(), id); it != std::sregex_iterator(); ++it) ids.insert((*it)[1]);
    return ids;
}

TEST(HelpKeys, EveryPresetsCheckRowsAndFailureModesNameASection) {
    const std::set<std::string> ids = help_ids();
    std::vector<std::string> templates;
    for (const SizePreset& p : size_presets()) templates.push_back(p.key);
    // A reference case is addressed as its key, a colon and a reload's name; only the first reload
    // is tried, and the list must not be empty.
    for (const ReferenceCase& r : reference_cases()) templates.push_back(r.key + ":" + r.reloads.front().name);
    std::set<std::string> keys;
    for (const std::string& id : templates) {
        SCOPED_TRACE(id);
        auto design = template_design(id, Hardware::imperial);
        ASSERT_TRUE(design) << design.error();
        auto a = analyze_design(*design, nullptr);
        ASSERT_TRUE(a) << a.error();
        for (const CheckRow& row : a->checks) keys.insert(row.help);
        for (const FailureMode& m : a->failure.modes) keys.insert(m.help);
    }
    for (const std::string& k : keys) EXPECT_TRUE(ids.contains(k)) << k << " names no section of the help";
    // Guards against a hollow pass: with few or no keys gathered, the loop above would have little
    // to check.
    EXPECT_GE(keys.size(), 8u);
}

// Keys the presets never reach (a wound tube, a bonded or threaded joint, a
// well, an EPDM liner) are written in the engine's sources.
TEST(HelpKeys, EveryKeyWrittenInTheEngineNamesASection) {
    const std::set<std::string> ids = help_ids();
    std::set<std::string> keys;
    // Both quotes must enclose the key, so only a complete literal counts. The search is over raw
    // text, so a quoted key in a comment counts as well.
    const std::regex key("\"(help-[a-z0-9-]+)\"");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VESSORA_SOURCE_DIR "/engine")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        auto text = tools::read_file(entry.path().c_str());
        ASSERT_TRUE(text) << text.error();
        for (auto it = std::sregex_iterator(text->begin(), text->end(), key); it != std::sregex_iterator(); ++it) {
            keys.insert((*it)[1]);
        }
    }
    const std::set<std::string> fifteen = {"help-tube",    "help-composite", "help-screws", "help-ring",
                                           "help-thread",  "help-bonded",    "help-plate",  "help-nozzle",
                                           "help-graphite", "help-well",     "help-thrust", "help-seal",
                                           "help-heat",    "help-proof",     "help-epdm"};
    // Equality works both ways: a key added to the engine's sources fails until it is listed here,
    // and so does a listed key that is no longer written there.
    EXPECT_EQ(keys, fifteen);
    for (const std::string& k : keys) EXPECT_TRUE(ids.contains(k)) << k;
}

}  // namespace
}  // namespace vessora
