// Case loads as large as a file may hold, linked to the 98 mm preset with
// the default EPDM liner: many pressure samples, in order and out of it,
// many stations, a long station profile, and a power-law rate that reads
// the profile at every step. Each analyses with the liner worked out; how
// long each takes is bench/epdm_analysis_bench.cpp's (BM_LargeLoads).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/linked_loads.hpp"

namespace vessora {
namespace {

struct Large {
    std::string what;
    std::size_t samples;
    std::size_t stations;
    std::size_t profile;
    bool out_of_order = false;  // every other pair of samples swapped
    bool power_law = false;
};

TEST(LargeLoads, AnalyseWithTheLinerWorkedOut) {
    const std::vector<Large> cases = {
        {"20 stations × 100,000 samples", 100'000, 20, 40},
        {"100,000 samples out of order", 100'000, 20, 40, true},
        {"2,000 stations", 200, 2000, 40},
        {"1,000,000 samples", 1'000'000, 20, 40},
        {"a 5,000-point profile", 200, 20, 5000},
        {"a power law over 2,000 stations with a 500-point profile", 200, 2000, 500, false, true},
    };
    for (const Large& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = template_design("98mm", Hardware::imperial);
        ASSERT_TRUE(d.has_value()) << d.error();
        d->liner.material = "epdm";
        d->liner.epdm = default_epdm_liner();
        if (c.power_law) {
            d->liner.epdm->material.rate = rate_model::MassFluxPowerLaw{
                9.2e-5, 150, Sourced{0.8, provenance::Measured{{"T-1"}}}, false, provenance::Measured{{"T-1"}}};
        }
        CaseLoads loads = linked_loads(*d, c.samples, c.stations, c.profile);
        if (c.out_of_order) {
            vessora::Run& r = loads.runs.front();
            for (std::size_t i = 1; i + 1 < r.t.size(); i += 4) std::swap(r.t[i], r.t[i + 1]);
        }
        const auto a = analyze_design(*d, &loads);
        ASSERT_TRUE(a.has_value()) << a.error();
        ASSERT_TRUE(a->epdm.has_value());
        EXPECT_FALSE(a->epdm->blocked) << *a->epdm->blocked;
        ASSERT_TRUE(a->epdm->required_nominal.has_value());
        EXPECT_GT(*a->epdm->required_nominal, 0);
        ASSERT_TRUE(a->epdm->structural.has_value());  // read from the run's pressure at every step
        EXPECT_TRUE(std::isfinite((*a->epdm->structural)[0]));
    }
}

// Under a power law each station of the case wall runs its own conduction:
// past the work budget the sentence counts every one of them, not only
// those before the first past it.
TEST(LargeLoads, ARefusalCountsEveryStationRunOnItsOwn) {
    auto d = template_design("98mm", Hardware::imperial);
    ASSERT_TRUE(d.has_value()) << d.error();
    d->liner.material = "epdm";
    d->liner.epdm = default_epdm_liner();
    d->liner.epdm->material.rate = rate_model::MassFluxPowerLaw{
        9.2e-5, 150, Sourced{0.8, provenance::Measured{{"T-1"}}}, false, provenance::Measured{{"T-1"}}};
    d->liner.epdm->settings.station_spacing = 0.001;
    d->loads.burn_time = 590;
    d->tube.length = 2.5;
    const CaseLoads loads = linked_loads(*d, 200, 40, 40);
    const auto a = analyze_design(*d, &loads);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(a->epdm.has_value());
    ASSERT_TRUE(a->epdm->blocked.has_value());
    const std::string& text = *a->epdm->blocked;
    // "… N stations through a … s burn, M of them heated on their own."
    const std::string head = "The EPDM liner would take too long to work out: ";
    ASSERT_TRUE(text.starts_with(head)) << text;
    const std::size_t stations = std::stoul(text.substr(head.size()));
    const std::size_t own = std::stoul(text.substr(text.find("burn, ") + 6));
    EXPECT_GT(stations, 500u) << text;
    EXPECT_EQ(own, stations) << text;
}

}  // namespace
}  // namespace vessora
