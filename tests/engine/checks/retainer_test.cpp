/*
 * Works out by hand the loads, areas and stresses behind the rows for threaded retainers and for
 * washers, and compares them with the rows of the same ids. Each test takes a design, lays out its
 * ends with laid_out, sometimes edits the returned layout, and hands both to checked. The expected
 * values read their dimensions from that same layout, so what is tested is the arithmetic of the
 * checks and not how the layout was sized. Lengths are in metres except inside the thread-area
 * formulas, which work in inches.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/util.hpp"
#include "engine/checks.hpp"
#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;

// Separate retainers at both ends on a 1/12 in pitch, 0.5 in engaged.
CaseDesign retained_design() {
    CaseDesign d = base_design();
    Thread t = thread(true);
    // The pitch must be set before t is assigned to the two ends, because each holds its own copy.
    // With 0.5 in engaged it gives 0.5 × 12 = 6 threads.
    t.pitch = inch / 12;
    d.forward.retention = t;
    d.aft.retention = d.forward.retention;
    return d;
}

// 293.15 K is 20 °C. The exposure time comes from the design, so the strengths expected here are
// derated for the same hours as the design asks for.
Allowables at_room(const Material& m, const CaseDesign& d) { return allowables_at(m, 293.15, d.factors.exposure_h); }

// The FED-STD-H28 shear areas (in²) of a UN thread of major D, pitch P and
// engagement LE (in) at the class 2A and 2B limits, as Machinery's Handbook
// writes them.
struct H28 {
    // The tests pair the internal area with the tube's strength and the external area with the
    // retainer's.
    double internal, external;
};
H28 h28_areas(double d, double p, double le) {
    const double n = 1 / p;
    // The constants hold for inches only, so callers divide by inch first. This is the class 2
    // pitch-diameter tolerance of the external thread; the allowance es is 0.3 of it and the
    // internal thread's tolerance 1.3 of it.
    const double td2 = 0.0015 * std::cbrt(d) + 0.0015 * std::sqrt(le) + 0.015 * std::pow(p, 2.0 / 3.0);
    const double es = 0.3 * td2;
    const double e_basic = d - 0.649519 * p;
    const double ds_min = d - es - 0.06 * std::pow(p, 2.0 / 3.0);  // external major, least
    const double en_max = e_basic + 1.3 * td2;                     // internal pitch diameter, greatest
    const double kn_max = d - 1.082532 * p + (0.25 * p - 0.4 * p * p);  // internal minor, greatest
    const double es_min = e_basic - es - td2;                            // external pitch diameter, least
    // Each area is the number of engaged threads, n · le, times a circumference times the thread's
    // width there: half a pitch at the pitch line, plus tan 30° times the diameter difference. For
    // d = 3, p = 1/12 and le = 0.5, the internal area is π · 6 · 2.9867 · 0.0607 ≈ 3.42 in² and
    // the external π · 6 · 2.9278 · 0.0475 ≈ 2.62 in².
    return {pi * n * le * ds_min * (1 / (2 * n) + 0.57735 * (ds_min - en_max)),
            pi * n * le * kn_max * (1 / (2 * n) + 0.57735 * (es_min - kn_max))};
}

TEST(RetainerRows, AftNozzleRetainer) {
    const CaseDesign d = retained_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const ClosureLayout aft = laid_out(d, 1);
    // Stops the test here if the layout has no retainer, since the next line dereferences it. The
    // reference ret then points into aft, which has to stay in scope and unchanged.
    ASSERT_TRUE(aft.layout.retainer);
    const RetainerLayout& ret = *aft.layout.retainer;
    const std::vector<CheckRow> rows = checked(d, fwd, aft);
    const std::vector<std::string> order = {
        "aft.thread.case_u",      "aft.thread.case_y",    "aft.thread.retainer_u", "aft.thread.retainer_y",
        "aft.thread.engaged",     "aft.thread.root_wall", "aft.thread.root_u",     "aft.thread.root_y",
        "aft.retainer.seat_y",    "aft.retainer.ledge_u", "aft.retainer.ledge_y",  "aft.retainer.wall",
        "aft.retainer.ledge_w",   "aft.retainer.bend_u",  "aft.retainer.bend_y"};
    // The ids are collected prefix by prefix, thread rows first, so the comparison fixes the order
    // within each group but not how the two groups are interleaved in the full list.
    std::vector<std::string> got = row_ids(rows, "aft.thread");
    for (const std::string& id : row_ids(rows, "aft.retainer")) got.push_back(id);
    EXPECT_EQ(got, order);

    const Allowables tube = at_room(*resolve_tube_material(d), d);
    const Allowables r = at_room(*material_by_key(ret.material), d);
    const Allowables c = at_room(*material_by_key("6061-T6"), d);
    // Converted to inches for the formulas; the areas come back in in² and are multiplied by in2
    // below to meet strengths in Pa.
    const H28 a = h28_areas(ret.major_d / inch, ret.pitch / inch, ret.engagement / inch);
    const double in2 = inch * inch;
    const double bore = 2.75 * inch;
    const double seal = joint_pressure * pi / 4 * bore * bore;
    const double thrust = thrust_per_pressure(d).value * joint_pressure;
    // The thread carries the pressure on the bore plus the thrust. The parts of the retainer see
    // only one of them: the seat row takes the thrust, the ledge and bending rows the seal force.
    const double load = seal + thrust;
    const double od = 3.0 * inch;
    // The tube's metal left outside the thread's major diameter, which carries the axial load at
    // the root.
    const double a_net = pi * (od * od - ret.major_d * ret.major_d) / 4;
    // The ledge bears out to the smaller of the plug and the retainer's thread minor diameter,
    // less 0.020 in on the diameter.
    const double ledge = std::min(aft.layout.plug_d, ret.ext_minor_d) - 0.020 * inch;
    const double pa = ret.pitch_d / 2;
    // The cap on the hole radius keeps the annulus from vanishing: at pb = 0.95 pa, pa² − pb² is
    // still 0.0975 pa², so the pressure below stays finite.
    const double pb = std::min(ret.bore / 2, 0.95 * pa);
    const double t = ret.spigot + ret.flange_w;
    // The seal force is spread evenly over the annulus between pb and pa, and the moment per unit
    // length becomes a stress through 6 M / t², with t the spigot and flange together.
    const double sigma = 6 * annular_plate_moments(pa, pb, seal / (pi * (pa * pa - pb * pb)), 0.33) / (t * t);
    struct Case {
        std::string id;
        double applied, allowable;
    };
    // Applied values carry the factor, 1.5 for ultimate and 1.25 for yield, and allowables do not.
    // Bearing between two parts takes the weaker material, and shear yield is 0.577 of Fty. The
    // engaged, wall and ledge-width rows compare a geometric value with a minimum, so no factor
    // enters.
    const Case cases[] = {
        {"aft.thread.case_u", 1.5 * load, tube.fsu * a.internal * in2},
        {"aft.thread.case_y", 1.25 * load, 0.577 * tube.fty * a.internal * in2},
        {"aft.thread.retainer_u", 1.5 * load, r.fsu * a.external * in2},
        {"aft.thread.retainer_y", 1.25 * load, 0.577 * r.fty * a.external * in2},
        {"aft.thread.engaged", 6, 6},
        {"aft.thread.root_wall", (od - ret.major_d) / 2, 0.05 * inch},
        {"aft.thread.root_u", 1.5 * load / a_net, tube.ftu},
        {"aft.retainer.seat_y", 1.25 * thrust,
         pi / 4 * (od * od - (ret.major_d + ret.pitch) * (ret.major_d + ret.pitch)) * std::min(tube.fty, r.fty)},
        {"aft.retainer.ledge_u", 1.5 * seal, pi / 4 * (ledge * ledge - ret.bore * ret.bore) * std::min(r.fbru, c.fbru)},
        {"aft.retainer.ledge_y", 1.25 * seal, pi / 4 * (ledge * ledge - ret.bore * ret.bore) * std::min(r.fbry, c.fbry)},
        {"aft.retainer.wall", (ret.undercut_d - ret.bore) / 2, inch / 16},
        {"aft.retainer.ledge_w", (ledge - ret.bore) / 2, inch / 16},
        {"aft.retainer.bend_u", 1.5 * sigma, r.ftu},
        {"aft.retainer.bend_y", 1.25 * sigma, r.fty},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const CheckRow& row = find_row(rows, k.id);
        EXPECT_NEAR(row.applied, k.applied, 1e-9 * std::fabs(k.applied));
        EXPECT_NEAR(row.allowable, k.allowable, 1e-9 * k.allowable);
        EXPECT_EQ(row.help, "help-thread");
    }
    // 0.5 in on a 1/12 in pitch sits at its limit of six threads and passes.
    EXPECT_TRUE(find_row(rows, "aft.thread.engaged").pass);

    // The tube's rows name the closure; the retainer's are the nozzle retainer's.
    EXPECT_EQ(find_row(rows, "aft.thread.case_u").part, "Tube");
    EXPECT_EQ(find_row(rows, "aft.thread.case_u").name, "Tube thread shear, Aft closure (ultimate)");
    EXPECT_EQ(find_row(rows, "aft.thread.root_y").name, "Tube at the thread root, axial and hoop (Aft closure)");
    EXPECT_EQ(find_row(rows, "aft.thread.retainer_u").part, "Nozzle retainer");
    EXPECT_EQ(find_row(rows, "aft.retainer.ledge_u").name, "Retainer ledge bearing the nozzle (ultimate)");
    EXPECT_EQ(find_row(rows, "aft.retainer.ledge_y").name, "Retainer ledge bearing the nozzle (yield)");
    EXPECT_TRUE(find_row(rows, "aft.thread.case_u")
                    .basis.starts_with(fmt::format("{} 0.500 in engaged, An ", ret.callout_internal)));

    // The root's von Mises of the axial and the flanks' hoop stress.
    const double t_root = (od - ret.major_d) / 2;
    const double sa = load / a_net;
    // The 30° flanks turn the axial load into a radial one of tan 30° times its size. Spread over
    // the pitch cylinder along the engagement it acts as a pressure, and D / 2t makes that a hoop
    // stress in the wall left at the root.
    const double sh = std::tan(pi / 6) * load / (pi * (ret.major_d - 0.649519 * ret.pitch) * ret.engagement) *
                      ret.major_d / (2 * t_root);
    EXPECT_NEAR(find_row(rows, "aft.thread.root_y").applied, 1.25 * std::sqrt(sa * sa - sa * sh + sh * sh), 1e-3);

    // Every row of the section carries the notes of the tube, retainer and closure materials.
    const std::vector<std::string> notes =
        strength_notes(*resolve_tube_material(d), tube, std::nullopt);
    for (const CheckRow& row : rows) {
        if (!row.id.starts_with("aft.thread") && !row.id.starts_with("aft.retainer")) continue;
        for (const std::string& note : notes) {
            // Looks for each note anywhere in the row's list, so a row may hold further notes in
            // any order.
            EXPECT_NE(std::find(row.unverified.begin(), row.unverified.end(), note), row.unverified.end()) << row.id;
        }
    }
}

// The design stays the same through all three runs and only the aft layout is edited, so a change
// in the rows comes from the retainer's layout alone.
TEST(RetainerRows, ForwardCapAndEdges) {
    const CaseDesign d = retained_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const ClosureLayout aft = laid_out(d, 1);
    std::vector<CheckRow> rows = checked(d, fwd, aft);
    // The cap's face bears the bulkhead; no exit hole, so no wall or ledge-width rows.
    EXPECT_EQ(row_ids(rows, "fwd.retainer"), (std::vector<std::string>{"fwd.retainer.seat_y", "fwd.retainer.ledge_u",
                                                                        "fwd.retainer.ledge_y", "fwd.retainer.bend_u",
                                                                        "fwd.retainer.bend_y"}));
    EXPECT_EQ(find_row(rows, "fwd.retainer.ledge_u").name, "Cap face bearing the bulkhead (ultimate)");
    EXPECT_EQ(find_row(rows, "fwd.thread.retainer_u").part, "Forward cap");
    EXPECT_EQ(find_row(rows, "fwd.thread.case_y").name, "Tube thread shear, Forward closure (yield)");

    // A flange OD that is not a number bears out to the tube's least OD; a
    // retainer whose thread minor is past the plug bears out to the plug.
    ClosureLayout odd = aft;
    odd.layout.retainer->flange_od = std::numeric_limits<double>::quiet_NaN();
    // 10 mm past the plug, so the smaller of the two diameters is now plug_d.
    odd.layout.retainer->ext_minor_d = odd.layout.plug_d + 0.01;
    rows = checked(d, fwd, odd);
    // Refers to the edited copy, not to aft, so the values below include the changes just made.
    const RetainerLayout& ret = *odd.layout.retainer;
    const double od = 3.0 * inch;
    const double di = ret.major_d + ret.pitch;
    const Allowables tube = at_room(*resolve_tube_material(d), d);
    const Allowables r = at_room(*material_by_key(ret.material), d);
    EXPECT_NEAR(find_row(rows, "aft.retainer.seat_y").allowable,
                pi / 4 * (od * od - di * di) * std::min(tube.fty, r.fty), 1e-6);
    const double ledge = odd.layout.plug_d - 0.020 * inch;
    EXPECT_NEAR(find_row(rows, "aft.retainer.ledge_w").applied, (ledge - ret.bore) / 2, 1e-15);

    // A retainer material the library lacks: no rows of the section, and the run goes on.
    odd = aft;
    // odd has just been reset from aft, so the material's name is the only difference left.
    odd.layout.retainer->material = "brass-360";
    rows = checked(d, fwd, odd);
    EXPECT_TRUE(row_ids(rows, "aft.thread").empty());
    EXPECT_TRUE(row_ids(rows, "aft.retainer").empty());
    EXPECT_TRUE(has_row(rows, "aft.plate_u"));
}

// ---------------------------------------------------------------- washer

CaseDesign washer_design() {
    CaseDesign d = base_design();
    SnapRing r = snap_ring("HO-275");
    r.washer = 0.002;
    // Only the aft end gets the ring and washer; the forward end keeps the retention of
    // base_design.
    d.aft.retention = r;
    return d;
}

TEST(WasherRows, BearingOnTheNozzleAndUnderTheRing) {
    const CaseDesign d = washer_design();
    const ClosureLayout fwd = laid_out(d, 0);
    ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.layout.washer);
    ASSERT_TRUE(aft.ring);
    aft.ring->thickness = 0.010 * inch;  // thinner than 0.020 in: floored in the areas, shown as it is
    const std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "aft.washer"),
              (std::vector<std::string>{"aft.washer.nozzle_u", "aft.washer.nozzle_y", "aft.washer.bearing_y"}));

    // No washer material named: 304 stainless.
    const Material& ss = *material_by_key("ss-304");
    const Allowables w = at_room(ss, d);
    const Allowables c = at_room(*material_by_key("6061-T6"), d);
    const auto [wt, w_od, w_id] = *aft.layout.washer;
    const double a_w = pi / 4 * (w_od * w_od - w_id * w_id);
    const double rb = 2.75 * inch / 2;
    const double tr = 0.020 * inch;
    // The ring bears on a band 0.020 in deep from the bore: π (1.375² − 1.355²) ≈ 0.172 in². The
    // unfloored 0.010 in would give only about 0.086 in².
    const double a_r = pi * (rb * rb - (rb - tr) * (rb - tr));
    const double load = joint_pressure * pi * rb * rb;
    EXPECT_NEAR(find_row(rows, "aft.washer.nozzle_u").allowable, std::min(w.fbru, c.fbru) * a_w, 1e-6);
    EXPECT_NEAR(find_row(rows, "aft.washer.nozzle_u").applied, 1.5 * load, 1e-6);
    EXPECT_NEAR(find_row(rows, "aft.washer.nozzle_y").allowable, std::min(w.fbry, c.fbry) * a_w, 1e-6);
    // Under the ring the washer's own yield bearing strength sets the limit, with no minimum
    // against a second material as in the nozzle rows.
    EXPECT_NEAR(find_row(rows, "aft.washer.bearing_y").allowable, w.fbry * a_r, 1e-6);
    EXPECT_EQ(find_row(rows, "aft.washer.bearing_y").basis,
              fmt::format("The ring's face, 0.010 in deep from the bore, on the {}, Fbry", ss.name));
    // The backing starts at the ring's inner edge, 2 · 1.355 = 2.710 in, or at the washer's hole
    // if that is larger.
    EXPECT_TRUE(find_row(rows, "aft.washer.nozzle_u")
                    .basis.contains(fmt::format("(the ring backs it out from Ø{} in)",
                                                fixed(2 * std::max(rb - tr, w_id / 2) / inch, 3))));

    // A washer material the library lacks: no washer rows.
    CaseDesign foil = d;
    // std::get throws unless the retention holds a SnapRing, which washer_design put there. The
    // layouts are reused, so they still have a washer and only the material lookup differs.
    std::get<SnapRing>(foil.aft.retention).washer_material = "tin-foil";
    EXPECT_TRUE(row_ids(checked(foil, fwd, aft), "aft.washer").empty());

    // A screwed end keeps no washer rows even when its layout has a washer.
    ClosureLayout screwed = laid_out(base_design(), 1);
    screwed.layout.washer = aft.layout.washer;
    EXPECT_TRUE(row_ids(checked(base_design(), fwd, screwed), "aft.washer").empty());
}

}  // namespace
}  // namespace vessora
