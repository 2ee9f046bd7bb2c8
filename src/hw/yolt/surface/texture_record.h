#pragma once

#include "hw/chip/descriptors.h"
#include "hw/yolt/core/yolt_layer_context.h"

namespace vek::yolt {

/// The descriptors of a texture and its sampler, packed ahead so that a draw only adds what depends on their pairing.
struct TextureRecord final : hw::TextureResourceRecord {
  hw::SurfaceAddressRef memory;
  ResourceWords texture{};
  ResourceWords buffer{};  ///< The same memory, fetched by index.
  SamplerWords sampler{};

  uint32_t levelCount = 0;
  SurfaceFormat format{};
  ChannelSelects selects{};
  ChannelSelects borderSelects{};
  hw::HwVector borderColor{};
  uint32_t coordCount = 0;
  bool pointSampled = false;  ///< The sampler never mixes two texels.
  bool baseOnlyRelocation = false;

  TextureDimension dimension() const { return texture_words::Dimension::get(texture); }
};

/// The chips before the late ones filter the border colour as it is given, so it has to have a texel's precision.
hw::HwVector QuantisedBorderColor(const LayerContext& context, const TextureRecord& texture, hw::HwVector color);

/// As `sampler_words::LodBias` holds it.
uint32_t PackLodBias(float bias);

}  // namespace vek::yolt
