#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "base/truncate.h"
#include "glsl/types/type.h"

namespace vek::glsl {

/// One component of a constant.
struct ConstUnion {
  BasicType type = BasicType::Float;
  /// The float's or the integer's bits; 0 or 1 for a bool.
  uint32_t bits = 0;

  /// Converts as a constructor does: towards zero, and anything but zero is true.
  static ConstUnion from(BasicType type, double value) {
    switch (type) {
      case BasicType::Float: return {type, std::bit_cast<uint32_t>(static_cast<float>(value))};
      case BasicType::Int: return {type, static_cast<uint32_t>(TruncateToInt32(value))};
      case BasicType::Uint: return {type, static_cast<uint32_t>(TruncateToInt64(value))};
      default: return {type, value != 0};
    }
  }

  /// Exact for every type.
  double value() const {
    if (type == BasicType::Float) return std::bit_cast<float>(bits);
    return type == BasicType::Int ? static_cast<double>(static_cast<int32_t>(bits)) : bits;
  }

  ConstUnion convertedTo(BasicType target) const {
    return IsIntegerType(type) && IsIntegerType(target) ? ConstUnion{target, bits} : from(target, value());
  }

  bool operator==(const ConstUnion& other) const { return type == other.type && value() == other.value(); }
};

/// Vectors component by component, matrices column by column, structures field by field, arrays element by element.
using Constants = std::span<const ConstUnion>;

}  // namespace vek::glsl
