#pragma once

#include <array>
#include <cstdint>

#include "base/bits.h"

namespace vek::gl {

/// Which components a pixel has in memory, and in what order.
enum class PixelLayout : uint8_t {
  ColorIndex,
  StencilIndex,
  Depth,
  DepthStencil,
  Red,
  Green,
  Blue,
  Alpha,
  Rgb,
  Bgr,
  Rgbx,
  Bgrx,
  Rgba,
  Bgra,
  Abgr,
  Luminance,
  LuminanceAlpha,
  Intensity,
  DuDv,
  RedGreen,
  /// A "pixel" of these is a compressed block of 8 or 16 bytes. They have a size but no spans.
  Block8,
  Block16,
};
constexpr unsigned kPixelLayoutCount = ToUnderlying(PixelLayout::Block16) + 1;

/// How the components are encoded: one element each, or as the fields of one packed element.
enum class PixelType : uint8_t {
  UnsignedByte,
  Byte,
  Bitmap,
  UnsignedShort,
  Short,
  UnsignedInt,
  Int,
  Float,
  UnsignedByte332,
  UnsignedByte233Rev,
  UnsignedShort565,
  UnsignedShort565Rev,
  UnsignedShort4444,
  UnsignedShort4444Rev,
  UnsignedShort5551,
  UnsignedShort1555Rev,
  UnsignedInt8888,
  UnsignedInt8888Rev,
  UnsignedInt1010102,
  UnsignedInt2101010Rev,
  HalfFloat,
  UnsignedInt111110,
  UnsignedInt248,
  UnsignedInt10F11F11FRev,
  UnsignedInt5999Rev,
  /// A 24-bit depth in the high bits of a word whose low byte is unused: how the GPU keeps a 24-bit depth texture.
  /// The largest value is 1.0 exactly, which it would not be if the word were read as one 32-bit number.
  UnsignedInt24X8,
  /// The fields of UnsignedInt2101010Rev, in two's complement: how the GPU keeps signed 10:10:10:2 texels.
  Int2101010Rev,
};
constexpr unsigned kPixelTypeCount = ToUnderlying(PixelType::Int2101010Rev) + 1;

enum class PixelComponent : uint8_t {
  Red,
  Green,
  Blue,
  Alpha,
  Unused,
  Luminance,
  Intensity,
  Du,
  Depth,
  Index,
  Stencil
};

struct PixelLayoutInfo {
  unsigned count;
  std::array<PixelComponent, 4> components;
};

namespace layout_table {
using enum PixelComponent;
/// At namespace scope, so that a call made at run time reads it where it lies: a table declared inside the function
/// is built anew on the stack at each call.
inline constexpr PixelLayoutInfo kPixelLayouts[kPixelLayoutCount] = {
    {1, {Index}},
    {1, {Index}},
    {1, {Depth}},
    {2, {Stencil, Depth}},
    {1, {Red}},
    {1, {Green}},
    {1, {Blue}},
    {1, {Alpha}},
    {3, {Red, Green, Blue}},
    {3, {Blue, Green, Red}},
    {4, {Red, Green, Blue, Unused}},
    {4, {Blue, Green, Red, Unused}},
    {4, {Red, Green, Blue, Alpha}},
    {4, {Blue, Green, Red, Alpha}},
    {4, {Alpha, Blue, Green, Red}},
    {1, {Luminance}},
    {2, {Luminance, Alpha}},
    {1, {Intensity}},
    {2, {Du, Green}},
    {2, {Red, Green}},
    {8, {}},
    {16, {}},
};
}  // namespace layout_table

constexpr PixelLayoutInfo Describe(PixelLayout layout) { return layout_table::kPixelLayouts[ToUnderlying(layout)]; }

constexpr bool IsBlockLayout(PixelLayout layout) { return layout >= PixelLayout::Block8; }
constexpr bool IsColorLayout(PixelLayout layout) { return layout >= PixelLayout::Red && !IsBlockLayout(layout); }
constexpr bool IsIndexLayout(PixelLayout layout) { return layout <= PixelLayout::StencilIndex; }
constexpr bool HasDepth(PixelLayout layout) {
  return layout == PixelLayout::Depth || layout == PixelLayout::DepthStencil;
}
constexpr bool HasStencil(PixelLayout layout) {
  return layout == PixelLayout::StencilIndex || layout == PixelLayout::DepthStencil;
}

enum class PixelEncoding : uint8_t { Unsigned, Signed, Bit, Float, Half, SmallFloat, SharedExponent };

struct PackedField {
  uint8_t first;
  uint8_t width;
};

struct PixelTypeInfo {
  unsigned elementBits;
  PixelEncoding encoding;
  /// 0 for the types that give each component an element of its own.
  unsigned fieldCount = 0;
  std::array<PackedField, 4> fields = {};

