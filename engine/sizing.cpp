// Automatic sizing of the winding, the retention of each end and the forward
// thrust ring, and the retry that grows a wound wall until a screw fits.
#include "engine/marks.hpp"
#include "engine/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "engine/catalog.hpp"
#include "engine/checks.hpp"
#include "engine/geometry.hpp"
#include "engine/layout.hpp"
#include "engine/materials.hpp"
#include "engine/sizing/fewest.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora {

namespace {

using units::inch;
using units::psi;
constexpr double in16 = 0.0015875;
constexpr double in32 = 0.00079375;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;

// Hardware lengths chosen here come in whole steps: 0.5 mm, or 1/32 in.
double size_step(const CaseDesign& design) { return design.hardware == Hardware::metric ? 0.0005 : in32; }
double round_up(double x, double step) { return std::ceil(x / step - 1e-9) * step; }

Closure& closure_of(CaseDesign& design, int end) { return end == 0 ? design.forward : design.aft; }
const Closure& closure_of(const CaseDesign& design, int end) { return end == 0 ? design.forward : design.aft; }
std::string_view end_name(int end) { return end == 0 ? "Forward closure" : "Aft closure"; }

// What the pressure pushes on one closure: the largest bore the tube can have.
double end_load(const CaseDesign& design, double p) {
    const double d = tube_bore_limits(design.tube).hi;
    return p * pi / 4 * d * d;
}

// A material's allowables at the sizing temperature, or the library's sentence.
std::expected<Allowables, std::string> strengths_of(std::string_view key, const CaseDesign& design, double t_k) {
    const auto m = find_material(key);
    if (!m) return std::unexpected(m.error());
    return allowables_at(*m, t_k, design.factors.exposure_h);
}

std::expected<Allowables, std::string> tube_strengths(const CaseDesign& design, double t_k) {
    const auto m = resolve_tube_material(design);
    if (!m) return std::unexpected(m.error());
    return allowables_at(*m, t_k, design.factors.exposure_h);
}

// ---------------------------------------------------------------- threads

// A separate retainer's pitch by the bore its thread is cut over.
double retainer_pitch(const CaseDesign& design, double bore) {
    if (design.hardware == Hardware::metric) return bore < 0.08 ? 0.0015 : bore < 0.16 ? 0.002 : 0.003;
    return bore < 0.127 ? in16 : bore < 0.2032 ? inch / 12 : inch / 8;
}

// An integral thread's pitch by the nominal bore.
double integral_pitch(const CaseDesign& design, double bore) {
    if (design.hardware == Hardware::metric) {
        return bore < 0.05 ? 0.0015 : bore < 0.1 ? 0.002 : bore < 0.2 ? 0.003 : 0.004;
    }
    return inch / (bore < 0.0508 ? 16 : bore < 0.1016 ? 12 : bore < 0.2032 ? 8 : 6);
}

// The shortest engaged length (m) of a retainer thread of major diameter D
// and pitch P that strips neither the tube's internal thread nor the
// retainer's external one at the worst limits of the 2A/2B classes, and
// whose flanks do not wedge the tube wall outside it past yield.
struct RetainerLoad {
    double force = 0;     // N
    double sigma_n = 0;   // the tube's axial stress under the thread, Pa
    double wall = 0;      // tube wall outside the thread's major diameter, m
    double df_ultimate = 0;
    double df_yield = 0;
};

double retainer_engagement(double major, double pitch, const RetainerLoad& load, const Allowables& tube,
                           const Allowables& retainer) {
    // Tolerance terms in inches.
    const double p_in = pitch / inch;
    const double d_in = major / inch;
    const double n = 1 / p_in;
    const double p23 = std::pow(p_in, 2.0 / 3.0);
    const double e = d_in - 0.649519 * p_in;                                                    // basic pitch diameter
    const double dn_max = d_in - 1.082532 * p_in + std::fmax(0.25 * p_in - 0.4 * p_in * p_in, 0.0);  // internal minor, max
    const double td = 0.06 * p23;                                                               // external major tolerance

    const double f = load.force;
    const double sigma_n = load.sigma_n;
    // When the net section alone yields, no length helps: the wedging test is dropped.
    const bool wedging_counts = tube.fty >= load.df_yield * sigma_n;
    double le = 6 * pitch;
    for (int i = 0; i < 200; ++i, le += in32) {
        const double le_in = le / inch;
        const double td2 = 0.0015 * std::sqrt(std::fmax(le_in, 1e-6)) + 0.0015 * std::cbrt(d_in) + 0.015 * p23;
        const double es = 0.3 * td2;
        const double es_min = e - es - td2;
        const double ds_min = d_in - es - td;
        const double en_max = e + 1.3 * td2;
        const double as_n = std::fmax(pi * n * le_in * ds_min * (1 / (2 * n) + 0.57735 * (ds_min - en_max)), 0.0) *
                            inch * inch;
        const double as_s = std::fmax(pi * n * le_in * dn_max * (1 / (2 * n) + 0.57735 * (es_min - dn_max)), 0.0) *
                            inch * inch;
        const bool strips = load.df_ultimate * f > as_n * tube.fsu || load.df_ultimate * f > as_s * retainer.fsu ||
                            load.df_yield * f > as_n * 0.577 * tube.fty ||
                            load.df_yield * f > as_s * 0.577 * retainer.fty;
        if (strips) continue;
        if (wedging_counts) {
            const double q = f * 0.5773502691896257 / (pi * (major - 0.649519 * pitch) * std::fmax(le, 1e-6));
            const double sigma_h = q * major / (2 * load.wall);
            const double vm = std::sqrt(sigma_h * sigma_h - sigma_n * sigma_h + sigma_n * sigma_n);
            if (load.df_yield * vm > tube.fty) continue;
        }
        return le;
    }
    return le;
}

std::expected<void, std::string> size_separate_retainer(CaseDesign& design, int end, Thread& thread, double p,
                                                        double t_k) {
    const Tube& tube = design.tube;
    const double bore = thread_base_bore(design);
    const double pitch = retainer_pitch(design, bore);
    const double major = retainer_major_d(design, bore, pitch);

    const auto tube_a = tube_strengths(design, t_k);
    if (!tube_a) return std::unexpected(tube_a.error());
    // The retainer is the closure's metal, else 6061-T6.
    const Material* own = material_by_key(closure_of(design, end).material);
    const std::string_view retainer_key =
        own && own->category == MaterialCategory::metal ? std::string_view(own->key) : "6061-T6";
    const auto retainer_a = strengths_of(retainer_key, design, t_k);
    if (!retainer_a) return std::unexpected(retainer_a.error());

    // The retainer carries the pressure on the bore and, at either end, the thrust.
    RetainerLoad load;
    load.force = end_load(design, p) + p * thrust_per_pressure(design).value;
    const double r_o = (tube.od - od_allowance(tube)) / 2;
    load.wall = std::fmax(r_o - major / 2, 1e-6);
    load.sigma_n = load.force / (pi * std::fmax(r_o * r_o - major * major / 4, 1e-12));
    load.df_ultimate = design.factors.df_ultimate;
    load.df_yield = design.factors.df_yield;
    const double le = retainer_engagement(major, pitch, load, *tube_a, *retainer_a);

    thread.engagement = std::ceil(le / in16 - 1e-6) * in16;
    thread.pitch = pitch;
    thread.major = major;
    if (!thread.flange) thread.flange = tube.od < 0.0635 ? 0.0127 : tube.od < 0.10795 ? 0.015875 : 0.01905;
    return {};
}

std::expected<void, std::string> size_integral_thread(CaseDesign& design, int end, Thread& thread, double p,
                                                      double t_k) {
    const double d_i = design.tube.od - 2 * design.tube.wall;
    const double pitch = integral_pitch(design, d_i);
    const auto tube_a = tube_strengths(design, t_k);
    if (!tube_a) return std::unexpected(tube_a.error());
    const auto closure_a = strengths_of(closure_of(design, end).material, design, t_k);
    if (!closure_a) return std::unexpected(closure_a.error());

    const double f = end_load(design, p);
    const double df_u = design.factors.df_ultimate;
    const double df_y = design.factors.df_yield;
    // Stripping: 0.9π of the thread's circumference shears, over the part of
    // each pitch that the tooth's root takes: the closure's external thread
    // at the bore, the tube's internal one at the major diameter.
    constexpr double circle = 2.827433388230814;  // 0.9π
    constexpr double external = 0.7500000555499999;
    constexpr double internal = 0.87499979465;
    const double major = d_i + 1.082532 * pitch;
    const double l_cu = df_u * f / (circle * d_i * external * closure_a->fsu);
    const double l_cy = df_y * f / (circle * d_i * external * 0.577 * closure_a->fty);
    const double l_tu = df_u * f / (circle * major * internal * tube_a->fsu);
    const double l_ty = df_y * f / (circle * major * internal * 0.577 * tube_a->fty);
    double le = std::fmax(std::fmax(l_cu, l_cy), std::fmax(l_tu, l_ty));
    le = std::fmax(std::fmax(le, 0.0), std::fmax(6 * pitch, 0.00635));

    thread.engagement = std::ceil(le / in16 - 1e-9) * in16;
    thread.pitch = pitch;
    return {};
}

// ---------------------------------------------------------------- screws and pins

// The pattern's option when every deciding row passes.
std::optional<ScrewOption> passing_option(const std::vector<CheckRow>& rows, std::string_view prefix,
                                          const Screws& screws) {
    const CheckRow* governing = nullptr;
    for (const CheckRow& row : rows) {
        if (!decides_pattern(row.id, prefix)) continue;
        if (!row.pass) return std::nullopt;
        if (row.capacity && (!governing || *row.capacity < *governing->capacity || std::isnan(*governing->capacity)))
            governing = &row;
    }
    return ScrewOption{screws.size, screws.count, screws.rows, governing ? *governing->capacity : inf,
                       governing ? governing->name : std::string()};
}

}  // namespace

