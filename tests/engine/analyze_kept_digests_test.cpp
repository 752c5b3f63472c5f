// Kept digests of analysis answers too many to keep whole: every size preset
// with the default EPDM liner, with typed loads and with case loads made for
// it, and without the liner with those loads; and the 98 mm preset's liner
// under loads that test how the analysis reads a run's curves (many samples,
// times out of order, stations out of order), with a power-law rate, measured
// rates, no rate data and an automatic thickness far too thin. Work on the
// analysis that must not change a number or a text keeps them equal;
// tests/data/analysis/renew.sh stores new ones on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/kept_digest.hpp"
#include "tests/fixtures/linked_loads.hpp"

namespace vessora {
namespace {

struct Digested {
    std::string name;
    std::string preset;
    bool epdm = false;
    std::function<void(CaseDesign&)> change;                         // none: the preset as it comes
    std::function<std::optional<CaseLoads>(const CaseDesign&)> loads;  // none: typed loads

    friend void PrintTo(const Digested& d, std::ostream* os) { *os << d.name; }
};

std::optional<CaseLoads> made_loads(const CaseDesign& d) { return linked_loads(d); }

// Samples of the pressure out of order and repeated, profile times
// repeated, and the stations listed aft end first with one out of place.
std::optional<CaseLoads> disordered_loads(const CaseDesign& d) {
    CaseLoads l = linked_loads(d, 60, 12, 16);
    Run& r = l.runs.front();
    std::swap(r.t[10], r.t[11]);
    r.t[30] = r.t[29];
    r.t[40] = r.t[38];
    r.profile_t[5] = r.profile_t[4];
    std::ranges::reverse(r.z);
    std::swap(r.z[3], r.z[7]);
    return l;
}

void power_law(CaseDesign& d) {
    d.liner.epdm = default_epdm_liner();
    d.liner.epdm->material.rate = rate_model::MassFluxPowerLaw{
        9.2e-5, 150, Sourced{0.8, provenance::Measured{{"T-1"}}}, false, provenance::Measured{{"T-1"}}};
}

void measured(CaseDesign& d) {
    d.liner.epdm = default_epdm_liner();
    d.liner.epdm->material.preset = EpdmPreset::measured;
    for (int i = 0; i < 4; ++i) {
        const double x = 0.1 + 0.12 * i;
        const double pre = 0.003175;
        d.liner.epdm->measurements.push_back(
            Measurement{fmt::format("T-{}", i + 1), x, std::nullopt, pre, pre - 0.0004 - 0.0001 * i, std::nullopt,
                        std::nullopt});
    }
}

// A sheet without rate data: the liner's analysis is blocked, and the wall's
// heat is the plain heat analysis's.
void no_rate(CaseDesign& d) {
    d.liner.epdm = default_epdm_liner();
    d.liner.epdm->material = epdm_material_preset(EpdmPreset::commercial_unknown);
}

// An automatic liner far too thin: analysed again at the thickness it needs.
void too_thin(CaseDesign& d) {
    d.liner.auto_ = true;
    d.liner.thickness = 0.0008;
}

std::vector<Digested> digested() {
    std::vector<Digested> out;
    for (const SizePreset& p : size_presets()) {
        out.push_back({p.key + "-epdm", p.key, true, {}, {}});
        out.push_back({p.key + "-epdm-linked", p.key, true, {}, made_loads});
        out.push_back({p.key + "-linked", p.key, false, {}, made_loads});
    }
    out.push_back({"98mm-epdm-many-samples", "98mm", true, {}, [](const CaseDesign& d) {
                       return std::optional(linked_loads(d, 3000, 300, 400));
                   }});
    out.push_back({"98mm-many-samples", "98mm", false, {}, [](const CaseDesign& d) {
                       return std::optional(linked_loads(d, 3000, 300, 400));
                   }});
    out.push_back({"98mm-epdm-disordered", "98mm", true, {}, disordered_loads});
    out.push_back({"98mm-disordered", "98mm", false, {}, disordered_loads});
    out.push_back({"98mm-epdm-power-law", "98mm", true, power_law, {}});
    out.push_back({"98mm-epdm-power-law-linked", "98mm", true, power_law, made_loads});
    out.push_back({"98mm-epdm-power-law-disordered", "98mm", true, power_law, disordered_loads});
    out.push_back({"98mm-epdm-measured-linked", "98mm", true, measured, made_loads});
    out.push_back({"98mm-epdm-no-rate", "98mm", true, no_rate, {}});
    out.push_back({"98mm-epdm-no-rate-linked", "98mm", true, no_rate, made_loads});
    out.push_back({"98mm-epdm-too-thin", "98mm", true, too_thin, {}});
    out.push_back({"98mm-epdm-too-thin-linked", "98mm", true, too_thin, made_loads});
    return out;
}

class KeptDigest : public testing::TestWithParam<Digested> {};

TEST_P(KeptDigest, StaysByteForByte) {
    const Digested& k = GetParam();
    auto design = parts_fixture::template_lined(k.preset, Hardware::imperial, k.epdm);
    ASSERT_TRUE(design.has_value()) << design.error();
    if (k.change) k.change(*design);
    const std::optional<CaseLoads> loads = k.loads ? k.loads(*design) : std::nullopt;
    const auto analysis = analyze_design(*design, loads ? &*loads : nullptr);
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    std::string answer;
    write_analysis_json(*analysis, answer);
    kept::expect_kept("tests/data/analysis/digests.txt", k.name, answer);
}

INSTANTIATE_TEST_SUITE_P(Analysis, KeptDigest, testing::ValuesIn(digested()), [](const auto& info) {
    std::string name = info.param.name;
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace vessora
