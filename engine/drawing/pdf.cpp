#include "engine/drawing/pdf.hpp"

#include <exception>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "engine/drawing/raster.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The body of a stream object: its dictionary, then the data.
std::string stream_body(std::string_view dictionary_head, std::span<const std::uint8_t> data) {
    std::string body = fmt::format("<< {}/Length {} >>\nstream\n", dictionary_head, data.size());
    body.append(data.begin(), data.end());
    body += "\nendstream";
    return body;
}

// One zlib stream at level 6 (header 0x78 0x9C), the whole image at once.
std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(size);
    // Only a lack of memory can fail here, and that ends the program anyway.
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) std::terminate();
    out.resize(size);
    return out;
}

}  // namespace

void write_pdf_object(std::vector<std::size_t>& offsets, std::vector<std::uint8_t>& out, std::string_view body) {
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", offsets.size()));
    append(out, body);
    append(out, "\nendobj\n");
}

std::vector<std::uint8_t> write_drawings_pdf(std::span<const Sheet> sheets, std::string_view title) {
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> offsets;
    append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    const std::size_t n = sheets.size();
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) kids += ' ';
        fmt::format_to(std::back_inserter(kids), "{} 0 R", 6 + 2 * i);
    }
    write_pdf_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
    write_pdf_object(offsets, out, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, n));
    write_pdf_object(offsets, out,
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    write_pdf_object(offsets, out,
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    // The information strings are read in PDFDocEncoding, not in the fonts'
    // encoding: its dashes and quote have codes of their own.
    write_pdf_object(offsets, out,
                     fmt::format("<< /Title {} /Producer (Vessora {}) /Creator (Vessora, Kestrel Forge) >>",
                                 pdf_doc_literal(title), PROGRAM_VERSION));

    std::size_t first_image = 2 * n + 6;
    for (std::size_t i = 0; i < n; ++i) {
        const Sheet& sheet = sheets[i];
        std::string xobjects;
        if (!sheet.images.empty()) {
            xobjects = " /XObject << ";
            for (std::size_t j = 0; j < sheet.images.size(); ++j) {
                fmt::format_to(std::back_inserter(xobjects), "/Im{} {} 0 R ", j, first_image + j);
            }
            xobjects += ">>";
        }
        first_image += sheet.images.size();
        write_pdf_object(offsets, out,
                         fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Resources << /Font << "
                                     "/F1 3 0 R /F2 4 0 R >>{} >> /Contents {} 0 R >>",
                                     xobjects, 7 + 2 * i));
        const auto* data = reinterpret_cast<const std::uint8_t*>(sheet.content.data());
        write_pdf_object(offsets, out, stream_body("", {data, sheet.content.size()}));
    }

    // One image's raster and compressed bytes alive at a time.
    for (const Sheet& sheet : sheets) {
        for (const SceneImage& image : sheet.images) {
            std::vector<std::uint8_t> packed;
            std::uint32_t w = 0;
            std::uint32_t h = 0;
            {
                RasterImage raster = rasterise_scene_image(image);
                w = raster.width;
                h = raster.height;
                packed = deflate(raster.pixels);
            }
            write_pdf_object(offsets, out,
                             stream_body(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                                                     "/DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter "
                                                     "/FlateDecode ",
                                                     w, h),
                                         packed));
        }
    }

    const std::size_t xref = out.size();
    std::string tail = fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t offset : offsets) fmt::format_to(std::back_inserter(tail), "{:010} 00000 n \n", offset);
    fmt::format_to(std::back_inserter(tail), "trailer\n<< /Size {} /Root 1 0 R /Info 5 0 R >>\nstartxref\n{}\n%%EOF\n",
                   offsets.size() + 1, xref);
    append(out, tail);
    return out;
}

}  // namespace vessora
