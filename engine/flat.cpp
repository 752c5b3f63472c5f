/*
 * Turns the parts' half profiles, lists of radius and axial station in metres, into drawing and
 * mesh files built in memory. The DXF side writes pairs of group code and value as text, moving a
 * running offset upwards from part to part and then sideways from disc to disc. The STL side
 * sweeps each profile edge round the axis and appends fixed-size binary records, filling in the
 * triangle count at the end because points on the axis make it vary.
 */
#include "engine/flat.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/case_analysis.hpp"
#include "engine/parts.hpp"
#include "engine/step.hpp"
#include "engine/util.hpp"

namespace vessora {

// ---------------------------------------------------------------- DXF

namespace {

// Writes the value line only; the caller must have written the group code line before it, as DXF
// reads the two in pairs.
void dxf_number(std::string& out, double x) {
    append_fixed(out, x, 6);
    out += '\n';
}

// A point's groups: 10/20/30 for the first point of an entity, 11/21/31 for
// its second.
void dxf_point(std::string& out, int second, double x, double y) {
    fmt::format_to(std::back_inserter(out), "1{}\n", second);
    dxf_number(out, x);
    fmt::format_to(std::back_inserter(out), "2{}\n", second);
    dxf_number(out, y);
    fmt::format_to(std::back_inserter(out), "3{}\n0.0\n", second);
}

void dxf_line(std::string& out, std::string_view layer, double x1, double y1, double x2, double y2) {
    fmt::format_to(std::back_inserter(out), "0\nLINE\n8\n{}\n", layer);
    dxf_point(out, 0, x1, y1);
    dxf_point(out, 1, x2, y2);
}

void dxf_circle(std::string& out, std::string_view layer, double x, double y, double radius) {
    fmt::format_to(std::back_inserter(out), "0\nCIRCLE\n8\n{}\n", layer);
    dxf_point(out, 0, x, y);
    out += "40\n";
    dxf_number(out, radius);
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

void write_dxf_text(std::string& out, double x, double y, double height, std::string_view text) {
    out += "0\nTEXT\n8\nTEXT\n";
    dxf_point(out, 0, x, y);
    out += "40\n";
    dxf_number(out, height);
    out += "1\n";
    // Steps by whole code points, not bytes, so a character of several bytes such as Ø gives one
    // "?" and not two.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = code_point_at(text, i, len);
        out += c >= 0x80 ? '?' : c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
        i += len;
    }
    out += '\n';
}

std::string write_profiles_dxf(const CaseAnalysis& analysis, bool si) {
    // The part lists are temporaries that last until the call returns, which is long enough for
    // the spans taken of them.
    return write_profiles_dxf(made_parts(analysis), insulator_discs(analysis), analysis.bore_d, si);
}

std::string write_profiles_dxf(std::span<const MadePart> parts, std::span<const MadePart> discs, double bore_d,
                               bool si) {
    // $INSUNITS 4 means millimetres and 1 inches. It must agree with the scale s below, which
    // turns metres into the same unit.
    std::string out = fmt::format("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n{}\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n",
                                  si ? 4 : 1);
    const double s = si ? 1000.0 : 39.37007874015748;
    double y0 = 0;
    for (const MadePart& part : parts) {
        const std::string layer = upper_ascii(part.key);
        const std::size_t n = part.profile.size();
        // The modulo joins the last point to the first, so n points give n lines and the outline
        // closes without a repeated point.
        for (std::size_t k = 0; k < n; ++k) {
            const RzPoint& a = part.profile[k];
            const RzPoint& b = part.profile[(k + 1) % n];
            // A point holds the radius first and the station second; they are swapped here so that
            // the axis runs along x.
            dxf_line(out, layer, a[1] * s, a[0] * s + y0, b[1] * s, b[0] * s + y0);
        }
        dxf_line(out, "CENTER", -0.05 * part.length * s, y0, 1.05 * part.length * s, y0);
        write_dxf_text(out, 0, y0 - 0.25 * part.od * s, 0.04 * part.od * s,
                       fmt::format("{} (half profile, axis on the centre line)", part.name));
        // Half the OD is taken up by the profile and the rest leaves room for the next label. In
        // millimetres, a 50 mm part moves the next axis up by 45 + 20 = 65.
        y0 += (0.9 * part.od + 0.02) * s;
    }

    const double R = 0.5 * bore_d * s;
    // Sets the discs' centre line: with a 50 mm bore it lies 30 mm up and the radius is 25 mm, so
    // 5 mm stays clear below, where the label goes.
    y0 += 0.6 * bore_d * s;
    double x0 = 0;
    for (const auto& [key, name] : {std::pair{"fwd_disc", "FORWARD"}, {"aft_disc", "AFT"}}) {
        const auto disc = std::ranges::find(discs, std::string_view(key), &MadePart::key);
        // A missing disc leaves no gap, since x0 moves on only after one is drawn.
        if (disc == discs.end()) continue;
        const std::string layer = fmt::format("DISC_{}", name);
        dxf_circle(out, layer, x0 + R, y0, R);
        if (disc->key == "aft_disc" && !disc->profile.empty()) {
            // The hole's radius is the smallest radius anywhere in the profile, whatever point the
            // profile starts at.
            double h = disc->profile.front()[0];
            for (const RzPoint& p : disc->profile) h = std::fmin(h, p[0]);
            // A disc without a hole has no inner circle to cut.
            if (h > 0) dxf_circle(out, layer, x0 + R, y0, h * s);
        }
        write_dxf_text(out, x0, y0 - 1.1 * R, 0.08 * R, fmt::format("{} insulator disc", name));
        x0 += 2.2 * R;
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

// ---------------------------------------------------------------- STL

namespace {

constexpr std::size_t steps = 256;

// Lowest byte first, as binary STL needs, whatever the machine's own byte order: 0x01020304 is
// written 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f32(std::vector<std::uint8_t>& out, float f) { put_u32(out, std::bit_cast<std::uint32_t>(f)); }

using F3 = std::array<float, 3>;

// Writes one 50-byte record: the normal, three corners and a zero two-byte attribute. The normal
// follows the order a, b, c by the right-hand rule, so swapping two corners turns the face over.
// The floor on the length gives a triangle without area a zero normal instead of a division by
// zero.
void put_triangle(std::vector<std::uint8_t>& out, const F3& a, const F3& b, const F3& c) {
    const F3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const F3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const F3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::fmax(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-12f);
    for (float x : n) put_f32(out, x / len);
    for (const F3* p : {&a, &b, &c}) {
        for (float x : *p) put_f32(out, x);
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> write_part_stl(const MadePart& part, std::string_view name) {
    const std::vector<RzPoint> profile = distinct_profile_points(part.profile);
    // One table serves every ring, so triangles that share a corner get exactly the same floats
    // and the mesh has no hairline gaps. The last step wraps to index 0 and does not compute a
    // full turn.
    std::array<double, steps> cosines{};
    std::array<double, steps> sines{};
    for (std::size_t j = 0; j < steps; ++j) {
        const double a = static_cast<double>(j) * 2 * std::numbers::pi / static_cast<double>(steps);
        cosines[j] = std::cos(a);
        sines[j] = std::sin(a);
    }
    // A point on the axis is one vertex for every angle, with positive zeros.
    const auto vertex = [&](const RzPoint& p, std::size_t j) -> F3 {
        const double r = p[0] > 1e-12 ? p[0] : 0.0;
        if (r == 0) return {0.0f, 0.0f, static_cast<float>(1000 * p[1])};
        return {static_cast<float>(1000 * r * cosines[j]), static_cast<float>(1000 * r * sines[j]),
                static_cast<float>(1000 * p[1])};
    };

    std::vector<std::uint8_t> out(80, 0);
    const std::string header = fmt::format("Vessora {} {}", PROGRAM_VERSION, name);
    std::memcpy(out.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    // Holds the place of the triangle count, bytes 80 to 83, until the loop has counted.
    put_u32(out, 0);
    std::uint32_t count = 0;
    const std::size_t n = profile.size();
    // An upper bound of two triangles per edge and step: 10 points give 84 + 10 × 2 × 256 × 50 =
    // 256084 bytes.
    out.reserve(84 + n * 2 * steps * 50);
    for (std::size_t i = 0; i < n; ++i) {
        const RzPoint& p = profile[i];
        const RzPoint& q = profile[(i + 1) % n];
        for (std::size_t j = 0; j < steps; ++j) {
            const std::size_t k = (j + 1) % steps;
            // Each triangle is skipped when its side round the ring would shrink to a point on the
            // axis. A solid cylinder of four points, two on the axis, gives 1 + 2 + 1 + 0
            // triangles per step, 1024 in all.
            if (p[0] > 1e-12) {
                put_triangle(out, vertex(p, j), vertex(p, k), vertex(q, j));
                ++count;
            }
            if (q[0] > 1e-12) {
                put_triangle(out, vertex(p, k), vertex(q, k), vertex(q, j));
                ++count;
            }
        }
    }
    for (int i = 0; i < 4; ++i) out[80 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return out;
}

}  // namespace vessora
