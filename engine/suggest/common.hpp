// What the pieces of the fix search share: units, end names, the threads
// the work splits over and the counting of calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/marks.hpp"
#include "engine/suggest.hpp"
#include "engine/util.hpp"

namespace vessora::suggest_detail {

using units::inch;
using units::psi;

inline std::string_view end_name(CaseEnd end) { return end == CaseEnd::forward ? "Forward closure" : "Aft closure"; }
inline int end_index(CaseEnd end) { return end == CaseEnd::forward ? 0 : 1; }
// "Both closures" for two ends, else the one end's name.
inline std::string_view ends_name(std::span<const CaseEnd> ends) {
    return ends.size() == 2 ? std::string_view("Both closures") : end_name(ends.front());
}
inline Closure& closure_of(CaseDesign& d, CaseEnd end) { return end == CaseEnd::forward ? d.forward : d.aft; }
inline const Closure& closure_of(const CaseDesign& d, CaseEnd end) {
    return end == CaseEnd::forward ? d.forward : d.aft;
}
inline const ClosureLayout& layout_of(const QuickRating& q, CaseEnd end) {
    return end == CaseEnd::forward ? q.forward : q.aft;
}

// A text set inside a sentence: a word that is merely capitalised (a
// capital A–Z, then no capital, digit or hyphen) loses its capital, so
// "Snap rings" reads "snap rings", while names keep the case the catalog and
// the materials give them ("O-ring", "7075-T6", "KG-1100", "AeroTech").
std::string mid_sentence(std::string_view s);

inline bool passes(const CheckRow& row) { return row.pass || row.advisory; }

// A quick rating that holds the pressure: rated to it (within a billionth)
// with every row passing or advisory.
inline bool meets_quickly(const QuickRating& q, double pressure) {
    return q.rating >= 0.999999999 * pressure && std::ranges::all_of(q.rows, passes);
}

// How near a design comes to holding its MEOP: whether it holds, its rating
// and how many rows fail (not counting advisory ones).
struct Standing {
    bool meets = false;
    double rated = 0;  // Pa
    std::size_t failing = 0;
};
Standing standing_of(const CaseAnalysis& analysis);
Standing standing_of(const QuickRating& quick, double pressure);

// Whether `x` comes nearer to holding `meop` than `y`: it holds where `y`
// does not; or, neither holding, its rating (counted up to the MEOP) is no
// lower and no more rows fail, and it does better in one of the two (a
// rating a millionth higher, or fewer failing rows). Nothing comes nearer
// than a design that holds.
bool closer(const Standing& x, const Standing& y, double meop);

// A strength row of an analysis that fails (not advisory, not a heat row),
// and whether it still fails with no part hotter than the rating's
// temperature (every row does when that run cannot be made, and a row that
// run does not make, such as the liner's).
struct FailingRow {
    const CheckRow* row = nullptr;
    bool capped = false;
};
std::vector<FailingRow> failing_strength_rows(const CaseAnalysis& analysis);

// "{part}: {name} ({n}% short)", the shortfall at most 999 %; a row of a
// temperature "{part}: {name} {applied} against {limit}".
std::string short_text(const CheckRow& row);

// "{t} against {limit}", both in °C with the decimals that tell a
// temperature past its limit from the limit and show the difference.
std::string against_text(double t, double limit);

// The temperature of a failing row's part: a temperature row's own figure,
// a strength row's hottest strength (0 without one).
double part_temperature(const CheckRow& row);

// The temperature of a failing strength row's part: its hottest strength,
// or for a row that names none (a bond's) the hottest of its end's parts,
// the wall's for a row of no end.
double strength_temperature(const CaseAnalysis& a, const CheckRow& row);

// Whether a temperature of the analysis is one its closure at `end` gives:
// the closure's own, or the tube's where the closure meets it (its probe),
// through the burn or the soak after it.
bool heated_by_closure(const CaseAnalysis& a, double t, CaseEnd end);

// The line of a tube lengthened by `delta` to keep the propellant space, and
// whether a line is one.
std::string tube_longer_line(double delta);
bool is_tube_longer_line(std::string_view line);

inline constexpr std::string_view NOZZLE_REFIT_LINE = "The nozzle is fitted again in the aft closure.";

inline unsigned thread_count(const SearchRun& run) {
    return run.threads ? run.threads : std::max(1u, std::thread::hardware_concurrency());
}

// The same run on the calling thread alone: for work inside a worker.
inline SearchRun serial(const SearchRun& run) { return SearchRun{1, run.counts}; }

// f(i) for every i below n, on up to the run's threads. Each call writes only
// its own slot of whatever it fills, so the result does not depend on which
// thread ran it. An exception of a call is thrown again once all have ended.
template <class F>
void parallel_for(std::size_t n, const SearchRun& run, F&& f) {
    const std::size_t workers = std::min<std::size_t>(thread_count(run), n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i) f(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(workers);
    auto work = in_this_log<std::size_t>([&](std::size_t w) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) f(i);
        } catch (...) {
            errors[w] = std::current_exception();
            next = n;
        }
    });
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
        work(0);
    }
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

