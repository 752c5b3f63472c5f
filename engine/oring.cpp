/*
 * Picks an AS568 ring for a seal bore and works out the groove it sits in. oring_for_seal looks in
 * the process-wide cache first; on a miss, choose takes the named ring, else a reference ring,
 * else scans the catalog. Those paths all get their groove from gland_for_ring, which runs
 * gland_geometry on candidate depths and widths and tests each result with gland_passes. Lengths
 * are in metres, so inch figures are converted where they are used. The cache is the shared
 * mutable state, and its lock is held for look-ups and stores but not during the search.
 */
#include "engine/oring.hpp"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "engine/length_texts.hpp"
#include "engine/marks.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

std::string no_ring_fits(double seal_d) {
    return fmt::format("No AS568 ring fits a {} seal.", inches_mm_text(seal_d));
}

constexpr double inch = units::inch;
constexpr double psi = units::psi;
constexpr double thou2 = 5.08e-5;  // 0.002 in: the bore and groove tolerances

// The rings an outside maker of standard motor cases fits, preferred first.
struct ReferenceRow {
    std::string_view label;
    double bore_in;
    std::initializer_list<std::string_view> dashes;
};

const ReferenceRow reference_rows[] = {
    {"29 mm", 1.009, {"-020"}},
    {"38 mm", 1.334, {"-215", "-216"}},
    {"54 mm", 1.939, {"-223"}},
    {"76 mm", 2.753, {"-230"}},
    {"98 mm", 3.5, {"-236"}},
    {"114 mm", 4.0, {"-240"}},
    {"152 mm", 5.5, {"-354"}},
};

const ReferenceRow* reference_row_for(double seal_d) {
    for (const ReferenceRow& row : reference_rows) {
        // The tolerance is 0.05 in either way, so the 1.009 in row takes bores from 0.959 to 1.059
        // in. The rows lie more than 0.1 in apart, so at most one can match.
        if (std::abs(row.bore_in * inch - seal_d) <= 0.00127) return &row;
    }
    return nullptr;
}

bool row_lists(const ReferenceRow& row, std::string_view dash) {
    for (std::string_view d : row.dashes) {
        if (d == dash) return true;
    }
    return false;
}

std::string recommended_text(std::string_view dash, const ReferenceRow& row) {
    return fmt::format("Loki Research's AS568{} for {} cases", dash, row.label);
}

const ORing* find_ring(const Catalog& catalog, std::string_view dash) {
    for (const ORing& r : catalog.orings) {
        if (r.dash == dash) return &r;
    }
    return nullptr;
}


OringChoiceCache::Key cache_key(double seal_d, std::optional<std::string_view> dash) {
    // The dash is copied because the key outlives the caller's view. No dash is a different key
    // from any named one, even an empty one.
    return {std::bit_cast<std::uint64_t>(seal_d), dash ? std::optional<std::string>(*dash) : std::nullopt};
}

