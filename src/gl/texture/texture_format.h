#pragma once

#include <optional>

#include "base/checked_size.h"
#include "context/state/base_format.h"
#include "gl/pixel/span/image_layout.h"
#include "gl/texture/block/block_codec.h"
#include "hw/chip/surface_format.h"
#include "vek/gl.h"

namespace vek::gl {

enum class TexFormat : uint8_t {
#define TEX_FORMAT(name, ...) name,
#define TEX_ALIAS(name, ...) name,
#include "gl/texture/texture_formats.def"
};

struct TexFormatInfo {
  GLenum glEnum;
  context::BaseFormat base;
  /// The format that holds the texels; everything below describes that one.
  TexFormat stored;
  SurfaceFormat surface;
  /// For a compressed format, one "pixel" is a block.
  PixelFormat pixels;
  std::optional<BlockFormat> blocks;
};

const TexFormatInfo& Describe(TexFormat format);

/// The format that an application means by `internalFormat`.
std::optional<TexFormat> FindTexFormat(GLenum internalFormat);

/// The uncompressed format whose texels are exactly `pixels`, or else the one that only pads them to four components.
std::optional<TexFormat> PreferredStorage(PixelFormat pixels);

constexpr bool IsSrgbFormat(TexFormat format) { return format >= TexFormat::Srgb && format <= TexFormat::SrgbDxt5; }
inline bool IsCompressed(TexFormat format) { return Describe(format).blocks.has_value(); }
/// The GPU decodes sRGB in colour formats only.
inline bool StoresLuminanceAsColor(TexFormat format) {
  return IsSrgbFormat(format) && Describe(format).base < context::BaseFormat::Rgb;
}
/// Not every GPU can filter these.
inline bool IsFloatColorFormat(TexFormat format) {
  return IsColorLayout(Describe(format).pixels.layout) && IsFloatType(Describe(format).pixels.type);
}

/// The format whose storage is a surface of `surface`, for images that the GPU drew.
std::optional<TexFormat> TexFormatOfSurface(SurfaceFormat surface);

/// What a compressed format is stored as when its image cannot be compressed.
TexFormat UncompressedSubstitute(TexFormat format);

/// Which depth storages the GPU can sample beyond the 16-bit one.
struct DepthStorageSupport {
  bool depth24 = true;
  bool depthFloat = true;
};

/// `Describe(format).stored`, with a depth format replaced by the nearest that the GPU has.
TexFormat ChooseStoredFormat(TexFormat format, DepthStorageSupport support);

/// The size of an image counted in the units of `Describe(format).pixels`: texels or blocks.
ImageExtent ExtentInElements(TexFormat format, ImageExtent texels);

/// The bytes of an image whose rows have no padding.
CheckedSize LevelImageSize(TexFormat format, ImageExtent extent);

/// The bits that the storage gives to a component; 0 when the format lacks it.
unsigned ComponentBits(TexFormat format, PixelComponent component);

}  // namespace vek::gl
