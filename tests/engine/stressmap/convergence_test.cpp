// The map's hot spots against the same models refined until their peaks
// settle: each model solved again with every element halved, then a third
// as large, and so on, until two meshes agree on the peak within a tenth of
// a percent; a hole strip together with the tube that loads it. The
// map's peak (its margin included) must lie within 2 % above that settled
// peak and never below it, and a strip's side load within half a percent
// of the refined tube's.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/stressmap.hpp"
#include "tests/fixtures/refined_map.hpp"

namespace vessora {
namespace {

struct Converging {
    const char* name;
    const char* id;  // a preset, a reference design, or a design of refined_map.hpp
    // The map's fields whose hot spots are checked; for the tube, the spot
    // of the half given by aft_half.
    std::vector<std::string> fields;
    bool aft_half = false;
    // A tube cut to 60 mm with its aft ring groove left out, to keep its
    // refined meshes small.
    bool short_tube = false;
};
void PrintTo(const Converging& c, std::ostream* out) { *out << c.name; }

CaseAnalysis design_of(const Converging& c) {
    auto a = stress_fixture::map_design(c.id);
    if (!a) {
        ADD_FAILURE() << a.error();
        return {};
    }
    if (c.short_tube) {
        a->design.tube.length = 0.06;
        a->aft.layout.groove.reset();
    }
    return std::move(*a);
}

class Convergence : public ::testing::TestWithParam<Converging> {};

TEST_P(Convergence, MapPeakWithinTwoPercentAboveTheSettledPeak) {
    const Converging& c = GetParam();
    const CaseAnalysis a = design_of(c);
    const auto map = build_stress_map(a);
    ASSERT_TRUE(map) << map.error();
    const double L = a.design.tube.length;
    std::vector<HotSpot> spots;
    for (const std::string& field : c.fields) {
        const auto spot = std::ranges::find_if(map->hot_spots, [&](const HotSpot& s) {
            return s.field == field && (field != "tube" || !(s.at[1] < L / 2) == c.aft_half);
        });
        if (spot != map->hot_spots.end()) spots.push_back(*spot);
    }
    ASSERT_EQ(spots.size(), c.fields.size());

    std::vector<double> settled(spots.size(), 0);
    std::vector<bool> still(spots.size(), false);
    std::optional<TubeResult> finest_tube;
    for (double factor : {2.0, 3.0, 4.0}) {
        stress_fixture::RefinedMap refined = stress_fixture::refined_map(a, spots, factor);
        bool all_still = true;
        for (std::size_t i = 0; i < spots.size(); ++i) {
            if (still[i]) continue;
            ASSERT_TRUE(refined.peaks[i]) << refined.peaks[i].error();
            const double finer = refined.peaks[i]->s;
            still[i] = settled[i] > 0 && std::fabs(finer / settled[i] - 1) < 0.001;
            settled[i] = finer;
            all_still = all_still && still[i];
        }
        if (refined.tube) finest_tube = std::move(refined.tube);
        if (all_still) break;
    }
    for (std::size_t i = 0; i < spots.size(); ++i) {
        SCOPED_TRACE(spots[i].label);
        ASSERT_GT(settled[i], 0);
        const double above = spots[i].s / settled[i] - 1;
        EXPECT_GE(above, 0) << spots[i].s << " against " << settled[i];
        EXPECT_LE(above, 0.02) << spots[i].s << " against " << settled[i];
    }

    // The strips' side loads, from the map's tube and from the finest one.
    if (!finest_tube) return;
    const StrengthEntry tube =
        strength_entry("tube", *resolve_tube_material(a.design), a.temps.tube, a.design.factors.exposure_h);
    const auto at_map = tube_model(a, tube, 1);
    ASSERT_TRUE(at_map) << at_map.error();
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "forward side load" : "aft side load");
        EXPECT_NEAR(at_map->side_loads[k], finest_tube->side_loads[k], 0.005 * std::fabs(finest_tube->side_loads[k]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Convergence,
    ::testing::Values(Converging{"ForwardClosure", "loki-38:38/120", {"fwd"}},
                      Converging{"AftClosureCarryingItsNozzle", "loki-54:54/950 EX", {"aft"}},
                      Converging{"RingGrooveTube", "loki-38:38/120", {"tube"}, false, true},
                      Converging{"HoleStrips", "29mm", {"fwd-holes", "aft-holes"}},
                      // Two rows of screws: the second row's peak rests on the hoop
                      // tension the tube hands its strip.
                      Converging{"FortyScrewsInTwoRows", "12in-40-screws", {"fwd-holes", "aft-holes"}},
                      // Inside corners as large as an O-ring groove is deep.
                      Converging{"ThickPlateWideCorners", "98mm-thick-plate", {"aft"}}),
    [](const ::testing::TestParamInfo<Converging>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessora
