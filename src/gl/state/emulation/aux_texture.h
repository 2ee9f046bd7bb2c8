#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "context/state/raster_group.h"

namespace vek::gl {

/// Everything that shapes the emulation texture: four slices of one 8-bit channel, which hold a point's coverage, a
/// line's coverage and stipple, the polygon stipple, and full coverage.
struct AuxTextureKey {
  static constexpr int kSlices = 4;

  int width() const;
  int height() const;
  bool operator==(const AuxTextureKey&) const = default;

  /// Half the texels that the point, or the line from side to side, spans; 0 for a slice that is not needed.
  int pointRadius = 0;
  int lineRadius = 0;
  /// How many texels the coverage takes to fall to nothing; 0 for hard edges.
  int edgeWidth = 0;
  bool smoothLines = false;
  uint16_t lineStipple = 0xFFFF;
  bool hasPolygonStipple = false;
  /// By row of the GPU's window coordinates; bit x is column x.
  std::array<uint32_t, 32> polygonStipple{};
};

/// `pattern` as the GPU meets it, when its pixel (x, y) is GL's (x + xOffset, y), or with `yBase` (x + xOffset,
/// yBase - 1 - y).
std::array<uint32_t, 32> AlignPolygonStipple(const context::PolygonStipple& pattern, int xOffset,
                                             std::optional<int> yBase);

std::vector<uint8_t> BuildAuxTexels(const AuxTextureKey& key);

/// The coverage that column `texel` of the line slice holds for a smooth line, from one side of the line to the other.
uint8_t SmoothLineTexel(const AuxTextureKey& key, int texel);
/// The coverage that texel (x, y) of the line slice holds: x runs across the line, and y along its stipple.
uint8_t LineSliceTexel(const AuxTextureKey& key, int x, int y);
/// The coverage that texel (x, y) of the point slice holds for a smooth point.
uint8_t SmoothPointTexel(const AuxTextureKey& key, int x, int y);

}  // namespace vek::gl
