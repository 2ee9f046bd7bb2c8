#pragma once

#include <cstdint>
#include <optional>

#include "gl/pixel/span/converted_image.h"

namespace vek {

struct TexelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  int32_t right() const { return x + width; }
  int32_t top() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
};

enum class ScaleFilter : uint8_t { Nearest, Bilinear };

/// Where `rect` of an image of size `from` lies once the image is stretched to `to`, grown to multiples of `alignment`.
TexelRect ScaleRect(TexelRect rect, ImageExtent from, ImageExtent to, int32_t alignment);

/// The part `scaledRect` of a `TexFormat::Rgba8` image stretched from size `from` to size `to`.
std::optional<ConvertedImage> ScaleImage(const uint8_t* rgba, ImageExtent from, ImageExtent to, TexelRect scaledRect,
                                         ScaleFilter filter);

}  // namespace vek
