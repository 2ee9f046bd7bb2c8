/*
 * Turns client pixels into CanonicalPixels with a separate function for each cell of layout, type
 * and byte order. Unpack loads the elements, Decoder takes a component's bits out of an element
 * and converts them, and Assign places the result in the pixel. FindUnpackSpan picks the function
 * from a table built at compile time.
 */
#include "base/half.h"
#include "base/truncate.h"
#include "gl/pixel/span/span_table.h"

namespace vek::gl {
namespace spans {
namespace {

// Writes the biased exponent straight into the float's bits with a zero mantissa, so `exponent`
// has to lie in -126 to 127.
constexpr float PowerOfTwo(int exponent) { return std::bit_cast<float>(static_cast<uint32_t>(exponent + 127) << 23); }

/// An unsigned float with a 5-bit exponent, and neither infinity nor NaN.
template <unsigned Width>
float DecodeSmallFloat(uint32_t field) {
  constexpr int kMantissaBits = Width - 5;
  const int exponent = static_cast<int>(field >> kMantissaBits);
  const uint32_t mantissa = field & LowMask(kMantissaBits);
  // Denormals have no implied leading one. With 11 bits, mantissa 1 gives 1 * 2^-20.
  if (exponent == 0) return static_cast<float>(mantissa) * PowerOfTwo(-14 - kMantissaBits);
  // The shift binds before the `|`, which adds the implied one. The 11-bit field 0x3C0 has
  // exponent 15 and mantissa 0: 64 * 2^-6 = 1. Exponent 31 is scaled like the others.
  return static_cast<float>(mantissa | 1u << kMantissaBits) * PowerOfTwo(exponent - 15 - kMantissaBits);
}

/// Component `K` of a pixel, from the element that holds it.
template <PixelType Type, unsigned K>
struct Decoder {
  static constexpr PixelTypeInfo kInfo = Describe(Type);
  static constexpr unsigned kFirst = kInfo.fields[K].first;
  static constexpr unsigned kWidth = kInfo.packed() ? kInfo.fields[K].width : kInfo.elementBits;
  /// Rounded to single precision on purpose: applications see the last bit of the product.
  static constexpr double kUnit = static_cast<float>(1.0 / LowMask(kWidth));

  static float toFloat(uint32_t element) {
    using enum PixelEncoding;
    const uint32_t bits = ExtractBits(element, kFirst, kWidth);
    if constexpr (kInfo.encoding == Float) return std::bit_cast<float>(bits);
    if constexpr (kInfo.encoding == Half) return HalfToFloat(static_cast<uint16_t>(bits));
    // Gives (2v + 1) / (2^width - 1), so both ends are reached but zero is not: for 8 bits 127
    // becomes 1, -128 becomes -1 and 0 becomes 1/255.
    if constexpr (kInfo.encoding == Signed) return static_cast<float>(SignExtend(bits, kWidth) * (2 * kUnit) + kUnit);
    if constexpr (kInfo.encoding == SmallFloat) return DecodeSmallFloat<kWidth>(bits);
    if constexpr (kInfo.encoding == SharedExponent) {
      // The exponent is in the top five bits of the whole element, not in this component's field.
      // Mantissa 256 with exponent 16 gives 256 * 2^-8 = 1.
      return static_cast<float>(bits) * PowerOfTwo(static_cast<int>(element >> 27) - 24);
    }
    return static_cast<float>(bits * kUnit);
  }

  // Indices are not normalized: integers keep their value and floats lose their fraction.
  static int32_t toIndex(uint32_t element) {
    using enum PixelEncoding;
    if constexpr (kInfo.encoding == Float || kInfo.encoding == Half) return TruncateToInt32(toFloat(element));
    if constexpr (kInfo.encoding == Signed) return SignExtend(element, kWidth);
    return static_cast<int32_t>(ExtractBits(element, kFirst, kWidth));
  }
};

template <PixelType Type, bool Reversed>
uint32_t LoadElement(const uint8_t* source, unsigned firstBit, size_t number) {
  // An element is one bit here, and `firstBit` counts for this type alone. With firstBit 3,
  // element 6 is bit 9, in source[1].
  if constexpr (Type == PixelType::Bitmap) {
    return (source[(firstBit + number) / 8] & BitMask<Reversed>(firstBit + number)) != 0;
  }
  return InOrder<Reversed>(LoadUnaligned<Element<Type>>(source + number * sizeof(Element<Type>)));
}

template <PixelComponent Component>
void Assign(CanonicalPixel& pixel, float value) {
  using enum PixelComponent;
  if constexpr (Component <= Alpha) pixel.c[ToUnderlying(Component)] = value;
  if constexpr (Component == Luminance) pixel.c[0] = pixel.c[1] = pixel.c[2] = value;
  if constexpr (Component == Intensity) pixel = {{value, value, value, value}};
  if constexpr (Component == Du) pixel.c[0] = pixel.c[2] = pixel.c[3] = value;
  if constexpr (Component == Depth) pixel.setDepth(value);
}

template <PixelLayout Layout, PixelType Type, bool Reversed>
void Unpack(const uint8_t* source, unsigned firstBit, CanonicalSpan pixels) {
  constexpr unsigned kCount = Describe(Layout).count;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Colours start as opaque black, which fills the components that the layout lacks. Other
    // layouts start from the pixel already in the span.
    CanonicalPixel pixel = IsColorLayout(Layout) ? CanonicalPixel{{0, 0, 0, 1}} : pixels[i];
    Unroll<kCount>([&]<unsigned K>() {
      constexpr PixelComponent kComponent = Describe(Layout).components[K];
      if constexpr (K >= StoredComponents(Layout, Type)) {
        Assign<kComponent>(pixel, 0);
      } else {
        constexpr bool kPacked = Describe(Type).packed();
        using Field = Decoder<Type, kPacked ? K : 0>;
        // A packed element holds the whole pixel. Otherwise each component has its own: the third
        // component of RGB pixel 2 is element 2 * 3 + 2 = 8.
        const uint32_t element = LoadElement<Type, Reversed>(source, firstBit, kPacked ? i : i * kCount + K);
        if constexpr (kComponent >= PixelComponent::Index) {
          pixel.setIndex(Field::toIndex(element));
        } else {
          Assign<kComponent>(pixel, Field::toFloat(element));
        }
      }
    });
    pixels[i] = pixel;
  }
}

// CellAt has to stay the inverse of CellNumber, by which FindUnpackSpan indexes the table.
constexpr auto kUnpackSpanTable = MakeTable([]<size_t N>() -> UnpackSpan {
  constexpr Cell kCell = CellAt(N);
  return Unpack<kCell.layout, kCell.type, kCell.reversed>;
});

}  // namespace
}  // namespace spans

// Null for block layouts, so the result has to be tested before it is called.
UnpackSpan FindUnpackSpan(PixelFormat format, ElementOrder order) {
  return IsBlockLayout(format.layout) ? nullptr : spans::kUnpackSpanTable[spans::CellNumber(format, order)];
}

}  // namespace vek::gl
