// The scene rasteriser on the largest picture of the drawings, the assembly
// half-section at full size (720 x 230 pt: 2000 x 639 pixels from a
// 4000 x 1278 raster), built from primitives and from real cases; the PDF
// writer on ten sheets carrying it; and the whole drawing set of every
// preset, with the parts of the 98 mm one's spent rasterising and
// compressing its pictures.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>

#include <array>
#include <string>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/drawing.hpp"
#include "engine/drawing/pdf.hpp"
#include "engine/drawing/raster.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/analysed_case.hpp"
#include "tests/fixtures/meshes.hpp"

namespace {

using namespace vessora;
using Profile = std::vector<std::array<double, 2>>;

Profile rect(double r0, double r1, double z0, double z1) { return {{r0, z0}, {r1, z0}, {r1, z1}, {r0, z1}}; }

// A case of 610 mm by 102 mm cut in half: tube, liner, two closures with
// their O-rings, a nozzle and its throat insert, and a row of screws' worth
// of small pieces, each in a family of its own kind.
SceneImage assembly_section() {
    struct Piece {
        Profile profile;
        MaterialFamily family;
    };
    std::vector<Piece> pieces = {
        {rect(0.0445, 0.0508, 0, 0.61), MaterialFamily::metal},
        {rect(0.0400, 0.0445, 0.04, 0.57), MaterialFamily::liner},
        {rect(0.0, 0.0445, 0.0, 0.04), MaterialFamily::metal},
        {{{0.012, 0.57}, {0.0445, 0.57}, {0.0445, 0.61}, {0.02, 0.61}}, MaterialFamily::metal},
        {{{0.008, 0.585}, {0.02, 0.585}, {0.02, 0.6}, {0.008, 0.6}}, MaterialFamily::graphite},
        {{{0.02, 0.6}, {0.03, 0.6}, {0.045, 0.66}, {0.025, 0.66}}, MaterialFamily::phenolic},
    };
    for (double z : {0.012, 0.024, 0.582, 0.594}) {
        Profile ring;
        for (int k = 0; k < 20; ++k) {
            const double a = 2 * std::numbers::pi * k / 20;
            ring.push_back({0.0425 + 0.0015 * std::cos(a), z + 0.0015 * std::sin(a)});
        }
        pieces.push_back({ring, MaterialFamily::elastomer});
    }
    for (double z : {0.03, 0.58}) pieces.push_back({rect(0.046, 0.0508, z - 0.003, z + 0.003), MaterialFamily::steel});

    SceneImage image;
    for (std::uint32_t i = 0; i < pieces.size(); ++i) {
        auto t = fixtures::revolved_convex(pieces[i].profile, 48, true, i);
        image.triangles.insert(image.triangles.end(), t.begin(), t.end());
        image.families.push_back(pieces[i].family);
    }
    // Axis along the sheet's x, the cut face towards the eye.
    image.right = {1, 0, 0};
    image.up = {0, 0, 1};
    image.direction = {0, 1, 0};
    image.box = {36, 326, 756, 556};
    image.scale = 720 / 0.66;
    image.offset_x = 36;
    image.offset_y = 441;
    image.section = true;
    return image;
}

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

void BM_RasteriseAssemblySection(benchmark::State& state) {
    const SceneImage image = assembly_section();
    for (auto _ : state) {
        RasterImage out = rasterise_scene_image(image);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["triangles"] = static_cast<double>(image.triangles.size());
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK(BM_RasteriseAssemblySection)->Unit(benchmark::kMillisecond);

void BM_WriteTenSheets(benchmark::State& state) {
    std::vector<Sheet> sheets;
    for (int i = 0; i < 10; ++i) {
        sheets.push_back(new_sheet());
        place_image(sheets.back(), assembly_section());
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = write_drawings_pdf(sheets, "Bench – drawings");
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK(BM_WriteTenSheets)->Unit(benchmark::kMillisecond);

using parts_fixture::fixed_clock;

CaseAnalysis analysed(const std::string& preset, double tube_length = 0) {
    auto design = template_design(preset, Hardware::imperial);
    if (design && tube_length > 0) design->tube.length = tube_length;
    auto a = design ? analyze_design(*design, nullptr) : std::unexpected(design.error());
    return a ? *a : CaseAnalysis{};
}

// The assembly half-section as the drawing set places it: the 98 mm preset
// as it comes (2000 x 476 pixels), and a 12 in case 0.6 m long, short enough
// for the picture's full 230 pt (2000 x 639).
void BM_RasteriseCaseHalfSection(benchmark::State& state) {
    const CaseAnalysis a = state.range(0) == 0 ? analysed("98mm") : analysed("12in", 0.6);
    const SceneImage image = drawing_set_pages(a, false, fixed_clock)[0].sheet.images[0];
    RasterImage out;
    for (auto _ : state) {
        out = rasterise_scene_image(image);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "98mm" : "12in x 0.6 m");
    state.counters["triangles"] = static_cast<double>(image.triangles.size());
    state.counters["width"] = out.width;
    state.counters["height"] = out.height;
    state.counters["peak_MB"] = peak_megabytes();
}
BENCHMARK(BM_RasteriseCaseHalfSection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The drawing set of every size preset, inch sheets, from its analysis: the
// whole file; then, of the 98 mm preset, its parts: the pages (views, texts,
// title blocks), the rasterising of every picture and the deflating of their
// pixels.
void BM_BuildDrawingSet(benchmark::State& state, const std::string& key) {
    const CaseAnalysis a = analysed(key);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto pdf = build_drawing_set(a, false, fixed_clock);
        bytes = pdf->size();
        benchmark::DoNotOptimize(pdf->data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = peak_megabytes();
}
const bool every_set = [] {
    for (const SizePreset& preset : size_presets()) {
        benchmark::RegisterBenchmark(("BM_BuildDrawingSet/" + preset.key).c_str(), BM_BuildDrawingSet, preset.key)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void BM_DrawingSetPages(benchmark::State& state) {
    const CaseAnalysis a = analysed("98mm");
    std::size_t pages = 0;
    for (auto _ : state) {
        const auto p = drawing_set_pages(a, false, fixed_clock);
        pages = p.size();
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_DrawingSetPages)->Unit(benchmark::kMillisecond);

std::vector<SceneImage> set_pictures() {
    std::vector<SceneImage> images;
    for (const DrawingPage& page : drawing_set_pages(analysed("98mm"), false, fixed_clock)) {
        images.insert(images.end(), page.sheet.images.begin(), page.sheet.images.end());
    }
    return images;
}

void BM_RasteriseSetPictures(benchmark::State& state) {
    const std::vector<SceneImage> images = set_pictures();
    for (auto _ : state) {
        for (const SceneImage& image : images) {
            const RasterImage out = rasterise_scene_image(image);
            benchmark::DoNotOptimize(out.pixels.data());
        }
    }
    state.counters["pictures"] = static_cast<double>(images.size());
}
BENCHMARK(BM_RasteriseSetPictures)->Unit(benchmark::kMillisecond);

void BM_DeflateSetPictures(benchmark::State& state) {
    std::vector<RasterImage> rasters;
    for (const SceneImage& image : set_pictures()) rasters.push_back(rasterise_scene_image(image));
    std::vector<Bytef> packed;
    for (auto _ : state) {
        for (const RasterImage& r : rasters) {
            uLongf size = compressBound(r.pixels.size());
            packed.resize(size);
            compress2(packed.data(), &size, r.pixels.data(), r.pixels.size(), 6);
            benchmark::DoNotOptimize(packed.data());
        }
    }
}
BENCHMARK(BM_DeflateSetPictures)->Unit(benchmark::kMillisecond);

}  // namespace
