#pragma once

#include <algorithm>
#include <cstdint>

namespace vek {

/// A rectangle of whole pixels or texels: its lower left corner and its size. The hardware layer, the window system
/// and the GL state name it by the space that it lies in (`HwRect`, `WindowRect`, `TexelRect`).
struct IntRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  constexpr int32_t right() const { return x + width; }
  constexpr int32_t top() const { return y + height; }
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const IntRect&) const = default;

  /// The part of the rectangle between these edges that lies inside an image of `imageWidth` by `imageHeight`.
  /// The edges are wide so that one past the 32-bit range still clips.
  static constexpr IntRect Between(int64_t left, int64_t bottom, int64_t right, int64_t top, int32_t imageWidth,
                                   int32_t imageHeight) {
    const auto x = [&](int64_t edge) { return static_cast<int32_t>(std::clamp<int64_t>(edge, 0, imageWidth)); };
    const auto y = [&](int64_t edge) { return static_cast<int32_t>(std::clamp<int64_t>(edge, 0, imageHeight)); };
    return {x(left), y(bottom), x(right) - x(left), y(top) - y(bottom)};
  }

  /// The part that lies inside an image of `imageWidth` by `imageHeight`.
  constexpr IntRect within(int32_t imageWidth, int32_t imageHeight) const {
    return Between(x, y, int64_t{x} + width, int64_t{y} + height, imageWidth, imageHeight);
  }
};

}  // namespace vek
