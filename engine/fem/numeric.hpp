#pragma once
// Number helpers of the finite-element core. Mesh counts are computed from
// lengths that can be anything, so they go through the saturating conversion.
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/util.hpp"

namespace vessora::fem {

using vessora::saturate;
using vessora::total_order_key;

// A count from a double: NaN or negative gives 0, a value too large gives the
// greatest count, anything else its integer part.
constexpr std::uint64_t to_count(double v) noexcept { return saturate<std::uint64_t>(v); }

// Adds two counts without wrapping round.
constexpr std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                              : a + b;
}

// The meshing's pseudo-random draw: one 64-bit state stepped as
// s × 6364136223846793005 + 1442695040888963407 (mod 2^64), giving u in [0, 1).
// Each call site owns its state, so meshes do not depend on other work.
constexpr double random_draw(std::uint64_t& s) noexcept {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
}

}  // namespace vessora::fem
