/*
 * Checks the parts a case is made of: their outlines, holes, threads, fillets, notes and masses. A
 * fixture design or a template goes through analysed, and the part builders turn the resulting
 * analysis into MadePart values. Many tests change a layout value after the analysis and build the
 * part from that, which works because the builders read the stored layout and don't analyse anew.
 * Outline points are radius, then distance along the axis, in metres. Expected notes mostly use
 * len, so that they round as the builders do.
 */
#include "engine/parts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/bom.hpp"
#include "engine/callouts.hpp"
#include "engine/materials.hpp"
#include "engine/measures.hpp"
#include "engine/presets.hpp"
#include "engine/rating.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/layout_designs.hpp"
#include "tests/fixtures/solids.hpp"

namespace vessora {
namespace {

using namespace parts_fixture;
namespace lf = layout_fixture;
constexpr double kInch = 0.0254;
constexpr double kPi = std::numbers::pi;

// A template that can't be analysed marks the test as failed and hands back an empty analysis, so
// the caller goes on without a check of its own. The overload below does the same for a design.
CaseAnalysis analysed(std::string_view id) {
    auto a = analysed_template(id);
    if (!a) ADD_FAILURE() << id << ": " << a.error();
    return a ? *a : CaseAnalysis{};
}

CaseAnalysis analysed(CaseDesign d) {
    auto a = analysed_design(std::move(d));
    if (!a) ADD_FAILURE() << a.error();
    return a ? *a : CaseAnalysis{};
}

// Null when no part has the key. The pointer reaches into the vector passed in, so a part found in
// a temporary list has to be copied before the expression ends.
const MadePart* find(const std::vector<MadePart>& parts, std::string_view key) {
    for (const MadePart& p : parts) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

// Compares the whole note, so a changed word makes it fail; note_contains is for a fragment within
// a longer note. Where has_note is expected to be false it also passes once the wording has
// drifted, so the same text should be expected as true somewhere.
bool has_note(const MadePart& p, std::string_view text) { return std::ranges::find(p.notes, text) != p.notes.end(); }

bool note_contains(const MadePart& p, std::string_view fragment) {
    return std::ranges::any_of(p.notes, [&](const std::string& n) { return n.contains(fragment); });
}

// Formats a length as the notes do, such as 0.257 in (6.53 mm), so expected notes follow the same
// rounding.
std::string len(double m) { return length_text(m, UnitSystem::imperial); }

// Every design the sweep looks at: every preset and reference template in
// both hardware systems, and the layout fixtures in every retention style
// and aft kind, with a well, a thrust ring, insulation, a bored and a wound tube.
std::vector<std::pair<std::string, CaseDesign>> sweep_designs() {
    std::vector<std::pair<std::string, CaseDesign>> out;
    std::vector<std::string> ids;
    for (const SizePreset& p : size_presets()) ids.push_back(p.key);
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& l : r.reloads) ids.push_back(r.key + ":" + l.name);
    }
    for (const std::string& id : ids) {
        for (const Hardware h : {Hardware::imperial, Hardware::metric}) {
            auto d = template_design(id, h);
            EXPECT_TRUE(d) << id;
            if (!d) continue;
            // Insulation on both ends makes insulator_discs give two discs for the template
            // designs; the layout designs below set insulation at the aft end alone.
            d->forward.insulation = Insulation{"paper-phenolic", 0.003};
            d->aft.insulation = Insulation{"paper-phenolic", 0.003};
            out.emplace_back(id + (h == Hardware::metric ? " metric" : ""), std::move(*d));
        }
    }
    const std::vector<std::pair<std::string, Retention>> styles{
        {"screws", lf::screws("1/4-20", 8, 1)},  {"two rows", lf::screws("1/4-20", 12, 2)},
        {"pins", lf::screws("1/4 pin", 8, 1)},       {"snap ring", lf::snap_ring("HO-275")},
        {"retainer", lf::thread(true)},          {"thread", lf::thread(false)},
        {"bonded", lf::bonded()}};
    const std::vector<std::pair<std::string, lf::AftKind>> kinds{
        {"carrier", lf::AftKind::carrier},
        {"shoulder", lf::AftKind::carrier_with_shoulder},
        {"insert", lf::AftKind::integral_with_insert},
        {"one piece", lf::AftKind::one_piece_graphite}};
    // The nested loops give 7 × 4 × 2 = 56 designs, each with the same retention at both ends.
    for (const auto& [style, retention] : styles) {
        for (const auto& [kind, aft] : kinds) {
            for (const bool bored : {false, true}) {
                CaseDesign d = lf::with_aft(bored ? lf::bored_design() : lf::base_design(), aft);
                d.forward.retention = retention;
                d.aft.retention = retention;
                // The pin size is passed by name, but the head has to be set as well to make the
                // row one of dowel pins. std::get throws if the retention isn't Screws, which it
                // is for this style.
                if (style == "pins") {
                    std::get<Screws>(d.forward.retention).head = ScrewHead::dowel_pin;
                    std::get<Screws>(d.aft.retention).head = ScrewHead::dowel_pin;
                }
                d.forward.well = Well{0.012, 0.01, 0.004};
                d.forward.thrust_ring = ThrustRing{};
                d.aft.insulation = Insulation{"paper-phenolic", 0.002};
                out.emplace_back(fmt::format("{}, {}{}", style, kind, bored ? ", bored" : ""), std::move(d));
            }
        }
    }
    CaseDesign metal_nozzle = lf::base_design();
    metal_nozzle.nozzle.material = "6061-T6";
    out.emplace_back("metal nozzle", std::move(metal_nozzle));
    CaseDesign wound = lf::base_design();
    wound.tube.material = "cf-wet";
    wound.tube.winding = Winding{54.7, 3, 0.0005, 2, 0.0004, 125, "epoxy", true, false};
    out.emplace_back("wound", std::move(wound));
    return out;
}

// ---------------------------------------------------------------- every part

// Every made part and disc is a closed, simple, counter-clockwise outline of
// finite points with a volume; its holes lie within its length and go no
// deeper than its wall there; keys are unique.
TEST(MadeParts, EveryTemplateAndLayoutGivesSoundParts) {
    std::size_t parts_seen = 0;
    std::set<std::string> kinds;
    for (const auto& [label, design] : sweep_designs()) {
        SCOPED_TRACE(label);
        auto a = analysed_design(design);
        ASSERT_TRUE(a) << a.error();
        std::vector<MadePart> parts = made_parts(*a);
        // made_parts leaves the insulator discs out, so they are added here and go through the
        // same checks, uniqueness of keys included.
        for (MadePart& disc : insulator_discs(*a)) parts.push_back(std::move(disc));
        std::set<std::string> keys;
        for (const MadePart& p : parts) {
            SCOPED_TRACE(p.key);
            ++parts_seen;
            // The suffix splits a key by whether the part has arcs. In the set compared at the end
            // just aft and nozzle occur with it, so an arc on another kind of part fails the test,
            // as does losing the plain or the rounded form of these two.
            kinds.insert(p.key + (p.arcs.empty() ? "" : " rounded"));
            EXPECT_TRUE(keys.insert(p.key).second);
            ASSERT_GE(p.profile.size(), 3u);
            for (const RzPoint& q : p.profile) {
                EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && q[0] >= 0) << q[0] << ", " << q[1];
            }
            // twice_area is signed: a positive value means the outline runs counter-clockwise,
            // with radius across and axial distance up. A clockwise outline would come out
            // negative.
            EXPECT_GT(twice_area(p.profile), 0);
            EXPECT_TRUE(is_simple(p.profile));
            EXPECT_GT(part_volume(p), 0);
            EXPECT_FALSE(p.notes.empty());
            for (const PartHole& h : p.holes) {
                EXPECT_GE(h.z - h.diameter / 2, 0);
                EXPECT_LE(h.z + h.diameter / 2, p.length);
                const RadialExtent wall = profile_extent_at(p.profile, h.z);
                // A hole without a depth goes right through and has nothing to compare. The 1e-12
                // m allows for rounding where a hole is exactly as deep as the wall.
                if (h.depth) { EXPECT_LE(*h.depth, wall.outer - wall.inner + 1e-12) << h.z; }
                if (h.thread_depth) { EXPECT_LE(*h.thread_depth, *h.depth); }
            }
        }
    }
    // A floor on the count shows that the sweep really ran: an empty list of designs would pass
    // the loop above without a single check.
    EXPECT_GT(parts_seen, 400u);
    EXPECT_EQ(kinds, (std::set<std::string>{"aft", "aft rounded", "aft_disc", "aft_ret", "fwd", "fwd_cap", "fwd_disc",
                                            "insert", "nozzle", "nozzle rounded", "tube", "washer"}));
}


