#pragma once

#include <array>

#include "base/vec4.h"
#include "hw/entries/texture_entries.h"
#include "shader/program_codes.h"

namespace vek {

/// What glTexParameter sets, after the settings that force filters and anisotropy have had their say.
struct TextureParameters {
  HwMagFilter magFilter = HwMagFilter::Linear;
  HwMinFilter minFilter = HwMinFilter::NearestMipLinear;
  std::array<HwWrap, 3> wrap{};
  Vec4 borderColor{};
  float minLod = -1000;
  float maxLod = 1000;
  float lodBias = 0;
  float maxAnisotropy = 1;
  float priority = 1;
  int32_t baseLevel = 0;
  int32_t maxLevel = 1000;
  bool generateMipmap = false;
  DepthTextureMode depthMode = DepthTextureMode::Luminance;
  bool compare = false;
  ShadowFunction compareFunction = ShadowFunction::LessEqual;
  float compareFailValue = 0;

  bool isMipmapped() const { return minFilter >= HwMinFilter::NearestMipNearest; }
  bool operator==(const TextureParameters&) const = default;
};

TextureParameters DefaultTextureParameters(TextureTarget target);

/// Overrides what the settings force, in those parameters that differ from `before`.
void ApplyForcedSettings(TextureParameters& parameters, const TextureParameters& before);

}  // namespace vek
