/*
 * Computes gradient noise in up to four dimensions. For each corner of the lattice cell around a
 * position, a hash of the corner picks a gradient, and the corners' contributions are blended with
 * smooth weights. The four result components are the same noise read at places shifted along x.
 */
#include <algorithm>
#include <cmath>

#include "base/truncate.h"
#include "swrast/shader/arithmetic.h"

namespace vek::swrast {
namespace {

/// The values 0 to 255, shuffled by a fixed generator.
constexpr std::array<uint8_t, 256> kPermutation = [] {
  std::array<uint8_t, 256> values{};
  uint32_t random = 1;
  for (unsigned i = 0; i < values.size(); ++i) {
    // The arithmetic wraps at 32 bits. Each new value swaps with an entry at or before its own
    // index, so the table stays a permutation.
    random = random * 1664525 + 1013904223;
    values[i] = static_cast<uint8_t>(i);
    std::swap(values[i], values[(random >> 16) % (i + 1)]);
  }
  return values;
}();

float Signed(float value, bool negative) { return negative ? -value : value; }

/// `d` leads from the corner to the position.
float Gradient(unsigned dimensions, unsigned hash, const Vec4& d) {
  if (dimensions < 3) return Signed(dimensions == 1 || !(hash & 2) ? d[0] : d[1], hash & 1);
  if (dimensions == 3) {
    const unsigned h = hash & 15;
    const bool diagonal = h == 12 || h == 13;
    return Signed(h < 8 || diagonal ? d[0] : d[1], h & 1) + Signed(h < 4 || diagonal ? d[1] : d[2], h & 2);
  }
  // Sums three of the four axes, starting at `first` and wrapping, and a clear bit negates. Hash 8
  // gives `first` = 3 and so -w - x - y.
  const unsigned first = 4 - (hash >> 3 & 3);
  return Signed(d[first % 4], !(hash & 4)) + Signed(d[(first + 1) % 4], !(hash & 2)) +
         Signed(d[(first + 2) % 4], !(hash & 1));
}

float Noise(unsigned dimensions, const Vec4& position) {
  float sum = 0;
  for (unsigned corner = 0; corner < 1u << dimensions; ++corner) {
    unsigned hash = 0;
    float weight = 1;
    Vec4 offset{};
    for (unsigned axis = 0; axis < dimensions; ++axis) {
      const unsigned upper = corner >> axis & 1;
      const float cell = std::floor(position[axis]);
      const float t = position[axis] - cell;
      // The weight runs from 0 to 1 with no slope at either end, so cells join smoothly; t = 0.5
      // gives 0.125 * 4 = 0.5.
      const float fade = t * t * t * (t * (t * 6 - 15) + 10);
      // The mask wraps negative cells into the table as well: cell -1 with a hash of 0 reads entry
      // 255.
      hash = kPermutation[(hash + static_cast<unsigned>(TruncateToInt32(cell)) + upper) & 255];
      weight *= upper ? fade : 1 - fade;
      offset[axis] = t - static_cast<float>(upper);
    }
    sum += weight * Gradient(dimensions, hash, offset);
  }
  return std::clamp(sum, -1.0f, 1.0f);
}

}  // namespace

Vec4 SwNoiseVector(unsigned dimensions, Vec4 position) {
  if (dimensions > 4) return position;
  const auto at = [&](float shift) {
    return Noise(dimensions, {position[0] + shift, position[1], position[2], position[3]});
  };
  return {at(0), at(26), at(197), at(62)};
}

}  // namespace vek::swrast
