#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/chip_family.h"
#include "hw/chip/surface_format.h"

/// How a Vorn chip samples and renders each surface format.
namespace vek::vorn {

/// The texture unit's format codes: bits 0-4 go to the unit's format register, bit 5 to its pitch register.
/// Channels are named from the lowest bit upwards, except that the block formats decode into blue, green, red, alpha.
enum class TexelFormat : uint8_t {
  X8 = 0x00,
  X16 = 0x01,
  X4Y4 = 0x02,
  X8Y8 = 0x03,
  X16Y16 = 0x04,
  X2Y3Z3 = 0x05,
  X5Y6Z5 = 0x06,
  X11Y11Z10 = 0x09,
  X4Y4Z4W4 = 0x0A,
  X5Y5Z5W1 = 0x0B,
  X8Y8Z8W8 = 0x0C,
  X10Y10Z10W2 = 0x0D,
  X16Y16Z16W16 = 0x0E,
  Dxt1 = 0x0F,
  Dxt3 = 0x10,
  Dxt5 = 0x11,
  X8Y24 = 0x12,  ///< Depth in the upper 24 bits, stencil in the lowest byte.
  X32Y32Z32W32 = 0x14,
  X16Float = 0x16,
  X16Y16Float = 0x17,
  X16Y16Z16W16Float = 0x18,
  OneChannelBlocks = 0x19,
  TwoChannelBlocks = 0x1A,
  X32Float = 0x1B,
  X32Y32Float = 0x1C,
  X32Y32Z32W32Float = 0x1D,
};

/// The colour unit's format codes of a target (four bits). The colour unit stores elements of the size that the code
/// names; the pixel unit's output format says how the program's colour is converted into them.
enum class ColorFormat : uint8_t {
  None = 0,  ///< Not a colour target.
  Argb4444 = 1,
  Argb1555 = 2,
  Rgb565 = 3,
  Rgb332 = 4,
  Argb2101010 = 5,
  Argb8888 = 6,
  Bytes16 = 7,
  Bytes2 = 8,
  Bytes1 = 9,
  Bytes8Half = 10,
  Bytes8 = 11,
  Bytes4 = 12,
};

/// The pixel unit's output formats (five bits).
namespace output_format {
inline constexpr uint8_t k4x8 = 0x00;
inline constexpr uint8_t k4x10 = 0x01;  ///< Also taken by targets of one 8-bit channel.
inline constexpr uint8_t k1x16 = 0x03;
inline constexpr uint8_t k2x16 = 0x04;
inline constexpr uint8_t k4x16 = 0x05;
inline constexpr uint8_t k1x16Float = 0x10;
inline constexpr uint8_t k2x16Float = 0x11;
inline constexpr uint8_t k4x16Float = 0x12;
inline constexpr uint8_t k1x32Float = 0x13;
inline constexpr uint8_t k2x32Float = 0x14;
inline constexpr uint8_t k4x32Float = 0x15;
}  // namespace output_format

/// How a compressed format's width and height become blocks: (size + add) >> shift.
struct BlockShape {
  uint8_t widthAdd = 0;
  uint8_t widthShift = 0;
  uint8_t heightAdd = 0;
  uint8_t heightShift = 0;
};

/// One format as a family has it. A format that the family lacks has no capability bits.
struct FormatRecord {
  uint32_t caps = 0;  ///< See `format_caps`.
  uint32_t bytesPerElement = 0;
  BlockShape block;
  TexelFormat texelFormat = TexelFormat::X8;
  ChannelSelects selects{};
  ColorFormat colorFormat = ColorFormat::None;
  uint8_t outputFormat = 0;
  /// Where the packed channels of a clear colour, and of the pixel unit's output, come from: indexes into
  /// {alpha, red, green, blue}.
  std::array<uint8_t, 4> channelOrder{};

  bool has(uint32_t capability) const { return (caps & capability) != 0; }
};

/// Capability bits that only the Vorn layer reads; the shared ones are in `format_caps`.
namespace vorn_format_caps {
inline constexpr uint32_t kPacksClearColor = 1u << 5;
inline constexpr uint32_t kClearsFast = 1u << 24;
}  // namespace vorn_format_caps

using FormatTable = std::array<FormatRecord, kSurfaceFormatCount>;

/// The depth unit's format code (bits 0-3 of its format register): 16-bit depth, 16-bit float depth, 24-bit depth
/// beside eight bits of stencil or of nothing. Codes 0 and 1 are the 16-bit forms.
constexpr uint32_t DepthFormatCode(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Depth16: return 0;
    case SurfaceFormat::Depth16F: return 1;
    case SurfaceFormat::Depth24FX8:
    case SurfaceFormat::Depth24FStencil8: return 3;
    default: return 2;
  }
}

/// The records of one family. The families of one class share their capability bits.
FormatRecord FormatRecordFor(ChipFamily family, SurfaceFormat format);
FormatTable BuildFormatTable(ChipFamily family);

}  // namespace vek::vorn
