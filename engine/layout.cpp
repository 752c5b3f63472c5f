#include "engine/marks.hpp"
#include "engine/layout.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "engine/checks.hpp"
#include "engine/fillet.hpp"
#include "engine/geometry.hpp"
#include "engine/length_texts.hpp"
#include "engine/materials.hpp"
#include "engine/measures.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

// Size limits quoted in inches are compared as inches × 0.0254, the way a
// tube typed in inches is stored.
constexpr double inch = units::inch;
constexpr double in64 = 3.96875e-4;
constexpr double in32 = 7.9375e-4;
constexpr double in16 = 0.0015875;
constexpr double in8 = 0.003175;
constexpr double thou4 = 1.016e-4;
constexpr double thou5 = 1.27e-4;
constexpr double thou10 = 2.54e-4;
constexpr double thou30 = 7.62e-4;
constexpr double sqrt2 = std::numbers::sqrt2;

// Up to a whole number of steps; the slack keeps an exact multiple where it is.
double round_up(double x, double step, double slack = 1e-9) { return std::ceil(x / step - slack) * step; }
double floor_to(double x, double step) { return std::floor(x / step + 1e-9) * step; }

bool is_graphite(std::string_view material) { return material.starts_with("graphite"); }

// The step lengths chosen here are rounded to: 0.5 mm metric, 1/32 in inch.
double length_step(const CaseDesign& design) { return design.hardware == Hardware::metric ? 0.0005 : in32; }

// The liner's bore: the tube's bore less the liner and its clearance.
double liner_bore(const CaseDesign& design) {
    const Tube& t = design.tube;
    const Liner& l = design.liner;
    return t.od - 2 * t.wall - l.clearance - 2 * l.thickness;
}

// ---------------------------------------------------------------- graphite fillets

// A corner fillet's default for a step s: a fifth of the step, 0.015 in to
// 0.05 in, down to 0.005 in.
double default_fillet(double s) { return floor_to(std::fmin(std::fmax(0.2 * s, 3.81e-4), 0.00127), thou5); }

// The largest value in [0, hi] that passes, by 60 halvings.
double largest_passing(double hi, const std::function<bool(double)>& passes) {
    double lo = 0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if (passes(mid)) lo = mid;
        else hi = mid;
    }
    return lo;
}

// The fillet radius where a graphite part meets its seat, its largest
// allowed value and the value the design asked for.
struct FilletChoice {
    double radius = 0;
    double asked = 0;
    double most = 0;
};

// `fits` holds the seat contact the rules want, `fits_tight` only the
// clearance; s is the step the fillet sits in.
FilletChoice choose_fillet(double s, const std::optional<double>& given, const std::function<bool(double)>& fits,
                           const std::function<bool(double)>& fits_tight) {
    FilletChoice c;
    c.most = fits(s) ? s : largest_passing(s, fits);
    const double tight = fits_tight(s) ? s : largest_passing(s, fits_tight);
    if (given) {
        c.radius = std::fmin(*given, std::fmax(c.most, std::fmin(tight, *given)));
        c.asked = *given;
        return c;
    }
    double r = std::fmin(default_fillet(s), c.most);
    if (r >= thou5) r = floor_to(r, thou5);
    c.radius = std::fmax(r, std::fmin(tight, thou10));
    c.asked = c.radius;
    return c;
}

// The fillet that fits the last rising corner of a gas-side contour whose
// far end is at z_end, at most `cap`.
double gas_fillet(double cap, double z_end, std::span<const RzPoint> points) {
    const std::size_t n = points.size();
    if (n < 2) return 0;
    const RzPoint* corner;
    const RzPoint* before;
    double straight;
    const RzPoint& last = points[n - 1];
    if (n > 2 && std::fabs(last[0] - points[n - 2][0]) <= 1e-12 && last[1] >= z_end - 1e-9) {
        corner = &points[n - 2];
        before = &points[n - 3];
        straight = std::hypot(last[0] - (*corner)[0], last[1] - (*corner)[1]);
    } else {
        corner = &last;
        before = &points[n - 2];
        straight = z_end - last[1];
    }
    const double rise = (*corner)[0] - (*before)[0];
    if (!(straight > 1e-6 && rise > 1e-9)) return 0;
    const double run = std::hypot(rise, (*corner)[1] - (*before)[1]);
    const double t = std::tan(std::asin(std::fmin(rise / run, 1.0)) / 2);
    return std::fmin(cap, 0.9 * std::fmin(straight, run / 2) / std::fmax(t, 1e-9));
}

// Settings of the graphite rules.
struct GraphiteSettings {
    double clearance;    // between a fillet and the carrier's relief
    double corner;       // inside corners of the metal parts
    double edge_factor;  // least land beside an O-ring groove, in groove widths
    std::optional<double> fillet;  // the internal fillet the design asks for
};

GraphiteSettings graphite_settings(const CaseDesign& design) {
    const GraphiteFit& fit = design.nozzle.graphite;
    return {fit.carrier_fillet_clearance.value_or(thou5), design.corners.inside.value_or(thou10),
            fit.oring_min_edge_factor, fit.graphite_internal_fillet_radius};
}