// ---------------------------------------------------------------- tube

TEST(TubePart, LeadInFollowsTheLargerSection) {
    struct Case {
        double cs_in;
        double mm;
    };
    // The sizes sit on both sides of the steps: 0.089 in takes 2 mm and 0.09 in takes 2.5 mm, and
    // likewise at 0.12 and 0.24 in. A section equal to one of these limits belongs to the longer
    // lead-in.
    for (const Case c : {Case{0.089, 2}, Case{0.09, 2.5}, Case{0.119, 2.5}, Case{0.12, 3.5}, Case{0.17, 4},
                         Case{0.2399, 4}, Case{0.24, 4.5}, Case{0.275, 4.5}}) {
        SCOPED_TRACE(c.cs_in);
        CaseAnalysis a = analysed("54mm");
        a.forward.gland.oring.cs = 0.07 * kInch;
        a.aft.gland.oring.cs = c.cs_in * kInch;
        const MadePart tube = tube_part(a);
        EXPECT_EQ(tube.notes.back(),
                  fmt::format("Bore lead-in at both ends: 15–20° chamfer at least {} long, so the O-rings are not cut "
                              "going in (ISO 3601-2). Deburr every hole inside and out: an O-ring passes over them. "
                              "Bore finish 32 µin Ra or better.",
                              len(c.mm / 1000)));
    }
}

// A 2.250 × 0.250 in extruded stock bought for a 2.126 in tube with a 0.200 in
// wall, its eccentricity 10 % of the stock wall.
CaseAnalysis stock_case(double stock_od_in, double od_tol_in) {
    // The tube is rewritten inside a finished analysis, which isn't run again: tube_part takes the
    // tube and its supply from the design.
    CaseAnalysis a = analysed("54mm");
    Tube& t = a.design.tube;
    t.od = 2.126 * kInch;
    t.wall = 0.2 * kInch;
    t.length = 12 * kInch;
    t.material = "6061-T6";
    TubeSupply s;
    s.stock_od = stock_od_in * kInch;
    s.stock_wall = 0.25 * kInch;
    s.process = "extruded";
    s.spec = "ASTM B221 (bar)";
    s.od_tol = od_tol_in * kInch;
    s.wall_tol = 0.025 * kInch;
    // 10 % of the 0.25 in stock wall is 0.025 in, above the 0.005 in given next, so that is what
    // the wall loses in turning.
    s.eccentricity = 0.1;
    s.eccentricity_min = 0.005 * kInch;
    s.supplier = "Speedy";
    s.part_number = "T-1";
    s.price = "$10";
    s.checked = "2026-01-02";
    t.supply = s;
    return a;
}

TEST(TubePart, StockNotes) {
    // Turned down: the wall loses the eccentricity, 0.025 in.
    CaseAnalysis a = stock_case(2.25, 0.010);
    const Tube& t = a.design.tube;
    std::vector<std::string> notes = tube_part(a).notes;
    ASSERT_GE(notes.size(), 4u);
    // 0.200 − 0.025 = 0.175 in, the figure quoted as the least wall in both the first note and the
    // turning note.
    const std::string least = len(0.2 * kInch - 0.025 * kInch);
    EXPECT_EQ(notes[0], fmt::format("Tube {} × {} wall ({} at its thinnest), 6061-T6 aluminium", len(t.od), len(t.wall),
                                    least));
    // 0.003175 m is 0.125 in, the facing allowance of 1/16 in at both ends, so a 12 in tube is cut
    // to 12.125 in.
    EXPECT_EQ(notes[1],
              fmt::format("STOCK: Speedy T-1, {} × {} extruded 6061-T6 tube (ASTM B221 (bar)), $10 (checked "
                          "2026-01-02). Cut to {} ({} plus 0.062 in (1.59 mm) facing allowance at each end), face both "
                          "ends square to the axis.",
                          len(2.25 * kInch), len(0.25 * kInch), len(12 * kInch + 0.003175), len(12 * kInch)));
    EXPECT_EQ(notes[2], fmt::format("TURN OD FROM Ø{} STOCK TO Ø{} ±0.002 in (0.05 mm), full length, concentric to the "
                                    "bore within 0.005 in TIR (indicate the bore, not the stock OD). Wall left {} "
                                    "nominal, {} minimum anywhere (check with a ball micrometer). Finish 63 µin Ra.",
                                    len(t.supply->stock_od), len(t.od), len(t.wall), least));
    // (2.250 − 0.010 − 2.126) / 2 = 0.057 in per side: room enough.
    EXPECT_EQ(notes[3], fmt::format("CHECK each length's OD and ovality before buying and turning: the stock must "
                                    "measure at least Ø{} at every point to clean up ({} per side at the stock's least "
                                    "mean OD).",
                                    len(2.136 * kInch), len(0.057 * kInch)));
    // 0.015 in per side is little margin.
    EXPECT_TRUE(note_contains(tube_part(stock_case(2.160, 0.004)), "; little margin, so measure every length)."));

    // A special order quotes its wall tolerance instead of a supplier.
    a.design.tube.supply->special_order = true;
    EXPECT_TRUE(tube_part(a).notes[1].starts_with(
        fmt::format("SPECIAL ORDER, NEEDS A QUOTE: {} × {} extruded 6061-T6 tube (ASTM B221 (bar)). The rating "
                    "assumes ±{} wall; confirm it with the quote.. Cut to ",
                    len(2.25 * kInch), len(0.25 * kInch), len(0.025 * kInch))));

    // A stock OD within 1e-5 m of the tube's is used as supplied, and the
    // wall loses the wall tolerance; 1.1e-5 m over it is turned.
    for (const double over : {0.0, 0.9e-5, 1.1e-5}) {
        SCOPED_TRACE(over);
        CaseAnalysis b = stock_case(2.25, 0.010);
        b.design.tube.supply->stock_od = b.design.tube.od + over;
        b.design.tube.supply->stock_wall = b.design.tube.wall;  // its bore kept
        const MadePart tube = tube_part(b);
        EXPECT_EQ(note_contains(tube, "TURN OD FROM"), over > 1e-5);
        EXPECT_EQ(note_contains(tube, "CHECK each length"), over > 1e-5);
        if (over <= 1e-5) {
            // The 0.025 in taken off here is the wall tolerance: 10 % of a 0.2 in stock wall would
            // be 0.020 in and leave 0.180 in. The result is the same 0.175 in as for the turned
            // tube, reached by another path.
            EXPECT_EQ(tube.notes[2], fmt::format("USE STOCK OD AS SUPPLIED (Ø{} ±{}); do not machine the OD. Wall {} "
                                                 "nominal, {} minimum.",
                                                 len(b.design.tube.od), len(0.01 * kInch), len(0.2 * kInch), least));
        }
    }
}

