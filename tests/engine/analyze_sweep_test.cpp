// Designs perturbed from the size presets where figures once went missing:
// hot closures against metal and wound tubes, stock tolerances far past a
// supplier's, seal zones bored, tubes bored out. Every one is analysed or
// refused with one sentence; no answer, warning, proof procedure, bill or
// exported profile and model holds "inf", "nan" or a null where a figure
// stands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/case_analysis.hpp"
#include "engine/flat.hpp"
#include "engine/package.hpp"
#include "engine/presets.hpp"
#include "engine/record.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/not_finite.hpp"
#include "tests/fixtures/wound_as_page.hpp"

namespace vessora {
namespace {

using tests_text::first_not_finite;

// A small fixed generator, so that every run sweeps the same designs.
struct Draw {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[next() % from.size()];
    }
};

CaseDesign perturbed(Draw& draw) {
    const std::vector<std::string> presets = {"29mm", "38mm", "54mm", "75mm", "98mm"};
    CaseDesign d = *template_design(draw.pick(presets), Hardware::imperial);
    if (draw.next() % 3 == 0) wind_as_the_page(d);
    const std::vector<std::string> metals = {"6061-T6", "7075-T6", "steel-4130"};
    for (Closure* c : {&d.forward, &d.aft}) {
        if (draw.next() % 2 == 0) c->material = draw.pick(metals);
        if (draw.next() % 2 == 0) c->insulation.reset();
        c->seal.compound = draw.pick(std::vector<std::string>{"nitrile-90", "fkm-90"});
    }
    d.loads.burn_time = draw.pick(std::vector<double>{1, 3, 8, 15, 30});
    if (d.tube.supply) {
        TubeSupply& s = *d.tube.supply;
        const double scale = draw.pick(std::vector<double>{1, 4, 10, 25, 60});
        s.od_tol *= scale;
        s.wall_tol *= draw.pick(std::vector<double>{1, 3, 10});
        if (draw.next() % 3 == 0) d.tube.bore_seal_zones = true;
        // Bored out from the stock: a thinner wall round the same outside.
        if (draw.next() % 4 == 0) d.tube.wall *= draw.pick(std::vector<double>{0.5, 0.7, 0.85});
    }
    return d;
}

// The figures of a row the page shows, as numbers.
std::string unworked_figure(const CheckRow& r) {
    if (!std::isfinite(r.applied)) return fmt::format("{} applied {}", r.id, r.applied);
    if (!std::isfinite(r.allowable)) return fmt::format("{} allowable {}", r.id, r.allowable);
    if (std::isnan(r.margin)) return fmt::format("{} margin nan", r.id);
    if (r.capacity && std::isnan(*r.capacity)) return fmt::format("{} capacity nan", r.id);
    return {};
}

TEST(AnalysisSweep, NoFigureThatWasNotWorkedOut) {
    Draw draw{20250115};
    int analysed = 0;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        const CaseDesign d = perturbed(draw);
        SCOPED_TRACE(fmt::format("design {}: {}", i, json::to_compact(d)));
        auto a = analyze_design(d, nullptr);
        if (!a) {
            ++refused;
            EXPECT_TRUE(first_not_finite(a.error()).empty()) << a.error();
            EXPECT_TRUE(a.error().ends_with(".") && !a.error().contains('\n')) << a.error();
            continue;
        }
        ++analysed;
        for (const auto* rows : {&a->checks, &a->proof.checks}) {
            for (const CheckRow& r : *rows) EXPECT_EQ(unworked_figure(r), "");
        }
        std::string answer;
        write_analysis_json(*a, answer);
        EXPECT_EQ(first_not_finite(answer), "");
        for (const std::string_view figure : {R"("applied":null)", R"("allowable":null)", R"("margin":null)"}) {
            EXPECT_FALSE(answer.contains(figure)) << figure;
        }
        for (const std::string& w : a->warnings) EXPECT_EQ(first_not_finite(w), "");
        EXPECT_EQ(first_not_finite(proof_test_markdown(*a)), "");

        // The shop's files of one design in twenty: the bill, the profiles and
        // every model, or the sentence that refuses them.
        if (i % 20 != 0) continue;
        const std::vector<BomRow> bom = build_bom(*a);
        EXPECT_EQ(first_not_finite(bom_csv(bom, a->design.name)), "");
        EXPECT_EQ(first_not_finite(bom_html(*a, bom, parts_fixture::fixed_clock)), "");
        EXPECT_EQ(first_not_finite(write_profiles_dxf(*a, false)), "");
        auto models = package_models(*a, {}, parts_fixture::fixed_clock);
        if (!models) {
            EXPECT_TRUE(models.error().contains(" makes no valid STEP solid: ")) << models.error();
            continue;
        }
        for (const PackageEntry& e : *models) EXPECT_EQ(first_not_finite(e.bytes), "") << e.path;
    }
    // The sweep reaches both outcomes.
    EXPECT_GT(analysed, 100);
    EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace vessora