std::expected<GlandCheck, std::string> choose(double seal_d, std::optional<std::string_view> dash) {
    const Catalog& catalog = catalog_table();
    const ReferenceRow* ref = reference_row_for(seal_d);

    if (dash) {
        const ORing* ring = find_ring(catalog, *dash);
        if (!ring) return std::unexpected(fmt::format("O-ring {} is not in the AS568 table.", *dash));
        // The looser 7 percent stretch limit needs both a bore that matches a reference row and a
        // dash that row lists; otherwise the limit is 5.
        const bool reference = ref && row_lists(*ref, *dash);
        auto g = gland_for_ring(seal_d, *ring, reference ? 7.0 : 5.0);
        if (!g) return std::unexpected(fmt::format("No gland rule for O-ring {}.", *dash));
        // A named ring is never refused for its fit: the seal checks judge it.
        if (reference) g->recommended = recommended_text(*dash, *ref);
        return std::move(*g);
    }

    if (ref) {
        for (std::string_view d : ref->dashes) {
            const ORing* ring = find_ring(catalog, d);
            if (!ring) continue;
            auto g = gland_for_ring(seal_d, *ring, 7.0);
            // gland_for_ring may hand back a groove that fails, so the result is tested again
            // here, with the same limit it was searched with.
            if (g && gland_passes(*g, 7.0)) {
                g->recommended = recommended_text(d, *ref);
                return std::move(*g);
            }
        }
    }

    const double b = seal_d / inch;
    // The cross-section to aim for, by bore in inches: a 2.0 in bore falls in the second band and
    // prefers 0.103 in.
    const double preferred = b < 1.2   ? 0.001778
                             : b < 2.5 ? 0.0026162
                             : b < 3.6 ? 0.0035306
                             : b < 9   ? 0.005334
                                       : 0.006985;
    std::optional<GlandCheck> best;
    double best_distance = 0;
    double best_off_centre = 0;
    std::optional<GlandCheck> fallback;
    double fallback_penalty = 0;
    for (const ORing& ring : catalog.orings) {
        // Estimates the groove diameter from a depth of 0.75 of the cross-section on each side.
        // For a 2.0 in bore and a 0.103 in section it is 1.8455 in, so inside diameters from about
        // 1.648 to 1.8455 in go on to the full search. The negated test also drops a NaN.
        const double w = seal_d - 1.5 * ring.cs;
        if (!(ring.id < w + 1e-9 && ring.id > w / 1.12)) continue;
        auto g = gland_for_ring(seal_d, ring, 5.0);
        if (!g || !(g->stretch_pct >= 0 && g->stretch_pct <= 8)) continue;
        // Steps of 0.03 in away from the preferred cross-section.
        const double distance = std::round(std::abs(ring.cs - preferred) / 7.62e-4);
        // The squeeze row holds the nominal squeeze to the rule's band, so a
        // ring outside it is only a fallback.
        const bool good = g->squeeze_max_pct <= 30 && g->fill_max_pct <= 90 && g->stretch_pct <= 5 &&
                          g->squeeze_min_pct >= 13 && g->squeeze_min >= 1.778e-4 && g->stretch_pct >= 1 &&
                          g->squeeze_pct >= g->rule.squeeze_min_pct && g->squeeze_pct <= g->rule.squeeze_max_pct;
        // These limits are those of gland_passes at 5 percent stretch, plus the rule's own squeeze
        // band, so a change to one set concerns the other.
        if (good) {
            const double off_centre = std::abs(g->stretch_pct - 2.5);
            // Distance is a rounded whole number, so comparing it with == is exact. Within one
            // step the stretch nearer 2.5 percent wins: 3 percent (0.5 off) beats 1.5 percent (1.0
            // off). A full tie keeps the earlier catalog ring.
            if (!best || distance < best_distance || (distance == best_distance && off_centre < best_off_centre)) {
                best = std::move(*g);
                best_distance = distance;
                best_off_centre = off_centre;
            }
        } else {
            // Adds the size steps to the percentage points by which each limit is missed. One step
            // away with 6 percent stretch and 92 percent fill scores 1 + 1 + 2 = 4; the lowest
            // score is kept.
            const double penalty = distance + std::fmax(1 - g->stretch_pct, 0.0) + std::fmax(g->fill_max_pct - 90, 0.0) +
                                   std::fmax(g->stretch_pct - 5, 0.0) + std::fmax(13 - g->squeeze_min_pct, 0.0) +
                                   std::fmax(g->squeeze_max_pct - 30, 0.0);
            if (!fallback || penalty < fallback_penalty) {
                fallback = std::move(*g);
                fallback_penalty = penalty;
            }
        }
    }
    if (best) return std::move(*best);
    if (fallback) return std::move(*fallback);
    return std::unexpected(no_ring_fits(seal_d));
}

}  // namespace

double stretch_reduction(double stretch) {
    const double s = stretch;
    // At 2 percent stretch this gives -0.005 + 2.38 - 0.76 - 0.008 + 0.128 = 1.735 percent. The
    // floor at zero matters for an unstretched ring, where the constant term alone would be
    // negative.
    if (s <= 3) return std::fmax(-0.005 + 1.19 * s - 0.19 * s * s - 0.001 * s * s * s + 0.008 * s * s * s * s, 0.0);
    return 0.56 + 0.59 * s - 0.0046 * s * s;
}

double cross_section_tolerance(double cs) {
    if (cs < 0.12 * inch) return 7.62e-5;
    if (cs < 0.17 * inch) return 1.016e-4;
    if (cs < 0.24 * inch) return 1.27e-4;
    return 1.524e-4;
}

