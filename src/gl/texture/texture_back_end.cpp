/*
 * Keeps the textures that a context binds to each GL unit and target, and turns them into samplers
 * on the hardware units. Binding, lending and changes to textures set bits in `changedUnits_` and
 * mark the program's textures; `collectClassChanges` takes those bits, and `bindProgramUnits`
 * prepares the textures and sets their samplers. The map it leaves in `hardwareUnits_` tells later
 * calls which hardware units to update or empty. `create` must come first, since lookups
 * dereference the bindings without a null check, and nothing may be looked up after `destroy`.
 */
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
#include "program/program_object.h"
#include "program/program_state.h"

namespace vek::gl {

using context::ContextLinks;
using context::NamespaceSection;
using context::ObjectRef;
using device::HwSamplerState;
using shader::TextureTarget;

namespace {

constexpr context::PuntBit kTextureFallbacks[] = {
    context::PuntBit::TextureNotResident,   context::PuntBit::TextureBorder,     context::PuntBit::TextureLodRange,
    context::PuntBit::TextureNonPowerOfTwo, context::PuntBit::TextureWideFormat, context::PuntBit::TextureSrgb};

// The new texture is counted before the old one is let go, so binding the same one again cannot
// bring its count to zero on the way. `removeBinding` runs while `binding` still refers to the old
// texture.
void Rebind(ObjectRef<TextureObject>& binding, TextureObject* texture) {
  if (texture) texture->addBinding();
  if (binding) binding->removeBinding();
  binding = texture;
}

}  // namespace

TextureBackEnd& Textures(const ContextLinks& context) { return *context.backEnd->textures; }

void TextureBackEnd::create() {
  const NamespaceSection section(*links_.names);
  for (uint8_t target = 0; target < shader::kTextureTargetCount; ++target) {
    defaults_[target] = links_.names->createUnnamed<TextureObject>(context::ObjectKind::Texture, TextureTarget{target});
    proxies_[target] = links_.names->createUnnamed<TextureObject>(context::ObjectKind::Texture, TextureTarget{target});
    // Every unit starts with the default texture, so that `bound` has an object to give. Proxies
    // are reached through `active` and are bound to no unit.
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
  program::MarkProgramTextures(*links_.programs);
}

void TextureBackEnd::releaseHardwareUnits(int unit, TextureTarget target) {
  for (const program::ProgramStage stage : program::kProgramStages) {
    program::SamplerUnitMap::Stage& units = hardwareUnits_[stage];
    for (const unsigned hardwareUnit : SetBits(units.hardwareUnits)) {
      const program::SamplerUnitMap::Source& source = units.sources[hardwareUnit];
      // The search goes on after a match, since several hardware units, in one stage or more, may
      // sample the same GL unit.
      if (source.unit != unit || source.target != target) continue;
      // With the bit cleared, `sendUnitLodBias` and later releases pass over this hardware unit
      // until `bindProgramUnits` stores a new map.
      units.hardwareUnits &= ~(1u << hardwareUnit);
      links_.renderState->setTextureUnit(program::ToHwStage(stage), hardwareUnit, nullptr);
    }
  }
}

void TextureBackEnd::sendUnitLodBias(int unit) {
  const float bias = links_.state->texture.imageUnits[unit].lodBias;
  for (const program::ProgramStage stage : program::kProgramStages) {
    const program::SamplerUnitMap::Stage& units = hardwareUnits_[stage];
    for (const unsigned hardwareUnit : SetBits(units.hardwareUnits))
      if (units.sources[hardwareUnit].unit == unit)
        links_.renderState->setUnitLodBias(program::ToHwStage(stage), hardwareUnit, bias);
  }
  // Programs with a bias of their own take the unit's into their sum.
  for (uint8_t target = 0; target < shader::kTextureTargetCount; ++target) markUnit(unit, TextureTarget{target});
}

void TextureBackEnd::bind(int unit, TextureTarget target, TextureObject* texture) {
  if (!texture) texture = defaults_[ToUnderlying(target)].get();
  links_.state->texture.imageUnits[unit].boundName(target) = texture->name();
  // Binding a texture again is how an application picks up what another context did to it.
  if (texture == &bound(unit, target) && !links_.names->isShared()) return;
  // In a context that shares its names, even the same texture comes this far: its samplers are
  // taken off and the unit is marked, so that `bindProgramUnits` fetches the sampler that the
  // texture has now.
  Rebind(bindings_[unit][ToUnderlying(target)], texture);
  releaseHardwareUnits(unit, target);
  markUnit(unit, target);
}

// Goes by `bound`, not `sampled`, so a texture that is lent stays lent.
void TextureBackEnd::unbindEverywhere(TextureObject& texture) {
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit) {
    if (&bound(unit, texture.target()) == &texture) bind(unit, texture.target(), nullptr);
  }
}

void TextureBackEnd::lend(int unit, TextureObject* texture) {
  if (lent_ == texture && (!texture || unit == lentUnit_)) return;
  // Marked before `Rebind`, while `lent_` still tells the old target. Moving a texture from unit 0
  // to unit 2 marks both: the first goes back to its own binding, the second takes the lent
  // texture.
  if (lent_) markUnit(lentUnit_, lent_->target());
  Rebind(lent_, texture);
  lentUnit_ = unit;
  if (lent_) markUnit(lentUnit_, lent_->target());
}

void TextureBackEnd::noteChanged(const TextureObject& texture) {
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit) {
    // A texture hidden by a lent one is not marked here; `lend` marks the unit when the lending
    // ends.
    if (&sampled(unit, texture.target()) == &texture) markUnit(unit, texture.target());
  }
}

