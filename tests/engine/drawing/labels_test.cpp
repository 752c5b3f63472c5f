/*
 * Checks which labels a section view gives a part's features, where they stand, and at which
 * stations its ordinates fall. Profiles are outlines of radius and z in metres, with the exit face
 * at z = 0 and the entry face at the far end. The part's key matters too: nozzle, insert and aft
 * parts are searched for cones, fwd and bulkhead parts show none. Some tests pass a part, a
 * placement and a z window to feature_labels and compare text and side through expect_texts;
 * others call nozzle_cones, part_with_sharp_corners and ordinate_stations directly.
 */
#include "engine/drawing/labels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fillet.hpp"
#include "tests/fixtures/profile_part.hpp"

namespace vessora {
namespace {

// Puts the key first, since here it often decides which labels a part gets.
MadePart part_of(std::string key, std::vector<RzPoint> profile) {
    return fixtures::part_of(std::move(profile), std::move(key));
}

// The part of a label that is compared in every table row. In a full view, lower is true for
// outside features and false for bores.
struct Expected {
    std::string text;
    bool lower;
};

std::vector<Expected> texts(const std::vector<FeatureLabel>& labels) {
    std::vector<Expected> out;
    for (const FeatureLabel& l : labels) out.push_back({l.text, l.lower});
    return out;
}

// Order counts as well as content. The fatal check on the count leaves this helper before the loop
// could index past the shorter list.
void expect_texts(const std::vector<FeatureLabel>& labels, const std::vector<Expected>& expected) {
    const auto got = texts(labels);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].lower, expected[i].lower) << i;
    }
}

// A scale of 1000 makes a millimetre one point, so expected heights read as millimetres of radius,
// negative below the axis. The last value is the radius at which a partial view is cut, 0 for a
// whole one.
const SectionPlacement kWhole = {0, 0, 1000, 0, 0};

// A conical nozzle: exit Ø25 at z = 0, throat Ø10 at z = 20 mm (with a land
// to 25 mm when asked), entry Ø40 at z = 50 mm, body Ø60.
MadePart nozzle(std::string key, bool land) {
    std::vector<RzPoint> p = {{0.0125, 0}, {0.03, 0}, {0.03, 0.05}, {0.02, 0.05}};
    // The outline comes back along the bore from entry to exit, so the land's far end must precede
    // the throat point. The land shortens the entry cone from 30 to 25 mm, which turns its 27°
    // into 31°.
    if (land) p.push_back({0.005, 0.025});
    p.push_back({0.005, 0.02});
    return part_of(std::move(key), std::move(p));
}

// The bore touches both end faces but gets a single label, marked EXIT and not ENTRY.
TEST(FeatureLabels, PlainTubeLabelsItsDiameterAndItsBoreOnce) {
    const MadePart tube = part_of("tube", {{0.02, 0}, {0.025, 0}, {0.025, 0.3}, {0.02, 0.3}});
    const auto labels = feature_labels(tube, kWhole, 0, 0.3, true);
    expect_texts(labels, {{"Ø50.00", true}, {"Ø40.00 EXIT", false}});
    EXPECT_DOUBLE_EQ(labels[1].z, 0);  // completed at the exit face
    // The outside label points at the middle of its 0.3 m run.
    EXPECT_DOUBLE_EQ(labels[0].z, 0.15);
    // Inches with millimetres in brackets.
    expect_texts(feature_labels(tube, kWhole, 0, 0.3, false),
                 {{"Ø1.969 [50.00]", true}, {"Ø1.575 [40.00] EXIT", false}});
}