// A graphite nozzle carried in the aft closure, seated `depth` deep.
GraphiteLayout carried_graphite(const CaseDesign& design, const ClosureGeometry& g, double depth) {
    const Nozzle& nozzle = design.nozzle;
    const GraphiteSettings set = graphite_settings(design);
    const CarriedNozzle& carried = *g.carried;
    const double c = set.clearance;
    const double rho = set.corner;
    const double lip = g.lip_hole.value_or(0);

    GraphiteLayout gl;
    const double gap = std::fmax(g.nozzle_bore.value_or(0) / 2 - nozzle.outer_d / 2, 0.0);
    gl.edge_chamfer = round_up(std::fmax(c * sqrt2 + rho - gap, 0.0), thou5);
    const double contact_out = nozzle.outer_d / 2 - gl.edge_chamfer;
    gl.edge_gap = (gap + gl.edge_chamfer - rho) / sqrt2;
    gl.root_r = rho;
    gl.al_corner_r = rho;
    gl.clearance = c;
    gl.edge_factor = set.edge_factor;

    double cap;
    if (carried.shoulder > 0) {
        const double nose = carried.outside.empty() ? 0.0 : carried.outside.front()[0];
        const double ledge = std::fmax(lip / 2 - nose, 0.0);
        const double s = std::fmax(nozzle.outer_d / 2 - nose, 0.0);
        const std::optional<double>& given_relief = nozzle.graphite.carrier_relief_radius;
        auto relief = [&](double f) {
            if (given_relief) return *given_relief;
            const double k = f - ledge + c;
            return round_up(std::fmax(k + std::sqrt(std::fmax(2 * c * k, 0.0)), 0.0), thou5);
        };
        auto fits = [&](double f) {
            const double r = relief(f);
            return f <= carried.shoulder / 2 && contact_out >= lip / 2 + r + in16 && r <= depth - in32;
        };
        auto fits_tight = [&](double f) {
            const double r = relief(f);
            return f <= carried.shoulder / 2 && contact_out - thou5 >= lip / 2 + r && r <= depth - in32;
        };
        const FilletChoice f = choose_fillet(s, set.fillet, fits, fits_tight);
        gl.fillet_r = f.radius;
        gl.fillet_asked = f.asked;
        gl.fillet_max = f.most;
        gl.relief_r = given_relief ? *given_relief : round_up(least_relief_radius(f.radius, ledge, c), thou5);
        gl.relief_gap = fillet_clearance(f.radius, ledge, gl.relief_r);
        gl.contact = {lip / 2 + gl.relief_r, contact_out};
        cap = std::fmax(f.radius, thou10);
    } else {
        gl.contact = {lip / 2, contact_out};
        cap = set.fillet ? *set.fillet : std::fmin(default_fillet(nozzle.outer_d / 2 - nozzle.throat_d / 2), thou30);
    }
    gl.gas_fillet_r = gas_fillet(cap, carried.length, carried.contour);
    return gl;
}

// A one-piece nozzle closure of graphite without a throat insert.
GraphiteLayout one_piece_graphite(const CaseDesign& design, const ClosureGeometry& g, double groove_w) {
    const GraphiteSettings set = graphite_settings(design);
    const double c = set.clearance;
    const double spigot = g.spigot ? (*g.spigot)[0] : 0.0;

    GraphiteLayout gl;
    // The lands round each groove, from the face to the spigot's root.
    const double end = g.face + g.length - spigot;
    for (std::size_t i = 0; i < g.seals.size(); ++i) {
        const double z = g.seals[i][0];
        const double before = i == 0 ? z - groove_w / 2 - g.face : z - groove_w / 2 - (g.seals[i - 1][0] + groove_w / 2);
        const double next = i + 1 < g.seals.size() ? g.seals[i + 1][0] - groove_w / 2 : end;
        gl.setbacks.push_back({before, next - (z + groove_w / 2)});
    }
    gl.groove_w = groove_w;
    gl.edge_factor = set.edge_factor;
    gl.setback_min = groove_w * set.edge_factor;
    gl.root_r = set.corner;
    gl.clearance = c;

    double cap;
    if (spigot > 0 && spigot < g.length) {
        const double plug = g.plug_d / 2;
        const double spigot_r = (*g.spigot)[1] / 2;
        const double bore = liner_bore(design) / 2;
        const double gap = std::fmax(bore - spigot_r, 0.0);
        const double s = std::fmax(plug - spigot_r, 0.0);
        auto relief = [&](double f) { return round_up(std::fmax(c * sqrt2 + f - gap, 0.0), thou5); };
        auto fits = [&](double f) { return f <= spigot / 2 && plug >= relief(f) + bore + in64; };
        auto fits_tight = [&](double f) { return f <= spigot / 2 && plug - thou5 >= relief(f) + bore; };
        const FilletChoice f = choose_fillet(s, set.fillet, fits, fits_tight);
        gl.fillet_r = f.radius;
        gl.fillet_asked = f.asked;
        gl.fillet_max = f.most;
        gl.liner_chamfer = relief(f.radius);
        gl.edge_gap = (gap + gl.liner_chamfer - f.radius) / sqrt2;
        gl.contact = {bore + gl.liner_chamfer, plug};
        cap = std::fmax(f.radius, thou10);
    } else {
        cap = set.fillet ? *set.fillet : std::fmin(default_fillet(g.plug_d / 2 - design.nozzle.throat_d / 2), thou30);
    }
    gl.gas_fillet_r = gas_fillet(cap, g.length, g.contour);
    return gl;
}

