#pragma once

#include <bit>
#include <limits>
#include <type_traits>

#include "base/half.h"
#include "gl/vertex/format/attribute_format.h"

namespace vek::gl {

/// The float that one component of an attribute stands for.
///
/// A normalized integer c of b bits becomes c / (2^b - 1), or (2c + 1) / (2^b - 1) if it is signed. The quotient is
/// formed in double precision and rounded once, so that it is the float that the GPU's vertex fetch makes of the same
/// component: a colour given between glBegin and glEnd and the same colour given before them compare alike.
template <bool Normalized, class T>
inline float ComponentToFloat(T value) {
  if constexpr (std::is_same_v<T, Half>) {
    return HalfToFloat(static_cast<uint16_t>(value));
  } else if constexpr (std::is_floating_point_v<T> || !Normalized) {
    return static_cast<float>(value);
  } else {
    constexpr double kSteps = std::numeric_limits<std::make_unsigned_t<T>>::max();
    return static_cast<float>((std::is_signed_v<T> ? 2.0 * value + 1 : value) / kSteps);
  }
}

}  // namespace vek::gl
