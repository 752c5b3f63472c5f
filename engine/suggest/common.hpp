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

#include "engine/suggest.hpp"
#include "engine/util.hpp"

namespace vessora::suggest_detail {

using units::inch;
using units::psi;

inline std::string_view end_name(CaseEnd end) { return end == CaseEnd::forward ? "Forward closure" : "Aft closure"; }
inline int end_index(CaseEnd end) { return end == CaseEnd::forward ? 0 : 1; }
inline Closure& closure_of(CaseDesign& d, CaseEnd end) { return end == CaseEnd::forward ? d.forward : d.aft; }
inline const Closure& closure_of(const CaseDesign& d, CaseEnd end) {
    return end == CaseEnd::forward ? d.forward : d.aft;
}
inline const ClosureLayout& layout_of(const QuickRating& q, CaseEnd end) {
    return end == CaseEnd::forward ? q.forward : q.aft;
}

// The texts lowered here are plain ASCII: A–Z become a–z.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

inline bool passes(const CheckRow& row) { return row.pass || row.advisory; }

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
    auto work = [&](std::size_t w) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) f(i);
        } catch (...) {
            errors[w] = std::current_exception();
            next = n;
        }
    };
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
// card of the best candidate, if it could be analysed; meeting the MEOP in
// full, it is a fix.
void write_unsolved(FixSearch& out, const CaseAnalysis& analysis, std::optional<FixSuggestion> closest,
                    FastenerState fasteners, const AloneCard& fasteners_alone);

// The note of an end whose fixed length the layout sizes again.
std::string length_note(CaseEnd end);

// The aft end sized again for its nozzle: an integral nozzle's throat insert,
// or a separate nozzle in a carrier (through, then flush). False when the
// nozzle is neither and nothing was called.
std::expected<bool, std::string> resize_aft(CaseDesign& design, const SearchRun& run);

}  // namespace vessora::suggest_detail
