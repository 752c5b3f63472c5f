// Behind a thick wound wall the bond line peaks long after burnout, past
// where the stack settles, and the liner analysis follows each run to that
// peak. Checked against the same stacks stepped plainly for 20,000 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/checks/row.hpp"
#include "engine/design.hpp"
#include "engine/epdm/analysis.hpp"
#include "engine/materials.hpp"
#include "engine/util.hpp"
#include "tests/engine/heat_reference.hpp"
#include "tests/fixtures/linked_loads.hpp"
#include "tests/fixtures/slow_wall.hpp"

namespace vessora {
namespace {

// A zone's station stepped plainly, as the liner analysis has it: the sheet
// of a nominal in front of the wall from the station's uncovering, its front
// receding at the zone's rate, both faces insulated.
ConductionResult stepped_plainly(const CaseDesign& d, const EpdmResult& r, const EpdmStation& st, double rate,
                                 double nominal) {
    const EpdmLiner& e = *d.liner.epdm;
    const Material& wall = *material_by_key(d.tube.material);
    const double sheet = nominal - e.tolerance.value;
    ConductionSetup s;
    s.layers = {{e.material.k.value, e.material.density.value, e.material.cp.value, sheet, ablating_cells(sheet), true},
                {wall.k, wall.density, wall.cp, d.tube.wall, 8, false}};
    s.recession_rate = [rate](double) { return rate; };
    s.initial_t = s.outer_t = d.loads.ambient_t;
    s.char_t = e.material.t_pyro_c.value + 273.15;
    s.t_start = st.t_uncover.value_or(0);
    s.t_end = r.t_end;
    s.soak = e.settings.soak_s;
    return heat_reference::conduct_plainly(s, 20000);
}

const EpdmZoneResult* zone_of(const EpdmResult& r, EpdmZone zone) {
    const auto z = std::ranges::find(r.zones, zone, &EpdmZoneResult::zone);
    return z == r.zones.end() ? nullptr : &*z;
}

// Each case-wall zone's sheet is the one plain stepping finds: its bond line
// holds the limit, 1% thinner it does not; where no sheet up to an inch
// holds, an inch does not. The worked example: glass/epoxy 35 mm thick
// behind the 12 in preset's bore needs about 25.16 mm of sheet in the aft
// zone and 22.94 mm along the case wall.
TEST(SlowWalls, TheRequiredSheetIsTheOnePlainSteppingFinds) {
    struct Case {
        const char* name;
        const char* material;
        double wall;
        bool linked;
        std::optional<double> aft = {}, case_wall = {};  // the worked figures, m
    };
    const Case cases[] = {
        {"glass 35 mm, typed", "gf-wet", 0.035, false, 0.02516, 0.02294},
        {"glass 35 mm, linked", "gf-wet", 0.035, true},
        {"carbon 35 mm, typed", "cf-wet", 0.035, false},
        {"carbon 50 mm, linked", "cf-wet", 0.05, true},
        {"glass 60 mm, typed", "gf-wet", 0.06, false},
    };
    int held = 0, none = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseDesign d = slow_wall_design(c.material, c.wall);
        const std::optional<CaseLoads> loads = c.linked ? std::optional(linked_loads(d)) : std::nullopt;
        const auto a = analyze_design(d, loads ? &*loads : nullptr);
        ASSERT_TRUE(a.has_value()) << a.error();
        const EpdmResult& r = *a->epdm;
        for (const EpdmZone zone : {EpdmZone::case_wall, EpdmZone::aft_case_wall}) {
            SCOPED_TRACE(epdm_zone_label(zone));
            const EpdmZoneResult* z = zone_of(r, zone);
            ASSERT_NE(z, nullptr);
            const EpdmStation& st = r.stations[z->station];
            const auto plain = [&](double nominal) { return stepped_plainly(d, r, st, z->rate, nominal); };
            if (!z->required_nominal) {
                ++none;
                EXPECT_EQ(z->governing, GoverningCriterion::c2);
                EXPECT_GT(plain(units::inch).peak_bond, r.bond_limit);
                continue;
            }
            ++held;
            const double need = *z->required_nominal;
            const ConductionResult at_need = plain(need);
            EXPECT_LE(at_need.peak_bond, r.bond_limit + 0.01);
            EXPECT_GT(at_need.t_peak, r.t_end + 60 + 900);  // long after a cap of 900 s
            EXPECT_GT(plain(0.99 * need).peak_bond, r.bond_limit);
            const std::optional<double> worked = zone == EpdmZone::aft_case_wall ? c.aft : c.case_wall;
            if (worked) {
                EXPECT_NEAR(need, *worked, 5e-6);
            }
        }
        if (!r.required_nominal) {
            const std::string report = write_epdm_report(r, *d.liner.epdm);
            EXPECT_NE(report.find("No sheet up to 1 in meets every criterion."), std::string::npos);
            EXPECT_NE(report.find("none up to 1 in"), std::string::npos);
        }
    }
    EXPECT_GT(held, 5);
    EXPECT_GT(none, 0);
}

// With the sheet once given for the example's aft zone (23.33 mm) installed,
// its bond line peaks about 1,635 s after ignition, 2.5 K over the limit:
// the station's peak and time are those plain stepping finds, and the F4
// row fails on it.
TEST(SlowWalls, TheInstalledSheetIsJudgedAtItsTruePeak) {
    CaseDesign d = slow_wall_design("gf-wet", 0.035);
    d.liner.thickness = 0.02333;
    const auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a.has_value()) << a.error();
    const EpdmResult& r = *a->epdm;
    const EpdmZoneResult* z = zone_of(r, EpdmZone::aft_case_wall);
    ASSERT_NE(z, nullptr);
    const EpdmStation& st = r.stations[r.governing_station];
    ASSERT_EQ(st.zone, EpdmZone::aft_case_wall);
    const ConductionResult plain = stepped_plainly(d, r, st, z->rate, d.liner.thickness);
    EXPECT_NEAR(st.peak_bond, plain.peak_bond, 0.01);
    EXPECT_NEAR(st.peak_bond, 333.15 + 2.48, 0.01);
    EXPECT_NEAR(st.t_peak, plain.t_peak, 5);
    EXPECT_NEAR(st.t_peak, 1635, 5);
    const std::vector<CheckRow>& rows = a->checks;
    const auto row = std::ranges::find(rows, std::string("liner.epdm.f4.aft_wall"), &CheckRow::id);
    ASSERT_NE(row, rows.end());
    EXPECT_FALSE(row->pass);
    EXPECT_EQ(row->applied, st.peak_bond);
}

}  // namespace
}  // namespace vessora
