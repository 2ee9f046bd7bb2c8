#include "device/state/sampler_state.h"

#include <algorithm>

#include "device/state/render_state.h"

namespace vek {

HwSamplerState::HwSamplerState(HwContext& context) : record_(context.layer().texture.createTextureRecord()) {}

void HwSamplerState::setParameters(HwContext& context, const SamplerParameterBlock& parameters) {
  parameters_ = parameters;
  changed(context);
}

void HwSamplerState::bindTexture(HwContext& context, HwResource* texture) {
  texture_ = texture;
  changed(context);
}

void HwSamplerState::changed(HwContext& context) {
  // The record is built when a draw needs it, once for any number of changes.
  packedAddress_ = 0;
  HwRenderState* state = context.boundState();
  for (uint32_t unit = 0; state && unit < kHwTextureUnits; ++unit)
    if (state->textureUnit(unit) == this) state->markUnitsDirty(1u << unit);
}

SamplerParameterBlock HwSamplerState::packWords() const {
  constexpr uint32_t kLastLevel = kMaxSurfaceLevels - 1;
  SamplerParameterBlock block = parameters_;
  const bool mipmapped =
      block.minFilter >= HwMinFilter::NearestMipNearest && block.minFilter <= HwMinFilter::LinearMipLinear;
  uint32_t level = block.baseLevel;
  if (block.minLod >= static_cast<float>(level) && block.minLod < kMaxSurfaceLevels)
    level = static_cast<uint32_t>(block.minLod);
  if (level == 0 || mipmapped) return block;

  block.minFilter =
      block.minFilter == HwMinFilter::Linear ? HwMinFilter::LinearMipLinear : HwMinFilter::NearestMipNearest;
  block.baseLevel = block.maxLevel = std::min(level, kLastLevel);
  block.minLod = static_cast<float>(block.baseLevel);
  return block;
}

TextureResourceRecord* HwSamplerState::currentRecord(HwContext& context) {
  if (!texture_ || !texture_->getStorage() || !record_) return nullptr;
  texture_->refresh(context);
  if (texture_->description().memory.gpuAddress() != packedAddress_) rebuild(context);
  return record_.get();
}

void HwSamplerState::rebuild(HwContext& context) {
  const TextureEntries& layer = context.layer().texture;
  layer.buildTextureFromSurface(context.layerContext(), texture_->description(), *record_);
  layer.packSamplerWords(context.layerContext(), packWords(), *record_);
  packedAddress_ = texture_->description().memory.gpuAddress();
}

}  // namespace vek
