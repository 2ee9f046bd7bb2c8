#include "device/program/processor_wide_lines.h"

#include <cmath>

namespace vek::device {
namespace {

/// Segments shorter than this in the window, squared, keep the end points as they are.
constexpr float kShortestSquared = 0.001f;
constexpr float kStipplePatternBits = 16.0f;

}  // namespace

std::optional<WideLineQuad> PlaceWideLineQuad(const WideLineParams& params, const std::array<float, 4>& from,
                                              const std::array<float, 4>& to, float& distance) {
  const float W = params.viewportWidth, H = params.viewportHeight;
  // Offsets from the viewport's centre in pixels.
  const float xp = from[0] / from[3] * W * 0.5f, yp = from[1] / from[3] * H * 0.5f;
  const float xq = to[0] / to[3] * W * 0.5f, yq = to[1] / to[3] * H * 0.5f;
  const float half = params.lineWidth * 0.5f;
  const float dx = xp - xq, dy = yp - yq;
  const float squared = dx * dx + dy * dy;
  if (squared < kShortestSquared) return std::nullopt;
  const float d = std::sqrt(squared);
  const float ox = -dy / d * half, oy = dx / d * half;
  const auto place = [&](float x, float y, float w) { return std::array<float, 2>{x / W * w * 2, y / H * w * 2}; };

  WideLineQuad quad;
  quad.position = {place(xp - ox, yp - oy, from[3]), place(xp + ox, yp + oy, from[3]), place(xq - ox, yq - oy, to[3]),
                   place(xq + ox, yq + oy, to[3])};
  const float start = distance;
  // The repeat factor is unsigned: a set top bit is a long pattern, not a negative one.
  distance += params.stipple
                  ? d / (static_cast<float>(params.stippleRepeat) * params.stippleScale * kStipplePatternBits)
                  : 1.0f;
  quad.coordinate = {{{start, 0.0f}, {start, 1.0f}, {distance, 0.0f}, {distance, 1.0f}}};
  return quad;
}

}  // namespace vek::device
