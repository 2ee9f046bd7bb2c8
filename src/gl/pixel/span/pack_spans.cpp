/*
 * Writes canonical pixels to memory in a requested layout, type and byte order. FindPackSpan picks
 * a function from a table filled at compile time. PackElements serves types that give each
 * component its own element, and PackFields those that gather components in one word. Both loop
 * over the pixels, have Encode choose the value of a component and Encoder turn it into bits, and
 * pass the finished element to StoreElement; the shared-exponent type instead encodes its three
 * colours together. No state is kept between calls.
 */
#include <algorithm>
#include <cmath>

#include "base/half.h"
#include "base/truncate.h"
#include "gl/pixel/span/span_table.h"

namespace vek::gl {
namespace spans {
namespace {

/// Negative values and NaN become 0.
float ClampPositive(float value, float largest) { return value > 0 ? std::min(value, largest) : 0; }

// The value must not be negative, or its sign bit would end up in the result. Zero gives -127,
// which both callers raise to their own lowest exponent.
int ExponentOf(float value) { return static_cast<int>(std::bit_cast<uint32_t>(value) >> 23) - 127; }

/// A mantissa that rounds up past its field saturates; it does not carry into the exponent.
uint32_t RoundMantissa(double scaled, unsigned bits) {
  return std::min(static_cast<uint32_t>(scaled + 0.5), LowMask(bits));
}

// Puts a five-bit exponent with a bias of 15 above the mantissa. At a width of 11, 1.5 has
// exponent 0 and fraction 0.5, which gives 15 << 6 | 32 = 992.
uint32_t EncodeSmallFloat(float value, unsigned width) {
  const unsigned mantissaBits = width - 5;
  const double one = 1u << mantissaBits;
  // The limit is 65024 for six mantissa bits and 64512 for five, so even infinity leaves the
  // exponent field at 30 or less.
  value = ClampPositive(value, static_cast<float>(65536 - 32768 / one));
  const int exponent = std::max(ExponentOf(value), -15);
  // Below 2^-14 the exponent field is 0 and there is no implied leading 1, so the value is scaled
  // by 2^14 and nothing is subtracted.
  const double fraction = exponent > -15 ? std::ldexp(double{value}, -exponent) - 1 : value * 16384.0;
  return static_cast<uint32_t>(exponent + 15) << mantissaBits | RoundMantissa(fraction * one, mantissaBits);
}

void PackSharedExponent(const CanonicalPixel& pixel, uint32_t& element) {
  const float rgb[] = {ClampPositive(pixel.c[0], 65408), ClampPositive(pixel.c[1], 65408),
                       ClampPositive(pixel.c[2], 65408)};
  // The largest component sets the exponent of all three. If it is 1.0, the field is 16, the scale
  // 256 and the mantissa 256.
  const int exponent = std::max(ExponentOf(std::max({rgb[0], rgb[1], rgb[2]})), -16) + 16;
  const double scale = std::ldexp(1.0, 24 - exponent);
  element = static_cast<uint32_t>(exponent) << 27;
  for (unsigned k = 0; k < 3; ++k) element |= RoundMantissa(rgb[k] * scale, 9) << (9 * k);
}

/// The bits of component `K`, before they are cut to its width.
template <PixelType Type, unsigned K>
struct Encoder {
  static constexpr PixelTypeInfo kInfo = Describe(Type);
  static constexpr unsigned kFirst = kInfo.fields[K].first;
  static constexpr unsigned kWidth = kInfo.packed() ? kInfo.fields[K].width : kInfo.elementBits;
  static constexpr bool kStencilField = Type == PixelType::UnsignedInt248 && K == 0;

  template <class Real>
  static uint32_t fromFloat(Real value) {
    using enum PixelEncoding;
    // StoreElement keeps only the lowest bit of a bitmap value: 1.0 gives 255 and sets the bit,
    // while 0.5 gives 128 and clears it.
    constexpr double kLargest = kInfo.encoding == Bit ? 255 : LowMask(kWidth);
    // The stencil field takes a plain number, not a fraction of its range: 1.0 becomes 1, not 255.
    if constexpr (kStencilField) return static_cast<uint32_t>(TruncateToInt64(value));
    if constexpr (kInfo.encoding == Float) return std::bit_cast<uint32_t>(static_cast<float>(value));
    if constexpr (kInfo.encoding == Half) return FloatToHalf(static_cast<float>(value));
    if constexpr (kInfo.encoding == SmallFloat) return EncodeSmallFloat(static_cast<float>(value), kWidth);
    // Spreads -1 to 1 over the whole two's complement range. With 8 bits the factor is 127.5, so
    // 1.0 gives 127 and -1.0 gives -128.
    if constexpr (kInfo.encoding == Signed)
      return static_cast<uint32_t>(TruncateToInt32(std::floor(value * (kLargest / 2))));
    return static_cast<uint32_t>(TruncateToInt64(value * kLargest + 0.5));
  }

