#pragma once

#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vek::gpu {

/// Four channels of one value, or one channel of a quad's four pixels.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
/// Four values worked in double, for results that must round as one value at a time in double does.
using Double4 = double __attribute__((vector_size(32)));

inline Float4 Splat(float value) { return Float4{value, value, value, value}; }
// The processor's own minimum and maximum choose as these do, the second where the two do not compare.
#if defined(__SSE__)
inline Float4 Min(Float4 a, Float4 b) { return _mm_min_ps(a, b); }
inline Float4 Max(Float4 a, Float4 b) { return _mm_max_ps(a, b); }
#else
inline Float4 Min(Float4 a, Float4 b) { return a < b ? a : b; }
inline Float4 Max(Float4 a, Float4 b) { return a > b ? a : b; }
#endif
inline Float4 Mix(Float4 a, Float4 b, float weight) { return a + (b - a) * weight; }

/// A NaN gives `low`.
inline Float4 Clamp(Float4 value, float low, float high) { return Min(Max(value, Splat(low)), Splat(high)); }
inline float Clamp(float value, float low, float high) { return value > low ? (value < high ? value : high) : low; }

inline float Dot(Float4 a, Float4 b) {
  const Float4 products = a * b;
  return (products[0] + products[1]) + (products[2] + products[3]);
}

/// For values well inside the range of an integer.
inline int32_t FloorToInt(float value) {
  const auto truncated = static_cast<int32_t>(value);
  return truncated - (static_cast<float>(truncated) > value);
}

}  // namespace vek::gpu
