// One closure as a body of revolution: its made part's section with every
// inside corner rounded, the MEOP on its gas side (falling along the contour
// of a closure that is itself the nozzle), held by its retention's reaction.
// z runs from the closure's outer face (0) to its inner face.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/fillet.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {
namespace {

using stressmap::total_less;
constexpr double pi = std::numbers::pi;

// The feature an inside corner at p belongs to; later matches win.
std::string corner_label(const ClosureGeometry& geo, const fem::Point& p) {
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-7; };
    std::string label = "inside corner";
    for (const auto& [c, w, d] : geo.seals)
        if (near(p.x, d / 2) && (near(p.y, c - w / 2 - geo.face) || near(p.y, c + w / 2 - geo.face)))
            label = "O-ring groove root";
    if (geo.spigot && near(p.x, (*geo.spigot)[1] / 2) && near(p.y, geo.length - (*geo.spigot)[0]))
        label = "spigot shoulder";
    if (geo.nozzle_bore && near(p.x, *geo.nozzle_bore / 2) && near(p.y, geo.plate)) label = "nozzle seat corner";
    return label;
}

// The pressure along a one-piece nozzle's contour: isentropic expansion from
// the MEOP, supersonic between the throat (the first point of least radius)
// and the exit at z = 0.
struct NozzlePressure {
    const std::vector<std::array<double, 2>>& contour;
    double p = 0;
    double throat_r = 0;
    double gamma = 0;
    double throat_z = 0;

    double at(double z) const {
        const double ratio = std::fmax(contour_radius(contour, z), throat_r) / throat_r;
        const double mach = nozzle_mach(std::fmax(ratio * ratio, 1.0), gamma, z < throat_z);
        return isentropic_pressure(p, mach, gamma);
    }
};

NozzlePressure nozzle_pressure(const std::vector<std::array<double, 2>>& contour, double p, double throat_d,
                               double gamma) {
    NozzlePressure out{contour, p, throat_d / 2, gamma, 0};
    std::size_t throat = 0;
    for (std::size_t i = 1; i < contour.size(); ++i)
        if (total_less(contour[i][0], contour[throat][0])) throat = i;
    if (!contour.empty()) out.throat_z = contour[throat][1];
    return out;
}

// What the load rules read of one closure: its layout, plug radius R, length
// L, the geometric tolerance, the default inside-corner radius and the seal
// plane z_s (the innermost O-ring groove's centre).
struct ClosureFrame {
    const ClosureLayout& lay;
    const ClosureGeometry& geo;
    bool aft = false;
    bool integral = false;  // the closure is itself the nozzle
    double R = 0;
    double L = 0;
    double tau = 0;
    double rho = 0;
    double z_s = 0;
};

ClosureFrame closure_frame(const CaseAnalysis& analysis, CaseEnd end) {
    const bool aft = end == CaseEnd::aft;
    const ClosureLayout& lay = aft ? analysis.aft : analysis.forward;
    const ClosureGeometry& geo = lay.layout;
    ClosureFrame f{lay, geo, aft, aft && analysis.design.nozzle.integral};
    f.R = geo.plug_d / 2;
    f.L = geo.length;
    f.tau = 1e-9 * std::fmax(f.L, f.R);
    f.rho = analysis.design.corners.inside.value_or(0.000254);
    double innermost_seal = std::numeric_limits<double>::quiet_NaN();
    for (const auto& seal : geo.seals) innermost_seal = std::fmax(innermost_seal, seal[0]);
    f.z_s = innermost_seal - geo.face;
    if (!std::isfinite(f.z_s)) f.z_s = 0;
    return f;
}

// Where a ring-held closure's bearing annulus on its outer face starts: the
// tube bore less the groove's depth and the washer, or the washer's hole.
double ring_annulus_start(const CaseAnalysis& analysis, const ClosureLayout& lay) {
    const ClosureGeometry& geo = lay.layout;
    const double Rb = (analysis.design.tube.od - 2 * analysis.design.tube.wall) / 2;
    const double depth = lay.ring ? lay.ring->groove_d / 2 - Rb : 0.00127;
    const double w1 = geo.washer ? (*geo.washer)[0] : 0;
    const double w3 = geo.washer ? (*geo.washer)[2] : 0;
    return std::fmax(Rb - depth - w1, w3 / 2);
}

