#pragma once

#include <array>
#include <cstring>
#include <type_traits>

namespace vek {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

inline Vec3 LoadVec3(const float* v) { return {v[0], v[1], v[2]}; }
inline Vec4 LoadVec4(const float* v) { return {v[0], v[1], v[2], v[3]}; }

/// The test for "nothing changed": 0.0 and -0.0 differ, and a NaN equals itself. `T` has no padding.
template <class T>
requires std::is_trivially_copyable_v<T>
bool SameBits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

/// Stores `value` and tells whether that was a change.
template <class T>
bool StoreIfChanged(T& field, const std::type_identity_t<T>& value) {
  if (SameBits(field, value)) return false;
  field = value;
  return true;
}

}  // namespace vek
