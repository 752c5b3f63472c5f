/*
 * Builds the stress map of a whole analysed case and checks its fields, notes, hot spots, hole
 * rows and refusals, then tests on small hand-made inputs the functions that judge and filter hot
 * spots. Most map tests copy the analysed 29 mm case, or edit a preset design and analyse it, and
 * read the result through map_of. The notes are compared by text and position, so their wording
 * and order are part of what is held fixed. One test runs the command-line tool as a separate
 * process, and another compares the JSON of repeated and concurrent builds byte for byte.
 */
#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "engine/stressmap.hpp"
#include "engine/util.hpp"
#include "tests/fixtures/stress_case.hpp"
#include "tests/run_tool.hpp"

namespace vessora {
namespace {

using namespace stress_fixture;

// The 29 mm preset: screws at both ends, a one-piece nozzle.
const CaseAnalysis& small_case() { return parts_fixture::kept_template("29mm"); }

// A function that returns a value cannot use gtest's ASSERT macros, so a failed build is recorded
// with ADD_FAILURE and an empty map goes back. The calling test keeps running, which is why tests
// check sizes with ASSERT before they index into notes or spots.
StressMap map_of(const CaseAnalysis& a) {
    auto m = build_stress_map(a);
    if (!m) {
        ADD_FAILURE() << m.error();
        return {};
    }
    // Dereferencing the result gives an lvalue, so without the move the fields and their node
    // arrays would be copied.
    return std::move(*m);
}

// Keeps the order of the map's fields, so comparing with a list checks their sequence as well as
// which ones are there.
std::vector<std::string> keys(const StressMap& m) {
    std::vector<std::string> out;
    for (const StressField& f : m.fields) out.push_back(f.key);
    return out;
}

// The radii in this text are the ones used when the design leaves both corners unset; a design
// that sets one gets its own figure in the same sentence.
const char* const kCornerNote =
    "Ring-groove root corners R0.005 in (0.13 mm), closure inside corners R0.010 in (0.25 mm) (Closures → corner "
    "radii): stress at an inside corner rises steeply as its radius shrinks.";
const char* const kLinearNote =
    "Linear-elastic: colours at proof scale by the proof pressure; where they pass yield the metal yields locally, and "
    "the plastic strain is estimated by Neuber's rule.";
// The 1 % here is the factor 1.01 that the first test finds between a hot spot and the highest
// node of its field, so the text and that factor must change together.
const char* const kMarginNote =
    "Hot spots are the mesh's peaks raised by 1 %: a mesh refined until they stop moving finds them within 1 %, above "
    "or below, so the figures err to the safe side.";
const char* const kLoadNote =
    "A retaining ring's load is spread evenly over its groove's outboard flank (the ring's section assumed twice the "
    "groove depth); screws and pins bear on their holes with a cosine pressure.";

TEST(StressMap, EveryModelOfAScrewedCase) {
    const CaseAnalysis& a = small_case();
    // Both radii have to be unset, or kCornerNote would not be the sentence expected below.
    ASSERT_FALSE(a.design.corners.groove);
    ASSERT_FALSE(a.design.corners.inside);
    const StressMap m = map_of(a);
    EXPECT_EQ(m.meop, a.meop);
    EXPECT_EQ(m.proof, a.proof.pressure);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"tube", "fwd-holes", "aft-holes", "fwd", "aft"}));

    // Lamé's von Mises at the bore of the plain wall.
    const double p = a.meop;
    const double ro = a.design.tube.od / 2;
    const double ri = ro - a.design.tube.wall;
    // The principal stresses at the bore are the hoop stress h, the closed-end axial stress z and
    // the radial stress -p, and the von Mises stress comes from their three differences. With ro =
    // 2 ri, h = 5p/3 and z = p/3, so the differences are 4p/3, 4p/3 and 8p/3 in size and the
    // result is about 2.31p.
    const double h = p * (ro * ro + ri * ri) / (ro * ro - ri * ri);
    const double z = p * ri * ri / (ro * ro - ri * ri);
    const double wall = std::sqrt(((z - h) * (z - h) + (-p - z) * (-p - z) + (h + p) * (h + p)) / 2);
    EXPECT_NEAR(m.plain_wall, wall, 1e-9 * wall);

    // No thrust ring: the three fixed notes, then only the plain wall's and
    // the peaks' margin.
    const std::vector<std::string> notes{
        kCornerNote, kLinearNote, kLoadNote,
        // Whole psi grouped as every number a sentence writes (13,046).
        "Plain tube wall at MEOP: " + number_text(m.plain_wall / 6894.757293168, 0) + " psi (" + fixed(m.plain_wall / 1e6, 1) +
            " MPa) von Mises at the bore (Lamé); hot-spot ratios are against it.",
        kMarginNote};
    EXPECT_EQ(m.notes, notes);

    // Both strips modelled: the tube's own spots give way to theirs.
    ASSERT_EQ(m.hot_spots.size(), 4u);
    // Spots come worst first by their use at proof, not at MEOP. Writing the bound as i + 1 < size
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < m.hot_spots.size(); ++i)
        EXPECT_GE(m.hot_spots[i].use_proof, m.hot_spots[i + 1].use_proof);
    // The model is linear, so a stress found at MEOP becomes the stress at proof when multiplied
    // by the ratio of the two pressures.
    const double k = a.proof.pressure / a.meop;
    for (const HotSpot& s : m.hot_spots) {
        SCOPED_TRACE(s.field);
        EXPECT_NE(s.field, "tube");
        // A strip is judged at its own end's tube temperature; a closure as its field.
        double allow = std::ranges::find(m.fields, s.field, &StressField::key)->allow;
        if (s.field.ends_with("-holes")) {
            // An end without a temperature of its own falls back to the temperature of the tube as
            // a whole.
            const auto t = s.field == "fwd-holes" ? a.temps.tube_fwd : a.temps.tube_aft;
            allow = strength_entry("", *resolve_tube_material(a.design), t.value_or(a.temps.tube),
                                   a.design.factors.exposure_h)
                        .allow;
        }
        // Unlike the allowable at MEOP, the one at proof is read from the field for strips and
        // closures alike.
        const double allow_proof = std::ranges::find(m.fields, s.field, &StressField::key)->allow_proof;
        // The peak of its field raised by the margin.
        const StressField& f = *std::ranges::find(m.fields, s.field, &StressField::key);
        // A spot carries coordinates and no node index, so its node is found again as the nearest
        // one. The stress there must equal the field's maximum, which ties the reported place to
        // the reported peak.
        std::size_t at = 0;
        for (std::size_t v = 1; v < f.nodes.size(); ++v)
            if (std::hypot(f.nodes[v][0] - s.at[0], f.nodes[v][1] - s.at[1]) <
                std::hypot(f.nodes[at][0] - s.at[0], f.nodes[at][1] - s.at[1]))
                at = v;
        EXPECT_EQ(f.s[at], *std::ranges::max_element(f.s));
        EXPECT_NEAR(s.s / f.s[at], 1.01, 1e-6);
        EXPECT_DOUBLE_EQ(s.use_meop, s.s / allow);
        EXPECT_DOUBLE_EQ(s.use_proof, k * s.s / allow_proof);
        // Only strip spots are compared with the plain tube wall; a closure is not a tube wall, so
        // its spot carries no ratio.
        EXPECT_EQ(s.ratio.has_value(), s.field.ends_with("-holes"));
        if (s.ratio) {
            EXPECT_DOUBLE_EQ(*s.ratio, s.s / m.plain_wall);
        }
    }

    // Hole rows, forward first.
    ASSERT_FALSE(m.holes.empty());
    EXPECT_EQ(m.holes.front().end, CaseEnd::forward);
    EXPECT_EQ(m.holes.back().end, CaseEnd::aft);
    // Every row of both layouts must give a result, so a strip that dropped one of its rows would
    // show here.
    EXPECT_EQ(m.holes.size(), a.forward.layout.rows.size() + a.aft.layout.rows.size());
}

