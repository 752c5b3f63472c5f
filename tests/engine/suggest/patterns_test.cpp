// The screw and pin pattern search of one end, against a scan of every
// count, and the pattern changes made from its options.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/checks.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/suggest.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"
#include "tests/fixtures/failing_cases.hpp"

namespace vessora {
namespace {

using units::inch;
// A quiet NaN passes through arithmetic without trapping. It stands in for an outside diameter
// that could not be worked out, and the count wanted back is 0, so a loop from that count down to
// 4 takes no turn.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The ladder opens with the edge factor it is given, even off the half-step grid, then climbs by
// halves to 4.0. So 1.7 is followed by 2.0, not 2.2, and a start at or above 4.0 stands alone.
TEST(PatternSearch, EdgeLadders) {
    struct Case {
        double e0;
        std::vector<double> ladder;
    };
    const std::vector<Case> cases{
        {1.5, {1.5, 2.0, 2.5, 3.0, 3.5, 4.0}},
        {1.7, {1.7, 2.0, 2.5, 3.0, 3.5, 4.0}},
        {4.0, {4.0}},
        {4.2, {4.2}},
        {3.9, {3.9, 4.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e0);
        // The vectors are compared exactly, with no tolerance. That works because the start is
        // handed back unchanged and halves are exact in binary.
        EXPECT_EQ(edge_ladder(c.e0), c.ladder);
    }
}

// Hole centres are kept three hole diameters apart around the outside: π·od / (3·hole), rounded
// down and capped at 48. A 0.5 in tube with 0.397 in holes gives 1.571 / 1.191 = 1.3, so 1. A hole
// of zero makes the quotient infinite and takes the cap.
TEST(PatternSearch, MostPerRow) {
    struct Case {
        double od, hole_d;
        std::uint32_t n;
    };
    const std::vector<Case> cases{
        {3.0 * inch, 0.257 * inch, 12},   // π·3 / 0.771 = 12.2
        {12.0 * inch, 0.1 * inch, 48},    // 125 fit: capped
        {0.5 * inch, 0.397 * inch, 1},
        {nan, 0.257 * inch, 0},
        {3.0 * inch, 0.0, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.od / inch);
        EXPECT_EQ(most_per_row(c.od, c.hole_d), c.n);
    }
}

// The text leads with the total, per row times rows, so 6 in 2 rows reads 12. The edge is rounded
// to one decimal, 1.75 to 1.8, and a single row drops the plural.
TEST(PatternChanges, PatternText) {
    EXPECT_EQ(pattern_text("1/4-20", 6, 2, 2.0), "12 × 1/4-20 in 2 rows, edge 2.0 D");
    EXPECT_EQ(pattern_text("M5 pin", 7, 1, 1.75), "7 × M5 pin in 1 row, edge 1.8 D");
}

// ---------------------------------------------------------------- the search against a scan

// The sizes a search may try, straight from the tables.
std::vector<const ScrewSize*> sizes_for(const CaseDesign& d, const Screws& working) {
    const bool metric = d.hardware == Hardware::metric;
    const auto& table = working.head == ScrewHead::dowel_pin ? pin_table() : catalog_table().screws;
    // The diameter of the size now in use, looked up in both tables because the working fastener
    // may be a screw or a pin. The first match stays, and an unknown key leaves 0, so the wall
    // alone then sets the limit below.
    double d0 = 0;
    for (const auto* t : {&catalog_table().screws, &pin_table()}) {
        for (const ScrewSize& s : *t) {
            if (s.key == working.size && d0 == 0) d0 = s.d;
        }
    }
    std::vector<const ScrewSize*> out;
    for (const ScrewSize& s : table) {
        if ((s.system == ThreadSystem::metric) != metric) continue;
        // A fastener may be at most 2.5 wall thicknesses across, but the size already in use stays
        // allowed even if it is bigger. With a 0.188 in wall the limit is 0.470 in. The 1e-9 keeps
        // a size that sits right on the limit from being lost to rounding.
        if (s.d > std::fmax(2.5 * d.tube.wall, d0) + 1e-9) continue;
        const bool coarse_twin = std::ranges::any_of(catalog_table().screws, [&](const ScrewSize& c) {
            return c.system == ThreadSystem::unc && std::fabs(c.d - s.d) < 1e-6;
        });
        // For inch hardware a fine thread is left out when a coarse one has the same diameter to
        // within a micrometre; a fine thread with no such twin stays in.
        if (!metric && s.system == ThreadSystem::unf && coarse_twin) continue;
        out.push_back(&s);
    }
    // The sort must be stable: equal diameters keep their table order, and the results are later
    // compared as whole lists, where a swapped pair would count as a difference.
    std::ranges::stable_sort(out, {}, [](const ScrewSize* s) { return s->d; });
    return out;
}

// Whether one pattern holds every fastener row of the end.
std::optional<double> trial(const QuickRating& q, CaseEnd end, double p, Screws s) {
    CaseDesign d = q.design;
    Closure& c = end == CaseEnd::forward ? d.forward : d.aft;
    c.retention = s;
    // A length fixed on the closure is cleared so that the layout works one out for this pattern.
    // Otherwise the length returned at the end would not tell one pattern from another.
    c.length.reset();
    // The index picks the closure, 0 forward and 1 aft. A closure without a plate of its own is
    // laid out with 6.35 mm, a quarter inch.
    const auto layout = layout_closure(d, end == CaseEnd::forward ? 0 : 1, c.plate.value_or(0.00635));
    if (!layout) return std::nullopt;
    const double t = wall_temp_limit(d);
    const PartTemps temps{t, t, t, std::nullopt, std::nullopt};
    // Only the end on trial is laid out anew; the other keeps its layout from the rating. The
    // forward layout comes first in the call, so the new one changes place with the end.
    const auto rows = end == CaseEnd::forward
                          ? check_tube(d, *layout, q.aft, p, temps, d.factors.df_ultimate, d.factors.df_yield)
                          : check_tube(d, q.forward, *layout, p, temps, d.factors.df_ultimate, d.factors.df_yield);
    if (!rows) return std::nullopt;
    const std::string prefix = end == CaseEnd::forward ? "fwd." : "aft.";
    for (const CheckRow& r : *rows) {
        // Only rows about the fasteners and the metal around them can reject a pattern. A failed
        // "aft.spigot_wall" matches none of these fragments and is passed over, since another
        // screw count is not judged by it. Rows of the other end, advisory rows and the
        // screws-in-graphite row do not count either.
        const bool fastener = r.id.find("screw") != std::string::npos || r.id.find(".tube.") != std::string::npos ||
                              r.id.find("closure.") != std::string::npos ||
                              r.id.find("carrier_wall") != std::string::npos;
        if (r.id.starts_with(prefix) && !r.id.ends_with("screws_in_graphite") && fastener && !r.pass && !r.advisory)
            return std::nullopt;
    }
    // A value means that the pattern holds, and the value is the face plus the length of the
    // closure, which the scan stores as the length of the option.
    return layout->layout.face + layout->layout.length;
}

// Every count of every series tried; the least that holds is the one to find.
std::vector<FastenerPattern> scan(const QuickRating& q, CaseEnd end, double p, const Screws& working) {
    // Results come out by size, then rows, then edge factor. The search has to list its options in
    // this same order, because the tests compare the two vectors element by element.
    std::vector<FastenerPattern> out;
    for (const ScrewSize* size : sizes_for(q.design, working)) {
        const std::uint32_t n_max = most_per_row(q.design.tube.od, size->clearance);
        for (const std::uint32_t rows : {1u, 2u}) {
            for (const double e : edge_ladder(working.edge_factor)) {
                std::optional<FastenerPattern> least;
                // The loop runs down to 4 without stopping at a failure, so the last success
                // written is the smallest count that holds, even if some larger count does not.
                // The counter is unsigned, but it ends at 3 at the lowest and cannot wrap; a limit
                // under 4 tries nothing.
                for (std::uint32_t n = n_max; n >= 4; --n) {
                    Screws s = working;
                    s.auto_ = false;
                    s.size = size->key;
                    s.edge_factor = e;
                    s.rows = rows;
                    // The screws carry the total over all rows while the option records the count
                    // per row: n = 6 in 2 rows is tried as 12 and stored as 6.
                    s.count = n * rows;
                    if (auto length = trial(q, end, p, s)) least = FastenerPattern{size->key, size->d, e, *length, n, rows};
                }
                // A series in which no count holds adds no entry, and the search must leave it out
                // as well.
                if (least) out.push_back(*least);
            }
        }
    }
    return out;
}

// A rating together with the pressure it was made at. The search and the scan must both be given
// this pressure, or their lists could differ for that reason alone.
struct Fixture {
    QuickRating q;
    double p = 0;
};

// The design goes through effective_loads before it is rated. An ASSERT cannot be used in a
// function that returns a value, so a failed rating is reported with EXPECT and an empty rating is
// returned in its place, which avoids reading a result that is not there.
Fixture rated_at_meop(const CaseDesign& d) {
    auto q = quick_rating(effective_loads(d, nullptr), d.loads.meop);
    EXPECT_TRUE(q) << q.error();
    return Fixture{q ? *q : QuickRating{}, d.loads.meop};
}

// Rated at the first call and then shared by the tests in this program. It is const, so a test
// that needs another retention changes a copy.
const Fixture& failing() {
    static const Fixture f = rated_at_meop(suggest_fixture::falling_short(suggest_fixture::preset("54mm")));
    return f;
}

// Screws at both ends with an aft nozzle carrier; metric dowel pins forward;
// a wound tube, whose hole pitch runs out before its bearing holds.
TEST(PatternSearch, EachSeriesRecordsTheFewestPerRowThatHolds) {
    const Fixture fixtures[] = {failing(), rated_at_meop(suggest_fixture::pinned_and_screwed()),
                                rated_at_meop(suggest_fixture::wound())};
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.q.design.tube.material);
        bool some_end = false;
        for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
            // An end whose fasteners already pass is skipped. The flag set below makes sure that
            // at least one end of each fixture was compared, so the test cannot pass by skipping
            // everything.
            if (!end_fails_fastener_checks(f.q, end)) continue;
            some_end = true;
            const Screws& own =
                std::get<Screws>((end == CaseEnd::forward ? f.q.design.forward : f.q.design.aft).retention);
            // Without an override the search starts from the fasteners the end already has, which
            // is why the scan is handed the end's own screws.
            const std::vector<FastenerPattern> found = search_fastener_pattern(f.q, end, f.p, std::nullopt);
            EXPECT_EQ(found, scan(f.q, end, f.p, own));
            // One thread or several, the same list.
            EXPECT_EQ(search_fastener_pattern(f.q, end, f.p, std::nullopt, SearchRun{1, nullptr}), found);
        }
        EXPECT_TRUE(some_end);
    }
    // The scan is no formality: some series need more than four per row.
    const std::vector<FastenerPattern> found = search_fastener_pattern(failing().q, CaseEnd::forward, failing().p, {});
    EXPECT_TRUE(std::ranges::any_of(found, [](const FastenerPattern& o) { return o.per_row > 4; }));
}