// Which boundary edges of an aft closure lie on its bore side: the run of
// the boundary loop that leaves the inner face (z = L) at its inward end,
// up to the outer face's plane (z = 0). A carried nozzle's bore, seat and
// lip hole; a one-piece nozzle's bore to its exit. Each edge's test is the
// whole edge's: an edge that only reaches a plane is not in it.
std::vector<bool> bore_side(const fem::FeModel& model, double L, double tau) {
    const auto& edges = model.mesh.boundary_edges;
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> from(model.mesh.nodes.size(), none);
    for (std::size_t k = 0; k < edges.size(); ++k) from[edges[k][0]] = k;
    auto in_plane = [&](std::size_t k, double z) { return boundary_edge_test(model, OnAxialPlane{z, tau}, k); };
    std::vector<bool> out(edges.size(), false);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (!in_plane(k, L)) continue;
        for (std::size_t j = from[edges[k][2]]; j != none && !out[j] && !in_plane(j, L) && !in_plane(j, 0);
             j = from[edges[j][2]])
            out[j] = true;
    }
    return out;
}

}  // namespace

namespace stressmap {

RoundedOutline closure_outline(const MadePart& part, double rho, double mesh_factor) {
    std::vector<fem::Point> outline;
    std::vector<double> radii;
    for (const RzPoint& q : remove_corner_arcs(part.profile, part.arcs)) {
        outline.push_back({q[0], q[1]});
        double asked = rho;
        for (const CornerArc& arc : part.arcs)
            if (!arc.convex && std::fabs(arc.corner[0] - q[0]) <= 1e-9 && std::fabs(arc.corner[1] - q[1]) <= 1e-9) {
                asked = arc.r;
                break;
            }
        radii.push_back(asked);
    }
    return round_inside_corners(outline, radii, arc_segments(kCornerArcSegments, mesh_factor));
}

SectionPlan closure_plan(const CaseAnalysis& analysis, CaseEnd end, const MadePart& part, double mesh_factor) {
    const ClosureFrame f = closure_frame(analysis, end);
    const RoundedOutline rounded = closure_outline(part, f.rho, mesh_factor);
    SectionPlan plan{rounded.points, {{}, std::fmax(std::fmin(f.L, f.R) / 4.5, 0.000508), kGrowth}, {}};
    for (const RoundedCorner& c : rounded.corners) {
        plan.zones.push_back({corner_label(f.geo, c.apex), c.arc, c.asked});
        fem::seed_boundary(plan.size.sources, c.arc, c.drawn / kCornerSeeds);
    }
    // A ring-held closure bears on the ring over an annulus of its outer face.
    if (f.geo.groove) {
        const double r1 = ring_annulus_start(analysis, f.lay);
        const double h = std::fmax(f.R - r1, 0.000127) / 4;
        plan.size.sources.push_back({r1, 0, h});
        plan.size.sources.push_back({f.R, 0, h});
    }
    plan.size = refined(std::move(plan.size), mesh_factor);
    return plan;
}

std::expected<ClosureSection, std::string> closure_section(const CaseAnalysis& analysis, CaseEnd end,
                                                           const MadePart& part, double mesh_factor) {
    const ClosureFrame f = closure_frame(analysis, end);
    const CaseDesign& design = analysis.design;
    const Closure& closure = f.aft ? design.aft : design.forward;
    const auto material = find_material(closure.material);
    if (!material) return std::unexpected(material.error());
    ClosureSection out;
    out.entry = strength_entry(f.aft ? "aft" : "fwd", *material, f.aft ? analysis.temps.aft : analysis.temps.forward,
                               design.factors.exposure_h);

    SectionPlan plan = closure_plan(analysis, end, part, mesh_factor);
    auto mesh = fem::mesh_region(plan.outline, plan.size);
    if (!mesh) return std::unexpected(std::move(mesh.error()));
    out.zones = std::move(plan.zones);

    const double nu = material->get().nu > 0 ? material->get().nu : 0.3;
    out.model = fem::new_fe_model(std::move(*mesh), fem::ModelKind::Revolution, 0, out.entry.E_hot, nu);
    return out;
}

std::vector<GasEdge> closure_gas_edges(const fem::FeModel& model, const CaseAnalysis& analysis, CaseEnd end) {
    const ClosureFrame f = closure_frame(analysis, end);
    const ClosureGeometry& geo = f.geo;
    const std::vector<bool> bore = f.aft ? bore_side(model, f.L, f.tau) : std::vector<bool>();
    // A carried nozzle's bore is wetted down to the nozzle's O-ring, and
    // never on the seat, which takes the nozzle's thrust instead.
    const double z_n = geo.nozzle_seal ? (*geo.nozzle_seal)[0] - geo.face : geo.plate;
    const double bore_plane = std::fmax(z_n, geo.plate + 2 * f.tau);
    constexpr double far = std::numeric_limits<double>::infinity();
    const auto& nodes = model.mesh.nodes;
    std::vector<GasEdge> out;
    for (std::size_t k = 0; k < model.mesh.boundary_edges.size(); ++k) {
        const EdgeNodes& e = model.mesh.boundary_edges[k];
        auto all = [&](const PointTest& test) { return boundary_edge_test(model, test, k); };
        // The stretch of the edge inboard of a seal's plane. An end on the
        // plane, to the tolerance, is on the gas side, and an edge that only
        // reaches the plane with that end stays dry: the mesh often puts a
        // node at a groove's centre, and round-off must not decide whether
        // the edges beside it are wetted. An edge across the plane is wetted
        // up to it.
        auto beyond = [&](double plane, GasLoad load) {
            const double za = nodes[e[0]].y;
            const double zb = nodes[e[2]].y;
            if (za >= plane - f.tau && zb >= plane - f.tau) {
                out.push_back({k, load, {}});
            } else if (std::fmax(za, zb) > plane + f.tau) {
                if (const auto part = clip_chord(nodes[e[0]], nodes[e[2]], axial_band(plane, far)))
                    out.push_back({k, load, *part});
            }
        };
        // An edge is kept off a surface for lying on the axis or handed to
        // the inner face only when all its nodes lie there: the edges that
        // merely reach them are wetted too.
        if (!f.aft) {
            if (!all(OnRadius{0, f.tau})) beyond(f.z_s, GasLoad::chamber);
        } else if (all(OnAxialPlane{f.L, f.tau})) {
            out.push_back({k, GasLoad::chamber, {}});
        } else if (bore[k]) {
            // No seal stands on a one-piece nozzle's bore: the flow's
            // pressure reaches all of it, behind its throat insert too.
            if (f.integral) {
                out.push_back({k, GasLoad::nozzle, {}});
            } else {
                beyond(bore_plane, GasLoad::chamber);
            }
        } else {
            beyond(f.z_s, GasLoad::chamber);
        }
    }
    return out;
}

std::expected<void, std::string> add_closure_gas_loads(fem::FeModel& model, const CaseAnalysis& analysis,
                                                       CaseEnd end) {
    const ClosureFrame f = closure_frame(analysis, end);
    const ClosureGeometry& geo = f.geo;
    const CaseDesign& design = analysis.design;
    const double p = analysis.meop;
    const NozzlePressure nozzle = nozzle_pressure(geo.contour, p, design.nozzle.throat_d, design.loads.gamma);
    for (const GasEdge& g : closure_gas_edges(model, analysis, end)) {
        add_edge_pressure(model, model.mesh.boundary_edges[g.edge], g.part, [&](const fem::Point& q) {
            return g.load == GasLoad::nozzle ? nozzle.at(q.y) : p;
        });
    }
    if (!f.aft || f.integral) return {};
    // The separate nozzle's own thrust, on its seat.
    const double r_nb = geo.nozzle_bore.value_or(0) / 2;
    const double r_lip = geo.lip_hole.value_or(0) / 2;
    const double seat = -p * pi * r_nb * r_nb / (2 * pi);
    return spread_axial(model, seat, {r_lip - f.tau, r_nb - f.rho / 2, geo.plate - f.tau, geo.plate + f.tau});
}

std::expected<void, std::string> add_closure_reaction(fem::FeModel& model, const CaseAnalysis& analysis, CaseEnd end) {
    const ClosureFrame f = closure_frame(analysis, end);
    const ClosureLayout& lay = f.lay;
    const ClosureGeometry& geo = f.geo;
    const Closure& closure = f.aft ? analysis.design.aft : analysis.design.forward;
    const double R = f.R;
    const double tau = f.tau;
    double gas = 0;
    for (const auto& load : model.loads) gas += load[1];
    const double reaction = -gas;
    if (geo.groove) {
        const double r1 = ring_annulus_start(analysis, lay);
        return spread_axial(model, reaction, {std::fmax(tau, r1) - tau, R + tau, -tau, tau});
    }
    if (lay.screws) {
        const double share = reaction / static_cast<double>(std::max<std::size_t>(geo.rows.size(), 1));
        for (double d : geo.rows) {
            const double zr = d - geo.face;
            fem::Box band = axial_band(zr - lay.screws->size.d / 2, zr + lay.screws->size.d / 2);
            band.min_x = R - lay.screws->engagement;
            spread_band(model, share, band);
        }
        return {};
    }
    if (lay.thread) {
        const double crest = lay.thread->major_d / 2 - 2.54e-5;
        fem::Box flank = axial_band(-std::numeric_limits<double>::infinity(), lay.thread->engagement + tau);
        flank.min_x = crest - R * 1e-6;
        flank.max_x = crest + R * 1e-6;
        return spread_axial(model, reaction, flank);
    }
    if (const auto* bond = std::get_if<Bonded>(&closure.retention)) {
        const double reach = std::fmin(bond->length - geo.face, f.L) + tau;
        fem::Box band = axial_band(-std::numeric_limits<double>::infinity(), reach);
        band.min_x = R - 1e-6 * R;
        return spread_axial(model, reaction, band);
    }
    return {};
}

}  // namespace stressmap