void TextureBackEnd::noteAllChanged() {
  changedUnits_.fill(LowMask(context::kMaxTextureImageUnits));
  program::MarkProgramTextures(*links_.programs);
}

HwSamplerState* TextureBackEnd::dummySampler() {
  if (dummySampler_) return dummySampler_.get();
  device::HwContext& hw = *links_.hw;
  dummySurface_ =
      device::AllocGpuSurfaceEvicting(hw, {.format = SurfaceFormat::Rgbx8, .kind = device::ResourceKind::Texture2D});
  // `dummySampler_` is still null here, so the next call tries again; until then the hardware unit
  // gets a null sampler.
  if (!dummySurface_) return nullptr;
  if (const device::ResourceMapping texel(hw, *dummySurface_->resource, device::MapMode::Discard); texel)
    std::memset(texel.data(), 0, 4);
  dummySampler_ = MakeRef<HwSamplerState>(hw);
  dummySampler_->setParameters(hw, {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::Nearest});
  dummySampler_->bindTexture(hw, dummySurface_->resource.get());
  return dummySampler_.get();
}

void TextureBackEnd::showFrontSurface(int unit, bool on) {
  const uint32_t bit = 1u << unit;
  if (((frontSurfaceUnits_ & bit) != 0) == on) return;
  frontSurfaceUnits_ ^= bit;
  for (uint8_t target = 0; target < shader::kTextureTargetCount; ++target) markUnit(unit, TextureTarget{target});
}

/// Null while the window has no front surface.
HwSamplerState* TextureBackEnd::frontSurfaceSampler(const HwSamplerState* texture) {
  const device::GpuSurfaceRef& front = Framebuffers(links_).windowDraw().color(context::ColorBuffer::FrontLeft).surface;
  if (!front) return nullptr;
  device::HwContext& hw = *links_.hw;
  if (!frontSurfaceSampler_) frontSurfaceSampler_ = MakeRef<HwSamplerState>(hw);
  // `texture` is null when the bound texture cannot be sampled; the front surface is shown all the
  // same, with default parameters.
  frontSurfaceSampler_->setParameters(hw, texture ? texture->parameters() : hw::SamplerParameterBlock{});
  frontSurfaceSampler_->bindTexture(hw, front->resource.get());
  return frontSurfaceSampler_.get();
}

