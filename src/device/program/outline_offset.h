#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vek::device {

/// From clip space into the window, about the viewport's centre: half its width, half its height, half its depth
/// range.
struct OutlineOffsetScale {
  double halfWidth = 0, halfHeight = 0, halfDepth = 0;
};

/// The larger depth slope, in the window, of the first triangle of a fan of `count` clip positions that has an area and
/// a slope; 0 when none has. `clipAt(k)` gives position k as x, y, z, w. A polygon drawn as outlines or points is
/// offset by this slope, as the GPU would offset it filled.
template <class ClipAt>
double OutlineOffsetSlope(const OutlineOffsetScale& scale, uint32_t count, ClipAt clipAt) {
  const auto window = [&](uint32_t k) {
    const std::array<float, 4> p = clipAt(k);
    const double w = p[3] != 0 ? p[3] : 1;
    return std::array<double, 3>{p[0] / w * scale.halfWidth, p[1] / w * scale.halfHeight, p[2] / w * scale.halfDepth};
  };
  double slope = 0;
  for (uint32_t k = 2; k < count && slope == 0; ++k) {
    const auto a = window(0), b = window(k - 1), c = window(k);
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (area == 0) continue;
    const double perX = ((b[2] - a[2]) * (c[1] - a[1]) - (c[2] - a[2]) * (b[1] - a[1])) / area;
    const double perY = ((c[2] - a[2]) * (b[0] - a[0]) - (b[2] - a[2]) * (c[0] - a[0])) / area;
    slope = std::max(std::abs(perX), std::abs(perY));
  }
  return slope;
}

/// The clip-space depth of a corner of such an outline or point once it is moved by `offset` in the window. The
/// offset moves depths after clipping, and a depth beyond the near or far plane is clamped to it: a corner that the
/// offset alone takes past one stops there, where the GPU, which clips again, would still keep it.
inline float OffsetOutlineZ(float z, float w, double offset, double halfDepth) {
  const float moved = z + static_cast<float>(offset / halfDepth * w);
  if (z >= -w && moved < -w) return -w;
  if (z <= w && moved > w) return w;
  return moved;
}

}  // namespace vek::device
