// What the bill of materials, the proof procedure and the order sheets share
// inside the module.
#pragma once

#include <string>
#include <string_view>

#include "engine/util.hpp"

namespace vessora::bom {

inline constexpr double inch = units::inch;  // m
inline constexpr double psi = units::psi;    // Pa
inline constexpr std::string_view mcmaster = "https://www.mcmaster.com";

// A McMaster-Carr page from its path ("/products/o-rings/").
inline std::string mcmaster_page(std::string_view path) { return std::string(mcmaster) + std::string(path); }

}  // namespace vessora::bom
