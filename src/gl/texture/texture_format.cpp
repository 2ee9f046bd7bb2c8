/*
 * Holds one table entry for each `TexFormat`, built on first use from texture_formats.def, and
 * answers from it. An entry names the format that stores it and takes its surface, blocks and
 * pixels from that one, so an alias is described by its storage. The searches by GL enum, pixels
 * or surface take the first match, so the order of the list matters. Sizes and component bits come
 * from the same entries, with compressed formats counted in blocks.
 */
#include "gl/texture/texture_format.h"

#include <array>
#include <span>

#include "gl/pixel/span/convert_rows.h"

namespace vek::gl {
namespace {

// The last enumerator gives the size, so `DrawnBgra32F` must stay last in the list.
constexpr size_t kFormatCount = ToUnderlying(TexFormat::DrawnBgra32F) + 1;
/// No upload is stored in these: only buffers that the GPU drew.
constexpr auto kFirstDrawnFormat = ToUnderlying(TexFormat::DrawnBgra16F);
using FormatTable = std::array<TexFormatInfo, kFormatCount>;

std::optional<BlockFormat> BlockFormatOf(SurfaceFormat surface) {
  switch (surface) {
    case SurfaceFormat::Dxt1: return BlockFormat::Opaque;
    case SurfaceFormat::Dxt1A: return BlockFormat::OneBitAlpha;
    case SurfaceFormat::Dxt3: return BlockFormat::ExplicitAlpha;
    case SurfaceFormat::Dxt5: return BlockFormat::InterpolatedAlpha;
    case SurfaceFormat::Vek2N: return BlockFormat::TwoChannel;
    default: return std::nullopt;
  }
}

PixelFormat PixelsOf(const TexFormatInfo& info) {
  if (info.blocks) return {BlockBytes(*info.blocks) == 8 ? PixelLayout::Block8 : PixelLayout::Block16};
  if (info.stored == TexFormat::Stencil8) return {PixelLayout::StencilIndex};
  if (info.stored == TexFormat::Depth24) return {PixelLayout::Depth, PixelType::UnsignedInt24X8};
  // `value()` throws if the surface has no pixel format, so a new surface that lacks one must be
  // handled above, as depth and stencil are.
  return PixelFormatOfSurface(info.surface).value();
}

FormatTable MakeFormatTable() {
  FormatTable table = {{
#define TEX_FORMAT(name, glEnum, base, surface) \
  {glEnum, context::BaseFormat::base, TexFormat::name, SurfaceFormat::surface},
#define TEX_ALIAS(name, glEnum, base, stored) {glEnum, context::BaseFormat::base, TexFormat::stored},
#include "gl/texture/texture_formats.def"
  }};
  for (TexFormatInfo& info : table) {
    // `blocks` needs the surface and `pixels` needs both, which fixes the order of these steps. A
    // `TEX_FORMAT` entry stores itself, so its surface can be read before or after its own turn;
    // an alias must name such an entry, not another alias.
    info.surface = table[ToUnderlying(info.stored)].surface;
    info.blocks = BlockFormatOf(info.surface);
    info.pixels = PixelsOf(info);
  }
  return table;
}

const FormatTable& Formats() {
  static const FormatTable table = MakeFormatTable();
  return table;
}

unsigned CompressedComponentBits(BlockFormat blocks, PixelComponent component) {
  using enum PixelComponent;
  if (blocks == BlockFormat::TwoChannel) return component == Luminance || component == Alpha ? 8 : 0;
  if (component != Alpha) return component == Green ? 6 : component == Red || component == Blue ? 5 : 0;
  // Indexed by the value of `blocks`, so it must follow the order of `BlockFormat`.
  constexpr unsigned kAlphaBits[] = {8, 8, 4, 1, 0};
  return kAlphaBits[ToUnderlying(blocks)];
}

}  // namespace

const TexFormatInfo& Describe(TexFormat format) { return Formats()[ToUnderlying(format)]; }

std::optional<TexFormat> FindTexFormat(GLenum internalFormat) {
  if (internalFormat == GL_DEPTH_STENCIL_EXT) return TexFormat::Depth24Stencil8;
  // Codes from `Stencil8` on are not matched, so an application cannot name them.
  for (uint8_t code = 0; code < ToUnderlying(TexFormat::Stencil8); ++code) {
    if (Formats()[code].glEnum == internalFormat) return static_cast<TexFormat>(code);
  }
  return std::nullopt;
}

std::optional<TexFormat> PreferredStorage(PixelFormat pixels) {
  for (const TexFormatInfo& info : std::span(Formats()).first(kFirstDrawnFormat)) {
    if (info.pixels == pixels && !info.blocks) return info.stored;
  }
  // Recurses one step at most, as neither padded layout is padded again.
  if (pixels.layout == PixelLayout::Rgb) return PreferredStorage({PixelLayout::Rgbx, pixels.type});
  if (pixels.layout == PixelLayout::Bgr) return PreferredStorage({PixelLayout::Bgrx, pixels.type});
  return std::nullopt;
}

std::optional<TexFormat> TexFormatOfSurface(SurfaceFormat surface) {
  const auto holds = [surface](size_t code) {
    const TexFormatInfo& info = Formats()[code];
    // An alias carries its storage's surface too; comparing `stored` with the code rules it out.
    return info.stored == static_cast<TexFormat>(code) && info.surface == surface && !info.blocks;
  };
  for (size_t code = 0; code < ToUnderlying(TexFormat::Stencil8); ++code) {
    if (holds(code)) return static_cast<TexFormat>(code);
  }
  for (size_t code = kFirstDrawnFormat; code < kFormatCount; ++code) {
    if (holds(code)) return static_cast<TexFormat>(code);
  }
  return std::nullopt;
}

TexFormat UncompressedSubstitute(TexFormat format) {
  const TexFormatInfo& info = Describe(format);
  if (!info.blocks) return format;
  if (info.base == context::BaseFormat::LuminanceAlpha) return TexFormat::Luminance8Alpha8;
  return info.base == context::BaseFormat::Rgb ? TexFormat::Rgb8 : TexFormat::Rgba8;
}

TexFormat ChooseStoredFormat(TexFormat format, DepthStorageSupport support) {
  const TexFormat stored = Describe(format).stored;
  if (Describe(format).base != context::BaseFormat::Depth || stored == TexFormat::Depth16) return stored;
  // With `depthFloat` but no `depth24`, a stored `Depth24` fails here and becomes `Depth32` below;
  // with neither, it becomes `Depth16`.
  if (stored == TexFormat::Depth32 ? support.depthFloat : support.depth24) return stored;
  return support.depth24 ? TexFormat::Depth24 : support.depthFloat ? TexFormat::Depth32 : TexFormat::Depth16;
}

ImageExtent ExtentInElements(TexFormat format, ImageExtent texels) {
  if (!IsCompressed(format)) return texels;
  const auto blocks = [](int64_t side) {
    // In blocks of 4 by 4, an image of 5 by 3 texels gives 2 by 1. The 64-bit parameter leaves
    // room for rounding up the largest side, and a negative side is passed on unchanged.
    return static_cast<int32_t>(side < 0 ? side : DivideRoundingUp(side, kBlockSide));
  };
  return {blocks(texels.width), blocks(texels.height), texels.depth};
}

CheckedSize LevelImageSize(TexFormat format, ImageExtent extent) {
  const ImageExtent elements = ExtentInElements(format, extent);
  // The first factor is a `CheckedSize`, so each product is checked; multiplying the sides first
  // could overflow as plain integers.
  return CheckedSize(Describe(format).pixels.bytesPerPixel()) * elements.width * elements.height * elements.depth;
}

unsigned ComponentBits(TexFormat format, PixelComponent component) {
  const TexFormatInfo& info = Describe(format);
  if (info.blocks) return CompressedComponentBits(*info.blocks, component);

  const PixelLayoutInfo layout = Describe(info.pixels.layout);
  const PixelTypeInfo type = Describe(info.pixels.type);
  for (unsigned k = 0; k < layout.count; ++k) {
    // The fields of a packed type are read in the order of the layout's components, so `k` serves
    // both.
    if (layout.components[k] == component) return type.packed() ? type.fields[k].width : type.elementBits;
  }
  return 0;
}

}  // namespace vek::gl
