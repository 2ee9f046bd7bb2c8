#pragma once

#include <array>

#include "base/vec4.h"
#include "context/state/enum_table.h"
#include "hw/entries/texture_entries.h"
#include "shader/program_codes.h"

namespace vek::gl {

/// The filters in the order of their codes, by the names that the settings that force them use.
inline constexpr context::NamedEnum kMagFilterNames[] = {VEK_NAMED_ENUM(GL_NEAREST), VEK_NAMED_ENUM(GL_LINEAR)};
inline constexpr context::NamedEnum kMinFilterNames[] = {
    VEK_NAMED_ENUM(GL_LINEAR),
    VEK_NAMED_ENUM(GL_NEAREST),
    VEK_NAMED_ENUM(GL_NEAREST_MIPMAP_NEAREST),
    VEK_NAMED_ENUM(GL_NEAREST_MIPMAP_LINEAR),
    VEK_NAMED_ENUM(GL_LINEAR_MIPMAP_NEAREST),
    VEK_NAMED_ENUM(GL_LINEAR_MIPMAP_LINEAR),
};
inline constexpr auto kMagFilters = context::EnumTableOf<hw::HwMagFilter>(kMagFilterNames);
inline constexpr auto kMinFilters = context::EnumTableOf<hw::HwMinFilter>(kMinFilterNames);

/// What glTexParameter sets, after the settings that force filters and anisotropy have had their say.
struct TextureParameters {
  hw::HwMagFilter magFilter = hw::HwMagFilter::Linear;
  hw::HwMinFilter minFilter = hw::HwMinFilter::NearestMipLinear;
  std::array<hw::HwWrap, 3> wrap{};
  Vec4 borderColor{};
  float minLod = -1000;
  float maxLod = 1000;
  float lodBias = 0;
  float maxAnisotropy = 1;
  float priority = 1;
  int32_t baseLevel = 0;
  int32_t maxLevel = 1000;
  bool generateMipmap = false;
  shader::DepthTextureMode depthMode = shader::DepthTextureMode::Luminance;
  bool compare = false;
  shader::ShadowFunction compareFunction = shader::ShadowFunction::LessEqual;
  float compareFailValue = 0;

  bool isMipmapped() const { return minFilter >= hw::HwMinFilter::NearestMipNearest; }
  bool operator==(const TextureParameters&) const = default;
};

TextureParameters DefaultTextureParameters(shader::TextureTarget target);

/// Overrides what the settings force, in those parameters that differ from `before`.
void ApplyForcedSettings(TextureParameters& parameters, const TextureParameters& before);

}  // namespace vek::gl
