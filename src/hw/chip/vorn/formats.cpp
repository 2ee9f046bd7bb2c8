#include "hw/chip/vorn/formats.h"

#include <iterator>
#include <string_view>

namespace vek::vorn {
namespace {

using enum TexelFormat;
using enum ColorFormat;
using namespace output_format;

// The capability words of the oldest class, and what later classes add.
constexpr uint32_t kFiltered = 0x7D2080;
constexpr uint32_t kUnfiltered = 0x452080;
constexpr uint32_t kFastClear = 0x13D2080;
constexpr uint32_t kBlocks = 0x3C0000;
// The sampled depth formats take a border colour (bit 20), packed as their depth: a shadow map clamped to its
// border compares against the border's red outside the map.
constexpr uint32_t kDepth = 0x142E80;
constexpr uint32_t kDepthUnsampled = 0x2E80;
constexpr uint32_t kDepthStencil = 0x142F80;

constexpr uint32_t kWideBorder = 0x100000;
constexpr uint32_t kWideFloat = 0x104000;
// What the wide families add to the formats they can render to; the unit takes the border colour of each of them
// (bit 20), packed in the layout of their texels.
constexpr uint32_t kWideTarget = 0x10402C;
constexpr uint32_t kWideTen = 0x1100000;
constexpr uint32_t kWideSignedTen = 0x110402C;

struct Row {
  TexelFormat texel;
  std::string_view selects;  ///< As "xyzw01".
  ColorFormat color;
  uint8_t output;
  std::string_view order;  ///< The four digits of `channelOrder`.
  uint32_t caps;           ///< Of families 0, 2, 3 and 8.
  uint32_t wideCaps = 0;   ///< What families 9-12 add.
};

// clang-format off
constexpr Row kRows[] = {
    {X8, "xxx1", Bytes1, k4x10, "1111", kFiltered},  // Luminance8
    {X16, "xxx1", Bytes2, k1x16, "1111", kFiltered, kWideBorder},  // Luminance16
    {X16Float, "xxx1", Bytes2, k1x16Float, "1111", kUnfiltered, kWideTarget},  // Luminance16F
    {X32Float, "xxx1", Bytes4, k1x32Float, "1111", kUnfiltered, kWideTarget},  // Luminance32F
    {X8, "xxxx", Bytes1, k4x10, "1111", kFiltered},  // Intensity8
    {X16, "xxxx", Bytes2, k1x16, "1111", kFiltered, kWideBorder},  // Intensity16
    {X16Float, "xxxx", Bytes2, k1x16Float, "1111", kUnfiltered, kWideTarget},  // Intensity16F
    {X32Float, "xxxx", Bytes4, k1x32Float, "1111", kUnfiltered, kWideTarget},  // Intensity32F
    {X8, "000x", Bytes1, k4x10, "0000", kFiltered},  // Alpha8
    {X16, "000x", Bytes2, k1x16, "0000", kFiltered, kWideBorder},  // Alpha16
    {X16Float, "000x", Bytes2, k1x16Float, "0000", kUnfiltered, kWideTarget},  // Alpha16F
    {X32Float, "000x", Bytes4, k1x32Float, "0000", kUnfiltered, kWideTarget},  // Alpha32F
    {X8Y8, "xxxy", Bytes2, k4x8, "1000", kFiltered},  // Luminance8Alpha8
    {X16Y16, "xxxy", Bytes4, k2x16, "1000", kFiltered, kWideBorder},  // Luminance16Alpha16
    {X16Y16Float, "xxxy", Bytes4, k2x16Float, "1000", kUnfiltered, kWideTarget},  // Luminance16FAlpha16F
    {X32Y32Float, "xxxy", Bytes8, k2x32Float, "1000", kUnfiltered, kWideTarget},  // Luminance32FAlpha32F
    {X2Y3Z3, "zyx1", Rgb332, k4x8, "3210", kFiltered},  // B2G3R3
    {X5Y6Z5, "zyx1", Rgb565, k4x8, "3210", kFiltered},  // B5G6R5
    {X4Y4Z4W4, "zyx1", Argb4444, k4x8, "3210", kFastClear},  // Bgrx4
    {X5Y5Z5W1, "zyx1", Argb1555, k4x8, "3210", kFastClear},  // Bgr5X1
    {X8Y8Z8W8, "zyx1", Argb8888, k4x8, "3210", kFastClear},  // Bgrx8
    {X10Y10Z10W2, "zyx1", Argb2101010, k4x8, "3210", kFastClear, kWideTen},  // Bgr10X2
    {X16Y16Z16W16, "zyx1", Bytes8, k4x16, "3210", kFiltered, kWideFloat},  // Bgrx16
    {X16Y16Z16W16Float, "zyx1", Bytes8Half, k4x16Float, "3210", kUnfiltered, kWideFloat},  // Bgrx16F
    {X32Y32Z32W32Float, "zyx1", Bytes16, k4x32Float, "3210", kUnfiltered, kWideTarget},  // Bgrx32F
    {X4Y4Z4W4, "xyz1", Argb4444, k4x8, "1230", kFastClear},  // Rgbx4
    {X5Y5Z5W1, "xyz1", Argb1555, k4x8, "1230", kFastClear},  // Rgb5X1
    {X8Y8Z8W8, "xyz1", Argb8888, k4x8, "1230", kFastClear},  // Rgbx8
    {X10Y10Z10W2, "xyz1", Argb2101010, k4x8, "1230", kFastClear, kWideTen},  // Rgb10X2
    {X16Y16Z16W16, "xyz1", Bytes8, k4x16, "1230", kFiltered, kWideFloat},  // Rgbx16
    {X16Y16Z16W16Float, "xyz1", Bytes8Half, k4x16Float, "1230", kUnfiltered, kWideFloat},  // Rgbx16F
    {X32Y32Z32W32Float, "xyz1", Bytes16, k4x32Float, "1230", kUnfiltered, kWideTarget},  // Rgbx32F
    {X4Y4Z4W4, "zyxw", Argb4444, k4x8, "3210", kFastClear},  // Bgra4
    {X5Y5Z5W1, "zyxw", Argb1555, k4x8, "3210", kFastClear},  // Bgr5A1
    {X8Y8Z8W8, "zyxw", Argb8888, k4x8, "3210", kFastClear},  // Bgra8
    {X10Y10Z10W2, "zyxw", Argb2101010, k4x8, "3210", kFastClear, kWideTen},  // Bgr10A2
    {X16Y16Z16W16, "zyxw", Bytes8, k4x16, "3210", kFiltered, kWideFloat},  // Bgra16
    {X16Y16Z16W16Float, "zyxw", Bytes8Half, k4x16Float, "3210", kUnfiltered, kWideFloat},  // Bgra16F
    {X32Y32Z32W32Float, "zyxw", Bytes16, k4x32Float, "3210", kUnfiltered, kWideTarget},  // Bgra32F
    {X4Y4Z4W4, "xyzw", Argb4444, k4x8, "1230", kFastClear},  // Rgba4
    {X5Y5Z5W1, "xyzw", Argb1555, k4x8, "1230", kFastClear},  // Rgb5A1
    {X8Y8Z8W8, "xyzw", Argb8888, k4x8, "1230", kFastClear},  // Rgba8
    {X10Y10Z10W2, "xyzw", Argb2101010, k4x8, "1230", kFastClear, kWideTen},  // Rgb10A2
    {X16Y16Z16W16, "xyzw", Bytes8, k4x16, "1230", kFiltered, kWideFloat},  // Rgba16
    {X16Y16Z16W16Float, "xyzw", Bytes8Half, k4x16Float, "1230", kUnfiltered, kWideFloat},  // Rgba16F
    {X32Y32Z32W32, "xyzw", None, k4x8, "1230", 0},  // Rgba32I
    {X32Y32Z32W32Float, "xyzw", Bytes16, k4x32Float, "1230", kUnfiltered, kWideTarget},  // Rgba32F
    {X8Y8, "xy11", None, k4x8, "0000", kBlocks | 0x80},  // DuDv8
    {Dxt1, "zyx1", None, k4x8, "0000", kBlocks},  // Dxt1
    {Dxt3, "zyxw", None, k4x8, "0000", kBlocks},  // Dxt3
    {Dxt5, "zyxw", None, k4x8, "0000", kBlocks},  // Dxt5
    {OneChannelBlocks, "x111", None, k4x8, "0000", 0, kBlocks},  // Vek1N
    {TwoChannelBlocks, "yyyx", None, k4x8, "0000", 0, kBlocks},  // Vek2N
    {X16, "xxxx", None, k4x8, "0000", kDepth},  // Depth16
    {X16Float, "xxxx", None, k4x8, "0000", kDepthUnsampled},  // Depth16F
    {X8Y24, "yyyy", None, k4x8, "0000", kDepth},  // Depth24X8
    {X8Y24, "yyyy", None, k4x8, "0000", 0},  // Depth24FX8
    {X8Y24, "yyyx", None, k4x8, "0000", kDepthStencil},  // Depth24Stencil8
    {X8Y24, "yyyx", None, k4x8, "0000", 0},  // Depth24FStencil8
    {X32Float, "xxxx", None, k4x8, "0000", 0},  // Depth32F
    {X11Y11Z10, "xyz1", Bytes4, k4x8, "1230", kFiltered},  // SignedR11G11B10
    {X16, "x001", Bytes2, k1x16, "1111", kFiltered},  // SignedU16
    {X16Y16, "xy01", Bytes4, k2x16, "1200", kFiltered},  // SignedUv16
    {X16Y16Z16W16, "xyzw", Bytes8, k4x16, "1230", kFiltered},  // SignedUvwq16
    {X16Y16, "xy01", Bytes4, k2x16, "1200", kFiltered, kWideTarget},  // Rg16
    {X16Y16Float, "xy01", Bytes4, k2x16Float, "1200", kUnfiltered, kWideTarget},  // Rg16F
    {X32Y32Float, "xy01", Bytes8, k2x32Float, "1200", kUnfiltered, kWideTarget},  // Rg32F
    {X4Y4Z4W4, "wzyx", Argb4444, k4x8, "0321", kFastClear},  // Abgr4
    {X5Y5Z5W1, "wzyx", Argb1555, k4x8, "0321", kFastClear},  // A1Bgr5
    {X8Y8Z8W8, "wzyx", Argb8888, k4x8, "0321", kFastClear},  // Abgr8
    {X10Y10Z10W2, "zyxw", Argb2101010, k4x8, "3210", kFastClear, kWideTen},  // A2Bgr10
    {X16Y16Z16W16, "wzyx", Bytes8, k4x16, "0321", kFiltered, kWideFloat},  // Abgr16
    {X16Y16Z16W16Float, "wzyx", Bytes8Half, k4x16Float, "0321", kUnfiltered, kWideFloat},  // Abgr16F
    {X32Y32Z32W32Float, "wzyx", Bytes16, k4x32Float, "0321", kUnfiltered, kWideTarget},  // Abgr32F
    {Dxt1, "zyxw", None, k4x8, "0000", kBlocks},  // Dxt1A
    {X10Y10Z10W2, "xyzw", Argb2101010, k4x8, "1230", kFiltered, kWideSignedTen},  // SignedRgb10A2
};
// clang-format on

/// The formats from here on have only their element size.
constexpr size_t kDescribedFormats = 76;
static_assert(std::size(kRows) == kDescribedFormats);

bool IsBlockFormat(size_t index) { return (index >= 48 && index <= 52) || index == 74; }

/// The formats whose ten-bit channels the colour unit of families 9-12 keeps.
bool IsTenBitTarget(size_t index) { return index == 21 || index == 28 || index == 35 || index == 42 || index == 70; }

FormatRecord Describe(size_t index) {
  FormatRecord record;
  record.bytesPerElement = GetSurfaceFormatInfo(SurfaceFormat{static_cast<uint32_t>(index)}).bytesPerElement();
  if (index >= kDescribedFormats) return record;
  const Row& row = kRows[index];
  if (IsBlockFormat(index)) record.block = {3, 2, 3, 2};
  record.texelFormat = row.texel;
  record.selects = ParseChannelSelects(row.selects);
  record.colorFormat = row.color;
  record.outputFormat = row.output;
  for (size_t c = 0; c < 4; ++c) record.channelOrder[c] = static_cast<uint8_t>(row.order[c] - '0');
  return record;
}

/// The class of a family: what each format adds to its capability word, and which bits it loses.
struct CapabilityClass {
  bool blocks = false;  ///< The one- and two-channel block formats.
  bool wide = false;
  uint32_t cleared = 0;
};

CapabilityClass ClassOf(ChipFamily family) {
  constexpr uint32_t kHierarchy = format_caps::kHierarchicalDepth;
  constexpr uint32_t kPacks = vorn_format_caps::kPacksClearColor;
  if (family == 1) return {.cleared = kHierarchy};
  if (family >= 4 && family <= 7) return {.blocks = true};
  if (family >= 9 && family <= 12) return {.blocks = true, .wide = true};
  if (family == 14) return {.blocks = true, .cleared = kHierarchy | kPacks};
  if (family == 15) return {.cleared = kHierarchy | kPacks};
  return {};
}

}  // namespace

FormatRecord FormatRecordFor(ChipFamily family, SurfaceFormat format) {
  const auto index = static_cast<size_t>(format);
  FormatRecord record = Describe(index);
  if (index >= kDescribedFormats) return record;
  const CapabilityClass capability = ClassOf(family);
  const Row& row = kRows[index];
  uint32_t caps = row.caps;
  if ((capability.blocks && row.wideCaps == kBlocks) || capability.wide) caps |= row.wideCaps;
  // The masks name no format that holds samples, though every family offers targets of 2, 4 and 6 of them: each
  // format that the colour or the depth unit writes holds them.
  if (caps & (format_caps::kRenderable | format_caps::kDepthTiling)) caps |= format_caps::kMultisample;
  record.caps = caps & ~capability.cleared;
  if (capability.wide && IsTenBitTarget(index)) {
    record.colorFormat = Argb2101010;
    record.outputFormat = k4x10;
  }
  return record;
}

FormatTable BuildFormatTable(ChipFamily family) {
  FormatTable table;
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = FormatRecordFor(family, SurfaceFormat{i});
  return table;
}

}  // namespace vek::vorn
