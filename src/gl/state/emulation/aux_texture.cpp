/*
 * Computes the emulation texture's bytes on the CPU from an AuxTextureKey. BuildAuxTexels starts
 * with full coverage and overwrites the slices that the key asks for, through per-texel functions
 * that can also be called alone. AlignPolygonStipple comes earlier, as it makes the pattern that
 * goes into the key. No state is kept, so equal keys give equal texels.
 */
#include "gl/state/emulation/aux_texture.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vek::gl {
namespace {

constexpr int kStippleSize = 32, kLineStippleBits = 16;
constexpr uint8_t kCovered = 255;

int PowerOfTwoFor(int size) { return static_cast<int>(std::bit_ceil(static_cast<unsigned>(size))); }

/// Of a texel that lies `depth` texels inside an edge.
uint8_t Coverage(float depth, int edgeWidth) {
  // A hard edge is a case of its own, as the ramp below would divide by zero.
  if (edgeWidth == 0) return depth > 0 ? kCovered : 0;
  // With an edge of 32 texels, a depth of 8 gives 0.25 * 255 + 0.5, stored as 64.
  return static_cast<uint8_t>(std::clamp(depth / static_cast<float>(edgeWidth), 0.0f, 1.0f) * kCovered + 0.5f);
}

// Measures from texel centres, so both sides match: at radius 16, texels 0 and 31 lie at -15.5 and
// 15.5.
float FromCentre(int texel, int radius) { return static_cast<float>(texel - radius) + 0.5f; }

}  // namespace

int AuxTextureKey::width() const {
  return PowerOfTwoFor(std::max({2 * pointRadius, 2 * lineRadius, hasPolygonStipple ? kStippleSize : 1}));
}

int AuxTextureKey::height() const {
  return PowerOfTwoFor(
      std::max({2 * pointRadius, lineRadius ? kLineStippleBits : 1, hasPolygonStipple ? kStippleSize : 1}));
}

std::array<uint32_t, 32> AlignPolygonStipple(const context::PolygonStipple& pattern, int xOffset,
                                             std::optional<int> yBase) {
  std::array<uint32_t, kStippleSize> rows{};
  for (int y = 0; y < kStippleSize; ++y) {
    // The mask wraps negative rows too. With a yBase of 600, y = 0 reads row 599 & 31 = 23.
    const int row = (yBase ? *yBase - 1 - y : y) & (kStippleSize - 1);
    for (int x = 0; x < kStippleSize; ++x) {
      const int column = (x + xOffset) & (kStippleSize - 1);
      // GL keeps the leftmost pixel in a byte's top bit, while the result keeps column 0 in bit 0.
      if (pattern[row * kStippleSize / 8 + column / 8] & 0x80 >> column % 8) rows[y] |= 1u << x;
    }
  }
  return rows;
}

std::vector<uint8_t> BuildAuxTexels(const AuxTextureKey& key) {
  const int width = key.width(), height = key.height();
  // Slices that are not filled below, the last one among them, stay at full coverage.
  std::vector<uint8_t> texels(size_t{1} * width * height * AuxTextureKey::kSlices, kCovered);
  const auto fill = [&](int slice, auto texelAt) {
    uint8_t* next = &texels[size_t{1} * slice * width * height];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) *next++ = texelAt(x, y);
  };

  if (key.pointRadius) {
    fill(0, [&](int x, int y) { return SmoothPointTexel(key, x, y); });
  }
  if (key.lineRadius) {
    fill(1, [&](int x, int y) { return LineSliceTexel(key, x, y); });
  }
  if (key.hasPolygonStipple) {
    fill(2, [&](int x, int y) -> uint8_t {
      return key.polygonStipple[y * kStippleSize / height] >> (x * kStippleSize / width) & 1 ? kCovered : 0;
    });
  }
  return texels;
}

uint8_t SmoothPointTexel(const AuxTextureKey& key, int x, int y) {
  const int radius = key.pointRadius;
  return Coverage(static_cast<float>(radius) - std::hypot(FromCentre(x, radius), FromCentre(y, radius)), key.edgeWidth);
}

uint8_t LineSliceTexel(const AuxTextureKey& key, int x, int y) {
  // At a height of 64, each of the 16 pattern bits covers four rows.
  if (!(key.lineStipple >> (y * kLineStippleBits / key.height()) & 1)) return 0;
  return key.smoothLines ? SmoothLineTexel(key, x) : kCovered;
}

uint8_t SmoothLineTexel(const AuxTextureKey& key, int texel) {
  const int radius = key.lineRadius;
  return Coverage(static_cast<float>(radius) - std::abs(FromCentre(texel, radius)), key.edgeWidth);
}

}  // namespace vek::gl