// A tube bored out past its stock: the notes give the bore-out with its bore
// and tolerance first, and every wall they give at its least is the one the
// analysis rates, the least OD to the largest bore.
TEST(TubePart, BoredOutNotes) {
    CaseAnalysis a = stock_case(2.25, 0.010);
    a.design.tube.wall = 0.15 * kInch;  // a 1.826 in bore in the stock's 1.750 in
    // The OD at the low end of its ±0.002 in and the bore at the top of its +0.002 in: (2.124 −
    // 1.828) / 2 = 0.148 in, below the nominal 0.150 in.
    const std::string least = len((2.126 - 0.002 - 1.828) / 2 * kInch);
    const std::vector<std::string> notes = tube_part(a).notes;
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0], fmt::format("Tube {} × {} wall ({} at its thinnest), 6061-T6 aluminium", len(2.126 * kInch),
                                    len(0.15 * kInch), least));
    // The bore-out comes before the turning. The bore is set by the stock OD while that surface is
    // still there, and the turning then takes the bore as its reference, so the two notes can't
    // change places.
    EXPECT_EQ(notes[2], fmt::format("BORE OUT FROM Ø{} STOCK BORE TO Ø{} +0.002/-0.000, full length, concentric to the "
                                    "stock OD. Wall left {} nominal, {} minimum anywhere (check with a ball "
                                    "micrometer).",
                                    len(1.75 * kInch), len(1.826 * kInch), len(0.15 * kInch), least));
    EXPECT_TRUE(notes[3].starts_with("TURN OD FROM")) << notes[3];
    EXPECT_TRUE(notes[3].contains(fmt::format("{} minimum anywhere", least))) << notes[3];
}

// A seal zone at the nominal bore is honed and leaves the outline alone; a
// wider one is bored and tapers back to the bore at 30°.
TEST(TubePart, SealZone) {
    for (const double extra : {0.0, 0.0005}) {
        SCOPED_TRACE(extra);
        CaseAnalysis a = analysed("54mm");
        const Tube& t = a.design.tube;
        const double rb = (t.od - 2 * t.wall) / 2;
        a.forward.layout.seal_zone = std::array<double, 3>{0.0, 0.02, 2 * rb + extra};
        const std::vector<BorePoint> bore = tube_end_bore(a, CaseEnd::forward);
        const MadePart tube = tube_part(a);
        const std::string_view word = extra > 0 ? "bore and hone to" : "hone to";
        EXPECT_TRUE(note_contains(tube, fmt::format("Forward end seal zone: {} Ø{} +0.002/-0.000 from {} to {} from the "
                                                    "tube end",
                                                    word, len(2 * rb + extra), len(0), len(0.02))));
        if (extra == 0) {
            // A zone at the bore's own diameter leaves one bore point at the tube end, so the tube
            // stays a plain rectangle of four points.
            EXPECT_EQ(bore, (std::vector<BorePoint>{{0, rb}}));
            EXPECT_EQ(tube.profile.size(), 4u);
            continue;
        }
        const double rs = rb + extra / 2;
        ASSERT_EQ(bore.size(), 3u);
        EXPECT_EQ(bore[0], (BorePoint{0, rs}));
        EXPECT_EQ(bore[1], (BorePoint{0.02, rs}));
        // The step of 0.25 mm in radius at 30° takes 0.00025 / tan 30° = 0.43 mm of length, so the
        // zone is back at the tube's bore 20.43 mm from the end.
        EXPECT_NEAR(bore[2].z, 0.02 + (extra / 2) / std::tan(kPi / 6), 1e-15);
        EXPECT_EQ(bore[2].r, rb);
        EXPECT_EQ(tube.profile.size(), 6u);
    }
}

// A snap-ring groove inside a bored seal zone: the groove stands proud of the
// zone, the zone tapers back after it.
TEST(TubePart, GrooveInsideSealZone) {
    CaseAnalysis a = analysed(lf::bored_design());
    ClosureLayout& f = a.forward;
    // A ring is put into the analysis by hand, since the groove's diameter is kept on the ring
    // while its start and width are kept in the layout.
    f.ring = RetainingRing{};
    f.ring->groove_d = 0.08;
    f.layout.groove = std::array<double, 2>{0.005, 0.002};
    f.layout.seal_zone = std::array<double, 3>{0.0, 0.03, 0.0762};
    const double rb = (a.design.tube.od - 2 * a.design.tube.wall) / 2;
    const std::vector<BorePoint> bore = tube_end_bore(a, CaseEnd::forward);
    // Two points at one distance make a square step: the radius goes out to 40 mm at 5 mm, back to
    // the zone's 38.1 mm at 7 mm, and tapers from the end of the zone. The long divisor is tan
    // 30°. The order of the points matters, as the outline follows them.
    const std::vector<BorePoint> want{{0, 0.0381},     {0.005, 0.0381}, {0.005, 0.04},
                                      {0.007, 0.04},   {0.007, 0.0381}, {0.03, 0.0381},
                                      {0.03 + (0.0381 - rb) / 0.5773502691896257, rb}};
    ASSERT_EQ(bore.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(bore[i].z, want[i].z, 1e-15) << i;
        // Radii are compared exactly, as they are at most halved diameters, while the distances
        // allow for rounding in the taper.
        EXPECT_EQ(bore[i].r, want[i].r) << i;
    }
}

TEST(TubePart, HoleRowsAndCounts) {
    CaseDesign d = lf::base_design();
    d.forward.retention = lf::screws("1/4-20", 12, 2);
    const CaseAnalysis a = analysed(d);
    const MadePart tube = tube_part(a);
    const std::vector<double>& rows = a.forward.layout.rows;
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(tube.holes.size(), 3u);  // two forward rows, one aft
    EXPECT_EQ(tube.holes[0].z, rows[0]);
    EXPECT_EQ(tube.holes[1].z, rows[1]);
    // Twelve screws in two rows are six a row, 60° apart. The first row starts a quarter of that
    // step round, at 15°, and the second at three quarters, 45°, so the holes of one row fall
    // midway between those of the other.
    EXPECT_NEAR(tube.holes[0].start, 0.25 * 2 * kPi / 6, 1e-15);
    EXPECT_NEAR(tube.holes[1].start, 0.75 * 2 * kPi / 6, 1e-15);
    // Rows are measured from their own end of the case, holes from the tube's forward end, so an
    // aft row is taken from the tube's length.
    EXPECT_EQ(tube.holes[2].z, d.tube.length - a.aft.layout.rows[0]);
    EXPECT_EQ(tube.holes[2].count, 8u);
    // In the tube the holes are plain clearance holes right through, with no depth and no tap. The
    // threads are in the closure.
    EXPECT_FALSE(tube.holes[0].depth || tube.holes[0].tap || tube.holes[0].thread_depth);
    EXPECT_TRUE(note_contains(tube, "Forward closure: 12 × Ø0.257 in (6.53 mm) through, 2 rows, first row 0.500 in (12.70 mm) from the end"));
    EXPECT_TRUE(note_contains(tube, "Aft closure: 8 × Ø0.257 in (6.53 mm) through, 1 row, first row 0.500 in (12.70 mm) from the end"));
}

TEST(TubePart, WindingNote) {
    struct Case {
        std::uint32_t helical, hoop;
        std::string_view words;
    };
    for (const Case c : {Case{1, 1, "1 helical layer at ±54.7° (0.020 in (0.50 mm) each), then 1 hoop layer ("},
                         Case{2, 3, "2 helical layers at ±54.7° (0.020 in (0.50 mm) each), then 3 hoop layers ("}}) {
        CaseDesign d = lf::base_design();
        d.tube.material = "cf-wet";
        d.tube.winding = Winding{54.7, c.helical, 0.0005, c.hoop, 0.0004, 125, "epoxy", true, false};
        const MadePart tube = tube_part(analysed(d));
        EXPECT_TRUE(note_contains(tube, c.words)) << tube.notes[1];
        EXPECT_TRUE(note_contains(tube, "Resin Tg at least 125 °C. Cut the ends square after cure;"));
    }
}

