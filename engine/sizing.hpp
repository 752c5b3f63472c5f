// Automatic sizing of the joints: the screw and pin patterns tried for an
// end, and what the sizing hands to the analysis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record.hpp"

namespace vessora {

// One screw or dowel-pin pattern of a size that holds the pressure it was
// sized for.
struct ScrewOption {
    static constexpr std::string_view json_name = "ScrewOption";
    std::string size;  // the catalog size key
    std::uint32_t count = 0;  // every fastener of the end: per row × rows
    std::uint32_t rows = 0;
    double capacity = 0;    // Pa; infinite when no deciding check has a capacity
    std::string governing;  // name of the check with the least capacity; empty when none has one
    bool operator==(const ScrewOption&) const = default;
};
template <class Io>
void members(Io& io, ScrewOption& s) {
    io.req("size", s.size);
    io.req("count", s.count);
    io.req("rows", s.rows);
    io.req("capacity", s.capacity);
    io.req("governing", s.governing);
}

}  // namespace vessora
