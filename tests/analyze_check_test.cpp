// The hand tool analyze_check on designs whose answers once showed figures
// that were never worked out: a wall at absolute zero under case loads with
// no stations along it, a wound tube rated 0 psi, and a size preset failing
// its own O-ring rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "engine/design.hpp"
#include "engine/json.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/not_finite.hpp"
#include "tests/fixtures/wound_as_page.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Granulon's loads for the page's test motor: one run, no stations along the wall.
const std::string NO_STATION_LOADS =
    std::string(VESSORA_SOURCE_DIR) + "/tests/page/fixtures/motor/CaseLoads/gnd_0123456789abcdef01234567.json";

class AnalyzeCheck : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("analyze_check_test_{}", getpid());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What the tool prints for a design (and loads).
    tools::ToolOutcome run(const CaseDesign& design, const std::string& loads = {}) {
        const fs::path file = dir_ / "design.json";
        std::ofstream(file) << json::to_compact(design);
        std::vector<std::string> args{file.string()};
        if (!loads.empty()) args.push_back(loads);
        return tools::run_tool(VESSORA_ANALYZE_CHECK, args);
    }

    // The tool's answer for a design (and loads), read back as a tree.
    json::Value answer(const CaseDesign& design, const std::string& loads = {}) {
        const tools::ToolOutcome r = run(design, loads);
        EXPECT_EQ(r.status, 0) << r.out;
        auto tree = json::parse(r.out);
        EXPECT_TRUE(tree) << r.out;
        return tree ? *tree : json::Value();
    }

    fs::path dir_;
};

CaseDesign preset(std::string_view key) {
    auto d = template_design(key, Hardware::imperial);
    if (!d) ADD_FAILURE() << d.error();
    return d ? *d : CaseDesign{};
}

const json::Value& member(const json::Value& v, std::string_view key) {
    static const json::Value none;
    const json::Value* m = v.find(key);
    if (!m) ADD_FAILURE() << "no member " << key;
    return m ? *m : none;
}

const json::Value* check_row(const json::Value& answer, std::string_view id) {
    for (const json::Value& row : member(answer, "checks").as_array())
        if (member(row, "id").as_string() == id) return &row;
    ADD_FAILURE() << "no row " << id;
    return nullptr;
}

// Every temperature in an answer, with where it sits: the heat traces and
// stations, the part temperatures, the rating's, the strengths' and those of
// the temperature rows. A trace's probe peak is 0 by meaning where no probe
// was asked (the tube's stations have none), so it counts only at the ends.
void temperatures(const json::Value& v, const std::string& path, std::vector<std::pair<std::string, double>>& out,
                  bool temperature = false) {
    if (v.is_number()) {
        if (temperature) out.emplace_back(path, v.as_double());
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.as_array().size(); ++i)
            temperatures(v.as_array()[i], fmt::format("{}[{}]", path, i), out, temperature);
    } else if (v.is_object()) {
        const json::Value* quantity = v.find("quantity");
        const bool temperature_row = quantity && quantity->is_string() && quantity->as_string() == "temperature";
        for (const auto& [key, value] : v.as_object()) {
            static constexpr std::string_view keys[] = {"peak",  "at_burnout", "outer_peak", "peak_burning",
                                                        "metal_max", "outer", "inner", "limit", "t_k",
                                                        "temperature", "temps", "wall_burnout", "wall_peak"};
            bool t = temperature || std::ranges::find(keys, key) != std::end(keys) ||
                     (temperature_row && (key == "applied" || key == "allowable"));
            if (key == "probe_peak") t = !path.ends_with("tube_trace");
            temperatures(value, path + "." + key, out, t);
        }
    }
}