// The class 2B limits of a 2.875-16 UN thread 0.5 in engaged, as the thread
// tables give them: pitch diameter at most 2.8417 in, minor 2.8073 to 2.8214.
TEST(TubePart, RetainerThread) {
    CaseDesign d = lf::bored_design();
    d.forward.retention = lf::thread(true);
    d.aft.retention = lf::thread(true);
    const CaseAnalysis a = analysed(d);
    const MadePart tube = tube_part(a);
    const RetainerLayout& r = *a.forward.layout.retainer;
    EXPECT_TRUE(note_contains(tube, "Forward end: internal thread 2.875-16 UN-2B (pitch 0.062 in (1.59 mm) = 16 TPI, "
                                    "class 2B), full thread 0.750 in (19.05 mm) long from the tube end. Major Ø2.875 in "
                                    "(73.03 mm) min, pitch Ø2.842 in (72.18 mm) max, minor Ø2.807 in (71.31 mm) to Ø2.821 "
                                    "in (71.66 mm). 45° lead-in chamfer to Ø2.938 in (74.61 mm) at the tube end."));
    ASSERT_EQ(tube.threads.size(), 2u);
    // The lead-in runs at 45°, so it is as long as it is high: from half of major plus pitch,
    // 2.875 + 0.0625 = 2.9375 in across, down to half the minor diameter.
    const double chamfer = (r.pitch + r.major_d - r.minor_d) / 2;
    // The thread starts where the chamfer ends, but its stated length is counted from the tube end
    // and includes the chamfer.
    EXPECT_EQ(tube.threads[0], (PartThread{chamfer, r.case_thread, r.minor_d / 2, r.major_d / 2, false,
                                           "2.875-16 UN-2B", r.case_thread}));
    // The aft thread is the forward one mirrored, so its z0 is the inner end and the chamfer takes
    // its length off z1.
    EXPECT_EQ(tube.threads[1].z0, d.tube.length - r.case_thread);
    EXPECT_EQ(tube.threads[1].z1, d.tube.length - chamfer);
    // The bore starts at the lead-in chamfer's edge and runs along the minor diameter.
    const std::vector<BorePoint> bore = tube_end_bore(a, CaseEnd::forward);
    EXPECT_EQ(bore[0], (BorePoint{0, (r.major_d + r.pitch) / 2}));
    EXPECT_EQ(bore[1].r, r.minor_d / 2);
    EXPECT_EQ(bore[2], (BorePoint{r.case_thread, r.minor_d / 2}));
}


// ---------------------------------------------------------------- closures

bool has_point(const std::vector<RzPoint>& profile, RzPoint p) { return std::ranges::find(profile, p) != profile.end(); }

constexpr std::string_view kFlush =
    "No thrust ring: the outer face sits flush with the tube end, so the case is a plain cylinder; the motor mount's "
    "thrust ring bears on the tube end.";

TEST(ClosurePart, ThrustRingAndFlushFace) {
    CaseDesign d = lf::base_design();
    const CaseAnalysis plain = analysed(d);
    // The last argument decides whether the closure is built with what concerns the thrust ring.
    // With false, neither the flange nor the note on the flush face appears.
    EXPECT_TRUE(has_note(closure_part(plain, CaseEnd::forward, true), kFlush));
    EXPECT_FALSE(has_note(closure_part(plain, CaseEnd::forward, false), kFlush));
    CaseAnalysis set_back = plain;
    // A set-back of a billionth of a metre is enough to drop the note: the face has to be exactly
    // flush.
    set_back.forward.layout.face = 1e-9;
    EXPECT_FALSE(has_note(closure_part(set_back, CaseEnd::forward, true), kFlush));

    // A flange moves the body, its holes and its length by its reach.
    d.forward.thrust_ring = ThrustRing{};
    const CaseAnalysis ringed = analysed(d);
    const ThrustRingLayout& t = *ringed.forward.layout.thrust;
    const MadePart with = closure_part(ringed, CaseEnd::forward, true);
    const MadePart without = closure_part(ringed, CaseEnd::forward, false);
    EXPECT_GT(t.reach, 0);
    EXPECT_EQ(with.length, without.length + t.reach);
    EXPECT_EQ(with.od, t.od);
    EXPECT_EQ(without.od, ringed.forward.layout.plug_d);
    EXPECT_TRUE(has_point(with.profile, {t.od / 2, 0}));
    EXPECT_TRUE(has_point(with.profile, {t.od / 2, t.thickness}));
    // Points on the axis are passed over, since the flanged part starts its axis at the flange's
    // outer face. The other points have to be found again exactly, shifted by the reach and
    // otherwise unchanged.
    for (const RzPoint& q : without.profile) {
        if (q[0] > 0) { EXPECT_TRUE(has_point(with.profile, {q[0], q[1] + t.reach})) << q[0] << ", " << q[1]; }
    }
    ASSERT_EQ(with.holes.size(), without.holes.size());
    for (std::size_t i = 0; i < with.holes.size(); ++i) EXPECT_EQ(with.holes[i].z, without.holes[i].z + t.reach);
    EXPECT_TRUE(has_note(with, fmt::format("Thrust ring: flange Ø{} × {} thick, its aft face seated on the tube end, its "
                                           "forward face bearing on the motor mount's thrust ring. Forward face flat "
                                           "within 0.002 in, square to the axis.",
                                           len(t.od), len(t.thickness))));
    EXPECT_FALSE(note_contains(without, "Thrust ring"));
    EXPECT_FALSE(has_note(with, kFlush));
    EXPECT_FALSE(has_note(without, kFlush));

    // Behind a snap ring the ring becomes a boss.
    d.forward.retention = lf::snap_ring("HO-275");
    const CaseAnalysis bossed = analysed(d);
    const ThrustRingLayout& b = *bossed.forward.layout.thrust;
    // The height in the note counts from the tube end, so the closure's own set-back from that end
    // comes off the reach.
    EXPECT_TRUE(has_note(closure_part(bossed, CaseEnd::forward, true),
                         fmt::format("Thrust boss Ø{} standing {} proud of the tube end: the mount's thrust plate bears "
                                     "on its face. It passes inside the snap ring: check it clears the ring's installed "
                                     "inner diameter.",
                                     len(b.od), len(b.reach - bossed.forward.layout.face))));
}

TEST(ClosurePart, Well) {
    CaseAnalysis a = analysed(lf::base_design());
    const double u = a.forward.layout.length;
    struct Case {
        Well well;
        bool drawn;
        double port_r;
    };
    // A port is drawn when it is wider than 0 and narrower than the well: 4 mm in a 12 mm well is,
    // 12 mm and 0 aren't. A well as deep as the closure, or one with no width, isn't drawn at all,
    // and its port goes with it.
    for (const Case c : {Case{{0.012, 0.01, 0.004}, true, 0.002}, Case{{0.012, 0.01, std::nullopt}, true, 0},
                         Case{{0.012, 0.01, 0.012}, true, 0}, Case{{0.012, 0.01, 0.0}, true, 0},
                         Case{{0.012, u, 0.004}, false, 0}, Case{{0.0, 0.01, 0.004}, false, 0}}) {
        SCOPED_TRACE(c.well.depth);
        SCOPED_TRACE(c.well.port.value_or(-1));
        a.design.forward.well = c.well;
        const MadePart part = closure_part(a, CaseEnd::forward, true);
        EXPECT_EQ(part.profile.front(), (RzPoint{c.port_r, 0}));
        EXPECT_EQ(note_contains(part, "Smoke/delay grain well"), c.drawn);
        EXPECT_EQ(note_contains(part, "with an ejection port Ø0.157 in (4.00 mm) through to the outer face"), c.port_r > 0);
        // The well opens on the inner face, so its floor is at u − 0.01 and its wall at half of 12
        // mm. Without a well the inner face runs in to the axis.
        EXPECT_EQ(has_point(part.profile, {0.006, u - 0.01}), c.drawn);
        EXPECT_EQ(has_point(part.profile, {0, u}), !c.drawn);
    }
}

