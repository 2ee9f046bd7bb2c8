/*
 * Brings pixel images into the format a texture stores, decodes them from it, and picks that
 * format or the upload route. ConvertTexImage sorts the cases: no pixels, ready-made blocks,
 * compression or a plain conversion. Compression first makes plain RGBA texels, then encodes them
 * slice by slice. A result either owns its bytes in `storage` or points into the source, which
 * must then outlive it. For glDrawPixels, ChooseDrawPixelsStorage names the format that
 * ConvertDrawPixelsImage fills, and both must see the same index mode.
 */
#include "gl/pixel/span/converted_image.h"

#include <algorithm>

namespace vek::gl {
namespace {

std::optional<ConvertedImage> AllocateImage(TexFormat format, ImageExtent extent) {
  ConvertedImage image{format, extent};
  if (!image.storage.allocate(LevelImageSize(format, extent))) return std::nullopt;
  image.pixels = image.storage.data();
  return image;
}

std::optional<ConvertedImage> ConvertToPlainFormat(const PixelPathState& state, PixelUse use, ImageExtent extent,
                                                   const SourceImage& source, TexFormat format) {
  const PixelFormat stored = Describe(format).pixels;
  const ImageLayout layout = ComputeImageLayout(source.store, source.format, extent);
  // The source can be borrowed only if its rows and slices lie as tightly as the result's. The
  // total alone does not prove it: for 2x2x2 one-byte texels, row length 1 with image height 5
  // spans 5 + 1 + 2 = 8 bytes, as a tight image does, so the row stride is compared too. With one
  // row a slice, the total is enough.
  const bool unpadded = layout.end.valid() &&
                        layout.end.value() - layout.start == LevelImageSize(format, extent).value() &&
                        (extent.height == 1 || layout.rowStride == size_t{stored.bytesPerPixel()} * extent.width);
  if (unpadded && IsExactCopy(state, use, source, stored)) {
    return ConvertedImage{format, extent, static_cast<const uint8_t*>(source.pixels) + layout.start};
  }

  std::optional<ConvertedImage> image = AllocateImage(format, extent);
  if (!image || !ConvertImage(state, use, extent, source, {image->storage.data(), stored})) return std::nullopt;
  return image;
}

/// The colour texels that the compressor reads. A luminance-alpha image takes its luminance from the source as such an
/// image does, and repeats it in every colour channel, since the two-channel blocks keep the blue one.
std::optional<ConvertedImage> ConvertToBlockTexels(const PixelPathState& state, PixelUse use, ImageExtent extent,
                                                   const SourceImage& source, TexFormat format) {
  if (Describe(format).base != context::BaseFormat::LuminanceAlpha)
    return ConvertToPlainFormat(state, use, extent, source, TexFormat::Rgba8);
  const auto pairs = ConvertToPlainFormat(state, use, extent, source, TexFormat::Luminance8Alpha8);
  std::optional<ConvertedImage> texels = AllocateImage(TexFormat::Rgba8, extent);
  if (!pairs || !texels) return std::nullopt;
  const uint8_t* pair = pairs->pixels;
  uint8_t* texel = texels->storage.data();
  // Counts the texels of all slices, at four bytes each. The pair (40, 200) becomes 40, 40, 40,
  // 200.
  for (size_t left = texels->size() / 4; left > 0; --left, pair += 2, texel += 4) {
    texel[0] = texel[1] = texel[2] = pair[0];
    texel[3] = pair[1];
  }
  return texels;
}

// When `check` refuses any slice, the blocks made so far are dropped and the whole image is
// converted again from the source, so that all slices share one format. Callers must therefore
// read the format from the result.
std::optional<ConvertedImage> ConvertToBlocks(const PixelPathState& state, PixelUse use, ImageExtent extent,
                                              const SourceImage& source, TexFormat format, QualityCheck check) {
  const auto texels = ConvertToBlockTexels(state, use, extent, source, format);
  std::optional<ConvertedImage> image = AllocateImage(format, extent);
  if (!texels || !image) return std::nullopt;

  for (int32_t slice = 0; slice < extent.depth; ++slice) {
    // Slices are equal in size, so a 4x4x2 image has 128 / 2 = 64 bytes of texels in each.
    // ConvertTexImage has already returned for empty extents, so the depth is not zero.
    const BlockSource plane = {texels->pixels + slice * (texels->size() / extent.depth), extent.width, extent.height,
                               SourceLayout::Rgba};
    uint8_t* blocks = image->storage.data() + slice * (image->size() / extent.depth);
    if (!CompressImageBlocks(plane, *Describe(format).blocks, blocks, check)) {
      return ConvertToPlainFormat(state, use, extent, source, UncompressedSubstitute(format));
    }
  }
  return image;
}

/// The widest colour field of a pixel type.
unsigned ChannelBits(PixelType type) {
  // An unpacked type gives each channel a whole element. A packed one has fields of differing
  // widths: 5-6-5 gives 6.
  const PixelTypeInfo info = Describe(type);
  if (!info.packed()) return info.elementBits;
  unsigned widest = 0;
  for (unsigned i = 0; i < info.fieldCount; ++i) widest = std::max<unsigned>(widest, info.fields[i].width);
  return widest;
}

}  // namespace

std::optional<ConvertedImage> ConvertTexImage(const PixelPathState& state, PixelUse use, ImageExtent extent,
                                              const SourceImage& source, TexFormat format, QualityCheck check) {
  // This counts as success: the result has a format and an extent but null pixels, unlike the
  // nothing that a failure gives.
  if (!source.pixels || extent.empty()) return ConvertedImage{format, extent};
  // Blocks are passed on as they are, borrowed from the source, with neither the transfer state
  // nor the pixel store consulted.
  if (IsBlockLayout(source.format.layout)) {
    if (source.format != Describe(format).pixels) return std::nullopt;
    return ConvertedImage{format, extent, static_cast<const uint8_t*>(source.pixels)};
  }
  return IsCompressed(format) ? ConvertToBlocks(state, use, extent, source, format, check)
                              : ConvertToPlainFormat(state, use, extent, source, format);
}

UploadMethod ChooseUploadMethod(const PixelPathState& state, PixelFormat client, TexFormat stored) {
  struct Row {
    PixelLayout layout;
    UploadMethod method;
  };
  static constexpr Row kMethods[] = {{PixelLayout::Red, UploadMethod::Red},
                                     {PixelLayout::Green, UploadMethod::Green},
                                     {PixelLayout::Blue, UploadMethod::Blue},
                                     {PixelLayout::Rgb, UploadMethod::GatherRgb},
                                     {PixelLayout::Bgr, UploadMethod::GatherBgr}};
  static constexpr SurfaceFormat kTargets[] = {SurfaceFormat::Rgba8, SurfaceFormat::Bgra8, SurfaceFormat::Rgbx8};
  const PixelFormat storage = Describe(stored).pixels;
  const Row* row = std::ranges::find(kMethods, client.layout, &Row::layout);
  // Every condition must hold for the GPU to do the work. Unsigned RGB bytes for an Rgba8 surface
  // give GatherRgb, while RGBA bytes have no row in the table and go to the processor.
  if (row == std::end(kMethods) || client.type != PixelType::UnsignedByte || state.unpack.swapBytes ||
      std::ranges::find(kTargets, Describe(stored).surface) == std::end(kTargets) ||
      TransferOpsFor(state, PixelUse::TextureUpload, client.layout, storage.layout).any())
    return UploadMethod::Processor;
  return row->method;
}

std::optional<ConvertedImage> DecodeTexImage(TexFormat format, ImageExtent extent, const uint8_t* blocks) {
  std::optional<ConvertedImage> image = AllocateImage(TexFormat::Rgba8, extent);
  if (!image) return std::nullopt;
  // The extent's height and depth default to 1, which makes this the size of one row of blocks:
  // with 4x4 blocks of 8 bytes, a width of 10 takes 3 blocks, or 24 bytes.
  const size_t rowPitch = LevelImageSize(format, {extent.width}).value();
  const size_t slicePitch = LevelImageSize(format, {extent.width, extent.height}).value();
  for (int32_t slice = 0; slice < extent.depth; ++slice) {
    DecodeImageBlocks(*Describe(format).blocks, blocks + slice * slicePitch, rowPitch, extent.width, extent.height,
                      image->storage.data() + slice * (image->size() / extent.depth));
  }
  return image;
}

TexFormat ChooseDrawPixelsStorage(const PixelPathState& state, PixelFormat source, DepthStorageSupport depthSupport,
                                  bool keepTenBitColor, bool deepTarget) {
  const bool tenBitSource =
      source.type == PixelType::UnsignedInt1010102 || source.type == PixelType::UnsignedInt2101010Rev;
  // Tested before the transfer state, so these pixels keep ten bits even when transfer steps
  // apply.
  if (tenBitSource && keepTenBitColor) return TexFormat::Rgb10A2;
  // The storage is not known yet, so the source layout stands for both ends. Without transfer
  // steps the source's own preferred format will do, if it has one.
  if (TransferOpsFor(state, PixelUse::DrawPixels, source.layout, source.layout).none()) {
    if (const auto storage = PreferredStorage(source)) return ChooseStoredFormat(*storage, depthSupport);
  }
  switch (source.layout) {
    case PixelLayout::ColorIndex: return state.indexMode ? TexFormat::Intensity8 : TexFormat::Rgba8;
    case PixelLayout::StencilIndex: return TexFormat::Stencil8;
    case PixelLayout::Depth: return ChooseStoredFormat(TexFormat::Depth32, depthSupport);
    case PixelLayout::DepthStencil: return TexFormat::Depth24Stencil8;
    // Transferred floats keep their range, and fields deeper than a byte their precision for a target that holds
    // more than bytes.
    default:
      // For a deep target, 16-bit channels that get here take Rgba32F, while 5-6-5 pixels still
      // fit Rgba8.
      return IsFloatType(source.type) || (deepTarget && ChannelBits(source.type) > 8) ? TexFormat::Rgba32F
                                                                                      : TexFormat::Rgba8;
  }
}

bool ConvertDrawPixelsImage(const PixelPathState& state, ImageExtent extent, const SourceImage& source,
                            TexFormat storage, void* image, int32_t pitch) {
  PixelFormat stored = Describe(storage).pixels;
  // In index mode the indices were given Intensity8 storage. Relabelling its layout makes
  // ConvertImage write them as indices instead of intensities.
  if (source.format.layout == PixelLayout::ColorIndex && state.indexMode) stored.layout = PixelLayout::ColorIndex;
  return ConvertImage(state, PixelUse::DrawPixels, extent, source, {image, stored, PitchedStore(pitch)});
}

}  // namespace vek::gl
