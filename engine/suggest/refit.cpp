// Another retention in place of the screws, and the aft end refit that rates
// and files every candidate.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "engine/layout.hpp"
#include "engine/length_texts.hpp"
#include "engine/presets.hpp"
#include "engine/suggest/common.hpp"
#include "engine/suggest/filing.hpp"

namespace vessora {

using namespace suggest_detail;

namespace {

// Builds candidates that swap the screws for a snap ring or a threaded retainer, and turns
// candidates of every family into rated results. Each candidate goes through rate_and_refit, which
// restores lost propellant space by lengthening the tube, resizes the nozzle once if it no longer
// fits, and drops what cannot be rated. rate_all does this in parallel and keeps one slot per
// candidate, and file_rated then sorts the filled slots into those that meet the pressure and the
// others. Design, rating and change lines are updated together along the way, so that a filed
// candidate describes what was rated.
FixCandidate retention_candidate(const CaseDesign& design, std::span<const CaseEnd> ends, const Retention& retention,
                                 std::string_view title, std::string_view line, StepKind kind) {
    FixCandidate c;
    c.design = design;
    for (const CaseEnd end : ends) {
        Closure& closure = closure_of(c.design, end);
        closure.retention = retention;
        closure.length.reset();
    }
    c.title = fmt::format("{}{}", title, ends.size() == 2 ? "s" : "");
    c.changes.push_back(fmt::format("{}: {}", ends_name(ends), line));
    c.steps.push_back(MakingStep{kind, std::vector<CaseEnd>(ends.begin(), ends.end()), {}});
    c.change_count = 1;
    return c;
}

// The aft rows whose failure means the nozzle no longer fits its closure.
constexpr std::array<std::string_view, 15> AFT_FIT_CHECKS = {
    "aft.lip_ledge",       "aft.carrier_wall",   "aft.nozzle_wall_throat", "aft.nozzle_cone_wall",
    "aft.nozzle_seal_land", "aft.nozzle_wall_seal", "aft.spigot_wall",       "aft.groove_setback",
    "aft.graphite_fillet", "aft.fillet_clearance", "aft.edge_clearance",   "aft.insert_seat",
    "aft.insert_wall",     "aft.insert_path",    "aft.nozzle_seat_u",
};

// The prefix test covers each material key that begins with "graphite". rate_and_refit drops such
// designs before spending a rating on them.
bool screws_in_graphite(const Closure& closure) {
    return std::holds_alternative<Screws>(closure.retention) && closure.material.starts_with("graphite");
}

}  // namespace

std::optional<FixCandidate> snap_ring_option(const CaseDesign& design, std::span<const CaseEnd> ends) {
    if (ends.empty()) return std::nullopt;
    // Twice the wall comes off the outside diameter. The ring search then allows 0.5 % of the bore
    // but at least 0.254 mm; the two are equal at a 50.8 mm bore, and a 76.2 mm bore allows 0.381
    // mm.
    const double bore = design.tube.od - 2 * design.tube.wall;
    // The ring is the analysis's to choose; a ring near the bore only shows one exists.
    if (catalog_rows_near(catalog_table().rings, bore, std::fmax(0.005 * bore, 0.000254)).empty()) return std::nullopt;
    if (design.tube.winding) return std::nullopt;
    return retention_candidate(design, ends, SnapRing{true, {}, 0, std::nullopt, std::nullopt, std::nullopt},
                               "Snap ring", "an internal snap ring in place of the radial screws",
                               StepKind::ring_groove);
}

std::optional<FixCandidate> thread_retainer_option(const CaseDesign& design, std::span<const CaseEnd> ends) {
    if (ends.empty() || thread_refusal(design)) return std::nullopt;
    FixCandidate c = retention_candidate(
        design, ends, Thread{true, 0, 0, true, std::nullopt, std::nullopt, false}, "Threaded retainer",
        "a separate knurled retainer threaded into the tube (AeroTech RMS style) in place of the radial screws",
        StepKind::retainer_thread);
    // Asked a second time because the answer may differ once the thread is in the closures; the
    // first call saw the design as it was.
    if (thread_refusal(c.design)) return std::nullopt;
    return c;
}

namespace suggest_detail {

namespace {
// Both the writer and the recogniser of the line use these two pieces. Wording changed in only one
// place would leave rate_and_refit unable to find the earlier line, and it would add a second.
constexpr std::string_view LONGER_HEAD = "The tube is ";
constexpr std::string_view LONGER_TAIL = " longer, so the propellant space stays the same.";
}  // namespace

std::string tube_longer_line(double delta) {
    return fmt::format("{}{}{}", LONGER_HEAD, inches_mm_text(delta), LONGER_TAIL);
}

bool is_tube_longer_line(std::string_view line) {
    return line.starts_with(LONGER_HEAD) && line.ends_with(LONGER_TAIL);
}

// True means the aft end was sized again, false that there is nothing here to size: a catalog
// nozzle, or an integral one without an insert. An error means the sizing failed. thicker_tube
// gives up only on an error, while rate_and_refit goes on only with true.
std::expected<bool, std::string> resize_aft(CaseDesign& design, const SearchRun& run) {
    const Nozzle& n = design.nozzle;
    if (n.integral && n.insert) {
        auto sized = timed(run, SearchCall::aft_resize, [&] { return size_throat_insert(design); });
        if (!sized) return std::unexpected(std::move(sized.error()));
        return true;
    }
    if (!n.integral && !n.catalog) {
        static constexpr std::array<bool, 2> THROUGH_THEN_FLUSH = {true, false};
        auto sized =
            timed(run, SearchCall::aft_resize, [&] { return search_nozzle_carrier(design, THROUGH_THEN_FLUSH); });
        if (!sized) return std::unexpected(std::move(sized.error()));
        return true;
    }
    return false;
}

std::optional<Filed> rate_and_refit(double space, double pressure, FixCandidate candidate, const SearchRun& run) {
    if (screws_in_graphite(candidate.design.forward) || screws_in_graphite(candidate.design.aft)) return std::nullopt;
    auto q = rate(run, candidate.design, pressure);
    if (!q) return std::nullopt;

    // Keep the propellant space: lengthen the tube by whole steps of the hardware.
    if (q->free_length < space - 1e-6) {
        const double step = candidate.design.hardware == Hardware::metric ? 0.0005 : 0.0015875;
        // Rounds the shortfall up to whole steps. Short by 4 mm with the 1.5875 mm step gives
        // 2.52, so 3 steps or 4.7625 mm. The 1e-9 keeps rounding noise from adding a step when the
        // shortfall is already a whole number of them.
        const double delta = step * std::ceil((space - q->free_length) / step - 1e-9);
        // Only the new delta goes on the tube, as a joined design already has the earlier
        // lengthening in its length; longer carries the sum for the text.
        candidate.design.tube.length += delta;
        // One line tells the whole lengthening, whatever a pair's first change added before.
        candidate.longer += delta;
        const auto said = std::ranges::find_if(candidate.changes, is_tube_longer_line);
        if (said != candidate.changes.end()) *said = tube_longer_line(candidate.longer);
        else candidate.changes.push_back(tube_longer_line(candidate.longer));
        // The first rating belongs to the shorter tube, so its rows and free length no longer
        // apply.
        q = rate(run, candidate.design, pressure);
        if (!q) return std::nullopt;
    }

    // One refit of the nozzle when an aft fit row fails; a refit that cannot
    // be made or rated leaves the candidate as it was.
    const bool misfit = std::ranges::any_of(q->rows, [](const CheckRow& r) {
        return !r.pass && std::ranges::find(AFT_FIT_CHECKS, std::string_view(r.id)) != AFT_FIT_CHECKS.end();
    });
    if (misfit) {
        // The refit works on a copy, so a failure in resizing or rating leaves the candidate and
        // its rating matched.
        CaseDesign copy = candidate.design;
        const auto resized = resize_aft(copy, run);
        if (resized && *resized) {
            if (auto again = rate(run, copy, pressure)) {
                candidate.design = std::move(copy);
                // A candidate built on one that was refitted before may already carry this line.
                if (std::ranges::find(candidate.changes, NOZZLE_REFIT_LINE) == candidate.changes.end()) {
                    candidate.changes.emplace_back(NOZZLE_REFIT_LINE);
                }
                q = std::move(again);
            }
        }
    }

    // Judged on the last rating, after any lengthening and refit, and before that rating is moved
    // away.
    const bool meets = meets_quickly(*q, pressure);
    return Filed{RatedCandidate{std::move(candidate), std::move(*q)}, meets};
}

std::vector<std::optional<Filed>> rate_all(double space, double pressure, std::vector<FixCandidate> candidates,
                                           const SearchRun& run) {
    // Slot i belongs to candidate i, and a dropped candidate leaves its slot empty. file_pairs and
    // file_stronger_alloy find candidates by position, so the slots must not be closed up.
    std::vector<std::optional<Filed>> filed(candidates.size());
    parallel_for(candidates.size(), run, [&](std::size_t i) {
        // Each task writes only its own slot, so no lock is needed, and the work inside gets the
        // serial form of the run.
        filed[i] = rate_and_refit(space, pressure, std::move(candidates[i]), serial(run));
    });
    return filed;
}

// Takes the list by value because it moves the results out; search_fixes passes a copy and goes on
// using its own. Results are appended in slot order, which is what the later stable sorts fall
// back on for ties.
void file_rated(std::vector<std::optional<Filed>> filed, std::vector<RatedCandidate>& meets,
                std::vector<RatedCandidate>& others) {
    for (auto& f : filed) {
        if (f) (f->meets ? meets : others).push_back(std::move(f->rated));
    }
}

void file_all(double space, double pressure, std::vector<FixCandidate> candidates, std::vector<RatedCandidate>& meets,
              std::vector<RatedCandidate>& others, const SearchRun& run) {
    file_rated(rate_all(space, pressure, std::move(candidates), run), meets, others);
}

}  // namespace suggest_detail

void refit_aft_end(double space, double pressure, FixCandidate candidate, std::vector<RatedCandidate>& meets,
                   std::vector<RatedCandidate>& others, const SearchRun& run) {
    // Filled with push_back because a braced list would copy the candidate.
    std::vector<FixCandidate> one;
    one.push_back(std::move(candidate));
    file_all(space, pressure, std::move(one), meets, others, run);
}

}  // namespace vessora