TEST(StressMap, WoundTubeLeavesTheClosures) {
    CaseAnalysis a = small_case();
    // The winding is set on the analysed case without analysing it again, so the map has to read
    // it from the design. The plain wall stress is still computed, though the note that quotes it
    // gives way to the wound-tube note.
    a.design.tube.winding = Winding{};
    const StressMap m = map_of(a);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"fwd", "aft"}));
    EXPECT_TRUE(m.holes.empty());
    EXPECT_GT(m.plain_wall, 0);
    const std::vector<std::string> notes{kCornerNote, kLinearNote, kLoadNote,
                                         "The tube is filament-wound: its stresses are not mapped (the netting and "
                                         "bearing checks stand alone). The closures are.",
                                         kMarginNote};
    EXPECT_EQ(m.notes, notes);
    EXPECT_EQ(m.hot_spots.size(), 2u);
}

TEST(StressMap, ModelsThatCannotRunBecomeNotes) {
    // The aft closure's material is unknown; the forward holes sit too near
    // the tube end to model, so the tube keeps its forward spot.
    CaseAnalysis a = small_case();
    a.design.aft.material = "unobtainium";
    // Puts the row 0.1 mm from the tube end, where the hole model refuses a row whose centre is
    // nearer than about a hole radius.
    a.forward.layout.rows = {0.0001};
    // This is 0.002 in written in metres, and the inside corner stays unset, so the first note
    // mixes a chosen groove radius with the default inside radius.
    a.design.corners.groove = 0.0254 * 0.002;
    const StressMap m = map_of(a);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"tube", "aft-holes", "fwd"}));
    // The five notes of an ordinary screwed case plus one for each of the two models that could
    // not run; those two follow the three fixed notes, at 3 and 4.
    ASSERT_EQ(m.notes.size(), 7u);
    EXPECT_EQ(m.notes[0],
              "Ring-groove root corners R0.002 in (0.05 mm), closure inside corners R0.010 in (0.25 mm) (Closures → "
              "corner radii): stress at an inside corner rises steeply as its radius shrinks.");
    EXPECT_EQ(m.notes[3], "Forward closure: the holes are too close to each other or the tube end to model.");
    // The library's error sentence is quoted whole, with its own full stop; it is the same text
    // that build_stress_map returns as its error below.
    EXPECT_EQ(m.notes[4], "Aft closure: not mapped (unobtainium is not in the materials catalog.).");
    const auto tube_spot = std::ranges::find(m.hot_spots, std::string("tube"), &HotSpot::field);
    ASSERT_NE(tube_spot, m.hot_spots.end());
    // The second coordinate runs along the tube from the forward end, so below half the length
    // means the forward half. The aft strip was modelled, so a tube spot in the aft half would
    // have been dropped.
    EXPECT_LT(tube_spot->at[1], a.design.tube.length / 2);
    EXPECT_TRUE(tube_spot->ratio);
    for (const HoleResult& r : m.holes) EXPECT_EQ(r.end, CaseEnd::aft);

    // A tube material the library lacks ends the whole map.
    a = small_case();
    a.design.tube.material = "unobtainium";
    auto failed = build_stress_map(a);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "unobtainium is not in the materials catalog.");
}