CountVerdict count_verdict(const std::vector<CheckRow>& rows, std::string_view prefix, bool advisory_passes) {
    CountVerdict v;
    v.holds = true;
    for (const CheckRow& row : rows) {
        if (!decides_pattern(row.id, prefix) || row.pass || (advisory_passes && row.advisory)) continue;
        v.holds = false;
        switch (count_effect(row.id)) {
        case CountEffect::none: v.fixed = true; break;
        case CountEffect::shared_load: v.shared = true; break;
        case CountEffect::pitch: v.pitch = true; break;
        case CountEffect::other: break;
        }
    }
    return v;
}

// ---------------------------------------------------------------- winding layers

void size_winding_layers(CaseDesign& design, double p, double t_k, double least_wound_wall,
                         std::vector<std::string>& notes) {
    Tube& tube = design.tube;
    if (!tube.winding || !tube.winding->auto_) return;
    const std::optional<TubeLamina> lamina = lamina_at_temperature(design, t_k);
    if (!lamina) return;
    const Winding& w = *tube.winding;
    const double x = lamina->xt * lamina->knockdown;  // fibre stress the netting allows
    const double r_i = (tube.od - 2 * tube.wall) / 2;
    const double alpha = w.angle_deg * pi / 180;
    const double cos2 = std::cos(alpha) * std::cos(alpha);
    const double sin2 = std::sin(alpha) * std::sin(alpha);
    const double k = 1 - 0.5 * std::tan(alpha) * std::tan(alpha);
    const double need_netting = design.factors.df_ultimate * p;
    const double need_first_ply = design.factors.df_yield * p;

    Winding trial = w;
    std::optional<std::array<std::uint32_t, 2>> best;
    double best_t = inf;
    for (std::uint32_t n_h = 1; n_h <= 16; ++n_h) {
        for (std::uint32_t n_c = 0; n_c <= 16; ++n_c) {
            const double t_h = n_h * w.helical_layer_t;
            const double t_c = n_c * w.hoop_layer_t;
            const double t = t_h + t_c;
            if (t < least_wound_wall) continue;
            if (best && !(t < best_t - 1e-12)) continue;  // an equal wall keeps the fewer layers
            const double r_m = r_i + t / 2;
            // Netting: the helical fibres carry the axial load; the hoop
            // fibres the hoop load less what the helicals take of it.
            const double p_axial = 2 * x * t_h * cos2 / r_m;
            const double p_hoop = t_c > 0 ? (k > 0 ? x * t_c / (k * r_m) : inf) : x * t_h * sin2 / r_m;
            const double p_net = std::fmin(p_hoop, p_axial);
            if (std::isnan(p_net) || p_net < need_netting) continue;
            if (!w.sealed) {
                // Without a bladder, a cracked matrix leaks before the fibres break.
                trial.helical_layers = n_h;
                trial.hoop_layers = n_c;
                if (first_ply_failure(*lamina, trial, r_m).pressure < need_first_ply) continue;
            }
            best = {n_h, n_c};
            best_t = t;
        }
    }
    if (!best) {
        notes.push_back(fmt::format("No winding up to 16 helical and 16 hoop layers holds {}. Seal the wall with a "
                                    "liner bladder, or change the angle or the material.",
                                    psi_text(p)));
        return;
    }
    tube.winding->helical_layers = (*best)[0];
    tube.winding->hoop_layers = (*best)[1];
    tube.wall = best_t;
    tube.od = 2 * r_i + 2 * best_t;
}

