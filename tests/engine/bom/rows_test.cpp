/*
 * Checks the rows of the bill of materials one group at a time, from the tube to the nozzle. Each
 * test takes a fresh fixture analysis, changes the few fields that drive a row, rebuilds the whole
 * bill through rows_of and picks its row by position or by the start of its description. The
 * analysis is changed step by step within a test, so later expectations depend on the earlier
 * edits. Fixed positions depend on the groups that come before: in the plain case the tube is 0,
 * the closures 1 and 2, the first screws 3, and the nozzle last.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/bom.hpp"
#include "engine/materials.hpp"
#include "tests/fixtures/bom_case.hpp"

namespace vessora {
namespace {

using bom_fixture::in;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The order sets the part numbers: tube is 01, fwd 02 and so on to liner at 11. Expectations such
// as 07-FWD_CAP rest on it, so add new keys at the end.
const std::vector<std::string> all_keys = {"tube",    "fwd",      "aft",      "nozzle", "insert", "washer",
                                           "fwd_cap", "aft_ret",  "fwd_disc", "aft_disc", "liner"};

// A length as the bill writes it.
std::string length_text_in(double m) { return length_text(m, UnitSystem::imperial); }

// All keys are numbered whether or not the analysis has the part, so a number stays the same when
// a test switches parts on or off. Numbers without a row simply go unused.
std::vector<BomRow> rows_of(const CaseAnalysis& a) { return build_bom(a, bom_fixture::numbered(all_keys)); }

// The first row whose description starts with `start`; fails the test when none does.
BomRow row_starting(const std::vector<BomRow>& rows, std::string_view start) {
    for (const BomRow& r : rows) {
        // Returns a copy, so the temporary vector that the callers pass in may go away. Where two
        // rows start alike, only the first can be reached this way.
        if (r.description.starts_with(start)) return r;
    }
    // The function returns a value, so the failure is recorded without stopping and an empty row
    // goes back; the caller's own expectations then fail too.
    ADD_FAILURE() << "no row starts with " << start;
    return {};
}

std::vector<std::string> descriptions(const std::vector<BomRow>& rows) {
    std::vector<std::string> out;
    // Cuts at the first colon, comma or bracket, which leaves a trailing space in "Nozzle (in the
    // carrier)" and its like. With none of the three, as in a screw row, find_first_of gives npos
    // and substr keeps the whole text.
    for (const BomRow& r : rows) out.push_back(r.description.substr(0, r.description.find_first_of(":,(")));
    return out;
}

TEST(BomRows, GroupsInOrderNumberedWithoutGaps) {
    CaseAnalysis a = bom_fixture::analysis();
    auto rows = rows_of(a);
    EXPECT_EQ(descriptions(rows), (std::vector<std::string>{"Round tube 2.000 in ", "Forward closure", "Aft closure",
                                                            "5/16-18 × 1-1/4 in socket head cap screw",
                                                            "O-ring AS568-228", "Liner 1.730 in ",
                                                            "Nozzle "}));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].item, i + 1);

    // Every group present: a cap and a retainer, rings, glue, washer, discs.
    a.forward.layout.retainer = RetainerLayout{};
    a.aft.layout.retainer = RetainerLayout{};
    // Screws out and a ring in at the aft end, while the forward end keeps its screws, so that
    // both the screw group and the ring group appear.
    a.aft.screws.reset();
    a.aft.ring = catalog_table().rings.front();
    a.design.forward.retention = Bonded{false, "ea9394", in, 0.01 * in};
    a.aft.layout.washer = std::array{0.0625 * in, 1.5 * in, 0.8 * in};
    a.design.forward.insulation = Insulation{"paper-phenolic", 0.125 * in};
    a.design.aft.insulation = Insulation{"paper-phenolic", 0.125 * in};
    rows = rows_of(a);
    // The order of the groups is part of what is checked. The forward retainer also turns the row
    // "Forward closure" into "Forward bulkhead", though its key and number stay FWD, as the next
    // lines show.
    EXPECT_EQ(descriptions(rows),
              (std::vector<std::string>{"Round tube 2.000 in ", "Forward bulkhead ", "Aft closure",
                                        "Forward threaded cap", "Nozzle retainer", "5/16-18 × 1-1/4 in socket head cap screw",
                                        "Internal retaining ring for a 1.000 in ", "O-ring AS568-228",
                                        "Structural adhesive for the forward closure", "Liner 1.730 in ",
                                        "Nozzle washer Ø1.500 in ", "Forward closure insulator disc Ø1.652 in ",
                                        "Aft closure insulator disc Ø1.652 in ", "Nozzle "}));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].item, i + 1);
    EXPECT_EQ(rows[1].part_no, "Test_motor_38-02-FWD");
    EXPECT_EQ(rows[3].part_no, "Test_motor_38-07-FWD_CAP");
    EXPECT_EQ(rows[5].part_no, std::nullopt);  // bought hardware has none of ours

    // A key that was never numbered: no part number, and an empty one in the notes.
    rows = build_bom(a, {});
    EXPECT_EQ(rows[1].part_no, std::nullopt);
    EXPECT_EQ(rows[1].notes, "Send .stp and .pdf to a CNC service (Xometry, Protolabs, JLCCNC, PCBWay), or turn it yourself.");
}

TEST(BomRows, JsonForm) {
    BomRow r;
    r.item = 3;
    r.part_no = "X-03-FWD";
    r.source = "Make";
    r.description = "Ø \"1\"";
    std::string out;
    // The second, default row shows what missing values look like: null for the two optional
    // numbers, an empty string for plain texts, and a quantity of 1. Key order counts too, as the
    // text is compared whole.
    write_bom_json(out, std::vector{r, BomRow{}});
    EXPECT_EQ(out,
              R"([{"item":3,"part_no":"X-03-FWD","qty":1,"source":"Make","description":"Ø \"1\"","material":"",)"
              R"("supplier":"","part_number":null,"verified":false,"url":"","notes":""},)"
              R"({"item":0,"part_no":null,"qty":1,"source":"","description":"","material":"","supplier":"",)"
              R"("part_number":null,"verified":false,"url":"","notes":""}])");
}

TEST(BomRows, CatalogAndCustomTube) {
    CaseAnalysis a = bom_fixture::analysis();
    // 12.000 in finished, bought as catalog stock: 12 + 1/4 rounded up to 13 in.
    BomRow r = rows_of(a)[0];
    EXPECT_THAT(r.description, StartsWith("Round tube 2.000 in (50.80 mm) OD × 0.125 in"));
    EXPECT_THAT(r.description, HasSubstr("cut to 13.000 in (330.20 mm)"));
    EXPECT_EQ(r.source, "Buy");
    EXPECT_EQ(r.supplier, "OnlineMetals");
    EXPECT_FALSE(r.verified);
    // An unverified listing names its supplier but never gives a part number, and its notes open
    // with the warning.
    EXPECT_EQ(r.part_number, std::nullopt);
    EXPECT_EQ(r.notes, "UNVERIFIED listing: check the size and price before ordering. Finished length 12.000 in "
                       "(304.80 mm). Machine per drawing Test_motor_38-01-TUBE.");

    // No catalog row: a search for the size.
    a.design.tube.stock.reset();
    // The link is built from the design's own diameter, wall and material, with spaces written as
    // %20.
    r = rows_of(a)[0];
    EXPECT_EQ(r.url,
              "https://www.onlinemetals.com/en/search?keyword=2%20od%200.125%20wall%206061-T6%20aluminum%20round%20tube");
    EXPECT_THAT(r.notes, StartsWith("Custom size: special order or machine from thicker tube. Finished length"));

    // The old key of the 1-1/8 in tube finds the row listed with a 0.125 in wall, checked.
    a.design.tube.stock = "as-6061-1.125x0.128";
    // The wall in the key, 0.128, differs from the listed 0.125. Designs saved with that key still
    // find their row, and being verified it shows its number and drops the warning.
    r = rows_of(a)[0];
    EXPECT_EQ(r.supplier, "Aircraft Spruce");
    EXPECT_EQ(r.part_number, "03-37100");
    EXPECT_TRUE(r.verified);
    EXPECT_THAT(r.notes, StartsWith("Finished length"));
}

TEST(BomRows, SuppliedTube) {
    CaseAnalysis a = bom_fixture::analysis();
    Tube& t = a.design.tube;
    t.od = 4 * in;
    t.wall = 0.25 * in;
    t.stock = "alcobra-6061-4x0.25";
    // The supply is read off the catalog row, so diameter, wall and stock key must be set to the
    // same 4 × 0.25 in tube first. The assertion guards the dereferences that follow.
    t.supply = tube_supply_from_stock(*find_tube_stock(*t.stock));
    ASSERT_TRUE(t.supply);
    t.supply->price = "$120";
    t.supply->checked = "2026-10-19";
    // With a supply the tube is cut 1/8 in long, not rounded.
    BomRow r = rows_of(a)[0];
    // 12.000 + 0.125 in. The same finished length without a supply came to 13 in above.
    EXPECT_THAT(r.description, HasSubstr("cut to 12.125 in"));
    // The standard it is made to, without the caption of the page it was read
    // from: that belongs to the source's link.
    EXPECT_THAT(r.description, HasSubstr(" wall (ASTM B241 seamless extruded tube), cut to "));
    EXPECT_EQ(r.supplier, "Alcobra Metals");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.part_number, "4 OD x .250 Wall (Ext Smls)");
    // Price and date lead the notes, then what to do with the outside, then the finished size.
    // Later expectations for boring and turning rely on the same order.
    EXPECT_THAT(r.notes, StartsWith("$120 (checked 2026-10-19). Use the OD as supplied. Finished tube Ø4.000 in"));
    EXPECT_THAT(r.notes, EndsWith("Machine per drawing Test_motor_38-01-TUBE. Also: Speedy Metals t61r4x.25."));
    // As supplied, the worst wall is the wall less the stock's wall tolerance.
    EXPECT_THAT(r.notes, HasSubstr(fmt::format("({} at worst)", length_text_in(t.wall - t.supply->wall_tol))));

    // Bored out to a 3.600 in bore: the bill says so, and gives the wall the
    // analysis rates, the least OD to the largest bore.
    t.wall = 0.2 * in;
    // The design bore is 4 − 2 × 0.2 = 3.600 in and the stock's 4 − 2 × 0.25 = 3.500 in, so metal
    // must come out of the bore.
    r = rows_of(a)[0];
    EXPECT_THAT(r.notes, HasSubstr("Use the OD as supplied. Bore out from Ø3.500 in (88.90 mm) to Ø3.600 in (91.44 mm) "
                                   "+0.002/-0.000. Finished tube Ø4.000 in (101.60 mm) × 0.200 in (5.08 mm) wall"));
    // 3.602 in is the bore at the top of its +0.002 tolerance. The outside is used as supplied, so
    // the least diameter takes the stock's tolerance and not the turned one.
    EXPECT_THAT(r.notes, HasSubstr(fmt::format("({} at worst)",
                                               length_text_in((t.od - t.supply->od_tol - 3.602 * in) / 2))));
    // Back to the stock wall, so that the turning case below is not mixed with boring.
    t.wall = 0.25 * in;

    // Stock 0.5 mm over the design OD is turned down; eccentricity sets the worst wall.
    t.supply->stock_od = t.od + 0.0005;
    t.supply->stock_wall = 0.003175;
    // A tenth of the 3.175 mm stock wall is 0.3175 mm, more than the 0.1 mm minimum, so the
    // fraction sets the loss.
    t.supply->eccentricity = 0.1;
    t.supply->eccentricity_min = 0.0001;
    r = rows_of(a)[0];
    EXPECT_THAT(r.notes, HasSubstr("to Ø4.000 in (101.60 mm) ±0.002 in (0.05 mm). Finished tube"));
    EXPECT_THAT(r.notes, HasSubstr(fmt::format("({} at worst)", length_text_in(t.wall - 0.0003175))));
    // Now the minimum of 1 mm is the larger of the two and takes over from the 0.3175 mm. Both
    // sides of the maximum are covered.
    t.supply->eccentricity_min = 0.001;
    EXPECT_THAT(rows_of(a)[0].notes, HasSubstr(fmt::format("({} at worst)", length_text_in(t.wall - 0.001))));

    // A special order: no supplier number, never checked, a quote asked for.
    t.supply->special_order = true;
    r = rows_of(a)[0];
    EXPECT_THAT(r.description, EndsWith(": SPECIAL ORDER, NEEDS A QUOTE"));
    EXPECT_EQ(r.part_number, std::nullopt);
    EXPECT_FALSE(r.verified);
    // The 0.125 in is the stock wall of 3.175 mm set above, not the design's own wall of 0.25 in.
    EXPECT_THAT(r.notes, StartsWith("Special order: get a quote; the design assumes 0.125 in"));

    // A supply's own number with no checked listing behind it is only a note.
    t.supply->special_order = false;
    // Points the tube at an unverified listing, so the supply's own number has nothing checked
    // behind it. It must stay out of the number column and appear only in the notes, text
    // unchanged.
    t.stock = "om-6061-2x0.125";
    t.supply->part_number = "=HYPERLINK(\"x\")";
    r = rows_of(a)[0];
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.part_number, std::nullopt);
    EXPECT_THAT(r.notes, EndsWith(" Listed as supplier part no. =HYPERLINK(\"x\") (unchecked)."));
}

TEST(BomRows, WoundTube) {
    CaseAnalysis a = bom_fixture::analysis();
    Tube& t = a.design.tube;
    t.material = "mystery-wound";
    // Having a winding is what makes the tube a wound one: the row turns into "Make" and asks for
    // a mandrel the size of the bore.
    t.winding = Winding{};
    t.winding->tg_c = 120;
    const BomRow r = rows_of(a)[0];
    // Laminate of 2 in OD and 1.75 in ID, 13 in long, at 1560 kg/m³ for a material the library lacks.
    const double mass = std::numbers::pi / 4 * (std::pow(2 * in, 2) - std::pow(1.75 * in, 2)) * 13 * in * 1560;
    EXPECT_THAT(r.description, StartsWith("Filament-wound tube 1.750 in (44.45 mm) ID × 0.125 in ("));
    EXPECT_THAT(r.description, HasSubstr(" wall × 13.000 in (330.20 mm) (mystery-wound ["));
    EXPECT_THAT(r.description, EndsWith(fmt::format("), about {:.2f} kg of laminate", mass)));
    EXPECT_EQ(r.material, "mystery-wound");
    EXPECT_EQ(r.source, "Make");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/carbon-fiber/");
    // The service limit lies 28 °C under the glass transition: 120 − 28 = 92.
    EXPECT_EQ(r.notes, "Wind on a 1.750 in (44.45 mm) mandrel; resin Tg at least 120 °C (service limit 92 °C). Tow "
                       "and resin from a composites supplier.");
    EXPECT_EQ(r.part_no, "Test_motor_38-01-TUBE");

    // A Tg typed as 260 °F is a long fraction of a degree Celsius: written to
    // its tenth, and a Tg of one decimal as it is.
    for (const auto& [tg, expected] : {std::pair{(260.0 - 32) * 5 / 9, "at least 126.7 °C (service limit 98.7 °C)"},
                                       std::pair{125.5, "at least 125.5 °C (service limit 97.5 °C)"}}) {
        // (260 − 32) × 5 / 9 is 126.667, shown as 126.7, and the limit 98.667 as 98.7. A whole
        // number such as 120 above is written without a decimal.
        t.winding->tg_c = tg;
        EXPECT_THAT(rows_of(a)[0].notes, HasSubstr(expected)) << tg;
    }
}

TEST(BomRows, ClosuresCapsAndRetainers) {
    CaseAnalysis a = bom_fixture::analysis();
    // 1.75 in plug + 1/16 in: the 2 in bar, 1.25 + 1/2 in long.
    BomRow r = rows_of(a)[1];
    EXPECT_EQ(r.description, "Forward closure: machine from Ø2.000 in (50.80 mm) bar × 1.750 in (44.45 mm)");
    EXPECT_EQ(r.material, "6061-T6");
    EXPECT_EQ(r.supplier, "OnlineMetals");
    EXPECT_EQ(r.url, "https://www.onlinemetals.com/en/search?keyword=2%20aluminum%20round%20bar");
    EXPECT_EQ(r.notes, "Send Test_motor_38-02-FWD.stp and Test_motor_38-02-FWD.pdf to a CNC service (Xometry, "
                       "Protolabs, JLCCNC, PCBWay), or turn it yourself.");

    // A flange counts toward the bar, its reach toward the length; a material no
    // bar is listed in gets a search.
    a.forward.layout.thrust = ThrustRingLayout{"flange", 2.2 * in, 0, 0, 0.25 * in};
    a.aft.layout.thrust = ThrustRingLayout{"boss", 3 * in, 0, 0, 0.25 * in};
    a.design.aft.material = "ss-304";
    auto rows = rows_of(a);
    EXPECT_EQ(rows[1].description, "Forward closure: machine from Ø2.500 in (63.50 mm) bar × 2.000 in (50.80 mm)");
    // Only the length is compared here; the boss adds its 0.25 in reach just as the flange does.
    EXPECT_THAT(rows[2].description, EndsWith("bar × 2.000 in (50.80 mm)"));
    EXPECT_EQ(rows[2].url, "https://www.onlinemetals.com/en/search?keyword=ss-304%20aluminum%20round%20bar");

    RetainerLayout ret;
    // The bar must clear the flange: 2 + 1/16 = 2.0625 in, and the next size is 2.25 in. Its
    // length is flange plus spigot plus the same half inch, 0.25 + 0.5 + 0.5 = 1.250 in.
    ret.flange_od = 2 * in;
    ret.flange_w = 0.25 * in;
    ret.spigot = 0.5 * in;
    ret.callout_external = "2-12 UN-2A";
    ret.callout_internal = "2-12 UN-2B";
    // Mixed case on purpose: the notes must print it in small letters.
    ret.knurl = "Straight KNURL";
    ret.material = "6061-T6";
    a.aft.layout.retainer = ret;
    r = row_starting(rows_of(a), "Nozzle retainer");
    EXPECT_EQ(r.description, "Nozzle retainer, 2-12 UN-2A, knurled flange Ø2.000 in (50.80 mm): machine from Ø2.250 in "
                             "(57.15 mm) bar × 1.250 in (31.75 mm)");
    EXPECT_EQ(r.material, "6061-T6 aluminium");
    EXPECT_EQ(r.notes, "Thread 2-12 UN-2A to suit the tube's 2-12 UN-2B; straight knurl. Send Test_motor_38-08-AFT_RET.stp "
                       "and Test_motor_38-08-AFT_RET.pdf to a CNC service, or turn it yourself.");
    EXPECT_EQ(r.part_no, "Test_motor_38-08-AFT_RET");
}

TEST(BomRows, ScrewsAndPins) {
    struct Case {
        std::string key;
        double length;
        std::uint32_t count;
        ScrewHead head;
        std::string description;
        std::uint32_t qty;
    };
    // The quantities show the spares, a tenth of the count rounded up: 10 gives 1, 11 gives 2, 30
    // gives 3 and 0 gives none. Inch sizes are written as fractions, with 20 mm becoming 13/16,
    // while the metric screw keeps millimetres.
    const std::vector<Case> cases = {
        {"1/4-20", 0.03175, 8, ScrewHead::button, "1/4-20 × 1-1/4 in button head screw", 9},
        {"1/4-20", 0.01905, 10, ScrewHead::flat_countersunk, "1/4-20 × 3/4 in flat head screw", 11},
        {"#10-24", 0.0508, 11, ScrewHead::socket_cap, "#10-24 × 2 in socket head cap screw", 13},
        {"#8-32", 0.0111125, 1, ScrewHead::button, "#8-32 × 7/16 in button head screw", 2},
        {"M6x1.0", 0.016, 30, ScrewHead::socket_cap, "M6x1.0 × 16 mm socket head cap screw", 33},
        {"1/8 pin", 0.02, 0, ScrewHead::dowel_pin, "1/8 pin × 13/16 in dowel pin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CaseAnalysis a = bom_fixture::analysis();
        a.forward.screws = bom_fixture::screws(c.key, c.length, c.count, c.head);
        // With the aft screws gone the forward ones have a row to themselves at index 3. Left in
        // place, the aft end would add a row or its count.
        a.aft.screws.reset();
        const BomRow r = rows_of(a)[3];
        EXPECT_EQ(r.description, c.description);
        EXPECT_EQ(r.qty, c.qty);
        // None of these is the one size, length and material with a checked listing, so no number
        // may be shown.
        EXPECT_EQ(r.part_number, std::nullopt);
        EXPECT_FALSE(r.verified);
    }

    // Equal screws at both ends make one row; the 5/16-18 × 1-1/4 in alloy socket head is checked.
    CaseAnalysis a = bom_fixture::analysis();
    BomRow r = rows_of(a)[3];
    // The two ends are added before the spares are worked out: 16 plus a tenth rounded up is 18.
    // In separate rows the same screws would be 9 and 9.
    EXPECT_EQ(r.qty, 18);
    EXPECT_EQ(r.material, "alloy steel, black oxide, ASTM A574");
    EXPECT_EQ(r.part_number, "91251A585");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.url, "https://www.mcmaster.com/91251A585/");
    EXPECT_EQ(r.notes, "16 needed + 2 spare. Pick the 1-1/4 in length on the linked page.");

    // Stainless, or another length: the socket-head page and no number.
    a.design.screw_material = ScrewMaterial::stainless18_8;
    r = rows_of(a)[3];
    EXPECT_EQ(r.part_number, std::nullopt);
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/socket-head-screws/");
    a.design.screw_material = ScrewMaterial::alloy_steel;
    // A different length alone is enough to split the row in two. The material key set on this end
    // then outweighs the alloy steel chosen for the design.
    a.aft.screws->length = 1.5 * in;
    a.aft.screws->length_stock = false;
    a.aft.screws->material_key = "ss-18-8";
    const auto rows = rows_of(a);
    EXPECT_EQ(rows[3].qty, 9);
    EXPECT_TRUE(rows[3].verified);
    EXPECT_EQ(rows[4].description, "5/16-18 × 1-1/2 in socket head cap screw");
    EXPECT_EQ(rows[4].material, "18-8 stainless steel");
    // The sentence about cutting down a longer screw comes from length_stock being false.
    EXPECT_EQ(rows[4].notes,
              "8 needed + 1 spare. No stock length fits: cut down the next longer screw. Pick the 1-1/2 in length on "
              "the linked page.");

    // Pins.
    a.forward.screws = bom_fixture::screws("1/8 pin", 0.75 * in, 8, ScrewHead::dowel_pin);
    a.forward.screws->material_key = "alloy-steel-dowel";
    r = rows_of(a)[3];
    EXPECT_EQ(r.description, "1/8 pin × 3/4 in dowel pin");
    EXPECT_EQ(r.material, "hardened alloy steel dowel pin");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/dowel-pins/");
}

TEST(BomRows, RingsORingsAndAdhesive) {
    CaseAnalysis a = bom_fixture::analysis();
    a.aft.screws.reset();
    a.aft.ring = catalog_table().rings.front();  // HO-100: checked at the maker's
    BomRow r = row_starting(rows_of(a), "Internal retaining ring");
    EXPECT_EQ(r.description, "Internal retaining ring for a 1.000 in (25.40 mm) bore, HO-100 (Rotor Clip HO)");
    EXPECT_EQ(r.material, "Carbon spring steel");
    EXPECT_EQ(r.supplier, "Rotor Clip");
    EXPECT_EQ(r.part_number, "HO-100");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.notes, "Aft closure. Also sold by McMaster-Carr: https://www.mcmaster.com/internal-retaining-rings/");
    // Clears the mark on this analysis's own copy of the ring; the catalog is not touched. With no
    // verified offer the supplier's name stays, but its number and link must both go.
    for (Buy& b : a.aft.ring->buy) b.verified = false;
    r = row_starting(rows_of(a), "Internal retaining ring");
    EXPECT_EQ(r.supplier, "Rotor Clip");
    EXPECT_EQ(r.part_number, std::nullopt);
    EXPECT_EQ(r.url, "");
    EXPECT_FALSE(r.verified);

    // One O-ring each end, same dash and compound: one row for both.
    r = row_starting(rows_of(a), "O-ring");
    // One ring at each end makes 2, doubled for the spares. Unlike the screws, O-rings get a full
    // second set.
    EXPECT_EQ(r.qty, 4);
    EXPECT_EQ(r.material, "Nitrile (Buna-N), 70 Shore A");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/o-rings/dash-number~228/");
    EXPECT_EQ(r.notes, "2 for both closures, plus as many spares (replace after every firing).");
    // Another compound aft, a nozzle ring, and a forward end without seals.
    a.design.aft.seal.compound = "fkm-75";
    a.aft.nozzle_gland = a.aft.gland;
    a.aft.nozzle_gland->oring.dash = "-116";
    a.forward.layout.seals.clear();
    // Two rows now start with "O-ring", and row_starting would only ever give the first, so they
    // are gathered by hand.
    std::vector<BomRow> orings;
    for (const BomRow& row : rows_of(a)) {
        if (row.description.starts_with("O-ring")) orings.push_back(row);
    }
    ASSERT_EQ(orings.size(), 2u);
    EXPECT_EQ(orings[0].notes, "1 for the aft closure, plus as many spares (replace after every firing).");
    EXPECT_EQ(orings[0].material, "Fluorocarbon (FKM, Viton), 75 Shore A");
    // The nozzle ring keeps its own row because its dash number differs from the closure's.
    EXPECT_EQ(orings[1].description, "O-ring AS568-116");
    EXPECT_EQ(orings[1].qty, 2);
    EXPECT_EQ(orings[1].notes, "1 for the nozzle, plus as many spares (replace after every firing).");

    // The last two values are the bond length and the bondline thickness, both in metres, as the
    // notes show.
    a.design.aft.retention = Bonded{false, "ea9394", in, 0.01 * in};
    r = row_starting(rows_of(a), "Structural adhesive");
    EXPECT_EQ(r.description, "Structural adhesive for the aft closure");
    EXPECT_EQ(r.material, "Henkel LOCTITE EA 9394 paste");
    EXPECT_EQ(r.notes, "Bond 1.000 in (25.40 mm) long, bondline 0.010 in (0.25 mm).");
}

TEST(BomRows, Liner) {
    // Bore 1.710 in less nothing in the catalog within 0.030 in under it: made to size.
    CaseAnalysis a = bom_fixture::analysis();
    BomRow r = row_starting(rows_of(a), "Liner");
    EXPECT_EQ(r.source, "Make");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/phenolic-tubes/");
    EXPECT_EQ(r.notes, "No catalog casting tube fits this bore: buy phenolic or paper tube to size, or wind one.");
    EXPECT_EQ(r.part_no, "Test_motor_38-11-LINER");

    // A 1.5 in tube whose target is 0.0001 m over the 38 mm phenolic liners: the
    // first of them in catalog order, 16.875 in long, twice for 0.5 m of grain.
    Tube& t = a.design.tube;
    // The bore is 38.1 − 2 × 1.5 = 35.1 mm, and the clearance on both sides brings the target
    // outside diameter to 34.95 mm.
    t.od = 0.0381;
    t.wall = 0.0015;
    a.design.liner.clearance = 0.000075;
    a.design.liner.thickness = 0.0008;
    a.grain_length = 0.5;
    a.aft.layout.graphite = GraphiteLayout{};
    a.aft.layout.graphite->liner_chamfer = 0.001;
    r = row_starting(rows_of(a), "Liner");
    EXPECT_EQ(r.source, "Buy");
    EXPECT_THAT(r.description, StartsWith("Liner: Phenolic Motor Liner, RMS-38/1080 (1.375 in ("));
    EXPECT_THAT(r.description, HasSubstr(" × 16.875 in (428.6"));
    // A tube of 16.875 in is 0.4286 m, short of the 0.5 m needed, so the count goes up to two.
    EXPECT_EQ(r.qty, 2);
    EXPECT_EQ(r.supplier, "Vezera Motor Parts");
    EXPECT_EQ(r.part_number, "02065-9");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.material, "Paper phenolic (XX)");
    EXPECT_EQ(r.notes, "Cut to 19.685 in (500.00 mm). Its wall sets the bore; check it against the design's 0.031 in "
                       "(0.80 mm) liner. Chamfer its inside edge at the nozzle end 0.039 in (1.00 mm) × 45° to clear "
                       "the graphite nozzle's spigot fillet.");
    // Spigots add to the length; a negative grain length counts as none.
    a.grain_length = -1;
    a.forward.layout.spigot = std::array{0.1, 0.0};
    a.aft.layout.spigot = std::array{0.2, 0.0};
    EXPECT_EQ(row_starting(rows_of(a), "Liner").qty, 1);
    EXPECT_THAT(row_starting(rows_of(a), "Liner").notes, StartsWith("Cut to 11.811 in (300.00 mm)."));

    // A bonded EPDM sheet.
    a.design.liner.material = "epdm";
    a.design.liner.epdm = EpdmLiner{};
    a.design.liner.epdm->material.name = "Kevlar-filled EPDM";
    a.design.liner.epdm->form = epdm_form::PreCuredSheet{SeamJoint::scarf_joint};
    r = row_starting(rows_of(a), "EPDM sheet");
    // The sheet's width is the circumference at the middle of its thickness: bore 35.1 mm less one
    // thickness of 0.8 mm, times π, about 107.8 mm.
    EXPECT_EQ(r.description,
              fmt::format("EPDM sheet 0.031 in (0.80 mm) thick, cut {} × 11.811 in (300.00 mm) (case-bonded liner)",
                          length_text_in(std::numbers::pi * (0.0351 - 0.0008))));
    EXPECT_EQ(r.material, "Kevlar-filled EPDM");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/epdm-rubber-sheets/");
    EXPECT_THAT(r.notes, HasSubstr("EPDM-LINER report. Prefer a seamless sheet; a scarf joint is next best. Chamfer"));
    // With no seam the advice about joints must vanish while the sentences on either side of it
    // stay.
    a.design.liner.epdm->form = epdm_form::PreCuredSheet{SeamJoint::none};
    EXPECT_THAT(row_starting(rows_of(a), "EPDM sheet").notes, HasSubstr("EPDM-LINER report. Chamfer"));
    // An EPDM record under a liner of another material is not a sheet.
    a.design.liner.material = "paper";
    // The liner's material decides, not the presence of the EPDM record, so the catalog tube from
    // before comes back.
    EXPECT_EQ(row_starting(rows_of(a), "Liner").part_number, "02065-9");
}

TEST(BomRows, WasherDiscsAndNozzle) {
    CaseAnalysis a = bom_fixture::analysis();
    // Thickness, outside diameter, inside diameter, in that order.
    a.aft.layout.washer = std::array{0.06 * in, 1.5 * in, 0.8 * in};
    BomRow r = row_starting(rows_of(a), "Nozzle washer");
    EXPECT_EQ(r.description, "Nozzle washer Ø1.500 in (38.10 mm) OD × Ø0.800 in (20.32 mm) ID × 0.060 in (1.52 mm)");
    EXPECT_EQ(r.material, "304 stainless steel (annealed plate)");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/stainless-steel-sheets/");
    EXPECT_EQ(r.part_no, "Test_motor_38-06-WASHER");

    a.design.forward.insulation = Insulation{"paper-phenolic", 0.1 * in};
    a.design.aft.insulation = Insulation{"paper-phenolic", 0.1 * in};
    a.aft.layout.lip_hole = 1.5 * in;
    r = row_starting(rows_of(a), "Aft closure insulator disc");
    EXPECT_THAT(r.description, EndsWith(" × 0.100 in (2.54 mm), hole Ø1.500 in (38.10 mm)"));
    // The contour holds radii. Once it is there it takes precedence over the lip hole: the 0.3 in
    // radius gives Ø0.600 in, not the 1.500 in of the line before.
    a.aft.layout.contour = {{0.5 * in, 0}, {0.3 * in, 0.2 * in}};
    r = row_starting(rows_of(a), "Aft closure insulator disc");
    EXPECT_THAT(r.description, EndsWith(", hole Ø0.600 in (15.24 mm)"));
    EXPECT_EQ(r.material, "Paper phenolic (XX)");
    EXPECT_EQ(r.url, "https://www.mcmaster.com/products/garolite/");
    r = row_starting(rows_of(a), "Forward closure insulator disc");
    // The forward disc has no hole, so its text must end at the thickness.
    EXPECT_THAT(r.description, EndsWith(" × 0.100 in (2.54 mm)"));
    EXPECT_EQ(r.part_no, "Test_motor_38-09-FWD_DISC");

    // The made nozzle in its carrier, graphite.
    Nozzle& n = a.design.nozzle;
    // The nozzle is the last group, so back() finds it however many rows precede it.
    r = rows_of(a).back();
    EXPECT_EQ(r.description, "Nozzle (in the carrier) Ø1.400 in (35.56 mm) × 2.000 in (50.80 mm), throat Ø0.500 in "
                             "(12.70 mm), exit Ø1.200 in (30.48 mm)");
    EXPECT_EQ(r.material, "Graphite, fine isostatic (POCO EDM-3 / AXF-5Q class)");
    EXPECT_EQ(r.notes, "Graphite: needs a graphite machinist (most CNC services don't machine it). Turn from rod "
                       "(Test_motor_38-04-NOZZLE.stp). Its shoulder bears on the carrier's ledge: nothing is screwed "
                       "into it.");
    n.material = "6061-T6";
    // The warning about finding a graphite machinist hangs on the material, and another material
    // starts straight at the turning.
    EXPECT_THAT(rows_of(a).back().notes, StartsWith("Turn from rod"));
    // A catalog nozzle, and one the catalog lacks.
    n.catalog = "rmp-01650";
    r = rows_of(a).back();
    EXPECT_EQ(r.description, "Nozzle: 54mm Nozzle, 0.313\" Throat");
    // The listing's own material is shown, although the design still says 6061-T6 from the step
    // above.
    EXPECT_EQ(r.material, "glass-phenolic");
    EXPECT_EQ(r.part_number, "01650");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.notes, "Check its drawing against the carrier bore before machining.");
    n.catalog = "no-such-nozzle";
    // A catalog key that finds nothing falls back to the made nozzle and does not drop the row.
    EXPECT_THAT(rows_of(a).back().description, StartsWith("Nozzle (in the carrier)"));
    // An integral nozzle: its throat insert, or nothing.
    n.integral = true;
    // An integral nozzle without an insert adds no row of its own, so the last one is the aft disc
    // of the group before.
    EXPECT_THAT(rows_of(a).back().description, StartsWith("Aft closure insulator disc"));
    n.insert = ThroatInsert{};
    n.insert->material = "graphite-atj";
    // The first value is a radius, giving Ø0.800 in. The other two are the ends along the axis,
    // and 1.0 − 0.25 = 0.750 in is the insert's length.
    a.aft.layout.insert = std::array{0.4 * in, 0.25 * in, 1.0 * in};
    r = rows_of(a).back();
    EXPECT_EQ(r.description, "Throat insert Ø0.800 in (20.32 mm) × 0.750 in (19.05 mm), throat Ø0.500 in (12.70 mm)");
    EXPECT_EQ(r.notes, "Graphite: needs a graphite machinist (most CNC services don't machine it). Turn from rod "
                       "(Test_motor_38-05-INSERT.stp). It bears on the shoulder in the 6061-T6 aluminium nozzle body: "
                       "nothing is screwed into it.");
    EXPECT_EQ(r.part_no, "Test_motor_38-05-INSERT");
}

}  // namespace
}  // namespace vessora
