#pragma once

#include <bit>
#include <limits>
#include <type_traits>

#include "base/half.h"
#include "gl/vertex/format/attribute_format.h"

namespace vek::gl {

/// The float that one component of an attribute stands for.
///
/// A normalized integer c of b bits becomes c / (2^b - 1), or (2c + 1) / (2^b - 1) if it is signed. The quotient is a
/// product with the nearest float to the reciprocal, formed in double precision and rounded once.
template <bool Normalized, class T>
inline float ComponentToFloat(T value) {
  if constexpr (std::is_same_v<T, Half>) {
    return HalfToFloat(static_cast<uint16_t>(value));
  } else if constexpr (std::is_floating_point_v<T> || !Normalized) {
    return static_cast<float>(value);
  } else {
    constexpr double kStep = static_cast<float>(1.0 / std::numeric_limits<std::make_unsigned_t<T>>::max());
    return static_cast<float>((std::is_signed_v<T> ? 2.0 * value + 1 : value) * kStep);
  }
}

}  // namespace vek::gl
