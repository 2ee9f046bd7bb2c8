#pragma once

#include "gpu/pipeline/draw_state.h"
#include "gpu/pipeline/texture_unit.h"
#include "hw/chip/descriptors.h"

namespace vek::gpu {

struct TextureLevel {
  SurfaceView surface;  ///< Addressed by block when the format is compressed.
  std::array<int, 3> size{1, 1, 1};
};

struct Texture {
  enum class Shape { Flat, Volume, Layered };  ///< A cube map's faces are layers.

  Shape shape = Shape::Flat;
  bool clampsToFace = false;
  yolt::DataFormat format{};
  ElementCodec codec;
  unsigned depthComponent = 0;
  std::array<uint8_t, 4> selects{};
  bool srgb = false;
  unsigned baseLevel = 0;  ///< Only the levels from this to the last have surfaces.
  unsigned lastLevel = 0;
  std::array<TextureLevel, 16> levels;
};

struct SamplerState {
  std::array<yolt::Wrap, 3> wraps{};
  bool magnifiesLinearly = false;
  bool minifiesLinearly = false;
  yolt::MipFilter mipFilter = yolt::MipFilter::None;
  float minLod = 0;  ///< Counted from level 0, like the maximum.
  float maxLod = 0;
  float lodBias = 0;
  Compare compare = Compare::Never;
  bool srgb = false;
  bool gathers = false;
  Float4 border{};  ///< As a texel's components.
};

/// Carries out one texture instruction.
void SampleTexture(const Texture& texture, const SamplerState& sampler, const TextureRequest& request,
                   LaneVector& result);

}  // namespace vek::gpu
