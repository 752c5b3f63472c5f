// Flat files of the parts: the half profiles and insulator discs as an
// ASCII DXF drawing, and each part's revolved mesh as binary STL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry.hpp"

namespace vessora {

struct CaseAnalysis;

// Appends one TEXT entity on layer "TEXT"; every character past ASCII is
// written "?", and a control character a blank, so the text stays one
// value line.
void write_dxf_text(std::string& out, double x, double y, double height, std::string_view text);

// The half profile of every made part, stacked upwards with its centre
// line and label, then the insulator discs side by side above them; in
// millimetres when `si`, else inches. LF line ends.
std::string write_profiles_dxf(const CaseAnalysis& analysis, bool si);
// The same drawing of given parts and insulator discs ("fwd_disc",
// "aft_disc"), the discs `bore_d` across.
std::string write_profiles_dxf(std::span<const MadePart> parts, std::span<const MadePart> discs, double bore_d,
                               bool si);

// The part's profile revolved in 256 steps as binary STL in millimetres,
// headed "Vessora {version} {name}". A point on the axis adds one triangle
// per step on its side, not two.
std::vector<std::uint8_t> write_part_stl(const MadePart& part, std::string_view name);

}  // namespace vessora