// A graphite throat insert seated in a one-piece nozzle closure.
GraphiteLayout insert_graphite(const CaseDesign& design, const ClosureGeometry& g) {
    const GraphiteSettings set = graphite_settings(design);
    GraphiteLayout gl;
    gl.edge_chamfer = round_up(set.clearance * sqrt2 + set.corner, thou5);
    gl.edge_gap = (gl.edge_chamfer - set.corner) / sqrt2;
    gl.root_r = set.corner;
    gl.al_corner_r = set.corner;
    gl.clearance = set.clearance;
    gl.edge_factor = set.edge_factor;
    const auto& [radius, start, stop] = *g.insert;
    if (!g.contour.empty() && g.contour.back()[1] > start && g.contour.back()[1] < stop - 1e-9) {
        const double cap = set.fillet ? *set.fillet
                                      : std::fmin(default_fillet(radius - design.nozzle.throat_d / 2), thou30);
        gl.gas_fillet_r = gas_fillet(cap, stop, g.contour);
    }
    return gl;
}

// ---------------------------------------------------------------- retention

// The seal start (the z the O-ring grooves may begin at) and the outer face
// that a retention sets.
struct Held {
    double seal_start = 0;
    double face = 0;
};

std::string knurl_text(bool straight, double diameter) {
    const std::string teeth = fixed(std::round(96 * diameter / inch), 0);
    // A callout's capitals: "0.033 IN", the diameter an inch figure alone.
    const std::string pitch = marked(fixed(std::numbers::pi / 96, 3) + " IN", std::numbers::pi / 96 * inch,
                                     MarkKind::length, UnitSystem::imperial, 3);
    const std::string on = inch_text(diameter);
    const std::string on_marked =
        marked(on, diameter, MarkKind::length, UnitSystem::imperial, static_cast<int>(on.size() - on.find('.') - 1));
    if (straight) {
        return fmt::format("STRAIGHT KNURL 96 DP PER ANSI B94.6 (CIRCULAR PITCH {}, ABOUT {} TEETH ON Ø{})", pitch,
                           teeth, on_marked);
    }
    return fmt::format("DIAMOND KNURL 30°, 96 DP PER ANSI B94.6 (MEDIUM, CIRCULAR PITCH {}, ABOUT {} TEETH ON Ø{})",
                       pitch, teeth, on_marked);
}

// A separate threaded retainer ring over the seal bore d.
RetainerLayout retainer_layout(const CaseDesign& design, const Closure& closure, const Thread& t, bool aft,
                               double seal_d) {
    const double p = t.pitch;
    const double od = design.tube.od;
    const double major = t.major ? *t.major : retainer_major_d(design, thread_base_bore(design), p);

    RetainerLayout r;
    if (design.hardware == Hardware::metric) {
        const std::string base = fmt::format("M{}x{}", fixed(major * 1000, 0), plain(std::round(1000 * p * 100) / 100));
        r.callout_internal = base + "-6H";
        r.callout_external = base + "-6g";
    } else {
        const double sixteenths = 16 * major / inch;
        const std::string_view series = std::fabs(sixteenths - std::round(sixteenths)) < 1e-6 ? "UN" : "UNS";
        const std::string tpi = plain(std::round(inch / p));
        r.callout_internal = fmt::format("{}-{} {}-2B", inch_text(major), tpi, series);
        r.callout_external = fmt::format("{}-{} {}-2A", inch_text(major), tpi, series);
    }
    const double flange = t.flange && *t.flange > 0 ? *t.flange
                         : od >= 4.25 * inch ? 0.01905
                         : od >= 2.5 * inch  ? 0.015875
                                             : 0.0127;
    const double knurl_d = od + (aft ? in16 : 0.0);
    r.knurl = knurl_text(t.straight_knurl, knurl_d);
    const Material* own = material_by_key(closure.material);
    r.material = own && own->category == MaterialCategory::metal ? closure.material : std::string("6061-T6");

    const double undercut = std::fmax(2 * p, in16);
    const double spigot = round_up(undercut + t.engagement + p, in32, 1e-6);
    r.pitch = p;
    r.major_d = major;
    r.pitch_d = major - 0.649519 * p;
    r.minor_d = major - 1.082532 * p;
    r.ext_minor_d = major - 1.226869 * p;
    r.engagement = t.engagement;
    r.spigot = spigot;
    r.undercut_w = undercut;
    r.undercut_d = r.ext_minor_d - thou10;
    r.chamfer = p;
    r.case_thread = p + spigot;
    r.relief_x = p + spigot;
    r.relief_w = undercut;
    r.relief_d = major + thou10;
    // A 15° lead-in from the seal bore up to the relief.
    r.lead_in = std::fmax((r.relief_d - seal_d) / 2, 0.0) / 0.2679491924311227;
    r.flange_w = flange;
    r.flange_od = knurl_d;
    r.bore = 0;
    return r;
}

// The ring a snap-ring retention names, adjusted to the design's own groove.
std::expected<RetainingRing, std::string> snap_ring_for(const SnapRing& sr, double seal_d) {
    const std::vector<RetainingRing>& rings = catalog_table().rings;
    if (rings.empty()) return std::unexpected("The catalog has no rings.");
    const RetainingRing* named = nullptr;
    for (const RetainingRing& r : rings) {
        if (r.id == sr.ring) {
            named = &r;
            break;
        }
    }
    if (!sr.groove) {
        if (named) return *named;
        if (!sr.ring.empty()) return std::unexpected(fmt::format("Retaining ring {} is not in the catalog.", sr.ring));
        return std::unexpected(fmt::format(
            "No catalog snap ring fits a {} bore: choose another retention or tube.", inches_mm_text(seal_d)));
    }
    const RetainingRing* row = named;
    if (!row) {
        row = &rings.front();
        for (const RetainingRing& r : rings) {
            if (std::fabs(r.bore - seal_d) < std::fabs(row->bore - seal_d)) row = &r;
        }
    }
    const auto [groove_d, groove_w] = *sr.groove;
    const double depth = (groove_d - seal_d) / 2;
    RetainingRing ring = *row;
    // The catalog's own words, read whole: its "45 ksi groove" is the maker's.
    ring.source = formula_text(row->source, UnitSystem::imperial);
    ring.groove_d = groove_d;
    ring.groove_w = groove_w;
    // The maker rates the groove load for its own groove depth.
    ring.thrust_groove = std::fmin(depth / ((row->groove_d - row->bore) / 2), 1.0) * row->thrust_groove;
    ring.series = named ? fmt::format("{} in a groove {} deep (half the wall)", row->id, inch_length_text(depth, 3))
                        : fmt::format("{} rating (nearest bore; the maker's ring is not rated)", row->id);
    return ring;
}