// ---------------------------------------------------------------- threads

std::expected<void, std::string> size_thread(CaseDesign& design, int end, double p, double t_k) {
    Thread* thread = std::get_if<Thread>(&closure_of(design, end).retention);
    if (!thread) return {};
    if (thread->separate) {
        // The retainer bears on the closure where a thrust ring would.
        if (end == 0) design.forward.thrust_ring.reset();
        if (!thread->auto_ && thread->pitch > 0 && thread->engagement > 0) return {};
        return size_separate_retainer(design, end, *thread, p, t_k);
    }
    if (!thread->auto_) return {};
    return size_integral_thread(design, end, *thread, p, t_k);
}

// ---------------------------------------------------------------- snap ring

std::expected<void, std::string> size_snap_ring(CaseDesign& design, int end, double p, double t_k,
                                                std::vector<std::string>& notes) {
    SnapRing* ring = std::get_if<SnapRing>(&closure_of(design, end).retention);
    if (!ring || !ring->auto_ || ring->groove) return {};
    const Tube& tube = design.tube;
    const double f = end_load(design, p);
    const double b = tube.od - 2 * tube.wall;
    const std::vector<RetainingRing>& rings = catalog_table().rings;
    const std::vector<const RetainingRing*> near = catalog_rows_near(rings, b, std::fmax(0.005 * b, 0.000254));
    if (near.empty()) {
        notes.push_back(fmt::format("{}: the catalog has no internal retaining ring for a {} bore.", end_name(end),
                                    inch_length_text(b, 3)));
    } else {
        // The maker's thrust rating already holds its own factor.
        const auto holds = std::ranges::find_if(near, [f](const RetainingRing* r) { return r->thrust_ring >= f; });
        ring->ring = (holds != near.end() ? *holds : near.front())->id;
    }

    const auto named = std::ranges::find_if(rings, [&](const RetainingRing& r) { return r.id == ring->ring; });
    if (named == rings.end()) return {};
    ring->groove = std::array<double, 2>{b + tube.wall, named->groove_w};
    const auto tube_a = tube_strengths(design, t_k);
    if (!tube_a) return std::unexpected(tube_a.error());
    // The tube's end beyond the groove shears out along the groove's diameter.
    const double shear_u = design.factors.df_ultimate * f / (pi * named->groove_d * tube_a->fsu);
    const double shear_y = design.factors.df_yield * f / (pi * named->groove_d * 0.577 * tube_a->fty);
    const double e = std::fmax(std::fmax(std::fmax(shear_u, shear_y), 0.1 * tube.od), 0.00254);
    ring->edge = round_up(e, size_step(design));
    return {};
}