  constexpr bool packed() const { return fieldCount != 0; }
  constexpr unsigned elementBytes() const { return DivideRoundingUp(elementBits, 8); }
};

namespace type_table {
using enum PixelEncoding;
inline constexpr PixelTypeInfo kPixelTypes[kPixelTypeCount] = {
    {8, Unsigned},
    {8, Signed},
    {1, Bit},
    {16, Unsigned},
    {16, Signed},
    {32, Unsigned},
    {32, Signed},
    {32, Float},
    {8, Unsigned, 3, {{{5, 3}, {2, 3}, {0, 2}}}},
    {8, Unsigned, 3, {{{0, 3}, {3, 3}, {6, 2}}}},
    {16, Unsigned, 3, {{{11, 5}, {5, 6}, {0, 5}}}},
    {16, Unsigned, 3, {{{0, 5}, {5, 6}, {11, 5}}}},
    {16, Unsigned, 4, {{{12, 4}, {8, 4}, {4, 4}, {0, 4}}}},
    {16, Unsigned, 4, {{{0, 4}, {4, 4}, {8, 4}, {12, 4}}}},
    {16, Unsigned, 4, {{{11, 5}, {6, 5}, {1, 5}, {0, 1}}}},
    {16, Unsigned, 4, {{{0, 5}, {5, 5}, {10, 5}, {15, 1}}}},
    {32, Unsigned, 4, {{{24, 8}, {16, 8}, {8, 8}, {0, 8}}}},
    {32, Unsigned, 4, {{{0, 8}, {8, 8}, {16, 8}, {24, 8}}}},
    {32, Unsigned, 4, {{{22, 10}, {12, 10}, {2, 10}, {0, 2}}}},
    {32, Unsigned, 4, {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}}},
    {16, Half},
    {32, Unsigned, 3, {{{21, 11}, {10, 11}, {0, 10}}}},
    {32, Unsigned, 2, {{{0, 8}, {8, 24}}}},
    {32, SmallFloat, 3, {{{0, 11}, {11, 11}, {22, 10}}}},
    {32, SharedExponent, 3, {{{0, 9}, {9, 9}, {18, 9}}}},
    {32, Unsigned, 1, {{{8, 24}}}},
    {32, Signed, 4, {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}}},
};
}  // namespace type_table

constexpr PixelTypeInfo Describe(PixelType type) { return type_table::kPixelTypes[ToUnderlying(type)]; }

struct PixelFormat {
  PixelLayout layout = PixelLayout::Rgba;
  PixelType type = PixelType::UnsignedByte;

  constexpr unsigned bitsPerPixel() const {
    const PixelTypeInfo info = Describe(type);
    return info.packed() || type == PixelType::Bitmap ? info.elementBits : Describe(layout).count * info.elementBits;
  }
  constexpr unsigned bytesPerPixel() const { return DivideRoundingUp(bitsPerPixel(), 8); }
  constexpr bool operator==(const PixelFormat&) const = default;
};
constexpr bool IsFloatType(PixelType type) { return Describe(type).encoding >= PixelEncoding::Float; }

/// The steps of red, green, blue and alpha that the driver's own colour writes (clears, the software renderer) round
/// a colour to in a buffer whose pixels are `format`: 255 each, as eight-bit buffers take them, unless the buffer's
/// red, green and blue are fixed-point fields of more than eight bits, whose own steps they keep.
constexpr std::array<float, 4> kByteSteps = {255, 255, 255, 255};
constexpr std::array<float, 4> ColorWriteSteps(PixelFormat format) {
  const PixelTypeInfo type = Describe(format.type);
  if (type.encoding != PixelEncoding::Unsigned || !IsColorLayout(format.layout)) return kByteSteps;
  const PixelLayoutInfo layout = Describe(format.layout);
  std::array<unsigned, 4> widths{};
  for (unsigned i = 0; i < layout.count; ++i) {
    const auto channel = ToUnderlying(layout.components[i]);
    if (channel <= ToUnderlying(PixelComponent::Alpha))
      widths[channel] = type.packed() ? type.fields[i].width : type.elementBits;
  }
  constexpr unsigned kWidest = 16;
  for (unsigned c = 0; c < 3; ++c)
    if (widths[c] <= 8 || widths[c] > kWidest) return kByteSteps;
  std::array<float, 4> steps = kByteSteps;
  for (unsigned c = 0; c < 4; ++c)
    if (widths[c] != 0) steps[c] = static_cast<float>(LowMask(widths[c]));
  return steps;
}

}  // namespace vek::gl