TEST_F(AnalyzeCheck, LoadsWithoutStationsAlongTheWallGiveNoTemperatureAtOrBelowAbsoluteZero) {
    CaseDesign plain = preset("98mm");
    CaseDesign epdm = plain;
    epdm.liner.material = "epdm";
    epdm.liner.epdm.reset();
    for (const CaseDesign& d : {plain, epdm}) {
        SCOPED_TRACE(d.liner.material);
        const json::Value a = answer(d, NO_STATION_LOADS);
        std::vector<std::pair<std::string, double>> found;
        temperatures(a, "", found);
        EXPECT_GT(found.size(), 100u);
        for (const auto& [path, k] : found) EXPECT_GT(k, 0) << path;
        const json::Value& heat = member(a, "heat");
        EXPECT_TRUE(member(heat, "source").as_string().starts_with(
            "Granulon case loads, standard run, which give no stations along the wall: the wall is worked out with "
            "the mass flux and liner exposure typed in"))
            << member(heat, "source").as_string();
        EXPECT_GE(member(member(heat, "tube_trace"), "peak").as_double(), d.loads.ambient_t);
        const json::Value* wall = check_row(a, "heat.tube");
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ(member(*wall, "applied").as_double(), member(member(heat, "tube_trace"), "peak").as_double());
    }
}

TEST_F(AnalyzeCheck, WoundTubeEndBearsAtACompositeStrength) {
    // The 98 mm preset made wound as the page makes it.
    CaseDesign d = preset("98mm");
    wind_as_the_page(d);
    const json::Value a = answer(d);
    const json::Value& rating = member(a, "rating");
    EXPECT_GT(member(rating, "meop").as_double(), 0.99 * member(a, "meop").as_double());
    EXPECT_TRUE(member(rating, "basis").as_string().starts_with("cf-wet at ")) << member(rating, "basis").as_string();
    const json::Value* bearing = check_row(a, "fwd.thrust.bearing");
    ASSERT_NE(bearing, nullptr);
    EXPECT_GT(member(*bearing, "allowable").as_double(), 0);
    EXPECT_TRUE(member(*bearing, "pass").as_bool());
    // Flush beside the closure face, the weaker of the two governs, and the basis says which.
    EXPECT_TRUE(member(*bearing, "basis").as_string().contains(
        ": 755 psi, at the closure's Fty (≈ Fcy), below the wound wall's pin bearing of 353 MPa at 28 °C. "))
        << member(*bearing, "basis").as_string();
}

