/*
 * Builds small parts and bill rows by hand, then checks word for word the texts that go out to a
 * shop: lengths, material names, thread lines, critical features, masking words and whole order
 * sheets. The first group calls the text functions directly, with critical-feature lines fed on
 * into mask_words as they are in a sheet. The second group collects numbered parts and their rows
 * in Sheets, whose make() runs order_sheets on whatever the members hold at that moment, so a test
 * can change the analysis or a part and call it again. Expected strings carry both units, so a
 * change of wording, rounding or order fails here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/bom.hpp"
#include "tests/fixtures/bom_case.hpp"

namespace vessora {
namespace {

using bom_fixture::in;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using Lines = std::vector<std::string>;

// A plain ring 1 in long, 2 in across with a 1 in bore.
MadePart ring_part(std::string key, std::string material) {
    MadePart p;
    p.key = std::move(key);
    p.name = "Part " + p.key;
    p.material = std::move(material);
    // Points are radius and station pairs, so this rectangle sweeps out π × (1 − 0.25) × 1 in³.
    // The mass expectations further down use that volume; changing the profile means changing them
    // too.
    p.profile = {{0.5 * in, 0}, {in, 0}, {in, in}, {0.5 * in, in}};
    p.length = in;
    // Kept equal to twice the outer radius of the profile. Nothing ties the two together, and one
    // test sets this field alone to change the stock size without changing the mass.
    p.od = 2 * in;
    return p;
}

PartHole tapped(std::uint32_t count, double diameter, std::optional<double> depth) {
    // The first 0.5 in is the row's station from datum A and the last 0.4 in the full-thread
    // depth. The depth argument is that of the tap drill and may be absent.
    return {0.5 * in, diameter, count, 0, depth, "1/4-20 UNC-2B", 0.4 * in};
}

// A pin hole has a diameter for its callout and no thread depth, so its four holes must stay out
// of every tapped-hole count.
PartHole reamed() { return {0.25 * in, 0.125 * in, 4, 0, 0.2 * in, "Ø0.1250 +.0005/-.0000", std::nullopt}; }

PartThread thread(double z0, bool external) {
    PartThread t;
    t.z0 = z0;
    t.external = external;
    // The class letter follows the side of the thread, A for external and B for internal, as in
    // the Unified thread standard.
    t.callout = external ? "2-12 UN-2A" : "2-12 UN-2B";
    t.length = 0.5 * in;
    return t;
}

TEST(OrderTexts, LengthsMaterialsAndTempers) {
    // The chosen system comes first and the other follows in brackets; inches get three decimals
    // and millimetres two, whichever leads.
    EXPECT_EQ(length_text(0.0254, UnitSystem::imperial), "1.000 in (25.40 mm)");
    EXPECT_EQ(length_text(0.0254, UnitSystem::si), "25.40 mm (1.000 in)");
    const std::vector<std::array<std::string, 3>> cases = {
        {"6061-T6", "Aluminium 6061", "T6"},
        {"7075-T73", "Aluminium 7075", "T73"},
        {"ss-304", "304 stainless steel (annealed plate)", "Annealed"},
        {"steel-4130", "4130 steel (normalised)", "Normalised"},
        {"steel-1018", "1018 mild steel (cold drawn)", "Cold drawn"},
        {"graphite-iso", "Graphite, fine isostatic (POCO EDM-3 / AXF-5Q class)", "n/a"},
        {"unobtainium", "unobtainium", "n/a"},
        {"", "", "n/a"},
    };
    for (const auto& [key, name, temper] : cases) {
        SCOPED_TRACE(key);
        // A key that the library lacks comes back unchanged as its own name with the temper "n/a".
        // Graphite is in the library and still has no temper, so "n/a" alone does not mean an
        // unknown material.
        EXPECT_EQ(material_and_temper(key), std::pair(name, temper));
    }
}

TEST(OrderTexts, ThreadLines) {
    const CaseAnalysis a = bom_fixture::analysis();
    // A part whose key has no rule: nothing.
    MadePart bulkhead = ring_part("bulkhead", "6061-T6");
    // Comparing with a default ThreadLines checks both halves at once: no lines and a tapped count
    // of zero.
    EXPECT_EQ(thread_lines(a, bulkhead, UnitSystem::imperial), ThreadLines{});
    EXPECT_THAT(critical_feature_lines(a, bulkhead, UnitSystem::imperial), IsEmpty());
    EXPECT_THAT(mask_words(bulkhead, 0, {}), IsEmpty());

    // Rows of 8 and 6 tapped holes, a reamed pin row, threads at both ends of the tube.
    MadePart tube = ring_part("tube", "6061-T6");
    // The second row has a drill diameter of 0.0305 m, or 1.201 in, which gets no drill number in
    // the text, and no depth, which prints as 0.000 in. The first row's 0.201 in is recognised as
    // a #7 drill.
    tube.holes = {tapped(8, 0.201 * in, 0.5 * in), tapped(6, 0.0305, std::nullopt), reamed()};
    // The part is 1 in long, so the thread placed at 0.5 in is named as the aft end's and the one
    // at 0.2 in as the forward end's.
    tube.threads = {thread(0.5 * in, false), thread(0.2 * in, true)};
    ThreadLines t = thread_lines(a, tube, UnitSystem::imperial);
    // 8 + 6 tapped holes; the four reamed ones are left out, and so are the two cut threads.
    EXPECT_EQ(t.tapped, 14);
    EXPECT_THAT(t.lines, ElementsAre("8× 1/4-20 UNC-2B tapped radial holes, full thread 0.400 in (10.16 mm) deep (tap drill "
                                     "#7 Ø0.201 in (5.11 mm), 0.500 in (12.70 mm) deep), row 0.500 in (12.70 mm) from "
                                     "datum A",
                                     "6× 1/4-20 UNC-2B tapped radial holes, full thread 0.400 in (10.16 mm) deep (tap drill "
                                     "Ø1.201 in (30.50 mm), 0.000 in (0.00 mm) deep), row 0.500 in (12.70 mm) from datum A",
                                     "1× 2-12 UN-2B internal thread at the aft end, 0.500 in (12.70 mm) long",
                                     "1× 2-12 UN-2A external thread at the forward end, 0.500 in (12.70 mm) long"));

    // The joint's thread: in the tube and on the closure, only at an end without a retainer.
    CaseAnalysis threaded = a;
    // Both ends get the same thread in a copy of the analysis, so that the retainer set next is
    // the sole difference between them. The plain analysis stays as it was.
    for (ClosureLayout* l : {&threaded.forward, &threaded.aft}) {
        l->thread = ThreadLayout{in / 12, 2 * in, 1.9 * in, 0.75 * in, "2-12 UN-2B", "2-12 UN-2A"};
    }
    threaded.aft.layout.retainer = RetainerLayout{};
    // ring_part gives a part no threads of its own, so these lines can come only from the
    // analysis. The tube takes the internal callout and a closure the external one.
    EXPECT_THAT(thread_lines(threaded, ring_part("tube", "6061-T6"), UnitSystem::si).lines,
                ElementsAre("1× 2-12 UN-2B internal thread at the forward end, 19.05 mm (0.750 in) deep"));
    EXPECT_THAT(thread_lines(threaded, ring_part("fwd", "6061-T6"), UnitSystem::si).lines,
                ElementsAre("1× 2-12 UN-2A external thread, 19.05 mm (0.750 in) long"));
    EXPECT_THAT(thread_lines(threaded, ring_part("aft", "6061-T6"), UnitSystem::si).lines, IsEmpty());
}

TEST(OrderTexts, CriticalFeaturesAndMaskWords) {
    CaseAnalysis a = bom_fixture::analysis();
    a.aft.layout.nozzle_bore = 1.5 * in;
    // Screws out and ring in: the aft closure is now held by a snap ring, which is what brings in
    // the sharp-edge line for the closure and the groove line for the tube.
    a.aft.screws.reset();
    a.aft.ring = catalog_table().rings.front();
    // Station from the tube end, then width. The groove's diameter is not here: it comes from the
    // ring, which is why the tube's text says Ø1.066 in although its bore is 1.750 in.
    a.aft.layout.groove = std::array{0.3 * in, 0.05 * in};
    // An integral nozzle puts the throat in the aft closure itself, so the throat line, with its
    // land, must show up among the closure's features.
    a.design.nozzle.integral = true;
    a.design.nozzle.throat_land = 0.1 * in;
    MadePart aft = ring_part("aft", "6061-T6");
    PartDim fillet{0, 0, false, "fillet", 0.03 * in, 0, 0};
    PartDim setback{0, 0, false, "setback", 0.1 * in, 0.08 * in, 0};
    // The fillet is listed twice and must give one line, and the "corner" kind must give none. For
    // the setback the first length is the actual distance, 0.100 in, and the second the least
    // allowed, 0.080 in.
    aft.dims = {fillet, setback, fillet, PartDim{0, 0, false, "corner", 1, 1, 1}};
    // Two threads with the same callout must also fold into a single "Thread" line.
    aft.threads = {thread(0, true), thread(0.5 * in, true)};
    const Lines aft_lines = critical_feature_lines(a, aft, UnitSystem::imperial);
    EXPECT_THAT(aft_lines,
                ElementsAre("1× O-ring groove Ø1.600 in (40.64 mm) ±0.001 in × 0.100 in (2.54 mm) wide (AS568-228), 32 µin Ra",
                            "Throat Ø0.500 in (12.70 mm), land 0.100 in (2.54 mm): polish the contour",
                            "Nozzle bore Ø1.500 in (38.10 mm) (slip fit on the nozzle, the nozzle's O-ring seals in it), "
                            "seat ledge flat and square",
                            "Outer face edge sharp (0.005 max chamfer): it bears on the snap ring",
                            "Tangent fillet R0.030 in (0.76 mm) ±0.005 in in an inside corner of the graphite: blend "
                            "smoothly into both faces, no step, undercut or tool mark",
                            "O-ring groove kept at least 0.080 in (2.03 mm) from the graphite's edge (0.100 in (2.54 mm) here)",
                            "Thread 2-12 UN-2A"));
    // The words follow from the part and from the lines just made, so the lines must be computed
    // first. With a tapped count of 0 the list has no "tapped holes".
    EXPECT_THAT(mask_words(aft, 0, aft_lines), ElementsAre("threads", "O-ring grooves", "seal bores"));

    // The tube: a seal bore at the forward end, a bored seal zone and a snap-ring groove aft, a turned OD.
    a.aft.layout.seal_zone = std::array{0.1 * in, 1.1 * in, 1.76 * in};
    a.design.tube.supply = TubeSupply{};
    // Half a millimetre over the finished diameter, in metres: the tube has to be turned down,
    // which adds the "Turned OD" line.
    a.design.tube.supply->stock_od = a.design.tube.od + 0.0005;
    MadePart tube = ring_part("tube", "6061-T6");
    const Lines tube_lines = critical_feature_lines(a, tube, UnitSystem::imperial);
    EXPECT_THAT(tube_lines,
                ElementsAre("Forward end: the bore Ø1.750 in (44.45 mm) is the O-rings' seal bore, 32 µin Ra or better; "
                            "15–20° lead-in chamfer",
                            "Aft seal bore Ø1.760 in (44.70 mm) +0.002/-0.000 from 0.100 in (2.54 mm) to 1.100 in (27.94 mm) "
                            "from the tube end, 16–32 µin Ra, no spiral tool marks: the O-rings seal here",
                            "Aft snap-ring groove Ø1.066 in (27.08 mm) × 0.050 in (1.27 mm) wide, 0.300 in (7.62 mm) from "
                            "the end, sharp outer corner",
                            "Turned OD Ø2.000 in (50.80 mm) ±0.002 in"));
    // Bored out from a 1.700 in stock bore: the bore with its tolerance, and
    // the wall rated, the least OD to the largest bore, (1.998 − 1.752) / 2.
    a.design.tube.supply->stock_wall = 0.16 * in;
    // The stock bore is the stock's outside diameter less two walls: 2.0197 − 2 × 0.16 = 1.700 in,
    // smaller than the 1.750 in bore wanted, so the tube must be bored. That line is added at the
    // end, hence back().
    EXPECT_EQ(critical_feature_lines(a, tube, UnitSystem::imperial).back(),
              "Bored out full length to Ø1.750 in (44.45 mm) +0.002/-0.000 from the stock's Ø1.700 in (43.17 mm): wall "
              "0.123 in (3.12 mm) minimum anywhere");
    a.design.tube.supply->stock_wall = 0;
    tube.notes = {"External thread cut after anodise"};
    // The count of 3 is passed in and alone brings "tapped holes", as this tube has no holes. It
    // has no threads either; its note is what mentions one. The lines are those made before the
    // boring, so the bored-out line is not among them.
    EXPECT_THAT(mask_words(tube, 3, tube_lines), ElementsAre("threads", "tapped holes", "seal bores", "the snap-ring grooves"));

    // Nozzle, insert, washer, cap.
    a.design.nozzle.integral = false;
    a.aft.layout.nozzle_seal = std::array{0.2 * in, 0.1 * in, 1.3 * in};
    // A copy of the aft gland with another dash number, so that the text shows whether the
    // nozzle's own O-ring was read: AS568-120 and not the closure's 228.
    a.aft.nozzle_gland = a.aft.gland;
    a.aft.nozzle_gland->oring.dash = "-120";
    MadePart nozzle = ring_part("nozzle", "graphite-iso");
    nozzle.holes = {reamed()};
    const Lines nozzle_lines = critical_feature_lines(a, nozzle, UnitSystem::imperial);
    // The land is still set to 0.1 in in the design, yet a separate nozzle's throat line leaves it
    // out; only the integral case above prints it.
    EXPECT_THAT(nozzle_lines, ElementsAre("Throat Ø0.500 in (12.70 mm): polish the contour",
                                          "O-ring groove on the OD Ø1.300 in (33.02 mm) ±0.001 in × 0.100 in (2.54 mm) wide "
                                          "(AS568-120)",
                                          "Bearing face flat and square to the axis"));
    EXPECT_THAT(mask_words(nozzle, 0, nozzle_lines), ElementsAre("O-ring grooves", "reamed pin holes"));
    // The key alone picks the rule here: the design holds no insert, washer or retainer, and their
    // lines come out all the same.
    EXPECT_THAT(critical_feature_lines(a, ring_part("insert", "graphite"), UnitSystem::imperial),
                ElementsAre("Throat Ø0.500 in (12.70 mm): polish the contour", "Bearing face flat and square to the axis"));
    EXPECT_THAT(critical_feature_lines(a, ring_part("washer", "ss-304"), UnitSystem::imperial),
                ElementsAre("Faces flat and parallel within 0.001 in"));
    EXPECT_THAT(critical_feature_lines(a, ring_part("aft_ret", "6061-T6"), UnitSystem::imperial),
                ElementsAre("Flange inner face flat and square to the thread within 0.002 in; spigot end face flat "
                            "within 0.002 in"));
}

// ---------------------------------------------------------------- sheets

struct Sheets {
    CaseAnalysis analysis = bom_fixture::analysis();
    std::vector<NumberedPart> numbered;
    std::vector<BomRow> rows;

    void add(MadePart part, std::optional<BomRow> row) {
        // Taken before the push, so items run from 1 in the order of the add() calls and sheet i
        // belongs to item i + 1.
        const auto item = numbered.size() + 1;
        const std::string number = fmt::format("T-{:02}-{}", item, part.key);
        // Braces evaluate from left to right, so the key is copied before the part is moved away.
        // Moving the part any earlier would leave the key and the number without their text.
        numbered.push_back({part.key, number, std::move(part), item});
        if (row) {
            row->part_no = number;
            rows.push_back(*row);
        }
    }
    std::vector<OrderSheet> make(PackageOptions options = {}) const {
        // Reads the members afresh on each call and keeps nothing, so edits made between two calls
        // take effect in the second.
        return order_sheets(analysis, options, numbered, rows);
    }
};

BomRow bom_row(std::string source, std::string description, std::string supplier,
               std::optional<std::string> part_number = std::nullopt) {
    BomRow r;
    r.source = std::move(source);
    r.description = std::move(description);
    r.supplier = std::move(supplier);
    r.part_number = std::move(part_number);
    r.url = "https://example.com/stock";
    // Three per set, a count chosen to stand out: a sheet that wrongly took its quantity from the
    // row would show 3 where 1 is expected.
    r.qty = 3;
    return r;
}

TEST(OrderSheets, WhoMakesItStockAndFiles) {
    Sheets s;
    // The row says "Buy" on purpose. A metal tube must still be a CNC part, with the row used only
    // for its stock.
    s.add(ring_part("tube", "6061-T6"), bom_row("Buy", "Round tube 2 in", "Speedy Metals", "t61r2"));
    s.add(ring_part("fwd", "6061-T6"),
          bom_row("Make", "Forward closure: machine from Ø1.750 in (44.45 mm) bar × 3.000 in (76.20 mm)", "McMaster-Carr"));
    MadePart nozzle_part = ring_part("nozzle", "graphite");
    // Only the outside diameter changes, to 50 mm. The rod expected below is that plus 1/16 in,
    // 1.969 + 0.0625 = 2.031 in, and 1/4 in longer than the part.
    nozzle_part.od = 0.05;
    s.add(nozzle_part, bom_row("Buy", "Nozzle (in the carrier) Ø1 in. Turn from rod (x.stp).", "Shop"));
    s.add(ring_part("bulkhead", "unobtainium"), std::nullopt);
    s.add(ring_part("liner", "paper"), bom_row("Buy", "Liner: tube", "Vezera Motor Parts", "02045-8"));
    s.add(ring_part("fwd_disc", "paper-phenolic"), bom_row("Make", "Forward closure insulator disc", "McMaster-Carr"));
    s.add(ring_part("washer", "steel-4130"), bom_row("Buy", "Nozzle washer", "Acme"));
    // The first option is the number of sets; 0 counts as one set.
    const auto sheets = s.make({0, SurfaceFinish::as_machined, UnitSystem::imperial});
    // Fatal, because everything after it indexes into the list.
    ASSERT_EQ(sheets.size(), 7u);

    // A metal tube goes to CNC whatever its row says, from customer-supplied stock.
    const OrderSheet& tube = sheets[0];
    EXPECT_EQ(tube.made_by, MadeBy::cnc);
    EXPECT_EQ(tube.step_file, "cnc/T-01-tube.stp");
    EXPECT_EQ(tube.drawing_pdf, "cnc/T-01-tube.pdf");
    // The mesh always sits under stl/, while the STEP file and drawing go to the folder of whoever
    // makes the part.
    EXPECT_EQ(tube.stl_file, "stl/T-01-tube.stl");
    EXPECT_EQ(tube.stock, "Round tube 2 in from Speedy Metals t61r2. Customer-supplied stock: buy this tube and ship it "
                          "to the shop, or ask the shop to source the same tube (most don't stock it).");
    EXPECT_EQ(tube.stock_link, "https://example.com/stock");
    EXPECT_EQ(tube.material, "Aluminium 6061");
    EXPECT_EQ(tube.temper, "T6");
    EXPECT_EQ(tube.quantity, 1);  // no sets asked: one
    EXPECT_THAT(tube.how, StartsWith("Any CNC service (Xometry, Protolabs, JLCCNC, PCBWay): upload T-01-tube.stp, attach "
                                     "T-01-tube.pdf as the drawing,"));
    EXPECT_EQ(tube.envelope, "Ø2.000 in (50.80 mm) × 1.000 in (25.40 mm)");
    // The volume of the ring profile times 2713 kg/m³, the library's density for 6061.
    EXPECT_NEAR(tube.finished_mass, std::numbers::pi * (in * in - 0.25 * in * in) * in * 2713.0, 1e-12);

    // The stock text is cut out of the row's description: what follows "machine from Ø", with the
    // supplier added in brackets.
    EXPECT_EQ(sheets[1].stock, "Round bar Ø1.750 in (44.45 mm) bar × 3.000 in (76.20 mm) (McMaster-Carr)");

    // Graphite goes to a graphite machinist even when its row says Buy.
    const OrderSheet& nozzle = sheets[2];
    EXPECT_EQ(nozzle.made_by, MadeBy::graphite);
    EXPECT_EQ(nozzle.step_file, "graphite/T-03-nozzle.stp");
    EXPECT_EQ(nozzle.stock, "Graphite rod at least Ø2.031 in (51.59 mm) × 1.250 in (31.75 mm) long (Graphite, "
                            "molded/extruded (generic))");
    EXPECT_THAT(nozzle.how, HasSubstr("Grade: Graphite, molded/extruded (generic); fine isostatic graphite of the POCO "
                                      "EDM-3 / AXF-5Q class is better."));
    EXPECT_EQ(nozzle.warnings.size(), 2u);
    EXPECT_EQ(nozzle.finish, "None (as made)");
    // Graphite gets its own list, with the throat first, and no mill certificate, unlike the
    // pressure-vessel metal parts in the next test.
    EXPECT_THAT(nozzle.inspection, ElementsAre("Measure the throat Ø with pin gauges and report it: it sets the motor's Kn.",
                                               "Inspect every edge and the throat for chips and cracks; reject a cracked part.",
                                               "First-article inspection report on the critical features."));

    // Not in the library, no row: bought, the shop's choice, at 2700 kg/m³.
    const OrderSheet& bulkhead = sheets[3];
    EXPECT_EQ(bulkhead.made_by, MadeBy::bought_or_cut);
    EXPECT_EQ(bulkhead.how, "Bought, not CNC: .");
    EXPECT_EQ(bulkhead.stock, "Shop's choice of stock");
    EXPECT_EQ(bulkhead.stock_link, "");
    EXPECT_EQ(bulkhead.material, "unobtainium");
    EXPECT_NEAR(bulkhead.finished_mass, std::numbers::pi * 0.75 * in * in * in * 2700.0, 1e-12);
    EXPECT_THAT(bulkhead.inspection, IsEmpty());

    // The liner: no files, its row's count per set.
    const OrderSheet& liner = sheets[4];
    EXPECT_EQ(liner.step_file, std::nullopt);
    EXPECT_EQ(liner.drawing_pdf, std::nullopt);
    EXPECT_EQ(liner.stl_file, std::nullopt);
    EXPECT_EQ(liner.quantity, 3);
    EXPECT_EQ(liner.how, "Bought or cut, not CNC: buy the casting tube on the BOM and cut it to length.");
    // Bought items scale with their row: 3 per set × 4 sets = 12.
    EXPECT_EQ(s.make({4, SurfaceFinish::as_machined, UnitSystem::imperial})[4].quantity, 12);

    EXPECT_EQ(sheets[5].made_by, MadeBy::bought_or_cut);  // a phenolic disc, cut by hand
    EXPECT_EQ(sheets[5].how, "Cut, not CNC: cut from Paper phenolic (XX) sheet (by hand, laser or waterjet). Its outline is "
                             "in the profiles DXF.");
    // For the steel washer the "Buy" row does decide, in contrast to the metal tube and the
    // graphite nozzle above.
    EXPECT_EQ(sheets[6].how, "Bought, not CNC: Acme.");
    EXPECT_EQ(sheets[6].made_by, MadeBy::bought_or_cut);

    // A wound tube is never a CNC part.
    Sheets wound;
    wound.add(ring_part("tube", "cf-wet"), bom_row("Make", "Filament-wound tube", "McMaster-Carr"));
    // A copy, not a reference: the vector that make() returns is gone at the end of this
    // statement.
    const OrderSheet w = wound.make()[0];
    EXPECT_EQ(w.made_by, MadeBy::bought_or_cut);
    // Not being a CNC part does not drop the files; they just move to the bought-or-cut folder.
    // The liner is the part here that has none.
    EXPECT_EQ(w.step_file, "bought-or-cut/T-01-tube.stp");
    EXPECT_THAT(w.how, StartsWith("Not a CNC-service part: a filament-wound tube"));
    EXPECT_EQ(w.stock, "Filament-wound tube (McMaster-Carr)");
}

TEST(OrderSheets, FinishToleranceAndInspection) {
    Sheets s;
    MadePart fwd = ring_part("fwd", "6061-T6");
    fwd.holes = {tapped(8, 0.201 * in, 0.5 * in)};
    fwd.threads = {thread(0, true)};
    fwd.notes = {"O-ring groove Ø1.600 ±0.001 in"};
    s.add(fwd, bom_row("Make", "Forward closure", "OnlineMetals"));
    MadePart washer = ring_part("washer", "ss-304");
    washer.threads = {thread(0, false)};
    s.add(washer, bom_row("Make", "Washer", "McMaster-Carr"));
    s.add(ring_part("aft_ret", "6061-T6"), bom_row("Make", "Retainer", "McMaster-Carr"));
    MadePart plain_part = ring_part("bulkhead", "6061-T6");
    s.add(plain_part, bom_row("Make", "Bulkhead", "McMaster-Carr"));
    // Same key as the part before it but another number, T-05 after T-04, so parts and rows have
    // to be told apart by number and not by key.
    MadePart pinned = ring_part("bulkhead", "7075-T6");
    pinned.holes = {reamed()};
    s.add(pinned, bom_row("Make", "Pinned", "McMaster-Carr"));

    auto sheets = s.make({2, SurfaceFinish::hard_anodize, UnitSystem::si});
    // Refers into the vector, which is assigned anew further down. Use this name only up to that
    // assignment and index into the new list after it.
    const OrderSheet& f = sheets[0];
    EXPECT_EQ(f.finish, "Hard anodise, Type III (MIL-A-8625 Type III)");
    EXPECT_THAT(f.finish_note, HasSubstr("tightens slip fits. Mask threads, tapped holes and O-ring grooves (recommended). "
                                         "Otherwise the shop must"));
    // The inch block tolerance in millimetres: 0.005 in × 25.4 = 0.127, written as 0.13.
    EXPECT_EQ(f.general_tolerance, "±0.13 mm, angles ±0.5° (title block)");
    EXPECT_EQ(f.tightest_tolerance, "±0.001 in on the O-ring groove Ø");
    EXPECT_TRUE(f.has_threads);
    EXPECT_EQ(f.tapped_holes, 8);
    // Eight tapped holes in one row and a cut thread: the cut thread is still gauged.
    EXPECT_THAT(f.inspection,
                ElementsAre("Material certificate (mill cert) for Aluminium 6061: this is a pressure-vessel part.",
                            "Gauge every cut thread with GO/NO-GO thread gauges (class 2A/2B, metric 6g/6H).",
                            "Check all 8 tapped holes with a GO/NO-GO thread plug gauge, to the full-thread depth called out.",
                            "Measure each groove's root Ø and width; break the groove edges 0.005 max, no burrs.",
                            "Check the hole count, the spacing from the 0° mark and each row's station from datum A. "
                            "Deburr every hole inside and out: O-rings pass over them.",
                            "First-article inspection report on the critical features."));
    // Two sets, one closure each. The row's quantity of 3 plays no part for a made part.
    EXPECT_EQ(f.quantity, 2);

    // Stainless is not anodised; the washer's faces beat its thread class.
    EXPECT_EQ(sheets[1].finish, "As machined");
    EXPECT_EQ(sheets[1].finish_note, "304 stainless steel (annealed plate) is not aluminium, so it is not anodised: as machined.");
    EXPECT_EQ(sheets[1].tightest_tolerance, "faces flat and parallel within 0.001 in");
    EXPECT_EQ(sheets[2].tightest_tolerance, "faces flat and square to the thread within 0.002 in");
    // This retainer has no holes or threads listed, so there is nothing to mask and the "Mask ..."
    // sentence drops out whole; the text goes straight on to "Otherwise".
    EXPECT_EQ(sheets[2].finish_note, "Anodise changes dimensions: Type II builds about 0.0002–0.0005 in per surface, Type III "
                                     "about 0.001 in (half into the metal, half out), so a diameter changes by twice that. "
                                     "That closes up threads, O-ring grooves and seal bores and tightens slip fits. "
                                     "Otherwise the shop must machine those features to allow for the coating.");
    // A part without any fine feature falls back to the title-block tolerance instead of leaving
    // the field empty.
    EXPECT_EQ(sheets[3].tightest_tolerance, sheets[3].general_tolerance);
    EXPECT_EQ(sheets[4].tightest_tolerance, "+0.0005/-0.0000 in on the reamed dowel-pin holes");

    // Metric pins at an end make every reamed hole H7; bead blast names what to mask.
    s.analysis.aft.screws = bom_fixture::screws("M4 pin", 0.02, 8, ScrewHead::dowel_pin);
    // With the metric system set below, this makes the aft pins metric. The reamed hole's own
    // callout stays in inches, yet the sheet must now say H7.
    s.analysis.aft.screws->size.pitch = 0;
    s.analysis.aft.screws->size.system = ThreadSystem::metric;
    sheets = s.make({1, SurfaceFinish::bead_blast, UnitSystem::imperial});
    EXPECT_EQ(sheets[4].tightest_tolerance, "H7 on the reamed dowel-pin holes");
    EXPECT_EQ(sheets[4].finish_note, "Bead blast roughens sealing surfaces and can round thread crests. Mask reamed pin holes.");
    EXPECT_EQ(sheets[3].finish_note, "Bead blast roughens sealing surfaces and can round thread crests.");
    EXPECT_EQ(sheets[0].general_tolerance, ".XXX ±0.005 in, .XX ±0.01 in, angles ±0.5° (title block)");

    // Tapped holes alone are not cut threads.
    s.numbered[0].part.threads.clear();
    sheets = s.make();
    EXPECT_THAT(sheets[0].inspection, Not(::testing::Contains(HasSubstr("Gauge every cut thread"))));
    EXPECT_EQ(sheets[0].finish, "As machined");
    EXPECT_EQ(sheets[0].finish_note, "");
}

}  // namespace
}  // namespace vessora
