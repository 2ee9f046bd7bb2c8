#pragma once

#include <cstdint>

#include "gl/texture/block/block_codec.h"
#include "hw/entries/texture_entries.h"

namespace vek::gl {

/// What is known of a texture's contents and of the screen, so that the GPU can filter less where it shows little.
struct AdaptiveFilterRecord {
  uint32_t targetWidth = 640;
  uint32_t targetHeight = 480;
  /// The tuning follows `detailLevel` and `sizeClass`.
  bool adaptive = false;
  /// Those two come from the texels, not only from the size.
  bool analysesTexels = false;
  /// From 0, much fine detail, to 4.
  uint32_t detailLevel = 0;
  /// From 0, strong edges, to 4; 5 for a texture that was not looked at.
  uint32_t sizeClass = 0;
  QualityCheck recompression = QualityCheck::Off;
};

/// As the current settings have it.
AdaptiveFilterRecord DefaultAdaptiveFilter();

/// Fills the tuning values of a sampler whose filters, anisotropy and bias are set.
void TuneFiltering(const AdaptiveFilterRecord& record, hw::SamplerParameterBlock& sampler);

}  // namespace vek::gl
