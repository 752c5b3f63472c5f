/*
 * Checks the built-in parts catalog, the rules for reading a catalog from JSON, and the functions
 * that derive tube supplies, nearby rings, pins, standard tubes and the combined JSON answer. The
 * data tests read the shared table behind catalog_table(), often by row index, so inserting or
 * reordering rows breaks them even when the rows are right. The reading tests build small JSON
 * texts, pass them through one table-driven runner and compare either the parsed catalog or the
 * start of the error message. The answer tests write the real tables out, then parse the text and
 * read it back to prove that nothing was lost.
 */
#include "engine/catalog.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/json.hpp"
#include "engine/materials.hpp"

namespace vessora {
namespace {

// Metres per inch and newtons per pound-force. Many expectations below use exact equality on
// doubles, so the expected side has to be the same multiplication that the catalog makes. For
// example, 1.125 * kInch is compared, not a decimal such as 0.028575 typed by hand, which could
// differ in the last bit.
constexpr double kInch = 0.0254;
constexpr double kLbf = 4.4482216152605;

const TubeStock& tube(std::string_view id) {
    const TubeStock* row = find_tube_stock(id);
    if (!row) ADD_FAILURE() << "no tube " << id;
    return *row;
}

// Scans the shared table and returns a reference to the first row with this id. FAIL() cannot be
// used in a function that returns a value, so a missing id is recorded with ADD_FAILURE and the
// first ring stands in. The test then carries on and may report further mismatches against that
// unrelated row; the "no ring" message is the one to read first.
const RetainingRing& ring(std::string_view id) {
    for (const auto& r : catalog_table().rings)
        if (r.id == id) return r;
    ADD_FAILURE() << "no ring " << id;
    return catalog_table().rings.front();
}

const ORing& oring(std::string_view dash) {
    for (const auto& o : catalog_table().orings)
        if (o.dash == dash) return o;
    ADD_FAILURE() << "no O-ring " << dash;
    return catalog_table().orings.front();
}

// ---------------------------------------------------------------- the built-in text

TEST(BuiltInCatalog, HeaderAndListSizes) {
    const Catalog& c = catalog_table();
    EXPECT_EQ(c.format, "kestrelforge.vessora.catalog");
    EXPECT_EQ(c.version, 1u);
    EXPECT_EQ(c.checked, "2026-10-19");

    // The lists name their rows through different members (id, key, dash, what), so the first and
    // last names are copied out as plain strings and one loop can compare them. A row inserted in
    // the middle changes the size, one added at either end also changes a name, and a reordering
    // that moves an end row shows up in the names alone.
    struct Case {
        const char* list;
        size_t size, expected;
        std::string first, last, first_expected, last_expected;
    };
    // front() and back() are called while this vector is being built, before any size is compared,
    // so the lists named here must not be empty.
    const std::vector<Case> cases = {
        {"tubes", c.tubes.size(), 62, c.tubes.front().id, c.tubes.back().id, "as-6061-1.125x0.125", "sch40-10in"},
        {"screws", c.screws.size(), 16, c.screws.front().key, c.screws.back().key, "6-32", "M10x1.5"},
        {"rings", c.rings.size(), 101, c.rings.front().id, c.rings.back().id, "HO-100", "KG-1200"},
        {"orings", c.orings.size(), 257, c.orings.front().dash, c.orings.back().dash, "-010", "-454"},
        {"liners", c.liners.size(), 68, c.liners.front().id, c.liners.back().id, "rmp-02045-8", "rmp-03182-P"},
        {"nozzles", c.nozzles.size(), 17, c.nozzles.front().id, c.nozzles.back().id, "rmp-EEMGN", "rmp-01880"},
        {"cases", c.cases.size(), 34, c.cases.front().id, c.cases.back().id, "rmp-01975M-8", "rmp-RCS-01970L"},
        {"sources", c.sources.size(), 8, c.sources.front().what, c.sources.back().what, "retaining rings",
         "standard-size tube stock (verified 2026-11-05)"},
    };
    for (const auto& k : cases) {
        // Adds the list's name to any failure inside the loop body; without it a mismatch would
        // show only the numbers and not the row of the case table they came from.
        SCOPED_TRACE(k.list);
        EXPECT_EQ(k.size, k.expected);
        EXPECT_EQ(k.first, k.first_expected);
        EXPECT_EQ(k.last, k.last_expected);
    }
    EXPECT_EQ(c.glands.size(), 5u);
    // Stops the test unless the size is right, because front() and back() are read just below.
    ASSERT_EQ(c.bar.size(), 23u);
    EXPECT_EQ(c.bar.front().od, 1.25 * kInch);
    EXPECT_EQ(c.bar.back().od, 13 * kInch);
}

TEST(BuiltInCatalog, BuyLinks) {
    const Catalog& c = catalog_table();
    // Counts over the links of one list, not over its rows. A tube may have two links, which is
    // how 62 tubes come to 66 links.
    struct Tally {
        size_t links = 0, verified = 0, no_part_number = 0, no_price = 0;
    };
    // A generic lambda, because each list has its own row type; all it needs is a `buy` member
    // that holds Buy entries.
    auto tally = [](const auto& rows) {
        Tally t;
        for (const auto& row : rows) {
            for (const Buy& b : row.buy) {
                ++t.links;
                // A bool adds 0 or 1, so each of these three lines counts the links for which its
                // condition holds.
                t.verified += b.verified;
                t.no_part_number += !b.part_number.has_value();
                t.no_price += !b.price.has_value();
            }
        }
        return t;
    };
    struct Case {
        const char* list;
        Tally got;
        size_t links, verified, no_part_number, no_price;
    };
    // The rings show how the columns fit together: 101 rings with two links each give 202. The
    // loop further down requires a part number on each second link, so the 101 links without one
    // are exactly the first links.
    const std::vector<Case> cases = {
        {"tubes", tally(c.tubes), 66, 10, 56, 57},
        {"rings", tally(c.rings), 202, 101, 101, 202},
        {"liners", tally(c.liners), 68, 68, 0, 0},
        {"nozzles", tally(c.nozzles), 17, 17, 0, 0},
        {"cases", tally(c.cases), 34, 34, 0, 0},
        {"bar", tally(c.bar), 23, 0, 23, 23},
    };
    // Totals over the six lists, built up from the measured tallies. The expected links are 66 +
    // 202 + 68 + 17 + 34 + 23 = 410, so a change to one list's count has to be made both in its
    // row above and in the totals below.
    size_t links = 0, no_part_number = 0, no_price = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.list);
        EXPECT_EQ(k.got.links, k.links);
        EXPECT_EQ(k.got.verified, k.verified);
        EXPECT_EQ(k.got.no_part_number, k.no_part_number);
        EXPECT_EQ(k.got.no_price, k.no_price);
        links += k.got.links;
        no_part_number += k.got.no_part_number;
        no_price += k.got.no_price;
    }
    EXPECT_EQ(links, 410u);
    EXPECT_EQ(no_part_number, 180u);
    EXPECT_EQ(no_price, 282u);

    // Rings: McMaster-Carr's category page first, then the maker's own page.
    for (const auto& r : c.rings) {
        SCOPED_TRACE(r.id);
        // Fatal on purpose: the lines below index buy[0] and buy[1].
        ASSERT_EQ(r.buy.size(), 2u);
        EXPECT_EQ(r.buy[0].supplier, "McMaster-Carr");
        EXPECT_EQ(r.buy[1].supplier, "Rotor Clip");
        // part_number is optional, and comparing an empty optional with a string gives false, so
        // this line also proves that the number is present.
        EXPECT_EQ(r.buy[1].part_number, r.id);
    }
    // Bars: the OnlineMetals template filled with the diameter's shortest inch text.
    const std::string& om = c.suppliers.onlinemetals_search;
    // Must hold before filled() runs: with no placeholder, find() would give npos and replace()
    // would throw std::out_of_range.
    ASSERT_NE(om.find("{q}"), std::string::npos);
    // Copies the template and replaces its first "{q}", which is 3 characters long, with text that
    // is already percent-encoded; "%20" stands for a space.
    auto filled = [&](std::string_view q) {
        std::string s = om;
        s.replace(s.find("{q}"), 3, q);
        return s;
    };
    EXPECT_EQ(c.bar[0].buy[0].url, filled("1.25%20aluminum%20round%20bar"));
    // A whole number of inches is written without a decimal part: the fourth bar gives "2" in the
    // link, not "2.0".
    EXPECT_EQ(c.bar[3].buy[0].url, filled("2%20aluminum%20round%20bar"));
    EXPECT_NE(c.suppliers.mcmaster_search.find("{q}"), std::string::npos);
    EXPECT_NE(c.suppliers.mcmaster_part.find("{pn}"), std::string::npos);
}

