// The case tube end to end as a body of revolution, with the thread relief
// and ring groove each closure cuts into its end, pressed at the MEOP between
// the innermost seals and pulled at each end the way its retention holds it.
#include <cmath>
#include <numbers>
#include <system_error>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {
namespace {

using stressmap::total_less;
constexpr double pi = std::numbers::pi;

// What one closure cuts into its tube end. Distances from that end.
struct EndCut {
    const ClosureLayout* layout = nullptr;
    bool threaded = false;
    double relief_r = 0;  // the bore opened to the thread's major diameter
    double relief = 0;    // its length; 0: no relief
    double seal = 0;      // the seal farthest from the end
    bool groove = false;  // a ring groove is drawn: flank a, width w, root radius g
    double a = 0;
    double w = 0;
    double g = 0;
};

EndCut end_cut(const ClosureLayout& lay, double ri) {
    EndCut c;
    c.layout = &lay;
    c.threaded = lay.thread.has_value();
    c.relief_r = c.threaded ? lay.thread->major_d / 2 : ri;
    c.relief = c.threaded ? lay.layout.thread.value_or(lay.thread->engagement) : 0;
    for (const auto& seal : lay.layout.seals) c.seal = std::fmax(c.seal, seal[0]);
    if (lay.layout.groove && lay.ring) {
        c.groove = true;
        c.a = (*lay.layout.groove)[0];
        c.w = (*lay.layout.groove)[1];
        c.g = lay.ring->groove_d / 2;
    }
    return c;
}

// The least wall outboard of a ring groove the map loads: a thinner lip
// leaves the mesher slivers it cannot recover (at 0.1 µm every case tried
// failed, at 0.3 µm some did, at 1 µm none).
constexpr double kLeastLip = 0.001 * units::inch;

// The section, and for each end the radius its ring groove's outboard root
// corner is drawn with: the flank the ring bears on is straight to there.
struct TubeSection {
    stressmap::SectionPlan plan;
    std::array<double, 2> flank_root{};
};

TubeSection tube_section(const CaseAnalysis& analysis, double mesh_factor) {
    using namespace stressmap;
    const CaseDesign& design = analysis.design;
    const double ro = design.tube.od / 2;
    const double ri = (design.tube.od - 2 * design.tube.wall) / 2;
    const double L = design.tube.length;
    const double t = design.tube.wall;
    const double rho = design.corners.groove.value_or(0.000127);
    const std::array<EndCut, 2> ends{end_cut(analysis.forward, ri), end_cut(analysis.aft, ri)};
    const EndCut& fwd = ends[0];
    const EndCut& aft = ends[1];

    // Outline, counter-clockwise: out along the forward end, up the outside,
    // in along the aft end, then forward along the bore past each end's
    // relief and groove.
    std::vector<fem::Point> outline{{fwd.relief_r, 0}, {ro, 0}, {ro, L}, {aft.relief_r, L}};
    std::array<std::optional<std::size_t>, 2> flank_root;  // the corner's place in the outline
    if (aft.relief > 0) outline.insert(outline.end(), {{aft.relief_r, L - aft.relief}, {ri, L - aft.relief}});
    if (aft.groove) {
        flank_root[1] = outline.size() + 1;
        outline.insert(outline.end(),
                       {{ri, L - aft.a}, {aft.g, L - aft.a}, {aft.g, L - aft.a - aft.w}, {ri, L - aft.a - aft.w}});
    }
    if (fwd.groove) {
        flank_root[0] = outline.size() + 2;
        outline.insert(outline.end(), {{ri, fwd.a + fwd.w}, {fwd.g, fwd.a + fwd.w}, {fwd.g, fwd.a}, {ri, fwd.a}});
    }
    if (fwd.relief > 0) outline.insert(outline.end(), {{ri, fwd.relief}, {fwd.relief_r, fwd.relief}});

    const RoundedOutline rounded = round_inside_corners(outline, std::vector<double>(outline.size(), rho),
                                                        arc_segments(kCornerArcSegments, mesh_factor));
    TubeSection section;
    for (std::size_t k = 0; k < 2; ++k) {
        for (const RoundedCorner& c : rounded.corners) {
            if (flank_root[k] && c.vertex == *flank_root[k]) section.flank_root[k] = c.drawn;
        }
    }

    // Corner zones and their seeds (never coarser than an eighth of the
    // wall), then the seal planes and hole rows.
    SectionPlan& plan = section.plan;
    plan = {rounded.points, {{}, t / 3, kGrowth}, {}};
    for (const RoundedCorner& c : rounded.corners) {
        const bool aft_end = !(c.arc.front().y < L / 2);
        const std::string kind = ends[aft_end].threaded ? "thread relief corner" : "ring groove root";
        plan.zones.push_back(
            {fmt::format("{} {}", end_word(aft_end ? "Aft closure" : "Forward closure"), kind), c.arc, rho});
        fem::seed_boundary(plan.size.sources, c.arc, std::fmin(t / 8, c.drawn / kCornerSeeds));
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const bool aft_end = k == 1;
        plan.size.sources.push_back({ri, aft_end ? L - aft.seal : fwd.seal, t / 6});
        for (double d : ends[k].layout->layout.rows) {
            const double z = aft_end ? L - d : d;
            plan.size.sources.push_back({ri, z, t / 5});
            plan.size.sources.push_back({ro, z, t / 5});
        }
    }
    plan.size = refined(std::move(plan.size), mesh_factor);
    return section;
}

}  // namespace

