/*
 * Answers how a chip of a given family samples and renders a surface format. The facts stand in
 * `kRows` as short text and numbers; `Parse` turns a row into a `FormatRecord`, and `kRecords`
 * holds the results, built at compile time and indexed by `SurfaceFormat`. `FormatRecordFor`
 * copies one record and adjusts the copy for the family: late families lose a few formats and get
 * plain border selects, and some families gain a blending bit. The tables are constant, so calls
 * may come in any order.
 */
#include "hw/chip/yolt_formats.h"

#include <iterator>
#include <string_view>

#include "base/assert.h"

namespace vek::yolt {
namespace {

using enum DataFormat;
using enum ColorNumberType;
using format_caps::kSrgb;
using format_caps::kStencil;

// Bits 18 to 21, which the colour and depth masks below contain as well. Rgb9E5 is the one row
// that has nothing more.
constexpr uint32_t kTexture = 0x3C0000;
// Already contains `kMultisample` and `kBlendable`, so a colour row that lacks one of them has to
// mask it out.
constexpr uint32_t kColor = 0x7FE0CF;
constexpr uint32_t kDepth = 0x3C0A98;
// `kDepth` with 0x1000 added, for the four rows whose elements are X8Y24 or X8Y24Float.
constexpr uint32_t kDepth24 = 0x3C1A98;
// Part of `kColor` and of both depth masks. It is named so that R11FG11FB10F can clear it:
// 0x7FE0CF becomes 0x7FE04F.
constexpr uint32_t kMultisample = 1u << 7;
// Lies in `kColor` but not in `kTexture` or the depth masks, so the test in `FormatRecordFor`
// picks out the rows built on `kColor`.
constexpr uint32_t kBlendable = 1u << 17;
// Lies outside `kColor`, so a row has to add it; Luminance8 and Rgba8 do.
constexpr uint32_t kBufferTexture = 1u << 23;
// Named by no row, because it depends on the chip family as well as the format. `FormatRecordFor`
// adds it.
constexpr uint32_t kBlendsEachTarget = 1u << 25;
// Goes with each `kColor` row whose channels are 32 bits wide. Depth32F is built on `kDepth` and
// goes without it.
constexpr uint32_t kUnfiltered = 1u << 27;

// One format in a form that fits on a line of the table. The fields are filled by position, so a
// new one belongs at the end or has to be added to every row.
struct Row {
  uint32_t code;
  DataFormat dataFormat;
  // Four characters, one for each component that a shader reads: a channel of the element, or a
  // constant 0 or 1. Alpha8 has "000x", so its single channel arrives as alpha and the colours
  // read as 0.
  std::string_view selects;
  // Counts only on families that are not late; the others get a fixed order in `FormatRecordFor`.
  std::string_view borderSelects;
  /// Z depth-ordered, F full range, R roundable, H blends in float, B bypasses blending.
  std::string_view flags;
  // The number of a `ColorSwap`. It does for rendering what `selects` does for sampling, so the
  // two have to agree: Rgba8, Bgra8 and Abgr8 are all X8Y8Z8W8, with "xyzw" and 0, "zyxw" and 1,
  // "wzyx" and 2.
  uint8_t swap;
  ColorNumberType numberType;
  // The number of a `DepthFormat`. It tells plain depth from depth with stencil where the elements
  // are alike: X8Y24 has 2 without stencil and 3 with it.
  uint8_t depthFormat;
  // Has to stay below `dataFormat`, which its default reads. Block-compressed rows name a plain
  // format with elements as large as a block: a Dxt1 block is 64 bits, as is X16Y16Z16W16, and a
  // Dxt3 block is 128, as is X32Y32Z32W32.
  DataFormat targetFormat = dataFormat;
};

// clang-format off
constexpr Row kRows[] = {
    {kColor | kBufferTexture, X8, "xxx1", "xxx1", "FR", 0, Unorm, 0},  // Luminance8
    {kColor, X16, "xxx1", "xxx1", "FRH", 0, Unorm, 1},  // Luminance16
    {kColor, X16Float, "xxx1", "xxx1", "", 0, Float, 0},  // Luminance16F
    {kColor | kUnfiltered, X32Float, "xxx1", "xxx1", "H", 0, Float, 6},  // Luminance32F
    {kColor, X8, "xxxx", "xxxx", "FR", 0, Unorm, 0},  // Intensity8
    {kColor, X16, "xxxx", "xxxx", "FRH", 0, Unorm, 1},  // Intensity16
    {kColor, X16Float, "xxxx", "xxxx", "", 0, Float, 0},  // Intensity16F
    {kColor | kUnfiltered, X32Float, "xxxx", "xxxx", "H", 0, Float, 6},  // Intensity32F
    {kColor, X8, "000x", "w000", "FR", 3, Unorm, 0},  // Alpha8
    {kColor, X16, "000x", "w000", "FRH", 3, Unorm, 1},  // Alpha16
    {kColor, X16Float, "000x", "w000", "", 3, Float, 0},  // Alpha16F
    {kColor | kUnfiltered, X32Float, "000x", "w000", "H", 3, Float, 6},  // Alpha32F
    {kColor, X8Y8, "xxxy", "x00w", "FR", 1, Unorm, 1},  // Luminance8Alpha8
    {kColor, X16Y16, "xxxy", "x00w", "FRH", 1, Unorm, 2},  // Luminance16Alpha16
    {kColor, X16Y16Float, "xxxy", "x00w", "", 1, Float, 6},  // Luminance16FAlpha16F
    {kColor | kUnfiltered, X32Y32Float, "xxxy", "x00w", "H", 1, Float, 0},  // Luminance32FAlpha32F
    {kColor, X2Y3Z3, "zyx1", "xyz1", "FR", 2, Unorm, 0},  // B2G3R3
    {kColor, X5Y6Z5, "zyx1", "xyz1", "FR", 2, Unorm, 1},  // B5G6R5
    {kColor, X4Y4Z4W4, "zyx1", "xyz1", "FR", 1, Unorm, 1},  // Bgrx4
    {kColor, X5Y5Z5W1, "zyx1", "xyz1", "FR", 1, Unorm, 1},  // Bgr5X1
    {kColor | kSrgb, X8Y8Z8W8, "zyx1", "xyz1", "FR", 1, Unorm, 2},  // Bgrx8
    {kColor, X10Y10Z10W2, "zyx1", "xyz1", "FR", 1, Unorm, 2},  // Bgr10X2
    {kColor, X16Y16Z16W16, "zyx1", "xyz1", "FRH", 1, Unorm, 0},  // Bgrx16
    {kColor, X16Y16Z16W16Float, "zyx1", "xyz1", "", 1, Float, 0},  // Bgrx16F
    {kColor | kUnfiltered, X32Y32Z32W32Float, "zyx1", "xyz1", "H", 1, Float, 0},  // Bgrx32F
    {kColor, X4Y4Z4W4, "xyz1", "xyz1", "FR", 0, Unorm, 1},  // Rgbx4
    {kColor, X5Y5Z5W1, "xyz1", "xyz1", "FR", 0, Unorm, 1},  // Rgb5X1
    {kColor | kSrgb, X8Y8Z8W8, "xyz1", "xyz1", "FR", 0, Unorm, 2},  // Rgbx8
    {kColor, X10Y10Z10W2, "xyz1", "xyz1", "FR", 0, Unorm, 2},  // Rgb10X2
    {kColor, X16Y16Z16W16, "xyz1", "xyz1", "FRH", 0, Unorm, 0},  // Rgbx16
    {kColor, X16Y16Z16W16Float, "xyz1", "xyz1", "", 0, Float, 0},  // Rgbx16F
    {kColor | kUnfiltered, X32Y32Z32W32Float, "xyz1", "xyz1", "H", 0, Float, 0},  // Rgbx32F
    {kColor, X4Y4Z4W4, "zyxw", "xyzw", "FR", 1, Unorm, 1},  // Bgra4
    {kColor, X5Y5Z5W1, "zyxw", "xyzw", "FR", 1, Unorm, 1},  // Bgr5A1
    {kColor | kSrgb, X8Y8Z8W8, "zyxw", "xyzw", "FR", 1, Unorm, 2},  // Bgra8
    {kColor, X10Y10Z10W2, "zyxw", "xyzw", "FR", 1, Unorm, 2},  // Bgr10A2
    {kColor, X16Y16Z16W16, "zyxw", "xyzw", "FRH", 1, Unorm, 0},  // Bgra16
    {kColor, X16Y16Z16W16Float, "zyxw", "xyzw", "", 1, Float, 0},  // Bgra16F
    {kColor | kUnfiltered, X32Y32Z32W32Float, "zyxw", "xyzw", "H", 1, Float, 0},  // Bgra32F
    {kColor, X4Y4Z4W4, "xyzw", "xyzw", "FR", 0, Unorm, 1},  // Rgba4
    {kColor, X5Y5Z5W1, "xyzw", "xyzw", "FR", 0, Unorm, 1},  // Rgb5A1
    {kColor | kSrgb | kBufferTexture, X8Y8Z8W8, "xyzw", "xyzw", "FR", 0, Unorm, 2},  // Rgba8
    {kColor, X10Y10Z10W2, "xyzw", "xyzw", "FR", 0, Unorm, 0},  // Rgb10A2
    {kColor, X16Y16Z16W16, "xyzw", "xyzw", "FRH", 0, Unorm, 0},  // Rgba16
    {kColor, X16Y16Z16W16Float, "xyzw", "xyzw", "", 0, Float, 0},  // Rgba16F
    {kColor | kUnfiltered, X32Y32Z32W32, "xyzw", "xyzw", "FHB", 0, Uint, 0},  // Rgba32I
    {kColor | kUnfiltered, X32Y32Z32W32Float, "xyzw", "xyzw", "H", 0, Float, 0},  // Rgba32F
    {kColor, X8Y8, "xy01", "xy01", "FR", 0, Snorm, 1},  // DuDv8
    {kColor, Dxt1, "xyz1", "xyz1", "FRHB", 0, Unorm, 0, X16Y16Z16W16},  // Dxt1
    {kColor, Dxt3, "xyzw", "xyzw", "FHB", 0, Uint, 0, X32Y32Z32W32},  // Dxt3
    {kColor, Dxt5, "xyzw", "xyzw", "FHB", 0, Uint, 0, X32Y32Z32W32},  // Dxt5
    {kColor, OneChannelBlocks, "x111", "x111", "FHB", 0, Uint, 0, X32Y32},  // Vek1N
    {kColor, TwoChannelBlocks, "yyyx", "yyyx", "FHB", 0, Uint, 0, X32Y32Z32W32},  // Vek2N
    {kDepth, X16, "xxxx", "xxxx", "ZFRHB", 0, Unorm, 1},  // Depth16
    {kDepth, X16Float, "xxxx", "xxxx", "ZB", 0, Float, 0},  // Depth16F
    {kDepth24, X8Y24, "yyyy", "yyyy", "FRHB", 2, Unorm, 2},  // Depth24X8
    {kDepth24, X8Y24Float, "yyyy", "yyyy", "B", 2, Float, 4},  // Depth24FX8
    {kDepth24 | kStencil, X8Y24, "yyyx", "yyyx", "FRHB", 2, Unorm, 3},  // Depth24Stencil8
    {kDepth24 | kStencil, X8Y24Float, "yyyx", "yyyx", "B", 2, Float, 5},  // Depth24FStencil8
    {kDepth, X32Float, "xxxx", "xxxx", "ZRHB", 0, Float, 6},  // Depth32F
    {kColor, X11Y11Z10, "xyz1", "xyz1", "R", 1, Snorm, 0},  // SignedR11G11B10
    {kColor, X16, "xxxx", "xxxx", "RH", 0, Snorm, 1},  // SignedU16
    {kColor, X16Y16, "xy01", "xy01", "RH", 0, Snorm, 0},  // SignedUv16
    {kColor, X16Y16Z16W16, "xyzw", "xyzw", "RH", 0, Snorm, 0},  // SignedUvwq16
    {kColor, X16Y16, "xy01", "xy01", "FRH", 0, Unorm, 0},  // Rg16
    {kColor, X16Y16Float, "xy01", "xy01", "", 0, Float, 0},  // Rg16F
    {kColor | kUnfiltered, X32Y32Float, "xy01", "xy01", "H", 0, Float, 0},  // Rg32F
    {kColor, X4Y4Z4W4, "wzyx", "xyzw", "FR", 2, Unorm, 1},  // Abgr4
    {kColor, X1Y5Z5W5, "zyxw", "xyzw", "FR", 2, Unorm, 1},  // A1Bgr5
    {kColor | kSrgb, X8Y8Z8W8, "wzyx", "xyzw", "FR", 2, Unorm, 2},  // Abgr8
    {kColor, X10Y10Z10W2, "zyxw", "xyzw", "FR", 1, Unorm, 2},  // A2Bgr10
    {kColor, X16Y16Z16W16, "wzyx", "xyzw", "FRH", 2, Unorm, 0},  // Abgr16
    {kColor, X16Y16Z16W16Float, "wzyx", "xyzw", "", 2, Float, 0},  // Abgr16F
    {kColor | kUnfiltered, X32Y32Z32W32Float, "wzyx", "xyzw", "H", 2, Float, 0},  // Abgr32F
    {kColor, Dxt1, "xyzw", "xyzw", "FRHB", 0, Unorm, 0, X16Y16Z16W16},  // Dxt1A
    {kColor, X10Y10Z10W2, "xyzw", "xyzw", "FR", 0, Unorm, 0},  // SignedRgb10A2
    {kColor, X8, "xxxx", "xxxx", "FR", 0, Snorm, 0},  // SignedR8
    {kColor, X8Y8, "xy01", "xy01", "FR", 0, Snorm, 0},  // SignedRg8
    {kColor | kUnfiltered, X32, "xxxx", "xxxx", "FB", 0, Sint, 0},  // SignedR32I
    {kColor | kUnfiltered, X32Y32, "xy01", "xy01", "FB", 0, Sint, 0},  // SignedRg32I
    {kColor | kUnfiltered, X32Y32Z32W32, "xyzw", "xyzw", "FB", 0, Sint, 0},  // SignedRgba32I
    {kColor | kUnfiltered, X32, "xxxx", "xxxx", "FB", 0, Uint, 0},  // R32I
    {kColor | kUnfiltered, X32Y32, "xy01", "xy01", "FB", 0, Uint, 0},  // Rg32I
    {kColor, X8Y8, "xy01", "xy01", "FR", 0, Unorm, 0},  // Rg8
    {kColor | kSrgb, X8Y8Z8W8, "xyzw", "xyzw", "FR", 0, Snorm, 0},  // SignedRgba8
    {kColor & ~kMultisample, X11Y11Z10Float, "xyz1", "xyz1", "H", 0, Float, 0},  // R11FG11FB10F
    {kTexture, SharedExponent, "xyz1", "xyz1", "H", 0, Float, 0, X16Y16Z16W16Float},  // Rgb9E5
};
// clang-format on
static_assert(std::size(kRows) == kSurfaceFormatCount);

// Expands the text of a row. The casts of `swap` and `depthFormat` are unchecked, so the numbers
// in the table must be values of those enums.
constexpr FormatRecord Parse(const Row& row) {
  // Letters may stand in any order, and one that is not asked for below is ignored without an
  // error. "FRHB" sets `fullRange`, `roundable`, `blendsInFloat` and `bypassesBlend`, and leaves
  // `depthOrdered` false.
  const auto has = [&](char flag) { return row.flags.find(flag) != std::string_view::npos; };
  // Designated initializers have to follow the order in which `FormatRecord` declares its members.
  return {.code = row.code,
          .dataFormat = row.dataFormat,
          .selects = ParseChannelSelects(row.selects),
          .borderSelects = ParseChannelSelects(row.borderSelects),
          .depthOrdered = has('Z'),
          .fullRange = has('F'),
          .targetFormat = row.targetFormat,
          .swap = static_cast<ColorSwap>(row.swap),
          .roundable = has('R'),
          .blendsInFloat = has('H'),
          .numberType = row.numberType,
          .bypassesBlend = has('B'),
          .depthFormat = static_cast<DepthFormat>(row.depthFormat)};
}

// Indexed by the value of `SurfaceFormat`, so row i must describe format i. The assertion on the
// size of `kRows` catches a missing row, but not two rows that have changed places.
constexpr auto kRecords = [] {
  std::array<FormatRecord, kSurfaceFormatCount> records{};
  for (size_t i = 0; i < records.size(); ++i) records[i] = Parse(kRows[i]);
  return records;
}();

// These four are the only rows with X2Y3Z3, X8Y24Float or X11Y11Z10 elements, so late families are
// left with no format that uses them. R11FG11FB10F stays, as its elements are X11Y11Z10Float.
constexpr bool DroppedByLateFamilies(SurfaceFormat format) {
  return format == SurfaceFormat::B2G3R3 || format == SurfaceFormat::Depth24FX8 ||
         format == SurfaceFormat::Depth24FStencil8 || format == SurfaceFormat::SignedR11G11B10;
}

}  // namespace

FormatRecord FormatRecordFor(ChipFamily family, SurfaceFormat format) {
  VEK_ASSERT(static_cast<size_t>(format) < kSurfaceFormatCount);
  // A copy, since the changes below hold for one family and the table serves them all.
  FormatRecord record = kRecords[static_cast<size_t>(format)];
  const bool late = IsLateYoltFamily(family);
  if (late) {
    // The empty record has a `code` of 0, so a test for any capability bit fails.
    if (DroppedByLateFamilies(format)) return {};
    // These chips substitute the border colour after the selects, not before.
    record.borderSelects = {0, 1, 2, 3};
  }
  // Rgba8 has bit 17 from `kColor` and so gains bit 25; Depth16, with 0x3C0A98, has bit 17 clear
  // and stays as it is.
  if ((late || family == 13) && (record.code & kBlendable) != 0) record.code |= kBlendsEachTarget;
  return record;
}

}  // namespace vek::yolt