// The nozzle bore's lead-in is a third of the step to the last outside
// radius, at most 0.030 in; within 3e-6 m there is none.
TEST(ClosurePart, CarrierLeadIn) {
    CaseAnalysis a = analysed(lf::base_design());
    const ClosureGeometry& g = a.aft.layout;
    ASSERT_TRUE(g.spigot);
    const double last_r = (*g.spigot)[1] / 2;
    // The first two steps lie just under and over the 3e-6 m limit. A 1.5 mm step gives a third,
    // 0.5 mm; for 10 mm a third would be 3.3 mm, and the cap of 0.030 in, 0.762 mm, takes over.
    for (const double step : {2.9e-6, 3.1e-6, 0.0015, 0.01}) {
        SCOPED_TRACE(step);
        a.aft.layout.nozzle_bore = 2 * (last_r - step);
        const MadePart part = closure_part(a, CaseEnd::aft, true);
        const double k = std::fmin(step / 3, 0.03 * kInch);
        const bool chamfered = step > 3e-6;
        EXPECT_EQ(note_contains(part, "Lead-in chamfer"), chamfered);
        EXPECT_EQ(has_point(part.profile, {last_r - step + k, g.length}), chamfered);
        EXPECT_EQ(has_point(part.profile, {last_r - step, g.length}), !chamfered);
    }
}

// 1/4-20 screws 0.375 in long through a 0.125 in wall, 0.375 in engaged, and
// 1/4 in dowel pins: drilled and tapped as deep as they reach, unless the
// closure's depth limit (here 0.9 × a 1/3 in plug radius = 0.300 in) stops them.
TEST(ClosurePart, HoleDepths) {
    struct Case {
        std::string size;
        std::uint32_t count;
        double plug_r_in;
        double depth_in;  // 0: where the bottoms of neighbouring holes keep 0.010 in of web
        std::optional<double> thread_in;
        bool caution;
    };
    const std::string reach = len(0.375 * kInch);
    // Two holes a row stop at 0.9 of the plug's radius; eight meet short of
    // that, so they stop where their bottoms keep their web.
    const std::vector<Case> cases{
        {"1/4-20", 8, 1.4, 0.575, 0.425, false}, {"1/4-20", 2, 1.0 / 3, 0.3, 0.3, true},
        {"1/4-20", 8, 1.0 / 3, 0, 0, true},      {"1/4 pin", 8, 1.4, 0.395, std::nullopt, false},
        {"1/4 pin", 2, 1.0 / 3, 0.3, std::nullopt, true}, {"1/4 pin", 8, 1.0 / 3, 0, std::nullopt, true},
    };
    // A screw's hole is drilled 0.200 in past the 0.375 in reach and tapped 0.050 in past it,
    // giving 0.575 and 0.425 in; a pin's goes 0.020 in past, giving 0.395 in. In the small plug
    // these don't fit, so drilling and tapping stop at the same depth and the caution appears.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} in a {} in plug", c.count, c.size, c.plug_r_in));
        CaseDesign d = lf::base_design();
        d.forward.retention = lf::screws(c.size, c.count, 1);
        if (c.size.ends_with("pin")) std::get<Screws>(d.forward.retention).head = ScrewHead::dowel_pin;
        CaseAnalysis a = analysed(d);
        ScrewLayout& s = *a.forward.screws;
        s.length = 0.375 * kInch;
        s.engagement = 0.375 * kInch;
        a.forward.layout.plug_d = 2 * c.plug_r_in * kInch;
        const MadePart part = closure_part(a, CaseEnd::forward, true);
        ASSERT_EQ(part.holes.size(), 1u);
        const PartHole& h = part.holes[0];
        EXPECT_EQ(h.diameter, c.thread_in ? s.size.tap_drill : s.size.d);
        EXPECT_EQ(h.tap, tapped_hole_text(s.size));
        ASSERT_TRUE(h.depth);
        if (c.depth_in > 0) {
            EXPECT_NEAR(*h.depth, c.depth_in * kInch, 1e-12);
        } else {
            // The nearest corners of neighbouring bottoms, each half a hole
            // either side of its axis, 0.010 in apart.
            const double bottom = c.plug_r_in * kInch - *h.depth;
            const double half = std::numbers::pi / c.count;
            // half is half the angle between neighbours, 22.5° for eight holes. A corner of a
            // hole's flat bottom lies bottom × sin(half) − radius × cos(half) from the plane
            // midway to the next hole, so twice that is the web between the two corners.
            EXPECT_NEAR(2 * (bottom * std::sin(half) - h.diameter / 2 * std::cos(half)), 0.01 * kInch, 1e-12);
        }
        EXPECT_EQ(h.thread_depth.has_value(), c.thread_in.has_value());
        if (c.thread_in) { EXPECT_NEAR(*h.thread_depth, c.depth_in > 0 ? *c.thread_in * kInch : *h.depth, 1e-12); }
        const double usable = h.thread_depth.value_or(*h.depth);
        const bool pin = !c.thread_in;
        EXPECT_EQ(note_contains(part, "CAUTION"), c.caution);
        if (c.caution) {
            // The length advised for a screw is the 0.125 in wall plus the usable thread less
            // 0.050 in: with 0.300 in usable that is 0.375 in. A pin has no such allowance taken
            // off and comes to 0.425 in.
            EXPECT_TRUE(has_note(
                part, fmt::format("CAUTION: the {0} would bottom: the hole is only {1} deep where the {0} reaches {2}. "
                                  "Cut the {0}s to {3} long.",
                                  pin ? "pin" : "screw", len(usable), reach,
                                  len(0.125 * kInch + usable - (pin ? 0 : 0.05 * kInch)))));
        }
        EXPECT_TRUE(note_contains(
            part, fmt::format("The {} {}s ({} long) reach {} into this part.", c.size, c.thread_in ? "screw" : "pin",
                              reach, reach)));
    }
}

TEST(ClosurePart, GlandNoteAndInsideCorners) {
    CaseDesign d = lf::base_design();
    for (const std::uint32_t seals : {1u, 2u}) {
        d.forward.seal.count = seals;
        const CaseAnalysis a = analysed(d);
        const MadePart part = closure_part(a, CaseEnd::forward, true);
        EXPECT_EQ(part.notes[0], "Material 6061-T6");
        // Two seals put the word in the plural and share one note, with one groove diameter and
        // width for both.
        EXPECT_TRUE(has_note(part, fmt::format("O-ring gland{}: groove Ø{} ±0.001 in (±0.025 mm) × {} wide for AS568{} "
                                               "(Nitrile (Buna-N), 70 Shore A), 32 Ra groove, 16 Ra case bore",
                                               seals == 1 ? "" : "s", len(a.forward.gland.groove_d),
                                               len(a.forward.gland.groove_w), a.forward.gland.oring.dash)));
    }
    const std::string corners = "Inside corners (groove roots, shoulders) R{} unless noted. Break all other sharp edges "
                                "0.010. General tolerance ±0.005 in (±0.13 mm).";
    EXPECT_EQ(closure_part(analysed(d), CaseEnd::aft, true).notes.back(),
              fmt::format(fmt::runtime(corners), "0.010 in (0.25 mm)"));
    d.corners.inside = 0.0005;
    EXPECT_EQ(closure_part(analysed(d), CaseEnd::aft, true).notes.back(),
              fmt::format(fmt::runtime(corners), "0.020 in (0.50 mm)"));
}

