// Designs perturbed from the size presets where figures once went missing:
// hot closures against metal and wound tubes, stock tolerances far past a
// supplier's, seal zones bored, tubes bored out. Every one is analysed or
// refused with one sentence; no answer, warning, proof procedure, bill or
// exported profile and model holds "inf", "nan" or a null where a figure
// stands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/catalog.hpp"
#include "engine/case_analysis.hpp"
#include "engine/flat.hpp"
#include "engine/heat.hpp"
#include "engine/materials.hpp"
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

// ---------------------------------------------------------------- hot designs

// A hot design: a preset, wound or metal, each end screwed, pinned, bonded
// or held by a snap ring (a metal tube's), bare or behind a disc, its
// closures of one of the metals, often with a bulkhead thick enough to hold
// hot, burns of 3 to 20 s.
CaseDesign hot_design(Draw& draw) {
    CaseDesign d = *template_design(draw.pick(std::vector<std::string>{"38mm", "54mm", "75mm", "98mm"}),
                                    Hardware::imperial);
    const bool wound = draw.next() % 2 == 0;
    if (wound) wind_as_the_page(d);
    for (Closure* c : {&d.forward, &d.aft}) {
        c->material = draw.pick(std::vector<std::string>{"6061-T6", "7075-T6", "steel-4130", "steel-4130", "ss-304"});
        if (draw.next() % 3 == 0) c->insulation.reset();
        // A bulkhead thick enough to hold hot, so that the parts decide.
        if (draw.next() % 2 == 0) c->plate = 0.5 * 0.0254;
        c->seal.compound = draw.pick(std::vector<std::string>{"nitrile-90", "fkm-90"});
        switch (draw.next() % (wound ? 3 : 4)) {
        case 0: break;  // the preset's screws
        case 1:
            c->retention =
                Screws{true, pin_table().front().key, 6, 1, 3.0, 4.0, ScrewHead::dowel_pin, ShearPlane::shank, 1.5};
            break;
        case 2:
            c->retention =
                Bonded{true, draw.pick(std::vector<std::string>{"ea9394", "ea9430", "dp460", "dp420"}), 0, 0.0002};
            break;
        default: c->retention = SnapRing{true, "", 0.006, std::nullopt, std::nullopt, std::nullopt}; break;
        }
    }
    d.loads.burn_time = draw.pick(std::vector<double>{3, 3, 4, 5, 5, 8, 12, 20});
    return d;
}

// The end of a material's strength data at an exposure, as the library
// gives it (°C): the last point of its derating table (the first lasting
// the exposure, else the last), or of its lap-shear list.
std::optional<double> data_end(const Material& m, double exposure_h, bool lap_shear) {
    if (lap_shear) {
        const std::size_t n = std::min(m.lap_shear.size(), m.lap_shear_t_c.size());
        return n ? std::optional(m.lap_shear_t_c[n - 1]) : std::nullopt;
    }
    if (m.derate.empty()) return std::nullopt;
    const Derate* table = &m.derate.back();
    for (const Derate& t : m.derate) {
        if (t.exposure_h >= exposure_h - 1e-9) {
            table = &t;
            break;
        }
    }
    return table->t_c.empty() ? std::nullopt : std::optional(table->t_c.back());
}

// The library material a strength names (a tube's name carries its form).
const Material* named(std::string_view name) {
    for (const Material& m : material_table()) {
        if (name == m.name || (name.starts_with(m.name) && name.substr(m.name.size()).starts_with(" ("))) return &m;
    }
    return nullptr;
}

