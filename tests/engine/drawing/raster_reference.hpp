// The scene rasteriser in its straightforward form, kept to check the
// engine's fast one (see raster_reference.cpp).
#pragma once

#include "engine/drawing/raster.hpp"

namespace vessora::raster_reference {

// What `vessora::rasterise_scene_image` gives, pixel by pixel as it was
// before its speed work.
RasterImage rasterise_scene_image(const SceneImage& image);

}  // namespace vessora::raster_reference