double extrusion_gap_limit(double pressure, std::uint32_t hardness) {
    static constexpr std::array<double, 6> pressures = {500, 800, 1000, 1500, 2000, 3000};
    static constexpr std::array<double, 6> hard = {0.024, 0.021, 0.019, 0.014, 0.010, 0.007};
    static constexpr std::array<double, 6> middle = {0.021, 0.016, 0.012, 0.008, 0.005, 0.003};
    static constexpr std::array<double, 6> soft = {0.017, 0.010, 0.008, 0.0045, 0.002, 0.0005};
    const auto& gaps = hardness >= 85 ? hard : hardness >= 75 ? middle : soft;
    const double p = pressure / psi;
    // NaN fails each comparison below and would otherwise reach the last return as an ordinary
    // finite gap.
    if (std::isnan(p)) return p;
    if (p <= pressures.front()) return gaps.front() * inch;
    if (p > pressures.back()) return gaps.back() * inch;
    for (std::size_t i = 0; i + 1 < pressures.size(); ++i) {
        if (p <= pressures[i + 1]) {
            // At 1250 psi and hardness 70, t is 0.5 between 0.008 and 0.0045 in, which gives
            // 0.00625 in. Outside 500 to 3000 psi the end values hold, with no extrapolation.
            const double t = (p - pressures[i]) / (pressures[i + 1] - pressures[i]);
            return (gaps[i] + t * (gaps[i + 1] - gaps[i])) * inch;
        }
    }
    return gaps.back() * inch;  // not reached: the last column bounds p
}

GlandCheck gland_geometry(double seal_d, const ORing& ring, const GlandRule& rule, double a, double w) {
    const double id = ring.id;
    const double cs = ring.cs;
    // The bore lies between D and D + 0.002 in; the groove root between
    // g_min and g_min + 0.002 in, so `a` is the largest radial depth.
    const double g_min = seal_d + thou2 - 2 * a;
    // With a 2.0 in bore and a = 0.080 in, the groove root runs from 1.842 to 1.844 in. The mean
    // depth is then 0.079 in and the smallest 0.078 in, which is where the offsets on depth and
    // a_min come from.
    const double g_max = g_min + thou2;
    const double groove_d = (g_min + g_max) / 2;
    const double depth = a - 2.54e-5;
    const double a_min = a - thou2;

    const double t = 0.004 * id + 1.016e-4;
    const double c_tol = cross_section_tolerance(cs);

    // A ring larger than its groove counts as zero stretch. The extremes pair the largest groove
    // with the smallest ring and the smallest groove with the largest ring.
    const double s_nom = std::fmax((groove_d - id) / id * 100, 0.0);
    const double s_max = std::fmax((g_max - (id - t)) / (id - t) * 100, 0.0);
    const double s_min = std::fmax((g_min - (id + t)) / (id + t) * 100, 0.0);

    const double c_nom = cs * (1 - stretch_reduction(s_nom) / 100);
    // The thinnest section combines the low tolerance with the most stretch, and the thickest the
    // high tolerance with the least. Squeeze and fill below take their worst cases from these two.
    const double c_lo = (cs - c_tol) * (1 - stretch_reduction(s_max) / 100);
    const double c_hi = (cs + c_tol) * (1 - stretch_reduction(s_min) / 100);

    GlandCheck g;
    g.kind = GlandKind::piston;
    g.oring = ring;
    g.seal_d = seal_d;
    g.groove_d = groove_d;
    g.groove_w = w;
    g.depth = depth;
    g.squeeze_pct = (c_nom - depth) / c_nom * 100;
    g.squeeze_min_pct = (c_lo - a) / c_lo * 100;
    g.squeeze_max_pct = (c_hi - a_min) / c_hi * 100;
    // This one is a length in metres, not a percentage; gland_passes checks it beside the
    // percentage so that a thin ring still has a real amount of squeeze.
    g.squeeze_min = c_lo - a;
    const double quarter_pi = std::numbers::pi / 4;
    g.fill_pct = (quarter_pi * c_nom * c_nom) / (depth * w) * 100;
    g.fill_max_pct = (quarter_pi * c_hi * c_hi) / (a_min * (w - 6.35e-5)) * 100;
    g.stretch_pct = s_nom;
    g.rule = rule;
    g.recommended.reset();
    return g;
}

GlandDepths gland_depths(const GlandCheck& gland, double b_min, double b_max) {
    const double groove_lo = gland.groove_d - thou2 / 2;
    const double groove_hi = gland.groove_d + thou2 / 2;
    // The shallowest groove pairs the smallest bore with the largest groove root. A rod gland's
    // groove lies outside the bore, so its differences are taken the other way round.
    if (gland.kind == GlandKind::piston) return {(b_min - groove_hi) / 2, (b_max - groove_lo) / 2};
    return {(groove_lo - b_max) / 2, (groove_hi - b_min) / 2};
}

