#pragma once

#include <cstdint>

#include "gl/texture/block/block_codec.h"

namespace vek::gl::block {

/// Signs that an image will suffer from compression: smooth gradients turn into bands, and colours that lie off one
/// line are lost.
struct CompressionStats {
  int64_t poorFitBlocks = 0;
  int64_t gradientBlocks = 0;
  /// Blocks with two different ends: the two counts above are judged as shares of these.
  int64_t twoColorBlocks = 0;
  int64_t smoothTilePercent = 0;
};

/// The percentage of the image's 8 x 8 tiles that are smooth gradients.
int64_t MeasureSmoothTiles(const BlockSource& source);

bool CheckCompressionQuality(const CompressionStats& stats, QualityCheck check);

}  // namespace vek::gl::block