// The washer under a snap ring that the design leaves open: graphite needs
// one to spread the ring's load.
double default_washer(const CaseDesign& design, const Closure& closure) {
    if (!is_graphite(closure.material)) return 0;
    const double od = design.tube.od;
    return od < 3.5 * inch ? 0.00254 : od < 5.9 * inch ? 0.003175 : 0.0047625;
}

// The diameter at the aft face that a retainer's bore and a washer's hole
// clear: the one-piece contour's exit, else the lip hole, else the exit.
double exit_clear_d(const ClosureGeometry& g, const Nozzle& nozzle) {
    if (!g.contour.empty()) return 2 * interpolate_radius(g.contour, 0);
    if (g.lip_hole) return *g.lip_hole;
    return nozzle.exit_d;
}

// ---------------------------------------------------------------- groove searches

// The grooves of a one-piece nozzle closure moved to where the wall between
// their roots and the gas side is thickest. `a` is the least land the
// graphite rules ask for (0 otherwise). Returns the grooves' band length
// plus its offset from the face, for the body length.
double place_one_piece_grooves(ClosureLayout& out, const GlandCheck& gland, double a) {
    ClosureGeometry& g = out.layout;
    const std::size_t n = g.seals.size();
    const double gw = gland.groove_w;
    const double land = std::fmax(std::fmax(1.5 * gland.oring.cs, gw), std::fmax(in16, a));
    const double pitch = gw + land;
    const double band = n * gw + (n - 1) * land;
    const double w0 = std::fmax(g.seals.front()[0] - gw / 2 - g.face, a);
    const double last = g.contour.back()[1];

    auto wall = [&](double w) {
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            const double z = w + i * pitch;
            least = std::fmin(least, gland.groove_d / 2 - max_radius_between(out, z, z + gw));
        }
        return least;
    };
    const double step = std::fmax((last - w0) / 400, in32);
    const double limit = std::fmax(last, w0 + band) + 1e-9;
    double best = w0;
    double best_wall = wall(w0);
    for (int k = 1; k <= 400 && w0 + k * step + band <= limit; ++k) {
        const double w = w0 + k * step;
        const double v = wall(w);
        if (v > best_wall + 1e-6) {
            best = w;
            best_wall = v;
        }
    }
    for (std::size_t i = 0; i < n; ++i) g.seals[i] = {g.face + best + gw / 2 + i * pitch, gw, gland.groove_d};
    return std::fmax(a, in16) + band + best;
}

// The nozzle's O-ring groove on a carried nozzle, where the wall under it is
// thickest; the graphite block, when there is one, gets its setbacks.
void place_nozzle_seal(ClosureGeometry& g, const GlandCheck& gland, double depth) {
    const CarriedNozzle& carried = *g.carried;
    const double gw = gland.groove_w;
    double chamfer = 0;
    double edge = in16;
    double lip = 0;
    if (g.graphite) {
        // Graphite keeps a land of its edge factor beside the groove and
        // stays clear of the nozzle's inner corner.
        chamfer = g.graphite->edge_chamfer;
        edge = gw * g.graphite->edge_factor;
        const double thick = interpolate_radius(carried.outside, carried.length) -
                             interpolate_radius(carried.contour, carried.length);
        lip = std::fmax(std::fmin(thick / 3, thou30), 0.0);
    }
    const double top = g.face + depth;
    const double span = carried.length - carried.shoulder;
    const double z1 = top + chamfer + edge + gw / 2;
    const double z2 = top + span - lip - edge - gw / 2;

    double best;
    if (z2 < z1) {
        best = (z1 + z2) / 2;
    } else {
        auto wall = [&](double z) { return least_wall_in_window(carried, g.face, depth, z, gw, gland.groove_d); };
        const double step = std::fmax((z2 - z1) / 400, in64);
        best = z1;
        double best_wall = wall(z1);
        for (int k = 1; k <= 400 && z1 + k * step <= z2 + 1e-9; ++k) {
            const double z = z1 + k * step;
            const double v = wall(z);
            if (v > best_wall + 1e-6) {
                best = z;
                best_wall = v;
            }
        }
    }
    g.nozzle_seal = {best, gw, gland.groove_d};
    if (g.graphite) {
        g.graphite->setbacks = {{best - gw / 2 - top - chamfer, top + span - lip - best - gw / 2}};
        g.graphite->groove_w = gw;
        g.graphite->setback_min = edge;
    }
}

// ---------------------------------------------------------------- screws

std::string_view fastener_material(ScrewMaterial material, ScrewHead head) {
    if (material == ScrewMaterial::stainless18_8) return head == ScrewHead::dowel_pin ? "ss-dowel" : "ss-18-8";
    if (head == ScrewHead::dowel_pin) return "alloy-steel-dowel";
    return head == ScrewHead::socket_cap ? "alloy-steel-a574" : "alloy-steel-f835";
}

