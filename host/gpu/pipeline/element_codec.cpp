/*
 * Converts surface elements between their stored bytes and four float channels. The constructor
 * works out the element's size and chooses a road, so that simple layouts can take a short way,
 * while decodeAny and encodeAny go component by component through the offsets and widths of the
 * format. Uint and Sint values travel as raw bits inside the floats, so arithmetic on such a
 * channel would destroy them.
 */
#include "gpu/pipeline/element_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/half.h"

namespace vek::gpu {
namespace {

constexpr int kExponentBias = 15;

/// The mantissa bits of the unsigned floats, by their width.
unsigned MantissaBits(unsigned width) { return width == 24 ? 20 : width - 5; }

/// The stencil byte beside a float depth is an integer.
bool IsFloatComponent(const yolt::ElementFormat& element, unsigned c) {
  return element.isFloat && element.widths[c] > 8;
}

float DecodeFloat(uint32_t bits, unsigned width) {
  if (width == 32) return std::bit_cast<float>(bits);
  return width == 16 ? HalfToFloat(static_cast<uint16_t>(bits)) : DecodeUnsignedFloat(bits, MantissaBits(width));
}

uint32_t EncodeFloat(float value, unsigned width) {
  if (width == 32) return std::bit_cast<uint32_t>(value);
  if (width == 16) return FloatToHalf(value, HalfRounding::Nearest);
  return EncodeUnsignedFloat(value, width - MantissaBits(width), MantissaBits(width));
}

float DecodeInteger(uint32_t bits, unsigned width, Numeric numeric) {
  const double steps = LowMask(width);
  const int32_t withSign = SignExtend(bits, width);
  switch (numeric) {
    case Numeric::Unorm: return UnormFraction(bits, width);
    // The most negative code has no positive partner and is clamped: at 8 bits the divisor is 127,
    // and both -127 and -128 give -1. The inner maximum keeps a 1-bit field from dividing by 0.
    case Numeric::Snorm: return std::max(-1.0f, static_cast<float>(withSign / std::max(1.0, (steps - 1) / 2)));
    // The codes lie evenly about zero without reaching it: at 8 bits, -128 gives -1, 0 gives 1/255
    // and 127 gives 1.
    case Numeric::SnormWithoutZero: return static_cast<float>((2.0 * withSign + 1) / steps);
    case Numeric::Uint: return std::bit_cast<float>(bits);
    case Numeric::Sint: return std::bit_cast<float>(withSign);
    case Numeric::Uscaled: return static_cast<float>(bits);
    default: return static_cast<float>(withSign);
  }
}

/// The value of each unsigned normalised integer of up to eight bits, by its width, as `DecodeInteger` computes it.
constexpr auto kUnormValues = [] {
  std::array<std::array<float, 256>, 9> values{};
  for (unsigned width = 1; width <= 8; ++width) {
    const double steps = LowMask(width);
    for (uint32_t bits = 0; bits <= LowMask(width); ++bits) values[width][bits] = static_cast<float>(bits / steps);
  }
  return values;
}();

// The products are taken in double because a float cannot hold the largest code of a wide field
// exactly. At 8 bits, Unorm 0.5 becomes 128, and Snorm -1 becomes -127, so -128 is never written.
// A negative result has sign bits above the field, which callers must mask off.
uint32_t EncodeInteger(float value, unsigned width, Numeric numeric) {
  if (numeric == Numeric::Unorm) return static_cast<uint32_t>(double{Clamp(value, 0, 1)} * LowMask(width) + 0.5);
  if (numeric != Numeric::Snorm) return std::bit_cast<uint32_t>(value);
  return std::isnan(value) ? 0 : static_cast<uint32_t>(std::llround(double{Clamp(value, -1, 1)} * LowMask(width - 1)));
}

/// Whether each of the element's `bytes` belongs to a whole 32-bit float in the word of its place.
bool IsFloats(const yolt::ElementFormat& element, uint32_t bytes) {
  if (!element.isFloat || element.componentCount == 0 || bytes != 4 * element.componentCount) return false;
  for (unsigned c = 0; c < element.componentCount; ++c)
    if (element.widths[c] != 32 || element.offsets[c] != 32 * c) return false;
  return true;
}

}  // namespace

float DecodeUnsignedFloat(uint32_t bits, unsigned mantissaBits) {
  const int exponent = static_cast<int>(bits >> mantissaBits);
  const uint32_t mantissa = bits & LowMask(mantissaBits);
  if (exponent == 31) return mantissa != 0 ? NAN : INFINITY;
  // Exponent 0 marks a denormal: it has no implied leading one and is scaled as if its exponent
  // were 1. With 6 mantissa bits, 15 << 6 has significand 64 and decodes to 64 / 64 = 1.
  const uint32_t significand = exponent != 0 ? mantissa | 1u << mantissaBits : mantissa;
  return std::ldexp(static_cast<float>(significand),
                    std::max(exponent, 1) - kExponentBias - static_cast<int>(mantissaBits));
}

uint32_t EncodeUnsignedFloat(float value, unsigned exponentBits, unsigned mantissaBits) {
  // The exponent stops at 30 because 31 stands for infinity and NaN. Larger values, infinity among
  // them, are held at this code; NaN fails the next test and becomes 0, as negative values do.
  const uint32_t largest = std::min(LowMask(exponentBits), 30u) << mantissaBits | LowMask(mantissaBits);
  if (!(value > 0)) return 0;
  if (value >= DecodeUnsignedFloat(largest, mantissaBits)) return largest;
  const int exponent = std::max(std::ilogb(value) + kExponentBias, 1);
  const auto significand =
      static_cast<uint32_t>(std::lround(std::ldexp(value, static_cast<int>(mantissaBits) + kExponentBias - exponent)));
  // The leading one in the significand adds the missing 1 to the exponent. With 6 mantissa bits,
  // 1.0 gives (14 << 6) + 64 = 15 << 6. A significand rounded up to 128 carries into the next
  // exponent, and a denormal, lacking the leading one, keeps exponent 0.
  return (static_cast<uint32_t>(exponent - 1) << mantissaBits) + significand;
}

// Alpha is left as it is, here and in LinearToSrgb.
Float4 SrgbToLinear(Float4 color) {
  for (int c = 0; c < 3; ++c)
    color[c] = color[c] <= 0.04045f ? color[c] / 12.92f : std::pow((color[c] + 0.055f) / 1.055f, 2.4f);
  return color;
}

Float4 LinearToSrgb(Float4 color) {
  for (int c = 0; c < 3; ++c)
    color[c] = color[c] <= 0.0031308f ? color[c] * 12.92f : 1.055f * std::pow(color[c], 1 / 2.4f) - 0.055f;
  return color;
}

ElementCodec::ElementCodec(yolt::DataFormat format, Numeric numeric)
    : element_(yolt::BuildElementFormat(format)),
      numeric_(numeric),
      sharedExponent_(format == yolt::DataFormat::SharedExponent) {
  if (element_.kind == yolt::ElementKind::Plain || element_.kind == yolt::ElementKind::Expanded)
    bytes_ = element_.bitsPerElement * element_.blockWidth / 8;
  // Needs bytes_ from above. The limit of 4 is the single 32-bit word that the packed functions
  // copy into and build.
  const bool packedUnorm = element_.kind == yolt::ElementKind::Plain && !element_.isFloat && !sharedExponent_ &&
                           numeric == Numeric::Unorm && bytes_ != 0 && bytes_ <= 4;
  road_ = format == yolt::DataFormat::X8Y8Z8W8 && numeric == Numeric::Unorm ? Road::FourBytes
          : packedUnorm                                                     ? Road::PackedUnorm
          : IsFloats(element_, bytes_)                                      ? Road::Floats
                                                                            : Road::Any;
}

Float4 ElementCodec::decodePackedUnorm(const std::byte* from) const {
  uint32_t word = 0;
  std::memcpy(&word, from, bytes_);
  Float4 components{0, 0, 0, 1};
  for (unsigned c = 0; c < element_.componentCount; ++c) {
    const unsigned width = element_.widths[c];
    const uint32_t bits = ExtractBits(word, element_.offsets[c], width);
    components[c] = width <= 8 ? kUnormValues[width][bits] : DecodeInteger(bits, width, Numeric::Unorm);
  }
  return components;
}

ElementBits ElementCodec::encodePackedUnorm(Float4 components) const {
  uint32_t word = 0;
  for (unsigned c = 0; c < element_.componentCount; ++c) {
    const unsigned width = element_.widths[c];
    word |= (EncodeInteger(components[c], width, Numeric::Unorm) & LowMask(width)) << element_.offsets[c];
  }
  return {word};
}

Float4 ElementCodec::decodeAny(const std::byte* from) const {
  ElementBits words{};
  std::memcpy(words.data(), from, bytes_);
  const bool integers = !element_.isFloat && (numeric_ == Numeric::Uint || numeric_ == Numeric::Sint);
  // Components that the format lacks read as 0, 0, 0 and one. For integer formats that one is the
  // integer's bit pattern, to match the other channels.
  Float4 components{0, 0, 0, integers ? std::bit_cast<float>(1) : 1.0f};
  for (unsigned c = 0; c < element_.componentCount; ++c) {
    const unsigned width = element_.widths[c];
    const uint32_t bits = ExtractBits(words[element_.offsets[c] / 32], element_.offsets[c] % 32, width);
    if (sharedExponent_)
      components[c] =
          c < 3 ? std::ldexp(static_cast<float>(bits), static_cast<int>(words[0] >> 27) - kExponentBias - 9) : 1;
    else if (IsFloatComponent(element_, c))
      components[c] = DecodeFloat(bits, width);
    else
      components[c] = DecodeInteger(bits, width, element_.isFloat ? Numeric::Unorm : numeric_);
  }
  return components;
}

ElementBits ElementCodec::encodeAny(Float4 components) const {
  ElementBits words{};
  for (unsigned c = 0; c < element_.componentCount; ++c) {
    const unsigned width = element_.widths[c];
    const uint32_t bits = IsFloatComponent(element_, c)
                              ? EncodeFloat(components[c], width)
                              : EncodeInteger(components[c], width, element_.isFloat ? Numeric::Unorm : numeric_);
    // A component must lie within one 32-bit word. The mask keeps a negative Snorm out of its
    // neighbours: -127 at 8 bits is stored as 0x81.
    words[element_.offsets[c] / 32] |= (bits & LowMask(width)) << element_.offsets[c] % 32;
  }
  return words;
}

PackedUnormFields ElementCodec::packedUnormFields() const {
  const auto widths = std::span(element_.widths).first(element_.componentCount);
  // A float holds the step count exactly up to 24 bits, so wider fields get no description, like
  // elements on the other roads.
  if ((road_ != Road::FourBytes && road_ != Road::PackedUnorm) ||
      std::ranges::any_of(widths, [](unsigned width) { return width > 24; }))
    return {};
  PackedUnormFields fields{.bytes = bytes_};
  for (unsigned c = 0; c < element_.componentCount; ++c) {
    fields.offsets[c] = element_.offsets[c];
    fields.masks[c] = static_cast<int32_t>(LowMask(element_.widths[c]));
    fields.steps[c] = static_cast<float>(LowMask(element_.widths[c]));
  }
  if (element_.componentCount < 4) fields.absent[3] = std::bit_cast<int32_t>(1.0f);
  return fields;
}

ElementBits ElementCodec::maskOf(uint32_t components) const {
  ElementBits words{};
  // Bits for components that the element lacks are dropped before their offsets are looked up.
  for (unsigned c : SetBits(components & LowMask(element_.componentCount)))
    words[element_.offsets[c] / 32] |= LowMask(element_.widths[c]) << element_.offsets[c] % 32;
  return words;
}

}  // namespace vek::gpu