TEST(ClosurePart, IntegralBoreStopsAtTheInnerEnd) {
    CaseAnalysis a = analysed(lf::with_aft(lf::base_design(), lf::AftKind::integral_with_insert));
    ClosureGeometry& g = a.aft.layout;
    const double u = g.length;
    const RzPoint last = g.contour.back();
    // The bore's contour is carried 4 mm past the closure's inner end, so the builder has to cut
    // it off there; the outline would otherwise stick out beyond the part's length.
    g.contour.push_back({last[0] + 0.002, u + 0.004});
    const MadePart part = closure_part(a, CaseEnd::aft, true);
    for (const RzPoint& q : part.profile) EXPECT_LE(q[1], u);
    EXPECT_TRUE(is_simple(part.profile));
    // The insert's pocket: its radius from its aft end to its forward end.
    const auto& [ri, za, zb] = *g.insert;
    EXPECT_TRUE(note_contains(part, fmt::format("throat insert Ø{} × {}, its aft end {} from the exit face.",
                                                len(a.design.nozzle.insert->outer_d),
                                                len(a.design.nozzle.insert->length), len(za))));
    EXPECT_EQ(part.name, "Nozzle (aft closure)");
    EXPECT_FALSE(part.arcs.empty());
    EXPECT_EQ(part.arcs[0].kind, "corner");
    EXPECT_EQ(part.arcs[0].corner, (RzPoint{ri, za}));
}

// A graphite groove's setback callouts sit halfway along the land they
// measure: from the face (or the nozzle's bearing edge) to the first groove,
// and from the last groove to the spigot's root (or the forward chamfer).
TEST(ClosurePart, GraphiteSetbackCallouts) {
    auto setbacks = [](const MadePart& p) {
        std::vector<PartDim> out;
        for (const PartDim& d : p.dims) {
            if (d.kind == "setback") out.push_back(d);
        }
        return out;
    };
    CaseDesign d = lf::with_aft(lf::base_design(), lf::AftKind::one_piece_graphite);
    // Two seals, so that the first and the last groove are different ones and the two lands are
    // measured from different edges.
    d.aft.seal.count = 2;
    const CaseAnalysis a = analysed(d);
    const ClosureGeometry& g = a.aft.layout;
    const MadePart closure = closure_part(a, CaseEnd::aft, true);
    const std::vector<PartDim> ends = setbacks(closure);
    ASSERT_EQ(ends.size(), 2u);
    // A seal gives its centre and width, measured from the tube end; half the width gives the
    // groove's edge, and taking off the face turns it into the closure's own distance.
    const double first_edge = g.seals.front()[0] - g.seals.front()[1] / 2 - g.face;
    const double last_edge = g.seals.back()[0] + g.seals.back()[1] / 2 - g.face;
    const double root = g.length - (*g.spigot)[0];
    EXPECT_NEAR(ends[0].z, first_edge / 2, 1e-15);
    EXPECT_NEAR(ends[0].value, first_edge, 1e-15);
    EXPECT_NEAR(ends[1].z, (last_edge + root) / 2, 1e-15);
    EXPECT_NEAR(ends[1].value, root - last_edge, 1e-15);
    for (const PartDim& s : ends) {
        EXPECT_EQ(s.r, g.plug_d / 2);
        EXPECT_TRUE(s.outer);
        EXPECT_EQ(s.min, g.graphite->setback_min);
    }

    const CaseAnalysis c = analysed(lf::with_aft(lf::base_design(), lf::AftKind::carrier_with_shoulder));
    const CarriedNozzle& n = *c.aft.layout.carried;
    const MadePart nozzle = carried_nozzle_part(c, n);
    const std::vector<PartDim> lands = setbacks(nozzle);
    ASSERT_EQ(lands.size(), 2u);
    const ClosureGeometry& h = c.aft.layout;
    // The step behind the shoulder is at face + plate in the case and at shoulder in the nozzle,
    // so the groove's near edge is shifted by the difference.
    const double lo = (*h.nozzle_seal)[0] - (*h.nozzle_seal)[1] / 2 - h.face - h.plate + n.shoulder;
    // The callout stands midway along its land, so twice its distance from the groove's edge is
    // the land's length. This checks place and value together without knowing where the land
    // starts.
    EXPECT_NEAR(lands[0].value, 2 * (lo - lands[0].z), 1e-12);
    EXPECT_NEAR(lands[1].value, 2 * (lands[1].z - lo - (*h.nozzle_seal)[1]), 1e-12);
}

// ---------------------------------------------------------------- carried nozzle

TEST(CarriedNozzlePart, ShoulderOrExitFace) {
    for (const bool shoulder : {false, true}) {
        SCOPED_TRACE(shoulder);
        const CaseAnalysis a = analysed(
            lf::with_aft(lf::base_design(), shoulder ? lf::AftKind::carrier_with_shoulder : lf::AftKind::carrier));
        const CarriedNozzle& c = *a.aft.layout.carried;
        const MadePart part = carried_nozzle_part(a, c);
        EXPECT_EQ(part.key, "nozzle");
        EXPECT_EQ(part.name, "Nozzle (in the carrier)");
        EXPECT_EQ(has_note(part, "The exit face bears on the carrier's ledge: flat and square to the axis."), !shoulder);
        EXPECT_EQ(note_contains(part, "× 45° on the shoulder's OD edge"), shoulder);
        EXPECT_EQ(note_contains(part, "× 45° on the exit face's OD edge"), !shoulder);
        // A nozzle with a shoulder has a fillet in the corner where the shoulder meets the
        // outside; without one there is no such step and nothing to round.
        const bool shoulder_fillet = std::ranges::any_of(part.arcs, [&](const CornerArc& arc) {
            return arc.kind == "fillet" && arc.corner == RzPoint{c.outside.front()[0], c.shoulder};
        });
        EXPECT_EQ(shoulder_fillet, shoulder);
        EXPECT_EQ(part.notes.back(),
                  "Nothing is screwed or pinned into the nozzle: chamber pressure holds it on the ledge, and the screws "
                  "go into the carrier.");
    }
}

TEST(CarriedNozzlePart, Protrusion) {
    CaseAnalysis a = analysed(lf::with_aft(lf::base_design(), lf::AftKind::carrier_with_shoulder));
    CarriedNozzle c = *a.aft.layout.carried;
    // A nozzle that stands out by 0.1 mm isn't mentioned, one by 0.2 mm is. The value is changed
    // in a copy and passed in, since the builder reads the protrusion from its argument and not
    // from the analysis.
    c.protrusion = 1e-4;
    EXPECT_FALSE(note_contains(carried_nozzle_part(a, c), "past the end of the case"));
    c.protrusion = 2e-4;
    EXPECT_TRUE(note_contains(carried_nozzle_part(a, c), ", and stands 0.008 in (0.20 mm) past the end of the case."));
}

// A groove is cut only where one cylindrical stretch of the outside spans
// it; its note is written either way.
TEST(CarriedNozzlePart, SealGroove) {
    CaseAnalysis a = analysed(lf::with_aft(lf::base_design(), lf::AftKind::carrier_with_shoulder));
    ClosureGeometry& g = a.aft.layout;
    ASSERT_TRUE(g.nozzle_seal && a.aft.nozzle_gland);
    const CarriedNozzle& c = *g.carried;
    const double root_r = (*g.nozzle_seal)[2] / 2;
    // A groove is known by an outline point at its root radius, within a micrometre; the note
    // can't be used for that, as it is written even when no groove is cut.
    auto cut = [&](const MadePart& p) {
        return std::ranges::any_of(p.profile, [&](const RzPoint& q) { return std::fabs(q[0] - root_r) < 1e-6; });
    };
    const MadePart placed = carried_nozzle_part(a, c);
    EXPECT_TRUE(cut(placed));
    EXPECT_TRUE(note_contains(placed, "O-ring groove on the OD"));
    // Centred on the shoulder, the groove would straddle the step.
    (*g.nozzle_seal)[0] = g.face + g.plate;
    // The groove now spans two diameters and is left out. The outline must still be simple,
    // without a crossing at the step.
    const MadePart straddling = carried_nozzle_part(a, c);
    EXPECT_FALSE(cut(straddling));
    EXPECT_TRUE(note_contains(straddling, "O-ring groove on the OD"));
    EXPECT_TRUE(is_simple(straddling.profile));
}

