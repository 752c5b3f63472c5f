// Saturating conversion of doubles and the total order of doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/fem/numeric.hpp"

namespace vessora::fem {
namespace {

// Runs awkward doubles through two rules: conversion to integers truncates towards zero, clamps at
// the type's limits and sends NaN to 0, while the order key ranks values strictly. Each conversion
// case goes through both the unsigned and the signed form, since their limits differ.
TEST(Saturate, DoublesBecomeCountsWithoutUndefinedCasts) {
    constexpr auto u_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i_min = std::numeric_limits<std::int64_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        std::uint64_t count;
        std::int64_t index;
    };
    // The largest double below 2^64 is 2^64 - 2048, which still converts exactly to a count; 2^64
    // itself clamps.
    const std::vector<Case> cases{
        {std::nan(""), 0, 0},  {-std::nan(""), 0, 0},     {-1.5, 0, -1},       {-0.0, 0, 0},
        {2.9, 2, 2},           {1e300, u_max, i_max},     {inf, u_max, i_max}, {-inf, 0, i_min},
        {0x1.0p64, u_max, i_max}, {0x1.fffffffffffffp63, 0xfffffffffffff800u, i_max},
        {-0x1.0p63, 0, i_min}, {-1e300, 0, i_min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(to_count(c.v), c.count);
        EXPECT_EQ(saturate<std::int64_t>(c.v), c.index);
    }
    // Plain unsigned addition would wrap round to 3.
    EXPECT_EQ(add_counts(u_max - 1, 5), u_max);
}

TEST(TotalOrderKey, OrdersEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> ascending{-std::nan(""), -inf, -1e300, -1, -0x1.0p-1074, -0.0, 0.0,
                                        0x1.0p-1074,   1,    1e300,  inf, std::nan("")};
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        SCOPED_TRACE(i);
        // Keys are compared because < on doubles treats -0.0 and 0.0 as equal and is false for
        // NaN.
        EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i]));
    }
}

}  // namespace
}  // namespace vessora::fem