// Values published in inches, threads per inch, pounds-force and psi are the
// double products of the published figure and the fixed factor.
TEST(BuiltInCatalog, UnitConversionsAreExactProducts) {
    const Catalog& c = catalog_table();
    const ScrewSize& s632 = c.screws.front();
    // This row is picked by position, so the next line checks its key first; otherwise a screw
    // inserted earlier would make the metric cases compare a different size.
    const ScrewSize& m6 = c.screws[13];
    ASSERT_EQ(m6.key, "M6x1.0");
    struct Case {
        const char* what;
        double got, expected;
    };
    // The order of operations matters as well as the figures. Threads per inch become a pitch by
    // division, so 32 threads give 0.0254 / 32 = 0.00079375 m. Millimetres are multiplied by 0.001
    // and not divided by 1000, as the two can round to different doubles. value_or(0) makes a
    // missing length fail the comparison instead of dereferencing an empty optional.
    const std::vector<Case> cases = {
        {"tube od", tube("as-6061-1.125x0.125").od, 1.125 * kInch},
        {"tube wall", tube("as-6061-1.5x0.120").wall, 0.120 * kInch},
        {"pipe od", tube("sch40-10in").od, 10.75 * kInch},
        {"pipe wall", tube("sch40-10in").wall, 0.365 * kInch},
        {"od tolerance", *tube("speedy-6061-2.25x0.25").od_tol, 0.020 * kInch},
        {"least eccentricity", tube("speedy-6061-2.25x0.25").eccentricity_min, 0.010 * kInch},
        {"screw pitch", s632.pitch, kInch / 32},
        {"screw major", s632.d, 0.138 * kInch},
        {"screw length", s632.lengths[1], 0.1875 * kInch},
        {"metric pitch", m6.pitch, 1.0 * 0.001},
        {"metric clearance", m6.clearance, 6.6 * 0.001},
        {"ring bore", ring("HO-425").bore, 4.25 * kInch},
        {"ring thrust", ring("HO-100").thrust_ring, 6039 * kLbf},
        {"groove thrust", ring("KG-1200").thrust_groove, 229020 * kLbf},
        {"groove basis", ring("HO-100").groove_basis_fty, 45000 * 6894.757293168},
        {"gland depth", c.glands[0].depth_min, 0.050 * kInch},
        {"liner length", c.liners[0].length.value_or(0), 7.089 * kInch},
        {"case length", c.cases[0].length.value_or(0), 12 * kInch},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // EXPECT_EQ on doubles is exact, with none of the few-ulp slack that EXPECT_DOUBLE_EQ
        // would give.
        EXPECT_EQ(k.got, k.expected);
    }
    // Ties the product 45000 * 6894.757293168 to one literal. The answer test below expects the
    // same digits in the written JSON, so a change in the factor or in the way numbers are written
    // shows up in one of the two places.
    EXPECT_EQ(ring("HO-100").groove_basis_fty, 310264078.19255996);
}

TEST(BuiltInCatalog, TellingTubeRows) {
    const TubeStock& as = tube("as-6061-1.125x0.125");
    EXPECT_EQ(as.class_, "29 mm");
    EXPECT_EQ(as.process, "drawn");
    EXPECT_EQ(as.od_tol, 0.006 * kInch);
    EXPECT_EQ(as.wall_tol, 0.003 * kInch);
    ASSERT_EQ(as.buy.size(), 2u);
    EXPECT_EQ(as.buy[0].supplier, "Aircraft Spruce");
    EXPECT_EQ(as.buy[1].supplier, "Alcobra Metals");
    EXPECT_TRUE(as.buy[0].verified && as.buy[1].verified);
    EXPECT_EQ(as.materials, std::vector<std::string>{"6061-T6"});

    const TubeStock& quote = tube("quote-6061-2.126x0.125");
    EXPECT_TRUE(quote.special_order);
    EXPECT_EQ(quote.class_, "54 mm");
    EXPECT_TRUE(quote.note.starts_with("SPECIAL ORDER, NEEDS A QUOTE: "));
    EXPECT_EQ(quote.buy.at(0).supplier, "Special order (any drawn-tube mill or distributor)");

    const TubeStock& speedy = tube("speedy-6061-2.25x0.25");
    EXPECT_EQ(speedy.process, "extruded");
    EXPECT_EQ(speedy.eccentricity, 0.1);

    const TubeStock& om = tube("om-6061-1.125x0.058");
    EXPECT_EQ(om.class_, "29 mm");
    EXPECT_EQ(om.process, "drawn");
    // This row has no published tolerance, and that has an effect later: tube_supply_from_stock
    // gives no supply for such a row.
    EXPECT_FALSE(om.od_tol.has_value());
    EXPECT_TRUE(om.note.starts_with("UNVERIFIED: "));

    const TubeStock& pipe = tube("sch40-10in");
    EXPECT_TRUE(pipe.pipe);
    // A pipe row has an empty process, neither drawn nor extruded.
    EXPECT_EQ(pipe.process, "");
    EXPECT_EQ(pipe.class_, "10.75 in");
    EXPECT_EQ(pipe.buy.size(), 2u);

    // Every id but the last carries its OD and wall in inches after the last hyphen.
    const auto& tubes = catalog_table().tubes;
    // Collects the ids to detect duplicates: a repeated id is stored once, so the set would end up
    // smaller than the list when the sizes are compared after the loop.
    std::set<std::string> ids;
    size_t drawn = 0, extruded = 0, pipes = 0, unverified = 0;
    // The position in the list carries meaning here. Rows 0 to 7 are the standard sizes with
    // tolerances, and rows 8 to 58 are counted by process. A new row has to go into the right
    // band, and the limits 8 and 59 have to move with it.
    for (size_t i = 0; i < tubes.size(); ++i) {
        const TubeStock& t = tubes[i];
        SCOPED_TRACE(t.id);
        ids.insert(t.id);
        EXPECT_EQ(t.materials, std::vector<std::string>{"6061-T6"});
        if (t.id != "sch40-10in") {
            // Takes the text after the last hyphen and splits it at the 'x'. "as-6061-1.125x0.125"
            // gives "1.125x0.125", then 1.125 for the outside diameter and 0.125 for the wall. The
            // last row, "sch40-10in", has no 'x' to split at, hence the condition above.
            std::string size = t.id.substr(t.id.rfind('-') + 1);
            size_t x = size.find('x');
            EXPECT_EQ(t.od, std::stod(size.substr(0, x)) * kInch);
            EXPECT_EQ(t.wall, std::stod(size.substr(x + 1)) * kInch);
        }
        // Rows 8 to 58 are 51 rows, and the counts expected below, 20 drawn and 31 extruded, add
        // up to 51. So each row in this band must have one of these two processes, and a misspelt
        // one makes a count fall short.
        if (i >= 8 && i < 59) {
            drawn += t.process == "drawn";
            extruded += t.process == "extruded";
        }
        pipes += t.pipe;
        unverified += t.note.starts_with("UNVERIFIED: ");
        // The standard-size rows are the only ones with tolerances.
        EXPECT_EQ(t.od_tol.has_value(), i < 8);
        EXPECT_EQ(t.wall_tol.has_value(), i < 8);
    }
    EXPECT_EQ(ids.size(), tubes.size());
    EXPECT_EQ(drawn, 20u);
    EXPECT_EQ(extruded, 31u);
    EXPECT_EQ(pipes, 3u);
    // 62 rows less the 8 standard sizes leave 54, the same number of rows that the loop requires
    // to be without tolerances.
    EXPECT_EQ(unverified, 54u);
}