TEST_F(AnalyzeCheck, TwelveInchPresetPassesItsSealRows) {
    const tools::ToolOutcome r = tools::run_tool(VESSORA_ANALYZE_CHECK, {"--preset", "12in"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto a = json::parse(r.out);
    ASSERT_TRUE(a) << a.error();
    EXPECT_TRUE(member(*a, "ok").as_bool());
    EXPECT_EQ(fixed(member(member(*a, "rating"), "meop").as_double() / units::psi, 0), "626");
    for (const std::string_view end : {"fwd", "aft"}) {
        SCOPED_TRACE(end);
        const json::Value* squeeze = check_row(*a, fmt::format("{}.seal.squeeze", end));
        const json::Value* stretch = check_row(*a, fmt::format("{}.seal.stretch", end));
        ASSERT_TRUE(squeeze && stretch);
        EXPECT_EQ(member(*squeeze, "name").as_string(), "Closure O-ring -378 squeeze");
        EXPECT_TRUE(member(*squeeze, "pass").as_bool());
        EXPECT_EQ(fixed(member(*squeeze, "applied").as_double(), 1), "16.8");
        EXPECT_EQ(fixed(member(*stretch, "applied").as_double(), 2), "1.74");
    }
}

// A stock tolerance that leaves the tube no wall, or a closure's O-ring
// groove no depth at the smallest bore, is refused with a sentence; one that
// leaves a shallow gland is rated with figures all worked out.
TEST_F(AnalyzeCheck, StockTolerancesThatLeaveNoWallOrNoGland) {
    struct Case {
        std::string name;
        std::string preset;
        void (*change)(TubeSupply&);
        std::string refusal;  // empty: analysed
    };
    const std::vector<Case> cases = {
        {"0.6 in on a 1.125 in tube", "29mm", [](TubeSupply& s) { s.od_tol = 0.6 * units::inch; },
         "The tube's supply leaves no wall: at the limits of the stock's tolerances the bore reaches Ø1.481 in (37.62 "
         "mm) and the outside comes down to Ø0.525 in (13.34 mm). Check the supply's diameter and wall tolerances, or "
         "choose the stock again."},
        {"an eccentricity of 0.9 turned off the wall", "54mm", [](TubeSupply& s) { s.eccentricity = 0.9; },
         "The tube's supply leaves no wall: its wall tolerance or eccentricity takes 0.225 in (5.71 mm) off a 0.188 in "
         "(4.78 mm) wall. Check the supply's wall tolerance and eccentricity, or choose the stock again."},
        {"0.15 in below the groove", "54mm", [](TubeSupply& s) { s.od_tol = 0.15 * units::inch; },
         "The forward closure: at the limits of the tube stock's tolerances the bore can be as small as Ø1.578 in "
         "(40.08 mm), which leaves no depth in its O-ring groove, cut to Ø1.587 in (40.31 mm) for the Ø1.750 in "
         "(44.45 mm) bore. Check the supply's diameter and wall tolerances, or bore the seal zones."},
        {"0.1 in, a shallow gland left", "54mm", [](TubeSupply& s) { s.od_tol = 0.1 * units::inch; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseDesign d = preset(c.preset);
        c.change(*d.tube.supply);
        const tools::ToolOutcome r = run(d);
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, c.refusal + "\n");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(tests_text::first_not_finite(r.out), "");
        EXPECT_FALSE(r.out.contains(R"("applied":null)"));
        auto a = json::parse(r.out);
        ASSERT_TRUE(a) << a.error();
        const json::Value* fill = check_row(*a, "fwd.seal.fill_bore_min");
        ASSERT_NE(fill, nullptr);
        EXPECT_GT(member(*fill, "applied").as_double(), 90);  // reported against its 90 %, not judged
        EXPECT_TRUE(member(*fill, "advisory").as_bool());
    }
}

// A tube bored out from its stock takes its end load on the bore it was
// machined to, and says so, as does the wall its tube and joint rows use.
TEST_F(AnalyzeCheck, BoredOutTubeNamesItsBoreInTheEndLoad) {
    CaseDesign d = preset("98mm");  // 4.000 × 0.250 in stock, a Ø3.500 in bore
    d.tube.wall = (d.tube.od - 3.75 * units::inch) / 2;
    const json::Value a = answer(d);
    int rows = 0, walls = 0;
    for (const json::Value& row : member(a, "checks").as_array()) {
        const json::Value* inputs = row.find("inputs");
        for (const json::Value& in : inputs ? inputs->as_array() : json::Array{}) {
            const std::string_view label = member(in, "label").as_string();
            const std::string_view value = member(in, "value").as_string();
            // Turned to Ø3.858 in (held to 0.002 in) and bored to Ø3.750 in.
            if (label == "Wall used" && !value.starts_with("bored seal-zone")) {
                ++walls;
                EXPECT_EQ(value, "bored-out wall 0.0520 in: OD at its least (Ø3.856 in) less the bore at its largest "
                                 "(Ø3.752 in), the bore Ø3.750 +0.002/−0.000 in, machined out from the stock's Ø3.500 in")
                    << member(row, "id").as_string();
            }
            if (label != "End load") continue;
            ++rows;
            EXPECT_EQ(value,
                      "p × π/4 × Ø3.752² = p × 11.056 in² (the closure O-ring seals in the bore Ø3.750 +0.002/−0.000 "
                      "in, machined out from the stock's Ø3.500 in, at its largest)")
                << member(row, "id").as_string();
        }
    }
    EXPECT_GT(rows, 10);
    EXPECT_GT(walls, 4);
}

}  // namespace
}  // namespace vessora
