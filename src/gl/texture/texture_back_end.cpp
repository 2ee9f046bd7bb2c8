#include "gl/texture/texture_back_end.h"

#include <cstring>

#include "context/names/object_namespace.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/program/processor_texels.h"
#include "device/state/render_state.h"
#include "gl/back_end_context.h"
#include "gl/framebuffer/framebuffer_object.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/state_record.h"
#include "program/program_state.h"

namespace vek {
namespace {

constexpr PuntBit kTextureFallbacks[] = {PuntBit::TextureNotResident, PuntBit::TextureBorder,
                                         PuntBit::TextureLodRange,    PuntBit::TextureNonPowerOfTwo,
                                         PuntBit::TextureWideFormat,  PuntBit::TextureSrgb};

void Rebind(ObjectRef<TextureObject>& binding, TextureObject* texture) {
  if (texture) texture->addBinding();
  if (binding) binding->removeBinding();
  binding = texture;
}

}  // namespace

TextureBackEnd& Textures(const ContextLinks& context) { return *context.backEnd->textures; }

void TextureBackEnd::create() {
  const NamespaceSection section(*links_.names);
  for (uint8_t target = 0; target < kTextureTargetCount; ++target) {
    defaults_[target] = links_.names->createUnnamed<TextureObject>(ObjectKind::Texture, TextureTarget{target});
    proxies_[target] = links_.names->createUnnamed<TextureObject>(ObjectKind::Texture, TextureTarget{target});
    for (auto& unit : bindings_) Rebind(unit[target], defaults_[target].get());
  }
}

void TextureBackEnd::destroy() {
  const NamespaceSection section(*links_.names);
  for (auto& unit : bindings_) {
    for (ObjectRef<TextureObject>& binding : unit) Rebind(binding, nullptr);
  }
  Rebind(lent_, nullptr);
  defaults_ = {};
  proxies_ = {};
  if (dummySampler_) dummySampler_->bindTexture(*links_.hw, nullptr);
  dummySampler_.reset();
  dummySurface_.reset();
  if (frontSurfaceSampler_) frontSurfaceSampler_->bindTexture(*links_.hw, nullptr);
  frontSurfaceSampler_.reset();
}

TextureObject& TextureBackEnd::sampled(int unit, TextureTarget target) const {
  return lent_ && unit == lentUnit_ && target == lent_->target() ? *lent_ : bound(unit, target);
}

TextureObject& TextureBackEnd::active(const ImageTarget& target) const {
  return target.proxy ? *proxies_[ToUnderlying(target.target)] : bound(links_.state->texture.activeUnit, target.target);
}

void TextureBackEnd::markUnit(int unit, TextureTarget target) {
  changedUnits_[ToUnderlying(target)] |= 1u << unit;
  MarkProgramTextures(*links_.programs);
}

void TextureBackEnd::releaseHardwareUnits(int unit, TextureTarget target) {
  for (const unsigned hardwareUnit : SetBits(hardwareUnits_.hardwareUnits)) {
    const SamplerUnitMap::Source& source = hardwareUnits_.sources[hardwareUnit];
    if (source.unit != unit || source.target != target) continue;
    hardwareUnits_.hardwareUnits &= ~(1u << hardwareUnit);
    links_.renderState->setTextureUnit(hardwareUnit, nullptr);
  }
}

void TextureBackEnd::bind(int unit, TextureTarget target, TextureObject* texture) {
  if (!texture) texture = defaults_[ToUnderlying(target)].get();
  links_.state->texture.imageUnits[unit].boundName(target) = texture->name();
  // Binding a texture again is how an application picks up what another context did to it.
  if (texture == &bound(unit, target) && !links_.names->isShared()) return;
  Rebind(bindings_[unit][ToUnderlying(target)], texture);
  releaseHardwareUnits(unit, target);
  markUnit(unit, target);
}

void TextureBackEnd::unbindEverywhere(TextureObject& texture) {
  for (int unit = 0; unit < kMaxTextureImageUnits; ++unit) {
    if (&bound(unit, texture.target()) == &texture) bind(unit, texture.target(), nullptr);
  }
}

void TextureBackEnd::lend(int unit, TextureObject* texture) {
  if (lent_ == texture && (!texture || unit == lentUnit_)) return;
  if (lent_) markUnit(lentUnit_, lent_->target());
  Rebind(lent_, texture);
  lentUnit_ = unit;
  if (lent_) markUnit(lentUnit_, lent_->target());
}

void TextureBackEnd::noteChanged(const TextureObject& texture) {
  for (int unit = 0; unit < kMaxTextureImageUnits; ++unit) {
    if (&sampled(unit, texture.target()) == &texture) markUnit(unit, texture.target());
  }
}

void TextureBackEnd::noteAllChanged() {
  changedUnits_.fill(LowMask(kMaxTextureImageUnits));
  MarkProgramTextures(*links_.programs);
}

HwSamplerState* TextureBackEnd::dummySampler() {
  if (dummySampler_) return dummySampler_.get();
  HwContext& hw = *links_.hw;
  dummySurface_ = AllocGpuSurfaceEvicting(hw, {.format = SurfaceFormat::Rgbx8, .kind = ResourceKind::Texture2D});
  if (!dummySurface_) return nullptr;
  if (const ResourceMapping texel(hw, *dummySurface_->resource, MapMode::Discard); texel)
    std::memset(texel.data(), 0, 4);
  dummySampler_ = MakeRef<HwSamplerState>(hw);
  dummySampler_->setParameters(hw, {.magFilter = HwMagFilter::Nearest, .minFilter = HwMinFilter::Nearest});
  dummySampler_->bindTexture(hw, dummySurface_->resource.get());
  return dummySampler_.get();
}

void TextureBackEnd::showFrontSurface(int unit, bool on) {
  const uint32_t bit = 1u << unit;
  if (((frontSurfaceUnits_ & bit) != 0) == on) return;
  frontSurfaceUnits_ ^= bit;
  for (uint8_t target = 0; target < kTextureTargetCount; ++target) markUnit(unit, TextureTarget{target});
}

/// Null while the window has no front surface.
HwSamplerState* TextureBackEnd::frontSurfaceSampler(const HwSamplerState* texture) {
  const GpuSurfaceRef& front = Framebuffers(links_).windowDraw().color(ColorBuffer::FrontLeft).surface;
  if (!front) return nullptr;
  HwContext& hw = *links_.hw;
  if (!frontSurfaceSampler_) frontSurfaceSampler_ = MakeRef<HwSamplerState>(hw);
  frontSurfaceSampler_->setParameters(hw, texture ? texture->parameters() : SamplerParameterBlock{});
  frontSurfaceSampler_->bindTexture(hw, front->resource.get());
  return frontSurfaceSampler_.get();
}

void TextureBackEnd::bindProgramUnits(const SamplerUnitMap& map) {
  PuntKey fallbacks;
  bool unreadable = false;
  for (const unsigned hardwareUnit : SetBits(map.hardwareUnits)) {
    const SamplerUnitMap::Source& source = map.sources[hardwareUnit];
    TextureObject& texture = sampled(source.unit, source.target);
    HwSamplerState* sampler = texture.prepareForSampling(links_);
    if (frontSurfaceUnits_ & (1u << source.unit))
      if (HwSamplerState* front = frontSurfaceSampler(sampler)) sampler = front;
    links_.renderState->setTextureUnit(hardwareUnit, sampler ? sampler : dummySampler());
    fallbacks |= texture.fallbacks();
    unreadable |= (map.processorUnits >> hardwareUnit & 1) && sampler && !ProcessorSamples(*sampler);
  }
  // A sampler keeps its texture's memory: a unit that the programs no longer read lets go of it.
  HwRenderState& state = *links_.renderState;
  for (const unsigned hardwareUnit : SetBits(LowMask(kHwTextureUnits) & ~map.hardwareUnits))
    if (state.textureUnit(hardwareUnit)) state.setTextureUnit(hardwareUnit, nullptr);
  hardwareUnits_ = map;
  for (const PuntBit bit : kTextureFallbacks) links_.punt->setCondition(bit, fallbacks.any(bit));
  links_.punt->setCondition(PuntBit::VertexTextureUnreadable, unreadable);
}

TextureClassChanges TextureBackEnd::collectClassChanges() {
  TextureClassChanges changes;
  for (uint8_t index = 0; index < kTextureTargetCount; ++index) {
    const TextureTarget target{index};
    for (const unsigned unit : SetBits(std::exchange(changedUnits_[index], 0))) {
      const BaseFormat now = sampled(static_cast<int>(unit), target).baseFormat();
      const BaseFormat before = std::exchange(seenFormats_[unit][index], now);
      changes.anyBaseFormat |= now != before;
      const bool matters =
          now == BaseFormat::Depth || before == BaseFormat::Depth || target == TextureTarget::Rectangle;
      if (matters && index < kDepthTargetCount) changes.units[index] |= 1u << unit;
    }
  }
  return changes;
}

ObjectRef<TextureObject> BindTexImageBackEnd(const ContextLinks& context, TextureTarget target, GpuSurfaceRef surface) {
  const NamespaceSection section(*context.names);
  TextureObject& texture = Textures(context).active({target});
  texture.setRenderedImage(context, std::move(surface));
  if (texture.parameters().generateMipmap) texture.generateRenderedMipmaps(context);
  Textures(context).noteChanged(texture);
  return &texture;
}

void ReleaseTexImageBackEnd(const ContextLinks& context, TextureObject& texture) {
  const NamespaceSection section(*context.names);
  texture.setRenderedImage(context, nullptr);
  Textures(context).noteChanged(texture);
}

}  // namespace vek
