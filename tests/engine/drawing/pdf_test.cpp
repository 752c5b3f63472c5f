/*
 * Checks the PDF writer from two sides. The first tests search the written bytes for exact
 * objects, numbers and escapes, and follow the cross-reference table back to the objects it points
 * at. The last test writes a sample document to a temporary file and lets qpdf and the poppler
 * tools read it, down to counting dark pixels on a rendered page. Helpers build small pictures and
 * sheets for both. The exact searches tie the tests to the writer's spacing and key order, so a
 * harmless change of layout there fails here.
 */
#include "engine/drawing/pdf.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/drawing/isometric.hpp"
#include "tests/fixtures/meshes.hpp"
#include "tests/fixtures/outside_reader.hpp"
#include "tests/fixtures/pdf_pictures.hpp"

namespace vessora {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The search moves on by one character after a match, so overlapping matches are counted as well.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A small picture: a box seen from above, filling `box`.
SceneImage picture(Box box) {
    SceneImage image;
    image.triangles = fixtures::box_mesh({-1, -1, -1}, {1, 1, 1});
    image.families = {MaterialFamily::metal};
    image.direction = {0, 0, -1};
    image.right = {1, 0, 0};
    image.up = {0, 1, 0};
    // The mesh spans −1 to 1, so half the box's width as scale makes it span that width. Height is
    // not considered: in a box of 72 by 36 pt the mesh reaches 36 pt up and down from the centre,
    // past the box's own 18.
    image.scale = (box.x1 - box.x0) / 2;
    image.offset_x = (box.x0 + box.x1) / 2;
    image.offset_y = (box.y0 + box.y1) / 2;
    image.box = box;
    return image;
}

// Checks the cross-reference table against the objects: "0 {n+1}", every
// entry 20 bytes, each offset at its own "{k} 0 obj" line, startxref at "xref".
void expect_sound_xref(const std::string& pdf, std::size_t objects) {
    // Searched from the end, since the offset that counts is the one just before the end-of-file
    // mark. A failed ASSERT leaves only this helper, and the calling test goes on.
    const std::size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    const std::string head = "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
    ASSERT_EQ(pdf.compare(xref, head.size(), head), 0);
    // The head just compared includes the entry of object 0, the free one, so this is where object
    // 1's entry starts. An entry is ten digits of offset and ten more bytes, checked as one fixed
    // string.
    std::size_t entry = xref + head.size();
    for (std::size_t k = 1; k <= objects; ++k, entry += 20) {
        const std::string e = pdf.substr(entry, 20);
        ASSERT_EQ(e.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoul(e.substr(0, 10));
        const std::string line = std::to_string(k) + " 0 obj\n";
        EXPECT_EQ(pdf.compare(offset, line.size(), line), 0) << k;
    }
    // After the loop `entry` stands just past the last entry, so the trailer must follow without a
    // gap or a surplus entry.
    EXPECT_EQ(pdf.compare(entry, 8, "trailer\n"), 0);
    EXPECT_NE(pdf.find("<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R /Info 5 0 R >>"), std::string::npos);
    EXPECT_TRUE(pdf.ends_with("\n%%EOF\n"));
}

// Five objects are there even without a page: catalog, page tree, two fonts and the document
// information. Page objects therefore start at 6.
TEST(PdfWriter, NoSheets) {
    const std::string pdf = text_of(write_drawings_pdf({}, "x"));
    EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
              std::string::npos);
    EXPECT_NE(pdf.find("4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
                       "/WinAnsiEncoding >>"),
              std::string::npos);
    EXPECT_NE(pdf.find("5 0 obj\n<< /Title (x) /Producer (Vessora 0.25.0) /Creator (Vessora, Kestrel Forge) >>"),
              std::string::npos);
    expect_sound_xref(pdf, 5);
}

TEST(PdfWriter, PagesContentsAndImagesAreNumberedInOrder) {
    std::vector<Sheet> sheets(2);
    sheets[0].content = "abc";
    // Numbers after the fixed five go in pairs of page and content, 6 and 7, then 8 and 9, and the
    // images of both sheets follow as 10, 11 and 12. The names /Im0 and /Im1 start again on each
    // page.
    place_image(sheets[0], picture({10, 10, 20, 20}));
    place_image(sheets[0], picture({30, 10, 40, 20}));
    place_image(sheets[1], picture({10, 10, 20, 20}));
    const std::string pdf = text_of(write_drawings_pdf(sheets, "t"));
    EXPECT_NE(pdf.find("<< /Type /Pages /Kids [6 0 R 8 0 R] /Count 2 >>"), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Resources << /Font << /F1 3 0 "
                       "R /F2 4 0 R >> /XObject << /Im0 10 0 R /Im1 11 0 R >> >> /Contents 7 0 R >>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/XObject << /Im0 12 0 R >> >> /Contents 9 0 R >>"), std::string::npos);
    // The length counts the content alone, not the line feed before "endstream".
    const std::string stream = "7 0 obj\n<< /Length " + std::to_string(sheets[0].content.size()) + " >>\nstream\n" +
                               sheets[0].content + "\nendstream\nendobj\n";
    // place_image adds its operators straight after what the content already holds, with no
    // separator, hence "abcq". The length expected above is taken from the sheet after that.
    EXPECT_TRUE(sheets[0].content.starts_with("abcq 10.000 0 0 10.000 10.000 10.000 cm /Im0 Do Q\n"));
    EXPECT_NE(pdf.find(stream), std::string::npos);
    // At 200 pixels per inch a side of 10 pt is 10 / 72 × 200 = 27.8 pixels, written as 28.
    EXPECT_EQ(count(pdf, "/Subtype /Image /Width 28 /Height 28 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                         "/Interpolate true /Filter /FlateDecode /Length "),
              3u);
    EXPECT_NE(pdf.find("12 0 obj\n<< /Type /XObject"), std::string::npos);
    expect_sound_xref(pdf, 12);

    // One sheet without images: no XObject resources.
    const std::string one = text_of(write_drawings_pdf(std::vector<Sheet>(1), "t"));
    EXPECT_NE(one.find("/Kids [6 0 R] /Count 1"), std::string::npos);
    EXPECT_EQ(one.find("/XObject"), std::string::npos);
    EXPECT_NE(one.find("7 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos);
    // Five fixed objects plus one page and its content make 7.
    expect_sound_xref(one, 7);
}

TEST(PdfWriter, TitleIsEscapedInDocumentEncoding) {
    struct Case {
        std::string title;
        std::string written;
    };
    // The octal codes are those of PDFDocEncoding, where the en dash is \205, the em dash \204 and
    // the right quote \220. The fonts use WinAnsiEncoding, which has other codes for these three,
    // so the title cannot share the page text's table.
    const std::vector<Case> cases = {
        {"Case (A) drawings", "/Title (Case \\(A\\) drawings)"},
        {"Case – drawings", "/Title (Case \\205 drawings)"},
        {"A—B’s Ø", "/Title (A\\204B\\220s \\330)"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(text_of(write_drawings_pdf({}, c.title)).find(c.written), std::string::npos) << c.title;
    }
}

TEST(PdfWriter, ImageStreamIsOneZlibStream) {
    std::vector<Sheet> sheets(1);
    place_image(sheets[0], picture({0, 0, 72, 36}));
    const std::string pdf = text_of(write_drawings_pdf(sheets, "t"));
    // 72 by 36 pt is 1 by 0.5 inch, hence 200 by 100 pixels; that size finds the image object.
    const std::size_t at = pdf.find("/Width 200 /Height 100 ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t length = std::stoul(pdf.substr(pdf.find("/Length ", at) + 8));
    const std::size_t data = pdf.find(">>\nstream\n", at) + 10;
    // 0x78 0x9C is the usual two-byte head of a zlib stream. Together with the stated length
    // ending exactly at "endstream", it shows that the header belongs to the data.
    EXPECT_EQ(static_cast<unsigned char>(pdf[data]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(pdf[data + 1]), 0x9C);
    EXPECT_EQ(pdf.compare(data + length, 11, "\nendstream\n"), 0);
}

// ---------------------------------------------------------------- outside readers

std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // another program is given the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

const Box kIsoBox = {100, 100, 300, 250};

std::vector<Sheet> sample_sheets() {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet());
    // This line mixes signs beyond ASCII with parentheses and a backslash, which need escaping,
    // and pdftotext must give it back unchanged. The depth sign in the next one is not in
    // WinAnsiEncoding, and that line is not looked for in the extracted text.
    put_text(sheets[0], 40, 560, 10, false, "Ø12 – 3’ 45° a(b)c\\d");
    draw_text(sheets[0], 40, 540, 8, true, "4× M6x1-6H ↧ 12.00");
    MadePart part;
    part.profile = {{0.01, 0}, {0.02, 0}, {0.02, 0.05}, {0.01, 0.05}};
    part.length = 0.05;
    part.od = 0.04;
    part.holes.push_back({0.025, 0.004, 6, 0, std::nullopt, std::nullopt, std::nullopt});
    draw_shaded_isometric(sheets[0], part, kIsoBox, false);
    sheets.push_back(new_sheet());
    place_image(sheets[1], picture({36, 300, 236, 450}));
    place_image(sheets[1], picture({300, 300, 372, 336}));
    return sheets;
}

TEST(PdfOutsideReaders, QpdfAndPopplerReadTheFile) {
    // The test has no skip, so qpdf and the poppler tools must be installed wherever it runs.
    const std::string path = write_file("drawings.pdf", write_drawings_pdf(sample_sheets(), "Case – drawings"));

    const Output check = run("qpdf --check '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

    const Output text = run("pdftotext -enc UTF-8 -f 1 -l 1 '" + path + "' -");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("Ø12 – 3’ 45° a(b)c\\d"), std::string::npos) << text.out;

    const Output info = run("pdfinfo -enc UTF-8 '" + path + "'");
    EXPECT_EQ(info.status, 0) << info.out;
    // The line feed put in front lets a field on the first line be found like the others, at the
    // start of a line, so a name inside some value does not match.
    const std::string lines = "\n" + info.out;
    auto field = [&](const std::string& name) {
        const std::size_t at = lines.find("\n" + name + ":");
        // An absent field gives an empty string, which fails the comparison with the tool's output
        // shown instead of throwing from substr.
        if (at == std::string::npos) return std::string();
        const std::size_t from = lines.find_first_not_of(' ', at + name.size() + 2);
        return lines.substr(from, lines.find('\n', from) - from);
    };
    EXPECT_EQ(field("Title"), "Case – drawings") << info.out;
    EXPECT_EQ(field("Pages"), "2") << info.out;
    EXPECT_TRUE(field("Page size").starts_with("792 x 612 pts")) << info.out;

    // Each image at 200 pixels per inch of its box.
    EXPECT_EQ(pictures::listed_image_sizes(path), (std::vector<std::pair<int, int>>{{556, 417}, {200, 100}}));
    const Output images = run("pdfimages -list '" + path + "'");
    EXPECT_EQ(count(images.out, "   200   200 "), 2u) << images.out;  // x-ppi and y-ppi

    // The isometric view shows inside its box on the rendered page.
    const std::string prefix = testing::TempDir() + "page";
    // At 72 dots per inch a pixel is one point, so the box's coordinates can be used on the image
    // directly. With fewer than ten pages pdftoppm writes the page number as one digit, which
    // gives the "-1" in the name read below.
    const Output render = run("pdftoppm -r 72 -gray -f 1 -l 1 '" + path + "' '" + prefix + "'");
    ASSERT_EQ(render.status, 0) << render.out;
    std::ifstream pgm(prefix + "-1.pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    pgm >> magic >> w >> h >> maxval;
    // Takes the single whitespace byte between the header and the pixels; left in place, it would
    // shift the whole image by one.
    pgm.get();
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(w, 792);
    ASSERT_EQ(h, 612);
    std::vector<unsigned char> gray(static_cast<std::size_t>(w) * h);
    pgm.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
    std::size_t dark_inside = 0, dark_outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool dark = gray[static_cast<std::size_t>(y) * w + x] < 230;
            // Pixel centres in page coordinates: rows run down from the top while the page's y
            // runs up, so row 0 lies at y 611.5.
            const double px = x + 0.5, py = 612 - (y + 0.5);
            const bool in_box = px > kIsoBox.x0 && px < kIsoBox.x1 && py > kIsoBox.y0 && py < kIsoBox.y1;
            // Right of the isometric box and below the two text lines at 540 and 560, so nothing
            // may be drawn here.
            const bool away = px > 320 && px < 700 && py > 100 && py < 450;  // an empty stretch of the page
            dark_inside += in_box && dark;
            dark_outside += away && dark;
        }
    }
    // The box covers 200 × 150 = 30000 pixels, so the view must darken more than a sixth of it.
    EXPECT_GT(dark_inside, 5000u);
    EXPECT_EQ(dark_outside, 0u);
}

}  // namespace
}  // namespace vessora
