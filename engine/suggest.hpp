// Fix suggestions: the search for changes that make a case that fails at its
// MEOP meet it (fastener patterns, screws and dowel pins swapped, a thicker
// catalog tube, a snap ring, a threaded retainer, pairs of a thicker tube
// with one of those, stronger closures), the candidate and card records it
// hands on, and how it rates, refits, files and ranks them. The code sits in
// engine/suggest/; this header is its front door.
//
// Every candidate is a whole copy of a design. The search's work splits over
// threads (the series of a pattern search, the rating of candidates, the full
// analyses) and is joined in list order, so one thread and many give the same
// answer to the byte.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/record.hpp"

namespace vessora {

struct CaseLoads;

// ---------------------------------------------------------------- how a search runs

// The kinds of call a fix search spends its time in.
enum class SearchCall : std::uint8_t {
    pattern_trial,  // one closure layout and check table of a pattern search
    quick_rating,
    aft_resize,     // the throat insert or nozzle carrier sized again
    full_analysis,
    card,           // a suggestion card with its capped check runs
};
inline constexpr std::size_t SEARCH_CALL_KINDS = 5;

// How many calls of each kind a search made and the time they took, summed
// over threads (ns).
struct SearchCounts {
    std::array<std::atomic<std::uint64_t>, SEARCH_CALL_KINDS> calls{};
    std::array<std::atomic<std::uint64_t>, SEARCH_CALL_KINDS> nanos{};
};

// Threads the search may use (0: one per hardware thread), and where it
// counts its calls (none: not counted).
struct SearchRun {
    unsigned threads = 0;
    SearchCounts* counts = nullptr;
};

// ---------------------------------------------------------------- fix test and failing ends

// The part temperatures with each lowered to `limit` where it is higher: a
// NaN temperature stays NaN, and a NaN limit leaves every one as it is.
PartTemps capped_temps(const PartTemps& temps, double limit);

// Whether the analysed design holds its MEOP: its rating reaches the MEOP
// (within a billionth) and every check passes, or is advisory, at the MEOP
// with the parts no hotter than the rating's temperature. False when the
// MEOP, the rating, its temperature or a part temperature is not a number.
bool meets_meop(const CaseAnalysis& analysis);

// Whether the analysed design wants a change: it does not hold its MEOP, or
// it does but some check still fails (a part hotter than it may get, the
// liner's): a case that does not read ok is never one that needs nothing.
bool fix_needed(const CaseAnalysis& analysis);

// A non-advisory row of the end ("fwd." or "aft.") fails.
bool end_fails(const QuickRating& quick, CaseEnd end);

// A non-advisory row of the end that the fasteners answer for fails.
bool end_fails_fastener_checks(const QuickRating& quick, CaseEnd end);

// The ends, forward first, for which end_fails holds.
std::vector<CaseEnd> failing_ends(const QuickRating& quick);

// The ends held by screws or dowel pins for which end_fails_fastener_checks
// holds, forward first.
std::vector<CaseEnd> failing_fastener_ends(const QuickRating& quick);

// Two proof lists of equal length, record by record.
bool proof_records_equal(std::span<const ProofRecord> a, std::span<const ProofRecord> b);

// ---------------------------------------------------------------- candidates

// One step of making a change: the closure ends it works on, or its text.
enum class StepKind : std::uint8_t {
    fastener_holes,
    tube_order,
    ring_groove,
    retainer_thread,
    closure_bar,
    insulator_disc,
    liner,
};

struct MakingStep {
    StepKind kind = StepKind::fastener_holes;
    std::vector<CaseEnd> ends;  // fastener_holes, ring_groove, retainer_thread
    std::string text;           // tube_order, closure_bar, insulator_disc, liner
    bool operator==(const MakingStep&) const = default;
};

// One proposed change (or a pair) with the changed design, what to tell the
// user and how to make it.
struct FixCandidate {
    CaseDesign design;
    std::string title;
    std::vector<std::string> changes;  // one line per change, then notes
    std::vector<MakingStep> steps;
    std::uint32_t change_count = 0;
    bool alloy = false;          // holds the stronger-alloy change
    bool special_order = false;  // its tube must be special-ordered
    double longer = 0;           // m the refits lengthened the tube by, in all
    // The simpler changes a pair joins, each as the search tried it alone on
    // the design: a pair is offered only where it does better than each.
    std::vector<FixCandidate> parts;
    bool operator==(const FixCandidate&) const = default;
};

// A candidate with its latest quick rating at the MEOP.
struct RatedCandidate {
    FixCandidate candidate;
    QuickRating quick;
    bool operator==(const RatedCandidate&) const = default;
};

// A pair of changes: `second`'s design (which carries both), the titles
// joined "{} + {}" with the second set in mid-sentence case (names keep
// theirs), lines and steps of the first then the second, the change counts
// summed, the flags or-ed, the lengthening summed (`second` is built on
// `first`'s design). Its parts are the search's to fill.
FixCandidate join_fix_candidates(const FixCandidate& first, FixCandidate second);

// ---------------------------------------------------------------- fastener patterns

// A pattern that holds: the fewest per row for its size, rows and edge factor.
struct FastenerPattern {
    std::string size;
    double diameter = 0;     // m
    double edge_factor = 0;  // fastener diameters
    double end_length = 0;   // face + length of its closure layout, m
    std::uint32_t per_row = 0;
    std::uint32_t rows = 0;  // 1 or 2
    bool operator==(const FastenerPattern&) const = default;
};

// An end's current pattern (rows limited to 1..2, per row rounded up) with
// the patterns that would hold.
struct EndPattern {
    std::string size;
    double diameter = 0;
    double edge_factor = 0;
    double end_length = 0;
    std::uint32_t per_row = 0;
    std::uint32_t rows = 0;
    CaseEnd end = CaseEnd::forward;
    std::vector<FastenerPattern> options;
    bool operator==(const EndPattern&) const = default;
};

// The edge factors a search tries: e0, then the half steps above it up to 4
// (e0 alone from 4 up).
std::vector<double> edge_ladder(double e0);

// The most fasteners a row round a tube of `od` takes: holes of `hole_d`
// three diameters apart, never more than 48 (0 for a NaN).
std::uint32_t most_per_row(double od, double hole_d);

// The patterns of screws or pins (`override` stands in for the end's own
// screw record) that make every fastener row of the end pass at `pressure`,
// with every part at the wall-temperature limit: per size no larger than
// 2.5 walls (or the current size), one then two rows, each edge factor of
// the ladder, the fewest per row from 4. Empty when the end is not held by
// screws or pins.
std::vector<FastenerPattern> search_fastener_pattern(const QuickRating& rated, CaseEnd end, double pressure,
                                                     const std::optional<Screws>& override,
                                                     const SearchRun& run = {});

// The end's current pattern and its search result; none when the end is not
// held by screws or pins.
std::optional<EndPattern> end_pattern(const QuickRating& rated, double pressure, CaseEnd end,
                                      const SearchRun& run = {});

// "{n} × {size} in {rows} row{s}, edge {e:.1} D".
std::string pattern_text(std::string_view size, std::uint32_t per_row, std::uint32_t rows, double edge_factor);

// The candidates that change only the screw or pin pattern of the ends that
// fail fastener rows, one per strategy that serves every such end: more per
// row, larger, a second row, more edge distance, more edge distance and
// fasteners, a new pattern.
std::vector<FixCandidate> pattern_changes(const CaseDesign& design, const QuickRating& rated, double pressure,
                                          const SearchRun& run = {});

// The candidates of those strategies from the ends' current patterns with
// their options, in end order; `rated` gives the screw records the changes
// keep (row pitch, engagement, head, shear plane).
std::vector<FixCandidate> pattern_candidates(const CaseDesign& design, const QuickRating& rated,
                                             std::span<const EndPattern> current);

// Dowel pins in place of the screws of `ends`, and screws in place of pins:
// each end searched (as rated) with the smallest size of the other kind in
// the design's system, the fewest fasteners, rows and edge change picked.
// None when an end finds no size or no pattern.
std::optional<FixCandidate> fastener_swap(const CaseDesign& design, const QuickRating& rated,
                                          std::span<const CaseEnd> ends, double pressure, const SearchRun& run = {});

// Up to three catalog tubes of the design's material with a thicker wall
// whose bore takes the grain and liner (or the current bore) with at most
// 1/2 in to spare, smallest first; the ends sized again where the bore
// changes. None for a wound tube.
std::vector<FixCandidate> thicker_tubes(const CaseDesign& design, const SearchRun& run = {});

// ---------------------------------------------------------------- other retention and the aft refit

// An internal snap ring in place of the screws of `ends`, left for the
// analysis to size; none without ends, for a wound tube, or when the catalog
// has no ring near the bore.
std::optional<FixCandidate> snap_ring_option(const CaseDesign& design, std::span<const CaseEnd> ends);

// A separate knurled retainer threaded into the tube in place of the screws
// of `ends`; none without ends or where the tube cannot take a thread.
std::optional<FixCandidate> thread_retainer_option(const CaseDesign& design, std::span<const CaseEnd> ends);

// Rates a candidate at `pressure`, lengthens its tube to keep `space` of
// propellant room, fits the nozzle again when an aft fit row fails, and
// files it in `meets` or `others`; drops it when it cannot be rated or puts
// screws or pins into graphite. A candidate lengthened or refitted before
// (the first of a pair) keeps one line for each, the length in all.
void refit_aft_end(double space, double pressure, FixCandidate candidate, std::vector<RatedCandidate>& meets,
                   std::vector<RatedCandidate>& others, const SearchRun& run = {});

// ---------------------------------------------------------------- suggestion cards

// One card of the answer: the change, its design, rating, mass, shop note
// and what still fails. SI inside; the texts show inches, psi and °C.
struct FixSuggestion {
    static constexpr std::string_view json_name = "FixSuggestion";
    std::string title;
    std::vector<std::string> changes;
    std::uint32_t change_count = 0;
    CaseDesign design;
    double rated = 0;   // Pa
    double margin = 0;  // rated / MEOP − 1; 0 without a MEOP above 0
    std::string governing;
    double mass = 0;         // kg of hardware
    double mass_change = 0;  // against the current design
    std::string note;        // the shop note
    bool meets = false;
    bool ok = false;
    std::vector<std::string> still_failing;
    bool alloy = false;
    bool special_order = false;
    bool case_change = false;     // a new tube is ordered
    bool fasteners_only = false;  // every step makes fastener holes
    bool operator==(const FixSuggestion&) const = default;
};
template <class Io>
void members(Io& io, FixSuggestion& s) {
    io.req("title", s.title);
    io.req("changes", s.changes);
    io.req("change_count", s.change_count);
    io.req("design", s.design);
    io.req("rated", s.rated);
    io.req("margin", s.margin);
    io.req("governing", s.governing);
    io.req("mass", s.mass);
    io.req("mass_change", s.mass_change);
    io.req("note", s.note);
    io.req("meets", s.meets);
    io.req("ok", s.ok);
    io.req("still_failing", s.still_failing);
    io.req("alloy", s.alloy);
    io.req("special_order", s.special_order);
    io.req("case_change", s.case_change);
    io.req("fasteners_only", s.fasteners_only);
}

// The card of a candidate from the full analysis of its design; `current` is
// the analysis of the design the user has now (its masses are compared).
FixSuggestion build_fix_suggestion(const FixCandidate& candidate, CaseAnalysis analysis,
                                   const CaseAnalysis& current);

// "Both closures: {}" for two equal texts, else "Forward closure: {}" and
// "Aft closure: {}" in the list's order.
std::vector<std::string> label_closure_texts(std::vector<std::pair<CaseEnd, std::string>> texts);

// Every field of the two designs equal: numbers by value (a NaN equals
// nothing), texts byte for byte, optional values, variants and lists alike.
bool designs_equal(const CaseDesign& a, const CaseDesign& b);

// ---------------------------------------------------------------- ranking

// Change kind: 0 fastener patterns only, 1 any other change, 2 a new tube.
int change_kind(const FixSuggestion& card);
int change_kind(const FixCandidate& candidate);

// Meeting, ok, no alloy, no special order, change kind, change count, then
// the lightest; stable.
void rank_cards(std::vector<FixSuggestion>& cards);

// No alloy, no special order, change kind, change count, then the least
// tube volume (od × wall × length) of the rated design; stable.
void order_candidates(std::vector<RatedCandidate>& candidates);

// Highest quick rating first (total order: a NaN first); stable.
void order_short_fall(std::vector<RatedCandidate>& candidates);
void order_short_fall(std::vector<const RatedCandidate*>& candidates);

// Whether a tube row is the stock of one of the standard tubes.
bool is_standard_tube_row(const TubeStock& row);

// By od, then wall, then standard tubes, rows not special-ordered and rows
// with a verified buy link first; stable.
void order_tube_rows(std::vector<const TubeStock*>& rows);

// By diameter; stable.
void order_sizes(std::vector<const ScrewSize*>& sizes);

// ---------------------------------------------------------------- the search

// The answer of the suggest_fixes command.
struct FixSearch {
    static constexpr std::string_view json_name = "FixSearch";
    bool needed = false;  // fix_needed of the analysis
    double meop = 0;
    double rated = 0;
    std::string governing;
    std::vector<FixSuggestion> suggestions;  // at most five, ranked
    bool solved = false;
    std::string summary;
    bool operator==(const FixSearch&) const = default;
};
template <class Io>
void members(Io& io, FixSearch& s) {
    io.req("needed", s.needed);
    io.req("meop", s.meop);
    io.req("rated", s.rated);
    io.req("governing", s.governing);
    io.req("suggestions", s.suggestions);
    io.req("solved", s.solved);
    io.req("summary", s.summary);
}

// The answer as compact JSON, keys in declaration order, numbers that are
// not finite as null.
std::string fix_search_json(const FixSearch& search);

// The fix search for a design that `analysis` (of the design with `loads`,
// null when not linked) finds short of its MEOP: candidates rated quickly,
// at most ten analysed in full, five cards kept and a summary. A design that
// holds its MEOP but fails with parts hotter than the rating's temperature
// gets changes of the case aimed at them instead (insulator discs, other
// closure metals), each analysed in full; the burn is the motor's and is
// never changed. Fails only with the sentence of the design's own quick
// rating.
std::expected<FixSearch, std::string> find_fixes(const CaseDesign& design, const CaseLoads* loads,
                                                 const CaseAnalysis& analysis, const SearchRun& run = {});

// The record kit's readers and writers of these records are made once, in engine/suggest/search.cpp.
extern template struct json::RecordCodec<FixSuggestion>;
extern template struct json::RecordCodec<FixSearch>;

}  // namespace vessora
