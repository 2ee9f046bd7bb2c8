/*
 * Tells how the pixels of a surface format lie in memory, in the layout and type terms that the
 * span functions take, and which surface formats take sRGB writes. Both answers come from fixed
 * lists, so a new surface format has to be entered by hand.
 */
#include "gl/pixel/span/convert_rows.h"

namespace vek::gl {
namespace {

using F = SurfaceFormat;
using enum PixelLayout;
using enum PixelType;

// One row for each surface format that has a pixel format; the order of rows does not matter as
// long as no surface appears twice, since the first match wins. The layout lists components in the
// order of the type's fields, so the two must be read together: Bgr10A2 has blue in bits 22 to 31
// and alpha in bits 0 and 1, while A2Bgr10 has blue in bits 0 to 9 and alpha in bits 30 and 31.
constexpr struct {
  SurfaceFormat surface;
  // For layouts with an unused component, the pack spans write 1.0 there, so the fourth byte of a
  // Bgrx8 texel becomes 255.
  PixelFormat pixels;
} kSurfacePixels[] = {
    {F::Luminance8, {Luminance, UnsignedByte}},
    {F::Luminance16, {Luminance, UnsignedShort}},
    {F::Luminance16F, {Luminance, HalfFloat}},
    {F::Luminance32F, {Luminance, Float}},
    {F::Intensity8, {Intensity, UnsignedByte}},
    {F::Intensity16, {Intensity, UnsignedShort}},
    {F::Intensity16F, {Intensity, HalfFloat}},
    {F::Intensity32F, {Intensity, Float}},
    {F::Alpha8, {Alpha, UnsignedByte}},
    {F::Alpha16, {Alpha, UnsignedShort}},
    {F::Alpha16F, {Alpha, HalfFloat}},
    {F::Alpha32F, {Alpha, Float}},
    {F::Luminance8Alpha8, {LuminanceAlpha, UnsignedByte}},
    {F::Luminance16Alpha16, {LuminanceAlpha, UnsignedShort}},
    {F::Luminance16FAlpha16F, {LuminanceAlpha, HalfFloat}},
    {F::Luminance32FAlpha32F, {LuminanceAlpha, Float}},
    {F::B2G3R3, {Bgr, UnsignedByte233Rev}},
    {F::B5G6R5, {Rgb, UnsignedShort565}},
    {F::Bgrx4, {Bgrx, UnsignedShort4444}},
    {F::Bgr5X1, {Bgrx, UnsignedShort5551}},
    {F::Bgrx8, {Bgrx, UnsignedByte}},
    {F::Bgr10X2, {Bgrx, UnsignedInt1010102}},
    {F::Bgrx16, {Bgrx, UnsignedShort}},
    {F::Bgrx16F, {Bgrx, HalfFloat}},
    {F::Bgrx32F, {Bgrx, Float}},
    {F::Rgbx4, {Rgbx, UnsignedShort4444Rev}},
    {F::Rgb5X1, {Rgbx, UnsignedShort1555Rev}},
    {F::Rgbx8, {Rgbx, UnsignedByte}},
    {F::Rgb10X2, {Rgbx, UnsignedInt2101010Rev}},
    {F::Rgbx16, {Rgbx, UnsignedShort}},
    {F::Rgbx16F, {Rgbx, HalfFloat}},
    {F::Rgbx32F, {Rgbx, Float}},
    {F::Bgra4, {Bgra, UnsignedShort4444}},
    {F::Bgr5A1, {Bgra, UnsignedShort5551}},
    {F::Bgra8, {Bgra, UnsignedByte}},
    {F::Bgr10A2, {Bgra, UnsignedInt1010102}},
    {F::Bgra16, {Bgra, UnsignedShort}},
    {F::Bgra16F, {Bgra, HalfFloat}},
    {F::Bgra32F, {Bgra, Float}},
    {F::Rgba4, {Rgba, UnsignedShort4444Rev}},
    {F::Rgb5A1, {Rgba, UnsignedShort1555Rev}},
    {F::Rgba8, {Rgba, UnsignedByte}},
    {F::Rgb10A2, {Rgba, UnsignedInt2101010Rev}},
    {F::Rgba16, {Rgba, UnsignedShort}},
    {F::Rgba16F, {Rgba, HalfFloat}},
    {F::Rgba32F, {Rgba, Float}},
    {F::Rgba32I, {Rgba, UnsignedInt}},
    {F::DuDv8, {DuDv, Byte}},
    {F::Depth16, {Depth, UnsignedShort}},
    {F::Depth16F, {Depth, HalfFloat}},
    {F::Depth24X8, {DepthStencil, UnsignedInt248}},
    {F::Depth24Stencil8, {DepthStencil, UnsignedInt248}},
    {F::Depth32F, {Depth, Float}},
    {F::SignedR11G11B10, {Rgb, UnsignedInt111110}},
    {F::Rg16, {RedGreen, UnsignedShort}},
    {F::Rg16F, {RedGreen, HalfFloat}},
    {F::Rg32F, {RedGreen, Float}},
    {F::Abgr8, {Abgr, UnsignedByte}},
    {F::A2Bgr10, {Bgra, UnsignedInt2101010Rev}},
    {F::Abgr16, {Abgr, UnsignedShort}},
    {F::SignedRgb10A2, {Rgba, Int2101010Rev}},
    {F::R11FG11FB10F, {Rgb, UnsignedInt10F11F11FRev}},
    {F::Rgb9E5, {Rgb, UnsignedInt5999Rev}},
};

}  // namespace

// Depth24X8 and Depth24Stencil8 give the same answer, so the result cannot be turned back into a
// surface format.
std::optional<PixelFormat> PixelFormatOfSurface(SurfaceFormat format) {
  for (const auto& row : kSurfacePixels) {
    if (row.surface == format) return row.pixels;
  }
  // A surface without a row is an ordinary outcome that callers must check for.
  return std::nullopt;
}

// These are the rows above with four components of one unsigned byte each, whether the fourth is
// alpha or unused. Formats with fewer components or other widths, such as Luminance8 or Rgb10A2,
// give false.
bool TakesSrgbWrites(SurfaceFormat format) {
  return format == F::Bgrx8 || format == F::Rgbx8 || format == F::Bgra8 || format == F::Rgba8 || format == F::Abgr8;
}

}  // namespace vek::gl
