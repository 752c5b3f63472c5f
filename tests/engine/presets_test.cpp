/*
 * Checks that a design built from a size key or a published case comes out valid, with the tube,
 * liner, screws, seals and loads expected for it, and that its ends can be laid out. Small helpers
 * turn an id into a design, or a refusal into its message, and size an end plate before laying out
 * the closure on it. Some tests pin exact values for chosen sizes, others sweep the whole tables,
 * and the rest drive the nozzle carrier search and the aft-end edits directly on modified
 * templates. The search tests read the process-wide O-ring choice cache, which has to be cleared
 * before a search for its size to mean anything.
 */
#include "engine/presets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/geometry.hpp"
#include "engine/heat.hpp"
#include "engine/layout.hpp"
#include "engine/materials.hpp"
#include "engine/oring.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora {
namespace {

using units::inch;
using units::psi;

// A refused id is recorded as a non-fatal failure with the library's message, and an empty design
// is returned so that the caller keeps running. Later expectations in the same test may then fail
// as well; the first message is the one to read.
CaseDesign make(std::string_view id, Hardware hardware = Hardware::imperial) {
    auto d = template_design(id, hardware);
    if (!d) ADD_FAILURE() << id << ": " << d.error();
    return d ? *d : CaseDesign{};
}

// The expected-refusal counterpart of make: a design that is built after all yields the word
// "designed", which matches none of the messages compared against and so shows up in the failure
// output.
std::string failure(std::string_view id) {
    auto d = template_design(id, Hardware::imperial);
    return d ? "designed" : d.error();
}

// The greater of the motor's MEOP and the pressure the case is to be rated to. An unset rate_to
// counts as 0, so the MEOP decides: 1000 psi with no rate_to gives 1000 psi, with rate_to 1500 psi
// it gives 1500 psi.
double sizing_pressure(const CaseDesign& d) { return std::fmax(d.loads.meop, d.loads.rate_to.value_or(0)); }

// Lays out one end, 0 for forward and 1 for aft. The plate thickness has to come first, worked out
// at the sizing pressure and the wall temperature limit, because the layout takes it as input.
// Both steps report failure without stopping the test; a failed plate is passed on as 0, and a
// failed layout comes back empty.
ClosureLayout laid_out(const CaseDesign& d, int end) {
    const auto plate = bulkhead_plate(d, end, sizing_pressure(d), wall_temp_limit(d));
    EXPECT_TRUE(plate) << (plate ? "" : plate.error());
    const auto layout = layout_closure(d, end, plate ? *plate : 0.0);
    EXPECT_TRUE(layout) << (layout ? "" : layout.error());
    return layout ? *layout : ClosureLayout{};
}

// ---------------------------------------------------------------- tables

TEST(Presets, Tables) {
    const auto& presets = size_presets();
    // Fatal, unlike the checks below it, since the fixed indices 5 and 2 would otherwise read
    // outside a shorter table.
    ASSERT_EQ(presets.size(), 11u);
    EXPECT_EQ(presets.front(), (SizePreset{"29mm", "29 mm", 0.029}));
    EXPECT_EQ(presets[5], (SizePreset{"4in", "4 in", 0.1016}));
    // The inch sizes are the products: 12 in is not the double nearest 0.3048.
    EXPECT_EQ(presets.back(), (SizePreset{"12in", "12 in", 12 * 0.0254}));
    EXPECT_NE(presets.back().od, 0.3048);
    std::string out;
    write_preset_json(out, presets[2]);
    EXPECT_EQ(out, R"({"key":"54mm","label":"54 mm","od":0.054})");

    const auto& refs = reference_cases();
    ASSERT_EQ(refs.size(), 7u);
    // Reload counts in table order, so inserting or moving a case means editing this list too. The
    // counts add up to 34.
    const std::vector<std::size_t> reloads = {6, 6, 6, 5, 4, 5, 2};
    for (std::size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(refs[i].key);
        EXPECT_EQ(refs[i].reloads.size(), reloads[i]);
        EXPECT_TRUE(refs[i].notes.starts_with("Published: "));
        // Compares addresses, not contents: the lookup must hand back the table's own element.
        // This also fails for a second case with the same key, because one lookup cannot return
        // both.
        EXPECT_EQ(find_reference_case(refs[i].key), &refs[i]);
        // Every case's preset exists.
        bool found = false;
        for (const SizePreset& p : presets) found = found || p.key == refs[i].preset;
        EXPECT_TRUE(found);
    }
    // Keys match whole and case-sensitively: a prefix of a real key finds nothing, and neither
    // does a capital letter.
    EXPECT_EQ(find_reference_case("loki-3"), nullptr);
    EXPECT_EQ(find_reference_case("Loki-38"), nullptr);

    const ReferenceCase& loki38 = *find_reference_case("loki-38");
    EXPECT_EQ(reference_line(loki38, loki38.reloads[2]),
              "11.5 in long, 1.500 in OD; grains up to 1.212 in OD and 9.1 in of propellant.");
    const ReferenceCase& amw54 = *find_reference_case("amw-54");
    // An unrated case gets the same sentence with "Not rated: geometry assumed." added, and its
    // lengths print without padding zeros (12.85), while the diameters keep three decimals.
    EXPECT_EQ(reference_line(amw54, amw54.reloads[0]),
              "12.85 in long, 2.127 in OD; grains up to 1.755 in OD and 9.45 in of propellant. Not rated: geometry "
              "assumed.");
}

// ---------------------------------------------------------------- template designs

TEST(TemplateDesign, TwentyNineMillimetre) {
    const CaseDesign d = make("29mm");
    EXPECT_EQ(d.name, "29 mm case");
    EXPECT_EQ(d.tube.stock, "as-6061-1.125x0.125");
    // The nominal size only steers the choice of tube: the 29 mm preset lands on stock of 1.125
    // in, which is 28.575 mm. The dimensions below follow from the stock, not from the preset's
    // 0.029 m.
    EXPECT_EQ(d.tube.od, 1.125 * inch);
    EXPECT_EQ(d.tube.wall, 0.125 * inch);
    EXPECT_EQ(d.tube.material, "6061-T6");
    EXPECT_EQ(d.liner.thickness, 0.0015875);  // 1/16 in below 0.06 m
    // D = 1.125 − 2 × 0.125 − 2 × 1/16 = 0.75 in; 1.125 + 8 × 0.75 = 7.125 → 7 in.
    EXPECT_NEAR(d.tube.length, 7 * inch, 1e-15);
    // The throat is 0.3 of the 0.75 in diameter worked out above, 0.225 in, and the exit is 2.2
    // throats, 0.495 in, an area ratio of 4.84.
    EXPECT_NEAR(d.nozzle.throat_d, 0.225 * inch, 1e-15);
    EXPECT_NEAR(d.nozzle.exit_d, 2.2 * 0.225 * inch, 1e-15);
    for (const Closure* c : {&d.forward, &d.aft}) {
        const auto& s = std::get<Screws>(c->retention);
        EXPECT_EQ(s.size, "8-32");
        EXPECT_EQ(s.count, 6u);
        EXPECT_TRUE(s.auto_);
        EXPECT_EQ(c->seal, (Seal{1, "nitrile-70", std::nullopt, 70}));
        // 0.0015 in, written in metres as the other lengths are.
        EXPECT_EQ(c->fit_clearance, 0.0000381);
    }
    EXPECT_EQ(d.forward.insulation->thickness, 0.0015875);
    EXPECT_EQ(d.loads.meop, 1000 * psi);
    EXPECT_NEAR(d.loads.mass_flux, 0.35 * 0.45359237 / (inch * inch), 1e-9);  // 0.35 lb/(in² s)
    EXPECT_EQ(d.factors, (Factors{2, 1.5, 1.5, ProofBasis::rated, std::nullopt, 0.5}));
    EXPECT_EQ(d.hardware, Hardware::imperial);

    const CaseDesign metric = make("29mm", Hardware::metric);
    // Metric hardware swaps the 8-32 screw for an M4x0.7.
    EXPECT_EQ(std::get<Screws>(metric.forward.retention).size, "M4x0.7");
    EXPECT_EQ(metric.hardware, Hardware::metric);
}

TEST(TemplateDesign, TubesBySize) {
    struct Case {
        std::string id;
        std::string stock;
        double liner;
        std::string screw;
        std::uint32_t seals;
        double meop_psi;
    };
    // Limits that show up along the rows: a second O-ring from 54 mm, 1/4-20 screws and a 1/8 in
    // liner at 75 mm, and a MEOP that falls to 800 psi at 5 in and 600 psi at 8 in. For 8 in the
    // bore is 8 − 2 × 0.25 = 7.5 in; 1.5 % of it is 0.1125 in or 7.2/64, which rounds up to 8/64
    // in. The 1e-9 keeps an exact multiple of 1/64 from being pushed up by rounding error.
    const std::vector<Case> cases = {
        {"38mm", "as-6061-1.5x0.120", 0.0015875, "8-32", 1, 1000},
        // The turned 2.126 in tube, never the special order of the same label.
        {"54mm", "speedy-6061-2.25x0.25", 0.0015875, "8-32", 2, 1000},
        {"75mm", "speedy-6061-3x0.125", 0.003175, "1/4-20", 2, 1000},
        {"4in", "speedy-6061-4x0.125", 0.003175, "1/4-20", 2, 1000},
        // No standard row: 20·|0.1875/5 − 0.035| + 10·|ln(5/5)| = 0.05, and
        // 1.5 % of the 4.625 in bore (0.069 in) rounds up to 5/64 in.
        {"5in", "om-6061-5x0.1875", 5.0 / 64 * inch, "1/4-20", 2, 800},
        {"8in", "om-6061-8x0.25", std::ceil(0.015 * 7.5 * 64 - 1e-9) / 64 * inch, "1/4-20", 2, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const CaseDesign d = make(c.id);
        EXPECT_EQ(d.tube.stock, c.stock);
        EXPECT_NEAR(d.liner.thickness, c.liner, 1e-15);
        EXPECT_EQ(std::get<Screws>(d.aft.retention).size, c.screw);
        EXPECT_EQ(d.aft.seal.count, c.seals);
        EXPECT_EQ(d.loads.meop, c.meop_psi * psi);
        // Counts the length in millionths of an inch and rounds before taking the remainder, so
        // floating-point noise from the metre conversion does not make a whole number of inches
        // look fractional.
        EXPECT_EQ(std::fmod(std::round(d.tube.length / inch * 1e6), 1e6), 0);  // whole inches
    }
    const TubeStock* five = find_tube_stock("om-6061-5x0.1875");
    ASSERT_NE(five, nullptr);
    // Recomputes the score quoted for the 5 in row from the catalog entry itself: 0.1875/5 =
    // 0.0375, which is 0.0025 off 0.035, times 20 gives 0.05, and the logarithm is 0 because the
    // diameter is 0.127 m. If the stock entry changes, this fails next to the row that relies on
    // it.
    EXPECT_NEAR(20 * std::fabs(five->wall / five->od - 0.035) + 10 * std::fabs(std::log(five->od / 0.127)), 0.05, 1e-12);
}

TEST(TemplateDesign, Refusals) {
    // Ids are keys, not labels: "4in" builds a design and "4 in" does not. The refusal quotes the
    // id as typed, so an empty id leaves the message starting with a space.
    EXPECT_EQ(failure("4 in"), "4 in is not a preset size.");
    EXPECT_EQ(failure("loki-54"), "loki-54 is not a preset size.");
    EXPECT_EQ(failure(""), " is not a preset size.");
    // With a colon, the part before it must name a reference case and the part after it one of
    // that case's reloads. A known case with an unknown reload is reported by the case's label,
    // and an empty reload name leaves a double space. An unknown or empty case gets the whole id
    // back as not being a reference design.
    EXPECT_EQ(failure("loki-38:38/999"), "38 mm has no 38/999 case.");
    EXPECT_EQ(failure("loki-98:"), "98 mm (3.500 ID, legacy) has no  case.");
    EXPECT_EQ(failure("loki-99:38/480"), "loki-99:38/480 is not a reference design.");
    EXPECT_EQ(failure(":38/480"), ":38/480 is not a reference design.");
}

TEST(TemplateDesign, ReferenceCases) {
    const CaseDesign d = make("loki-38");
    // A bare case key can stand for one chosen reload, here 38/480, and must give an identical
    // design. That does not hold for any key: "loki-54" on its own is refused above.
    EXPECT_EQ(d, make("loki-38:38/480"));
    EXPECT_EQ(d.name, "Loki Research 38/480");
    EXPECT_EQ(d.tube, (Tube{1.5 * inch, 0.083 * inch, 11.5 * inch, "6061-T6", std::nullopt, std::nullopt, std::nullopt, false}));
    // The bore is 1.5 − 2 × 0.083 = 1.334 in, and the liner fills what the 1.212 in grain leaves:
    // 0.122 / 2 = 0.061 in a side. These are exact comparisons of doubles, so the grouping of the
    // products matters; a mathematically equal rewrite can differ in the last bit and fail.
    const double bore = 1.5 * inch - 2 * (0.083 * inch);
    EXPECT_EQ(d.liner.thickness, (bore - 1.212 * inch) / 2);
    EXPECT_EQ(d.liner.clearance, 0);
    for (const Closure* c : {&d.forward, &d.aft}) {
        const auto& ring = std::get<SnapRing>(c->retention);
        EXPECT_FALSE(ring.auto_);
        EXPECT_EQ(ring.ring, "");
        EXPECT_EQ(ring.edge, 0.15 * inch);
        ASSERT_TRUE(ring.groove);
        // The groove is held as a diameter and a width. A depth of 0.04 in a side takes the 1.334
        // in bore to 1.414 in.
        EXPECT_EQ((*ring.groove)[0], bore + 2 * (0.04 * inch));
        EXPECT_EQ((*ring.groove)[1], 0.056 * inch);
        EXPECT_EQ(c->seal.dash, "-215");
        EXPECT_EQ(c->seal.count, 1u);
        EXPECT_EQ(c->overlap, 0.0);
        EXPECT_EQ(c->fit_clearance, 0.0003556);
    }
    // A washer is optional on each end separately: the forward ring has none, the aft one has
    // 0.101 in.
    EXPECT_FALSE(std::get<SnapRing>(d.forward.retention).washer);
    EXPECT_EQ(std::get<SnapRing>(d.aft.retention).washer, 0.0025654);
    ASSERT_TRUE(d.reference);
    EXPECT_EQ(*d.reference,
              (MakerCase{"Loki Research", "38/480", 1.212 * inch, 9.1 * inch, true, find_reference_case("loki-38")->notes}));
    EXPECT_TRUE(d.notes.starts_with("Loki Research 38/480, from the maker's published data. Published: "));
    EXPECT_NE(d.notes.find(" Loki Research publishes no pressure rating. The motor loads are typed-in placeholders: "
                           "enter the reload's MEOP. Every source is in docs/research/loki_all.md ("),
              std::string::npos);

    // Without a published groove: the catalog ring nearest the 1.939 in bore,
    // in a half-wall groove.
    const CaseDesign l54 = make("loki-54:54/2000");
    const auto& ring = std::get<SnapRing>(l54.aft.retention);
    EXPECT_EQ(ring.ring, "HO-193");
    const RetainingRing* ho193 = nullptr;
    for (const RetainingRing& r : catalog_table().rings) {
        if (r.id == "HO-193") ho193 = &r;
    }
    ASSERT_NE(ho193, nullptr);
    // Half of the 0.094 in wall on each side adds one full wall to the diameter: 1.939 + 0.094 =
    // 2.033 in. The width is taken from the catalog ring, which is why the ring is looked up by
    // name above.
    EXPECT_EQ((*ring.groove)[0], (2.127 * inch - 2 * (0.094 * inch)) + 0.094 * inch);
    EXPECT_EQ((*ring.groove)[1], ho193->groove_w);
    EXPECT_EQ(l54.aft.fit_clearance, 0.0000508);

    const CaseDesign amw = make("amw-98:98-17500");
    EXPECT_FALSE(amw.reference->rated);
    EXPECT_TRUE(amw.notes.ends_with("Every source is in docs/research/amw_cases.md."));

    // Metric hardware asked for makes no difference to a reference design.
    EXPECT_EQ(make("loki-76", Hardware::metric), make("loki-76"));
    EXPECT_EQ(make("loki-76").name, "Loki Research 76/3600");
}

// Every preset and every reference reload gives a design that validates and
// whose two ends lay out.
TEST(TemplateDesign, EveryTemplateValidatesAndLaysOut) {
    // By the counts in the Tables test this makes 11 presets and 34 reloads, 45 ids, tried with
    // both kinds of hardware: 90 designs and 180 ends. A new table row is covered without any
    // change here.
    std::vector<std::string> ids;
    for (const SizePreset& p : size_presets()) ids.push_back(p.key);
    for (const ReferenceCase& r : reference_cases()) {
        for (const ReferenceReload& l : r.reloads) ids.push_back(r.key + ":" + l.name);
    }
    for (const std::string& id : ids) {
        for (const Hardware h : {Hardware::imperial, Hardware::metric}) {
            SCOPED_TRACE(id + (h == Hardware::metric ? " metric" : ""));
            const CaseDesign d = make(id, h);
            const auto valid = validate_design(d);
            EXPECT_TRUE(valid) << (valid ? "" : valid.error());
            // The returned layout is not needed; the expectations inside the helper report an end
            // that cannot be laid out.
            laid_out(d, 0);
            laid_out(d, 1);
        }
    }
}

// The aft end by tube size: a carrier up to 5.5 in, an integral nozzle with a
// graphite insert above.
TEST(TemplateDesign, AftEndBySize) {
    CaseDesign d = make("5in");
    EXPECT_FALSE(d.nozzle.integral);
    EXPECT_FALSE(d.nozzle.insert);

    // The tube is changed under a finished design, so the aft end has to be laid out again before
    // the nozzle fits it. Exactly 5.5 in still gets a carrier, which makes the limit inclusive.
    d.tube.od = 5.5 * inch;
    d.tube.wall = 0.25 * inch;
    ASSERT_TRUE(lay_out_template_aft(d));
    EXPECT_FALSE(d.nozzle.integral);

    const auto six = preset_design(SizePreset{"6.5in", "6.5 in", 6.5 * inch}, Hardware::imperial);
    ASSERT_TRUE(six) << six.error();
    EXPECT_EQ(six->tube.stock, "om-6061-6.5x0.25");
    EXPECT_TRUE(six->nozzle.integral);
    ASSERT_TRUE(six->nozzle.insert);
    EXPECT_EQ(six->nozzle.insert->material, "graphite-iso");
    // Twice the throat diameter leaves at least half a throat diameter of graphite on each side.
    EXPECT_GE(six->nozzle.insert->outer_d, 2 * six->nozzle.throat_d);
    ASSERT_TRUE(six->nozzle.insert->start);
}

// A carrier the search found passes its tests again, recomputed here from
// the layout.
TEST(NozzleCarrier, FoundCarrierPassesItsTests) {
    // Counts the designs that really had a carrier. Ids with an integral nozzle are skipped, and
    // without the minimum of five at the end a change that made them all integral would pass with
    // nothing checked.
    int carriers = 0;
    for (const char* id : {"29mm", "38mm", "54mm", "75mm", "98mm", "4in", "5in", "loki-38", "loki-76", "amw-98:98-11000"}) {
        SCOPED_TRACE(id);
        const CaseDesign d = make(id);
        if (d.nozzle.integral) continue;  // no carrier fitted this size
        ++carriers;
        const ClosureLayout aft = laid_out(d, 1);
        const ClosureGeometry& g = aft.layout;
        const double o = d.nozzle.outer_d;
        // Throat wall: at least 1/8 in round the throat.
        EXPECT_GE(o / 2 - d.nozzle.throat_d / 2, 0.125 * inch - 1e-9);
        // Carrier wall under the closure's O-ring grooves: at least 3/32 in.
        ASSERT_TRUE(g.nozzle_bore);
        // The wall is taken two ways: from the plug diameter less the gland depth, and from the
        // third value of each laid-out seal, the diameter left at the groove. The 1e-9 m slack
        // absorbs rounding where the search stops right at a limit.
        EXPECT_GE((g.plug_d - *g.nozzle_bore) / 2 - aft.gland.depth, 3.0 / 32 * inch - 1e-9);
        for (const auto& seal : g.seals) EXPECT_GE((seal[2] - *g.nozzle_bore) / 2, 3.0 / 32 * inch - 1e-9);
        // Ledge: 3/32 in of aluminium under a plain nozzle, or a graphite
        // contact band of 5/64 in that bears the nozzle's load.
        if (!g.graphite) {
            ASSERT_TRUE(g.lip_hole);
            EXPECT_GE((*g.nozzle_bore - *g.lip_hole) / 2, 3.0 / 32 * inch - 1e-9);
        } else {
            // These are radii: their plain difference is the width of the band, and π(outer² −
            // inner²) is its area.
            const auto [inner, outer] = g.graphite->contact;
            EXPECT_GE(outer - inner, 5.0 / 64 * inch - 1e-9);
            const double t = wall_temp_limit(d);
            // The band can carry no more than the weaker of the two materials in contact, both
            // taken at the wall temperature limit for half an hour.
            const double fbru = std::fmin(allowables_at(*material_by_key(d.nozzle.material), t, 0.5).fbru,
                                          allowables_at(*material_by_key(d.aft.material), t, 0.5).fbru);
            const double bearing = std::numbers::pi * (outer * outer - inner * inner) * fbru;
            // Chamber pressure is taken over the nozzle's full outer diameter, not less the
            // throat, then multiplied by the ultimate factor. The bearing strength has to exceed
            // that by 3 %.
            const double load = std::numbers::pi / 4 * d.loads.meop * o * o * d.factors.df_ultimate;
            EXPECT_GE(bearing / load, 1.03);
        }
        // Nozzle walls: 1/16 in along the nose and round its O-ring groove.
        ASSERT_TRUE(g.carried);
        // Having no wall to measure along the nose is a valid answer and skips the check.
        if (auto least = least_wall_over_length(*g.carried)) {
            EXPECT_GE(*least, 0.0625 * inch - 1e-9);
        }
        if (g.nozzle_seal) {
            const auto [z, w, dia] = *g.nozzle_seal;
            EXPECT_GE(least_wall_in_window(*g.carried, g.face, g.plate, z, w, dia), 0.0625 * inch - 1e-9);
        }
    }
    EXPECT_GE(carriers, 5);
}

// ---------------------------------------------------------------- aft layouts

TEST(AftLayouts, NoDivergingConeSkipsTheShoulder) {
    CaseDesign d = make("54mm");
    // An exit equal to the throat leaves no diverging cone for a shoulder to sit on. The integral
    // flag, catalog name and insert are set on purpose, so that the search has something to clear.
    d.nozzle.exit_d = d.nozzle.throat_d;
    d.nozzle.integral = true;
    d.nozzle.catalog = "N-1";
    d.nozzle.insert = ThroatInsert{"graphite-iso", 0.03, 0.02, std::nullopt};
    // Copied after the edits above, then given just the changes expected from the search: not
    // integral, no insert, no catalog name. Comparing the whole nozzle shows that a fruitless
    // search leaves its dimensions alone.
    Nozzle before = d.nozzle;
    static constexpr std::array<bool, 1> SHOULDER = {true};
    const auto found = search_nozzle_carrier(d, SHOULDER);
    // Two outcomes are kept apart: an error means the search could not run, while false means it
    // ran and no carrier fitted.
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    before.integral = false;
    before.insert.reset();
    before.catalog.reset();
    EXPECT_EQ(d.nozzle, before);
}

// How far the carrier search steps down, seen through the O-ring choices it
// leaves behind: the closure's ring at the bore, and one nozzle ring for each
// carrier diameter laid out (each has its own nozzle bore).
std::size_t diameters_laid_out(CaseDesign& d, std::span<const bool> shoulders, bool& found) {
    // This cache is shared by the whole process and filled by earlier tests, so old choices would
    // be counted too if it were not emptied first. The inner braces release the lock before the
    // search starts, since the search itself adds to the cache.
    auto& cache = oring_choice_cache();
    {
        std::lock_guard hold(cache.lock);
        cache.choices.clear();
    }
    const auto r = search_nozzle_carrier(d, shoulders);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    found = r && *r;
    std::lock_guard hold(cache.lock);
    // One entry is the closure's own ring; the rest are nozzle rings, one for each diameter tried.
    return cache.choices.size() - 1;
}

TEST(AftLayouts, HowFarTheCarrierSearchGoes) {
    // The metric 54 mm template: the first carrier diameter is 36 mm; its
    // wall under the closure's O-ring holds from 35 mm down.
    static constexpr std::array<bool, 1> FLUSH = {false};
    const CaseDesign base = make("54mm", Hardware::metric);
    bool found = false;
    CaseDesign d = base;
    // Steps of 0.5 mm: 36, 35.5 and 35 mm make three, and the third one passes.
    EXPECT_EQ(diameters_laid_out(d, FLUSH, found), 3u);
    EXPECT_TRUE(found);
    EXPECT_NEAR(d.nozzle.outer_d, 0.035, 1e-12);

    // A throat so wide that throat + 1/4 in = 35.2 mm: the search goes down
    // past the failing walls of 36 and 35.5 mm and stops there, keeping the
    // first diameter's nozzle.
    d = base;
    // The throat is 28.85 mm, and adding 6.35 mm gives the smallest carrier allowed, 35.2 mm. The
    // next step, 35 mm, is below it, so two diameters are laid out. The exit is kept 1.1 times
    // wider so that there is still a cone.
    d.nozzle.throat_d = 0.0352 - 0.00635;
    d.nozzle.exit_d = 1.1 * d.nozzle.throat_d;
    EXPECT_EQ(diameters_laid_out(d, FLUSH, found), 2u);
    EXPECT_FALSE(found);
    EXPECT_NEAR(d.nozzle.outer_d, 0.036, 1e-12);

    // A 20 mm throat: at 35 mm the wall holds but another test fails, and no
    // smaller carrier is tried.
    d = base;
    // Here the smallest allowed carrier would be 26.35 mm, so the throat is not what ends the
    // search at 35 mm.
    d.nozzle.throat_d = 0.02;
    d.nozzle.exit_d = 0.022;
    EXPECT_EQ(diameters_laid_out(d, FLUSH, found), 3u);
    EXPECT_FALSE(found);
    EXPECT_NEAR(d.nozzle.outer_d, 0.036, 1e-12);
}

TEST(AftLayouts, GraphiteGradeAndOnePiece) {
    struct Case {
        std::string aft;
        std::string nozzle;
        std::string grade;
    };
    // The aft closure's own grade wins if it is a known graphite, then the nozzle's, and failing
    // both the choice falls back to graphite-iso. An unknown name with the right prefix does not
    // count, and neither does a material that is not graphite.
    const std::vector<Case> cases = {
        {"graphite-atj", "graphite-iso", "graphite-atj"},
        {"graphite-xyz", "graphite-atj", "graphite-atj"},
        {"graphite-xyz", "graphite-abc", "graphite-iso"},
        {"6061-T6", "graphite", "graphite"},
        {"6061-T6", "glass-phenolic", "graphite-iso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aft + " " + c.nozzle);
        CaseDesign d = make("38mm");
        d.aft.material = c.aft;
        d.nozzle.material = c.nozzle;
        // Given values first, so that the checks below show them being cleared rather than never
        // having been set.
        d.nozzle.shoulder = 0.01;
        d.nozzle.catalog = "N-1";
        EXPECT_EQ(choose_graphite_grade(d), c.grade);
        apply_one_piece_layout(d);
        EXPECT_EQ(d.aft.material, c.grade);
        EXPECT_FALSE(d.aft.insulation);
        EXPECT_TRUE(d.nozzle.integral);
        EXPECT_FALSE(d.nozzle.insert);
        EXPECT_FALSE(d.nozzle.shoulder);
        EXPECT_FALSE(d.nozzle.catalog);
    }
}

TEST(AftLayouts, ReplaceAftPins) {
    struct Case {
        ScrewHead head;
        Hardware hardware;
        double od;
        std::string size;  // after
    };
    // The size changes at 0.0635 m, or 2.5 in, which already belongs to the larger screw; 0.0634 m
    // still gets the smaller one. Screws with other heads keep their size whatever the tube.
    const std::vector<Case> cases = {
        {ScrewHead::dowel_pin, Hardware::imperial, 0.05, "8-32"},
        {ScrewHead::dowel_pin, Hardware::imperial, 0.0635, "1/4-20"},
        {ScrewHead::dowel_pin, Hardware::metric, 0.0634, "M4x0.7"},
        {ScrewHead::dowel_pin, Hardware::metric, 0.1, "M6x1.0"},
        {ScrewHead::button, Hardware::imperial, 0.1, "1/8 pin"},
        {ScrewHead::socket_cap, Hardware::imperial, 0.1, "1/8 pin"},
    };
    for (const auto& c : cases) {
        CaseDesign d = make("38mm");
        d.hardware = c.hardware;
        d.tube.od = c.od;
        d.aft.retention = Screws{false, "1/8 pin", 8, 1, 2, 3, c.head, ShearPlane::shank, 1.5};
        replace_aft_pins(d);
        const auto& s = std::get<Screws>(d.aft.retention);
        EXPECT_EQ(s.size, c.size);
        if (c.head == ScrewHead::dowel_pin) {
            // Pins become button-head screws sheared through the threads, with automatic sizing
            // switched on. The count, the positions and the last factor carry over unchanged.
            EXPECT_EQ(s, (Screws{true, c.size, 8, 1, 2, 3, ScrewHead::button, ShearPlane::threads, 1.5}));
        } else {
            EXPECT_EQ(s, (Screws{false, "1/8 pin", 8, 1, 2, 3, c.head, ShearPlane::shank, 1.5}));
        }
    }
    CaseDesign ring = make("loki-38");
    const Retention before = ring.aft.retention;
    // An end held by a snap ring has no pins, so the call must leave it alone.
    replace_aft_pins(ring);
    EXPECT_EQ(ring.aft.retention, before);
}

TEST(AftLayouts, WordsAndAftChecks) {
    // A key counts as graphite if it is the bare word or starts with "graphite-", even for a
    // made-up grade. Other keys give the library's name, or themselves when the library has none.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"graphite", "graphite"},
        {"graphite-iso", "graphite"},
        {"graphite-made-up", "graphite"},
        {"graphit", "graphit"},
        {"6061-T6", material_by_key("6061-T6")->name},
        {"unobtainium", "unobtainium"},
    };
    for (const auto& [key, word] : words) EXPECT_EQ(material_word(key), word) << key;

    struct Case {
        std::string id;
        std::string part;
        bool aft;
    };
    // Either sign is enough: an id starting with "aft." or a part that belongs to the aft end.
    // Both are case-sensitive, and the dot is needed, so "aftx" on the tube is not an aft check.
    const std::vector<Case> checks = {
        {"aft.lip_ledge", "Forward closure", true},
        {"tube.hoop_u", "Aft closure", true},
        {"x", "Nozzle", true},
        {"x", "Carried nozzle body", true},
        {"fwd.screw.shear_u", "Forward closure", false},
        {"aftx", "Tube", false},
        {"Aft.x", "aft closure", false},
    };
    for (const auto& c : checks) EXPECT_EQ(is_aft_check(c.id, c.part), c.aft) << c.id << " " << c.part;
}

TEST(AftLayouts, Descriptions) {
    CaseDesign d = make("54mm");
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.carried);
    // The wording follows the layout passed in rather than the design, so changing the layout
    // alone switches between the shoulder and the exit-face sentence.
    aft.layout.carried->shoulder = 0.01;
    aft.layout.carried->protrusion = 0.0254;
    const std::string name = material_by_key("6061-T6")->name;
    EXPECT_EQ(describe_aft_layout(d, aft),
              "The aft closure is a " + name +
                  " carrier (the screws thread into it). The graphite nozzle sits in its bore, its shoulder on the "
                  "carrier's ledge, so chamber pressure pushes the nozzle onto aluminium; nothing is screwed into the "
                  "nozzle. Its exit cone stands 1.000 in (25.40 mm) out past the end of the case.");
    aft.layout.carried->shoulder = 0;
    // A tenth of a millimetre is too little to mention, and the sentence about the exit cone
    // disappears.
    aft.layout.carried->protrusion = 0.0001;
    std::get<Screws>(d.aft.retention).head = ScrewHead::dowel_pin;
    EXPECT_EQ(describe_aft_layout(d, aft),
              "The aft closure is a " + name +
                  " carrier (the pins go into it). The graphite nozzle sits in its bore, its exit face on the carrier's "
                  "ledge, so chamber pressure pushes the nozzle onto aluminium; nothing is screwed into the nozzle.");

    CaseDesign ring = make("loki-38");
    apply_one_piece_layout(ring);
    // An empty layout will do here, because a one-piece or integral nozzle is described from the
    // design alone.
    EXPECT_EQ(describe_aft_layout(ring, ClosureLayout{}),
              "The aft closure is the nozzle itself, one piece of graphite; a snap ring holds it in.");

    CaseDesign insert = make("6in");
    // A half degree shows as 12° in the text, not 13°.
    insert.nozzle.div_half_angle = 12.5;
    insert.aft.retention = Bonded{};
    EXPECT_EQ(describe_aft_layout(insert, ClosureLayout{}),
              "The aft closure is a " + name +
                  " nozzle body (it is bonded in) with a graphite throat insert. The insert bears on a shoulder in the "
                  "body at its aft end, and the body's exit cone carries on from the insert's at the same 12° "
                  "half-angle.");
    insert.aft.retention = Thread{};
    EXPECT_NE(describe_aft_layout(insert, ClosureLayout{}).find("(it screws into the tube)"), std::string::npos);
}

}  // namespace
}  // namespace vessora
