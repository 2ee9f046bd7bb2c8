#pragma once

#include "gl/texture/block/blocks.h"
#include "gl/texture/block/quality.h"

namespace vek::gl::block {

/// Texels with less alpha than this are transparent in the one-bit format.
constexpr uint8_t kLeastOpaqueAlpha = 127;

uint64_t EncodeExplicitAlphaBlock(const Texels& texels);
uint64_t EncodeInterpolatedAlphaBlock(const Texels& texels, Channel channel);

/// Fit a line through the colours, always give a four-colour block, and count how well the block suited that.
ColorBlock EncodeColorBlockSse(CompressionStats& stats, const Texels& texels);
ColorBlock EncodeColorBlockFpu(CompressionStats& stats, const Texels& texels);

/// Takes the ends from the two most distant clusters of colours. `transparency` selects the three-colour mode.
ColorBlock EncodeClusteredColorBlock(const Texels& texels, bool transparency);

}  // namespace vek::gl::block
