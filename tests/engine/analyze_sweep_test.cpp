// Designs perturbed from the size presets where figures once went missing:
// hot closures against metal and wound tubes, stock tolerances far past a
// supplier's, seal zones bored, tubes bored out. Every one is analysed or
// refused with one sentence; no answer, warning, proof procedure, bill or
// exported profile and model holds "inf", "nan" or a null where a figure
// stands.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
#include "engine/length_texts.hpp"
#include "engine/geometry.hpp"
#include "engine/materials.hpp"
#include "engine/oring.hpp"
#include "engine/package.hpp"
#include "engine/parts.hpp"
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

// Six of the smallest dowel pins in a row, and an automatic bond of an
// adhesive: retentions the sweeps draw.
Screws dowel_pins() {
    return Screws{true, pin_table().front().key, 6, 1, 3.0, 4.0, ScrewHead::dowel_pin, ShearPlane::shank, 1.5};
}
Bonded bond_of(std::string adhesive) { return Bonded{true, std::move(adhesive), 0, 0.0002}; }
const std::vector<std::string>& adhesives() {
    static const std::vector<std::string> keys = {"ea9394", "ea9430", "dp460", "dp420"};
    return keys;
}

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
        case 1: c->retention = dowel_pins(); break;
        case 2: c->retention = bond_of(draw.pick(adhesives())); break;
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
            const double tube_end = std::fmax(near.peak, trace.probe_soak_peak);
            part("tube end", tube_end, a->rating.temperature);
            part("closure", trace.peak, limit_of(c.material));
            if (layout->screws) part("fasteners", trace.peak, limit_of(layout->screws->material_key));
            if (const auto* b = std::get_if<Bonded>(&c.retention)) {
                const double bond = std::fmax(tube_end, trace.peak);
                part("adhesive", bond, limit_of(b->adhesive));
                // Its lap shear is read at its hottest through the soak.
                if (const auto last = data_end(*material_by_key(b->adhesive), exposure, true)) {
                    lap_shear_reads.push_back({bond - 273.15, *last});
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

// ---------------------------------------------------------------- any closure, any tube

// A design over every choice of the ends a user can make: each closure of
// any material the page offers it (the aft one of graphite or glass phenolic
// too), held by screws, pins, a bond of each adhesive, a snap ring with or
// without a washer, a separate retainer or a one-piece thread, bare or
// behind each disc material; a one-piece nozzle with or without its insert,
// or a carried one; every O-ring compound; burns of 1.5 to 12 s; the tube
// wound, as bought, with its seal zones bored, bored out from its stock, or
// both.
CaseDesign any_closure_design(Draw& draw) {
    CaseDesign d = *template_design(draw.pick(std::vector<std::string>{"29mm", "38mm", "54mm", "75mm", "98mm"}),
                                    Hardware::imperial);
    const bool wound = draw.next() % 5 == 0;
    if (wound) wind_as_the_page(d);
    if (!wound && d.tube.supply) {
        const std::uint64_t how = draw.next() % 4;
        d.tube.bore_seal_zones = how % 2 == 1;
        // Bored out: the same outside round a wider bore.
        if (how >= 2) d.tube.wall *= draw.pick(std::vector<double>{0.6, 0.75, 0.9});
    }
    const std::vector<std::string> metals = {"6061-T6",    "6061-T6511", "7075-T6", "7075-T73",
                                             "7050-T7451", "steel-1018", "steel-4130", "ss-304"};
    const std::vector<std::string> bearing_nozzle = {"graphite", "graphite-atj", "graphite-iso", "glass-phenolic"};
    d.forward.material = draw.pick(metals);
    d.aft.material = draw.next() % 2 == 0 ? draw.pick(bearing_nozzle) : draw.pick(metals);
    d.nozzle.integral = draw.next() % 2 == 0;
    if (d.nozzle.integral && draw.next() % 2 == 0) d.nozzle.insert.reset();
    std::vector<std::string> compounds;
    for (const Material& m : material_table()) {
        if (m.category == MaterialCategory::seal) compounds.push_back(m.key);
    }
    for (Closure* c : {&d.forward, &d.aft}) {
        // Radial fasteners into graphite or phenolic fail their own row: such
        // an end is held otherwise here.
        const bool non_metal = material_by_key(c->material)->category != MaterialCategory::metal;
        switch (non_metal ? 2 + draw.next() % 5 : draw.next() % 7) {
        case 0: break;  // the preset's screws
        case 1: c->retention = dowel_pins(); break;
        case 2: c->retention = bond_of(draw.pick(adhesives())); break;
        case 3: {
            SnapRing ring{true, "", 0.006, std::nullopt, std::nullopt, std::nullopt};
            if (draw.next() % 2 == 0) {
                ring.washer = 0.003175;
                ring.washer_material = draw.pick(std::vector<std::string>{"ss-304", "6061-T6", "steel-4130"});
            }
            c->retention = ring;
            break;
        }
        case 4:
        case 5: c->retention = Thread{true, 0, 0, true, std::nullopt, std::nullopt, false}; break;
        default: c->retention = Thread{true, 0, 0, false, std::nullopt, std::nullopt, false}; break;
        }
        if (draw.next() % 2 == 0) {
            c->insulation.reset();
        } else {
            c->insulation = Insulation{
                draw.pick(std::vector<std::string>{"paper-phenolic", "linen-phenolic", "epdm", "silica-phenolic"}),
                draw.pick(std::vector<double>{0.0015875, 0.003175, 0.00635})};
        }
        c->seal.compound = draw.pick(compounds);
    }
    d.loads.burn_time = draw.pick(std::vector<double>{1, 1.5, 2, 3, 4, 5, 6, 8, 12});
    return d;
}

// What the guard found over its designs.
struct ClosureSweepCounts {
    int analysed = 0;
    int refused = 0;
    int ok = 0;
    int hot = 0;               // a part past its limit or its data through the soak
    int non_metal_ok = 0;      // rated ok with a graphite or phenolic aft closure
    int machined_ok = 0;       // rated ok on a bored-out tube or bored seal zones
    int papers = 0;            // bored-out tubes whose papers were read
};

// The wall the analysis should rate a metal tube bought as stock on, worked
// here from the design: a tube bored out past its stock's bore, its least OD
// (0.002 in under when turned, else the stock's OD tolerance) against its bore
// at +0.002 in; else its wall less the stock's eccentricity (turned) or wall
// tolerance.
struct RatedWall {
    double wall = 0;
    double ro = 0;  // the outer radius the burst row takes
    bool bored_out = false;
};

// Whether `text` holds the length `metres` as a note writes it in `pattern`,
// the length worked out by another order of operations: a last-bit
// difference on a rounding tie may write the neighbouring digit.
bool holds_length(std::string_view text, std::string_view pattern, double metres) {
    return std::ranges::any_of(std::array{metres - 1e-12, metres, metres + 1e-12}, [&](double m) {
        return text.contains(fmt::format(fmt::runtime(pattern), inches_mm_text(m)));
    });
}

RatedWall rated_wall(const Tube& t) {
    const TubeSupply& s = *t.supply;
    const double thou2 = 0.002 * 0.0254;
    const bool turned = s.stock_od - t.od > 1e-5;
    const double bore = t.od - 2 * t.wall;
    if (bore - (s.stock_od - 2 * s.stock_wall) > 1e-5) {
        const double least_od = t.od - (turned ? thou2 : s.od_tol);
        return {(least_od - (bore + thou2)) / 2, least_od / 2, true};
    }
    const double allowance =
        turned && s.eccentricity > 0 ? std::fmax(s.stock_wall * s.eccentricity, s.eccentricity_min) : s.wall_tol;
    return {t.wall - allowance, t.od / 2, false};
}

// Over designs drawn from every choice of the ends and the tube: none rated
// ok has a part past its material's limit or its data (each taken here from
// the heat traces: the tube at an end where a closure of any material meets
// it, the retainer threaded into that end, a bond through the soak), or an
// O-ring gap at proof past its extrusion limit in the bore the tube really
// has where that gap is judged (a bored seal zone, a bored-out tube); and
// every metal tube's papers and rows take the wall worked out above.
// VESSORA_SWEEP_SEED and VESSORA_SWEEP_DESIGNS run it wider by hand.
TEST(AnalysisSweep, EveryClosureAndTubeRatedOkOnlyWithinItsLimitsItsDataAndItsSeals) {
    const char* seed_text = std::getenv("VESSORA_SWEEP_SEED");
    const char* designs_text = std::getenv("VESSORA_SWEEP_DESIGNS");
    Draw draw{seed_text ? std::strtoull(seed_text, nullptr, 10) : 20270102};
    const int designs = designs_text ? std::atoi(designs_text) : 600;
    ClosureSweepCounts n;
    auto over = [](double t, double limit) { return t > limit * (1 + 1e-9); };
    for (int i = 0; i < designs; ++i) {
        const CaseDesign d = any_closure_design(draw);
        SCOPED_TRACE(fmt::format("design {}: {}", i, json::to_compact(d)));
        auto a = analyze_design(d, nullptr);
        if (!a) {
            ++n.refused;
            continue;
        }
        ++n.analysed;
        const CaseDesign& r = a->design;
        const Tube& tube = r.tube;
        const double exposure = r.factors.exposure_h;

        // The papers and the burst row of a metal tube bought as stock.
        if (!tube.winding && tube.supply) {
            const RatedWall w = rated_wall(tube);
            const MadePart part = tube_part(*a);
            ASSERT_FALSE(part.notes.empty());
            EXPECT_TRUE(holds_length(part.notes[0], "({} at its thinnest)", w.wall)) << part.notes[0];
            const std::vector<BomRow> bom = build_bom(*a);
            const auto tube_row = std::ranges::find_if(bom, [](const BomRow& b) { return b.part_no && b.part_no->ends_with("-TUBE"); });
            ASSERT_NE(tube_row, bom.end());
            EXPECT_TRUE(holds_length(tube_row->notes, "({} at worst)", w.wall)) << tube_row->notes;
            const auto burst = std::ranges::find(a->checks, std::string("tube.burst"), &CheckRow::id);
            ASSERT_NE(burst, a->checks.end());
            const auto ftu = std::ranges::find(burst->strengths, std::string("Ftu"), &StrengthSource::what);
            ASSERT_NE(ftu, burst->strengths.end());
            const double ri = w.ro - w.wall;
            EXPECT_NEAR(burst->allowable, 2 * ftu->value * w.wall / (w.ro + ri), 1e-9 * burst->allowable);
            if (w.bored_out) {
                ++n.papers;
                const std::string bore = fmt::format("Ø{} +0.002/-0.000", inches_mm_text(tube.od - 2 * tube.wall));
                EXPECT_TRUE(std::ranges::any_of(part.notes, [&](const std::string& note) {
                    return note.starts_with("BORE OUT FROM") && note.contains(bore) &&
                           holds_length(note, "{} minimum anywhere", w.wall);
                }));
                EXPECT_TRUE(tube_row->notes.contains("Bore out from ")) << tube_row->notes;
            }
        }
        if (!a->heat) continue;
        const HeatResult& h = *a->heat;

        // Every part the rows read, at its hottest through the soak against
        // its limit, and where its strength is read against its data's end.
        std::vector<std::pair<std::string, std::pair<double, double>>> past;  // name, (K, limit K)
        auto limit_of = [](std::string_view key) -> std::optional<double> {
            const Material* m = material_by_key(key);
            return m && m->temp_limit_c ? std::optional(*m->temp_limit_c + 273.15) : std::nullopt;
        };
        auto data_of = [&](std::string_view key, bool lap_shear) -> std::optional<double> {
            const Material* m = material_by_key(key);
            if (!m) return std::nullopt;
            const auto last = data_end(*m, exposure, lap_shear);
            return last ? std::optional(*last + 273.15 + 0.5) : std::nullopt;
        };
        auto check = [&](std::string name, double t, std::optional<double> limit) {
            if (limit && over(t, *limit)) past.push_back({std::move(name), {t, *limit}});
        };
        auto under_pressure = [](double at_burnout, double burning) { return std::fmax(at_burnout, burning); };
        double wall = r.loads.ambient_t, wall_meop = r.loads.ambient_t;
        for (const HeatStation& s : h.stations) {
            wall = std::fmax(wall, s.peak);
            wall_meop = std::fmax(wall_meop, under_pressure(s.at_burnout, s.peak_burning));
        }
        check("wall", wall, a->rating.temperature);
        for (const ClosureLayout* layout : {&a->forward, &a->aft}) {
            const bool aft = layout->end == CaseEnd::aft;
            const Closure& c = aft ? r.aft : r.forward;
            const HeatTrace& trace = aft ? h.aft : h.forward;
            const HeatStation& near = aft ? h.stations.back() : h.stations.front();
            const double tube_end = std::fmax(near.peak, trace.probe_soak_peak);
            const double tube_end_meop =
                std::fmax(under_pressure(near.at_burnout, near.peak_burning), trace.probe_peak);
            const double closure_meop = under_pressure(trace.at_burnout, trace.peak_burning);
            check("tube end", tube_end, a->rating.temperature);
            check("tube end's data", tube_end_meop, data_of(tube.material, false));
            check("closure", trace.peak, limit_of(c.material));
            check("closure's data", closure_meop, data_of(c.material, false));
            if (layout->screws) {
                check("fasteners", trace.peak, limit_of(layout->screws->material_key));
                check("fasteners' data", closure_meop, data_of(layout->screws->material_key, false));
            }
            if (const auto* b = std::get_if<Bonded>(&c.retention)) {
                const double bond = std::fmax(tube_end, trace.peak);
                check("adhesive", bond, limit_of(b->adhesive));
                check("adhesive's data", bond, data_of(b->adhesive, true));
            }
            if (const auto* ring = std::get_if<SnapRing>(&c.retention); ring && layout->layout.washer) {
                const std::string washer = ring->washer_material.value_or("ss-304");
                check("washer", trace.peak, limit_of(washer));
                check("washer's data", closure_meop, data_of(washer, false));
            }
            if (const auto& ret = layout->layout.retainer) {
                check("retainer", std::fmax(tube_end, wall), limit_of(ret->material));
                check("retainer's data", std::fmax(tube_end_meop, wall_meop), data_of(ret->material, false));
            }
            if (aft && r.nozzle.integral && r.nozzle.insert && layout->layout.insert) {
                check("insert", trace.peak, limit_of(r.nozzle.insert->material));
            } else if (aft && !r.nozzle.integral && layout->layout.nozzle_bore) {
                check("nozzle", trace.peak, limit_of(r.nozzle.material));
            }
        }
        n.hot += !past.empty();
        if (!a->ok) continue;
        ++n.ok;
        const Material* aft_material = material_by_key(r.aft.material);
        n.non_metal_ok += aft_material->category != MaterialCategory::metal;
        for (const auto& [name, figures] : past) {
            ADD_FAILURE() << name << " at " << figures.first - 273.15 << " °C past " << figures.second - 273.15 << " °C";
        }

        // The closure O-ring's gap at proof where it is judged: in the bore the
        // tube has at its largest there, the seal zone as cut or the bore
        // machined out, whichever is the wider.
        const bool bored = !tube.winding && tube.supply && (tube.bore_seal_zones || rated_wall(tube).bored_out);
        if (!bored) continue;
        ++n.machined_ok;
        const double thou2 = 0.002 * 0.0254;
        const double body = tube.od - 2 * tube.wall + (rated_wall(tube).bored_out ? thou2 : 0.0);
        for (const ClosureLayout* layout : {&a->forward, &a->aft}) {
            if (layout->layout.seals.empty()) continue;
            const Closure& c = layout->end == CaseEnd::aft ? r.aft : r.forward;
            const double zone = layout->layout.seal_zone ? (*layout->layout.seal_zone)[2] + thou2 : 0.0;
            const double gap = std::fmax(zone, body) - layout->layout.plug_d;
            EXPECT_LE(gap, extrusion_gap_limit(a->meop * r.factors.proof_factor, c.seal.durometer))
                << (layout->end == CaseEnd::aft ? "aft" : "forward");
        }
    }
    // The sweep reaches what it guards: hot designs, non-metal closures and
    // machined tubes rated ok, the papers of bored-out tubes.
    const std::string counts = fmt::format("{} analysed, {} refused, {} rated ok, {} hot, {} ok with a non-metal aft "
                                           "closure, {} ok on a machined bore, {} bored-out tubes' papers",
                                           n.analysed, n.refused, n.ok, n.hot, n.non_metal_ok, n.machined_ok,
                                           n.papers);
    fmt::print(stderr, "{}\n", counts);
    EXPECT_GT(n.hot, designs / 8) << counts;
    EXPECT_GE(n.non_metal_ok, designs / 60) << counts;
    EXPECT_GE(n.machined_ok, designs / 60) << counts;
    EXPECT_GE(n.papers, designs / 20) << counts;
}

}  // namespace
}  // namespace vessora
