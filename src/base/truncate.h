#pragma once

#include <cstdint>

namespace vek {

/// Towards zero, and defined for every input: NaN and values out of range give the lowest integer.
constexpr int64_t TruncateToInt64(double value) {
  return value >= -0x1p63 && value < 0x1p63 ? static_cast<int64_t>(value) : INT64_MIN;
}

constexpr int32_t TruncateToInt32(double value) {
  return value >= -0x1p31 && value < 0x1p31 ? static_cast<int32_t>(value) : INT32_MIN;
}

}  // namespace vek
