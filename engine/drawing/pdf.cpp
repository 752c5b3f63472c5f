#include "engine/drawing/pdf.hpp"

#include <exception>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "engine/drawing/raster.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// A stream object: its dictionary, then the data, written straight into the
// file.
void write_pdf_stream(std::vector<std::size_t>& offsets, std::vector<std::uint8_t>& out,
                      std::string_view dictionary_head, std::span<const std::uint8_t> data) {
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n<< {}/Length {} >>\nstream\n", offsets.size(), dictionary_head, data.size()));
    out.insert(out.end(), data.begin(), data.end());
    append(out, "\nendstream\nendobj\n");
}

// One zlib stream at level 6 (header 0x78 0x9C), the whole image at once,
// into a buffer kept from one image to the next. It is allocated for the
// worst case and left uninitialised: only the pages zlib writes are ever
// touched, and those once for all the images.
struct Deflater {
    std::unique_ptr<std::uint8_t[]> buffer;
    uLongf room = 0;

    std::span<const std::uint8_t> pack(const std::vector<std::uint8_t>& raw) {
        const uLongf worst = compressBound(static_cast<uLong>(raw.size()));
        if (worst > room) {
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(worst);
            room = worst;
        }
        uLongf size = room;
        // Only a lack of memory can fail here, and that ends the program anyway.
        if (compress2(buffer.get(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) std::terminate();
        return {buffer.get(), size};
    }
};

}  // namespace

void write_pdf_object(std::vector<std::size_t>& offsets, std::vector<std::uint8_t>& out, std::string_view body) {
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", offsets.size()));
    append(out, body);
    append(out, "\nendobj\n");
}

std::vector<std::uint8_t> write_drawings_pdf(std::span<const Sheet> sheets, std::string_view title) {
    // Room for the pages and for pictures packed to a quarter of their
    // pixels, which they rarely exceed: the file is then not copied as it grows.
    std::size_t room = 4096;
    for (const Sheet& sheet : sheets) {
        room += sheet.content.size() + 256;
        for (const SceneImage& image : sheet.images) room += raster_bytes(image) / 4 + 512;
    }
    std::vector<std::uint8_t> out;
    out.reserve(room);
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
        write_pdf_stream(offsets, out, "", {data, sheet.content.size()});
    }

    // One image's raster and compressed bytes alive at a time.
    std::vector<const SceneImage*> pictures;
    for (const Sheet& sheet : sheets) {
        for (const SceneImage& image : sheet.images) pictures.push_back(&image);
    }
    Deflater deflater;
    rasterise_scene_images(pictures, [&](const RasterImage& raster) {
        write_pdf_stream(offsets, out,
                         fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                                     "/DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter /FlateDecode ",
                                     raster.width, raster.height),
                         deflater.pack(raster.pixels));
    });

    const std::size_t xref = out.size();
    std::string tail = fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t offset : offsets) fmt::format_to(std::back_inserter(tail), "{:010} 00000 n \n", offset);
    fmt::format_to(std::back_inserter(tail), "trailer\n<< /Size {} /Root 1 0 R /Info 5 0 R >>\nstartxref\n{}\n%%EOF\n",
                   offsets.size() + 1, xref);
    append(out, tail);
    return out;
}

}  // namespace vessora
