// The fewest fasteners per row that hold a pattern, from fewer trials than
// counting up one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vessora {

struct CheckRow;

// What the rows that decide a pattern say at one count: whether it holds,
// and of which kind (CountEffect) the rows are that fail.
struct CountVerdict {
    bool laid_out = true;
    bool holds = false;
    bool fixed = false;   // a row the count does not enter
    bool shared = false;  // a row of the load the fasteners share
    bool pitch = false;   // the pitch round the tube
};

// What the rows that decide the pattern of the end `prefix` names say at
// its count; an advisory row passes where `advisory_passes`.
CountVerdict count_verdict(const std::vector<CheckRow>& rows, std::string_view prefix, bool advisory_passes);

// The fewest per row from 4 to n_max that holds, as counting up one by one
// finds it, from fewer counts: a row the count does not enter fails at every
// count; the rows of the shared load hold from one count on, found by
// halving; the pitch, once it fails, fails at every count above. Only what
// is left is counted one by one. None when no count holds.
template <class At>
std::optional<std::uint32_t> fewest_holding(std::uint32_t n_max, At&& at) {
    if (n_max < 4) return std::nullopt;
    CountVerdict v = at(4u);
    if (!v.laid_out || v.fixed) return std::nullopt;
    if (v.holds) return 4u;
    std::uint32_t next = 5;
    if (v.shared) {
        if (n_max == 4) return std::nullopt;
        CountVerdict top = at(n_max);
        if (top.shared) return std::nullopt;
        std::uint32_t lo = 4;  // the shared load fails here
        std::uint32_t hi = n_max;  // and holds here
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            CountVerdict m = at(mid);
            if (m.shared) {
                lo = mid;
            } else {
                hi = mid;
                top = m;
            }
        }
        if (top.holds) return hi;
        v = top;
        next = hi + 1;
    }
    if (v.pitch) return std::nullopt;
    for (std::uint32_t per_row = next; per_row <= n_max; ++per_row) {
        v = at(per_row);
        if (v.holds) return per_row;
        if (v.fixed || v.pitch) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vessora