TEST(PatternSearch, PinOverrideTriesPinsOnlyAndOtherRetentionsNothing) {
    const Fixture& f = failing();
    const CaseEnd end = end_fails_fastener_checks(f.q, CaseEnd::forward) ? CaseEnd::forward : CaseEnd::aft;
    // The override begins as a copy of the end's own screws, so the edge factor, and with it the
    // ladder, starts at the same place. Only the size, head and shear plane are turned into those
    // of a pin.
    Screws pins = std::get<Screws>((end == CaseEnd::forward ? f.q.design.forward : f.q.design.aft).retention);
    pins.size = "1/8 pin";
    pins.head = ScrewHead::dowel_pin;
    pins.shear_plane = ShearPlane::shank;
    const std::vector<FastenerPattern> found = search_fastener_pattern(f.q, end, f.p, pins);
    EXPECT_EQ(found, scan(f.q, end, f.p, pins));
    for (const FastenerPattern& o : found) EXPECT_TRUE(o.size.ends_with(" pin")) << o.size;

    // The copy keeps the rows of the screwed case, fastener failures included. The empty answers
    // below therefore come from the snap ring alone, and the pin override does not reopen the
    // search.
    QuickRating ring = f.q;
    (end == CaseEnd::forward ? ring.design.forward : ring.design.aft).retention = SnapRing{};
    EXPECT_TRUE(search_fastener_pattern(ring, end, f.p, std::nullopt).empty());
    EXPECT_TRUE(search_fastener_pattern(ring, end, f.p, pins).empty());
    EXPECT_FALSE(end_pattern(ring, f.p, end));
}