// ---------------------------------------------------------------- bond

std::expected<void, std::string> size_bond(CaseDesign& design, int end, double p, double t_k,
                                           std::vector<std::string>& notes) {
    Bonded* bond = std::get_if<Bonded>(&closure_of(design, end).retention);
    if (!bond || !bond->auto_) return {};
    const auto adhesive = find_material(bond->adhesive);
    if (!adhesive) return std::unexpected(adhesive.error());
    const auto layout = layout_closure(design, end, 0.00635);
    if (!layout) return std::unexpected(layout.error());

    const double need = design.factors.df_ultimate * end_load(design, p);
    auto length_at = [](int k) { return 0.00635 + k * in16; };
    int k = 0;
    for (; k < 199; ++k) {
        const BondCapacity c = bond_capacity(design, end, length_at(k), bond->bondline, *adhesive, *layout, t_k);
        // Past both load-transfer zones a longer bond carries no more.
        if (c.capacity >= need || length_at(k) - 1e-9 > c.effective_length) break;
    }
    const double length = length_at(k);
    if (need > bond_capacity(design, end, length, bond->bondline, *adhesive, *layout, t_k).capacity) {
        notes.push_back(fmt::format("{}: no bond length carries {} with {}; a longer bond adds nothing past its "
                                    "load-transfer zones. Pin the closure, or use a stronger adhesive.",
                                    end_name(end), psi_text(p), adhesive->get().name));
    }
    bond->length = length;
    return {};
}

