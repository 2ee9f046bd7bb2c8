#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/truncate.h"
#include "base/vec4.h"

namespace vek::il {

/// What `noise` computes: gradient noise on a lattice of whole numbers, with a quintic fade between the corners of
/// each cell. Every executor of IL reads this definition, or lowers it step by step in the same order.

/// The lattice hash: the values 0 to 255, shuffled by a fixed generator.
inline constexpr std::array<uint8_t, 256> kNoisePermutation = [] {
  std::array<uint8_t, 256> values{};
  uint32_t random = 1;
  for (unsigned i = 0; i < values.size(); ++i) {
    random = random * 1664525 + 1013904223;
    values[i] = static_cast<uint8_t>(i);
    std::swap(values[i], values[(random >> 16) % (i + 1)]);
  }
  return values;
}();

/// The four results are the noise with these added to the first coordinate.
inline constexpr std::array<float, 4> kNoiseShifts = {0, 26, 197, 62};

inline float NoiseFade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

/// Of the corner with this hash, at `d`, which leads from the corner to the position.
inline float NoiseGradient(unsigned dimensions, unsigned hash, const Vec4& d) {
  const auto signed_ = [](float value, bool negative) { return negative ? -value : value; };
  if (dimensions < 3) return signed_(dimensions == 1 || !(hash & 2) ? d[0] : d[1], hash & 1);
  if (dimensions == 3) {
    const unsigned h = hash & 15;
    const bool diagonal = h == 12 || h == 13;
    return signed_(h < 8 || diagonal ? d[0] : d[1], h & 1) + signed_(h < 4 || diagonal ? d[1] : d[2], h & 2);
  }
  const unsigned first = 4 - (hash >> 3 & 3);
  return signed_(d[first % 4], !(hash & 4)) + signed_(d[(first + 1) % 4], !(hash & 2)) +
         signed_(d[(first + 2) % 4], !(hash & 1));
}

/// The sum over the cell's corners, in the order of their numbers, of each corner's weight times its gradient.
inline float GradientNoise(unsigned dimensions, const Vec4& position) {
  float sum = 0;
  for (unsigned corner = 0; corner < 1u << dimensions; ++corner) {
    unsigned hash = 0;
    float weight = 1;
    Vec4 offset{};
    for (unsigned axis = 0; axis < dimensions; ++axis) {
      const unsigned upper = corner >> axis & 1;
      const float cell = std::floor(position[axis]);
      const float t = position[axis] - cell;
      const float fade = NoiseFade(t);
      hash = kNoisePermutation[(hash + static_cast<unsigned>(TruncateToInt32(cell)) + upper) & 255];
      weight *= upper ? fade : 1 - fade;
      offset[axis] = t - static_cast<float>(upper);
    }
    sum += weight * NoiseGradient(dimensions, hash, offset);
  }
  return std::clamp(sum, -1.0f, 1.0f);
}

/// The noise of the first `dimensions` components (1 to 4), at the four shifted places; other counts give the
/// position back.
inline Vec4 NoiseVector(unsigned dimensions, Vec4 position) {
  if (dimensions < 1 || dimensions > 4) return position;
  Vec4 result;
  for (unsigned c = 0; c < 4; ++c) {
    Vec4 shifted = position;
    shifted[0] += kNoiseShifts[c];
    result[c] = GradientNoise(dimensions, shifted);
  }
  return result;
}

}  // namespace vek::il
