// The screw and pin pattern search of one end and the pattern changes made
// from it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "engine/checks.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/sizing.hpp"
#include "engine/sizing/fewest.hpp"
#include "engine/suggest/common.hpp"
#include "engine/util.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

// The diameter of a catalog screw or dowel pin key, 0 for neither.
double size_diameter(std::string_view key) {
    const ScrewSize* s = find_screw_size(key);
    return s ? s->d : 0.0;
}

// The test is negated so that a NaN difference counts as equal; factors within 1e-9 of each other,
// such as 2.5 and 2.5000000001, are the same edge.
bool same_edge(double a, double b) { return !(std::fabs(a - b) > 1e-9); }

// One series of a search: a size, its rows and an edge factor, counted up
// from 4 per row to the first that holds.
struct Series {
    // Borrowed from what pattern_sizes returns, not owned by the series.
    const ScrewSize* size = nullptr;
    std::uint32_t rows = 0;
    double edge_factor = 0;
    // Upper limit of the per-row count, from most_per_row for this size's clearance hole.
    std::uint32_t n_max = 0;
};

}  // namespace

namespace suggest_detail {

// The end must hold screws: std::get throws for any other retention, so end_pattern tests for them
// first. The options stay empty here and are filled by the search.
EndPattern current_pattern(const QuickRating& rated, CaseEnd end) {
    const Screws& s = std::get<Screws>(closure_of(rated.design, end).retention);
    const ClosureLayout& layout = layout_of(rated, end);
    EndPattern p;
    p.size = s.size;
    // A key that is not in the catalog gives 0, and then every option with a real diameter counts
    // as larger in acceptable.
    p.diameter = size_diameter(s.size);
    p.edge_factor = s.edge_factor;
    p.end_length = layout.layout.face + layout.layout.length;
    // The clamp to one or two rows also keeps the divisions on the next line from dividing by
    // zero.
    p.rows = std::clamp(s.rows, 1u, 2u);
    // Rounds up, so an uneven count is described by its fuller row: 9 screws in 2 rows give 4 + 1
    // = 5 per row.
    p.per_row = s.count / p.rows + (s.count % p.rows != 0 ? 1 : 0);
    p.end = end;
    return p;
}

// Each change must have a non-null was, since it is dereferenced for the old pattern and the end's
// name. Only a pair of changes can be merged into one line.
std::vector<std::string> pattern_lines(std::span<const PatternChange> changes) {
    auto line = [](const PatternChange& c) {
        const EndPattern& w = *c.was;
        return fmt::format("{}{}{} (was {})", c.word, c.word.empty() ? "" : ", ",
                           pattern_text(c.now.size, c.now.per_row, c.now.rows, c.now.edge_factor),
                           pattern_text(w.size, w.per_row, w.rows, w.edge_factor));
    };
    std::vector<std::string> out;
    if (changes.size() == 2) {
        const PatternChange& a = changes[0];
        const PatternChange& b = changes[1];
        // Both the new and the old patterns must match, because the merged line prints both from
        // the first change alone. End lengths are not compared, as the text does not show them.
        const bool alike = a.now.size == b.now.size && a.now.per_row == b.now.per_row && a.now.rows == b.now.rows &&
                           same_edge(a.now.edge_factor, b.now.edge_factor) && a.was->size == b.was->size &&
                           a.was->per_row == b.was->per_row && a.was->rows == b.was->rows &&
                           same_edge(a.was->edge_factor, b.was->edge_factor);
        if (alike) {
            out.push_back("Both closures: " + line(a));
            return out;
        }
    }
    for (const PatternChange& c : changes) out.push_back(fmt::format("{}: {}", end_name(c.was->end), line(c)));
    return out;
}

std::string length_note(CaseEnd end) {
    return fmt::format("{}: its length is sized again for the new rows (it was fixed).", end_name(end));
}

}  // namespace suggest_detail

// The factor itself comes first, then the multiples of 0.5 above it up to 4: 2.3 gives f = 2.0 and
// the ladder 2.3, 2.5, 3.0, 3.5, 4.0. A factor of 4 or more gives only itself. Since f + 0.5 lies
// above e0, the first rung never repeats it.
std::vector<double> edge_ladder(double e0) {
    std::vector<double> ladder{e0};
    const double f = std::floor(2 * e0) / 2;
    // The slack keeps a rung that lands on the limit. A NaN factor leaves the limit at 4, but its
    // rungs are NaN too and the negated test below ends the loop at once.
    const double top = std::fmax(e0, 4.0) + 1e-9;
    double last = f;
    for (int k = 1;; ++k) {
        const double e = f + 0.5 * k;
        // The second test ends the ladder where half a step no longer counts.
        if (!(e <= top) || !(e > last)) break;
        ladder.push_back(e);
        last = e;
    }
    return ladder;
}