void TextureBackEnd::bindProgramUnits(const program::SamplerUnitMap& map) {
  context::PuntKey fallbacks;
  bool unreadable = false;
  device::HwRenderState& state = *links_.renderState;
  for (const program::ProgramStage stage : program::kProgramStages) {
    const device::HwStage hardwareStage = program::ToHwStage(stage);
    const program::SamplerUnitMap::Stage& units = map[stage];
    for (const unsigned hardwareUnit : SetBits(units.hardwareUnits)) {
      const program::SamplerUnitMap::Source& source = units.sources[hardwareUnit];
      TextureObject& texture = sampled(source.unit, source.target);
      // Gives null for a texture that is incomplete, has a bordered base image or gets no storage;
      // the dummy texel then takes its place. It must run before `fallbacks()` is read below,
      // because it works them out anew for a texture that has changed.
      HwSamplerState* sampler = texture.prepareForSampling(links_);
      if (frontSurfaceUnits_ & (1u << source.unit))
        if (HwSamplerState* front = frontSurfaceSampler(sampler)) sampler = front;
      state.setTextureUnit(hardwareStage, hardwareUnit, sampler ? sampler : dummySampler());
      // The bias that glTexEnv gives belongs to the GL unit, whichever hardware unit samples it.
      state.setUnitLodBias(hardwareStage, hardwareUnit, links_.state->texture.imageUnits[source.unit].lodBias);
      fallbacks |= texture.fallbacks();
      // With `processorUnits` at 0b100, hardware unit 2 of the vertex stage gives 1 and the others
      // 0. A null sampler does not count as unreadable.
      const bool processorReads = stage == program::ProgramStage::Vertex && (map.processorUnits >> hardwareUnit & 1);
      unreadable |= processorReads && sampler && !device::ProcessorSamples(*sampler);
    }
    // A sampler keeps its texture's memory: a unit that the programs no longer read lets go of it.
    for (const unsigned hardwareUnit : SetBits(LowMask(device::kHwTextureUnits) & ~units.hardwareUnits))
      if (state.textureUnit(hardwareStage, hardwareUnit)) state.setTextureUnit(hardwareStage, hardwareUnit, nullptr);
  }
  hardwareUnits_ = map;
  // Each condition is written whether it is raised or not, so it is cleared once no texture in the
  // map needs it.
  for (const context::PuntBit bit : kTextureFallbacks) links_.punt->setCondition(bit, fallbacks.any(bit));
  links_.punt->setCondition(context::PuntBit::VertexTextureUnreadable, unreadable);
}

program::TextureClassChanges TextureBackEnd::collectClassChanges() {
  program::TextureClassChanges changes;
  for (uint8_t index = 0; index < shader::kTextureTargetCount; ++index) {
    const TextureTarget target{index};
    changes.sampled[index] = changedUnits_[index];
    for (const unsigned unit : SetBits(std::exchange(changedUnits_[index], 0))) {
      // An incomplete texture counts as `None`, so becoming complete, or ceasing to be, is a
      // change of format too.
      const context::BaseFormat now = sampled(static_cast<int>(unit), target).baseFormat();
      const context::BaseFormat before = std::exchange(seenFormats_[unit][index], now);
      changes.anyBaseFormat |= now != before;
      // The earlier format counts as well as the present one: for a target below
      // `kDepthTargetCount`, unit 1 going from `Depth` to `Rgba` sets 0x2 in `units`, and so does
      // going back. Rectangle textures are noted whatever their format.
      const bool matters = now == context::BaseFormat::Depth || before == context::BaseFormat::Depth ||
                           target == TextureTarget::Rectangle;
      if (matters && index < shader::kDepthTargetCount) changes.units[index] |= 1u << unit;
    }
  }
  return changes;
}

ObjectRef<TextureObject> BindTexImageBackEnd(const ContextLinks& context, TextureTarget target,
                                             device::GpuSurfaceRef surface) {
  const NamespaceSection section(*context.names);
  TextureObject& texture = Textures(context).active({target});
  texture.setRenderedImage(context, std::move(surface));
  // The mipmaps are made from the new image, so it must be in place first; the units are marked
  // after both.
  if (texture.parameters().generateMipmap) texture.generateRenderedMipmaps(context);
  Textures(context).noteChanged(texture);
  // The returned reference is made before `section` ends, so the texture is referenced while the
  // namespace is still held.
  return &texture;
}

void ReleaseTexImageBackEnd(const ContextLinks& context, TextureObject& texture) {
  const NamespaceSection section(*context.names);
  texture.setRenderedImage(context, nullptr);
  Textures(context).noteChanged(texture);
}

}  // namespace vek::gl