// ---------------------------------------------------------------- screws and pins

bool decides_pattern(std::string_view id, std::string_view prefix) {
    return id.starts_with(prefix) && !id.ends_with("screws_in_graphite") &&
           (id.find("screw") != std::string_view::npos || id.find(".tube.") != std::string_view::npos ||
            id.find("closure.") != std::string_view::npos || id.find("carrier_wall") != std::string_view::npos);
}

std::vector<const ScrewSize*> pattern_sizes(const CaseDesign& design, ScrewHead head) {
    const std::vector<ScrewSize>& table = head == ScrewHead::dowel_pin ? pin_table() : catalog_table().screws;
    const std::vector<ScrewSize>& screws = catalog_table().screws;
    const bool metric = design.hardware == Hardware::metric;
    // An inch design takes the coarse thread where the catalog has one of the
    // same diameter.
    auto coarse_twin = [&](const ScrewSize& s) {
        return !metric && s.system == ThreadSystem::unf && std::ranges::any_of(screws, [&](const ScrewSize& c) {
                   return c.system == ThreadSystem::unc && std::fabs(c.d - s.d) <= 1e-6;
               });
    };
    std::vector<const ScrewSize*> sizes;
    for (const ScrewSize& s : table) {
        if ((s.system == ThreadSystem::metric) == metric && !coarse_twin(s)) sizes.push_back(&s);
    }
    std::ranges::stable_sort(sizes, [](const ScrewSize* a, const ScrewSize* b) {
        return total_order_key(a->d) != total_order_key(b->d) ? total_order_key(a->d) < total_order_key(b->d)
                                                              : total_order_key(a->pitch) < total_order_key(b->pitch);
    });
    return sizes;
}

