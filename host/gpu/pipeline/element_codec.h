#pragma once

#include <array>
#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bits.h"
#include "gpu/pipeline/float4.h"
#include "hw/chip/data_format.h"

namespace vek::gpu {

/// What the bits of a component mean, unless its format makes it a float.
enum class Numeric : uint8_t {
  Unorm,
  Snorm,
  SnormWithoutZero,  ///< (2c + 1) / (2^n - 1)
  Uint,              ///< This and the next keep their integer bits inside the float.
  Sint,
  Uscaled,
  Sscaled,
};

/// The bits of an element, from its first byte on.
using ElementBits = std::array<uint32_t, 4>;

/// The reciprocals of 2^width - 1, for the widths whose fractions `UnormFraction` multiplies out.
inline constexpr auto kUnormReciprocals = [] {
  std::array<double, 27> reciprocals{};
  for (unsigned width = 1; width < reciprocals.size(); ++width) reciprocals[width] = 1.0 / LowMask(width);
  return reciprocals;
}();

/// The float nearest to bits / (2^width - 1), the value of an unsigned normalised integer.
///
/// Up to 26 bits a product with the reciprocal gives the same float as the quotient q. The product rounds twice in
/// double, so it lies within about 2^-52 q of q, near 2^(e-51) for q in [2^e, 2^(e+1)). The two round to different
/// floats only if a point halfway between floats, an odd multiple m of 2^(e-24), lay that close to q. Below 1, q
/// has an odd denominator of more than 1 and is never such an m, so |q - m| is a non-zero multiple of
/// 2^(e-24) / (2^width - 1), more than 2^(e-24-width): at least twice the product's error for widths of 26 or fewer.
/// At q = 0 and q = 1, q is itself a float, far from any such m. Wider components divide.
inline float UnormFraction(uint32_t bits, unsigned width) {
  if (width >= kUnormReciprocals.size()) return static_cast<float>(bits / static_cast<double>(LowMask(width)));
  return static_cast<float>(bits * kUnormReciprocals[width]);
}

/// Four bytes as unsigned normalised fractions, each as `UnormFraction` gives it: products with the reciprocal in
/// double, which round to the quotients and keep the divider free.
inline Float4 ByteFractions(Int4 bytes) {
  using Double4 = double __attribute__((vector_size(32)));
  return __builtin_convertvector(__builtin_convertvector(bytes, Double4) * kUnormReciprocals[8], Float4);
}

float DecodeUnsignedFloat(uint32_t bits, unsigned mantissaBits);
/// With an exponent of `exponentBits` that is biased by 15; saturates.
uint32_t EncodeUnsignedFloat(float value, unsigned exponentBits, unsigned mantissaBits);
Float4 SrgbToLinear(Float4 color);
Float4 LinearToSrgb(Float4 color);

/// The components of elements of unsigned normalised integers of 24 bits or fewer within four bytes, for a loop that
/// decodes four elements at once. Each fraction is divided in float: the quotient is the float nearest to it, as
/// `ElementCodec::decode` gives it.
struct PackedUnormFields {
  uint32_t bytes = 0;
  std::array<uint32_t, 4> offsets{};
  std::array<int32_t, 4> masks{};
  std::array<float, 4> steps{1, 1, 1, 1};
  /// The bits of 1 for an absent alpha, which has no bits of its own and so reads 0 before.
  std::array<int32_t, 4> absent{};

  /// Four elements whose bits are `words`, turned so that each vector holds one component of the four.
  std::array<Float4, 4> decode(Int4 words) const {
    std::array<Float4, 4> components;
    for (unsigned c = 0; c < 4; ++c) {
      const Float4 fraction = __builtin_convertvector(words >> offsets[c] & masks[c], Float4) / steps[c];
      components[c] = std::bit_cast<Float4>(std::bit_cast<Int4>(fraction) | absent[c]);
    }
    return components;
  }
};

/// Converts between the elements of an uncompressed format and their components. Absent ones read as (0, 0, 0, 1).
class ElementCodec {
 public:
  ElementCodec() = default;
  ElementCodec(yolt::DataFormat format, Numeric numeric);