namespace stressmap {

SectionPlan tube_plan(const CaseAnalysis& analysis, double mesh_factor) {
    return tube_section(analysis, mesh_factor).plan;
}

}  // namespace stressmap

std::expected<TubeResult, std::string> tube_model(const CaseAnalysis& analysis, const StrengthEntry& tube,
                                                  double mesh_factor) {
    const CaseDesign& design = analysis.design;
    const double ro = design.tube.od / 2;
    const double ri = (design.tube.od - 2 * design.tube.wall) / 2;
    const double L = design.tube.length;
    const double t = design.tube.wall;
    const double tau = 1e-9 * std::fmax(ro, L);
    const double p = analysis.meop;
    const std::array<EndCut, 2> ends{end_cut(analysis.forward, ri), end_cut(analysis.aft, ri)};
    const double zf = ends[0].seal;
    const double za = L - ends[1].seal;

    // A ring groove at the tube's very end has no wall outboard of it for
    // the ring to bear on.
    for (std::size_t k = 0; k < 2; ++k) {
        if (!ends[k].groove || ends[k].a >= kLeastLip) continue;
        const auto [at, least] = lengths_told_apart(ends[k].a, kLeastLip, 4, 3, MarkLimit::least);
        return std::unexpected(fmt::format(
            "The {} closure's snap-ring groove is {} from the tube end, too close to leave the stress map a wall for "
            "the ring to bear on: move it at least {} from the end (Closures → Edge to tube end).",
            k == 0 ? "forward" : "aft", at, least));
    }

    const TubeSection section = tube_section(analysis, mesh_factor);
    const stressmap::SectionPlan& plan = section.plan;
    const std::vector<CornerZone>& zones = plan.zones;
    auto mesh = fem::mesh_region(plan.outline, plan.size);
    if (!mesh) return std::unexpected(std::move(mesh.error()));

    const Material* library = material_by_key(design.tube.material);
    const double nu = library && library->nu > 0 ? library->nu : 0.33;
    fem::FeModel model = fem::new_fe_model(std::move(*mesh), fem::ModelKind::Revolution, 0, tube.E_hot, nu);

    // The MEOP on the bore between the innermost seals; an edge across a
    // seal's plane is pressed on its inboard part alone.
    const PointTest bore = OnRadius{ri, tau};
    for (std::size_t k = 0; k < model.mesh.boundary_edges.size(); ++k) {
        if (!boundary_edge_test(model, bore, k)) continue;
        const EdgeNodes& e = model.mesh.boundary_edges[k];
        const auto& nodes = model.mesh.nodes;
        if (const auto part = stressmap::clip_chord(nodes[e[0]], nodes[e[2]], stressmap::axial_band(zf, za)))
            stressmap::add_edge_pressure(model, e, *part, [&](const fem::Point&) { return p; });
    }

    // Each end's share of the pressure thrust, the way its retention takes it.
    const double bore_d = tube_bore_limits(design.tube).hi;
    const double thrust = p * (pi / 4) * bore_d * bore_d / (2 * pi);
    for (std::size_t k = 0; k < 2; ++k) {
        const bool aft_end = k == 1;
        const EndCut& cut = ends[k];
        const ClosureLayout& lay = *cut.layout;
        const double force = aft_end ? thrust : -thrust;
        // The stretch of the tube from d0 to d1 from this end.
        auto from_end = [&](double d0, double d1) {
            return aft_end ? stressmap::axial_band(L - d1, L - d0) : stressmap::axial_band(d0, d1);
        };
        std::expected<void, std::string> placed;
        if (cut.groove) {
            const double flank = aft_end ? L - cut.a : cut.a;
            // Up half-way round the root's rounding, as drawn: a groove too
            // shallow for the radius asked rounds it smaller.
            placed = stressmap::spread_axial(model, force,
                                             {ri - tau, cut.g - section.flank_root[k] / 2, flank - tau, flank + tau});
        } else if (lay.screws) {
            const auto& rows = lay.layout.rows;
            const double share = force / static_cast<double>(std::max<std::size_t>(rows.size(), 1));
            for (double d : rows) {
                const double zr = aft_end ? L - d : d;
                stressmap::spread_band(model, share,
                                       stressmap::axial_band(zr - lay.screws->hole_d / 2, zr + lay.screws->hole_d / 2));
            }
        } else if (const auto* bond = std::get_if<Bonded>(aft_end ? &design.aft.retention : &design.forward.retention);
                   bond && !cut.threaded) {
            const double face = lay.layout.face;
            fem::Box band = from_end(face - tau, face + bond->length + tau);
            band.min_x = ri - tau;
            band.max_x = ri + tau;
            placed = stressmap::spread_axial(model, force, band);
        } else if (cut.threaded) {
            fem::Box crest = from_end(-std::numeric_limits<double>::infinity(), cut.relief + tau);
            crest.min_x = cut.relief_r - tau;
            crest.max_x = cut.relief_r + tau;
            placed = stressmap::spread_axial(model, force, crest);
        }
        if (!placed) return std::unexpected(std::move(placed.error()));
    }

    // One axial hold at mid-length: the two end thrusts balance.
    const auto& nodes = model.mesh.nodes;
    model.fixed[stressmap::nearest_node(nodes, {ro, L / 2})][1] = true;

    std::vector<std::array<double, 2>> displacements;
    auto values = stressmap::solve_values(model, tube.metal, nullptr, &displacements);
    if (!values) return std::unexpected(std::move(values.error()));

    // Each strip's side load: the hoop force the wall carries over the
    // stretch beside it, integrated from the elements' own stresses, so that
    // it does not hang on where nodes fall (this mesh gives it within 0.05 %
    // of a refined one).
    TubeResult result;
    for (std::size_t k = 0; k < 2; ++k)
        if (const auto band = stressmap::strip_band(analysis, k == 0 ? CaseEnd::forward : CaseEnd::aft))
            result.side_loads[k] = stressmap::hoop_force(model, displacements, *band);

    for (std::size_t k = 0; k < 2; ++k) {
        const bool aft_end = k == 1;
        const ClosureLayout& lay = *ends[k].layout;
        const double reach = lay.layout.face + lay.layout.length + 3 * std::sqrt(ro * t);
        const auto peak = stressmap::peak_index(*values, [&](std::size_t v) {
            return aft_end ? nodes[v].y >= L - reach : nodes[v].y <= reach;
        });
        if (!peak) continue;
        HotSpot spot;
        spot.field = "tube";
        spot.label = corner_label_at(zones, nodes[*peak].x, nodes[*peak].y)
                         .value_or(fmt::format("{} end of the tube", aft_end ? "Aft" : "Forward"));
        spot.at = {nodes[*peak].x, nodes[*peak].y};
        spot.s = (*values)[*peak];
        if (ends[k].threaded)
            spot.note =
                "The thread is modelled as a smooth relief to its major diameter: its roots add their own "
                "concentration (about 2.5–4 × for UN threads) on top.";
        result.hot_spots.push_back(std::move(spot));
    }

    // Both ends' holes, each on a worker of its own.
    try {
        auto hole = [&](CaseEnd end) {
            return [&, end] {
                return hole_model(analysis, end, tube, result.side_loads[end == CaseEnd::aft], mesh_factor);
            };
        };
        auto [fwd_holes, aft_holes, none] =
            stressmap::run_beside(hole(CaseEnd::forward), hole(CaseEnd::aft), [] { return 0; });
        (void)none;
        if (fwd_holes.abnormal || aft_holes.abnormal) return std::unexpected(std::string("a hole model failed"));
        result.holes.push_back({CaseEnd::forward, std::move(*fwd_holes.value)});
        result.holes.push_back({CaseEnd::aft, std::move(*aft_holes.value)});
    } catch (const std::system_error&) {
        return std::unexpected(std::string("The stress map could not start its worker threads."));
    }

    result.s = std::move(*values);
    result.model = std::move(model);
    return result;
}

}  // namespace vessora
