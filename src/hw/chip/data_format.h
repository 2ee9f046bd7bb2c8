#pragma once

#include <array>
#include <cstdint>

namespace vek::yolt {

/// The element formats of textures, vertex fetches and colour targets. Widths are named from the lowest bit upwards.
enum class DataFormat : uint8_t {
  Invalid = 0,
  X8 = 1,
  X4Y4 = 2,
  X2Y3Z3 = 3,
  X16 = 5,
  X16Float = 6,
  X8Y8 = 7,
  X5Y6Z5 = 8,
  X5Y5Z6 = 9,
  X5Y5Z5W1 = 10,
  X4Y4Z4W4 = 11,
  X1Y5Z5W5 = 12,
  X32 = 13,
  X32Float = 14,
  X16Y16 = 15,
  X16Y16Float = 16,
  X24Y8 = 17,
  X24Y8Float = 18,
  X8Y24 = 19,
  X8Y24Float = 20,
  X11Y11Z10 = 21,
  X11Y11Z10Float = 22,
  X10Y11Z11 = 23,
  X10Y11Z11Float = 24,
  X10Y10Z10W2 = 25,
  X8Y8Z8W8 = 26,
  X2Y10Z10W10 = 27,
  X32Y8Float = 28,
  X32Y32 = 29,
  X32Y32Float = 30,
  X16Y16Z16W16 = 31,
  X16Y16Z16W16Float = 32,
  X32Y32Z32W32 = 34,
  X32Y32Z32W32Float = 35,
  Bit = 37,
  BitReversed = 38,
  PairedGbGr = 39,
  PairedBgRg = 40,
  SharedExponent = 43,
  X8Y8Z8 = 44,
  X16Y16Z16 = 45,
  X16Y16Z16Float = 46,
  X32Y32Z32 = 47,
  X32Y32Z32Float = 48,
  Dxt1 = 49,
  Dxt3 = 50,
  Dxt5 = 51,
  OneChannelBlocks = 52,
  TwoChannelBlocks = 53,
  X32Y32Raw = 62,
};

enum class ElementKind : uint8_t {
  Plain,
  Expanded,  ///< Each of a pixel's three components is an element of its own.
  Bits,      ///< Eight one-bit pixels to an element.
  Paired,    ///< Two pixels to an element.
  Blocks,    ///< Compressed, 4 x 4 pixels to an element.
};

struct ElementFormat {
  ElementKind kind = ElementKind::Plain;
  uint32_t bitsPerElement = 0;  ///< 0 for a code that is no format.
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;
  uint32_t componentCount = 0;
  std::array<uint8_t, 4> widths{};
  std::array<uint8_t, 4> offsets{};
  bool isFloat = false;

  uint32_t elementsAcross(uint32_t pixels) const { return elements(pixels, blockWidth); }
  uint32_t elementsDown(uint32_t pixels) const { return elements(pixels, blockHeight); }

 private:
  uint32_t elements(uint32_t pixels, uint32_t block) const {
    return kind == ElementKind::Expanded ? pixels * block : pixels / block + (pixels % block != 0);
  }
};

ElementFormat BuildElementFormat(DataFormat format);

/// How integer components are read and written.
enum class NumberFormat : uint8_t { Normalized, Integer, Scaled };

enum class ColorNumberType : uint8_t { Unorm = 0, Snorm = 1, Uint = 4, Sint = 5, Srgb = 6, Float = 7 };

/// Which output channel goes into which component of a colour target.
enum class ColorSwap : uint8_t { Standard, Alternate, StandardReversed, AlternateReversed };

/// The formats of depth targets. Stencil and depth lie in planes of their own inside each micro tile.
enum class DepthFormat : uint8_t {
  Invalid,
  Depth16,
  Depth24,
  Depth24Stencil8,
  Depth24Float,
  Depth24FloatStencil8,
  Depth32Float,
  Depth32FloatStencil8,
};

struct DepthFormatInfo {
  uint32_t elementBits = 0;
  uint32_t depthBits = 0;
  uint32_t stencilBits = 0;
};

constexpr DepthFormatInfo GetDepthFormatInfo(DepthFormat format) {
  constexpr DepthFormatInfo kInfo[] = {{},          {16, 16, 0}, {32, 24, 0}, {32, 24, 8},
                                       {32, 24, 0}, {32, 24, 8}, {32, 32, 0}, {64, 32, 8}};
  return kInfo[static_cast<uint32_t>(format) & 7];
}

}  // namespace vek::yolt
