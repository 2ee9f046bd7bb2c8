#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::gl {

/// The compressed formats, all of 4 x 4 texel blocks.
enum class BlockFormat : uint8_t {
  /// Alpha and blue, each as an interpolated channel.
  TwoChannel,
  InterpolatedAlpha,
  ExplicitAlpha,
  /// A colour block whose texels may be transparent.
  OneBitAlpha,
  Opaque,
};

constexpr int kBlockSide = 4;

constexpr size_t BlockBytes(BlockFormat format) { return format >= BlockFormat::OneBitAlpha ? 8 : 16; }

enum class SourceLayout : uint8_t { Rgba, Rgb, Bgra, Bgr };

/// 8-bit texels in rows without padding.
struct BlockSource {
  const uint8_t* texels;
  int width;
  int height;
  SourceLayout layout;
};

/// How much visible damage makes the compressor refuse an image.
enum class QualityCheck : uint8_t { Off, Strict, Moderate, Lenient };

/// Writes the blocks row by row without padding. Gives false when the check refuses the image, which it never does for
/// the 8-byte formats.
bool CompressImageBlocks(const BlockSource& source, BlockFormat format, uint8_t* blocks, QualityCheck check);

/// Writes exactly `width` x `height` RGBA texels. `blockRowPitch` is in bytes.
void DecodeImageBlocks(BlockFormat format, const uint8_t* blocks, size_t blockRowPitch, int width, int height,
                       uint8_t* rgba);

}  // namespace vek::gl