std::uint32_t most_per_row(double od, double hole_d) {
    // Spaces the holes at least three hole diameters apart around the circumference, with a cap of
    // 48. An od of 0.1 and a hole of 0.005 give 0.314 / 0.015 = 20.9, so 20.
    return std::min(saturate<std::uint32_t>(std::floor(std::numbers::pi * od / (3 * hole_d))), 48u);
}

std::string pattern_text(std::string_view size, std::uint32_t per_row, std::uint32_t rows, double edge_factor) {
    return fmt::format("{} × {} in {} row{}, edge {} D", per_row * rows, size, rows, rows == 1 ? "" : "s",
                       fixed(edge_factor, 1));
}

// Returns at most one pattern per series, the fewest per row that holds, in the order size, rows,
// edge. The override replaces the screws the search starts from, but the closure must still hold
// screws of its own. Empty when it does not or when the materials cannot be checked.
std::vector<FastenerPattern> search_fastener_pattern(const QuickRating& rated, CaseEnd end, double pressure,
                                                     const std::optional<Screws>& override, const SearchRun& run) {
    const CaseDesign& design = rated.design;
    const Closure& closure = closure_of(design, end);
    const Screws* own = std::get_if<Screws>(&closure.retention);
    if (!own) return {};
    const Screws& working = override ? *override : *own;
    const std::string_view prefix = end == CaseEnd::forward ? "fwd." : "aft.";
    const std::vector<double> ladder = edge_ladder(working.edge_factor);
    const double t = wall_temp_limit(design);
    const PartTemps temps{t, t, t, std::nullopt, std::nullopt};
    const double plate = closure.plate.value_or(0.00635);
    // Sizes go up to 2.5 wall thicknesses, or up to the working size if that is larger, so the
    // present diameter is never ruled out here. A wall of 0.002 allows 0.005.
    const double d_limit = std::fmax(2.5 * design.tube.wall, size_diameter(working.size)) + 1e-9;

    std::vector<Series> series;
    for (const ScrewSize* size : pattern_sizes(design, working.head)) {
        if (!(size->d <= d_limit)) continue;
        const std::uint32_t n_max = most_per_row(design.tube.od, size->clearance);
        for (const std::uint32_t rows : {1u, 2u}) {
            // This nesting fixes the order of the options, which settles ties in pick.
            for (const double e : ladder) series.push_back(Series{size, rows, e, n_max});
        }
    }

    // Every trial changes only this end's screws, so the materials hold for
    // all of them; without them no trial can be checked.
    const auto materials = check_materials(design);
    if (!materials) return {};

    // Each series works on its own copy. The count is the only thing that
    // changes along a series, and the layout reads it only into the screw
    // layout's count: the end is laid out once and recounted. Of the check
    // table, only the end's rows that decide a pattern are made, without
    // texts, and only at the counts that can still be the fewest that holds.
    std::vector<std::optional<FastenerPattern>> found(series.size());
    parallel_for(series.size(), run, [&](std::size_t i) {
        const Series& s = series[i];
        CaseDesign trial = design;
        Closure& c = closure_of(trial, end);
        // A fixed length would hold the old rows' length; without it the layout sizes the end for
        // this series' rows and edge. The candidates clear it in the same way.
        c.length.reset();
        Screws pattern = working;
        pattern.auto_ = false;
        pattern.size = s.size->key;
        pattern.edge_factor = s.edge_factor;
        pattern.rows = s.rows;
        // A starting count for the layout; each trial overwrites it before the rows are checked.
        pattern.count = 4 * s.rows;
        c.retention = pattern;
        // Taken after the assignment above, because it refers to the screws inside the variant.
        // Giving c.retention another kind of value later would leave it dangling.
        Screws& counted = std::get<Screws>(c.retention);
        std::optional<ClosureLayout> here;
        const Factors& f = trial.factors;
        const CheckContext context = check_context(trial, *materials, temps, f.df_ultimate, f.df_yield, RowTexts::none);
        std::vector<CheckRow> rows;
        auto at = [&](std::uint32_t per_row) {
            return timed(run, SearchCall::pattern_trial, [&] {
                // Laid out on the first trial and kept for the rest of the series. A failed layout
                // leaves this empty and reports the trial as not laid out.
                if (!here) {
                    auto laid = layout_closure(trial, end_index(end), plate);
                    if (!laid) return CountVerdict{.laid_out = false};
                    here = std::move(*laid);
                }
                // The count stands in both the trial design and the finished layout, and the two
                // must agree before the check rows are made.
                counted.count = per_row * s.rows;
                set_screw_count(*here->screws, counted.count);
                rows.clear();
                check_pattern_rows(context, *here, pressure, rows);
                return count_verdict(rows, prefix, true);
            });
        };
        // A series in which no count holds leaves its slot empty and is dropped below.
        if (const std::optional<std::uint32_t> per_row = fewest_holding(s.n_max, at)) {
            // The closure's length, the same for every count.
            found[i] = FastenerPattern{s.size->key, s.size->d, s.edge_factor, here->layout.face + here->layout.length,
                                       *per_row, s.rows};
        }
    });

    std::vector<FastenerPattern> options;
    for (auto& f : found) {
        if (f) options.push_back(std::move(*f));
    }
    return options;
}