TEST(BuiltInCatalog, TellingRingRows) {
    // The sizes are in inches and are multiplied by kInch in the loop, while the two thrusts are
    // already in newtons. Mixing up the columns would give errors by a factor and not small ones.
    struct Case {
        const char* id;
        double bore, groove_d, groove_w, thickness, thrust_ring_n, thrust_groove_n;
        const char* series;
    };
    // Thrusts as the catalog states them in newtons, to the hundredth.
    const std::vector<Case> cases = {
        {"HO-100", 1.0, 1.066, 0.0475, 0.042, 26862.81, 12455.02, "Rotor Clip HO"},
        {"HO-425", 4.25, 4.49, 0.1225, 0.109, 295731.12, 192163.17, "Rotor Clip HO"},
        {"KG-1200", 12.0, 12.54, 0.213, 0.187, 1254354.01, 1018731.71, "Rotor Clip KG"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        const RetainingRing& r = ring(k.id);
        EXPECT_EQ(r.series, k.series);
        EXPECT_EQ(r.bore, k.bore * kInch);
        EXPECT_EQ(r.groove_d, k.groove_d * kInch);
        EXPECT_EQ(r.groove_w, k.groove_w * kInch);
        EXPECT_EQ(r.thickness, k.thickness * kInch);
        // Half of the last printed digit. 6039 lbf is 26862.81 N when rounded to the hundredth, so
        // the stored product can differ from the literal by up to 0.005.
        EXPECT_NEAR(r.thrust_ring, k.thrust_ring_n, 0.005);
        EXPECT_NEAR(r.thrust_groove, k.thrust_groove_n, 0.005);
    }
    EXPECT_EQ(ring("HO-100").source,
              "Rotor Clip HO-100: tapered internal ring (MS16625). Pr ring shear with safety factor 4; Pg groove "
              "yield with safety factor 2, sharp corner, 45 ksi groove.");
    EXPECT_EQ(ring("KG-1200").source,
              "Rotor Clip KG-1200: spiral internal ring (MIL-R-27426). Pr ring shear with safety factor 3; Pg "
              "groove yield with safety factor 2, 45 ksi groove.");

    // 78 HO rings then 23 KG rings, each series in ascending bore; the number
    // in the id is near the bore in hundredths of an inch (HO-354 is listed
    // for the 3.562 in bore).
    const auto& rings = catalog_table().rings;
    for (size_t i = 0; i < rings.size(); ++i) {
        SCOPED_TRACE(rings[i].id);
        EXPECT_EQ(rings[i].series, i < 78 ? "Rotor Clip HO" : "Rotor Clip KG");
        // Rows 0 and 78 open the HO and KG series. Neither has an earlier row in its own series to
        // compare with, and the bores start again from small sizes at row 78.
        if (i != 0 && i != 78) {
            EXPECT_LT(rings[i - 1].bore, rings[i].bore);
        }
        // Drops the three characters "HO-" or "KG-". "HO-425" gives 425, to be compared with a
        // bore of 4.25 in times 100; the tolerance of 1.0 is one hundredth of an inch. HO-354
        // would miss it, since its bore gives 356.2.
        const int number = std::stoi(rings[i].id.substr(3));
        if (rings[i].id != "HO-354") {
            EXPECT_NEAR(rings[i].bore / kInch * 100, number, 1.0);
        }
        // These are internal rings, which sit in a groove cut outwards into the bore wall, so the
        // groove's diameter has to be larger than the bore.
        EXPECT_GT(rings[i].groove_d, rings[i].bore);
    }
}

// AS568 dash numbers step the inside diameter by fixed amounts within each
// cross-section series; a mistyped row breaks its step.
TEST(BuiltInCatalog, ORingsFollowTheAs568Series) {
    // Inside diameter and cross-section, both in inches. The rows sit mostly at or near the ends
    // of the series, which fixes the absolute sizes; the step check further down sees only
    // differences and would miss a whole series shifted by the same amount.
    struct Telling {
        const char* dash;
        double id, cs;
    };
    const std::vector<Telling> telling = {
        {"-010", 0.239, 0.070}, {"-028", 1.364, 0.070},  {"-110", 0.362, 0.103}, {"-150", 2.862, 0.103},
        {"-178", 9.737, 0.103}, {"-223", 1.609, 0.139},  {"-278", 11.984, 0.139}, {"-312", 0.600, 0.210},
        {"-381", 11.975, 0.210}, {"-425", 4.475, 0.275}, {"-454", 12.475, 0.275},
    };
    for (const auto& k : telling) {
        SCOPED_TRACE(k.dash);
        EXPECT_EQ(oring(k.dash).id, k.id * kInch);
        EXPECT_EQ(oring(k.dash).cs, k.cs * kInch);
    }

    // A stretch of dash numbers with one step between neighbours, both ends included. Consecutive
    // runs share an end: 110 to 150 goes up by 1/16, and the single step from 150 to 151 is 1/8.
    struct Run {
        int from, to;
        double step;  // in
    };
    const std::vector<Run> runs = {
        {10, 28, 1.0 / 16},   {110, 150, 1.0 / 16}, {150, 151, 1.0 / 8},  {151, 178, 1.0 / 4},
        {210, 222, 1.0 / 16}, {222, 258, 1.0 / 8},  {258, 274, 1.0 / 4},  {274, 278, 1.0 / 2},
        {312, 324, 1.0 / 16}, {324, 361, 1.0 / 8},  {361, 377, 1.0 / 4},  {377, 381, 1.0 / 2},
        {425, 437, 1.0 / 8},  {437, 445, 1.0 / 4},  {445, 454, 1.0 / 2},
    };
    // Pads to three digits to match the table's text: 10 becomes "-010".
    auto dash = [](int n) { return fmt::format("-{:03}", n); };
    for (const auto& r : runs) {
        // Stops before r.to because each pass compares n with n + 1; the last pass of the run 10
        // to 28 compares 27 with 28.
        for (int n = r.from; n < r.to; ++n) {
            SCOPED_TRACE(dash(n));
            // The diameters are listed to a thousandth of an inch, so 1/16 = 0.0625 appears as a
            // step of 0.062 or 0.063. Two rounded values can put a difference out by up to 0.001,
            // and the rest of the 0.0011 leaves room for floating-point error. A wrong digit in
            // the hundredths still fails.
            EXPECT_NEAR((oring(dash(n + 1)).id - oring(dash(n)).id) / kInch, r.step, 0.0011);
            EXPECT_EQ(oring(dash(n + 1)).cs, oring(dash(n)).cs);
        }
    }
    const auto& orings = catalog_table().orings;
    // Text order equals number order because the dashes are padded to three digits. Strict order
    // also rules out duplicates. The runs above look up 19 + 69 + 69 + 70 + 30 = 257 different
    // dashes, the size expected of the list, so together the checks leave no room for a stray row.
    for (size_t i = 1; i < orings.size(); ++i) EXPECT_LT(orings[i - 1].dash, orings[i].dash);
}

TEST(BuiltInCatalog, TellingRowsOfTheOtherLists) {
    const Catalog& c = catalog_table();

    // Rows are taken by position here too, and the key is checked on the next line so that a
    // shifted list is easy to recognise.
    const ScrewSize& quarter = c.screws[4];
    EXPECT_EQ(quarter.key, "1/4-20");
    EXPECT_EQ(quarter.system, ThreadSystem::unc);
    EXPECT_EQ(quarter.tap_drill, 0.201 * kInch);
    EXPECT_EQ(quarter.button_d, 0.437 * kInch);
    EXPECT_EQ(c.screws[3].system, ThreadSystem::unf);
    EXPECT_EQ(c.screws[15].system, ThreadSystem::metric);
    EXPECT_EQ(quarter.lengths.size(), 15u);
    EXPECT_EQ(quarter.lengths.back(), 2 * kInch);
    EXPECT_EQ(c.screws.back().lengths.back(), 40 * 0.001);

    const GlandRule& g = c.glands.back();
    EXPECT_EQ(g.cs, 0.275 * kInch);
    // Squeeze is held as a percentage, 15 and not 0.15, while the lengths in the same row are in
    // metres.
    EXPECT_EQ(g.squeeze_min_pct, 15);
    EXPECT_EQ(g.squeeze_max_pct, 20);
    EXPECT_EQ(g.max_diametral_clearance, 0.007 * kInch);
    EXPECT_EQ(g.source, "Parker O-Ring Handbook ORD 5700, Design Chart 4-2 (industrial static glands)");

    const LinerTube& liner = c.liners.front();
    EXPECT_EQ(liner.name, "Phenolic Motor Liner, 29mm Single Use EMK");
    EXPECT_EQ(liner.class_, "29mm");
    // The expected value is a decimal in metres and not a product with kInch: 0.937 in is
    // 0.0237998 m. The two can differ in the last bit, hence the tolerance of 1e-12, far below any
    // real dimension.
    EXPECT_NEAR(*liner.inner_d, 0.0237998, 1e-12);
    EXPECT_NEAR(*liner.outer_d, 0.0253238, 1e-12);
    EXPECT_NEAR(*liner.length, 0.1800606, 1e-12);
    EXPECT_EQ(liner.material, "paper-phenolic");
    EXPECT_EQ(liner.buy.at(0).part_number, "02045-8");
    EXPECT_EQ(liner.buy.at(0).price, "$11.99");
    size_t phenolic = 0;
    for (const auto& l : c.liners) phenolic += l.material == "paper-phenolic";
    EXPECT_EQ(phenolic, 36u);

    size_t with_length = 0;
    for (size_t i = 0; i < c.nozzles.size(); ++i) {
        with_length += c.nozzles[i].length.has_value();
        // Holds in both directions: the first three nozzles must have no class and the later ones
        // must have one.
        EXPECT_EQ(c.nozzles[i].class_.empty(), i < 3);
        EXPECT_EQ(c.nozzles[i].material, "glass-phenolic");
    }
    EXPECT_EQ(with_length, 3u);
    EXPECT_EQ(c.nozzles.back().throat_d, 1.0 * kInch);

    const CaseItem& k = c.cases.front();
    EXPECT_EQ(k.name, "29mm X 12.000\" Long Fiberglass Casing");
    EXPECT_NEAR(*k.od, 0.028575, 1e-12);
    EXPECT_NEAR(*k.wall, 0.001524, 1e-12);
    EXPECT_NEAR(*k.length, 0.3048, 1e-12);
    EXPECT_EQ(k.material, "filament-wound fiberglass");
    EXPECT_EQ(k.retention, "bonded closures (site states ends prepared for bonding)");
    // An absent rating has to stay an empty optional. A zero would read as a rating of zero and
    // would fail here.
    EXPECT_FALSE(k.rated_pressure.has_value());
    for (const auto& item : c.cases) {
        SCOPED_TRACE(item.id);
        EXPECT_FALSE(item.rated_pressure.has_value());
        EXPECT_EQ(item.note,
                  "Reference only: the seller gives no pressure rating or material strength, and the closures are "
                  "bonded, so Vessora cannot check this case.");
        // substr(4) removes "rmp-", so the id "rmp-01975M-8" has to be sold under the part number
        // "01975M-8".
        EXPECT_EQ(item.buy.at(0).part_number, item.id.substr(4));
    }
    EXPECT_FALSE(c.cases[24].retention.has_value());  // rmp-01992M-7, machined

    // The extra parentheses around the expected vector are needed: the preprocessor does not treat
    // braces as grouping, so the commas in the list would otherwise split it into several macro
    // arguments.
    for (const auto& b : c.bar)
        EXPECT_EQ(b.materials, (std::vector<std::string>{"6061-T6", "7075-T6", "7075-T73", "7050-T7451"}));
}

// Four threads ask for the table, each storing the address it gets in its own slot, so the writes
// need no lock. The slots are read after the joins, and equal addresses show that there is one
// table and not a copy per thread.
TEST(BuiltInCatalog, OneTableSharedByEveryThread) {
    const Catalog* seen[4] = {};
    std::vector<std::thread> threads;
    // `s` is a reference to an array element, so capturing it by reference reaches that element.
    // The array outlives the threads, which are joined below, and a thread may therefore run after
    // the loop has moved on.
    for (auto& s : seen) threads.emplace_back([&s] { s = &catalog_table(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, &catalog_table());
}

// ---------------------------------------------------------------- reading rules

const std::string kSuppliers =
    R"({"mcmaster_search":"s","mcmaster_part":"p","onlinemetals_search":"o"})";

// A small catalog with one list given; the other required lists empty.
std::string catalog_with(const std::string& list, const std::string& rows) {
    // Assembles the text by joining strings, with no check that `rows` is valid JSON, so callers
    // can pass broken or wrongly typed rows on purpose. catalog_with("cases", "[]") gives the
    // header, the five required lists as "[]" and then "cases":[]. An empty list name adds nothing
    // more.
    std::string text = R"({"format":"f","version":1,"checked":"c","suppliers":)" + kSuppliers;
    for (const char* name : {"tubes", "screws", "rings", "orings", "glands"})
        text += std::string(",\"") + name + "\":" + (list == name ? rows : "[]");
    // Names outside the five required lists are appended here, whether they are optional lists or
    // unknown members such as "x". The required names are left out because the loop has written
    // them already, and a second one would be refused as a duplicate field.
    if (!list.empty() && list != "tubes" && list != "screws" && list != "rings" && list != "orings" &&
        list != "glands")
        text += ",\"" + list + "\":" + rows;
    return text + "}";
}

// Sets the two members a case row must have and leaves the rest at their defaults. That makes it
// the expected value for short rows when reading, and a sample of the defaults when writing.
CaseItem named_case(std::string id, std::string name) {
    CaseItem c;
    c.id = std::move(id);
    c.name = std::move(name);
    return c;
}

NozzleItem named_nozzle(std::string id, std::string name, std::string material) {
    NozzleItem n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.material = std::move(material);
    return n;
}

// Has only a key, so the writing test shows what an unset thread system and zero sizes look like
// in JSON.
ScrewSize keyed_screw(std::string key) {
    ScrewSize s;
    s.key = std::move(key);
    return s;
}

// One text to read. `check` is called only when the text is accepted, and may be left out when
// acceptance is all that matters.
struct ReadCase {
    const char* name;
    std::string text;
    // The message's start when the text is refused; empty when it reads.
    std::string refused;
    std::function<void(const Catalog&)> check = nullptr;
};

// Reads each text and takes one of two paths, depending on whether `refused` is empty. The ASSERT
// lines return from this function, so a text that is wrongly accepted or refused ends the table,
// and the cases after it do not run until it is put right.
void run(const std::vector<ReadCase>& cases) {
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto read = parse_catalog_text(k.text);
        if (k.refused.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error();
            if (k.check) k.check(*read);
        } else {
            ASSERT_FALSE(read.has_value());
            // Adding " at line " makes `refused` the whole message up to the position, so a longer
            // message with the same beginning does not pass. The line and column themselves are
            // not compared.
            EXPECT_TRUE(read.error().starts_with(k.refused + " at line ")) << read.error();
        }
    }
}

TEST(CatalogReading, TopLevel) {
    // A catalog written as an array gives its members by position: format, version, checked,
    // suppliers and the five required lists, nine in all. The closing bracket is left off so that
    // cases can add more elements before it.
    const std::string nine =
        R"(["f",1,"c",["s","p","o"],[],[],[],[],[])";
    // Several rules are fixed here. An array may stop after the required members, but a shorter
    // one is a length error and a longer one ends in "trailing characters". A bad value is
    // reported as soon as it is met: {"version":1.5} is refused for its type, although other
    // members are missing as well. Unknown members are accepted, yet their contents still count
    // towards nesting: 126 brackets inside the catalog object make 127 levels and pass, one more
    // is refused.
    run({
        {"optional lists absent", catalog_with("", ""), "",
         [](const Catalog& c) {
             EXPECT_TRUE(c.liners.empty() && c.nozzles.empty() && c.cases.empty() && c.bar.empty() &&
                         c.sources.empty());
             // The notes are the one supplier member that kSuppliers leaves out, so they must
             // default to an empty string and not be reported as missing.
             EXPECT_EQ(c.suppliers.notes, "");
         }},
        {"glands absent",
         R"({"format":"f","version":1,"checked":"c","suppliers":)" + kSuppliers +
             R"(,"tubes":[],"screws":[],"rings":[],"orings":[]})",
         "missing field `glands`"},
        {"array of 9", nine + "]", "", [](const Catalog& c) { EXPECT_TRUE(c.sources.empty()); }},
        {"array of 8", R"(["f",1,"c",["s","p","o"],[],[],[],[]])",
         "invalid length 8, expected struct Catalog with 14 elements"},
        {"array of 15", nine + ",[],[],[],[],[],[]]", "trailing characters"},
        {"tubes twice",
         R"({"format":"f","version":1,"checked":"c","suppliers":)" + kSuppliers +
             R"(,"tubes":[],"tubes":[],"screws":[],"rings":[],"orings":[],"glands":[]})",
         "duplicate field `tubes`"},
        {"any format and version",
         R"({"format":"x","version":7,"checked":"c","suppliers":)" + kSuppliers +
             R"(,"tubes":[],"screws":[],"rings":[],"orings":[],"glands":[]})",
         "",
         [](const Catalog& c) {
             // Reading takes the format and version as they come. A caller that cares about them
             // has to compare them itself.
             EXPECT_EQ(c.format, "x");
             EXPECT_EQ(c.version, 7u);
         }},
        {"fractional version", R"({"version":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {"negative version", R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
        {"version past 32 bits", R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"null list", catalog_with("liners", "null"), "invalid type: null, expected a sequence"},
        {"white space after", catalog_with("", "") + " \t\r\n", ""},
        {"text after", catalog_with("", "") + " x", "trailing characters"},
        {"form feed after", catalog_with("", "") + "\f", "trailing characters"},
        // The catalog object is the first level; an unknown member nests the rest.
        {"127 levels", catalog_with("x", std::string(126, '[') + std::string(126, ']')), ""},
        {"128 levels", catalog_with("x", std::string(127, '[') + std::string(127, ']')), "recursion limit exceeded"},
        {"not a record", "5", "invalid type: integer `5`, expected struct Catalog"},
        {"suppliers without a template",
         R"({"format":"f","version":1,"checked":"c","suppliers":{"mcmaster_search":"s"},"tubes":[]})",
         "missing field `mcmaster_part`"},
    });
}

TEST(CatalogReading, BuyAndSource) {
    // The start of a tube row, stopped just inside its `buy` array. Each case adds one buy entry
    // and then closes the array, the row and the list with "]}]".
    const std::string tube_head = R"({"id":"t","od":1,"wall":0.1,"materials":[],"buy":[)";
    // In array form a record may be cut short once its required members are given: Buy needs the
    // first of its 6 elements and Source the first 2 of 3. A shorter array is refused with the
    // full element count in the message, so adding a member to either struct changes these texts.
    run({
        {"buy with only a supplier", catalog_with("tubes", "[" + tube_head + R"({"supplier":"S"}]}])"), "",
         [](const Catalog& c) {
             // An entry with just a supplier shows two kinds of default: part number and price
             // stay empty optionals, while the url and the checked text become empty strings and
             // verified becomes false.
             const Buy& b = c.tubes[0].buy[0];
             EXPECT_EQ(b, (Buy{"S", std::nullopt, "", false, "", std::nullopt}));
         }},
        {"null part number is none",
         catalog_with("tubes", "[" + tube_head + R"({"supplier":"S","part_number":null}]}])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.tubes[0].buy[0], (Buy{"S", std::nullopt, "", false, "", std::nullopt})); }},
        {"buy as an array of one", catalog_with("tubes", "[" + tube_head + R"(["S"]]}])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.tubes[0].buy[0].supplier, "S"); }},
        {"buy without a supplier", catalog_with("tubes", "[" + tube_head + R"({"url":"u"}]}])"),
         "missing field `supplier`"},
        {"empty buy array", catalog_with("tubes", "[" + tube_head + R"([]]}])"),
         "invalid length 0, expected struct Buy with 6 elements"},
        {"source without url", catalog_with("sources", R"([{"what":"w","cite":"c"}])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.sources[0], (Source{"w", "c", ""})); }},
        {"source as a pair", catalog_with("sources", R"([["w","c"]])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.sources[0], (Source{"w", "c", ""})); }},
        {"source as one element", catalog_with("sources", R"([["w"]])"),
         "invalid length 1, expected struct Source with 3 elements"},
    });
}

TEST(CatalogReading, Rows) {
    // Null is accepted for an optional member such as od_tol, but refused for one that merely has
    // a default, such as class or eccentricity; those must be left out instead. In array form the
    // last required member sets the least length. A screw can omit its system and buttons as an
    // object, yet needs all 11 elements as an array, because the required `lengths` comes last. A
    // thread system may be a plain name or a one-member object like {"un":null}.
    run({
        {"tube with the four required members",
         catalog_with("tubes", R"([{"id":"t","od":1,"wall":0.1,"materials":["6061-T6"]}])"), "",
         [](const Catalog& c) {
             // Compares against a whole default row with four members set, so a default that
             // changes in the struct or in the reader alone shows up here, whichever member it
             // belongs to.
             TubeStock expected;
             expected.id = "t";
             expected.od = 1;
             expected.wall = 0.1;
             expected.materials = {"6061-T6"};
             EXPECT_EQ(c.tubes[0], expected);
         }},
        {"tube without materials", catalog_with("tubes", R"([{"id":"t","od":1,"wall":0.1}])"),
         "missing field `materials`"},
        {"tube class null", catalog_with("tubes", R"([{"id":"t","od":1,"wall":0.1,"materials":[],"class":null}])"),
         "invalid type: null, expected a string"},
        {"tube eccentricity null",
         catalog_with("tubes", R"([{"id":"t","od":1,"wall":0.1,"materials":[],"eccentricity":null}])"),
         "invalid type: null, expected f64"},
        {"tube tolerance null",
         catalog_with("tubes", R"([{"id":"t","od":1,"wall":0.1,"materials":[],"od_tol":null,"wall_tol":0.01}])"), "",
         [](const Catalog& c) {
             // The two tolerances are read independently: a null outside-diameter tolerance leaves
             // the wall tolerance in place. Such a row is valid in a catalog, though it yields no
             // supply.
             EXPECT_FALSE(c.tubes[0].od_tol.has_value());
             EXPECT_EQ(c.tubes[0].wall_tol, 0.01);
         }},
        {"tube as an array of 4", catalog_with("tubes", R"([["t",1,0.1,[]]])"), ""},
        {"tube as an array of 3", catalog_with("tubes", R"([["t",1,0.1]])"),
         "invalid length 3, expected struct TubeStock with 15 elements"},
        {"tube row not a record", catalog_with("tubes", "[5]"), "invalid type: integer `5`, expected struct TubeStock"},

        {"screw without system and buttons",
         catalog_with("screws", R"([{"key":"k","d":1,"pitch":1,"tap_drill":1,"clearance":1,"head_d":1,"head_h":1,"lengths":[]}])"),
         "",
         [](const Catalog& c) {
             EXPECT_FALSE(c.screws[0].system.has_value());
             EXPECT_EQ(c.screws[0].button_d, 0);
             EXPECT_EQ(c.screws[0].button_h, 0);
         }},
        {"screw system null", catalog_with("screws", R"([{"key":"k","system":null,"d":1,"pitch":1,"tap_drill":1,"clearance":1,"head_d":1,"head_h":1,"lengths":[]}])"),
         "", [](const Catalog& c) { EXPECT_FALSE(c.screws[0].system.has_value()); }},
        {"screw system as a map", catalog_with("screws", R"([{"key":"k","system":{"un":null},"d":1,"pitch":1,"tap_drill":1,"clearance":1,"head_d":1,"head_h":1,"lengths":[]}])"),
         "", [](const Catalog& c) { EXPECT_EQ(c.screws[0].system, ThreadSystem::un); }},
        {"screw system unknown", catalog_with("screws", R"([{"key":"k","system":"bsw"}])"),
         "unknown variant `bsw`, expected one of `unc`, `unf`, `un`, `metric`"},
        {"screw as an array of 11", catalog_with("screws", R"([["k","metric",1,1,1,1,1,1,0,0,[]]])"), ""},
        {"screw as an array of 10", catalog_with("screws", R"([["k","metric",1,1,1,1,1,1,0,0]])"),
         "invalid length 10, expected struct ScrewSize with 11 elements"},

        {"ring without buy and source",
         catalog_with("rings", R"([{"id":"r","series":"s","bore":1,"groove_d":1,"groove_w":1,"thickness":1,"thrust_ring":1,"thrust_groove":1,"groove_basis_fty":1}])"),
         "",
         [](const Catalog& c) {
             // `buy` and `source` are the last two ring members and both may be absent, which is
             // why 9 of the 11 array elements are enough.
             EXPECT_TRUE(c.rings[0].buy.empty());
             EXPECT_EQ(c.rings[0].source, "");
         }},
        {"ring as an array of 9", catalog_with("rings", R"([["r","s",1,1,1,1,1,1,1]])"), "",
         [](const Catalog& c) { EXPECT_TRUE(c.rings[0].buy.empty()); }},
        {"ring as an array of 11", catalog_with("rings", R"([["r","s",1,1,1,1,1,1,1,[{"supplier":"S"}],"src"]])"), "",
         [](const Catalog& c) {
             EXPECT_EQ(c.rings[0].buy.at(0).supplier, "S");
             EXPECT_EQ(c.rings[0].source, "src");
         }},
        {"ring with source and buy swapped in the array", catalog_with("rings", R"([["r","s",1,1,1,1,1,1,1,"src",[]]])"),
         "invalid type: string \"src\", expected a sequence"},

        {"O-ring dash as a number", catalog_with("orings", R"([{"dash":10,"id":1,"cs":1}])"),
         "invalid type: integer `10`, expected a string"},
        {"O-ring as an array of 2", catalog_with("orings", R"([["-010",1]])"),
         "invalid length 2, expected struct ORing with 3 elements"},
        {"gland as an array of 8", catalog_with("glands", R"([[1,1,1,1,1,22,32,1]])"), "",
         [](const Catalog& c) {
             // 22 is the sixth element of the array, after the cross-section and the two pairs of
             // depth and width limits. The distinct number proves that positions map to the right
             // members; the rows of ones would not reveal a swap.
             EXPECT_EQ(c.glands[0].squeeze_min_pct, 22);
             EXPECT_EQ(c.glands[0].source, "");
         }},

        {"liner as an array of 7", catalog_with("liners", R"([["l","n","",null,null,null,"paper"]])"), "",
         [](const Catalog& c) { EXPECT_TRUE(c.liners[0].buy.empty()); }},
        {"liner without material", catalog_with("liners", R"([{"id":"l","name":"n"}])"), "missing field `material`"},
        {"liner without class and buy", catalog_with("liners", R"([{"id":"l","name":"n","material":"paper"}])"), "",
         [](const Catalog& c) {
             EXPECT_EQ(c.liners[0].class_, "");
             EXPECT_FALSE(c.liners[0].inner_d.has_value());
         }},
        {"nozzle without length", catalog_with("nozzles", R"([{"id":"z","name":"n","throat_d":0.01,"material":"m"}])"), "",
         [](const Catalog& c) {
             EXPECT_FALSE(c.nozzles[0].length.has_value());
             EXPECT_EQ(c.nozzles[0].throat_d, 0.01);
         }},
        {"nozzle as an array of 8", catalog_with("nozzles", R"([["z","n","",1,2,3,null,"m"]])"), ""},
        {"nozzle as an array of 7", catalog_with("nozzles", R"([["z","n","",1,2,3,null]])"),
         "invalid length 7, expected struct NozzleItem with 9 elements"},
        {"nozzle dimension as text", catalog_with("nozzles", R"([{"id":"z","name":"n","exit_d":"1","material":"m"}])"),
         "invalid type: string \"1\", expected f64"},
        {"nozzle row null", catalog_with("nozzles", "[null]"), "invalid type: null, expected struct NozzleItem"},

        {"case with only id and name", catalog_with("cases", R"([{"id":"c","name":"n"}])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.cases[0], named_case("c", "n")); }},
        {"case as an array of 2", catalog_with("cases", R"([["c","n"]])"), "",
         [](const Catalog& c) { EXPECT_EQ(c.cases[0], named_case("c", "n")); }},
        {"case as an array of 1", catalog_with("cases", R"([["c"]])"),
         "invalid length 1, expected struct CaseItem with 11 elements"},
        {"case wall null", catalog_with("cases", R"([{"id":"c","name":"n","wall":null}])"), "",
         [](const Catalog& c) { EXPECT_FALSE(c.cases[0].wall.has_value()); }},
        {"case as an array of 12", catalog_with("cases", R"([["c","n","",1,1,1,null,null,null,"",[],5]])"),
         "trailing characters"},

        {"bar without materials", catalog_with("bar", R"([{"od":1}])"), "missing field `materials`"},
        {"bar od null", catalog_with("bar", R"([{"od":null,"materials":[]}])"), "invalid type: null, expected f64"},
        {"bar in any material", catalog_with("bar", R"([{"od":1,"materials":[]}])"), "",
         [](const Catalog& c) { EXPECT_TRUE(c.bar[0].materials.empty()); }},
        {"bar as an array of 2", catalog_with("bar", R"([[1,["6061-T6"]]])"), ""},
        {"bar as an array of 1", catalog_with("bar", R"([[1]])"), "invalid length 1, expected struct BarStock with 3 elements"},
    });
}

// The built-in text lists a ring's `source` before its `buy`; written rows
// follow the declaration order instead.
TEST(CatalogReading, RingMembersInAnyOrderWriteInDeclarationOrder) {
    // The members shared by both texts, without the braces, so that only the order of `source` and
    // `buy` differs between the two rows.
    const std::string head = R"("id":"r","series":"s","bore":1,"groove_d":1,"groove_w":1,"thickness":1,"thrust_ring":1,"thrust_groove":1,"groove_basis_fty":1)";
    auto a = parse_catalog_text(catalog_with("rings", "[{" + head + R"(,"source":"x","buy":[{"supplier":"S"}]}])"));
    auto b = parse_catalog_text(catalog_with("rings", "[{" + head + R"(,"buy":[{"supplier":"S"}],"source":"x"}])"));
    ASSERT_TRUE(a && b);
    // Member order in the input must leave no trace in the parsed row, since equal rows are what
    // the round trip in the answer test depends on.
    EXPECT_EQ(a->rings, b->rings);
    const std::string text = json::to_compact(a->rings[0]);
    EXPECT_LT(text.find("\"buy\":"), text.find("\"source\":"));
    // The buy entry was read with a supplier alone but is written with its full set of members,
    // the missing ones as null, "" or false. Code that reads this output can count on the keys
    // being there.
    EXPECT_TRUE(text.ends_with(R"("buy":[{"supplier":"S","part_number":null,"url":"","verified":false,"checked":"","price":null}],"source":"x"})"))
        << text;
}

TEST(CatalogReading, RowsWrittenWithEveryMember) {
    auto c = parse_catalog_text(catalog_with("glands", R"([{"cs":1,"depth_min":1,"depth_max":1,"width_min":1,"width_max":1,"squeeze_min_pct":22,"squeeze_max_pct":32,"max_diametral_clearance":1}])"));
    ASSERT_TRUE(c);
    // Doubles keep a decimal part when written: the input 22 comes back as 22.0. The missing
    // source is written as an empty string and not dropped.
    EXPECT_EQ(json::to_compact(c->glands[0]),
              R"({"cs":1.0,"depth_min":1.0,"depth_max":1.0,"width_min":1.0,"width_max":1.0,"squeeze_min_pct":22.0,"squeeze_max_pct":32.0,"max_diametral_clearance":1.0,"source":""})");
    // Default rows show how each kind of unset member is written: an empty optional as null, a
    // number as 0.0, text as "" and a list as []. None of the keys is left out.
    EXPECT_EQ(json::to_compact(keyed_screw("k")),
              R"({"key":"k","system":null,"d":0.0,"pitch":0.0,"tap_drill":0.0,"clearance":0.0,"head_d":0.0,"head_h":0.0,"button_d":0.0,"button_h":0.0,"lengths":[]})");
    EXPECT_EQ(json::to_compact(named_case("c", "n")),
              R"({"id":"c","name":"n","class":"","od":null,"wall":null,"length":null,"material":null,"retention":null,"rated_pressure":null,"note":"","buy":[]})");
    EXPECT_EQ(json::to_compact(named_nozzle("z", "n", "m")),
              R"({"id":"z","name":"n","class":"","throat_d":null,"exit_d":null,"outer_d":null,"length":null,"material":"m","buy":[]})");
}

// ---------------------------------------------------------------- tube supply

TEST(TubeSupplyFromStock, BuiltInRows) {
    // The supply joins two sources: sizes, process and tolerances from the tube row itself, and
    // supplier, price, date and link from a buy entry. The url is compared with buy[0], so for
    // this row the first link is the one used.
    const auto speedy = tube_supply_from_stock(tube("speedy-6061-2.25x0.25"));
    ASSERT_TRUE(speedy);
    EXPECT_EQ(speedy->stock, "speedy-6061-2.25x0.25");
    // 2.25 in is 0.05715 m and 0.25 in is 0.00635 m. The literals are decimals and the stored
    // values are products, so 1e-15 allows for rounding in the last bits.
    EXPECT_NEAR(speedy->stock_od, 0.05715, 1e-15);
    EXPECT_NEAR(speedy->stock_wall, 0.00635, 1e-15);
    EXPECT_EQ(speedy->process, "extruded");
    EXPECT_EQ(speedy->od_tol, 0.020 * kInch);
    EXPECT_EQ(speedy->wall_tol, 0.011 * kInch);
    EXPECT_EQ(speedy->eccentricity, 0.1);
    EXPECT_NEAR(speedy->eccentricity_min, 0.000254, 1e-18);
    EXPECT_EQ(speedy->supplier, "Speedy Metals");
    EXPECT_EQ(speedy->part_number, "t61r2.25x.25");
    EXPECT_EQ(speedy->price, "$134.40 for 72 in");
    EXPECT_EQ(speedy->checked, "2026-11-05");
    EXPECT_EQ(speedy->url, tube("speedy-6061-2.25x0.25").buy[0].url);
    EXPECT_FALSE(speedy->special_order);
    EXPECT_TRUE(speedy->spec.starts_with("ASTM B241"));

    const auto quote = tube_supply_from_stock(tube("quote-6061-2.126x0.125"));
    ASSERT_TRUE(quote);
    EXPECT_TRUE(quote->special_order);
    EXPECT_EQ(quote->supplier, "Special order (any drawn-tube mill or distributor)");
    EXPECT_EQ(quote->part_number, "");
    EXPECT_EQ(quote->price, "needs a quote");

    const auto alcobra = tube_supply_from_stock(tube("alcobra-6061-4x0.25"));
    ASSERT_TRUE(alcobra);
    EXPECT_EQ(alcobra->supplier, "Alcobra Metals");
    EXPECT_EQ(alcobra->part_number, "4 OD x .250 Wall (Ext Smls)");

    const auto& tubes = catalog_table().tubes;
    for (size_t i = 0; i < tubes.size(); ++i) {
        SCOPED_TRACE(tubes[i].id);
        // Ties the supply to the tolerances: the first eight rows are the ones TellingTubeRows
        // requires to have both, and the rest must give an empty result.
        EXPECT_EQ(tube_supply_from_stock(tubes[i]).has_value(), i < 8);
    }
}

TEST(TubeSupplyFromStock, MadeUpRows) {
    // A row with both tolerances but no buy links. It must still give a supply, with the seller's
    // details as empty strings, so code using a supply cannot take a supplier name for granted.
    TubeStock row;
    row.id = "x";
    row.od = 0.05;
    row.wall = 0.003;
    row.od_tol = 0.0001;
    row.wall_tol = 0.00005;
    auto supply = tube_supply_from_stock(row);
    ASSERT_TRUE(supply);
    EXPECT_EQ(supply->supplier, "");
    EXPECT_EQ(supply->part_number, "");
    EXPECT_EQ(supply->url, "");
    EXPECT_EQ(supply->price, "");
    EXPECT_EQ(supply->checked, "");

    // Each tolerance is removed in turn from a copy of the working row. One tolerance alone is not
    // enough for a supply, and trying both halves shows that neither is the only one looked at.
    TubeStock only_od = row;
    only_od.wall_tol.reset();
    EXPECT_FALSE(tube_supply_from_stock(only_od));
    TubeStock only_wall = row;
    only_wall.od_tol.reset();
    EXPECT_FALSE(tube_supply_from_stock(only_wall));
}

// ---------------------------------------------------------------- rings near a bore

std::vector<std::string> ids(const std::vector<const RetainingRing*>& rings) {
    std::vector<std::string> out;
    for (const auto* r : rings) out.push_back(r->id);
    return out;
}

// Sets just the id and the bore, the two members that the distance test and its comparison need.
RetainingRing made_ring(std::string id, double bore) {
    RetainingRing r;
    r.id = std::move(id);
    r.bore = bore;
    return r;
}

TEST(RingsNearABore, Cases) {
    const auto& rings = catalog_table().rings;
    // The callers' tolerance: the larger of 0.5 % of the bore and 0.010 in.
    auto tolerance = [](double bore) { return std::fmax(0.005 * bore, 0.000254); };
    // The bore of a tube of that OD and wall, in inches.
    auto bore = [](double od, double wall) { return od * kInch - 2 * (wall * kInch); };

    struct Case {
        const char* name;
        double x, tol;
        std::vector<std::string> expected;
    };
    // The bore is 1.5 - 2 * 0.120 = 1.260 in. Half a percent of it is 0.0063 in, so the fixed
    // 0.010 in is the larger value and decides; the percentage takes over for bores above 2 in.
    const double b38 = bore(1.5, 0.120);  // 1.260 in: HO-125 lies 0.010 in away, a hair inside
    // Results are ordered by distance from the bore. In the wide case HO-150 and KG-150 both match
    // exactly, and HO comes first because it is earlier in the list. A zero tolerance still
    // accepts an exact match, while a bore one representable double away finds nothing. NaN in
    // either argument gives an empty result.
    const std::vector<Case> cases = {
        {"exact bore, tolerance 0", 1.0 * kInch, 0, {"HO-100", "KG-100"}},
        {"off by a hair, tolerance 0", std::nextafter(1.0 * kInch, 1.0), 0, {}},
        {"38 mm standard tube, just inside", b38, tolerance(b38), {"HO-125", "KG-125"}},
        {"29 mm standard tube, none near", bore(1.125, 0.125), tolerance(bore(1.125, 0.125)), {}},
        {"54 mm quote tube", bore(2.126, 0.125), tolerance(bore(2.126, 0.125)), {"HO-187"}},
        {"wide tolerance, nearest first", 1.5 * kInch, 0.07 * kInch, {"HO-150", "KG-150", "HO-145", "HO-143", "HO-156"}},
        {"NaN bore", std::nan(""), 1, {}},
        {"NaN tolerance", 1.0 * kInch, std::nan(""), {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ids(catalog_rows_near(rings, k.x, k.tol)), k.expected);
    }
    EXPECT_LE(std::fabs(ring("HO-125").bore - b38), tolerance(b38));
    // Together with the line above, this proves that the 38 mm case really sits at the limit: the
    // distance must lie within 1e-15 of 0.000254 m and still not exceed the tolerance. If the
    // sizes changed, the case could pass without testing the limit any more.
    EXPECT_GT(std::fabs(ring("HO-125").bore - b38), 0.000254 - 1e-15);

    // Equal distances on either side keep the list's order.
    const std::vector<RetainingRing> made = {made_ring("far", 0.75), made_ring("above", 1.25),
                                             made_ring("below", 0.875), made_ring("under", 0.75)};
    // Distances from 1.0 are 0.25, 0.25, 0.125 and 0.25. These numbers are exact in binary, so the
    // three equal ones are true ties at exactly the tolerance: they must be included and must
    // follow the nearest row in list order. Just under 0.25, only the nearest is left.
    EXPECT_EQ(ids(catalog_rows_near(made, 1.0, 0.25)), (std::vector<std::string>{"below", "far", "above", "under"}));
    EXPECT_EQ(ids(catalog_rows_near(made, 1.0, 0.2499)), (std::vector<std::string>{"below"}));
    // The result points into the list it was given.
    EXPECT_EQ(catalog_rows_near(made, 0.875, 0)[0], &made[2]);
}

TEST(RingsNearABore, SharedBoresGiveTheHoRingFirst) {
    const auto& rings = catalog_table().rings;
    size_t shared = 0;
    for (const auto& kg : rings) {
        if (kg.series != "Rotor Clip KG") continue;
        // The search covers the whole list, so with zero tolerance the KG ring always finds
        // itself; a second row means that an HO ring has exactly the same bore. That makes a
        // result of one a KG size with no HO partner, which is skipped.
        const auto near = catalog_rows_near(rings, kg.bore, 0);
        if (near.size() < 2) continue;
        ++shared;
        SCOPED_TRACE(kg.id);
        ASSERT_EQ(near.size(), 2u);
        EXPECT_EQ(near[0]->series, "Rotor Clip HO");
        // The KG ring comes second because equal distances keep list order and the HO rings are
        // listed first. Sorting the catalog differently would change which series is offered
        // first.
        EXPECT_EQ(near[1], &kg);
    }
    // Guards against the loop passing without checking anything: 21 of the 23 KG rings must have
    // reached the assertions above.
    EXPECT_EQ(shared, 21u);
}

// ---------------------------------------------------------------- pins

TEST(PinTable, TwelvePins) {
    // Pins reuse the ScrewSize record, six inch sizes followed by six metric ones. The members
    // that describe a thread or a head are zero, so code that divides by the pitch must tell pins
    // from screws first.
    const auto& pins = pin_table();
    ASSERT_EQ(pins.size(), 12u);
    const char* labels[] = {"1/8 pin", "5/32 pin", "3/16 pin", "1/4 pin", "5/16 pin", "3/8 pin",
                            "M3 pin",  "M4 pin",   "M5 pin",   "M6 pin",  "M8 pin",   "M10 pin"};
    const double inch_d[] = {0.125, 0.15625, 0.1875, 0.25, 0.3125, 0.375};
    const double mm_d[] = {3, 4, 5, 6, 8, 10};
    for (size_t i = 0; i < pins.size(); ++i) {
        const ScrewSize& p = pins[i];
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(p.key, labels[i]);
        // Metric pins start at index 6, so their diameters are looked up at i - 6: "M3 pin" at
        // index 6 takes mm_d[0] = 3.
        const bool metric = i >= 6;
        EXPECT_EQ(p.system, metric ? ThreadSystem::metric : ThreadSystem::unc);
        // Metric diameters are divided by 1000 here, unlike the catalog's metric screws, which are
        // multiplied by 0.001. The comparison is exact, so the two forms should not be exchanged.
        EXPECT_EQ(p.d, metric ? mm_d[i - 6] / 1000 : inch_d[i] * kInch);
        EXPECT_EQ(p.tap_drill, p.d);
        // The clearance is a fixed addition and not a percentage: 0.02 mm for metric pins and
        // 0.001 in for inch pins. The 1/8 pin goes from 3.175 mm to 3.2004 mm.
        EXPECT_EQ(p.clearance, p.d + (metric ? 0.00002 : 0.0000254));
        EXPECT_EQ(p.pitch, 0);
        EXPECT_EQ(p.head_d + p.head_h + p.button_d + p.button_h, 0);
        ASSERT_EQ(p.lengths.size(), 9u);
        EXPECT_EQ(p.lengths.front(), metric ? 0.006 : 0.25 * kInch);
        EXPECT_EQ(p.lengths.back(), metric ? 0.04 : 1.5 * kInch);
    }
    EXPECT_EQ(pins.front().d, 0.003175);
    EXPECT_NEAR(pins.front().clearance, 0.0032004, 1e-15);
    EXPECT_EQ(pins.back().d, 0.01);
    EXPECT_NEAR(pins.back().clearance, 0.01002, 1e-15);
    // Two calls must return the same object, so references to its rows stay usable between calls.
    EXPECT_EQ(&pin_table(), &pins);
}

// ---------------------------------------------------------------- tube lookups

// The standard sizes, with their metres as the doubles the page and the
// catalogs answer carry them.
const std::vector<StandardTube> kStandard = {
    {"29 mm", "as-6061-1.125x0.125", "drawn tube, as bought", 0.028575, 0.003175},
    {"38 mm", "as-6061-1.5x0.120", "drawn tube, as bought", 0.038099999999999995, 0.003048},
    {"54 mm", "speedy-6061-2.25x0.25", "extruded 2.250 × 0.250 in tube turned to {}", 0.0540004, 0.004775199999999999},
    {"54 mm", "quote-6061-2.126x0.125", "special-order 2.126 × 0.125 in drawn tube (needs a quote)", 0.0540004, 0.003175},
    {"75 mm", "speedy-6061-3x0.125", "extruded 3.000 × 0.125 in tube turned to {}", 0.0750062, 0.0025781000000000003},
    {"98 mm", "alcobra-6061-4x0.25", "seamless extruded 4.000 × 0.250 in tube turned to {}", 0.0979932, 0.0045466},
    {"4.0 in", "speedy-6061-4x0.125", "extruded tube, as bought", 0.1016, 0.003175},
    {"4.5 in", "alcobra-6061-4.5x0.25", "seamless extruded tube, as bought", 0.1143, 0.00635},
};

TEST(TubeLookups, StandardTubes) {
    // Compares each member exactly, doubles included, which is why some literals carry digits such
    // as 0.038099999999999995: that is what the product 1.5 * 0.0254 comes to.
    EXPECT_EQ(standard_tubes(), kStandard);
    // The turned size's finished diameter in both systems, as a length.
    EXPECT_EQ(standard_tube_description(kStandard[2]), "extruded 2.250 × 0.250 in tube turned to 2.126 in (54.00 mm)");
    // An entry without "{}" in its text comes back unchanged.
    EXPECT_EQ(standard_tube_description(kStandard[3]), "special-order 2.126 × 0.125 in drawn tube (needs a quote)");
    EXPECT_EQ(&standard_tubes(), &standard_tubes());
    // Every row names a catalog stock that sells it in 6061-T6; only the
    // quoted 54 mm row is a special order.
    for (const StandardTube& s : standard_tubes()) {
        SCOPED_TRACE(s.stock);
        const TubeStock* row = find_tube_stock(s.stock);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(std::find(row->materials.begin(), row->materials.end(), "6061-T6"), row->materials.end());
        EXPECT_EQ(row->special_order, s.stock == "quote-6061-2.126x0.125");
        // Turning removes material, so a finished size can equal its stock or be smaller, never
        // larger. The turned 54 mm entry goes from 2.25 to 2.126 in outside and from 0.25 to 0.188
        // in of wall.
        EXPECT_LE(s.od, row->od);
        EXPECT_LE(s.wall, row->wall);
    }
}

TEST(TubeLookups, FindTubeStock) {
    ASSERT_NE(find_tube_stock("om-6061-13x1"), nullptr);
    EXPECT_EQ(find_tube_stock("om-6061-13x1")->od, 13 * kInch);
    // The id has to match in full: an empty id, other letter case and a trailing space each give a
    // null pointer, so callers have to check the result before using it.
    EXPECT_EQ(find_tube_stock(""), nullptr);
    EXPECT_EQ(find_tube_stock("SCH40-10IN"), nullptr);
    EXPECT_EQ(find_tube_stock("sch40-10in "), nullptr);
    // This overload searches the catalog it is given. An empty one finds nothing, even for an id
    // that the built-in table has.
    EXPECT_EQ(find_tube_stock(Catalog{}, "sch40-10in"), nullptr);
}

TEST(TubeLookups, FindCatalogTube) {
    // A turned size keeps the entry's finished size; its supply keeps the stock's.
    const Tube turned = find_catalog_tube(kStandard[2], 0.5);
    EXPECT_EQ(turned.od, 2.126 * kInch);
    EXPECT_EQ(turned.wall, 0.188 * kInch);
    EXPECT_EQ(turned.length, 0.5);
    EXPECT_EQ(turned.material, "6061-T6");
    EXPECT_EQ(turned.stock, "speedy-6061-2.25x0.25");
    ASSERT_TRUE(turned.supply);
    EXPECT_EQ(turned.supply->stock_od, 2.25 * kInch);
    EXPECT_EQ(turned.supply->stock_wall, 0.25 * kInch);
    EXPECT_FALSE(turned.winding);
    EXPECT_FALSE(turned.bore_seal_zones);

    // A stock id that is not in the catalog is not an error. The tube keeps the entry's sizes and
    // the 6061-T6 material, but has neither a stock name nor a supply, so an unknown stock shows
    // up as missing data.
    const Tube unknown = find_catalog_tube({"x", "no-such-stock", "", 0.05, 0.003}, 1);
    EXPECT_EQ(unknown.od, 0.05);
    EXPECT_EQ(unknown.wall, 0.003);
    EXPECT_EQ(unknown.material, "6061-T6");
    EXPECT_FALSE(unknown.stock);
    EXPECT_FALSE(unknown.supply);

    // A row without tolerances names its stock but gives no supply.
    const Tube untoleranced = find_catalog_tube({"x", "om-6061-2x0.125", "", 0.0508, 0.003175}, 1);
    EXPECT_EQ(untoleranced.stock, "om-6061-2x0.125");
    EXPECT_FALSE(untoleranced.supply);
}

// ---------------------------------------------------------------- catalogs answer

TEST(CatalogsAnswer, KeyOrderAndForm) {
    const auto options = standard_tube_options();
    auto answer = write_catalogs_answer(catalog_table(), material_table(), pin_table(), options);
    ASSERT_TRUE(answer) << answer.error();
    const std::string& text = *answer;

    // Compact: the same bytes the compact writer gives for the parsed tree,
    // which has no blanks outside strings.
    auto tree = json::parse(text);
    ASSERT_TRUE(tree) << tree.error();
    // Parsing drops blanks between tokens and the compact writer adds none, so equal lengths mean
    // that the answer had none either.
    EXPECT_EQ(json::write_compact(*tree).size(), text.size());

    // Searches for each part from the end of the previous match, so the parts must appear in this
    // order without overlapping; other text may lie between them. Each call starts again from the
    // beginning of the answer. It returns an AssertionResult so that a failure names the part that
    // was not found.
    auto in_order = [&](std::vector<std::string> parts) {
        size_t at = 0;
        for (const auto& p : parts) {
            const size_t found = text.find(p, at);
            if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << p;
            at = found + p.size();
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(text.starts_with(R"({"catalog":{"format":"kestrelforge.vessora.catalog","version":1,"checked":"2026-10-19","suppliers":{"mcmaster_search":)"));
    // The brackets in these parts do the work: `],"screws":[` can match only where one list closes
    // and the next opens, so the check covers nesting as well as the order of the keys.
    EXPECT_TRUE(in_order({R"("suppliers":{"mcmaster_search":)", R"("mcmaster_part":)", R"("onlinemetals_search":)",
                          R"("notes":)", R"(},"tubes":[{"id":)", R"(],"screws":[{"key":"6-32","system":"unc","d":)",
                          R"(],"rings":[{"id":"HO-100","series":)", R"(],"orings":[{"dash":"-010","id":)",
                          R"(],"glands":[{"cs":)", R"(],"liners":[{"id":)", R"(],"nozzles":[{"id":)",
                          R"(],"cases":[{"id":)", R"(],"bar":[{"od":)", R"(],"sources":[{"what":)",
                          R"(]},"materials":[)", R"(],"pins":[{"key":"1/8 pin","system":"unc","d":0.003175,"pitch":0.0,)",
                          R"(],"standard":[{"label":"29 mm","option":"drawn tube, as bought","special_order":false,"tube":{"od":)"}));
    EXPECT_TRUE(text.ends_with("]}"));

    // Rows carry every member in declaration order: a ring's buy before its source.
    EXPECT_TRUE(in_order({R"({"id":"HO-100","series":"Rotor Clip HO","bore":0.0254,)", R"("groove_basis_fty":310264078.19255996,"buy":[{"supplier":"McMaster-Carr","part_number":null,)",
                          R"("source":"Rotor Clip HO-100: )"}));
    EXPECT_TRUE(in_order({R"({"id":"as-6061-1.125x0.125","od":)", R"("materials":["6061-T6"],"class":"29 mm","buy":[{)",
                          R"("note":)", R"("process":"drawn","spec":)", R"("od_tol":)", R"("wall_tol":)",
                          R"("eccentricity":0.0,"eccentricity_min":0.0,"special_order":false,"pipe":false})"}));
    EXPECT_NE(text.find(R"({"id":"om-6061-1.125x0.058",)"), std::string::npos);
    EXPECT_TRUE(in_order({R"("id":"om-6061-1.125x0.058",)", R"("od_tol":null,"wall_tol":null,)"}));
    EXPECT_TRUE(in_order({R"("rmp-01400")", R"("length":null,"material":"glass-phenolic",)"}));
    EXPECT_TRUE(in_order({R"("squeeze_min_pct":22.0,"squeeze_max_pct":32.0,)"}));
    EXPECT_TRUE(in_order({R"("rated_pressure":null,"note":"Reference only: )"}));
    // A design tube leaves out bore_seal_zones when false.
    EXPECT_TRUE(in_order({R"("tube":{"od":)", R"("length":0.0,"material":"6061-T6","stock":"as-6061-1.125x0.125","winding":null,"supply":{"stock":)"}));
    // Searches the entire answer, so the key must be absent from each standard tube and not just
    // from the first.
    EXPECT_EQ(text.find("bore_seal_zones"), std::string::npos);

    // Everything written reads back to the same catalog.
    const json::Value* catalog = tree->find("catalog");
    ASSERT_NE(catalog, nullptr);
    auto back = json::read<Catalog>(*catalog);
    ASSERT_TRUE(back) << back.error();
    // Compares the whole catalog, so a member that the writer skips or the reader misplaces fails
    // here even if none of the text checks above mention it. Exact equality of the doubles also
    // requires numbers to be written with enough digits to read back unchanged.
    EXPECT_EQ(*back, catalog_table());
    EXPECT_EQ(tree->find("pins")->as_array().size(), 12u);
    EXPECT_EQ(tree->find("materials")->as_array().size(), material_table().size());
    // Each material as its record writes it, then its family.
    EXPECT_TRUE(in_order({R"("materials":[{"key":"6061-T6","name":"6061-T6 aluminium","category":"metal","ftu":)",
                          R"("value_reasons":[],"family":"metal"})", R"({"key":"cf-wet",)", R"(,"family":"composite"})"}));
    // Goes over each material, since the text check above sees the family of a few of them only.
    for (const json::Value& m : tree->find("materials")->as_array()) {
        const json::Value* family = m.find("family");
        ASSERT_NE(family, nullptr);
        EXPECT_TRUE(family->is_string());
    }
}

TEST(CatalogsAnswer, StandardOptions) {
    const auto options = standard_tube_options();
    ASSERT_EQ(options.size(), 8u);
    for (size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(options[i].label);
        // The quoted 54 mm size is the fourth entry, and it has to be the single special order
        // among the eight.
        EXPECT_EQ(options[i].special_order, i == 3);
        // Zero is a placeholder length: the options describe a cross-section, and the answer
        // writes it as 0.0.
        EXPECT_EQ(options[i].tube.length, 0);
        EXPECT_EQ(options[i].tube.material, "6061-T6");
        // Fatal because the supply is dereferenced further down. It also requires that each
        // standard stock has both tolerances, as there would be no supply otherwise.
        ASSERT_TRUE(options[i].tube.supply);
    }
    // The three turned sizes: finished size from the table, stock size in the supply.
    struct Turned {
        size_t index;
        double od, stock_od;
    };
    // Index, finished diameter and stock diameter in inches. The two must stay apart: the tube has
    // the turned size, 2.953 in for the 75 mm entry, while the supply names the 3 in tube to be
    // bought.
    for (const Turned& t : std::vector<Turned>{{2, 2.126, 2.25}, {4, 2.953, 3}, {5, 3.858, 4}}) {
        SCOPED_TRACE(options[t.index].label);
        EXPECT_EQ(options[t.index].tube.od, t.od * kInch);
        EXPECT_EQ(options[t.index].tube.supply->stock_od, t.stock_od * kInch);
    }

    // The options are worked out beforehand and passed in, so they are written in full even though
    // the catalog given here is empty.
    auto answer = write_catalogs_answer(Catalog{}, {}, {}, options);
    ASSERT_TRUE(answer);
    auto tree = json::parse(*answer);
    ASSERT_TRUE(tree);
    const auto& standard = tree->find("standard")->as_array();
    ASSERT_EQ(standard.size(), 8u);
    EXPECT_EQ(standard[3].find("special_order")->as_bool(), true);
    EXPECT_EQ(standard[3].find("label")->as_string(), "54 mm");
}

TEST(CatalogsAnswer, EmptyListsAreWrittenAsEmptyArrays) {
    auto answer = write_catalogs_answer(Catalog{}, {}, {}, {});
    ASSERT_TRUE(answer);
    // The smallest possible answer, compared byte for byte. It fixes the full set of top-level and
    // catalog keys and their order, and shows that empty lists are written as [] and not as null
    // or left out. A new catalog member has to be added to this text.
    EXPECT_EQ(*answer,
              R"({"catalog":{"format":"","version":0,"checked":"","suppliers":{"mcmaster_search":"","mcmaster_part":"","onlinemetals_search":"","notes":""},"tubes":[],"screws":[],"rings":[],"orings":[],"glands":[],"liners":[],"nozzles":[],"cases":[],"bar":[],"sources":[]},"materials":[],"pins":[],"standard":[]})");
}

TEST(CatalogsAnswer, NonFiniteNumbersAreNull) {
    Catalog c;
    c.bar.emplace_back();
    // JSON has no way to write NaN, so the writer must put null and still succeed. The result is
    // one-way: the reader refuses null for a bar's diameter, as the "bar od null" case shows.
    c.bar.back().od = std::nan("");
    auto answer = write_catalogs_answer(c, {}, {}, {});
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find(R"("bar":[{"od":null,"materials":[],"buy":[]}])"), std::string::npos) << *answer;
}

}  // namespace
}  // namespace vessora
