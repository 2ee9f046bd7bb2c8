// The life of a render state and what is bound to it. The fixed-function setters are in state_setters.cpp, and the
// viewport and scissor in viewport.cpp.
#include "device/state/render_state.h"

#include <algorithm>
#include <cstring>

#include "device/program/hw_program.h"
#include "device/query/hw_query.h"
#include "device/resource/constant_array.h"
#include "device/resource/resource_ops.h"
#include "device/state/framebuffer.h"
#include "device/state/sampler_state.h"

namespace vek::device {
namespace {

/// The cache is a binary tree of shares, numbered from 1 level by level. The units get the largest shares that there
/// are enough of, and the last units halves of those.
constexpr SamplerSlotMap MakeDefaultSlotMap() {
  SamplerSlotMap map{};
  for (uint32_t units = 2; units < map.size(); ++units) {
    const uint32_t shares = std::bit_floor(units);
    const uint32_t whole = 2 * shares - units;
    for (uint32_t unit = 0; unit < units; ++unit)
      map[units][unit] = static_cast<uint8_t>(unit < whole ? shares + unit : 4 * shares - (units - unit));
  }
  return map;
}
constexpr SamplerSlotMap kDefaultSlotMap = MakeDefaultSlotMap();

/// What a register shadow keeps from one stream to the next.
constexpr Flags<HwDirty> kShadowedGroups =
    HwDirty::TargetDependent | HwDirty::VertexConstants | HwDirty::FragmentConstants | HwDirty::AuxConstants;
/// What the state image that opens a stream leaves out. Each stream sends it again, also for the state that stayed
/// bound over the flush: the kernel knows what memory a stream uses only from the stream's own relocations (to run
/// other contexts' streams beside it, to give linked GPUs what the processor wrote, to patch it after a move), and a
/// window that has moved is followed only by the state that the stream itself holds.
constexpr Flags<HwDirty> kLostAtAttach = kShadowedGroups | HwDirty::FetchProgram | HwDirty::VertexProgram |
                                         HwDirty::FragmentProgram | HwDirty::AuxProgram | HwDirty::Streams |
                                         HwDirty::FragmentUnits | HwDirty::VertexUnits;

template <class T>
bool Rebind(Ref<T>& slot, T* object) {
  if (slot == object) return false;
  slot = object;
  return true;
}

}  // namespace

HwRenderState::HwRenderState(HwContext& context)
    : context_(context), layerContext_(context.layer().createLayerContext()) {
  const hw::RenderStateCaps& caps = context.caps().state;
  validation_.dirtyFilter.set(HwDirty::EarlyDepth, caps.earlyDepthControl != 0);
  values_.guardBandLimitX = values_.guardBandLimitY =
      2 * (std::min(caps.guardBandPositive - 1, caps.guardBandNegative) + 0.5f);
  values_.changes = ~Flags<ShadowChange>();
  if (context.usesRegisterShadow() && context.caps().needsShadowMemory) createRegisterShadow();
}

HwRenderState::~HwRenderState() {
  if (context_.boundState() == this) context_.bindRenderState(nullptr);
}

void HwRenderState::createRegisterShadow() {
  const hw::MemoryNeed need = context_.layer().core.getShadowSize(*layerContext_);
  const HwResourceDesc desc{.kind = ResourceKind::Texture2D, .pool = ResourcePool::Video};
  const auto words = static_cast<uint32_t>(need.size / sizeof(uint32_t));
  const Ref<HwResource> surface = CreateHwResource(context_, desc, SurfaceFormat::Rgba8, {.width = words});
  if (!surface) return;
  const ResourceMapping mapping(context_, *surface, MapMode::Discard);
  if (!mapping) return;
  std::memset(mapping.data(), 0, surface->storageSize());
  shadowSurface_ = surface;
}

void HwRenderState::prepareRegisterShadow() {
  if (!shadowSurface_) return;
  const bool moved = shadowSurface_->refresh(context_);
  if (moved || !context_.layer().core.isShadowLoaded(*layerContext_))
    context_.layer().core.setShadowBuffer(*layerContext_, shadowSurface_->description().memory);
}

void HwRenderState::prepareAttached(HwRenderState* previous, bool newStream) {
  ValidationBlock& block = validation_;
  // The chip's target registers can stay if both states last sent the same targets.
  const bool sameTargets = !newStream && previous && framebuffer_ &&
                           block.emittedFramebuffer == framebuffer_->serial() &&
                           previous->validation_.emittedFramebuffer == block.emittedFramebuffer &&
                           !previous->validation_.dirty.any(HwDirty::Framebuffer);
  Flags<HwDirty> lost = kLostAtAttach;
  lost.set(HwDirty::Framebuffer, !sameTargets);
  if (previous) lost.set(previous->validation_.dirty & (HwDirty::DmaPending | HwDirty::CopiesPending));

  if (sameTargets) {
    block.shadowedGroups &= kShadowedGroups;
    if (block.shadowedGroups & ~block.dirty) {
      lost.clear(block.shadowedGroups);
      lost.set(HwDirty::ReloadShadow);
    }
  }
  block.dirty.clear(HwDirty::DmaWaitsForDraws | HwDirty::CopyChecked);
  block.dirty.set(lost);
  if (newStream) block.dirty.clear(HwDirty::CopiesPending);

  for (ValidationBlock::Stage& stage : block.stages) stage.unitsUsed = ValidationBlock::kNoUnitsKnown;
  block.slotMapRow = nullptr;
  block.sharedBase = 0;
  if (block.vertexPathScopes == 0) block.softwareVertexPath = context_.pathFlags.any(VertexPath::Software);
  if (const Ref<HwQuery>& query = activeQuery(HwQueryType::Occlusion)) query->resume(context_);
}

void HwRenderState::prepareDetached() {
  if (const Ref<HwQuery>& query = activeQuery(HwQueryType::Occlusion)) query->suspend(context_);
}

void HwRenderState::setFramebuffer(HwFramebuffer* framebuffer) {
  if (Rebind(framebuffer_, framebuffer)) markDirty(HwDirty::Framebuffer);
}

void HwRenderState::bindProgram(HwStage stage, HwProgram* program) {
  VEK_ASSERT(!program || program->stage() == stage);
  if (!Rebind(programs_[static_cast<size_t>(stage)], program)) return;
  markDirty(ProgramDirtyOf(stage));
  if (stage == HwStage::Fetch) ++streamBindingSerial_;
}

void HwRenderState::bindConstants(HwStage stage, ConstantArray* constants) {
  if (Rebind(constants_[static_cast<size_t>(stage)], constants)) markDirty(ConstantsDirtyOf(stage));
}

void HwRenderState::bindLoopConstants(HwStage stage, ConstantArray* constants) {
  if (Rebind(loopConstants_[static_cast<size_t>(stage)], constants)) markDirty(ConstantsDirtyOf(stage));
}

void HwRenderState::setVertexStream(uint32_t stream, HwResource* buffer, uint64_t offset) {
  StreamBinding& binding = streams_[stream];
  const bool otherBuffer = Rebind(binding.buffer, buffer);
  if (otherBuffer) validation_.sharedBase = 0;
  if (std::exchange(binding.offset, offset) == offset && !otherBuffer) return;
  markDirty(HwDirty::Streams);
  ++streamBindingSerial_;
}

void HwRenderState::setIndexBuffer(HwResource* buffer, uint64_t offset) {
  Rebind(indexBuffer_.buffer, buffer);
  indexBuffer_.offset = offset;
}

void HwRenderState::markUnitsDirty(uint32_t unitMask) {
  markDirty(HwDirty::FragmentUnits | HwDirty::VertexUnits);
  for (ValidationBlock::Stage& stage : validation_.stages) stage.unitDirty |= unitMask;
}

void HwRenderState::setTextureUnit(HwStage stage, uint32_t unit, HwSamplerState* sampler) {
  // Also when it is the same: this is how a change that another context has made is picked up.
  Rebind(samplers_[SamplingStage(stage)][unit], sampler);
  markUnitsDirty(1u << unit);
}

void HwRenderState::setUnitLodBias(HwStage stage, uint32_t unit, float bias) {
  values_.unitLodBias[SamplingStage(stage)][unit] = bias;
  markUnitsDirty(1u << unit);
}

void HwRenderState::setSamplerSlotMap(const SamplerSlotMap& map) {
  appSampleTable_ = map;
  validation_.slotMapRow = nullptr;
  markUnitsDirty();
}

const SamplerSlotMap& HwRenderState::samplerSlotMap() const {
  return appSampleTable_ ? *appSampleTable_ : kDefaultSlotMap;
}

}  // namespace vek::device
