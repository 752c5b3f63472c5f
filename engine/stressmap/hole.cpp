// The wall round one end's screw or pin holes: half a hole pitch of the
// tube wall unrolled into a flat strip from the tube end past the last row,
// solved in plane stress at the MEOP.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/materials.hpp"
#include "engine/parts.hpp"
#include "engine/stressmap.hpp"
#include "engine/stressmap/common.hpp"

namespace vessora {
namespace {

using stressmap::total_less;
constexpr double pi = std::numbers::pi;

// Half a hole edge, 161 points swept clockwise (more at a finer mesh
// factor): about (P, z) from below round to above for the staggered row,
// about (0, z) from above round to below for the others.
std::vector<fem::Point> hole_arc(const fem::Point& centre, bool staggered, double a, double mesh_factor) {
    const auto n = saturate<std::int32_t>(stressmap::arc_segments(160, mesh_factor));
    return fem::circle_arc_points(staggered ? -pi / 2 : pi / 2, n, centre.x, centre.y, a, 0, n);
}

// What the layout makes of the strip: holes round one row (1 for none), the
// mid-wall radius the strip is unrolled from, the hole pitch round it and
// the strip's length from the tube end, past the deepest row by four hole
// diameters or a pitch.
struct StripSpan {
    std::uint32_t per_row = 1;
    double r_mid = 0;
    double pitch = 0;
    double length = 0;
};
StripSpan strip_span(const CaseDesign& design, const ScrewLayout& screws, const std::vector<double>& rows) {
    StripSpan s;
    s.per_row = screws.per_row == 0 ? 1 : screws.per_row;
    s.r_mid = (design.tube.od / 2 + (design.tube.od - 2 * design.tube.wall) / 2) / 2;
    s.pitch = 2 * pi * s.r_mid / s.per_row;
    double deepest = std::numeric_limits<double>::quiet_NaN();
    for (double z : rows) deepest = std::fmax(deepest, z);
    s.length = std::fmax(4 * screws.hole_d, s.pitch) + deepest;
    return s;
}

}  // namespace

void add_hole_bearing(fem::FeModel& model, const fem::Point& centre, double a, double q0) {
    // The hole's outline is a polygon of 160 chords, within 4.9e-5 a of the
    // circle; a node off the hole lies at least a mesh size (a / 20 at the
    // map's mesh) from it. A tolerance between the two takes every edge of
    // the hole and none leaving it, at any mesh the map could ask for.
    const PointTest on_hole = OnCircle{centre, a, 1e-4 * a};
    for (std::size_t k = 0; k < model.mesh.boundary_edges.size(); ++k) {
        if (!boundary_edge_test(model, on_hole, k)) continue;
        const EdgeNodes e = model.mesh.boundary_edges[k];
        stressmap::for_edge_points(model, e, {}, [&](const fem::Point& p, const fem::Point&, double measure,
                                                 const auto& shape) {
            const double cx = (p.x - centre.x) / a;
            const double cy = (p.y - centre.y) / a;
            // Only the half facing the tube end bears, pushed out from the centre.
            if (cy < 0) stressmap::add_point_traction(model, e, measure, shape, q0 * -cy * cx, q0 * -cy * cy);
        });
    }
}

namespace stressmap {

std::optional<HoleStrip> hole_strip(const CaseAnalysis& analysis, CaseEnd end, double mesh_factor) {
    const ClosureLayout& lay = end == CaseEnd::aft ? analysis.aft : analysis.forward;
    if (!lay.screws || lay.layout.rows.empty()) return std::nullopt;
    const ScrewLayout& screws = *lay.screws;
    const std::vector<double>& rows = lay.layout.rows;
    const StripSpan span = strip_span(analysis.design, screws, rows);
    HoleStrip strip;
    strip.per_row = span.per_row;
    strip.r_mid = span.r_mid;
    const double d = screws.hole_d;
    strip.a = d / 2;
    strip.P = span.pitch / 2;
    strip.length = span.length;
    const double a = strip.a;
    const double P = strip.P;
    const double Lz = strip.length;
    // The second row is staggered by half a pitch onto the strip's far side.
    std::vector<fem::Point>& centres = strip.centres;
    for (std::size_t i = 0; i < rows.size(); ++i) centres.push_back({i == 1 ? P : 0.0, rows[i]});

    if (a >= 0.95 * P) return std::nullopt;
    for (const fem::Point& c : centres)
        if (c.y - a < 0.02 * a) return std::nullopt;
    for (std::size_t i = 0; i < centres.size(); ++i)
        for (std::size_t j = i + 1; j < centres.size(); ++j)
            if (std::fabs(centres[i].x - centres[j].x) < 1e-12 && std::fabs(centres[i].y - centres[j].y) < 2 * a * 1.05)
                return std::nullopt;

    // Outline, counter-clockwise: along the end, up the far side past its
    // holes, back along y = Lz, down the near side past its holes.
    std::vector<std::size_t> far_rows;
    std::vector<std::size_t> near_rows;
    for (std::size_t i = 0; i < centres.size(); ++i) (i == 1 ? far_rows : near_rows).push_back(i);
    std::ranges::stable_sort(far_rows, [&](std::size_t p, std::size_t q) { return total_less(rows[p], rows[q]); });
    std::ranges::stable_sort(near_rows, [&](std::size_t p, std::size_t q) { return total_less(rows[q], rows[p]); });
    std::vector<fem::Point>& outline = strip.plan.outline;
    outline = {{0, 0}, {P, 0}};
    for (std::size_t i : far_rows) {
        const auto arc = hole_arc(centres[i], true, a, mesh_factor);
        outline.insert(outline.end(), arc.begin(), arc.end());
    }
    outline.push_back({P, Lz});
    outline.push_back({0, Lz});
    for (std::size_t i : near_rows) {
        const auto arc = hole_arc(centres[i], false, a, mesh_factor);
        outline.insert(outline.end(), arc.begin(), arc.end());
    }

    fem::SizeField size{{}, std::fmin(d / 2.5, P / 3), kGrowth};
    for (std::size_t i = 0; i < centres.size(); ++i)
        fem::seed_boundary(size.sources, hole_arc(centres[i], i == 1, a, mesh_factor), d / 40);
    strip.plan.size = refined(std::move(size), mesh_factor);
    return strip;
}

std::optional<double> strip_length(const CaseAnalysis& analysis, CaseEnd end) {
    const ClosureLayout& lay = end == CaseEnd::aft ? analysis.aft : analysis.forward;
    if (!lay.screws || lay.layout.rows.empty()) return std::nullopt;
    return strip_span(analysis.design, *lay.screws, lay.layout.rows).length;
}

std::optional<fem::Box> strip_band(const CaseAnalysis& analysis, CaseEnd end) {
    const auto length = strip_length(analysis, end);
    if (!length) return std::nullopt;
    const double L = analysis.design.tube.length;
    return end == CaseEnd::aft ? axial_band(L - *length, L) : axial_band(0, *length);
}

}  // namespace stressmap

HoleOutcome hole_model(const CaseAnalysis& analysis, CaseEnd end, const StrengthEntry& tube, double side_load,
                       double mesh_factor) {
    const bool aft = end == CaseEnd::aft;
    const ClosureLayout& lay = aft ? analysis.aft : analysis.forward;
    auto strip = stressmap::hole_strip(analysis, end, mesh_factor);
    if (!strip) return HoleNotModelled{};
    const ScrewLayout& screws = *lay.screws;
    const std::vector<double>& rows = lay.layout.rows;
    const CaseDesign& design = analysis.design;

    const double ro = design.tube.od / 2;
    const double ri = (design.tube.od - 2 * design.tube.wall) / 2;
    const double t = design.tube.wall;
    const double L = design.tube.length;
    const std::uint32_t n = strip->per_row;
    const double r_mid = strip->r_mid;
    const double d = screws.hole_d;
    const double a = strip->a;
    const double P = strip->P;
    const double Lz = strip->length;
    const std::vector<fem::Point>& centres = strip->centres;

    auto mesh = fem::mesh_region(strip->plan.outline, strip->plan.size);
    if (!mesh) return HoleFailed{std::move(mesh.error())};

    const Material* library = material_by_key(design.tube.material);
    const double nu = library && library->nu > 0 ? library->nu : 0.33;
    fem::FeModel model = fem::new_fe_model(std::move(*mesh), fem::ModelKind::Flat, t, tube.E_hot, nu);

    // Held round the tube at x = 0 and at the strip's far end; the far side
    // moves as one, pulled by the hoop force the tube's wall carries there.
    const double tau = 1e-9 * std::fmax(Lz, P);
    fem::Tie side{{}, 0, 0};
    for (std::size_t v = 0; v < model.mesh.nodes.size(); ++v) {
        const fem::Point& p = model.mesh.nodes[v];
        if (std::fabs(p.x) < tau) model.fixed[v][0] = true;
        if (std::fabs(p.x - P) < tau) side.nodes.push_back(v);
        if (std::fabs(p.y - Lz) < tau) model.fixed[v][1] = true;
    }
    if (!side.nodes.empty()) {
        side.force = side_load;
        model.ties.push_back(std::move(side));
    }

    const double bore_d = tube_bore_limits(design.tube).hi;
    const double thrust = pi / 4 * bore_d * bore_d * analysis.meop;
    const double per_hole = thrust / (screws.count == 0 ? 1 : screws.count);
    const double q0 = 2 * per_hole / (pi * a * t);
    for (const fem::Point& c : centres) add_hole_bearing(model, c, a, q0);

    std::vector<fem::NodeStress> stresses;
    std::vector<std::array<double, 2>> disp;
    auto values = stressmap::solve_values(model, tube.metal, &stresses, &disp);
    if (!values) return HoleFailed{std::move(values.error())};
    const auto& nodes = model.mesh.nodes;

    // The hot spot and the row nearest to it.
    const std::size_t peak = *stressmap::peak_index(*values, [](std::size_t) { return true; });
    std::size_t peak_row = 0;
    for (std::size_t i = 1; i < centres.size(); ++i) {
        const auto dist = [&](std::size_t r) {
            return std::hypot(nodes[peak].x - centres[r].x, nodes[peak].y - centres[r].y);
        };
        if (total_less(dist(i), dist(peak_row))) peak_row = i;
    }
    const std::string end_text = end_word(aft ? "Aft closure" : "Forward closure");
    const std::string key = aft ? "aft-holes" : "fwd-holes";
    HotSpot spot;
    spot.field = key;
    spot.label =
        fmt::format("{} {} holes, row {}", end_text, screws.size.pitch == 0 ? "pin" : "screw", peak_row + 1);
    spot.at = {nodes[peak].x, nodes[peak].y};
    spot.s = (*values)[peak];

    // Bearing allowables of the tube as bought, at room temperature.
    double fbry0 = 0;
    double fbru0 = 0;
    if (auto material = resolve_tube_material(design)) {
        const Allowables cold = allowables_at(*material, stressmap::kRoomK, design.factors.exposure_h);
        fbry0 = cold.fbry;
        fbru0 = cold.fbru;
    }

    const double p1 = std::fmax(analysis.meop, 1.0);
    const double k = analysis.proof.pressure / p1;
    const double kE = tube.E_hot / tube.E_cold;
    const double bearing = per_hole / (t * d);
    double net_area = t * (2 * pi * r_mid - n * d);
    if (!(net_area > 1e-12)) net_area = 1e-12;
    const double n_ro = ramberg_osgood_exponent(tube.fu, tube.fy, tube.elongation);
    const double elongation = tube.elongation > 0 ? tube.elongation : 0.08;

    std::vector<HoleResult> results;
    const double n_rows = static_cast<double>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const fem::Point c = centres[i];
        const double dir = i == 1 ? -1 : 1;  // toward the strip's middle
        const std::size_t near = stressmap::nearest_node(nodes, {c.x, c.y - a});
        const std::size_t far = stressmap::nearest_node(nodes, {c.x, c.y + a});
        const std::size_t beside = stressmap::nearest_node(nodes, {c.x + dir * a, c.y});
        HoleResult h;
        h.end = end;
        h.row = static_cast<std::uint32_t>(i + 1);
        h.hole_d = d;
        h.along_meop = disp[far][1] - disp[near][1];
        h.across_meop = 2 * dir * disp[beside][0];
        h.along_proof = h.along_meop * k * kE;
        h.across_proof = h.across_meop * k * kE;
        h.bearing_meop = bearing;
        h.bearing_proof = k * bearing;
        const double e_over_d = (std::fmax(rows[i] - rows[0], 0.0) + screws.edge) / d;
        const double reduction = std::fmin(0.5 * e_over_d, 1.0);
        h.fbry = fbry0 * reduction;
        h.fbru = fbru0 * reduction;
        h.side_tension_meop = stresses[beside].sy;
        const double nominal = std::fmax((n_rows - static_cast<double>(i)) * thrust / n_rows / net_area, 1.0);
        h.kt_net = h.side_tension_meop / nominal;
        const bool estimated = h.fbry > 0 && tube.metal;
        if (!estimated) {
            h.note = "Not estimated for this material.";
            h.permanent_proof = 0;
        } else if (h.bearing_proof >= h.fbru) {
            h.note = "Bearing at proof reaches the bearing ultimate: the hole would tear.";
        } else {
            h.note = fmt::format("Bearing {}% of bearing yield at proof (e/D {}).",
                                 fixed(100 * h.bearing_proof / h.fbry, 0), fixed(e_over_d, 2));
            h.permanent_proof = 0.02 * d * std::pow(h.bearing_proof / h.fbry, n_ro);
        }
        h.along_per_pa = h.along_meop * kE / p1;
        h.across_per_pa = h.across_meop * kE / p1;
        h.bearing_per_pa = bearing / p1;
        h.ro_n = estimated ? n_ro : 0;
        h.elongation = elongation;
        results.push_back(std::move(h));
    }

    PatchPlace place;
    place.z_end = aft ? L : 0;
    place.flip = aft;
    place.r_in = ri;
    place.r_out = ro;
    place.r_mid = r_mid;
    place.count = n;
    place.start = strip_start_angle(tube_part(analysis), aft, L, rows[0]).value_or(2 * pi / n / 4);
    const auto surface = strip_surface_edges(model.mesh.boundary_edges, nodes, centres, a, tau);
    StressField field = build_stress_field(key, fmt::format("{} holes", end_text), design.tube.material, place, model,
                                           *values, surface, tube);
    return HoleModelled{std::move(spot), std::move(field), std::move(results), Lz, std::move(model)};
}

}  // namespace vessora
