/*
 * Checks the texts that name a thread and the strength rows of a closure screwed into the tube.
 * The row test lays out both ends of one design, runs the checks on them and recomputes loads,
 * shear areas and wall stresses from plain formulas. It then enlarges the thread in a copy of the
 * aft layout until no tube wall is left under it.
 */
#include "engine/checks.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/fixtures/joint_case.hpp"

namespace vessora {
namespace {

constexpr double inch = 0.0254;
constexpr double pi = std::numbers::pi;

// ---------------------------------------------------------------- thread texts

TEST(ThreadTexts, TrimmedDecimal) {
    // The text has at most three decimals, and trailing zeros go only after the point: 2.0 loses
    // its point as well, while 10 and 100 keep their zeros. 0.0015 rounds up to 0.002.
    const std::pair<double, std::string_view> cases[] = {
        {1.5, "1.5"}, {2.0, "2"}, {10.0, "10"}, {100.0, "100"}, {0.0, "0"}, {1.25, "1.25"}, {0.0015, "0.002"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(trimmed_decimal(value), text) << value;
}

TEST(ThreadTexts, Designation) {
    struct Case {
        bool metric;
        double major, pitch;
        bool external;
        std::string_view text;
    };
    // Lengths are in metres. A metric text quotes the pitch in millimetres, 0.00125 giving 1.25,
    // while an inch text quotes threads per inch, so a pitch of inch / 12 gives 12. The class
    // follows the external flag: 6g or 2A outside, 6H or 2B inside.
    const Case cases[] = {
        {true, 0.012, 0.0015, true, "M12x1.5-6g"},
        {true, 0.012, 0.00125, true, "M12x1.25-6g"},
        {true, 0.012, 0.00125, false, "M12x1.25-6H"},
        {false, 1.25 * inch, inch / 12, false, "1.25-12 UN-2B"},
        {false, 1.5 * inch, inch / 16, false, "1.5-16 UN-2B"},
        {false, 1.0 * inch, inch / 16, false, "1-16 UN-2B"},
        {false, 3.075 * inch, inch / 16, true, "3.075-16 UN-2A"},
    };
    for (const Case& c : cases) EXPECT_EQ(thread_designation(c.metric, c.major, c.pitch, c.external), c.text);
}

// ---------------------------------------------------------------- a closure threaded into the tube

CaseDesign threaded_design() {
    // Only the aft end is changed, so the forward end can serve as the case without thread rows.
    CaseDesign d = base_design();
    d.aft.retention = thread(false);
    return d;
}

TEST(ClosureThreadRows, ShearAreasAndTheWallUnderTheThread) {
    const CaseDesign d = threaded_design();
    const ClosureLayout fwd = laid_out(d, 0);
    const ClosureLayout aft = laid_out(d, 1);
    ASSERT_TRUE(aft.thread);
    const std::vector<CheckRow> rows = checked(d, fwd, aft);
    EXPECT_EQ(row_ids(rows, "aft.thread"),
              (std::vector<std::string>{"aft.thread.case_u", "aft.thread.case_y", "aft.thread.closure_u",
                                        "aft.thread.closure_y", "aft.thread.section_u", "aft.thread.section_y"}));

    const Allowables tube = allowables_at(*resolve_tube_material(d), 293.15, d.factors.exposure_h);
    const Allowables closure = allowables_at(*material_by_key("6061-T6"), 293.15, d.factors.exposure_h);
    const double le = aft.thread->engagement;
    const double major = aft.thread->major_d;
    const double minor = aft.thread->minor_d;
    // The basic FED-STD-H28 shear areas less 10 %: π · Le · D · (1/2 + tan 30° · (D − E)/p) of
    // the internal thread at the major diameter, π · Le · d1 · (1/2 + tan 30° · √3/4) of the external one.
    const double a_int = 0.9 * pi * le * major * (0.5 + 0.57735 * 0.649519);
    // The brackets come to 0.5 + 0.375 = 0.875 for the internal thread and 0.5 + 0.25 = 0.75 for
    // the external one.
    const double a_ext = 0.9 * pi * le * minor * (0.5 + 0.57735 * 0.433013);
    const double bore = 2.75 * inch;
    const double load = joint_pressure * pi / 4 * bore * bore;
    const double ro = 1.5 * inch;
    const double ri = major / 2;
    // Lamé at the bore of the wall under the thread, closed ends.
    const double hoop = (ro * ro + ri * ri) / (ro * ro - ri * ri);
    const double axial = ri * ri / (ro * ro - ri * ri);
    // The radial stress at the bore is −1 per unit of pressure, which is where the two "+ 1" terms
    // come from. The whole reduces to √3 · ro²/(ro² − ri²).
    const double vm = std::sqrt(((hoop + 1) * (hoop + 1) + (axial + 1) * (axial + 1) + (hoop - axial) * (hoop - axial)) / 2);
    struct Case {
        std::string id;
        double applied, allowable;
    };
    // The tube's strength goes with the internal thread and the closure's with the external one.
    // Thread rows compare forces, the section rows pressures.
    const Case cases[] = {
        {"aft.thread.case_u", 1.5 * load, tube.fsu * a_int},
        {"aft.thread.case_y", 1.25 * load, 0.577 * tube.fty * a_int},
        {"aft.thread.closure_u", 1.5 * load, closure.fsu * a_ext},
        {"aft.thread.closure_y", 1.25 * load, 0.577 * closure.fty * a_ext},
        {"aft.thread.section_u", 1.5 * joint_pressure, 2 * tube.ftu * (ro - ri) / (ro + ri)},
        {"aft.thread.section_y", 1.25 * joint_pressure, tube.fty / vm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CheckRow& r = find_row(rows, c.id);
        EXPECT_NEAR(r.applied, c.applied, 1e-9 * c.applied);
        // The allowables get a wider tolerance than the loads because the area constants above are
        // rounded to six digits.
        EXPECT_NEAR(r.allowable, c.allowable, 1e-6 * c.allowable);
        EXPECT_EQ(r.part, "Aft closure");
        EXPECT_EQ(r.help, "help-thread");
        EXPECT_EQ(r.strengths.size(), 1u);
        EXPECT_FALSE(r.formula.empty());
    }
    EXPECT_EQ(find_row(rows, "aft.thread.case_u").basis, "0.500 in engaged, Fsu (20 °C)");

    // A major diameter at or past the tube's OD leaves no wall: both wall rows fail at their floor.
    for (const double major : {3.0 * inch, 3.1 * inch}) {
        // At 3.0 in ri equals ro and the wall is zero; at 3.1 in it is negative. The von Mises
        // formula squares its terms and would turn that into a positive strength, so the floor at
        // 0 matters. A zero allowable gives a margin of 0 − 1 = −1.
        SCOPED_TRACE(major);
        ClosureLayout through = aft;
        through.thread->major_d = major;
        const std::vector<CheckRow> cut = checked(d, fwd, through);
        for (const char* id : {"aft.thread.section_u", "aft.thread.section_y"}) {
            SCOPED_TRACE(id);
            const CheckRow& wall = find_row(cut, id);
            EXPECT_EQ(wall.allowable, 0);
            EXPECT_EQ(wall.margin, -1);
            EXPECT_FALSE(wall.pass);
        }
    }

    // An end with neither thread nor retainer has no thread rows.
    EXPECT_TRUE(row_ids(rows, "fwd.thread").empty());
}

}  // namespace
}  // namespace vessora