  const yolt::ElementFormat& element() const { return element_; }
  /// Of all components; 0 when the format is not one of whole, separate pixels.
  uint32_t bytes() const { return bytes_; }
  Numeric numeric() const { return numeric_; }
  bool isNormalised() const { return !element_.isFloat && numeric_ <= Numeric::SnormWithoutZero; }
  /// Four unsigned normalised bytes.
  bool isFourBytes() const { return road_ == Road::FourBytes; }

  Float4 decode(const std::byte* from) const {
    switch (road_) {
      case Road::FourBytes: return DecodeFourBytes(from);
      case Road::Floats: return decodeFloats(from);
      case Road::PackedUnorm: return decodePackedUnorm(from);
      default: return decodeAny(from);
    }
  }
  ElementBits encode(Float4 components) const {
    switch (road_) {
      case Road::FourBytes: {
        const Int4 bytes = __builtin_convertvector(Clamp(components, 0, 1) * 255.0f + 0.5f, Int4);
#if defined(__SSE2__)
        // Each lies in [0, 255], which both packs keep as it is.
        const auto words = _mm_packs_epi32(std::bit_cast<__m128i>(bytes), std::bit_cast<__m128i>(bytes));
        return {static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)))};
#else
        return {static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3])
                                                                                       << 24};
#endif
      }
      case Road::PackedUnorm: return encodePackedUnorm(components);
      default: return encodeAny(components);
    }
  }
  /// The bits of the components whose bits are set.
  ElementBits maskOf(uint32_t components) const;
  /// Where the format's elements decode four at a time, their fields; their bytes count 0 where they do not.
  PackedUnormFields packedUnormFields() const;
  /// What `decode` gives for an element of four unsigned normalised bytes, for a loop that knows it has one.
  static Float4 DecodeFourBytes(const std::byte* from) {
    const auto word = LoadUnaligned<int32_t>(from);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
    return ByteFractions(std::bit_cast<Int4>(_mm_unpacklo_epi16(words, zero)));
#else
    return ByteFractions(Int4{word & 0xFF, word >> 8 & 0xFF, word >> 16 & 0xFF, word >> 24 & 0xFF});
#endif
  }
  /// What `DecodeFourBytes` gives for four elements, turned so that each vector holds one component of the four. Here
  /// the fractions are divided in float: each quotient is the float nearest to its fraction, as `UnormFraction` gives
  /// it, and one division serves the four elements.
  static std::array<Float4, 4> DecodeFourBytesOfEach(Int4 words) {
    std::array<Float4, 4> components;
    for (unsigned c = 0; c < 4; ++c) components[c] = __builtin_convertvector(words >> (8 * c) & 0xFF, Float4) / 255.0f;
    return components;
  }

 private:
  Float4 decodeAny(const std::byte* from) const;
  Float4 decodeFloats(const std::byte* from) const {
    Float4 components{0, 0, 0, 1};
    for (unsigned c = 0; c < element_.componentCount; ++c) components[c] = LoadUnaligned<float>(from + 4 * c);
    return components;
  }
  ElementBits encodeAny(Float4 components) const;
  Float4 decodePackedUnorm(const std::byte* from) const;
  ElementBits encodePackedUnorm(Float4 components) const;

  /// The routine that serves the format, chosen when the codec is made. Each gives the general routine's bits.
  enum class Road : uint8_t {
    FourBytes,    ///< Four unsigned normalised bytes.
    Floats,       ///< Components that are 32-bit floats one after another, as most vertex arrays have them.
    PackedUnorm,  ///< Unsigned normalised integers within four bytes.
    Any,
  };

  yolt::ElementFormat element_;
  uint32_t bytes_ = 0;
  Numeric numeric_ = Numeric::Unorm;
  Road road_ = Road::Any;
  bool sharedExponent_ = false;
};

}  // namespace vek::gpu