TEST(CarriedNozzlePart, GasSideFillet) {
    CaseAnalysis a = analysed(lf::base_design());
    CarriedNozzle c = *a.aft.layout.carried;
    const GraphiteLayout& gr = *a.aft.layout.graphite;
    ASSERT_GT(gr.gas_fillet_r, 0);
    ASSERT_GT(c.contour.size(), 2u);
    auto gas_arc = [&](const MadePart& p, const RzPoint& corner) {
        return std::ranges::any_of(p.arcs, [&](const CornerArc& arc) { return arc.corner == corner; });
    };
    const std::string note = fmt::format("Gas side: tangent fillet R{} where the entry cone meets the straight entry.",
                                         len(gr.gas_fillet_r));
    const RzPoint corner = c.contour[c.contour.size() - 2];
    const MadePart full = carried_nozzle_part(a, c);
    EXPECT_TRUE(gas_arc(full, corner));
    EXPECT_TRUE(has_note(full, note));
    // With the two end points left there is no corner between them to round. The note stays, as it
    // follows from the graphite layout's radius. The list copies both points before the contour is
    // replaced.
    c.contour = {c.contour.front(), c.contour.back()};
    const MadePart two = carried_nozzle_part(a, c);
    EXPECT_FALSE(std::ranges::any_of(two.arcs, [](const CornerArc& arc) { return arc.kind == "fillet"; }));
    EXPECT_TRUE(has_note(two, note));
}

TEST(CarriedNozzlePart, WasherMaterial) {
    CaseDesign d = lf::base_design();
    // The washer's material can be chosen with a snap ring; the other retention styles tried here
    // give ss-304, which is also what the snap ring has until it is set.
    EXPECT_EQ(washer_material_key(d), "ss-304");  // screws
    d.aft.retention = lf::snap_ring("HO-275");
    EXPECT_EQ(washer_material_key(d), "ss-304");
    std::get<SnapRing>(d.aft.retention).washer_material = "ti-6al-4v";
    EXPECT_EQ(washer_material_key(d), "ti-6al-4v");
    for (const Retention& r : {Retention(lf::thread(true)), Retention(lf::bonded())}) {
        d.aft.retention = r;
        EXPECT_EQ(washer_material_key(d), "ss-304");
    }
}

// ---------------------------------------------------------------- the list

std::vector<std::string> keys_of(const std::vector<MadePart>& parts) {
    std::vector<std::string> keys;
    for (const MadePart& p : parts) keys.push_back(p.key);
    return keys;
}

TEST(MadeParts, WhichPartsInWhatOrder) {
    using Keys = std::vector<std::string>;
    CaseDesign plain = lf::base_design();
    plain.nozzle.integral = true;
    plain.nozzle.material = "6061-T6";
    EXPECT_EQ(keys_of(made_parts(analysed(plain))), (Keys{"tube", "fwd", "aft"}));

    // Retainers come after the nozzle, the forward cap ahead of the aft retainer. The keys are
    // compared as a list, so a change of order fails here.
    CaseDesign both = lf::base_design();
    both.forward.retention = lf::thread(true);
    both.aft.retention = lf::thread(true);
    const CaseAnalysis threaded = analysed(both);
    const std::vector<MadePart> parts = made_parts(threaded);
    EXPECT_EQ(keys_of(parts), (Keys{"tube", "fwd", "aft", "nozzle", "fwd_cap", "aft_ret"}));

    CaseDesign washered = lf::base_design();
    washered.forward.retention = lf::thread(true);
    washered.aft.retention = lf::snap_ring("HO-275");
    std::get<SnapRing>(washered.aft.retention).washer = 0.002;
    EXPECT_EQ(keys_of(made_parts(analysed(washered))), (Keys{"tube", "fwd", "aft", "nozzle", "fwd_cap", "washer"}));
}

// A forward cap over a bulkhead without a well port is solid: it runs along
// the axis; only the aft retainer is screwed in by hand.
TEST(MadeParts, CapAndRetainer) {
    CaseDesign d = lf::base_design();
    d.forward.retention = lf::thread(true);
    d.aft.retention = lf::thread(true);
    const CaseAnalysis a = analysed(d);
    const std::vector<MadePart> parts = made_parts(a);
    const MadePart& cap = *find(parts, "fwd_cap");
    const MadePart& ret = *find(parts, "aft_ret");
    const RetainerLayout& t = *a.forward.layout.retainer;
    EXPECT_EQ(cap.name, "Forward threaded cap");
    EXPECT_EQ(ret.name, "Nozzle retainer");
    // Two points on the axis mean a solid cap, one at its outer and one at its inner face.
    EXPECT_EQ(std::ranges::count_if(cap.profile, [](const RzPoint& q) { return q[0] == 0.0; }), 2);
    // The part's own zero is the flange's outer face. The cap is placed one flange width ahead of
    // the tube's forward end; the retainer starts one flange width past the aft end and is turned
    // round, so that both spigots point into the tube.
    EXPECT_EQ(cap.at, (std::pair{-t.flange_w, false}));
    EXPECT_EQ(ret.at, (std::pair{d.tube.length + t.flange_w, true}));
    EXPECT_TRUE(has_note(cap, "Solid: no well, hole or ejection port."));
    const std::string_view by_hand =
        "Screw in by hand until the flange seats on the tube end, then snug with a strap wrench on the knurl. Grease "
        "the thread with anti-seize.";
    EXPECT_FALSE(has_note(cap, by_hand));
    EXPECT_TRUE(has_note(ret, by_hand));
    EXPECT_TRUE(note_contains(cap, "it bears on the bulkhead."));
    EXPECT_TRUE(note_contains(ret, "it bears on the nozzle."));
    // The thread runs from the end of the undercut behind the flange to the end of the spigot, so
    // its length is spigot less undercut. Its major diameter is 0.002 in under the layout's, as
    // 0.001 in comes off the radius.
    EXPECT_EQ(cap.threads, (std::vector<PartThread>{{t.flange_w + t.undercut_w, t.flange_w + t.spigot,
                                                     t.major_d / 2 - 0.001 * kInch, t.ext_minor_d / 2, true,
                                                     t.callout_external, t.spigot - t.undercut_w}}));
    EXPECT_EQ(cap.knurl, (PartKnurl{0, t.flange_w, t.flange_od / 2, t.knurl}));
    EXPECT_EQ(cap.length, t.flange_w + t.spigot);

    // With a well port the cap has the port through it.
    d.forward.well = Well{0.012, 0.01, 0.004};
    // find points into the temporary list, and the part is copied out before that list is gone at
    // the end of the statement.
    const MadePart ported = *find(made_parts(analysed(d)), "fwd_cap");
    EXPECT_EQ(ported.profile.front(), (RzPoint{0.002, 0}));
    EXPECT_TRUE(has_note(ported, "Ejection port Ø0.157 in (4.00 mm) through on the axis, in line with the bulkhead's well."));
}

