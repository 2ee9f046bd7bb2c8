/*
 * Encodes an image block by block, left to right and top to bottom, into tightly packed output.
 * Formats with 16-byte blocks take the path that measures quality, and the result is false when
 * the image fails the check. The 8-byte formats go to the cluster encoder and succeed without
 * consulting it. Both paths share one walk over the image and differ in the function they hand to
 * it.
 */
#include <algorithm>

#include "base/bits.h"
#include "gl/texture/block/block_encoders.h"
#include "platform/processor.h"

namespace vek::gl {
namespace block {
namespace {

/// Texels past the edge repeat the last column and row.
Texels GatherBlock(const BlockSource& source, int left, int top) {
  Texels texels;
  for (int t = 0; t < kTexelCount; ++t) {
    // In an image 6 wide, the block at left 4 reads columns 4, 5, 5 and 5, so the encoder gets a
    // full block without a read past the edge.
    texels[t] = ReadTexel(source, std::min(left + t % kBlockSide, source.width - 1),
                          std::min(top + t / kBlockSide, source.height - 1));
  }
  return texels;
}

template <class Encode>
void EncodeEachBlock(const BlockSource& source, uint8_t* blocks, Encode encode) {
  for (int top = 0; top < source.height; top += kBlockSide) {
    for (int left = 0; left < source.width; left += kBlockSide) {
      const auto block = encode(GatherBlock(source, left, top));
      StoreUnaligned(blocks, block);
      blocks += sizeof block;
    }
  }
}

/// From the first transparent texel on, the rest of the image stays in three-colour mode.
void ClusterCompressImage(const BlockSource& source, bool keepTransparency, uint8_t* blocks) {
  bool transparency = false;
  EncodeEachBlock(source, blocks, [&](const Texels& texels) {
    transparency |=
        keepTransparency && std::ranges::any_of(texels, [](Texel t) { return t[kAlpha] < kLeastOpaqueAlpha; });
    return EncodeClusteredColorBlock(texels, transparency);
  });
}

bool CompressWithAlphaHalf(const BlockSource& source, BlockFormat format, uint8_t* blocks, QualityCheck check) {
  CompressionStats stats;
  if (check != QualityCheck::Off) stats.smoothTilePercent = MeasureSmoothTiles(source);
  // The block counts are still zero here, so only the share of smooth tiles can fail, before
  // anything is written. The check after encoding can return false with `blocks` already filled.
  if (!CheckCompressionQuality(stats, check)) return false;

  const bool sse = platform::Processor().features.any(platform::ProcessorFeature::Sse2);
  const auto encodeColor = sse ? EncodeColorBlockSse : EncodeColorBlockFpu;
  EncodeEachBlock(source, blocks, [&](const Texels& texels) {
    // The alpha half comes first, where the decoder looks for it. A two-channel block never runs
    // the colour encoder, so its block counts stay zero.
    return std::array{format == BlockFormat::ExplicitAlpha ? EncodeExplicitAlphaBlock(texels)
                                                           : EncodeInterpolatedAlphaBlock(texels, kAlpha),
                      format == BlockFormat::TwoChannel ? EncodeInterpolatedAlphaBlock(texels, kBlue)
                                                        : std::bit_cast<uint64_t>(encodeColor(stats, texels))};
  });
  return CheckCompressionQuality(stats, check);
}

}  // namespace
}  // namespace block

bool CompressImageBlocks(const BlockSource& source, BlockFormat format, uint8_t* blocks, QualityCheck check) {
  if (BlockBytes(format) == 16) return block::CompressWithAlphaHalf(source, format, blocks, check);
  block::ClusterCompressImage(source, format == BlockFormat::OneBitAlpha, blocks);
  return true;
}

}  // namespace vek::gl