// The radial room (m) a fastener has in the closure below the hole rows.
double screw_room(const ClosureLayout& out, const ScrewSize& size, bool aft, bool integral, double plate) {
    const ClosureGeometry& g = out.layout;
    if (!aft) return g.plug_d / 2 - 0.00254;
    double room = std::numeric_limits<double>::infinity();
    for (double z : g.rows) {
        double r;
        if (integral) {
            const double at = z - g.face;
            r = g.plug_d / 2 - max_radius_between(out, at - size.clearance / 2, at + size.clearance / 2) - hole_bore_web;
        } else {
            // A hole ending in the lip clears the lip hole (and the relief
            // behind a graphite nozzle); one past it, the nozzle bore.
            const double bottom = z + size.tap_drill / 2;
            double clear;
            if (bottom <= g.face + plate) {
                clear = g.lip_hole.value_or(0);
                if (g.graphite && g.graphite->relief_r > 0 && bottom > g.face + g.plate - g.graphite->relief_r)
                    clear += 2 * g.graphite->relief_r;
            } else {
                clear = g.nozzle_bore.value_or(0);
            }
            r = (g.plug_d - clear) / 2 - hole_bore_web;
        }
        room = std::fmin(room, r);
    }
    return room;
}

ScrewLayout screw_layout(const CaseDesign& design, const ClosureLayout& out, const Screws& s, const ScrewSize& size,
                         bool aft, double plate) {
    ScrewLayout sl;
    sl.size = size;
    sl.rows = static_cast<std::uint32_t>(out.layout.rows.size());
    set_screw_count(sl, s.count);
    sl.head = s.head;
    const double room = screw_room(out, size, aft, aft && design.nozzle.integral, plate);
    sl.engagement = std::fmax(std::fmin(s.engagement_factor * size.d, room), 0.0);
    // The shortest stock length that reaches through the wall into the engagement.
    const double need = design.tube.wall + sl.engagement;
    double stock = std::numeric_limits<double>::infinity();
    for (double l : size.lengths) {
        if (l >= need - 1e-6 && l < stock) stock = l;
    }
    sl.length_stock = std::isfinite(stock);
    sl.length = sl.length_stock ? stock : need;
    sl.edge = out.layout.rows.front();
    sl.hole_d = size.clearance;
    sl.material_key = fastener_material(design.screw_material, s.head);
    sl.fallback = false;
    return sl;
}

}  // namespace

// ---------------------------------------------------------------- public

void set_screw_count(ScrewLayout& screws, std::uint32_t count) {
    screws.count = count;
    screws.per_row = static_cast<std::uint32_t>((std::uint64_t{count} + screws.rows - 1) / screws.rows);
}

