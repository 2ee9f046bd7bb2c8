#pragma once

#include <span>

#include "gl/meta/meta_programs.h"

// The programs that resolve multisampled colour. Parameter 0 is the size of a texel, and then half of it.

namespace vek::gl {

enum class SampleFilter : uint8_t {
  /// The mean of the pixel's samples.
  Box,
  /// These two weigh the samples around the pixel's centre by their distance, and need `TentSamplePositions`.
  NarrowTent,
  WideTent,
  /// Half from the pixel, and half from the four beside it.
  Cross,
};

/// (x, y) pairs in pixels. Empty unless `samples` is 2, 4 or 8.
std::span<const float> TentSamplePositions(uint32_t samples);

/// With one sample, the program copies sample 0.
constexpr uint32_t ResolveProgramOf(SampleFilter filter, uint32_t samples) {
  return static_cast<uint32_t>(filter) << 8 | samples;
}
MetaSource WriteResolveProgram(uint32_t program);

/// Marks the tiles that either of units 0 and 1 marks.
MetaSource WriteMaskCombineProgram(uint32_t);

/// Copies the word in which a multisampled target keeps the first sample of the fragment's pixel, from unit 0: a
/// 32-bit view of the target's memory, with the parameters that `ResolveDepthByRawFetch` gives.
MetaSource WriteRawFetchProgram(uint32_t);

}  // namespace vek::gl
