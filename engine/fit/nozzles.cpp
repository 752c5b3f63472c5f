// The aft nozzle layouts offered for a design: each applied to a copy of the
// design and analysed whole, one card each. The cards are independent, so
// they are built side by side, each into its own slot.
#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "engine/marks.hpp"
#include "engine/analyze.hpp"
#include "engine/fit.hpp"
#include "engine/parts.hpp"
#include "engine/presets.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

using units::psi;

struct LayoutWords {
    NozzleLayout layout;
    std::string_view title;
    std::string_view summary;  // "{}" stands for the boss's height, 1/8 in, where it is named
};

// nozzle_layout_options picks a row with the enumerator's value as the index, so each row must
// stand at the index equal to its layout's value. A row out of place would put one layout's words
// on another layout's card.
constexpr std::array<LayoutWords, 4> WORDS = {{
    {NozzleLayout::carrier_through, "Graphite through a 6061 carrier",
     "The carrier takes the retention. The graphite nozzle's shoulder bears on the carrier's ledge, with the throat "
     "in its full-width body. A short boss round the exit passes through the lip and stands about {} proud, so "
     "the hot exit face is graphite and the lip is shielded."},
    {NozzleLayout::carrier_flush, "Graphite seated flush in a 6061 carrier",
     "The carrier takes the retention. The whole graphite nozzle sits inside it, its exit face on the ledge, so the "
     "seat is wide. The carrier is longer and its lip sees the exhaust."},
    {NozzleLayout::insert, "6061 nozzle with a graphite throat insert",
     "The nozzle body is 6061, tapped for the screws or grooved for the ring. A graphite throat insert sits on a "
     "shoulder in it. The exit cone past the insert is aluminium in the exhaust: for short, unaluminised burns."},
    {NozzleLayout::one_piece, "One-piece graphite nozzle",
     "The aft closure is the nozzle: one piece of graphite with its O-ring grooves on its OD, held by the snap ring "
     "or retainer behind a washer. No carrier. Never with screws or pins."},
}};

// The layouts that suit the aft retention: the one-piece nozzle needs a
// ring or a separate retainer behind it, never screws into graphite.
std::vector<NozzleLayout> offered_layouts(const Retention& retention) {
    // get_if gives null for any other alternative, so separate is read only when the retention is
    // a Thread. A thread without a separate retainer gets the shorter list below, without the
    // one-piece nozzle.
    const auto* thread = std::get_if<Thread>(&retention);
    if (std::holds_alternative<SnapRing>(retention) || (thread && thread->separate))
        return {NozzleLayout::one_piece, NozzleLayout::carrier_through, NozzleLayout::carrier_flush,
                NozzleLayout::insert};
    return {NozzleLayout::carrier_through, NozzleLayout::carrier_flush, NozzleLayout::insert};
}

// Applies the layout to the design; whether its sizing found a size that
// meets every condition, or the sentence of the step that failed.
std::expected<bool, std::string> rebuild(CaseDesign& design, NozzleLayout layout) {
    // Each list holds a single choice, so the sizing is asked for this card's form alone. Unlike
    // nozzle_from_granulon, which passes both forms, a carrier that fails as one is not tried as
    // the other here.
    static constexpr std::array<bool, 1> THROUGH = {true};
    static constexpr std::array<bool, 1> FLUSH = {false};
    switch (layout) {
        case NozzleLayout::carrier_through: return apply_carrier_layout(design, THROUGH);
        case NozzleLayout::carrier_flush: return apply_carrier_layout(design, FLUSH);
        // The insert sizing either succeeds or returns an error. It has no "built, but does not
        // fit" answer as the carriers have, so success is reported as true.
        case NozzleLayout::insert: {
            auto r = apply_insert_layout(design);
            if (!r) return std::unexpected(r.error());
            return true;
        }
        case NozzleLayout::one_piece: apply_one_piece_layout(design); return true;
    }
    // Reached only by a value outside the four enumerators; it gives the function a result on
    // every path.
    return true;
}

bool aft_end_part(std::string_view key) {
    return key == "aft" || key == "tube" || key == "nozzle" || key == "insert" || key == "washer" ||
           key.contains("retainer");
}

