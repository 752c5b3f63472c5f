// The drawings as one PDF 1.4 file in memory: the sheets' content streams as
// they stand, the shaded pictures rasterised and deflated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/drawing/sheet.hpp"

namespace vessora {

// The whole file. Objects: 1 catalog, 2 page tree, 3 and 4 the fonts F1 and
// F2, 5 the document information, then each sheet's page and content stream,
// then every image, sheet by sheet. Never fails.
std::vector<std::uint8_t> write_drawings_pdf(std::span<const Sheet> sheets, std::string_view title);

// Appends object number offsets.size() + 1 with this body, and records where
// its "n 0 obj" line starts.
void write_pdf_object(std::vector<std::size_t>& offsets, std::vector<std::uint8_t>& out, std::string_view body);

}  // namespace vessora
