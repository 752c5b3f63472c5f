// Whether an analysed design needs a fix, and which ends of a quick rating
// fail.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/checks.hpp"
#include "engine/sizing.hpp"
#include "engine/suggest/common.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

std::string_view prefix_of(CaseEnd end) { return end == CaseEnd::forward ? "fwd." : "aft."; }

}  // namespace

PartTemps capped_temps(const PartTemps& temps, double limit) {
    // A comparison with NaN is false on either side, so a NaN stays and a NaN
    // limit lowers nothing.
    auto cap = [limit](double t) { return t > limit ? limit : t; };
    PartTemps out = temps;
    out.tube = cap(temps.tube);
    out.forward = cap(temps.forward);
    out.aft = cap(temps.aft);
    if (out.tube_fwd) *out.tube_fwd = cap(*out.tube_fwd);
    if (out.tube_aft) *out.tube_aft = cap(*out.tube_aft);
    return out;
}

bool meets_meop(const CaseAnalysis& analysis) {
    const double p = analysis.meop;
    const double r = analysis.rating.meop;
    const double t = analysis.rating.temperature;
    // A broken analysis never meets: every number the test rests on must be one.
    if (std::isnan(p) || std::isnan(r) || std::isnan(t)) return false;
    if (0.999999999 * p > r) return false;
    const PartTemps& temps = analysis.temps;
    const bool nan_part = std::isnan(temps.tube) || std::isnan(temps.forward) || std::isnan(temps.aft) ||
                          (temps.tube_fwd && std::isnan(*temps.tube_fwd)) ||
                          (temps.tube_aft && std::isnan(*temps.tube_aft));
    if (nan_part) return false;

    const Factors& f = analysis.design.factors;
    const auto rows =
        check_tube(analysis.design, analysis.forward, analysis.aft, p, capped_temps(temps, t), f.df_ultimate, f.df_yield);
    return rows && std::ranges::all_of(*rows, passes);
}

bool fix_needed(const CaseAnalysis& analysis) { return !analysis.ok || !meets_meop(analysis); }

namespace suggest_detail {

namespace {

std::size_t failing_count(std::span<const CheckRow> rows) {
    return static_cast<std::size_t>(std::ranges::count_if(rows, [](const CheckRow& r) { return !passes(r); }));
}

}  // namespace

Standing standing_of(const CaseAnalysis& analysis) {
    return {meets_meop(analysis), analysis.rating.meop, failing_count(analysis.checks)};
}

Standing standing_of(const QuickRating& quick, double pressure) {
    return {meets_quickly(quick, pressure), quick.rating, failing_count(quick.rows)};
}

bool closer(const Standing& x, const Standing& y, double meop) {
    if (y.meets) return false;
    if (x.meets) return true;
    // Above the MEOP a rating brings nothing nearer; a rating that is not a number counts as none.
    auto counted = [meop](double r) {
        return std::isnan(r) ? -std::numeric_limits<double>::infinity() : std::fmin(r, meop);
    };
    const double rx = counted(x.rated);
    const double ry = counted(y.rated);
    const bool lower = rx < ry - 1e-9 * std::fabs(ry);
    const bool higher = std::isinf(ry) ? rx > ry : rx > ry + 1e-6 * std::fabs(ry);
    if (x.failing > y.failing || lower) return false;
    return x.failing < y.failing || higher;
}

}  // namespace suggest_detail

bool end_fails(const QuickRating& quick, CaseEnd end) {
    const std::string_view prefix = prefix_of(end);
    return std::ranges::any_of(quick.rows,
                               [&](const CheckRow& r) { return r.id.starts_with(prefix) && !passes(r); });
}

bool end_fails_fastener_checks(const QuickRating& quick, CaseEnd end) {
    const std::string_view prefix = prefix_of(end);
    return std::ranges::any_of(quick.rows,
                               [&](const CheckRow& r) { return decides_pattern(r.id, prefix) && !passes(r); });
}

std::vector<CaseEnd> failing_ends(const QuickRating& quick) {
    std::vector<CaseEnd> ends;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        if (end_fails(quick, end)) ends.push_back(end);
    }
    return ends;
}

std::vector<CaseEnd> failing_fastener_ends(const QuickRating& quick) {
    std::vector<CaseEnd> ends;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        const bool screws = std::holds_alternative<Screws>(closure_of(quick.design, end).retention);
        if (screws && end_fails_fastener_checks(quick, end)) ends.push_back(end);
    }
    return ends;
}

bool proof_records_equal(std::span<const ProofRecord> a, std::span<const ProofRecord> b) {
    return std::ranges::equal(a, b);
}

bool designs_equal(const CaseDesign& a, const CaseDesign& b) {
    // Every record of the design compares member by member, numbers by value.
    return a == b;
}

}  // namespace vessora
