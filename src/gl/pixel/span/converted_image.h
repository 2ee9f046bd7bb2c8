#pragma once

#include <optional>

#include "base/byte_buffer.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/texture/texture_format.h"

namespace vek::gl {

/// An image in a texture's stored format, with rows that have no padding.
struct ConvertedImage {
  TexFormat format;
  ImageExtent extent;
  /// Into `storage`, or into the source when that needed no conversion. Null when the source had no pixels.
  const uint8_t* pixels = nullptr;
  ByteBuffer storage;

  size_t size() const { return LevelImageSize(format, extent).value(); }
};

/// Converts to `format`, compressing if that is a compressed one. An image that `check` refuses comes back in the
/// format's uncompressed substitute. Gives nothing when memory runs out, or for source blocks that are not the
/// format's.
std::optional<ConvertedImage> ConvertTexImage(const PixelPathState& state, PixelUse use, ImageExtent extent,
                                              const SourceImage& source, TexFormat format,
                                              QualityCheck check = QualityCheck::Off);

/// How an upload reaches an image that lives on the GPU: converted by the processor, or copied unchanged, a byte to a
/// texel, and converted by the GPU as it draws them into the level.
enum class UploadMethod : uint8_t { Processor, Red, Green, Blue, GatherRgb, GatherBgr };

/// The GPU converts the byte layouts of one colour, or of three, into 8-bit colour storage, as long as no transfer step
/// or byte swap applies.
UploadMethod ChooseUploadMethod(const PixelPathState& state, PixelFormat client, TexFormat stored);

/// Decodes every slice of a compressed image into `TexFormat::Rgba8`.
std::optional<ConvertedImage> DecodeTexImage(TexFormat format, ImageExtent extent, const uint8_t* blocks);

/// The format of the temporary texture that glDrawPixels draws from. With `keepTenBitColor`, for a buffer of ten bits
/// a channel, pixels packed in ten bits a channel keep them. With `deepTarget`, for a buffer that holds more than
/// bytes, colours deeper than bytes keep their precision through the transfer operations.
TexFormat ChooseDrawPixelsStorage(const PixelPathState& state, PixelFormat source, DepthStorageSupport depthSupport,
                                  bool keepTenBitColor, bool deepTarget);

/// Fills that texture's memory, whose rows are `pitch` texels apart.
bool ConvertDrawPixelsImage(const PixelPathState& state, ImageExtent extent, const SourceImage& source,
                            TexFormat storage, void* image, int32_t pitch);

}  // namespace vek::gl