std::expected<ClosureResult, std::string> closure_model(const CaseAnalysis& analysis, CaseEnd end,
                                                        const MadePart& part, double mesh_factor) {
    const ClosureFrame f = closure_frame(analysis, end);
    const bool aft = f.aft;
    const ClosureLayout& lay = f.lay;
    const ClosureGeometry& geo = f.geo;
    const CaseDesign& design = analysis.design;
    const Closure& closure = aft ? design.aft : design.forward;
    const double R = f.R;
    const double L = f.L;
    const double tau = f.tau;

    auto section = stressmap::closure_section(analysis, end, part, mesh_factor);
    if (!section) return std::unexpected(std::move(section.error()));
    fem::FeModel& model = section->model;
    const StrengthEntry& entry = section->entry;
    if (auto gas = stressmap::add_closure_gas_loads(model, analysis, end); !gas)
        return std::unexpected(std::move(gas.error()));

    if (auto held = stressmap::add_closure_reaction(model, analysis, end); !held)
        return std::unexpected(std::move(held.error()));

    // On the axis the radial motion is held; one node near the middle holds
    // the axial drift, which the balanced loads leave at round-off.
    const auto& nodes = model.mesh.nodes;
    fem::Point mean{0, 0};
    for (std::size_t v = 0; v < nodes.size(); ++v) {
        if (std::fabs(nodes[v].x) < tau) model.fixed[v][0] = true;
        mean.x += nodes[v].x;
        mean.y += nodes[v].y;
    }
    mean.x /= static_cast<double>(nodes.size());
    mean.y /= static_cast<double>(nodes.size());
    model.fixed[nodes.size() < 2 ? 0 : stressmap::nearest_node(nodes, mean)][1] = true;

    auto values = stressmap::solve_values(model, entry.metal);
    if (!values) return std::unexpected(std::move(values.error()));

    const std::vector<CornerZone>& zones = section->zones;
    const std::size_t peak = *stressmap::peak_index(*values, [](std::size_t) { return true; });
    const double r = nodes[peak].x;
    const double z = nodes[peak].y;
    HotSpot spot;
    spot.field = aft ? "aft" : "fwd";
    if (auto label = corner_label_at(zones, r, z)) {
        spot.label = fmt::format("{}, {}", part.name, *label);
    } else if (r < R / 4 && (std::fabs(z) < 10 * tau || std::fabs(z - L) < 10 * tau)) {
        spot.label = fmt::format("{}, centre of the {}", part.name, z < L / 2 ? "outer face" : "inner face");
    } else if (std::fabs(z) < 1e-6) {
        spot.label = fmt::format("{}, outer face at r {}", part.name, inches_mm_text(r));
    } else {
        spot.label = fmt::format("{}, r {}, {} from its outer face", part.name, inches_mm_text(r), inches_mm_text(z));
    }
    spot.at = {r, z};
    spot.s = (*values)[peak];
    if (lay.screws)
        spot.note = fmt::format("The {} holes in the closure are smeared round it, not modelled one by one.",
                                lay.screws->size.pitch == 0 ? "pin" : "tapped");

    std::vector<EdgeNodes> surface;
    for (const EdgeNodes& e : model.mesh.boundary_edges)
        if (!(std::fabs(nodes[e[0]].x) < tau && std::fabs(nodes[e[2]].x) < tau)) surface.push_back(e);
    const AxiPlace place{aft ? design.tube.length - geo.face : geo.face, aft};
    StressField field =
        build_stress_field(spot.field, part.name, closure.material, place, model, *values, surface, entry);
    return ClosureResult{std::move(spot), std::move(field), std::move(model)};
}

}  // namespace vessora