TEST(MadeParts, ThroatInsert) {
    const CaseAnalysis base = analysed(lf::with_aft(lf::base_design(), lf::AftKind::integral_with_insert));
    ASSERT_TRUE(base.aft.layout.graphite);
    const std::string caution = "The fillets, groove setbacks and clearances are geometry rules for brittle graphite";
    struct Case {
        std::string material;
        bool rules;
        bool caution;
    };
    // The caution needs both the exact material key graphite and the layout's graphite rules, so
    // capitals, a longer name or missing rules leave it out. The chamfers go by the rules alone,
    // which is why the second and third cases have chamfers and no caution.
    for (const Case& c : {Case{"graphite", true, true}, Case{"GRAPHITE-x", true, false}, Case{"xgraphite", true, false},
                          Case{"graphite", false, false}}) {
        SCOPED_TRACE(c.material + (c.rules ? "" : " without rules"));
        CaseAnalysis a = base;
        a.design.nozzle.insert->material = c.material;
        if (!c.rules) a.aft.layout.graphite.reset();
        const MadePart insert = *find(made_parts(a), "insert");
        const auto& [radius, z0, z1] = *a.aft.layout.insert;
        EXPECT_EQ(insert.od, 2 * radius);
        EXPECT_EQ(insert.length, z1 - z0);
        EXPECT_EQ(note_contains(insert, caution), c.caution);
        EXPECT_EQ(note_contains(insert, "Chamfer"), c.rules);
        EXPECT_EQ(has_point(insert.profile, {radius, 0}), !c.rules);
        if (!c.rules) { EXPECT_TRUE(insert.arcs.empty()); }
        EXPECT_TRUE(is_simple(insert.profile));
        EXPECT_GT(twice_area(insert.profile), 0);
    }
}

TEST(MadeParts, InsulatorDiscs) {
    CaseAnalysis a = analysed(lf::base_design());
    EXPECT_TRUE(insulator_discs(a).empty());
    a.design.forward.insulation = Insulation{"paper-phenolic", 0.003};
    a.design.aft.insulation = Insulation{"paper-phenolic", 0.002};
    const double r = a.bore_d / 2;
    std::vector<MadePart> discs = insulator_discs(a);
    ASSERT_EQ(keys_of(discs), (std::vector<std::string>{"fwd_disc", "aft_disc"}));
    // The disc is a plain rectangle from the axis to the liner's bore, as thick as the insulation,
    // with its points in counter-clockwise order.
    EXPECT_EQ(discs[0].profile, (std::vector<RzPoint>{{0, 0}, {r, 0}, {r, 0.003}, {0, 0.003}}));
    EXPECT_EQ(discs[0].notes,
              (std::vector<std::string>{
                  fmt::format("Ø{} (slip fit in the liner's Ø{} bore) × {} thick.", len(2 * r), len(a.bore_d), len(0.003)),
                  "Cut from Paper phenolic (XX) sheet; it lies on the closure's gas face and slows its heating."}));
    // The aft disc clears the nozzle: the larger of the lip hole and the nozzle's OD for a carrier.
    const double hole = std::fmax(a.aft.layout.lip_hole.value_or(0), a.design.nozzle.outer_d) / 2;
    // No point on the axis here: the outline of the aft disc starts at the edge of its hole.
    EXPECT_EQ(discs[1].profile.front(), (RzPoint{hole, 0}));
    EXPECT_TRUE(note_contains(discs[1], fmt::format(", hole Ø{} on the axis.", len(2 * hole))));
    // A hole wider than 95 % of the disc is held to that.
    a.design.nozzle.outer_d = 2 * r;
    // A nozzle as wide as the bore would leave no disc at all; the limit keeps a ring of 5 % of
    // the radius.
    EXPECT_EQ(insulator_discs(a)[1].profile.front(), (RzPoint{0.95 * r, 0}));
    // Only the aft disc with its closure insulated.
    a.design.forward.insulation.reset();
    EXPECT_EQ(keys_of(insulator_discs(a)), (std::vector<std::string>{"aft_disc"}));
}

// The masses the analysis takes from the made parts: the washer and the
// liner against their closed forms, every part against its volume worked
// out apart from the part volume (arcs exact, holes integrated over their
// discs), and the same figure as the order sheet's finished mass.
TEST(MadeParts, AnalysisMasses) {
    CaseDesign d = lf::base_design();
    d.aft.retention = lf::snap_ring("HO-275");
    std::get<SnapRing>(d.aft.retention).washer = 0.002;
    d.forward.insulation = Insulation{"paper-phenolic", 0.003};
    const CaseAnalysis a = analysed(d);
    const MassBreakdown& m = a.mass;
    const auto& [t, od, id] = *a.aft.layout.washer;
    // An annulus times its thickness, at 8000 kg/m³ for the washer's ss-304. The layout gives
    // thickness, outer and inner diameter in that order.
    EXPECT_NEAR(m.washer, kPi / 4 * (od * od - id * id) * t * 8000, 1e-12);
    const Tube& tube = a.design.tube;
    // The liner's clearance is on the diameter, so half of it comes off the tube's bore radius.
    const double ro = (tube.od - 2 * tube.wall) / 2 - a.design.liner.clearance / 2;
    const double ri = a.bore_d / 2;
    const ClosureGeometry& f = a.forward.layout;
    const ClosureGeometry& g = a.aft.layout;
    // The sleeve runs from the forward closure's spigot root to the aft one's. Each closure's
    // inner end is face plus length from its tube end, and the sleeve laps the spigot by its
    // length, which is why both spigot lengths add to it.
    const double sleeve = (tube.length - g.face - g.length + (*g.spigot)[0]) - (f.face + f.length - (*f.spigot)[0]);
    // The forward insulator disc is counted with the liner and shares its 1360 kg/m³.
    const double disc = kPi * ri * ri * 0.003;
    EXPECT_NEAR(m.liner, (kPi * (ro * ro - ri * ri) * sleeve + disc) * 1360, 1e-9);
    const std::vector<MadePart> parts = made_parts(a);
    EXPECT_NEAR(m.aft, part_volume(*find(parts, "aft")) * 2713, 1e-12);
    EXPECT_NEAR(m.nozzle, part_volume(*find(parts, "nozzle")) * material_by_key(d.nozzle.material)->density, 1e-12);
    EXPECT_GT(m.nozzle, 0);
    const auto weight = [](const std::vector<MadePart>& of, std::string_view key) {
        // A missing part weighs 0, which makes the comparison with its mass fail instead of
        // dereferencing null.
        const MadePart* p = find(of, key);
        return p ? solids::solid_volume(*p) * density_of(p->material) : 0.0;
    };
    for (const auto& [key, mass] : {std::pair{"tube", m.tube}, {"fwd", m.forward}, {"aft", m.aft}, {"nozzle", m.nozzle}}) {
        SCOPED_TRACE(key);
        EXPECT_NEAR(mass, weight(parts, key), 1e-4 * mass);
    }
    EXPECT_EQ(m.retainers, 0);
    for (const OrderSheet& sheet : order_sheets(a, PackageOptions{})) {
        // Exact equality: the order sheet has to show the analysis's figure itself, with no
        // rounding difference from a second calculation.
        if (sheet.name == "Forward closure") { EXPECT_EQ(sheet.finished_mass, m.forward); }
        if (sheet.name == "Case tube") { EXPECT_EQ(sheet.finished_mass, m.tube); }
    }
    // A threaded cap and nozzle retainer weigh in with the retainers.
    CaseDesign threaded = lf::bored_design();
    threaded.forward.retention = lf::thread(true);
    threaded.aft.retention = lf::thread(true);
    const CaseAnalysis b = analysed(threaded);
    const std::vector<MadePart> b_parts = made_parts(b);
    EXPECT_NEAR(b.mass.retainers, weight(b_parts, "fwd_cap") + weight(b_parts, "aft_ret"), 1e-4 * b.mass.retainers);
    EXPECT_GT(b.mass.retainers, 0);

    // Finishing again changes nothing.
    CaseAnalysis again = a;
    // The masses are already in the analysis, so the call has to set them and not add to them; a
    // running sum would double here.
    finish_part_masses(again);
    EXPECT_EQ(again.mass, m);
}

}  // namespace
}  // namespace vessora