// Over hot designs: none rated ok has a part hotter than its material's
// limit through the burn and the soak, or a strength read outside its data.
// Each part and temperature is taken here from the heat traces, the layouts
// and the library, not from the rows that judge them.
TEST(AnalysisSweep, NoHotDesignRatedOkWithAPartPastItsLimitOrItsData) {
    Draw draw{20261229};
    int ok = 0, hot = 0;
    for (int i = 0; i < 100; ++i) {
        const CaseDesign d = hot_design(draw);
        SCOPED_TRACE(fmt::format("design {}: {}", i, json::to_compact(d)));
        auto a = analyze_design(d, nullptr);
        if (!a || !a->heat) continue;
        const HeatResult& h = *a->heat;
        const double exposure = a->design.factors.exposure_h;
        // Every part the rows read, at its hottest through the soak, and its limit.
        std::vector<std::pair<std::string, std::pair<double, double>>> parts;  // name, (K, limit K)
        std::vector<std::pair<double, double>> lap_shear_reads;              // (read °C, data's end °C)
        auto limit_of = [](std::string_view key) -> std::optional<double> {
            const Material* m = material_by_key(key);
            return m && m->temp_limit_c ? std::optional(*m->temp_limit_c + 273.15) : std::nullopt;
        };
        auto part = [&](std::string name, double t, std::optional<double> limit) {
            if (limit) parts.push_back({std::move(name), {t, *limit}});
        };
        double wall = d.loads.ambient_t;
        for (const HeatStation& s : h.stations) wall = std::fmax(wall, s.peak);
        part("wall", wall, a->rating.temperature);
        for (const ClosureLayout* layout : {&a->forward, &a->aft}) {
            const bool aft = layout->end == CaseEnd::aft;
            const Closure& c = aft ? a->design.aft : a->design.forward;
            const HeatTrace& trace = aft ? h.aft : h.forward;
            const HeatStation& near = aft ? h.stations.back() : h.stations.front();
            const bool metal = material_by_key(c.material)->category == MaterialCategory::metal;
            const double tube_end = std::fmax(near.peak, metal ? trace.probe_soak_peak : 0.0);
            part("tube end", tube_end, a->rating.temperature);
            part("closure", trace.peak, limit_of(c.material));
            if (layout->screws) part("fasteners", trace.peak, limit_of(layout->screws->material_key));
            if (const auto* b = std::get_if<Bonded>(&c.retention)) {
                part("adhesive", std::fmax(tube_end, trace.peak), limit_of(b->adhesive));
                // Its lap shear is read while there is pressure.
                const double read = std::fmax((aft ? a->temps.tube_aft : a->temps.tube_fwd).value_or(a->temps.tube),
                                              aft ? a->temps.aft : a->temps.forward);
                if (const auto last = data_end(*material_by_key(b->adhesive), exposure, true)) {
                    lap_shear_reads.push_back({read - 273.15, *last});
                }
            }
            if (const auto* r = std::get_if<SnapRing>(&c.retention); r && layout->layout.washer) {
                part("washer", trace.peak, limit_of(r->washer_material.value_or("ss-304")));
            }
        }
        auto over = [](const std::pair<double, double>& f) { return f.first > f.second * (1 + 1e-9); };
        hot += std::ranges::any_of(parts, [&](const auto& p) { return over(p.second); });
        if (!a->ok) continue;
        ++ok;
        for (const auto& [name, figures] : parts) EXPECT_FALSE(over(figures)) << name;
        for (const auto& [read_c, last_c] : lap_shear_reads) EXPECT_LE(read_c, last_c + 0.5);
        // Every strength behind every row within its material's data.
        for (const CheckRow& r : a->checks) {
            for (const StrengthSource& s : r.strengths) {
                const Material* m = named(s.material);
                ASSERT_NE(m, nullptr) << s.material;
                if (const auto last = data_end(*m, exposure, false)) {
                    EXPECT_LE(s.t_k - 273.15, *last + 0.5) << r.id << " " << s.what;
                }
            }
        }
    }
    // The sweep reaches both: hot designs that fail, cooler ones rated ok.
    EXPECT_GT(hot, 40);
    EXPECT_GE(ok, 8);
}

}  // namespace
}  // namespace vessora