// Nothing for an end without screws. An end with screws but no workable pattern still returns,
// with empty options.
std::optional<EndPattern> end_pattern(const QuickRating& rated, double pressure, CaseEnd end, const SearchRun& run) {
    if (!std::holds_alternative<Screws>(closure_of(rated.design, end).retention)) return std::nullopt;
    EndPattern p = current_pattern(rated, end);
    p.options = search_fastener_pattern(rated, end, pressure, std::nullopt, run);
    return p;
}

// ---------------------------------------------------------------- pattern changes

namespace {

// What a strategy lets change and what its pick must do.
struct Strategy {
    std::string_view title;
    std::string_view pin_title;
    // A flag permits a change but does not require it; the rule below says which change must
    // happen.
    bool size, per_row, rows, edge;  // may change
    enum class Rule { more_per_row, larger, more_rows, other_edge, none } rule;
};

// Candidates come out in this order. The last entry permits every change and has no rule, so its
// pick may equal that of an earlier entry.
constexpr Strategy STRATEGIES[] = {
    {"More screws per row", "More pins per row", false, true, false, false, Strategy::Rule::more_per_row},
    {"Larger screws", "Larger pins", true, true, false, false, Strategy::Rule::larger},
    {"A second row of screws", "A second row of pins", false, true, true, false, Strategy::Rule::more_rows},
    {"More edge distance", "More edge distance", false, false, false, true, Strategy::Rule::other_edge},
    {"More edge distance and screws", "More edge distance and pins", false, true, false, true,
     Strategy::Rule::other_edge},
    {"A new screw pattern", "A new pin pattern", true, true, true, true, Strategy::Rule::none},
};

// Which of size, per row, rows and edge factor differ from the current pattern.
struct Changed {
    bool size, per_row, rows, edge;
    // Each bool adds as 0 or 1, so a new size and a new edge give 2.
    int count() const { return size + per_row + rows + edge; }
};

Changed changed(const EndPattern& cur, const FastenerPattern& o) {
    return {o.size != cur.size, o.per_row != cur.per_row, o.rows != cur.rows, !same_edge(o.edge_factor, cur.edge_factor)};
}

bool acceptable(const Strategy& s, const EndPattern& cur, const FastenerPattern& o) {
    const Changed c = changed(cur, o);
    if ((c.size && !s.size) || (c.per_row && !s.per_row) || (c.rows && !s.rows) || (c.edge && !s.edge)) return false;
    // The current pattern is itself among the series searched, and it is no change.
    if (c.count() == 0) return false;
    switch (s.rule) {
    case Strategy::Rule::more_per_row: return o.per_row > cur.per_row;
    case Strategy::Rule::larger: return o.diameter > cur.diameter + 1e-9;
    case Strategy::Rule::more_rows: return o.rows > cur.rows;
    // Any different edge is enough: the ladder starts at the current factor and only rises, so an
    // option from end_pattern that differs has more edge distance.
    case Strategy::Rule::other_edge: return c.edge;
    case Strategy::Rule::none: return true;
    }
    return false;
}

// The best acceptable option: the fewest attributes changed, the shortest
// end, the fewest fasteners, the smallest diameter, then the first.
const FastenerPattern* pick(const Strategy& s, const EndPattern& cur) {
    const FastenerPattern* best = nullptr;
    auto key = [&](const FastenerPattern& o) {
        return std::tuple(changed(cur, o).count(), total_order_key(o.end_length), o.per_row * o.rows,
                          total_order_key(o.diameter));
    };
    for (const FastenerPattern& o : cur.options) {
        // The strict comparison keeps the earlier option on a tie. The key compares left to right,
        // so one changed attribute beats two even if its end is longer.
        if (acceptable(s, cur, o) && (!best || key(o) < key(*best))) best = &o;
    }
    return best;
}

bool dowel_pins(const CaseDesign& design, CaseEnd end) {
    const auto* s = std::get_if<Screws>(&closure_of(design, end).retention);
    return s && s->head == ScrewHead::dowel_pin;
}

}  // namespace

