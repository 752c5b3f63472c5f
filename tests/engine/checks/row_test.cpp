/*
 * Feeds literal loads and limits to the row builders and pins the margin, verdict, capacity and
 * texts they return. One table drives the capacity, at-most and at-least builders through `build`,
 * and a shared loop compares each resulting row with the expected fields. Bands have a table of
 * their own, since their margin is measured from the middle of a range. A further test chains the
 * helpers that add texts to a finished row and checks its compact JSON.
 */
#include "engine/checks/row.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/record.hpp"

namespace vessora {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

enum class Builder { capacity, at_most, at_least };

struct Case {
    std::string what;
    Builder builder;
    double applied;
    double allowable;  // the limit of a limit row
    // Differs from `allowable` just in the capacity cases with a negative or NaN allowable, which
    // are stored as 0: -5 becomes 0 and the margin 0 / 2e6 - 1 = -1.
    double stored;     // the allowable kept in the row
    double margin;     // NaN: a NaN margin
    bool pass;
    // Empty means the row must carry no capacity at all, which is not the same as a capacity of 0.
    std::optional<double> capacity;
};

CheckRow build(const Case& c) {
    switch (c.builder) {
    case Builder::capacity:
        // The factor 2.0 is recorded in the row but enters neither margin nor capacity: 2e6
        // against 4e6 gives a margin of 4e6 / 2e6 - 1 = 1, so the load passed in must already
        // contain it.
        return capacity_row("tube.burst", "Tube", "Hoop burst", Quantity::pressure, c.applied, c.allowable, 2.0, 1e6,
                            "basis", "help-tube");
    case Builder::at_most:
        return at_most_row("x.at_most", "Tube", "Limit", Quantity::ratio, c.applied, c.allowable, "basis", "help");
    // The ratio turns round for a lower limit, value over limit, so 1 against 2 gives 1 / 2 - 1 =
    // -0.5. That ratio means nothing at a limit of 0 or below, so -7 against 0 passes with an
    // infinite margin.
    case Builder::at_least:
        return at_least_row("x.at_least", "Tube", "Limit", Quantity::ratio, c.applied, c.allowable, "basis", "help");
    }
    return {};
}

TEST(CheckRowBuilders, MarginPassAndCapacity) {
    // The capacity rows run at 1e6 Pa: capacity = 1e6 · allowable / applied.
    const Case cases[] = {
        {"capacity, half used", Builder::capacity, 2e6, 4e6, 4e6, 1, true, 2e6},
        {"capacity, nothing applied", Builder::capacity, 0, 4e6, 4e6, inf, true, std::nullopt},
        {"capacity, negative applied", Builder::capacity, -1, 4e6, 4e6, inf, true, std::nullopt},
        {"capacity, negative allowable", Builder::capacity, 2e6, -5, 0, -1, false, 0.0},
        {"capacity, NaN allowable", Builder::capacity, 2e6, nan, 0, -1, false, 0.0},
        {"capacity, infinite allowable", Builder::capacity, 2e6, inf, inf, inf, true, inf},
        {"capacity, infinite applied", Builder::capacity, inf, 4e6, 4e6, -1, false, 0.0},
        // A NaN applied value fails and rates the case at 0 instead of dropping out.
        {"capacity, NaN applied", Builder::capacity, nan, 4e6, 4e6, nan, false, 0.0},
        {"capacity, at -1e-9", Builder::capacity, 1, 1 - 1e-9, 1 - 1e-9, -1e-9, true, 1e6 * (1 - 1e-9)},
        {"capacity, at -1.1e-9", Builder::capacity, 1, 1 - 1.1e-9, 1 - 1.1e-9, -1.1e-9, false, 1e6 * (1 - 1.1e-9)},
        {"at most, within", Builder::at_most, 2, 3, 3, 0.5, true, std::nullopt},
        {"at most, over", Builder::at_most, 4, 3, 3, -0.25, false, std::nullopt},
        {"at most, negative applied", Builder::at_most, -4, -3, -3, inf, true, std::nullopt},
        {"at most, NaN applied", Builder::at_most, nan, 3, 3, nan, false, std::nullopt},
        {"at most, NaN limit", Builder::at_most, 2, nan, nan, nan, false, std::nullopt},
        {"at most, at -1e-9", Builder::at_most, 1, 1 - 1e-9, 1 - 1e-9, -1e-9, true, std::nullopt},
        {"at most, at -1.1e-9", Builder::at_most, 1, 1 - 1.1e-9, 1 - 1.1e-9, -1.1e-9, false, std::nullopt},
        {"at least, reached", Builder::at_least, 3, 2, 2, 0.5, true, std::nullopt},
        {"at least, short", Builder::at_least, 1, 2, 2, -0.5, false, std::nullopt},
        {"at least, zero limit", Builder::at_least, -7, 0, 0, inf, true, std::nullopt},
        {"at least, negative limit", Builder::at_least, -7, -1, -1, inf, true, std::nullopt},
        {"at least, NaN limit", Builder::at_least, 3, nan, nan, nan, false, std::nullopt},
        {"at least, NaN applied", Builder::at_least, nan, 2, 2, nan, false, std::nullopt},
        {"at least, at -1e-9", Builder::at_least, 1 - 1e-9, 1, 1, -1e-9, true, std::nullopt},
        {"at least, at -1.1e-9", Builder::at_least, 1 - 1.1e-9, 1, 1, -1.1e-9, false, std::nullopt},
    };
    // The paired cases at -1e-9 and -1.1e-9 bracket the pass tolerance: a margin short of zero by
    // about 1e-9 still passes, slightly more fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckRow r = build(c);
        if (std::isnan(c.stored)) {
            EXPECT_TRUE(std::isnan(r.allowable));
        } else {
            EXPECT_EQ(r.allowable, c.stored);
        }
        if (std::isnan(c.margin)) {
            EXPECT_TRUE(std::isnan(r.margin)) << r.margin;
        } else if (std::isinf(c.margin)) {
            // Equal infinities differ by NaN, so they are compared directly instead of through a
            // tolerance.
            EXPECT_EQ(r.margin, c.margin);
        } else {
            // 1 - 1e-9 carries a rounding error near 1e-16, so the margin is held to 1e-15, fine
            // enough to tell -1e-9 from -1.1e-9.
            EXPECT_NEAR(r.margin, c.margin, 1e-15);
        }
        EXPECT_EQ(r.pass, c.pass);
        // Must stop the test on a mismatch, because the next step dereferences both optionals.
        ASSERT_EQ(r.capacity.has_value(), c.capacity.has_value());
        if (c.capacity) {
            EXPECT_DOUBLE_EQ(*r.capacity, *c.capacity);
        }
        EXPECT_EQ(r.factor, c.builder == Builder::capacity ? 2.0 : 1.0);
        EXPECT_TRUE(r.formula.empty() && r.inputs.empty() && r.strengths.empty() && r.unverified.empty());
        EXPECT_FALSE(r.advisory);
    }
}