// ---------------------------------------------------------------- strategies

FastenerPattern option(std::string size, double d, double edge, double length, std::uint32_t per_row,
                       std::uint32_t rows) {
    return FastenerPattern{std::move(size), d, edge, length, per_row, rows};
}

const double quarter = 0.25 * inch;
const double five_sixteenths = 0.3125 * inch;

// One end with a single row of 1/4-20 and options that each suit one kind of change when it starts
// at 8 per row: 10 of the same size, 8 of a larger size, 8 at a wider edge, or 6 in each of 2
// rows. Starting at 6, the wider edge also needs more screws, so it no longer counts as an edge
// change alone.
EndPattern current(CaseEnd end, std::uint32_t per_row, bool two_rows) {
    EndPattern p{"1/4-20", quarter, 2.0, 0.03, per_row, 1, end, {}};
    p.options = {option("1/4-20", quarter, 2.0, 0.03, 10, 1), option("5/16-18", five_sixteenths, 2.0, 0.03, 8, 1),
                 option("1/4-20", quarter, 2.5, 0.035, 8, 1)};
    if (two_rows) p.options.push_back(option("1/4-20", quarter, 2.0, 0.04, 6, 2));
    return p;
}

// Only the retentions are filled in; the rows and ratings stay at their defaults. The two heads
// decide whether the titles speak of screws or pins.
QuickRating held_by(ScrewHead fwd, ScrewHead aft) {
    QuickRating q;
    q.design.forward.retention = Screws{false, "1/4-20", 8, 1, 2.0, 3.5, fwd, ShearPlane::threads, 1.25};
    q.design.aft.retention = Screws{false, "1/4-20", 8, 1, 2.0, 3.5, aft, ShearPlane::threads, 1.25};
    return q;
}