std::vector<FixCandidate> pattern_changes(const CaseDesign& design, const QuickRating& rated, double pressure,
                                          const SearchRun& run) {
    std::vector<EndPattern> current;
    for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
        // Only ends that fail their fastener checks are searched, so an end that passes keeps its
        // pattern.
        if (!end_fails_fastener_checks(rated, end)) continue;
        if (auto p = end_pattern(rated, pressure, end, run)) current.push_back(std::move(*p));
    }
    return pattern_candidates(design, rated, current);
}

// Builds at most one candidate per strategy, each on a fresh copy of the design. The picks point
// into current, which must outlive the call; the candidates keep only finished text and values.
std::vector<FixCandidate> pattern_candidates(const CaseDesign& design, const QuickRating& rated,
                                             std::span<const EndPattern> current) {
    std::vector<FixCandidate> out;
    if (current.empty()) return out;
    for (const Strategy& strategy : STRATEGIES) {
        std::vector<const FastenerPattern*> picks;
        for (const EndPattern& cur : current) {
            const FastenerPattern* p = pick(strategy, cur);
            if (!p) break;
            picks.push_back(p);
        }
        // A strategy must have a pick for every end given, or it is dropped whole, so no candidate
        // mends one end and leaves the other.
        if (picks.size() != current.size()) continue;

        FixCandidate c;
        c.design = design;
        std::vector<std::string> notes;
        // Collects the kinds of change over all ends. If one end changes size and the other size
        // and per row, the change count is 2, not 3.
        Changed any{false, false, false, false};
        bool all_pins = true;
        MakingStep step{StepKind::fastener_holes, {}, {}};
        for (std::size_t i = 0; i < picks.size(); ++i) {
            const EndPattern& cur = current[i];
            const FastenerPattern& p = *picks[i];
            Closure& closure = closure_of(c.design, cur.end);
            // Must be read before the length is cleared below, or the note would never be written.
            if (closure.length) {
                notes.push_back(length_note(cur.end));
            }
            // What the change keeps comes from the screws as rated.
            const auto* rated_screws = std::get_if<Screws>(&closure_of(rated.design, cur.end).retention);
            const Screws resolved = rated_screws ? *rated_screws : Screws{};
            // Filled by position, so the order must follow the fields of Screws. The count is full
            // rows: 5 per row in 2 rows gives 10, even where the end had 9.
            closure.retention = Screws{false,
                                       p.size,
                                       p.per_row * p.rows,
                                       p.rows,
                                       p.edge_factor,
                                       resolved.row_pitch_factor,
                                       resolved.head,
                                       resolved.shear_plane,
                                       resolved.engagement_factor};
            closure.length.reset();
            const Changed ch = changed(cur, p);
            any = {any.size || ch.size, any.per_row || ch.per_row, any.rows || ch.rows, any.edge || ch.edge};
            // One end with ordinary screws is enough to give the whole candidate the screw title.
            all_pins = all_pins && dowel_pins(rated.design, cur.end);
            step.ends.push_back(cur.end);
        }

        std::vector<PatternChange> changes;
        // The pointers to the old patterns are needed only until pattern_lines has turned them
        // into text.
        for (std::size_t i = 0; i < picks.size(); ++i) changes.push_back(PatternChange{&current[i], *picks[i], {}});
        c.changes = pattern_lines(changes);
        c.changes.insert(c.changes.end(), notes.begin(), notes.end());
        c.title = all_pins ? strategy.pin_title : strategy.title;
        c.steps.push_back(std::move(step));
        c.change_count = static_cast<std::uint32_t>(any.count());
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace vessora
