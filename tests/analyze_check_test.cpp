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

    // The tool's answer for a design (and loads), read back as a tree.
    json::Value answer(const CaseDesign& design, const std::string& loads = {}) {
        const fs::path file = dir_ / "design.json";
        std::ofstream(file) << json::to_compact(design);
        std::vector<std::string> args{file.string()};
        if (!loads.empty()) args.push_back(loads);
        const tools::ToolOutcome r = tools::run_tool(VESSORA_ANALYZE_CHECK, args);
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
    const double bore = d.tube.od - 2 * d.tube.wall;
    d.tube.material = "cf-wet";
    d.tube.stock.reset();
    d.tube.supply.reset();
    Winding w;
    w.angle_deg = 55;
    w.helical_layers = 2;
    w.helical_layer_t = 0.6e-3;
    w.hoop_layers = 1;
    w.hoop_layer_t = 0.3e-3;
    w.tg_c = 125;
    w.resin = "anhydride";
    w.auto_ = true;
    d.tube.winding = w;
    d.tube.wall = 1.5e-3;
    d.tube.od = bore + 2 * d.tube.wall;
    d.liner.auto_ = true;
    for (Closure* c : {&d.forward, &d.aft}) {
        Screws& s = std::get<Screws>(c->retention);
        s.edge_factor = std::fmax(3, s.edge_factor);
        s.row_pitch_factor = std::fmax(4, s.row_pitch_factor);
    }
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
        ": 755 psi, at the closure's Fty (≈ Fcy), below the wound wall's pin bearing of 354 MPa at 28 °C. "))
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

}  // namespace
}  // namespace vessora
