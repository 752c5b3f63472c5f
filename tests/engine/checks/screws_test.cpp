/*
 * Checks the rows for closures held by radial screws or pins: shear of the fastener, bearing,
 * tear-out and net section of the tube, shear-out and bearing of the closure, and the spacing,
 * edge and engagement rules. The earlier tests take the fixture design, mostly with an altered
 * layout or material, pick out one end's rows and compare them with formulas worked in the test.
 * The last two use layouts made by the engine: one checks that the values are plausible, the other
 * sweeps the fastener count and compares neighbouring counts with what `count_effect` promises.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/analyze.hpp"
#include "engine/checks.hpp"
#include "engine/heat.hpp"
#include "engine/sizing.hpp"
#include "tests/fixtures/failing_cases.hpp"
#include "tests/fixtures/joint_case.hpp"
#include "tests/fixtures/layout_designs.hpp"
#include "tests/fixtures/screwed_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double p = 1000 * 6894.757293168;  // 1000 psi

// A row of the screw and pin family at the end of `prefix` (the end's other
// families follow it).
bool screw_family(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix)) return false;
    const std::string_view rest = id.substr(prefix.size());
    // "screw" has no dot after it, so that "screws_in_graphite" is taken as well as
    // "screw.shear_u"; a tube or closure row needs its dot.
    return rest.starts_with("screw") || rest.starts_with("tube.") || rest.starts_with("closure.");
}

std::vector<CheckRow> forward_rows(const CaseDesign& d, const ClosureLayout& fwd) {
    std::vector<CheckRow> out;
    // The aft end is the fixture's layout, so differences between two results come from the design
    // or the forward layout. Rows keep the order of the whole table, which the id lists below
    // depend on.
    for (CheckRow& r : checked(d, fwd, screwed_layout(CaseEnd::aft))) {
        if (screw_family(r.id, "fwd.")) out.push_back(std::move(r));
    }
    return out;
}

const Material& library(std::string_view key) { return *material_by_key(key); }

// The screw joint worked by hand: the closure is pushed out over the bore, the
// load shared by the eight screws, each path rated at its strength.
TEST(ScrewJoint, AgainstHandReferences) {
    const CaseDesign d = screwed_design();
    const std::vector<CheckRow> rows = forward_rows(d, screwed_layout(CaseEnd::forward));
    EXPECT_EQ(row_ids(rows), (std::vector<std::string>{
                             "fwd.screw.shear_u", "fwd.screw.shear_y", "fwd.tube.bearing_u", "fwd.tube.bearing_y",
                             "fwd.tube.tearout_u", "fwd.tube.tearout_y", "fwd.tube.net_u", "fwd.tube.net_y",
                             "fwd.closure.shearout_u", "fwd.closure.bearing_u", "fwd.closure.bearing_y",
                             "fwd.screw.spacing", "fwd.screw.edge", "fwd.screw.engagement"}));

    const Material& screw = library("alloy-steel-a574");
    // The tube's strengths are those of its product form (here not known:
    // the lower of drawn and extruded); the closure's are the library's.
    const Material tube = *resolve_tube_material(d);
    const Material& al = library("6061-T6");
    const double bore = (3.0 - 0.25) * inch;
    // The end load is pressure over the bore: π/4 · 2.75² = 5.940 in², so 1000 psi pushes with
    // about 5940 lbf, or 742 lbf on each of 8 screws.
    const double a_load = pi / 4 * bore * bore;
    // Equal here because there is one row; `n` shares the load, while `n_row` is the number of
    // holes cut from one cross section.
    const double n = 8, n_row = 8;
    const double d_screw = 0.25 * inch;
    // 0.25 - 1.190729 / 20 = 0.1905 in at the thread root, which gives the 0.02849 in² quoted in
    // the shear row's text.
    const double root = d_screw - 1.190729 * inch / 20;
    const double hole = 0.257 * inch;
    const double e = 0.5 * inch;
    const double t = 0.125 * inch;
    const double le = 0.375 * inch;
    // Bearing strength is scaled by half of e/D: 0.5 · 0.5 / 0.257 = 0.973. The cap keeps a longer
    // edge from raising it above the tabulated strength.
    const double kb = std::min(0.5 * e / hole, 1.0);
    const double ro = 1.5 * inch, ri = ro - t;
    const double a_shear = 1.25 * inch - e - hole / 2;  // hole edge to the closure's inner face

    struct Case {
        std::string id;
        double allowable;  // the failure load of the path
        // False for the net section, which carries the whole end load across one cut through the
        // tube instead of a share per screw.
        bool per_fastener;
        double factor;
    };
    // Shear yield is taken as 0.577 of the tensile yield, and the net area is the tube's ring less
    // eight holes through the wall: 1.1290 - 0.2570 = 0.8720 in².
    const Case cases[] = {
        {"fwd.screw.shear_u", pi / 4 * root * root * screw.fsu, true, 1.5},
        {"fwd.screw.shear_y", pi / 4 * root * root * 0.577 * screw.fty, true, 1.25},
        {"fwd.tube.bearing_u", kb * tube.fbru * d_screw * t, true, 1.5},
        {"fwd.tube.bearing_y", kb * tube.fbry * d_screw * t, true, 1.25},
        {"fwd.tube.tearout_u", 2 * t * (e - hole / 2) * tube.fsu, true, 1.5},
        {"fwd.tube.tearout_y", 2 * t * (e - hole / 2) * 0.577 * tube.fty, true, 1.25},
        {"fwd.tube.net_u", (pi * (ro * ro - ri * ri) - n_row * hole * t) * tube.ftu, false, 1.5},
        {"fwd.tube.net_y", (pi * (ro * ro - ri * ri) - n_row * hole * t) * tube.fty, false, 1.25},
        {"fwd.closure.shearout_u", 2 * a_shear * le * al.fsu, true, 1.5},
        {"fwd.closure.bearing_u", d_screw * le * al.fbru, true, 1.5},
        {"fwd.closure.bearing_y", d_screw * le * al.fbry, true, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CheckRow& r = find_row(rows, c.id);
        const double share = c.per_fastener ? n : 1;
        EXPECT_EQ(r.quantity, Quantity::force);
        EXPECT_NEAR(r.allowable, c.allowable, 1e-9 * c.allowable);
        EXPECT_NEAR(r.applied, c.factor * p * a_load / share, 1e-9 * r.applied);
        EXPECT_EQ(r.factor, c.factor);
        ASSERT_TRUE(r.capacity);
        // The pressure at which the factored load equals the strength. For screw shear 0.02849 in²
        // · 102 ksi is about 2906 lbf, so 8 · 2906 / (5.940 · 1.5) comes to about 2610 psi; the
        // test pressure drops out.
        EXPECT_NEAR(*r.capacity, share * c.allowable / (a_load * c.factor), 1e-9 * *r.capacity);
        EXPECT_EQ(r.part, "Forward closure");
        EXPECT_FALSE(r.formula.empty());
        EXPECT_EQ(r.strengths.size(), 1u);
    }

    const CheckRow& shear = find_row(rows, "fwd.screw.shear_u");
    EXPECT_EQ(shear.basis, "8 1/4-20 screws, single shear through the thread root, Fsu 102 ksi");
    EXPECT_EQ(shear.formula, "p = n · Fsu · A / A_load   (single shear)");
    EXPECT_EQ(shear.inputs,
              (std::vector<CheckInput>{
                  {"Shear area", "0.02849 in² through the thread root of a 1/4-20 screw"},
                  {"Shear planes", "1 per screw"},
                  {"Temperature", "20 °C, the forward closure"},
                  {"Fasteners", "8 × 1/4-20 in 1 row of 8, each taking 1/8 of the end load"},
                  {"End load", "p × π/4 × Ø2.750² = p × 5.940 in² (the closure O-ring seals on the as-bought bore, "
                               "at the largest the stock tolerance allows)"},
              }));
    EXPECT_EQ(shear.strengths[0].what, "Fsu");
    EXPECT_EQ(shear.strengths[0].material, screw.name);
    const CheckRow& bearing = find_row(rows, "fwd.tube.bearing_u");
    EXPECT_EQ(bearing.basis, "Fbru at e/D = 1.95 (20 °C), on the screw's Ø0.250 in");
    EXPECT_EQ(input(bearing, "kb"),
              "0.973 = min(e/D ÷ 2, 1): MMPDS bearing values are for e/D = 2.0, scaled straight down below it");
    EXPECT_EQ(input(bearing, "Wall used"), "nominal wall 0.1250 in");
    EXPECT_EQ(input(bearing, "Temperature"), "20 °C, the tube wall at the forward end");
    EXPECT_EQ(input(find_row(rows, "fwd.tube.tearout_u"), "Shear area"), "2 × 0.1250 in × (0.5000 in − 0.2570 in/2) = 0.09287 in²");
    EXPECT_EQ(input(find_row(rows, "fwd.tube.net_u"), "Net area"),
              "π(1.5000² − 1.3750²) − 8 × 0.2570 in × 0.1250 in = 0.87201 in²");
    EXPECT_EQ(find_row(rows, "fwd.closure.bearing_u").name, "Closure thread bearing (ultimate)");

    // Geometry rules: pitch over hole on the nominal OD, e/D, engagement over d.
    EXPECT_NEAR(find_row(rows, "fwd.screw.spacing").applied, pi * 3.0 / (8 * 0.257), 1e-12);
    EXPECT_NEAR(find_row(rows, "fwd.screw.edge").applied, 0.5 / 0.257, 1e-12);
    EXPECT_NEAR(find_row(rows, "fwd.screw.engagement").applied, 1.5, 1e-12);
    for (std::string_view id : {"fwd.screw.spacing", "fwd.screw.edge", "fwd.screw.engagement"}) {
        const CheckRow& r = find_row(rows, id);
        // Rules of shape have no load path: they carry a lower limit but no capacity, strength or
        // formula, so they can fail a joint yet give no pressure to rate it by.
        EXPECT_EQ(r.sense, Sense{AtLeast{}});
        EXPECT_FALSE(r.capacity);
        EXPECT_TRUE(r.inputs.empty() && r.strengths.empty() && r.formula.empty());
    }
    // The spacing of 9.425 / 2.056 = 4.58 clears 3, and the edge distance of 0.5 / 0.257 = 1.95
    // clears 1.5.
    EXPECT_EQ(find_row(rows, "fwd.screw.spacing").allowable, 3);
    EXPECT_EQ(find_row(rows, "fwd.screw.edge").allowable, 1.5);
}

TEST(ScrewJoint, ShearPlanes) {
    struct Case {
        std::string what;
        ThreadSystem system;
        double d;
        double pitch;
        ShearPlane plane;
        std::string text;
        // Area of one shear plane. For the M6 screw, 6 - 1.226869 = 4.773 mm at the root gives
        // 17.89 mm².
        double area;
        std::string bearing;
    };
    const double d = 0.25 * inch;
    const double m6 = 0.006;
    const Case cases[] = {
        {"inch screw, threads", ThreadSystem::unc, d, inch / 20, ShearPlane::threads, "thread root",
         pi / 4 * std::pow(d - 1.190729 * inch / 20, 2), "Closure thread bearing"},
        {"metric screw, threads", ThreadSystem::metric, m6, 0.001, ShearPlane::threads, "thread root",
         pi / 4 * std::pow(m6 - 1.226869 * 0.001, 2), "Closure thread bearing"},
        {"screw, shank", ThreadSystem::unc, d, inch / 20, ShearPlane::shank, "shank", pi / 4 * d * d,
         "Closure thread bearing"},
        // A pin shears on its full diameter whatever the retention says.
        {"dowel pin", ThreadSystem::unc, d, 0, ShearPlane::threads, "pin", pi / 4 * d * d, "Closure bearing on the pin"},
    };
    const double fsu = library("alloy-steel-a574").fsu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseDesign design = screwed_design();
        // The plane is read from the design while size and pitch come from the layout, so both
        // have to be set for a case to take effect.
        std::get<Screws>(design.forward.retention).shear_plane = c.plane;
        ClosureLayout l = screwed_layout(CaseEnd::forward);
        l.screws->size.system = c.system;
        l.screws->size.d = c.d;
        // A pitch of 0 makes the fastener a pin, which is why the last case has the `threads`
        // plane and still expects the full 0.04909 in² rather than a root area.
        l.screws->size.pitch = c.pitch;
        const std::vector<CheckRow> rows = forward_rows(design, l);
        const CheckRow& shear = find_row(rows, "fwd.screw.shear_u");
        EXPECT_NEAR(shear.allowable, c.area * fsu, 1e-9 * shear.allowable);
        EXPECT_TRUE(shear.basis.contains("single shear through the " + c.text + ",")) << shear.basis;
        EXPECT_TRUE(input(find_row(rows, "fwd.screw.shear_y"), "Shear area").ends_with(" through the " + c.text));
        EXPECT_EQ(find_row(rows, "fwd.closure.bearing_u").name, c.bearing + " (ultimate)");
        EXPECT_EQ(find_row(rows, "fwd.closure.bearing_y").name, c.bearing + " (yield)");
    }
}

TEST(ScrewJoint, EdgeDistance) {
    struct Case {
        // Half of e/D, capped at 1, so it stops rising at 2 hole diameters: 1.5 gives 0.75, while
        // 2 and 4 both give 1.
        double e_over_d;
        double kb;
        // Measured against the least edge distance of 1.5: 0.5 / 1.5 - 1 = -0.667.
        double edge_margin;
        bool tearout_zero;
    };
    const Case cases[] = {
        {1.5, 0.75, 0, false},  // the edge rule just met
        {4, 1, 4 / 1.5 - 1, false},
        {2, 1, 2 / 1.5 - 1, false},
        {0.5, 0.25, 0.5 / 1.5 - 1, true},  // the hole breaks out: nothing to tear
    };
    // 293.15 K is the 20 °C at which the fixture's rows are rated, so these strengths match those
    // inside the rows.
    const Allowables al = allowables_at(*resolve_tube_material(screwed_design()), 293.15, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e_over_d);
        ClosureLayout l = screwed_layout(CaseEnd::forward);
        // Written as a multiple of the hole, so that half a hole diameter leaves e - hole / 2
        // exactly 0 and the tear-out strength can be tested with ==.
        l.screws->edge = c.e_over_d * l.screws->hole_d;
        const std::vector<CheckRow> rows = forward_rows(screwed_design(), l);
        const CheckRow& edge = find_row(rows, "fwd.screw.edge");
        EXPECT_NEAR(edge.margin, c.edge_margin, 1e-12);
        // At e/D = 1.5 the margin may come out a rounding step below 0, yet the row has to pass.
        EXPECT_EQ(edge.pass, c.edge_margin >= 0);
        EXPECT_NEAR(find_row(rows, "fwd.tube.bearing_u").allowable, c.kb * al.fbru * 0.25 * inch * 0.125 * inch, 1e-6);
        const CheckRow& tear = find_row(rows, "fwd.tube.tearout_u");
        EXPECT_EQ(tear.allowable == 0, c.tearout_zero);
        if (c.tearout_zero) {
            // No metal left gives 0 / load - 1 = -1, the margin of a path that holds nothing.
            EXPECT_EQ(tear.margin, -1);
            EXPECT_FALSE(tear.pass);
        }
    }
}

TEST(ScrewJoint, GraphiteClosureAndTexts) {
    struct Case {
        CaseEnd end;
        std::string material;
        // 0 turns the fasteners into pins, which changes "screws" to "pins" in the refusal's name.
        double pitch;
        std::uint32_t rows;
        bool fallback;
        std::string first_id;
        std::string first_name;
        std::string fasteners;
    };
    const Case cases[] = {
        {CaseEnd::forward, "graphite", inch / 20, 1, false, "fwd.screws_in_graphite", "Radial screws into graphite",
         "8 × 1/4-20 in 1 row of 4, each taking 1/8 of the end load"},
        {CaseEnd::aft, "graphite-iso", 0, 2, true, "aft.screws_in_graphite", "Radial pins into graphite",
         "8 × 1/4-20 in 2 rows of 4, each taking 1/8 of the end load (fallback pattern: no screw pattern meets the "
         "target; not a sized choice)"},
        {CaseEnd::aft, "6061-T6", inch / 20, 2, false, "aft.screw.shear_u", "Screw shear (ultimate)",
         "8 × 1/4-20 in 2 rows of 4, each taking 1/8 of the end load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_id);
        CaseDesign d = screwed_design();
        (c.end == CaseEnd::aft ? d.aft : d.forward).material = c.material;
        ClosureLayout l = screwed_layout(c.end);
        l.screws->size.pitch = c.pitch;
        // `count` is left at 8, so the share stays 1/8 even for 1 row of 4: the load is divided by
        // the count and not by rows times per_row.
        l.screws->rows = c.rows;
        l.screws->per_row = 4;
        l.screws->fallback = c.fallback;
        const std::vector<CheckRow> all = c.end == CaseEnd::aft ? checked(d, screwed_layout(CaseEnd::forward), l)
                                                                : checked(d, l, screwed_layout(CaseEnd::aft));
        std::vector<CheckRow> rows;
        for (const CheckRow& r : all) {
            if (screw_family(r.id, c.end == CaseEnd::aft ? "aft." : "fwd.")) rows.push_back(r);
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].id, c.first_id);
        EXPECT_EQ(rows[0].name, c.first_name);
        EXPECT_EQ(input(find_row(rows, c.end == CaseEnd::aft ? "aft.screw.shear_u" : "fwd.screw.shear_u"), "Fasteners"),
                  c.fasteners);
        if (c.first_id.ends_with("graphite")) {
            EXPECT_EQ(rows.size(), 15u);  // the refusal, then every other row as usual
            // The row sets the number of fasteners, 8, against a limit of 0, so graphite is
            // refused however strong the pattern is.
            EXPECT_EQ(rows[0].applied, 8);
            EXPECT_EQ(rows[0].allowable, 0);
            EXPECT_FALSE(rows[0].pass);
            EXPECT_EQ(rows[0].help, "help-graphite");
            EXPECT_TRUE(rows[0].inputs.empty() && rows[0].strengths.empty() && rows[0].formula.empty());
        }
    }
    // The refusal's wording, at the aft end with pins.
    CaseDesign d = screwed_design();
    d.aft.material = "graphite";
    ClosureLayout l = screwed_layout(CaseEnd::aft);
    // A pitch of 0 makes the refusal speak of pins, and the aft end makes it name the nozzle.
    l.screws->size.pitch = 0;
    const std::vector<CheckRow> rows = checked(d, screwed_layout(CaseEnd::forward), l);
    EXPECT_EQ(find_row(rows, "aft.screws_in_graphite").basis,
              "8 pins go into the graphite nozzle. Graphite is brittle and weak in bearing and tear-out round a hole: "
              "the pins must go into a 6061 carrier or body, with the graphite seated against the aluminium so "
              "chamber pressure holds it there.");
}

// A closure held by a wound tube: the wall rows become the composite pin
// bearing and the helical fibres' net section, the rules tighten.
TEST(ScrewJoint, WoundTube) {
    CaseDesign d = screwed_design();
    d.tube.material = "cf-wet";
    d.tube.wall = 0.003;
    d.tube.winding = Winding{54.74, 4, 0.0005, 2, 0.0005, 120, "epoxy", false, false};
    const std::vector<CheckRow> rows = forward_rows(d, screwed_layout(CaseEnd::forward));
    // Four metal rows have no counterpart in a wound wall: yield bearing, both tear-outs and the
    // yield net section, leaving 10 of 14.
    EXPECT_EQ(row_ids(rows), (std::vector<std::string>{"fwd.screw.shear_u", "fwd.screw.shear_y", "fwd.tube.bearing_u",
                                                   "fwd.tube.net_u", "fwd.closure.shearout_u", "fwd.closure.bearing_u",
                                                   "fwd.closure.bearing_y", "fwd.screw.spacing", "fwd.screw.edge",
                                                   "fwd.screw.engagement"}));
    const Lamina& cf = *library("cf-wet").lamina;
    const double d_pin = 0.25 * inch;
    const double hole = 0.257 * inch;
    // Mean radius of the wall: half the inner diameter, (76.2 - 6) / 2 = 35.1 mm, plus half the 3
    // mm stack of plies, gives 36.6 mm.
    const double r_m = (3.0 * inch - 0.006) / 2 + (4 * 0.0005 + 2 * 0.0005) / 2;
    const double c = std::cos(54.74 * pi / 180);
    // Axial load per metre of circumference. Only the 4 plies at 54.74° count, and cos² of that
    // angle is 0.333, so a third of their knocked-down strength acts along the tube; the other 2
    // plies add nothing.
    const double n_axial = c * c * cf.knockdown * cf.xt * 0.0005 * 4;

    const CheckRow& bearing = find_row(rows, "fwd.tube.bearing_u");
    // The bearing area is pin diameter times wall, 6.35 · 3 = 19.05 mm², about 6.86 kN at 360 MPa.
    // Unlike the metal wall it takes no kb, although e/D is below 2.
    EXPECT_NEAR(bearing.allowable, cf.pin_bearing * d_pin * 0.003, 1e-6);
    EXPECT_EQ(bearing.help, "help-composite");
    EXPECT_TRUE(bearing.basis.starts_with("Composite pin bearing 360 MPa at 20 °C: ")) << bearing.basis;
    EXPECT_EQ(input(bearing, "Wall"), "0.1181 in");
    EXPECT_TRUE(bearing.strengths.empty());

    const CheckRow& net = find_row(rows, "fwd.tube.net_u");
    // Eight holes of 6.53 mm come off a circumference of 2π · 36.6 = 230 mm, leaving about 178 mm
    // to carry the load.
    EXPECT_NEAR(net.allowable, n_axial * (2 * pi * r_m - 8 * hole), 1e-6 * net.allowable);
    EXPECT_EQ(net.basis, fmt::format("Netting axial capacity {} N/mm at 20 °C less 8 holes", std::lround(n_axial / 1000)));

    EXPECT_EQ(find_row(rows, "fwd.screw.spacing").allowable, 4);
    EXPECT_EQ(find_row(rows, "fwd.screw.spacing").name, "Pin spacing round the tube");
    EXPECT_EQ(find_row(rows, "fwd.screw.edge").allowable, 3);
    // The same edge distance passes on a metal tube, where the limit is 1.5 instead of 3.
    EXPECT_FALSE(find_row(rows, "fwd.screw.edge").pass);  // 1.95 hole diameters
}

TEST(ScrewJoint, DegenerateInputsFailRows) {
    // No hole rows in the layout: nothing ahead of the holes can shear out.
    ClosureLayout no_rows = screwed_layout(CaseEnd::forward);
    no_rows.layout.rows.clear();
    // Held by value, since the rows it is looked up in are a temporary that ends with this
    // statement.
    const CheckRow shearout = find_row(forward_rows(screwed_design(), no_rows), "fwd.closure.shearout_u");
    // An infinite shear length gives an infinite strength, hence an infinite margin rather than a
    // failure.
    EXPECT_EQ(shearout.margin, inf);
    EXPECT_TRUE(shearout.pass);
    EXPECT_EQ(input(shearout, "Shear length"), "a = inf in from the holes to the closure's inner face");

    // An unknown fastener material has no strength.
    ClosureLayout unknown = screwed_layout(CaseEnd::forward);
    unknown.screws->material_key = "unobtainium";
    const std::vector<CheckRow> rows = forward_rows(screwed_design(), unknown);
    for (std::string_view id : {"fwd.screw.shear_u", "fwd.screw.shear_y"}) {
        EXPECT_EQ(find_row(rows, id).allowable, 0) << id;
        EXPECT_FALSE(find_row(rows, id).pass) << id;
    }
    // The unknown key affects the fastener's own rows: closure bearing depends on the closure's
    // strength and still passes.
    EXPECT_TRUE(find_row(rows, "fwd.closure.bearing_u").pass);

    // No fasteners: every per-fastener load is infinite and fails.
    ClosureLayout none = screwed_layout(CaseEnd::forward);
    none.screws->count = 0;
    const std::vector<CheckRow> zero = forward_rows(screwed_design(), none);
    for (std::string_view id : {"fwd.screw.shear_u", "fwd.screw.shear_y", "fwd.tube.bearing_u", "fwd.tube.tearout_y",
                                "fwd.closure.shearout_u", "fwd.closure.bearing_y"}) {
        EXPECT_FALSE(find_row(zero, id).pass) << id;
        // The comparison also fails on an empty optional, so the capacity has to be there and be
        // 0: with an infinite load per fastener no pressure can be held.
        EXPECT_EQ(find_row(zero, id).capacity, 0.0) << id;
    }
    EXPECT_TRUE(find_row(zero, "fwd.tube.net_u").pass);  // the whole end load, not shared
}

// The layouts the analysis makes: every screw row at both ends, the holes
// inside the closure, the bored wall where the tube is bored.
TEST(ScrewJoint, OnLaidOutEnds) {
    for (const bool bored : {false, true}) {
        SCOPED_TRACE(bored);
        const CaseDesign d = bored ? layout_fixture::bored_design() : layout_fixture::base_design();
        auto fwd = layout_closure(d, 0, 0.006);
        auto aft = layout_closure(d, 1, 0.006);
        ASSERT_TRUE(fwd && aft);
        const std::vector<CheckRow> rows = checked(d, *fwd, *aft);
        for (std::string_view end : {"fwd.", "aft."}) {
            const ClosureLayout& l = end == "fwd." ? *fwd : *aft;
            for (std::string_view id : {"screw.shear_u", "tube.bearing_u", "tube.net_y", "closure.shearout_u",
                                        "screw.engagement"}) {
                const CheckRow& r = find_row(rows, std::string(end) + std::string(id));
                EXPECT_TRUE(std::isfinite(r.allowable) && r.allowable > 0) << r.id;
            }
            const CheckRow& shearout = find_row(rows, std::string(end) + "closure.shearout_u");
            // Solves allowable = 2 · a · engagement · Fsu for the shear length. This works while
            // both closures are of 6061-T6 at its library strength; the length found must then lie
            // inside the closure.
            const double a = shearout.allowable / (2 * l.screws->engagement * library("6061-T6").fsu);
            EXPECT_GT(a, 0);
            EXPECT_LT(a, l.layout.length);
        }
        // Comparing with `bored` tests both ways: the bored wall is named on a bored tube and must
        // not be named on the plain one.
        EXPECT_EQ(input(find_row(rows, "fwd.tube.bearing_u"), "Wall used").starts_with("bored seal-zone wall"), bored);
    }
}

// Along the count of an end's fasteners every row that decides its pattern
// follows it as count_effect says (the pattern search skips counts on it):
// screws and pins, a metal and a wound tube, a forward end and an aft
// carrier, at pressures where rows turn over within the sweep.
TEST(ScrewJoint, DecidingRowsFollowTheCountAsCountEffectSays) {
    namespace fx = suggest_fixture;
    const CaseDesign designs[] = {fx::falling_short(fx::preset("54mm")), fx::pinned_and_screwed(), fx::wound(),
                                  fx::raised(fx::preset("98mm"), 1.6)};
    // Count the places where a row changes its verdict; without any, the one-way checks below
    // would hold trivially.
    int shared_turns = 0;
    int pitch_turns = 0;
    for (const CaseDesign& design : designs) {
        for (const double factor : {1.0, 2.5}) {
            const auto q = quick_rating(design, factor * design.loads.meop);
            ASSERT_TRUE(q) << q.error();
            const double t = wall_temp_limit(q->design);
            const auto materials = check_materials(q->design);
            ASSERT_TRUE(materials) << materials.error();
            const Factors& f = q->design.factors;
            // Built once per rating, since the sweep changes the layout and nothing the context is
            // made from.
            const CheckContext context = check_context(q->design, *materials, PartTemps{t, t, t, {}, {}},
                                                       f.df_ultimate, f.df_yield, RowTexts::none);
            for (const CaseEnd end : {CaseEnd::forward, CaseEnd::aft}) {
                ClosureLayout layout = end == CaseEnd::forward ? q->forward : q->aft;
                if (!layout.screws) continue;
                const std::string prefix = end == CaseEnd::forward ? "fwd." : "aft.";
                SCOPED_TRACE(fmt::format("{} at {}× its MEOP, {}", q->design.tube.material, factor, prefix));
                std::map<std::string, std::vector<CheckRow>> along;  // each deciding row, count by count
                for (std::uint32_t per_row = 1; per_row <= 48; ++per_row) {
                    // Takes the total, so the number of rows stays and each step adds one fastener
                    // to every row: two rows go 2, 4 and so on to 96.
                    set_screw_count(*layout.screws, per_row * layout.screws->rows);
                    std::vector<CheckRow> rows;
                    check_pattern_rows(context, layout, factor * design.loads.meop, rows);
                    for (CheckRow& r : rows) {
                        // The map entry is found before push_back moves the row, so `r.id` is
                        // still whole when it is read.
                        if (decides_pattern(r.id, prefix)) along[r.id].push_back(std::move(r));
                    }
                }
                for (const auto& [id, rows] : along) {
                    SCOPED_TRACE(id);
                    // A row missing at some count would shift the index; with 48 of them, rows[k]
                    // belongs to k + 1 fasteners per row.
                    ASSERT_EQ(rows.size(), 48u);
                    // Neighbours suffice: if no single step turns a verdict back, it can turn at
                    // most once along the sweep.
                    for (std::size_t k = 1; k < rows.size(); ++k) {
                        const CheckRow& was = rows[k - 1];
                        const CheckRow& now = rows[k];
                        switch (count_effect(id)) {
                        case CountEffect::none:
                            EXPECT_EQ(now.pass, was.pass);
                            // Compared as text, so that NaN matches NaN; fmt prints a double with
                            // enough digits to tell two values apart.
                            EXPECT_EQ(fmt::format("{}", now.margin), fmt::format("{}", was.margin));
                            break;
                        case CountEffect::shared_load:
                            // More fasteners lower each one's load and leave its strength
                            // untouched, so the row may go from failing to passing and not back.
                            EXPECT_EQ(now.allowable, was.allowable);
                            EXPECT_TRUE(now.pass || !was.pass) << "fails again at " << k + 1 << " per row";
                            shared_turns += now.pass && !was.pass;
                            break;
                        case CountEffect::pitch:
                            // More holes on the same circumference sit closer together, so this
                            // verdict may turn from passing to failing and not back. In the
                            // hand-worked joint, 9.425 / (12 · 0.257) = 3.06 clears the limit of
                            // 3, and 13 holes give 2.82.
                            EXPECT_TRUE(was.pass || !now.pass) << "holds again at " << k + 1 << " per row";
                            pitch_turns += was.pass && !now.pass;
                            break;
                        case CountEffect::other: break;  // nothing is claimed
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(shared_turns, 0);
    EXPECT_GT(pitch_turns, 0);
}

}  // namespace
}  // namespace vessora
