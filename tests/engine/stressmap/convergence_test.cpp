// The map's hot spots against the same models refined until their peaks
// settle: each model solved again with every element halved, then a third
// as large, and so on, until two meshes agree on the peak within a quarter
// of a percent. The map's peak (its margin included) must lie within 2 %
// above that settled peak and never below it.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "tests/fixtures/kept_case.hpp"

namespace vessora {
namespace {

struct Converging {
    const char* name;
    const char* id;     // a preset or reference design
    const char* field;  // the map's field the hot spot lies in
    bool aft_half = false;       // for the tube: which end's spot
    // A tube cut to 60 mm with its aft ring groove left out, to keep its
    // refined meshes small.
    bool short_tube = false;
};
void PrintTo(const Converging& c, std::ostream* out) { *out << c.name; }

CaseAnalysis design_of(const Converging& c) {
    CaseAnalysis a = parts_fixture::kept_template(c.id);
    if (c.short_tube) {
        a.design.tube.length = 0.06;
        a.aft.layout.groove.reset();
    }
    return a;
}

// The model's peak at mesh factor c (the hot spot it reports, before the
// map's margin).
double peak_at(const CaseAnalysis& a, const Converging& c, double factor) {
    const std::string field = c.field;
    const StrengthEntry tube = strength_entry("tube", *resolve_tube_material(a.design), a.temps.tube,
                                              a.design.factors.exposure_h);
    if (field == "fwd" || field == "aft") {
        const CaseEnd end = field == "fwd" ? CaseEnd::forward : CaseEnd::aft;
        const auto r = closure_model(a, end, closure_part(a, end, false), factor);
        if (!r) ADD_FAILURE() << r.error();
        return r ? r->hot_spot.s : 0;
    }
    if (field == "tube") {
        const auto r = tube_model(a, tube, factor);
        if (!r) {
            ADD_FAILURE() << r.error();
            return 0;
        }
        for (const HotSpot& s : r->hot_spots)
            if ((s.at[1] >= a.design.tube.length / 2) == c.aft_half) return s.s;
        ADD_FAILURE() << "no spot at that end";
        return 0;
    }
    // A hole strip, with the side tension of the map's own tube.
    const CaseEnd end = field == "fwd-holes" ? CaseEnd::forward : CaseEnd::aft;
    const auto t = tube_model(a, tube, 1);
    if (!t) {
        ADD_FAILURE() << t.error();
        return 0;
    }
    const HoleOutcome h = hole_model(a, end, tube, t->hoop_profile, factor);
    const auto* m = std::get_if<HoleModelled>(&h);
    if (!m) ADD_FAILURE() << "not modelled";
    return m ? m->hot_spot.s : 0;
}

class Convergence : public ::testing::TestWithParam<Converging> {};

TEST_P(Convergence, MapPeakWithinTwoPercentAboveTheSettledPeak) {
    const Converging& c = GetParam();
    const CaseAnalysis a = design_of(c);
    const auto map = build_stress_map(a);
    ASSERT_TRUE(map) << map.error();
    const HotSpot* spot = nullptr;
    for (const HotSpot& s : map->hot_spots)
        if (s.field == c.field && (s.field != "tube" || (s.at[1] >= a.design.tube.length / 2) == c.aft_half))
            spot = &s;
    ASSERT_NE(spot, nullptr);

    double settled = peak_at(a, c, 2);
    for (double factor : {3.0, 4.0}) {
        const double finer = peak_at(a, c, factor);
        const bool still = std::fabs(finer / settled - 1) < 0.0025;
        settled = finer;
        if (still) break;
    }
    ASSERT_GT(settled, 0);
    const double above = spot->s / settled - 1;
    EXPECT_GE(above, 0) << spot->label << ": " << spot->s << " against " << settled;
    EXPECT_LE(above, 0.02) << spot->label << ": " << spot->s << " against " << settled;
}

INSTANTIATE_TEST_SUITE_P(
    Models, Convergence,
    ::testing::Values(Converging{"ForwardClosure", "loki-38:38/120", "fwd", false},
                      Converging{"AftClosureCarryingItsNozzle", "loki-54:54/950 EX", "aft", false},
                      Converging{"RingGrooveTube", "loki-38:38/120", "tube", false, true},
                      Converging{"HoleStrip", "29mm", "fwd-holes", false}),
    [](const ::testing::TestParamInfo<Converging>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessora
