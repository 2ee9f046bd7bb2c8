#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"

namespace vek::swrast {

/// Where each value that is interpolated lies in a vertex.
enum Varying : uint8_t {
  kPrimaryColor,
  kSecondaryColor,
  kBackPrimaryColor,
  kBackSecondaryColor,
  kFogCoordinate,
  kTexCoord0,
  kGeneric0 = kTexCoord0 + 8,
  kVaryingCount = kGeneric0 + 16,
};
using Varyings = std::array<Vec4, kVaryingCount>;

struct SwVertex {
  Vec4 clip{};
  Varyings varyings{};
  float pointSize = 1;
  /// Of the edge that starts here.
  bool edgeFlag = true;
  /// One bit for each plane of the `ClipVolume` that the vertex lies outside of.
  uint32_t clipCode = 0;
  /// The same for the planes of the guard band, where the `ClipVolume` has one.
  uint32_t bandCode = 0;
  /// Window x, y and z, and 1 / w. Only for a vertex without clip code, or without band code where there is a band.
  Vec4 window{};
  /// Along and across a wide line that is drawn as a quad, where the GPU reads the emulation texture for it.
  std::array<float, 2> lineCoordinate{};
};

}  // namespace vek::swrast