bool gland_passes(const GlandCheck& g, double stretch_limit) {
    // Squeeze and fill are judged at their worst cases, stretch at its nominal value. A NaN in a
    // tested figure fails.
    return g.squeeze_min_pct >= 13 && g.squeeze_max_pct <= 30 && g.squeeze_min >= 1.778e-4 && g.fill_max_pct <= 90 &&
           g.stretch_pct >= 1 && g.stretch_pct <= stretch_limit;
}

std::optional<GlandCheck> gland_for_ring(double seal_d, const ORing& ring, double stretch_limit) {
    const auto& rules = catalog_table().glands;
    const GlandRule* rule = nullptr;
    for (const GlandRule& r : rules) {
        // The nearest cross-section wins and a tie keeps the earlier rule. The check after the
        // loop refuses an empty table or a nearest rule 0.5 mm or more away.
        if (!rule || std::abs(r.cs - ring.cs) < std::abs(rule->cs - ring.cs)) rule = &r;
    }
    if (!rule || !(std::abs(rule->cs - ring.cs) < 5e-4)) return std::nullopt;

    const double mid_w = (rule->width_min + rule->width_max) / 2;
    GlandCheck first = gland_geometry(seal_d, ring, *rule, rule->depth_max, mid_w);
    if (gland_passes(first, stretch_limit)) return first;

    static constexpr double offsets_in[] = {0, 0.005, 0.01, 0.02};
    const double mid_squeeze = (rule->squeeze_min_pct + rule->squeeze_max_pct) / 2;
    std::optional<GlandCheck> best;
    double best_score = 0;
    for (int k = 0; k <= 40; ++k) {
        // Tries depths from 0.66 to 0.86 of the cross-section, each at four widths.
        const double a = (0.66 + 0.005 * k) * ring.cs;
        for (double off : offsets_in) {
            GlandCheck g = gland_geometry(seal_d, ring, *rule, a, mid_w + off * inch);
            if (!gland_passes(g, stretch_limit)) continue;
            // In percentage points from the middle of the rule's squeeze band: 0.02 in of extra
            // width costs 2, and each percent of stretch over 5 costs 4. The stretch term counts
            // only when the caller's limit is above 5.
            const double score =
                std::abs(g.squeeze_pct - mid_squeeze) + 100 * off + 4 * std::fmax(g.stretch_pct - 5, 0.0);
            if (!best || score < best_score) {
                best = std::move(g);
                best_score = score;
            }
        }
    }
    if (best) return best;
    // Nothing passed, so the caller gets a failing groove and must test it if it needs a passing
    // one.
    return first;
}

OringChoiceCache& oring_choice_cache() {
    static OringChoiceCache cache;
    return cache;
}

std::expected<GlandCheck, std::string> oring_for_seal(double seal_d, std::optional<std::string_view> dash) {
    // The cache outlives the command: it keeps its texts unmarked, and the
    // one refusal with a figure is written again for each caller.
    auto marked_again = [&](std::expected<GlandCheck, std::string> answer) {
        if (!answer && answer.error() == without_marks(no_ring_fits(seal_d))) return answer = std::unexpected(no_ring_fits(seal_d));
        return answer;
    };
    OringChoiceCache& cache = oring_choice_cache();
    OringChoiceCache::Key key = cache_key(seal_d, dash);
    {
        std::lock_guard hold(cache.lock);
        // The stored answer is copied into marked_again's parameter while the lock is held, so a
        // later clear cannot touch what the caller receives.
        if (auto it = cache.choices.find(key); it != cache.choices.end()) return marked_again(it->second);
    }
    // The search runs unlocked: two callers may work out the same key, and
    // the later store wins with an equal answer.
    auto answer = [&] {
        // The scope lasts only for this lambda, so it has ended before marked_again writes the
        // caller's text.
        const MarkScope plain(nullptr);
        return choose(seal_d, dash);
    }();
    {
        std::lock_guard hold(cache.lock);
        if (cache.choices.size() > oring_cache_limit) cache.choices.clear();
        // The answer is copied because it is returned below; the key has no further use and is
        // moved.
        cache.choices.insert_or_assign(std::move(key), answer);
    }
    return marked_again(std::move(answer));
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<GlandCheck>;

}  // namespace vessora