TEST(PatternChanges, OneCandidatePerStrategyThatServesEveryEnd) {
    const QuickRating q = held_by(ScrewHead::button, ScrewHead::button);
    CaseDesign design;
    // Only the forward closure has a fixed length, so the note about sizing it again must name
    // that end and leave the aft one out.
    design.forward.length = 0.05;

    // Both ends alike: one "Both closures" line; no second-row option at the aft end.
    const std::vector<EndPattern> alike{current(CaseEnd::forward, 8, true), current(CaseEnd::aft, 8, false)};
    const std::vector<FixCandidate> out = pattern_candidates(design, q, alike);
    std::vector<std::string> titles;
    for (const FixCandidate& c : out) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"More screws per row", "Larger screws", "More edge distance",
                                                "More edge distance and screws", "A new screw pattern"}));
    const FixCandidate& more = out[0];
    EXPECT_EQ(more.changes,
              (std::vector<std::string>{
                  "Both closures: 10 × 1/4-20 in 1 row, edge 2.0 D (was 8 × 1/4-20 in 1 row, edge 2.0 D)",
                  "Forward closure: its length is sized again for the new rows (it was fixed)."}));
    // One shared line for both ends counts as one change. The note on the length is a consequence
    // and is not counted.
    EXPECT_EQ(more.change_count, 1u);
    EXPECT_EQ(more.steps,
              (std::vector<MakingStep>{{StepKind::fastener_holes, {CaseEnd::forward, CaseEnd::aft}, {}}}));
    EXPECT_FALSE(more.design.forward.length);
    const Screws& s = std::get<Screws>(more.design.aft.retention);
    EXPECT_EQ(s, (Screws{false, "1/4-20", 10, 1, 2.0, 3.5, ScrewHead::button, ShearPlane::threads, 1.25}));
    // The fewest changes, then the shorter end, then the fewest fasteners.
    EXPECT_EQ(std::get<Screws>(out[4].design.forward.retention).size, "5/16-18");

    // Counts differ: a line per end, forward first, then the note.
    const std::vector<EndPattern> differ{current(CaseEnd::forward, 8, true), current(CaseEnd::aft, 6, true)};
    const std::vector<FixCandidate> apart = pattern_candidates(design, q, differ);
    ASSERT_EQ(apart.size(), 5u);  // no edge-only pick keeps the aft count
    EXPECT_EQ(apart[2].title, "A second row of screws");
    EXPECT_EQ(apart[2].changes,
              (std::vector<std::string>{
                  "Forward closure: 12 × 1/4-20 in 2 rows, edge 2.0 D (was 8 × 1/4-20 in 1 row, edge 2.0 D)",
                  "Aft closure: 12 × 1/4-20 in 2 rows, edge 2.0 D (was 6 × 1/4-20 in 1 row, edge 2.0 D)",
                  "Forward closure: its length is sized again for the new rows (it was fixed)."}));
    // With a line of its own for each end the count is 2, and the note again adds nothing.
    EXPECT_EQ(apart[2].change_count, 2u);
}