// Corner radii at both ends of what validation takes, and a snap-ring groove
// from the least lip the map loads to a quarter of the tube's length: every
// model mapped, no model's failure noted. A groove at the tube's very end
// leaves the ring no wall to bear on: the map names it and what to change.
TEST(StressMap, CornersAndGroovesAtTheEndsOfTheirRanges) {
    // An empty edge keeps the groove where the template has it, while an edge of 0.0 moves it to
    // the tube's very end. The template must use snap rings at both ends, since std::get throws on
    // any other retention.
    const auto ring_case = [](double groove, double inside, std::optional<double> edge) {
        CaseDesign d = *template_design("loki-54:54/1200", Hardware::imperial);
        d.corners.groove = groove;
        d.corners.inside = inside;
        // The two closures are cast to their common base because a braced list in a range-for
        // needs pointers of one type.
        for (Closure* c : {&static_cast<Closure&>(d.forward), &static_cast<Closure&>(d.aft)}) {
            if (edge) std::get<SnapRing>(c->retention).edge = *edge;
        }
        return d;
    };
    const auto screwed = [](double inside) {
        CaseDesign d = *template_design("29mm", Hardware::imperial);
        d.corners.inside = inside;
        return d;
    };
    const double least = 0.001 * inch, most = 0.1 * inch;
    const double quarter = 0.25 * template_design("loki-54:54/1200", Hardware::imperial)->tube.length;
    struct Case {
        std::string what;
        CaseDesign design;
        std::vector<std::string> fields;
    };
    const std::vector<std::string> ringed{"tube", "fwd", "aft"};
    const std::vector<std::string> holes{"tube", "fwd-holes", "aft-holes", "fwd", "aft"};
    const std::vector<Case> cases = {
        {"ring grooves and inside corners at 0.001 in", ring_case(least, least, std::nullopt), ringed},
        {"at 0.1 in, past half the grooves' depth", ring_case(most, most, std::nullopt), ringed},
        {"grooves 0.001 in from the tube ends", ring_case(0.005 * inch, 0.01 * inch, least), ringed},
        {"a hair short of a quarter of the tube in", ring_case(0.005 * inch, 0.01 * inch, quarter * (1 - 1e-9)), ringed},
        {"screwed closures' inside corners at 0.001 in", screwed(least), holes},
        {"at 0.1 in", screwed(most), holes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = analyze_design(c.design, nullptr);
        ASSERT_TRUE(a) << a.error();
        const StressMap m = map_of(*a);
        EXPECT_EQ(keys(m), c.fields);
        // These are phrases the map uses in notes about a model it left out, so a model that fails
        // shows here with its reason as well as in the list of keys.
        for (const std::string& note : m.notes) {
            EXPECT_EQ(note.find("not mapped"), std::string::npos) << note;
            EXPECT_EQ(note.find("model failed"), std::string::npos) << note;
            EXPECT_EQ(note.find("too close"), std::string::npos) << note;
        }
    }
    // The analysis accepts a groove at the end and only the map refuses it. The distance asked for
    // in the message, 0.0010 in, is the least edge that the third case above maps successfully.
    const auto at_the_end = analyze_design(ring_case(0.005 * inch, 0.01 * inch, 0.0), nullptr);
    ASSERT_TRUE(at_the_end) << at_the_end.error();
    const auto refused = build_stress_map(*at_the_end);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The forward closure's snap-ring groove is 0.0000 in (0.000 mm) from the tube end, too close to leave the "
              "stress map a wall for the ring to bear on: move it at least 0.0010 in (0.025 mm) from the end (Closures → "
              "Edge to tube end).");
}