std::expected<std::vector<ScrewOption>, std::string> screw_options_for_end(const CaseDesign& design, int end,
                                                                            double p, double t_k, bool list) {
    const Screws* screws = std::get_if<Screws>(&closure_of(design, end).retention);
    if (!screws) return std::vector<ScrewOption>{};
    const auto plate = bulkhead_plate(design, end, p, t_k);
    if (!plate) return std::unexpected(plate.error());
    const std::string_view prefix = end == 0 ? "fwd." : "aft.";
    const PartTemps temps{t_k, t_k, t_k, std::nullopt, std::nullopt};
    const double df_u = design.factors.df_ultimate;
    const double df_y = design.factors.df_yield;

    // The other end's layout reads nothing of this end's retention: lay it out once.
    CaseDesign trial = design;
    Screws& pattern = std::get<Screws>(closure_of(trial, end).retention);
    pattern.auto_ = false;
    const auto other = layout_closure(trial, 1 - end, *plate);

    std::vector<ScrewOption> options;
    if (!other) return options;
    // A trial changes only the pattern: the materials and their strengths
    // hold for every one, and only the rows that decide are made, without
    // texts.
    const auto materials = check_materials(trial);
    std::optional<CheckContext> context;
    if (materials) context.emplace(check_context(trial, *materials, temps, df_u, df_y, RowTexts::none));
    // With the materials found nothing below can fail; without them the
    // first size laid out fails as the search does.
    if (!list && context) return options;
    std::vector<CheckRow> rows;
    for (const ScrewSize* size : pattern_sizes(design, screws->head)) {
        // No more per row than fit round the tube three holes apart.
        const int n_max = std::min(48, saturate<int>(std::floor(pi * design.tube.od / (3 * size->clearance))));
        pattern.size = size->key;
        bool found = false;
        for (std::uint32_t rows_n = 1; rows_n <= 2 && !found; ++rows_n) {
            // The layout of a size in so many rows is the same for every
            // count but for the count itself.
            pattern.rows = rows_n;
            pattern.count = 4 * rows_n;
            auto here = layout_closure(trial, end, *plate);
            if (!here || n_max < 4) continue;
            if (!context) return std::unexpected(materials.error());
            std::uint32_t tried = 0;  // the count whose rows are in `rows`
            auto at = [&](std::uint32_t per_row) {
                tried = per_row;
                pattern.count = per_row * rows_n;
                set_screw_count(*here->screws, pattern.count);
                rows.clear();
                check_pattern_rows(*context, *here, p, rows);
                return count_verdict(rows, prefix, false);
            };
            if (const std::optional<std::uint32_t> per_row = fewest_holding(static_cast<std::uint32_t>(n_max), at)) {
                if (tried != *per_row) at(*per_row);
                if (auto option = passing_option(rows, prefix, pattern)) {
                    options.push_back(std::move(*option));
                    found = true;
                }
            }
        }
    }
    return options;
}

const ScrewOption* best_screw_option(const CaseDesign& design, const std::vector<ScrewOption>& options) {
    std::vector<double> d;
    d.reserve(options.size());
    double least = inf;
    for (const ScrewOption& o : options) {
        const ScrewSize* size = find_screw_size(o.size);
        d.push_back(size ? size->d : inf);
        least = std::fmin(least, d.back());
    }
    // A size above two and a half walls only when nothing smaller holds.
    const double limit = std::fmax(2.5 * design.tube.wall, least) + 1e-9;
    const ScrewOption* best = nullptr;
    double best_d = inf;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!(d[i] <= limit)) continue;
        const ScrewOption& o = options[i];
        const bool better = !best || o.count < best->count ||
                            (o.count == best->count && (o.rows < best->rows || (o.rows == best->rows && d[i] < best_d)));
        if (better) {
            best = &o;
            best_d = d[i];
        }
    }
    return best;
}

// ---------------------------------------------------------------- thrust ring

std::expected<void, std::string> size_thrust_ring(CaseDesign& design, double p, double t_k) {
    Closure& closure = design.forward;
    if (!closure.thrust_ring || !closure.thrust_ring->auto_ || std::holds_alternative<SnapRing>(closure.retention))
        return {};
    const auto material = find_material(closure.material);
    if (!material) return std::unexpected(material.error());
    const Allowables a = allowables_at(*material, t_k, design.factors.exposure_h);
    const double df_u = design.factors.df_ultimate;
    const double df_y = design.factors.df_yield;
    const double step = size_step(design);
    const double od = design.tube.od;
    const double thrust = p * thrust_per_pressure(design).value;

    // The lip: the annulus outside the tube that bears the thrust at yield.
    const double r = od / 2;
    const double w = std::sqrt(df_y * thrust / (pi * std::fmax(a.fty, 1.0)) + r * r) - r;
    const double lip = std::fmax(round_up(w, step), round_up(std::fmax(0.04 * od, 0.003175), step));

    // Bending: the ring as an annular plate clamped at the tube, the thrust
    // spread over its face.
    const double d_o = od + 2 * lip;
    const double nu = material->get().nu > 0 ? material->get().nu : 0.33;
    const double q = 1 / (pi / 4 * (d_o * d_o - od * od));
    const double m = ring_plate_moments(d_o / 2, od / 2, q, nu);
    const double sigma = std::fmin(a.ftu / df_u, a.fty / df_y);
    const double t_bend = std::sqrt(6 * m * thrust / sigma);
    // Shear through the ring at the tube's OD.
    const double t_shear = std::fmax(df_u * thrust / (pi * od * a.fsu), df_y * thrust / (pi * od * 0.577 * a.fty));
    const double t = std::fmax(std::fmax(t_shear, t_bend), 0.003175);

    closure.thrust_ring->thickness = round_up(t, step);
    closure.thrust_ring->lip = lip;
    return {};
}