// Builds one card: copies the given design, applies the layout, analyses the result and copies out
// what the card shows. A failed sizing or analysis becomes a card with an error text, not a
// failure of the whole list.
NozzleOption build_card(const CaseDesign& given, const CaseLoads* loads, const LayoutWords& words,
                        NozzleLayout current) {
    NozzleOption card;
    card.layout = words.layout;
    card.title = words.title;
    // A list of cards carries no marks: the height names both systems.
    card.summary = fmt::format(fmt::runtime(words.summary), inch_fraction_mm_text(1, 8, 1));
    card.current = words.layout == current;

    CaseDesign rebuilt = given;
    bool fits = true;
    // The layout the design already has is analysed as it stands, without sizing it again, so its
    // card shows the user's own dimensions. Its fits then stays true.
    if (!card.current) {
        auto r = rebuild(rebuilt, words.layout);
        if (!r) return unbuilt_nozzle_option(card, given, r.error());
        fits = *r;
    }
    auto analysis = analyze_design(rebuilt, loads);
    if (!analysis) return unbuilt_nozzle_option(card, given, analysis.error());
    const CaseAnalysis& a = *analysis;

    // Failed checks are split by place: those of the aft end go to failing, the others to
    // elsewhere. Advisory rows are left out of both, even when they do not pass.
    for (const CheckRow& row : a.checks) {
        if (row.pass || row.advisory) continue;
        (is_aft_check(row.id, row.part) ? card.failing : card.elsewhere)
            .push_back(fmt::format("{}: {}", row.part, row.name));
    }
    // The factor keeps rounding from counting as a shortfall: for a MEOP of 7000000 the limit is
    // 6999999.993, so a rating of 6999999.995 adds no line. A shortfall governed by the aft end is
    // not listed here. The line goes in front of the failed checks gathered above.
    if (a.meop * 0.999999999 > a.rating.meop && !is_aft_check(a.rating.governing_id, a.rating.governing))
        card.elsewhere.insert(card.elsewhere.begin(),
                              fmt::format("Rating {} is under the motor's MEOP of {} ({})",
                                          psi_mpa_text(a.rating.meop), psi_mpa_text(a.meop),
                                          a.rating.governing));

    // fits is the sizing's answer and ok is the verdict of the whole analysis, so a card can have
    // one without the other.
    card.fits = fits;
    card.ok = a.ok;
    card.rating = a.rating.meop;
    card.governing = a.rating.governing;
    // The carried nozzle's protrusion is reduced by the closure's face: 5 mm with a face of 2 mm
    // shows as 3 mm. Without a carried nozzle the field keeps its initial value.
    if (const auto& carried = a.aft.layout.carried) card.protrusion = carried->protrusion - a.aft.layout.face;
    card.mass = a.mass.aft + a.mass.nozzle;
    card.aft = a.aft;
    for (MadePart& part : made_parts(a)) {
        if (aft_end_part(part.key)) card.parts.push_back(std::move(part));
    }
    card.tube_od = a.design.tube.od;
    card.tube_wall = a.design.tube.wall;
    card.tube_length = a.design.tube.length;
    card.bore_d = a.bore_d;
    // The move comes last because rebuilt is given up here; anything that reads it must stay
    // above.
    card.design = std::move(rebuilt);
    return card;
}

}  // namespace

// Copies only the layout, its words and the current flag from the card, so nothing half filled
// shows beside the error. The design and tube sizes come from the design as given, not from the
// copy a failed step may have changed.
NozzleOption unbuilt_nozzle_option(const NozzleOption& card, const CaseDesign& given, std::string error) {
    NozzleOption out;
    out.layout = card.layout;
    out.title = card.title;
    out.summary = card.summary;
    out.current = card.current;
    out.design = given;
    out.tube_od = given.tube.od;
    out.tube_wall = given.tube.wall;
    out.tube_length = given.tube.length;
    // The clearance is on the diameter, so it is taken off once, while the wall and liner count on
    // both sides: 100 mm OD, 5 mm wall, 0.5 mm clearance and 3 mm liner leave 83.5 mm.
    out.bore_d = given.tube.od - 2 * given.tube.wall - given.liner.clearance - 2 * given.liner.thickness;
    out.error = std::move(error);
    return out;
}

NozzleLayout current_nozzle_layout(const Nozzle& nozzle) {
    if (nozzle.integral) return nozzle.insert ? NozzleLayout::insert : NozzleLayout::one_piece;
    // A missing, non-finite, zero or negative shoulder means flush, the same test
    // nozzle_body_profile uses to shape the nozzle's outside. The two must agree, or a card would
    // name another form than the one drawn.
    const bool shoulder = nozzle.shoulder && std::isfinite(*nozzle.shoulder) && *nozzle.shoulder > 0;
    return shoulder ? NozzleLayout::carrier_through : NozzleLayout::carrier_flush;
}

std::vector<NozzleOption> nozzle_layout_options(const CaseDesign& design, const CaseLoads* loads, unsigned threads) {
    // The design's layout need not be among those offered: a one-piece nozzle under a retention
    // that does not suit it leaves no card marked current.
    const NozzleLayout current = current_nozzle_layout(design.nozzle);
    const std::vector<NozzleLayout> layouts = offered_layouts(design.aft.retention);
    // Sized before any thread starts, so each build writes to its own element and the vector never
    // moves its storage meanwhile.
    std::vector<NozzleOption> cards(layouts.size());
    // An exception is carried back to this thread, as it would leave a card
    // built here.
    std::vector<std::exception_ptr> thrown(layouts.size());
    auto build = [&](std::size_t i) {
        try {
            cards[i] = build_card(design, loads, WORDS[static_cast<std::size_t>(layouts[i])], current);
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    // At least 1, since a step of 0 would keep the loop below from advancing. Four layouts with 3
    // threads run as a batch of three, then a single one built on the calling thread.
    const std::size_t width = std::max<std::size_t>(1, threads);
    for (std::size_t first = 0; first < layouts.size(); first += width) {
        const std::size_t end = std::min(layouts.size(), first + width);
        if (end - first == 1) {
            build(first);
            continue;
        }
        std::vector<std::jthread> running;
        running.reserve(end - first);
        // i is captured by value because the loop changes it while threads run. The jthreads join
        // when running goes out of scope at the end of each pass, so a batch is finished before
        // the next begins and before thrown is read.
        for (std::size_t i = first; i < end; ++i) running.emplace_back(in_this_log([&build, i] { build(i); }));
    }
    // With several failures, the first in card order is thrown, whichever thread failed first.
    for (const std::exception_ptr& e : thrown) {
        if (e) std::rethrow_exception(e);
    }
    return cards;
}

void write_nozzle_options_json(const std::vector<NozzleOption>& options, std::string& out) {
    json::append_compact(out, options);
}

}  // namespace vessora