// A tube far slenderer than any real case is refused before it is meshed,
// which would take seconds and hundreds of megabytes.
TEST(StressMap, ATubeTooSlenderToMeshIsRefused) {
    CaseAnalysis a = small_case();
    // One wall thickness past the limit of 5,000, so the refusal is tested right at its edge. The
    // wall is left alone and only the length grows.
    a.design.tube.length = 5001 * a.design.tube.wall;
    const auto refused = build_stress_map(a);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The stress map is made for a tube at most 5,000 times as long as its wall is thick; this one is 5001 "
              "times.");
}

TEST(StressMap, ThrustRingNote) {
    CaseDesign d = *template_design("29mm", Hardware::imperial);
    d.forward.thrust_ring = ThrustRing{};
    auto a = analyze_design(d, nullptr);
    ASSERT_TRUE(a) << a.error();
    // Makes sure the analysis really laid out a ring, since otherwise a missing note would point
    // at the map instead of the design.
    ASSERT_TRUE(a->forward.layout.thrust);
    const StressMap m = map_of(*a);
    ASSERT_GE(m.notes.size(), 4u);
    EXPECT_EQ(m.notes[3],
              "The forward closure's thrust ring is not in the map: its shear, bearing and bending are checked by hand "
              "(Checks).");
}

TEST(StressMap, SameBytesEveryTimeAndFromFourThreads) {
    const CaseAnalysis& a = small_case();
    auto text = [&] {
        StressMap m = map_of(a);
        // The ms value is cleared before writing so that it cannot make two otherwise equal maps
        // differ.
        m.ms = 0;
        std::string out;
        write_stress_map_json(m, out);
        return out;
    };
    const std::string first = text();
    EXPECT_EQ(text(), first);
    std::vector<std::future<std::string>> runs;
    // With the default launch policy the library may defer a call and run it inside get, one after
    // another; the async policy makes the four builds run on threads of their own, all reading the
    // same case.
    for (int i = 0; i < 4; ++i) runs.push_back(std::async(std::launch::async, text));
    for (auto& r : runs) EXPECT_EQ(r.get(), first);
}