// f(), counted and timed under `kind` when the run counts.
template <class F>
decltype(auto) timed(const SearchRun& run, SearchCall kind, F&& f) {
    if (!run.counts) return f();
    struct Stop {
        SearchCounts& counts;
        std::size_t k;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Stop() {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            counts.calls[k].fetch_add(1, std::memory_order_relaxed);
            counts.nanos[k].fetch_add(static_cast<std::uint64_t>(ns.count()), std::memory_order_relaxed);
        }
    } stop{*run.counts, static_cast<std::size_t>(kind)};
    return f();
}

// quick_rating, counted.
inline std::expected<QuickRating, std::string> rate(const SearchRun& run, const CaseDesign& design, double pressure) {
    return timed(run, SearchCall::quick_rating, [&] { return quick_rating(design, pressure); });
}

// The end's pattern as it stands, without options.
EndPattern current_pattern(const QuickRating& rated, CaseEnd end);

// One end's new pattern in place of its current one; `word` names the
// fasteners in its line when they change kind ("dowel pins"), else empty.
struct PatternChange {
    const EndPattern* was = nullptr;
    FastenerPattern now;
    std::string_view word;
};

// The lines of pattern changes: "Both closures: …" when two ends change
// alike (the same new pattern from the same old one), else one per end in
// order; each "{word, }{new pattern} (was {old pattern})".
std::vector<std::string> pattern_lines(std::span<const PatternChange> changes);

// What the summary says of the fasteners: whether a closure is held by
// screws or pins, and whether an end fails a row they answer for.
struct FastenerState {
    bool screws = false;
    bool failing = false;
};

// Makes the fasteners-alone card (none when there is no such change).
using AloneCard = std::function<std::optional<FixSuggestion>()>;

// The cards and summary when the full analyses kept `cards` (ranked, five at
// most). The fasteners-alone card is asked for when an end fails a fastener
// row and no card changes the fasteners alone: a card that meets the MEOP
// is ranked with the others, one that does not is shown last.
void write_solved(FixSearch& out, const CaseAnalysis& analysis, std::vector<FixSuggestion> cards,
                  FastenerState fasteners, const AloneCard& fasteners_alone);

// The cards and summary when nothing met the quick test: `closest` is the
// card of the nearest candidate that comes closer to the MEOP than the
// design, if any; `tried` whether there was any candidate at all. A closest
// card that meets the MEOP in full is a fix.
void write_unsolved(FixSearch& out, const CaseAnalysis& analysis, std::optional<FixSuggestion> closest, bool tried,
                    FastenerState fasteners, const AloneCard& fasteners_alone);

// What the texts of a search for hot parts say, as values: for each card in
// order whether the summary counts it among those that bring every hot part
// within its limits; the hot rows of the design every card leaves failing
// that the summary names, each with the end and the path of its heat it
// gives (through the closure, or the tube wall) and whether it says that no
// change tried clears it; and the thickest liner it says was tried.
struct HotFindings {
    struct Left {
        std::string id;
        std::optional<CaseEnd> end;
        bool through_closure = false;
        bool nothing_clears = false;
    };
    std::vector<bool> within;
    std::vector<Left> left;
    std::optional<double> liner;
};

// A search's answer with, for each card it offered, the designs of the
// simpler changes the card joins, each as tried alone (none for a single
// change): what the card had to do better than; and for a search for hot
// parts, what its texts say.
struct FoundFixes {
    struct Offered {
        CaseDesign design;
        std::vector<CaseDesign> parts;
    };
    FixSearch answer;
    std::vector<Offered> offered;
    std::optional<HotFindings> hot;
};

// The cards and summary of a design `analysis` finds holding its MEOP that
// still does not read ok (`e` the design with the loads in force): changes
// of the case aimed at the parts that get hotter than the rating's
// temperature or their own limits, or why there are none.
void search_hot(FoundFixes& found, const CaseDesign& e, const CaseLoads* loads, const CaseAnalysis& analysis,
                const SearchRun& run);

// find_fixes with what each card had to do better than.
std::expected<FoundFixes, std::string> search_fixes(const CaseDesign& design, const CaseLoads* loads,
                                                    const CaseAnalysis& analysis, const SearchRun& run = {});

// The note of an end whose fixed length the layout sizes again.
std::string length_note(CaseEnd end);

// The aft end sized again for its nozzle: an integral nozzle's throat insert,
// or a separate nozzle in a carrier (through, then flush). False when the
// nozzle is neither and nothing was called.
std::expected<bool, std::string> resize_aft(CaseDesign& design, const SearchRun& run);

}  // namespace vessora::suggest_detail
