#pragma once

#include <cstdint>

namespace vek {

inline constexpr int kEvaluatorMapCount = 9;
inline constexpr int kAutoNormalBit = 2 * kEvaluatorMapCount;

struct GridAxis {
  float start = 0;
  float end = 1;
  int32_t segments = 1;
};

/// The evaluator maps and grids.
struct EvaluatorState {
  // PENDING(gl/state/evaluators): the maps
  /// One bit for each one-dimensional map in the order of the GL enums, then the two-dimensional ones, then
  /// `kAutoNormalBit`.
  uint32_t enables = 0;
  GridAxis grid1;
  GridAxis grid2U;
  GridAxis grid2V;
};

}  // namespace vek
