#include "jit/draw/wide_lines.h"

#include <cmath>
#include <cstring>

namespace vek::jit {
namespace {

/// Segments shorter than this in the window, squared, keep the end points as they are.
constexpr float kShortestSquared = 0.001f;
constexpr float kStipplePatternBits = 16.0f;

float* Floats(std::byte* vertex) { return reinterpret_cast<float*>(vertex); }

void SetStipple(std::byte* vertex, uint32_t offset, float u, float v) {
  const float coordinate[2] = {u, v};
  std::memcpy(vertex + offset, coordinate, sizeof coordinate);
}

}  // namespace

template <class Index>
void ExpandWideLine(const WideLineParams& params, uint32_t stride, std::byte* outputVertices,
                    const std::byte* processed, const Index* sextet, Index p, Index q, uint32_t stippleOffset,
                    float& distance) {
  const size_t b = sextet[0];
  std::byte* out[4];
  for (size_t k = 0; k < 4; ++k) out[k] = outputVertices + (b + k) * stride;
  const std::byte* from = processed + size_t{p} * stride;
  const std::byte* to = processed + size_t{q} * stride;
  std::memcpy(out[0], from, stride);
  std::memcpy(out[1], from, stride);
  std::memcpy(out[2], to, stride);
  std::memcpy(out[3], to, stride);

  const float W = params.viewportWidth, H = params.viewportHeight;
  float a[4], c[4];
  std::memcpy(a, from, sizeof a);
  std::memcpy(c, to, sizeof c);
  // Offsets from the viewport's centre in pixels.
  const float xp = a[0] / a[3] * W * 0.5f, yp = a[1] / a[3] * H * 0.5f;
  const float xq = c[0] / c[3] * W * 0.5f, yq = c[1] / c[3] * H * 0.5f;
  const float half = params.lineWidth * 0.5f;
  const float dx = xp - xq, dy = yp - yq;
  const float squared = dx * dx + dy * dy;
  if (squared < kShortestSquared) return;
  const float d = std::sqrt(squared);
  const float ox = -dy / d * half, oy = dx / d * half;
  const auto place = [&](std::byte* vertex, float x, float y, float w) {
    Floats(vertex)[0] = x / W * w * 2;
    Floats(vertex)[1] = y / H * w * 2;
  };
  place(out[0], xp - ox, yp - oy, a[3]);
  place(out[1], xp + ox, yp + oy, a[3]);
  place(out[2], xq - ox, yq - oy, c[3]);
  place(out[3], xq + ox, yq + oy, c[3]);

  SetStipple(out[0], stippleOffset, distance, 0.0f);
  SetStipple(out[1], stippleOffset, distance, 1.0f);
  // The repeat factor is unsigned: a set top bit is a long pattern, not a negative one.
  distance += params.stipple
                  ? d / (static_cast<float>(params.stippleRepeat) * params.stippleScale * kStipplePatternBits)
                  : 1.0f;
  SetStipple(out[2], stippleOffset, distance, 0.0f);
  SetStipple(out[3], stippleOffset, distance, 1.0f);
}

template void ExpandWideLine(const WideLineParams&, uint32_t, std::byte*, const std::byte*, const uint16_t*, uint16_t,
                             uint16_t, uint32_t, float&);
template void ExpandWideLine(const WideLineParams&, uint32_t, std::byte*, const std::byte*, const uint32_t*, uint32_t,
                             uint32_t, uint32_t, float&);

}  // namespace vek::jit