TEST(StressMap, HandTool) {
    const auto map = tools::run_tool(VESSORA_ANALYZE_CHECK, {"--stress-map", "--preset", "29mm"});
    EXPECT_EQ(map.status, 0);
    EXPECT_TRUE(map.out.starts_with(R"({"meop":)")) << map.out.substr(0, 200);
    EXPECT_TRUE(map.out.ends_with("}\n"));
    // A failed run must be recognisable without parsing: status 1, no opening brace, and a message
    // that ends as a sentence.
    const auto failed = tools::run_tool(VESSORA_ANALYZE_CHECK, {"--stress-map", "--preset", "no-such-preset"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(failed.out.starts_with("{"));
    EXPECT_TRUE(failed.out.ends_with(".\n")) << failed.out;
}

TEST(HotSpots, JudgedAgainstTheirFieldsEntry) {
    // The numbers are, in order, the allowable at MEOP, the allowable at proof, two elastic
    // moduli, yield, ultimate and elongation; the last flag says whether it is a metal.
    StrengthEntry tube{"tube", 200e6, 250e6, 70e9, 70e9, 250e6, 300e6, 0.1, true};
    StrengthEntry flat{"aft", 100e6, 120e6, 10e9, 10e9, 110e6, 111e6, 0, true};  // fu / fy ≤ 1.01
    StrengthEntry phenolic{"fwd", 50e6, 60e6, 10e9, 10e9, 50e6, 60e6, 0.02, false};
    auto spot = [](std::string field, double s) {
        HotSpot h;
        h.field = std::move(field);
        h.s = s;
        return h;
    };
    std::vector<HotSpot> spots{spot("aft", 100e6), spot("tube", 100e6), spot("fwd", 100e6), spot("fwd-holes", 7),
                               spot("tube", 300e6), spot("aft", 0)};
    // The ratio of proof to MEOP is 1.5 and the plain wall stress 50 MPa. The 300 MPa tube spot
    // therefore uses 1.5 × 300 / 250 = 1.8 at proof and stands at 300 / 50 = 6 times the plain
    // wall.
    judge_hot_spots(spots, {tube, flat, phenolic}, 1.5, 50e6);
    ASSERT_EQ(spots.size(), 6u);
    // Uses at proof: aft 1.25, tube 0.6, fwd 2.5, holes (no entry) 0, tube 1.8, aft 0.
    EXPECT_EQ(spots[0].field, "fwd");
    EXPECT_DOUBLE_EQ(spots[0].use_meop, 2);
    EXPECT_FALSE(spots[0].plastic_strain_proof);  // never for a non-metal
    EXPECT_FALSE(spots[0].ratio);                 // a closure
    EXPECT_EQ(spots[1].field, "tube");
    EXPECT_DOUBLE_EQ(spots[1].use_proof, 1.8);
    EXPECT_DOUBLE_EQ(*spots[1].ratio, 6);
    // 450 MPa at proof past a 250 MPa yield: Neuber's strain.
    EXPECT_DOUBLE_EQ(*spots[1].plastic_strain_proof,
                     neuber_plastic_strain(450e6, 70e9, 250e6, ramberg_osgood_exponent(300e6, 250e6, 0.1)));
    EXPECT_EQ(spots[2].field, "aft");
    // With ultimate at 111 and yield at 110 MPa, the logarithm of their ratio is about 0.009 and
    // the usual formula would give an exponent near 400; the expected value is 50 instead. The
    // spot's 150 MPa at proof is past yield, so it gets a strain.
    EXPECT_DOUBLE_EQ(*spots[2].plastic_strain_proof, neuber_plastic_strain(150e6, 10e9, 110e6, 50));
    EXPECT_EQ(spots[3].field, "tube");  // 150 MPa at proof stays under its yield
    EXPECT_FALSE(spots[3].plastic_strain_proof);
    // Equal uses keep their order: the unjudged strip spot, then the idle aft spot.
    EXPECT_EQ(spots[4].field, "fwd-holes");
    // No entry is named after the strip, so this spot gets neither a use nor a ratio, and it must
    // not be dropped or stop the others from being judged.
    EXPECT_EQ(spots[4].use_proof, 0);
    EXPECT_FALSE(spots[4].ratio);
    EXPECT_EQ(spots[5].field, "aft");
    EXPECT_EQ(spots[5].use_meop, 0);
}

TEST(HotSpots, AMeopOfZeroJudgesProofPerPascal) {
    // k = proof / max(MEOP, 1 Pa).
    StrengthEntry e{"tube", 1, 1, 1, 1, 1e9, 1e9, 0.1, true};
    HotSpot h;
    h.field = "tube";
    h.s = 0;
    std::vector<HotSpot> spots{h};
    // The floor of 1 Pa keeps the pressure ratio finite, here 5e6. Spot and plain wall stresses
    // are both zero as well, so a bare division would give NaN, which the comparisons with 0 would
    // catch.
    judge_hot_spots(spots, {e}, 5e6 / std::fmax(0.0, 1.0), 0);
    EXPECT_EQ(spots[0].use_meop, 0);
    EXPECT_EQ(*spots[0].ratio, 0);
}

// Each zone takes the tube spots of its whole half of a tube of length 1: the forward one drops
// 0.1, the aft one drops both 0.5 and 0.9. Where a strip is modelled, its finer peak stands in for
// the tube's, and a half without a zone keeps its spots in order.
TEST(HotSpots, TubeSpotsBesideModelledStrips) {
    auto at = [](double z) {
        HotSpot h;
        h.field = "tube";
        h.at = {0.05, z};
        return h;
    };
    const std::vector<HotSpot> spots{at(0.1), at(0.5), at(0.9)};
    struct Case {
        std::vector<HoleZone> zones;
        std::vector<double> kept;
    };
    const std::vector<Case> cases{
        {{}, {0.1, 0.5, 0.9}},
        {{{CaseEnd::forward, 0.1}}, {0.5, 0.9}},
        {{{CaseEnd::aft, 0.1}}, {0.1}},  // a spot at exactly L/2 belongs to the aft half
        {{{CaseEnd::forward, 0.1}, {CaseEnd::aft, 0.1}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> kept;
        // The positions pass through unchanged, so they can be compared exactly.
        for (const HotSpot& h : tube_spots_beside_strips(spots, c.zones, 1.0)) kept.push_back(h.at[1]);
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
}  // namespace vessora
