#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vek::device {

/// How the processor's vertex path draws a line wider than the GPU draws it: each segment becomes a quad of the line's
/// width in window pixels, whose corners carry a coordinate along the line and across it for the emulation texture.
/// The software renderer places such lines so too where the path drew the frame's other draws of them, so that the
/// two meet.

/// What the quad reads of the draw.
struct WideLineParams {
  float viewportWidth = 0;
  float viewportHeight = 0;
  float lineWidth = 1;
  bool stipple = false;
  uint32_t stippleRepeat = 1;
  float stippleScale = 1;
};

/// Corners 0 and 1 lie at the segment's start on either side of it, 2 and 3 at its end on the same sides. Each has
/// its clip x and y (its z and w are those of its end), and its coordinate along the line and then across it, 0 or 1.
struct WideLineQuad {
  std::array<std::array<float, 2>, 4> position;
  std::array<std::array<float, 2>, 4> coordinate;
};

/// The quad of the segment between the clip positions `from` and `to`. `distance` runs along a connected line in
/// stipple patterns, or in segments without a stipple. A segment of no length in the window has no quad, and leaves
/// `distance` where it was.
std::optional<WideLineQuad> PlaceWideLineQuad(const WideLineParams& params, const std::array<float, 4>& from,
                                              const std::array<float, 4>& to, float& distance);

}  // namespace vek::device
