/*
 * Turns a texture and its sampling parameters into the record that a draw emits, and does that
 * work as late as it can. A change to the parameters or the texture just sets a flag and marks the
 * units of the bound state that hold the sampler. The next request for the record then packs it in
 * place. Without such a change, the record is replaced by a new one when the texture's address or
 * the settings serial no longer matches what was last packed.
 */
#include "device/state/sampler_state.h"

#include <algorithm>

#include "device/state/render_state.h"
#include "hw/layer_caps.h"
#include "shader/program_codes.h"

namespace vek::device {

using hw::HwMinFilter;
using hw::SamplerParameterBlock;
using hw::TextureResourceRecord;

namespace {

/// Grows with each application of the settings that this context's layer has taken.
uint32_t SettingsSerial(const HwContext& context) {
  const auto& overrides = context.layer().overrides;
  return overrides ? overrides->serial : 0;
}

}  // namespace

HwSamplerState::HwSamplerState(HwContext& context) {
  if (auto record = context.layer().texture.createTextureRecord()) {
    record_.store(record.get(), std::memory_order_relaxed);
    records_.push_back(std::move(record));
  }
}

void HwSamplerState::setParameters(HwContext& context, const SamplerParameterBlock& parameters) {
  parameters_ = parameters;
  changed(context);
}

void HwSamplerState::bindTexture(HwContext& context, HwResource* texture, const GpuSurface* owner) {
  texture_ = texture;
  owner_ = texture ? owner : nullptr;
  changed(context);
}

void HwSamplerState::changed(HwContext& context) {
  // The record is packed when a draw needs it, once for any number of changes.
  changed_ = true;
  HwRenderState* state = context.boundState();
  // One sampler may sit in several units of both stages, so the search goes on after a match. With
  // no state bound, nothing is marked.
  for (uint32_t unit = 0; state && unit < kHwTextureUnits; ++unit) {
    for (const HwStage stage : {HwStage::Fragment, HwStage::Vertex})
      if (state->textureUnit(stage, unit) == this) state->markUnitsDirty(1u << unit);
  }
}

// With a `Linear` filter, base level 0 and `minLod` 2.5, the level becomes 2: the filter turns
// into `LinearMipLinear`, base and maximum level are both 2, and `minLod` is 2.0.
SamplerParameterBlock HwSamplerState::packWords() const {
  constexpr uint32_t kLastLevel = hw::kMaxSurfaceLevels - 1;
  SamplerParameterBlock block = parameters_;
  const bool mipmapped =
      block.minFilter >= HwMinFilter::NearestMipNearest && block.minFilter <= HwMinFilter::LinearMipLinear;
  uint32_t level = block.baseLevel;
  // A negative or NaN `minLod` fails this test and leaves the base level in force, so the cast
  // sees only values in range.
  if (block.minLod >= static_cast<float>(level) && block.minLod < hw::kMaxSurfaceLevels)
    level = static_cast<uint32_t>(block.minLod);
  if (level == 0 || mipmapped) return block;

  block.minFilter =
      block.minFilter == HwMinFilter::Linear ? HwMinFilter::LinearMipLinear : HwMinFilter::NearestMipNearest;
  block.baseLevel = block.maxLevel = std::min(level, kLastLevel);
  block.minLod = static_cast<float>(block.baseLevel);
  return block;
}

TextureResourceRecord* HwSamplerState::currentRecord(HwContext& context) {
  TextureResourceRecord* record = record_.load(std::memory_order_acquire);
  if (!texture_ || !texture_->getStorage() || !record) return nullptr;
  // This may move the texture, so the address has to be read after it.
  texture_->refresh(context);
  const uint64_t address = texture_->description().memory.gpuAddress();
  const uint32_t settings = SettingsSerial(context);
  if (changed_) {
    // Its owner's change: no other context has it.
    pack(context, *record);
    packedAddress_.store(address, std::memory_order_relaxed);
    packedSettings_.store(settings, std::memory_order_relaxed);
    changed_ = false;
    return record;
  }
  if (address == packedAddress_.load(std::memory_order_acquire) &&
      settings == packedSettings_.load(std::memory_order_acquire))
    return record;
  packMoved(context, address, settings);
  return record_.load(std::memory_order_acquire);
}

void HwSamplerState::pack(HwContext& context, TextureResourceRecord& record) const {
  const hw::TextureEntries& layer = context.layer().texture;
  layer.buildTextureFromSurface(context.layerContext(), texture_->description(), record);
  layer.packSamplerWords(context.layerContext(), packWords(), record);
}

float UnitLodBias(const hw::HwLayerCaps& caps, float bias) {
  // At each end the narrower of the two limits wins. `std::clamp` needs the ranges to overlap.
  return std::clamp(bias, std::max(-shader::kMaxTextureLodBias, caps.texture.minLodBias),
                    std::min(shader::kMaxTextureLodBias, caps.texture.maxLodBias));
}

void HwSamplerState::packMoved(HwContext& context, uint64_t address, uint32_t settings) {
  const std::scoped_lock lock(packing_);
  // Another thread may have packed for the same address and settings while this one waited for the
  // lock; a second record would be superfluous.
  if (packedAddress_.load(std::memory_order_relaxed) == address &&
      packedSettings_.load(std::memory_order_relaxed) == settings)
    return;
  std::unique_ptr<TextureResourceRecord> record = context.layer().texture.createTextureRecord();
  pack(context, *record);
  record_.store(record.get(), std::memory_order_release);
  packedSettings_.store(settings, std::memory_order_release);
  packedAddress_.store(address, std::memory_order_release);
  // Growing the vector moves the owning pointers, not the records, so raw pointers already handed
  // out stay valid.
  records_.push_back(std::move(record));
}

}  // namespace vek::device