// ---------------------------------------------------------------- the whole sizing

std::expected<AutoSized, std::string> auto_size_joints(const CaseDesign& design, double p, double t_k,
                                                       double least_wound_wall, PatternList list) {
    AutoSized out{design, {}, {}};
    CaseDesign& d = out.design;
    size_winding_layers(d, p, t_k, least_wound_wall, out.notes);

    for (int end = 0; end < 2; ++end) {
        std::expected<void, std::string> done;
        const Retention& retention = closure_of(d, end).retention;
        if (std::holds_alternative<Bonded>(retention)) {
            done = size_bond(d, end, p, t_k, out.notes);
        } else if (std::holds_alternative<Thread>(retention)) {
            done = size_thread(d, end, p, t_k);
        } else if (std::holds_alternative<SnapRing>(retention)) {
            done = size_snap_ring(d, end, p, t_k, out.notes);
        } else {
            const bool automatic = std::get<Screws>(closure_of(d, end).retention).auto_;
            auto options = screw_options_for_end(d, end, p, t_k, automatic || list == PatternList::every_end);
            if (!options) return std::unexpected(std::move(options.error()));
            Screws& screws = std::get<Screws>(closure_of(d, end).retention);
            if (screws.auto_) {
                if (const ScrewOption* best = best_screw_option(d, *options)) {
                    screws.size = best->size;
                    screws.count = best->count;
                    screws.rows = best->rows;
                } else {
                    // The pattern asked stays as the fallback, held to what a
                    // pattern set by hand may be: a row or two of at least one
                    // each, and no more a row than fit round the tube.
                    const std::uint32_t rows = std::clamp(screws.rows, 1u, 2u);
                    screws.count = std::clamp(screws.count, rows, rows * screws_per_row_ceiling(d.tube));
                    out.notes.push_back(fmt::format("{}: no screw size in the catalog holds {} in up to two rows. "
                                                    "Choose a thicker tube, a stronger material, or another retention.",
                                                    end_name(end), psi_text(p)));
                }
            }
            out.screw_options.emplace_back(end == 0 ? CaseEnd::forward : CaseEnd::aft, std::move(*options));
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }

    if (auto done = size_thrust_ring(d, p, t_k); !done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<AutoSized, std::string> size_retention(const CaseDesign& design, double p, double t_k,
                                                     PatternList list) {
    return grow_wound_wall(design, [&](double least) { return auto_size_joints(design, p, t_k, least, list); });
}

std::expected<AutoSized, std::string> grow_wound_wall(const CaseDesign& design, const SizingCall& size) {
    const std::optional<Winding>& w = design.tube.winding;
    const bool held_by_screws = std::holds_alternative<Screws>(design.forward.retention) ||
                                std::holds_alternative<Screws>(design.aft.retention);
    const bool can_grow = w && w->auto_ && held_by_screws;
    double least = 0;
    for (int tries = 1;; ++tries) {
        auto sized = size(least);
        if (!sized) return sized;
        const bool no_screw = std::ranges::any_of(
            sized->notes, [](const std::string& note) { return note.find("no screw size") != std::string::npos; });
        if (!no_screw || !can_grow || least > 0.008) return sized;
        // Ask for at least one more layer than the wall just found.
        const double next = sized->design.tube.wall + std::fmax(w->helical_layer_t, w->hoop_layer_t) - 1e-9;
        if (least + 1e-12 >= next) return sized;
        least = next;
        if (tries == 300) return size(least);
    }
}

double automatic_liner_thickness(double needed, Hardware hardware) {
    const double step = hardware == Hardware::imperial ? 0.000396875 : 0.0005;
    return step * std::ceil(std::fmax(needed, 0.00079375) / step - 1e-9);
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<ScrewOption>;

}  // namespace vessora