  static uint32_t fromIndex(int32_t index) {
    // Integer elements and 8-bit fields take the index as it is. Elsewhere it is encoded like a
    // colour: 3 becomes 3.0 in a float element, and 1 becomes 31 in a 5-bit field.
    constexpr bool kKeepsBits = kInfo.packed() ? kWidth == 8 : !IsFloatType(Type);
    return kKeepsBits ? static_cast<uint32_t>(index) : fromFloat(static_cast<float>(index));
  }
};

template <PixelComponent Component, class Field, bool SumLuminance>
uint32_t Encode(const CanonicalPixel& pixel) {
  using enum PixelComponent;
  if constexpr (Component <= Alpha) return Field::fromFloat(pixel.c[ToUnderlying(Component)]);
  if constexpr (Component == Unused) return Field::fromFloat(1.0f);
  if constexpr (Component == Depth) return Field::fromFloat(pixel.depth());
  if constexpr (Component == Index) return Field::fromIndex(pixel.index());
  if constexpr (Component == Stencil) return Field::fromIndex(pixel.index() & 0xFF);
  // The sum is capped because the encoders wrap: three channels of 0.5 would give 383 in a byte,
  // stored as 127.
  if constexpr (Component == Luminance && SumLuminance) {
    return Field::fromFloat(std::min(double{pixel.c[2]} + pixel.c[1] + pixel.c[0], 1.0));
  }
  return Field::fromFloat(pixel.c[0]);
}

template <PixelType Type, bool Reversed>
void StoreElement(uint8_t* destination, unsigned firstBit, size_t number, uint32_t element) {
  if constexpr (Type == PixelType::Bitmap) {
    // With `firstBit` 3, element 7 is bit 10: the second byte, mask 0x20, or 0x04 when reversed.
    // The other bits of the byte are kept.
    const unsigned mask = BitMask<Reversed>(firstBit + number);
    uint8_t& byte = destination[(firstBit + number) / 8];
    byte = static_cast<uint8_t>(element & 1 ? byte | mask : byte & ~mask);
  } else {
    StoreUnaligned(destination + number * sizeof(Element<Type>),
                   InOrder<Reversed>(static_cast<Element<Type>>(element)));
  }
}

template <PixelLayout Layout, PixelType Type, bool Reversed, bool SumLuminance>
void PackElements(std::span<const CanonicalPixel> pixels, uint8_t* destination, unsigned firstBit) {
  constexpr unsigned kCount = Describe(Layout).count;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Stores through a byte pointer may alias the pixels, so the copy keeps every component as it
    // was before the first store.
    const CanonicalPixel pixel = pixels[i];
    Unroll<kCount>([&]<unsigned K>() {
      const uint32_t element = Encode<Describe(Layout).components[K], Encoder<Type, 0>, SumLuminance>(pixel);
      StoreElement<Type, Reversed>(destination, firstBit, i * kCount + K, element);
    });
  }
}

template <PixelLayout Layout, PixelType Type, bool Reversed, bool SumLuminance>
void PackFields(std::span<const CanonicalPixel> pixels, uint8_t* destination, unsigned) {
  constexpr unsigned kCount = StoredComponents(Layout, Type);
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t element = 0;
    // When the layout fills only some of the fields, the old word is read first so that the rest
    // survive: an index written to UnsignedInt248 keeps the 24 depth bits.
    if constexpr (kCount < Describe(Type).fieldCount) {
      element = InOrder<Reversed>(LoadUnaligned<Element<Type>>(destination + i * sizeof(Element<Type>)));
    }
    if constexpr (Type == PixelType::UnsignedInt5999Rev) {
      PackSharedExponent(pixels[i], element);
    } else {
      Unroll<kCount>([&]<unsigned K>() {
        using Field = Encoder<Type, K>;
        const uint32_t bits = Encode<Describe(Layout).components[K], Field, SumLuminance>(pixels[i]);
        element = InsertBits(element, Field::kFirst, Field::kWidth, bits);
      });
    }
    StoreElement<Type, Reversed>(destination, 0, i, element);
  }
}

// Serves shared-exponent cells whose layout is not Rgb. It leaves the destination untouched, and
// callers still get a function they can call.
void PackNothing(std::span<const CanonicalPixel>, uint8_t*, unsigned) {}

template <size_t N, LuminanceRule Rule>
constexpr PackSpan SpanOfCell() {
  constexpr Cell kCell = CellAt(N);
  // True only where a luminance is stored, so that all other layouts use the same function under
  // both rules.
  constexpr bool kSum = Rule == LuminanceRule::Sum && Describe(kCell.layout).components[0] == PixelComponent::Luminance;
  if constexpr (kCell.type == PixelType::UnsignedInt5999Rev && kCell.layout != PixelLayout::Rgb) {
    return PackNothing;
  } else if constexpr (Describe(kCell.type).packed()) {
    return PackFields<kCell.layout, kCell.type, kCell.reversed, kSum>;
  } else {
    return PackElements<kCell.layout, kCell.type, kCell.reversed, kSum>;
  }
}

template <LuminanceRule Rule>
constexpr auto kPackSpanTable = MakeTable([]<size_t N>() { return SpanOfCell<N, Rule>(); });

}  // namespace
}  // namespace spans

PackSpan FindPackSpan(PixelFormat format, ElementOrder order, LuminanceRule luminance) {
  // Block layouts have no cells: Block8 would start at number 1080, one past the end of the table.
  if (IsBlockLayout(format.layout)) return nullptr;
  const size_t cell = spans::CellNumber(format, order);
  return luminance == LuminanceRule::Sum ? spans::kPackSpanTable<LuminanceRule::Sum>[cell]
                                         : spans::kPackSpanTable<LuminanceRule::Red>[cell];
}

}  // namespace vek::gl