TEST(PatternChanges, PinTitlesOnlyWhenEveryChangedEndHasPins) {
    const std::vector<EndPattern> both{current(CaseEnd::forward, 8, true), current(CaseEnd::aft, 8, true)};
    std::vector<std::string> titles;
    for (const FixCandidate& c : pattern_candidates({}, held_by(ScrewHead::dowel_pin, ScrewHead::dowel_pin), both))
        titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"More pins per row", "Larger pins", "A second row of pins",
                                                "More edge distance", "More edge distance and pins",
                                                "A new pin pattern"}));
    // With pins forward and screws aft the titles fall back to the word screws.
    EXPECT_EQ(pattern_candidates({}, held_by(ScrewHead::dowel_pin, ScrewHead::button), both)[0].title,
              "More screws per row");
    EXPECT_TRUE(pattern_candidates({}, held_by(ScrewHead::button, ScrewHead::button), {}).empty());
}

// ---------------------------------------------------------------- screws and pins swapped

TEST(FastenerSwap, EachEndTakesItsOwnWordAndThePinNoteOnlyWithPins) {
    const CaseDesign d = suggest_fixture::pinned_and_screwed();
    const CaseDesign e = effective_loads(d, nullptr);
    const double p = d.loads.meop;
    const auto q = quick_rating(e, p);
    ASSERT_TRUE(q) << q.error();
    const std::string pin_note =
        "Pins are a slip fit through the tube and a reamed fit in the closure; keep them in with tape or a sleeve over "
        "the case.";

    const std::vector<CaseEnd> both{CaseEnd::forward, CaseEnd::aft};
    const auto swap = fastener_swap(e, *q, both, p);
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->title, "Screws and dowel pins swapped");
    // One line for each end and a single pin note after them. The forward end changes from metric
    // pins to screws and the aft end from screws to pins.
    ASSERT_EQ(swap->changes.size(), 3u);
    EXPECT_TRUE(swap->changes[0].starts_with("Forward closure: button head screws, ")) << swap->changes[0];
    EXPECT_NE(swap->changes[0].find(" pin in "), std::string::npos) << swap->changes[0];  // was pins
    EXPECT_TRUE(swap->changes[1].starts_with("Aft closure: dowel pins, ")) << swap->changes[1];
    EXPECT_EQ(swap->changes[2], pin_note);
    EXPECT_EQ(swap->change_count, 2u);
    EXPECT_EQ(swap->steps, (std::vector<MakingStep>{{StepKind::fastener_holes, both, {}}}));
    const Screws& fwd = std::get<Screws>(swap->design.forward.retention);
    const Screws& aft = std::get<Screws>(swap->design.aft.retention);
    EXPECT_EQ(fwd.head, ScrewHead::button);
    EXPECT_EQ(fwd.shear_plane, ShearPlane::threads);
    // Metric screws and metric pins both have keys that begin with M, so the " pin" ending is what
    // tells them apart.
    EXPECT_TRUE(fwd.size.starts_with("M") && !fwd.size.ends_with(" pin")) << fwd.size;  // metric screws
    EXPECT_EQ(aft.head, ScrewHead::dowel_pin);
    EXPECT_EQ(aft.shear_plane, ShearPlane::shank);
    EXPECT_TRUE(aft.size.starts_with("M") && aft.size.ends_with(" pin")) << aft.size;

    const auto to_pins = fastener_swap(e, *q, std::vector<CaseEnd>{CaseEnd::aft}, p);
    ASSERT_TRUE(to_pins);
    EXPECT_EQ(to_pins->title, "Dowel pins in place of the screws");
    EXPECT_EQ(to_pins->changes.back(), pin_note);
    const auto to_screws = fastener_swap(e, *q, std::vector<CaseEnd>{CaseEnd::forward}, p);
    ASSERT_TRUE(to_screws);
    EXPECT_EQ(to_screws->title, "Screws in place of the pins");
    // The pin note depends on what the end is given, not on what it had: going from pins to screws
    // leaves just the line of the change.
    EXPECT_EQ(to_screws->changes.size(), 1u);

    // An end that finds no pattern at all: no swap.
    EXPECT_FALSE(fastener_swap(e, *q, both, 100 * p));
}

}  // namespace
}  // namespace vessora
