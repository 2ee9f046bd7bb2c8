#pragma once

#include <cstdint>
#include <optional>

#include "base/rect.h"
#include "gl/pixel/span/converted_image.h"

namespace vek::gl {

/// A rectangle of texels, from the lower left of its image.
using TexelRect = IntRect;

enum class ScaleFilter : uint8_t { Nearest, Bilinear };

/// Where `rect` of an image of size `from` lies once the image is stretched to `to`, grown to multiples of `alignment`.
TexelRect ScaleRect(TexelRect rect, ImageExtent from, ImageExtent to, int32_t alignment);

/// The part `scaledRect` of a `TexFormat::Rgba8` image stretched from size `from` to size `to`.
std::optional<ConvertedImage> ScaleImage(const uint8_t* rgba, ImageExtent from, ImageExtent to, TexelRect scaledRect,
                                         ScaleFilter filter);

}  // namespace vek::gl