TEST(FeatureLabels, Cases) {
    // A stepped bore: Ø20 from 0 to 30 mm, Ø22 to 60 mm, Ø60 to 90 mm; outside Ø80.
    const MadePart stepped = part_of("bulkhead", {{0.010, 0},
                                                  {0.04, 0},
                                                  {0.04, 0.09},
                                                  {0.030, 0.09},
                                                  {0.030, 0.06},
                                                  {0.011, 0.06},
                                                  {0.011, 0.03},
                                                  {0.010, 0.03}});
    // Ø40 both outside (0 to 50 mm) and in a bore (70 to 100 mm).
    const MadePart both_sides = part_of(
        "x", {{0.01, 0}, {0.02, 0}, {0.02, 0.05}, {0.03, 0.05}, {0.03, 0.1}, {0.02, 0.1}, {0.02, 0.07}, {0.01, 0.07}});
    // Ø40 outside with a floor of Ø36 from 30 to 35 mm, hence 5.00 WIDE. The threaded and knurled
    // parts below start from this one, so a change here reaches their expected labels too.
    const MadePart grooved = part_of("x", {{0.01, 0},
                                           {0.02, 0},
                                           {0.02, 0.03},
                                           {0.018, 0.03},
                                           {0.018, 0.035},
                                           {0.02, 0.035},
                                           {0.02, 0.06},
                                           {0.01, 0.06}});
    MadePart threaded = grooved;
    // The 18.00 LONG in the label comes from the last value, not from the 20 mm between the two
    // stations. The radius of 10 mm is that of the bore, whose own label the thread replaces.
    threaded.threads.push_back({0.04, 0.06, 0.01, 0.0095, false, "M20x1.5-6H", 0.018});
    MadePart straight = grooved;
    straight.knurl = PartKnurl{0.04, 0.06, 0.02, "STRAIGHT"};
    MadePart diamond = grooved;
    // One letter short on purpose: the whole word must match for a straight knurl, a common
    // beginning is not enough.
    diamond.knurl = PartKnurl{0.04, 0.06, 0.02, "STRAIGH"};

    // An empty y means that the row checks texts and sides but not heights.
    struct Case {
        std::string name;
        MadePart part;
        SectionPlacement at;
        double z_min, z_max;
        std::vector<Expected> labels;
        std::vector<double> y;
    };
    // A bore's label stands 2 pt inside its radius if there is room: Ø20 goes to 8, Ø22 would go
    // to 9 but is pushed to 17, 9 pt above its neighbour, and Ø60 at 28 is already clear. With the
    // cut at 10.5 mm the Ø20 bore, of radius 10, drops out, Ø22 rises to 12.5, 2 pt above the cut,
    // and Ø80 moves to the upper side at 38.
    const std::vector<Case> cases = {
        {"a stack of bores, one above the stack keeping its own height", stepped, kWhole, 0, 0.09,
         {{"Ø80.00", true}, {"Ø20.00 EXIT", false}, {"Ø22.00", false}, {"Ø60.00 ENTRY", false}},
         {-40, 8, 17, 28}},
        {"a partial view drops what lies below the cut and stacks upward from it", stepped, {0, 0, 1000, 0, 0.0105}, 0,
         0.09, {{"Ø22.00", false}, {"Ø60.00 ENTRY", false}, {"Ø80.00", false}}, {12.5, 28, 38}},
        {"a window holds only its own features", stepped, kWhole, 0.065, 0.09,
         {{"Ø80.00", true}, {"Ø60.00 ENTRY", false}}, {-40, 28}},
        {"one diameter on both surfaces", both_sides, kWhole, 0, 0.1,
         {{"Ø60.00", true}, {"Ø40.00", true}, {"Ø20.00 EXIT", false}, {"Ø40.00 ENTRY", false}}, {}},
        {"an outer groove", grooved, kWhole, 0, 0.06,
         {{"Ø40.00", true}, {"Ø36.00 GROOVE × 5.00 WIDE", true}, {"Ø20.00 EXIT", false}}, {}},
        {"the groove of a threaded part is a relief; the thread takes the bore's label", threaded, kWhole, 0, 0.06,
         {{"Ø40.00", true}, {"Ø36.00 RELIEF × 5.00 WIDE", true}, {"M20x1.5-6H × 18.00 LONG", false}}, {}},
        {"a straight knurl", straight, kWhole, 0, 0.06,
         {{"Ø40.00", true}, {"STRAIGHT KNURL 96 DP × 20.00 (NOTE)", true}, {"Ø36.00 GROOVE × 5.00 WIDE", true},
          {"Ø20.00 EXIT", false}},
         {}},
        {"any other knurl is diamond", diamond, kWhole, 0, 0.06,
         {{"Ø40.00", true}, {"DIAMOND KNURL 30°, 96 DP × 20.00 (NOTE)", true}, {"Ø36.00 GROOVE × 5.00 WIDE", true},
          {"Ø20.00 EXIT", false}},
         {}},
        {"a nozzle's sharp throat, end bores and cone angles", nozzle("nozzle", false), kWhole, 0, 0.05,
         {{"Ø60.00", true}, {"Ø10.00 THROAT", false}, {"21° EXIT HALF-ANGLE", false}, {"27° ENTRY HALF-ANGLE", false},
          {"Ø25.00 EXIT", false}, {"Ø40.00 ENTRY", false}},
         {}},
        {"a throat land", nozzle("insert", true), kWhole, 0, 0.05,
         {{"Ø60.00", true}, {"Ø10.00 THROAT, 5.00 LAND", false}, {"21° EXIT HALF-ANGLE", false},
          {"31° ENTRY HALF-ANGLE", false}, {"Ø25.00 EXIT", false}, {"Ø40.00 ENTRY", false}},
         {}},
        {"other parts have no cones", nozzle("bulkhead", true), kWhole, 0, 0.05,
         {{"Ø60.00", true}, {"Ø10.00", false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto labels = feature_labels(c.part, c.at, c.z_min, c.z_max, true);
        expect_texts(labels, c.labels);
        if (c.y.empty()) continue;
        // Checked here again because a fatal failure inside expect_texts ends only that helper,
        // and c.y is indexed by label below.
        ASSERT_EQ(labels.size(), c.y.size());
        for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_NEAR(labels[i].y, c.y[i], 1e-9) << i;
    }
}

// The entry cone comes first, and small is the throat end of either cone. The angles are
// atan(15/30) and atan(7.5/20), which the labels round to 27° and 21°.
TEST(FeatureLabels, NozzleCones) {
    const std::vector<ConeSegment> cones = nozzle_cones(nozzle("aft", false));
    ASSERT_EQ(cones.size(), 2u);
    // The entry cone (Δr 15 mm over 30 mm) and the exit cone (7.5 mm over 20 mm).
    EXPECT_EQ(cones[0].small, (RzPoint{0.005, 0.02}));
    EXPECT_EQ(cones[0].large, (RzPoint{0.02, 0.05}));
    EXPECT_NEAR(cones[0].half_angle, 26.56505117707799, 1e-9);
    EXPECT_FALSE(cones[0].exit);
    EXPECT_EQ(cones[1].large, (RzPoint{0.0125, 0}));
    EXPECT_NEAR(cones[1].half_angle, 20.556045219583467, 1e-9);
    EXPECT_TRUE(cones[1].exit);
    // The same outline under another key has no cones.
    EXPECT_TRUE(nozzle_cones(nozzle("fwd", false)).empty());
    // A cone shorter than 0.8 mm both ways is a chamfer.
    EXPECT_TRUE(nozzle_cones(part_of("nozzle", {{0.01, 0}, {0.03, 0}, {0.03, 0.05}, {0.0107, 0.05}, {0.01, 0.0493}}))
                    .empty());
}

TEST(FeatureLabels, SharpCornersAndCornerNotes) {
    const std::vector<RzPoint> block = {{0.01, 0}, {0.04, 0}, {0.04, 0.09}, {0.01, 0.09}};
    const FilletedProfile rounded = fillet_corners(block, std::vector<CornerRequest>{{{0.04, 0.09}, 0.005, "fillet"}});
    ASSERT_EQ(rounded.arcs.size(), 1u);
    MadePart part = part_of("x", rounded.profile);
    part.arcs = rounded.arcs;
    part.dims = corner_dims(part.arcs, 0);
    // The texts below show the values in use: 0.0254 is the setback itself and 0.0048 gives the
    // 4.80 minimum at a factor of 1.0. For the relief, 0.001 is the radius and 0.0002 the gap.
    part.dims.push_back({0.01, 0.03, false, "setback", 0.0254, 0.0048, 1.0});
    part.dims.push_back({0.01, 0.06, false, "relief", 0.001, 0.0002, 0});

    const MadePart sharp = part_with_sharp_corners(part);
    EXPECT_TRUE(sharp.arcs.empty());
    EXPECT_EQ(sharp.profile, block);
    // The rounding did add points, so getting the plain block back above is a real result.
    EXPECT_GT(part.profile.size(), block.size());

    const auto labels = feature_labels(part, kWhole, 0, 0.09, false);
    std::vector<std::string> notes;
    for (const FeatureLabel& l : labels) {
        // Diameter labels begin with Ø and are left out, which keeps just the corner notes.
        if (l.text.starts_with("R") || l.text.contains("SETBACK")) notes.push_back(l.text);
    }
    // The notes follow z, with the setback at 30 mm, the relief at 60 mm and the fillet by the 90
    // mm face, although the fillet's entry was put in first.
    EXPECT_EQ(notes, (std::vector<std::string>{"1.000 [25.40] GROOVE SETBACK (MIN 1.0× W = 0.189 [4.80])",
                                               "R0.039 [1.00] RELIEF, 0.008 [0.20] GAP TO NOZZLE FILLET",
                                               "R0.197 [5.00] FILLET"}));
}

// An aft closure's insert seat: a bore from the entry face that steps in by
// 0.05 mm at 45°, then runs to the seat's shoulder with a bend of `bend` m in
// its radius halfway, as the part builders leave it from the rounding of a
// contour radius.
MadePart seat(double bend) {
    // With a bend of 0 the point at 14 mm would lie on the straight bore of radius 6.55 mm, so
    // bend alone decides whether it counts as a corner.
    return part_of("aft", {{0.004, 0},
                           {0.011, 0},
                           {0.011, 0.026},
                           {0.0066, 0.026},
                           {0.0066, 0.018},
                           {0.00655, 0.01795},
                           {0.00655 + bend, 0.014},
                           {0.00655, 0.009},
                           {0.004, 0.009}});
}

TEST(FeatureLabels, NoFeatureBelowTheFloor) {
    // A bend of 1e-7 m is noise: no cone, no angle label, no ordinate at the
    // bend, and the seat bore is labelled once.
    const MadePart noisy = seat(1e-7);
    EXPECT_TRUE(nozzle_cones(noisy).empty());
    // 0.014 is missing because the bend there is ignored, while 0.01795 and 0.018, only 0.05 mm
    // apart, both stay.
    EXPECT_EQ(ordinate_stations(noisy, 0, 0.026), (std::vector<double>{0, 0.009, 0.01795, 0.018, 0.026}));
    std::vector<std::string> bores;
    for (const FeatureLabel& l : feature_labels(noisy, kWhole, 0, 0.026, true)) {
        EXPECT_FALSE(l.text.contains("HALF-ANGLE")) << l.text;
        // Were the bore split at the bend, both halves would read Ø13.10, as 1e-7 m does not show
        // in two decimals, and the list would hold two entries.
        if (l.text.starts_with("Ø13.10")) bores.push_back(l.text);
    }
    EXPECT_EQ(bores, (std::vector<std::string>{"Ø13.10"}));
    // The 0.05 mm step stays a feature, and so does a bend of 3e-6 m.
    EXPECT_EQ(ordinate_stations(seat(3e-6), 0, 0.026), (std::vector<double>{0, 0.009, 0.014, 0.01795, 0.018, 0.026}));

    // A knife edge one floor wide at an insert's entry face is its OD.
    const MadePart insert = part_of("insert", {{0.004, 0}, {0.0065, 0}, {0.0065, 0.01}, {0.0065 - 1e-6, 0.01}, {0.003, 0.006}});
    // The point 1e-6 m inside the outside radius goes and the one at the full 6.5 mm stays, so the
    // cone now ends on the outside diameter.
    EXPECT_EQ(part_with_sharp_corners(insert).profile,
              (std::vector<RzPoint>{{0.004, 0}, {0.0065, 0}, {0.0065, 0.01}, {0.003, 0.006}}));
    const auto labels = feature_labels(insert, kWhole, 0, 0.01, true);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].text, "Ø13.00 ENTRY");
}

TEST(FeatureLabels, OrdinateStations) {
    MadePart part = part_of("x", {{0.01, 0}, {0.04, 0}, {0.04, 0.09}, {0.03, 0.09}, {0.03, 0.06}, {0.01, 0.03}});
    // Only 0.5 µm from the corner at 30 mm, so the two share one station, and the corner's exact
    // 0.03 is the value kept.
    part.holes.push_back({0.0300005, 0.003, 4, 0, {}, {}, {}});  // within 1e-6 m of a corner
    part.holes.push_back({0.045, 0.003, 4, 0, {}, {}, {}});
    EXPECT_EQ(ordinate_stations(part, 0, 0.09), (std::vector<double>{0, 0.03, 0.045, 0.06, 0.09}));
    // The window drops the end faces at 0 and 90 mm; one wholly past the part, as below, gives an
    // empty list.
    EXPECT_EQ(ordinate_stations(part, 0.02, 0.07), (std::vector<double>{0.03, 0.045, 0.06}));
    EXPECT_TRUE(ordinate_stations(part, 0.1, 0.2).empty());
}

}  // namespace
}  // namespace vessora
