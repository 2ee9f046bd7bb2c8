/*
 * Stretches part of an RGBA image with four bytes per texel. ScaleRect finds which rectangle of
 * the stretched image a source rectangle touches, and ScaleImage computes the texels of such a
 * rectangle from up to four source texels each, found by FindTaps.
 */
#include "gl/pixel/span/scale_image.h"

#include <algorithm>

namespace vek::gl {
namespace {

constexpr size_t kTexelBytes = 4;

/// The two source texels along one axis, and the weight of the second.
struct Taps {
  size_t first;
  size_t second;
  float weight;
};

// Going from 4 texels to 8, texel 3 falls at 1.5: bilinear mixes texels 1 and 2 equally, nearest
// takes texel 2. Texel 7 falls at 3.5, which nearest would round to 4, so the result is held to
// the last texel. `fromSize` must be at least 1.
Taps FindTaps(int32_t scaled, int32_t fromSize, int32_t toSize, ScaleFilter filter) {
  const float position = static_cast<float>(scaled) * static_cast<float>(fromSize) / static_cast<float>(toSize);
  const size_t last = fromSize - 1;
  const size_t first = std::min(static_cast<size_t>(filter == ScaleFilter::Nearest ? position + 0.5f : position), last);
  return {first, std::min(first + 1, last), filter == ScaleFilter::Nearest ? 0 : position - static_cast<float>(first)};
}

float Mix(float a, float b, float weight) { return a + (b - a) * weight; }

}  // namespace

// Rounds outwards, in 64 bits so that the products cannot overflow. From width 10 to 25 with
// alignment 4, texels 3 to 5 map to 7.5 and 12.5, which become 4 and 16.
TexelRect ScaleRect(TexelRect rect, ImageExtent from, ImageExtent to, int32_t alignment) {
  const auto start = [alignment](int64_t at, int64_t fromSize, int64_t toSize) {
    return static_cast<int32_t>(AlignDown(at * toSize / fromSize, alignment));
  };
  const auto end = [alignment](int64_t at, int64_t fromSize, int64_t toSize) {
    // The image size may not be a multiple of the alignment, so the end is cut back to it.
    return static_cast<int32_t>(std::min(AlignUp(DivideRoundingUp(at * toSize, fromSize), alignment), toSize));
  };
  const int32_t x = start(rect.x, from.width, to.width);
  const int32_t y = start(rect.y, from.height, to.height);
  return {x, y, end(rect.right(), from.width, to.width) - x, end(rect.top(), from.height, to.height) - y};
}

// `scaledRect` must lie inside the stretched image. Gives nullopt if the memory cannot be
// allocated.
std::optional<ConvertedImage> ScaleImage(const uint8_t* rgba, ImageExtent from, ImageExtent to, TexelRect scaledRect,
                                         ScaleFilter filter) {
  ConvertedImage image{TexFormat::Rgba8, {scaledRect.width, scaledRect.height}};
  if (!image.storage.allocate(image.size())) return std::nullopt;
  image.pixels = image.storage.data();

  uint8_t* out = image.storage.data();
  for (int32_t y = scaledRect.y; y < scaledRect.top(); ++y) {
    const Taps rows = FindTaps(y, from.height, to.height, filter);
    for (int32_t x = scaledRect.x; x < scaledRect.right(); ++x) {
      const Taps columns = FindTaps(x, from.width, to.width, filter);
      // Each channel, alpha included, is mixed along both rows and then between them. The result
      // is cut, not rounded: 10.5 is stored as 10.
      for (size_t c = 0; c < kTexelBytes; ++c) {
        const auto alongRow = [&](size_t row) {
          // Source rows follow each other without padding.
          const uint8_t* texels = rgba + row * from.width * kTexelBytes + c;
          return Mix(texels[columns.first * kTexelBytes], texels[columns.second * kTexelBytes], columns.weight);
        };
        *out++ = static_cast<uint8_t>(Mix(alongRow(rows.first), alongRow(rows.second), rows.weight));
      }
    }
  }
  return image;
}

}  // namespace vek::gl