const ScrewSize* find_screw_size(std::string_view key) {
    for (const ScrewSize& s : catalog_table().screws) {
        if (s.key == key) return &s;
    }
    for (const ScrewSize& s : pin_table()) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

NozzleSeat nozzle_seat(const Nozzle& nozzle) {
    NozzleSeat seat;
    seat.bore = nozzle.outer_d + thou4;
    if (nozzle.shoulder && *nozzle.shoulder > 0) {
        // A shouldered nozzle's nose passes through the lip.
        seat.lip_hole = 2 * std::fmin(std::fmax(nozzle.throat_d, nozzle.exit_d) / 2 + in16, nozzle.outer_d / 2) + thou4;
    } else {
        seat.lip_hole = std::fmax(std::fmin(nozzle.exit_d + thou30, seat.bore - in8), nozzle.exit_d);
    }
    return seat;
}

double thread_base_bore(const CaseDesign& design) {
    return seal_zones_bored(design.tube) ? largest_seal_bore(design) : tube_bore_limits(design.tube).hi;
}

double retainer_major_d(const CaseDesign& design, double base_bore, double pitch) {
    const double m0 = base_bore + thou5 + 1.082532 * pitch;
    if (design.hardware == Hardware::metric) return std::ceil(m0 * 1000 - 1e-6) / 1000;
    const double sixteenth = round_up(m0, in16, 1e-6);
    const double fine = round_up(m0, thou5, 1e-6);
    return sixteenth - fine <= 5.08001e-4 ? sixteenth : fine;
}

std::uint32_t seal_grooves(const Closure& closure) {
    return std::holds_alternative<Bonded>(closure.retention) ? 0 : std::clamp(closure.seal.count, 1u, 2u);
}

std::optional<std::string_view> seal_dash(const Closure& closure) {
    if (closure.seal.dash) return std::string_view(*closure.seal.dash);
    return std::nullopt;
}

std::expected<ClosureLayout, std::string> layout_closure(const CaseDesign& design, int end, double plate) {
    const bool aft = end != 0;
    const Closure& closure = aft ? design.aft : design.forward;
    const Tube& tube = design.tube;
    const Nozzle& nozzle = design.nozzle;
    const bool integral = aft && nozzle.integral;
    const double step = length_step(design);

    // The seal bore and the closure's O-ring.
    const double seal_d = largest_seal_bore(design);
    auto found_gland = oring_for_seal(seal_d, seal_dash(closure));
    if (!found_gland) return std::unexpected(std::move(found_gland.error()));
    const GlandCheck& gland = *found_gland;
    const double gw = gland.groove_w;

    ClosureLayout out;
    out.end = aft ? CaseEnd::aft : CaseEnd::forward;
    out.gland = gland;
    ClosureGeometry& g = out.layout;
    g.plug_d = seal_d - closure.fit_clearance;
    g.plate = plate;

    // Retention.
    Held held;
    const Screws* screws = std::get_if<Screws>(&closure.retention);
    const ScrewSize* size = nullptr;
    if (screws) {
        size = find_screw_size(screws->size);
        if (!size) return std::unexpected(fmt::format("Screw size {} is not in the catalog.", screws->size));
        double u = size->d * screws->edge_factor;
        if (tube.winding) u = std::fmax(u, 3 * size->clearance);
        if (integral) {
            // Move the rows inward, 1/32 in at a time, until the holes leave
            // room for the thread between the plug and the gas side.
            const std::vector<RzPoint> contour = design_nozzle_contour(design, g.plug_d, gland.depth);
            const double need = size->d * screws->engagement_factor + hole_bore_web;
            const double half = size->clearance / 2;
            auto room = [&](double z) {
                return g.plug_d / 2 - std::fmax(interpolate_radius(contour, z - half), interpolate_radius(contour, z + half));
            };
            // At most 4 seal bores; the count bound only guards against a bore that is not finite.
            const double u0 = u;
            for (int k = 1; k <= 200000 && need > room(u) && u < 4 * seal_d + u0; ++k) u = u0 + k * in32;
        }
        const std::uint32_t rows = std::clamp(screws->rows, 1u, 2u);
        for (std::uint32_t j = 0; j < rows; ++j) g.rows.push_back(u + j * screws->row_pitch_factor * size->d);
        held.seal_start = g.rows.back() + size->clearance / 2 + std::fmax(size->d / 2, in16);
    } else if (const SnapRing* sr = std::get_if<SnapRing>(&closure.retention)) {
        auto ring = snap_ring_for(*sr, seal_d);
        if (!ring) return std::unexpected(std::move(ring.error()));
        g.groove = std::array<double, 2>{sr->edge, ring->groove_w};
        const double washer = sr->washer ? *sr->washer : default_washer(design, closure);
        if (washer > 0) g.washer = std::array<double, 3>{washer, seal_d - thou5, 0};
        held.face = sr->edge + ring->groove_w + (washer > 0 ? washer : 0.0);
        held.seal_start = held.face;
        out.ring = std::move(*ring);
    } else if (const Thread* t = std::get_if<Thread>(&closure.retention)) {
        const double p = t->pitch;
        if (t->separate) {
            g.retainer = retainer_layout(design, closure, *t, aft, seal_d);
            held.face = g.retainer->spigot;
            held.seal_start = p + g.retainer->spigot + g.retainer->undercut_w + g.retainer->lead_in;
        } else {
            const bool metric = design.hardware == Hardware::metric;
            const double major = seal_d + 1.082532 * p;
            out.thread = ThreadLayout{p,
                                      major,
                                      seal_d,
                                      t->engagement,
                                      thread_designation(metric, major, p, false),
                                      thread_designation(metric, major, p, true)};
            g.thread = t->engagement;
            held.seal_start = 1.5 * p + t->engagement + in16;
        }
    } else {
        const Bonded& b = std::get<Bonded>(closure.retention);
        g.plug_d -= 2 * b.bondline;
        held.seal_start = b.length;
    }
    g.face = held.face;

    // O-ring grooves from the seal start, a land of at least 1/16 in apart.
    const std::uint32_t grooves = seal_grooves(closure);
    const double first = std::fmax(held.seal_start, g.face) + std::fmax(gw / 2, in16);
    const double land = std::fmax(gw, in16);
    for (std::uint32_t i = 0; i < grooves; ++i) g.seals.push_back({first + gw / 2 + i * (gw + land), gw, gland.groove_d});
    const double seal_end = grooves > 0 ? first + grooves * (gw + land) : held.seal_start + in16;
    const double base = seal_end - g.face;

    // The body: one-piece nozzle, carrier of a separate nozzle, or bulkhead.
    double body;
    if (integral) {
        g.contour = design_nozzle_contour(design, g.plug_d, gland.depth);
        if (nozzle.insert) {
            const ThroatInsert& ins = *nozzle.insert;
            const double r = ins.outer_d / 2;
            if (ins.start) {
                g.insert = std::array<double, 3>{r, *ins.start, *ins.start + ins.length};
            } else {
                // Centred on the middle of the throat land.
                const double c = std::fmax((nozzle.exit_d - nozzle.throat_d) / 2, 0.0) /
                                     std::fmax(std::tan(nozzle.div_half_angle * std::numbers::pi / 180), 1e-6) +
                                 nozzle.throat_land / 2;
                g.insert = std::array<double, 3>{r, std::fmax(c - ins.length / 2, 0.0), c + ins.length / 2};
            }
        }
        const double least_land =
            !nozzle.insert && is_graphite(design.aft.material) ? nozzle.graphite.oring_min_edge_factor * gw : 0.0;
        body = base;
        if (grooves > 0) body = std::fmax(base, place_one_piece_grooves(out, gland, least_land));
        body = std::fmax(body, (g.contour.empty() ? 0.0 : g.contour.back()[1]) + in16);
        g.plate = 0;
    } else if (aft) {
        // The nozzle seat: at least the plate, and deep enough that the hole
        // rows lie in the lip, 1/16 in clear of the seat's floor.
        double depth = plate;
        if (screws) {
            depth = std::fmax(plate, round_up(std::fmax(size->tap_drill, size->clearance) / 2 + g.rows.back() + in16 - g.face,
                                              step));
        }
        g.plate = depth;
        const NozzleSeat seat = nozzle_seat(nozzle);
        g.nozzle_bore = seat.bore;
        g.lip_hole = seat.lip_hole;
        g.carried = nozzle_body_profile(design, depth);
        if (is_graphite(nozzle.material)) g.graphite = carried_graphite(design, g, depth);
        if (nozzle.seal) {
            auto nozzle_gland = oring_for_seal(seat.bore, std::nullopt);
            if (!nozzle_gland) return std::unexpected(std::move(nozzle_gland.error()));
            place_nozzle_seal(g, *nozzle_gland, depth);
            out.nozzle_gland = std::move(*nozzle_gland);
        }
        body = std::fmax(std::fmax(base, depth + in8), depth + std::fmax(g.carried->length - g.carried->shoulder, 0.0));
    } else {
        body = std::fmax(plate, base);
    }

    // The spigot that enters the liner.
    double spigot = 0;
    if (closure.overlap) spigot = *closure.overlap > 0 ? *closure.overlap : 0.0;
    else spigot = tube.od >= 5.9 * inch ? 0.0254 : tube.od >= 2.9 * inch ? 0.0127 : 0.00635;
    if (spigot > 0) {
        g.spigot = std::array<double, 2>{spigot, liner_bore(design) - thou5};
        body += spigot;
    }
    g.length = closure.length ? *closure.length : round_up(body, step);

    // The forward thrust ring: a flange outside the tube, or a boss behind
    // a snap ring.
    if (!aft && closure.thrust_ring && !g.retainer) {
        const ThrustRing& tr = *closure.thrust_ring;
        const double t0 = round_up(in8, step);
        if (!std::holds_alternative<SnapRing>(closure.retention)) {
            const double thickness = tr.thickness > 0 ? tr.thickness : t0;
            const double lip = tr.lip > 0 ? tr.lip : round_up(std::fmax(0.04 * tube.od, in8), step);
            g.thrust = ThrustRingLayout{"flange", tube.od + 2 * lip, tube.od, thickness, g.face + thickness};
        } else {
            const double reach = g.face + t0;
            g.thrust = ThrustRingLayout{"boss", 0.6 * (tube.od - 2 * tube.wall), 0, reach, reach};
        }
    }

    // The bored seal zone, from behind the retainer's thread relief to the spigot.
    if (grooves > 0 && seal_zones_bored(tube)) {
        const double z0 = g.retainer ? g.retainer->relief_x + g.retainer->relief_w : 0.0;
        g.seal_zone = std::array<double, 3>{z0, std::fmax(g.face + g.length - spigot, z0), seal_d};
    }

    // Graphite rules of a one-piece nozzle closure (a carried nozzle's came with its seat).
    if (integral && !nozzle.insert && is_graphite(design.aft.material)) g.graphite = one_piece_graphite(design, g, gw);
    if (integral && nozzle.insert && is_graphite(nozzle.insert->material)) g.graphite = insert_graphite(design, g);

    const double exit_d = exit_clear_d(g, nozzle);
    if (aft && g.retainer) {
        double behind = 0;
        if (g.carried && g.carried->protrusion > -g.plate) behind = 2 * interpolate_radius(g.carried->outside, 0);
        g.retainer->bore = std::fmax(exit_d, behind) + 0.001524;
    }
    if (g.washer) (*g.washer)[2] = std::fmin(exit_d + in16, (*g.washer)[1] - in8);

    if (screws) out.screws = screw_layout(design, out, *screws, *size, aft, plate);
    return out;
}

std::expected<double, std::string> bulkhead_plate(const CaseDesign& design, int end, double pressure,
                                                  double temperature_k) {
    const Closure& closure = end == 0 ? design.forward : design.aft;
    if (closure.plate) return *closure.plate;
    if (end != 0 && design.nozzle.integral) return 0.0;
    const NozzleSeat seat = nozzle_seat(design.nozzle);
    return plate_capacity(design, end, pressure, temperature_k, seat.bore, std::fmin(seat.lip_hole, seat.bore - in8));
}

namespace {

// A carried nozzle's bearing face (its exit face, or its shoulder), whose
// outer edge the chamfer that clears the carrier's bore-to-ledge corner is
// cut on: how wide it is, in to where the exit bore or the nose starts.
double bearing_face_width(const CarriedNozzle& carried) {
    const double ro = interpolate_radius(carried.outside, carried.length);
    const auto at = std::ranges::find_if(carried.outside, [&](const auto& q) { return std::fabs(q[0] - ro) <= 1e-12; });
    if (at == carried.outside.end()) return std::numeric_limits<double>::infinity();
    const double inner = at == carried.outside.begin() ? interpolate_radius(carried.contour, 0) : (*(at - 1))[0];
    return ro - inner;
}

// The chamfer must leave the face: where it would take the whole of it, the
// nozzle's outline folds over itself and it cannot be made. The inside
// corner radius the design sets that makes it so is refused. (With the
// radius left to Vessora the analysis goes on: the nozzle's seat rows say
// what is too small.)
std::optional<std::string> chamfer_refusal(const CaseDesign& design, const ClosureGeometry& g) {
    if (!g.carried || !g.graphite || !design.corners.inside) return std::nullopt;
    const GraphiteLayout& gl = *g.graphite;
    const double face = bearing_face_width(*g.carried);
    const double room = face - 1e-6;  // a micron of face left is none
    if (gl.edge_chamfer < room) return std::nullopt;
    const std::string_view which = g.carried->shoulder > 0 ? "shoulder" : "exit face";
    // The chamfer is the clearance across the corner and its radius, less
    // the gap round the nozzle, rounded up to 0.005 in; the most that leaves
    // the face is the last such step short of it, in whole thousandths of
    // an inch so that the radius named fits as written.
    const GraphiteSettings set = graphite_settings(design);
    const double gap = std::fmax(g.nozzle_bore.value_or(0) / 2 - design.nozzle.outer_d / 2, 0.0);
    constexpr double thou1 = 2.54e-5;
    const double most = std::floor((std::floor(room / thou5) * thou5 - set.clearance * sqrt2 + gap) / thou1) * thou1;
    if (!(most >= thou1)) {
        return fmt::format(
            "The nozzle's {} is {} wide: too narrow for the {} × 45° chamfer that clears the carrier's R{} "
            "bore-to-ledge corner, at any corner radius. A wider nozzle body or a narrower exit would leave it room.",
            which, inches_mm_text(std::fmax(face, 0.0)), inches_mm_text(gl.edge_chamfer), inches_mm_text(set.corner));
    }
    const auto [radius, largest] = lengths_told_apart(set.corner, most, 3, 2, MarkLimit::most);
    return fmt::format(
        "The inside corner radius R{} does not fit the nozzle's {}: the {} × 45° chamfer that clears the carrier's "
        "bore-to-ledge corner would take the whole face, {} wide. It takes at most R{} there. Make it smaller "
        "(Closures → Inside corner radius){}.",
        radius, which, inches_mm_text(gl.edge_chamfer), inches_mm_text(std::fmax(face, 0.0)), largest,
        most >= thou10 ? ", or leave it blank for Vessora's default" : "");
}

}  // namespace

std::optional<std::string> check_graphite_fit(const CaseDesign& design, const ClosureLayout& aft) {
    const ClosureGeometry& g = aft.layout;
    if (!g.graphite) return std::nullopt;
    const GraphiteLayout& gl = *g.graphite;
    const GraphiteFit& fit = design.nozzle.graphite;
    const bool shouldered = g.carried && g.carried->shoulder > 0;
    if (auto refusal = chamfer_refusal(design, g)) return refusal;

    if (fit.graphite_internal_fillet_radius) {
        std::string_view place;
        double contact = 0;
        if (shouldered) {
            place = "the nozzle's shoulder";
            contact = in16;
        } else if (design.nozzle.integral && !design.nozzle.insert && is_graphite(design.aft.material) && g.spigot &&
                   (*g.spigot)[0] > 0) {
            place = "the root of the liner spigot";
            contact = in64;
        }
        const double asked = *fit.graphite_internal_fillet_radius;
        if (!place.empty() && asked > gl.fillet_max + 1e-9) {
            const auto [radius, most] = lengths_told_apart(asked, gl.fillet_max, 3, 2, MarkLimit::most);
            return fmt::format(
                "The graphite fillet radius R{} does not fit {}: it takes at most R{} there (with the clearance, the "
                "carrier's relief and at least {} of seat contact). Make it smaller on the Aft closure card "
                "(Advanced), or leave it blank for Vessora's default.",
                radius, place, most, inches_mm_text(contact));
        }
    }

    if (shouldered && fit.carrier_relief_radius) {
        const double relief = *fit.carrier_relief_radius;
        const double ledge = (g.nozzle_bore.value_or(0) - g.lip_hole.value_or(0)) / 2 - gl.al_corner_r;
        if (relief >= ledge || relief >= g.plate) {
            const double room = std::fmax(ledge, 0.0);
            const int in = std::max(decimals_apart(relief, room, inch, 3, 6), decimals_apart(relief, g.plate, inch, 3, 6));
            const int mm = std::max(decimals_apart(relief, room, 0.001, 2, 5), decimals_apart(relief, g.plate, 0.001, 2, 5));
            return fmt::format(
                "The carrier's relief radius R{} is wider than its ledge ({}) or thicker than its lip ({}). Make it "
                "smaller on the Aft closure card (Advanced), or leave it blank.",
                inches_mm_text(relief, in, mm), inches_mm_text(room, in, mm), inches_mm_text(g.plate, in, mm));
        }
    }

    for (const auto& pair : gl.setbacks) {
        if (pair[0] < -1e-9 || pair[1] < -1e-9) {
            return fmt::format(
                "The nozzle's O-ring groove ({} wide) has no room on its OD: the land between its edges is shorter "
                "than the groove. Lengthen the nozzle, or fit it again on the Aft closure card.",
                inches_mm_text(gl.groove_w));
        }
    }
    return std::nullopt;
}

double thread_root_wall(const CaseDesign& design) {
    const Tube& tube = design.tube;
    const double bore = thread_base_bore(design);
    const bool metric = design.hardware == Hardware::metric;
    const double pitch = metric ? (bore < 0.08 ? 0.0015 : bore < 0.16 ? 0.002 : 0.003)
                                : (bore < 0.127 ? inch / 16 : bore < 0.2032 ? inch / 12 : inch / 8);
    const double major = retainer_major_d(design, bore, pitch);

    return (tube.od - od_allowance(tube) - major) / 2;
}

std::optional<std::string> thread_refusal(const CaseDesign& design) {
    if (design.tube.winding) return "A groove or a thread would cut the fibres of a wound tube.";
    const double wall = thread_root_wall(design);
    if (wall < 0.001269999) {
        const auto [left, least] = lengths_told_apart(std::fmax(wall, 0.0), 0.05 * inch, 3, 2, MarkLimit::least);
        return fmt::format(
            "Not on this tube: a thread here would leave only {} of wall under its root, and Vessora asks for at "
            "least {}. Use radial screws or a snap ring, or a thicker tube.",
            left, least);
    }
    return std::nullopt;
}

}  // namespace vessora
