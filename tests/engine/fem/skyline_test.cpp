// The skyline Cholesky solver, the reference the sparse solver is checked against.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fem/skyline.hpp"
#include "tests/engine/fem/fem_test_support.hpp"

namespace vessora::fem {
namespace {

// Drives the solver through its required order: lay out storage from each column's topmost row,
// add upper-triangle entries, factor, then solve. Factoring overwrites the values in place, so
// here 4 becomes its root 2, and solving for 8 divides by 2 twice. Layout and factoring return
// errors as sentences, and the tests pin their wording. The last test checks solutions against a
// separate dense copy of the matrix.
TEST(Skyline, OneByOne) {
    auto m = new_skyline({0});
    ASSERT_TRUE(m.has_value());
    skyline_add(*m, 0, 0, 4);
    ASSERT_TRUE(skyline_factor(*m).has_value());
    EXPECT_EQ(m->values, (std::vector<double>{2}));
    EXPECT_EQ(skyline_solve(*m, {8}), (std::vector<double>{2}));
}

TEST(Skyline, ProfileLayout) {
    // Column 2 reaches up to row 0, column 3 holds only its diagonal.
    const auto m = new_skyline({0, 0, 0, 3, 1});
    ASSERT_TRUE(m.has_value());
    // Column j takes j - top[j] + 1 entries, here 1, 2, 3, 1 and 4; start is their running sum,
    // with the total at the end.
    EXPECT_EQ(m->start, (std::vector<std::uint64_t>{0, 1, 3, 6, 7, 11}));
    EXPECT_EQ(m->values.size(), 11u);
    EXPECT_EQ(m->size, 5u);
    EXPECT_TRUE(skyline_solve(*new_skyline({}), {}).empty());
}

TEST(Skyline, SizeLimit) {
    // Column tops of 10,955 columns: a full triangle of 60,011,490 entries,
    // shortened by 10,954 at the last column and 536 at the one before.
    std::vector<std::uint64_t> top(10955, 0);
    top[10954] = 10954;
    top[10953] = 536;
    const auto accepted = new_skyline(top);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->start.back(), 60000000u);
    EXPECT_EQ(accepted->values.size(), 60000000u);

    // One row higher adds one entry, making 60,000,001, so the limit of 60,000,000 is itself
    // allowed. At 8 bytes each that is the 480 MB in the message.
    top[10953] = 535;
    const auto refused = new_skyline(top);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "The stiffness matrix would need 480 MB.");

    // Tops below their columns are refused the same way, not wrapped round.
    EXPECT_FALSE(new_skyline({0, 5}).has_value());
}

TEST(Skyline, NotHeld) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> k;  // dense, symmetric
        const char* error;
    };
    // The unknown named is the column whose pivot fails, after earlier columns are taken off: the
    // indefinite case gives 1 - 2 * 2 = -3 at unknown 1, the singular one 1 - 1 = 0. NaN and
    // infinity must fail too, though a bare "pivot <= 0" test would let both through.
    const std::vector<Case> cases{
        {"zero diagonal with nothing above", {{4, 0, 0}, {0, 0, 0}, {0, 0, 9}},
         "The model is not held (unknown 1 has no stiffness)."},
        {"indefinite", {{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}, "The model is not held (unknown 1 has no stiffness)."},
        {"singular", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, "The model is not held (unknown 1 has no stiffness)."},
        {"negative first pivot", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "The model is not held (unknown 0 has no stiffness)."},
        {"not a number", {{1, 0, 0}, {0, 1, 0}, {0, 0, std::nan("")}}, "The model is not held (unknown 2 has no stiffness)."},
        {"infinite", {{1, 0, 0}, {0, INFINITY, 0}, {0, 0, 1}}, "The model is not held (unknown 1 has no stiffness)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = new_skyline({0, 0, 0});
        ASSERT_TRUE(m.has_value());
        for (std::uint64_t j = 0; j < 3; ++j)
            for (std::uint64_t i = 0; i <= j; ++i) skyline_add(*m, i, j, c.k[i][j]);
        const auto f = skyline_factor(*m);
        ASSERT_FALSE(f.has_value());
        EXPECT_EQ(f.error(), c.error);
    }
    // A tiny positive pivot is still a pivot.
    auto m = new_skyline({0});
    // The value is subnormal, so a check against a small tolerance instead of zero would refuse
    // it.
    skyline_add(*m, 0, 0, 1e-310);
    EXPECT_TRUE(skyline_factor(*m).has_value());
}

TEST(Skyline, SolvesRandomProfileSystems) {
    testing::TestRandom random{99};
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t n = 5 + static_cast<std::size_t>(random.next() * 60);
        // A random profile; entries inside it random, the diagonal dominant.
        std::vector<std::uint64_t> top(n);
        std::vector<std::vector<double>> k(n, std::vector<double>(n, 0));
        for (std::size_t j = 0; j < n; ++j) {
            // The min keeps the unsigned subtraction from wrapping in the first columns: with j =
            // 3 and a draw of 6, the top is row 0.
            top[j] = j - std::min<std::size_t>(j, static_cast<std::size_t>(random.next() * 8));
            for (std::size_t i = top[j]; i < j; ++i) k[i][j] = k[j][i] = random.next() < 0.3 ? 0 : random.next() - 0.5;
        }
        // This needs its own pass, since row j also holds entries set by later columns. The
        // diagonal is still 0 while summed, so it ends up larger than the rest of its row
        // together, which makes the matrix positive definite and factoring must succeed.
        for (std::size_t j = 0; j < n; ++j) {
            double row = 0;
            for (std::size_t i = 0; i < n; ++i) row += std::fabs(k[i][j]);
            k[j][j] = row + 0.1 + random.next();
        }
        auto m = new_skyline(top);
        ASSERT_TRUE(m.has_value());
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = top[j]; i <= j; ++i) skyline_add(*m, i, j, k[i][j]);
        ASSERT_TRUE(skyline_factor(*m).has_value());
        std::vector<double> b(n);
        for (double& v : b) v = random.next() * 2 - 1;
        const std::vector<double> x = skyline_solve(*m, b);
        for (std::size_t i = 0; i < n; ++i) {
            // The residual k * x - b uses the dense k because m now holds the factor.
            double r = -b[i];
            for (std::size_t j = 0; j < n; ++j) r += k[i][j] * x[j];
            EXPECT_NEAR(r, 0, 1e-13);
        }
    }
}

}  // namespace
}  // namespace vessora::fem