TEST(CheckRowBuilders, SenseTextsAndJson) {
    CheckRow r = capacity_row("fwd.screw.shear_u", "Forward closure", "Screw shear (ultimate)", Quantity::force, nan,
                              100, 1.5, 2e6, "basis text", "help-screws");
    EXPECT_EQ(r.sense, Sense{AtMost{}});
    EXPECT_EQ(r.id, "fwd.screw.shear_u");
    EXPECT_EQ(r.part, "Forward closure");
    EXPECT_EQ(r.basis, "basis text");
    EXPECT_EQ(r.help, "help-screws");
    // The NaN applied value and its NaN margin are written as null.
    EXPECT_EQ(json::to_compact(r),
              R"x({"id":"fwd.screw.shear_u","part":"Forward closure","name":"Screw shear (ultimate)",)x"
              R"x("quantity":"force","applied":null,"allowable":100.0,"sense":{"kind":"at_most"},"margin":null,)x"
              R"x("pass":false,"capacity":0.0,"factor":1.5,"basis":"basis text","help":"help-screws"})x");

    // A second formula replaces the first, whereas inputs append in call order; the shear planes
    // call adds an ordinary input labelled "Shear planes" between the two around it.
    with_formula(r, "first");
    with_formula(r, "p = n · Fsu · A / A_load");
    with_input(r, "Shear area", "a");
    with_shear_planes(r, "1 per screw");
    with_input(r, "End load", "b");
    EXPECT_EQ(r.formula, "p = n · Fsu · A / A_load");
    EXPECT_EQ(r.inputs, (std::vector<CheckInput>{{"Shear area", "a"}, {"Shear planes", "1 per screw"}, {"End load", "b"}}));
    EXPECT_EQ(at_least_row("a", "b", "c", Quantity::ratio, 1, 1, "", "").sense, Sense{AtLeast{}});
}

TEST(CheckRowBuilders, WithinBand) {
    struct Band {
        double applied;
        double margin;
        bool pass;
    };
    // A squeeze band of 10 % to 30 %: the margin is 1 at the middle and 0 at the ends.
    const Band bands[] = {
        {20, 1, true}, {10, 0, true}, {30, 0, true}, {30 + 1e-9, -1e-10, true}, {30 + 2e-9, -2e-10, false},
        {10 - 2e-9, -2e-10, false}, {35, -0.5, false}, {5, -0.5, false},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.applied);
        // The expected margins follow 1 - |applied - 20| / 10: 35 gives 1 - 15 / 10 = -0.5. The
        // pass tolerance lies between 1e-9 and 2e-9 of overshoot in the value's own unit, so
        // -2e-10 fails here although the other builders let a margin of -1e-9 pass.
        const CheckRow r = within_row("fwd.seal.squeeze", "Forward closure", "O-ring squeeze", Quantity::percent,
                                      b.applied, 10, 30, "rule", "help-seal");
        EXPECT_NEAR(r.margin, b.margin, 1e-12);
        EXPECT_EQ(r.pass, b.pass);
        // The single limit field takes the upper end; both ends are kept in `sense`.
        EXPECT_EQ(r.allowable, 30);
        EXPECT_EQ(r.sense, (Sense{Within{10, 30}}));
        EXPECT_FALSE(r.capacity);
        EXPECT_EQ(r.factor, 1);
    }
    // A band of no width: the half width is held at 1e-12.
    const CheckRow point = within_row("x", "p", "n", Quantity::percent, 5, 5, 5, "", "");
    // Exactly on the point this is 1 - 0 / 1e-12 = 1; an unheld half width would make it 0 / 0, a
    // NaN.
    EXPECT_EQ(point.margin, 1);
    EXPECT_TRUE(point.pass);
    const CheckRow none = within_row("x", "p", "n", Quantity::percent, nan, 10, 30, "", "");
    EXPECT_FALSE(none.pass);
}

}  // namespace
}  // namespace vessora
