#pragma once

#include <cstdint>

namespace vek::gl {

/// 8-bit RGBA texels in rows without padding.
struct RgbaImage {
  const uint8_t* texels;
  int width;
  int height;
};

/// From 0, for an image with fine, strong edges, up to 4. Small images are classed by their size alone.
uint32_t EstimateEdgeClass(const RgbaImage& image);

/// From 0, for an image rich in its highest frequencies, up to 3.
uint32_t MeasureImageDetail(const RgbaImage& image);

}  // namespace vek::gl
