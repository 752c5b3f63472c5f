// The software renderer of the shaded pictures: one SceneImage in, RGB
// pixels at 200 per inch of its box out. Deterministic: the same image gives
// the same bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/drawing/sheet.hpp"

namespace vessora {

struct RasterImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows from the top, red, green, blue
    bool operator==(const RasterImage&) const = default;
};

// Pixels: 200 per inch of the image's box, at least 1 and at most the whole
// page (2200 x 1700). Each triangle is drawn, as if in list order (the first
// keeps a pixel at equal depth), with 2 x 2 supersampling and a depth
// buffer, lit by one fixed light; back faces and
// cut faces are hatched flat by material family; outlines are found between
// parts, surfaces and depth jumps.
RasterImage rasterise_scene_image(const SceneImage& image);

// Each image in turn, handed to `take` before the next is drawn (the raster
// is then reused): the working memory serves them all.
void rasterise_scene_images(std::span<const SceneImage* const> images,
                            const std::function<void(const RasterImage&)>& take);

// The bytes of the pixels rasterise_scene_image makes of the image.
std::size_t raster_bytes(const SceneImage& image);

}  // namespace vessora
