/*
 * Holds the surfaces that draws write to and turns them into register blocks, one set for each
 * GPU. The setters only store their change and end in `changed`, which takes a new serial, lists
 * the attached resources anew and marks the bound render state dirty if it uses this framebuffer.
 * The draw validation then calls `emit`, which rebuilds the records from the attachments, lets the
 * layer fill the blocks from them and sends the result. Target properties take a shorter way: they
 * go into the existing blocks at once and are replayed into blocks made later.
 */
#include "device/state/framebuffer.h"

#include <atomic>
#include <cmath>

#include "base/bits.h"
#include "device/resource/hw_surface.h"
#include "device/state/render_state.h"
#include "hw/layer_caps.h"

namespace vek::device {

using hw::CompanionBlock;
using hw::CompanionKind;
using hw::HwCompare;
using hw::TargetEntries;

namespace {

// One counter serves all framebuffers, so two of them never share a serial, and a serial that was
// noted down identifies both the framebuffer and its state.
std::atomic<uint64_t> nextSerial = 1;

// The reference is detached and never released, so the surface outlives every framebuffer that
// falls back on it, even while the process shuts down.
const HwResource& EmptySurface() {
  static const HwResource* const surface = MakeRef<HwSurface>(HwResourceDesc{.kind = ResourceKind::Texture2D}).detach();
  return *surface;
}

/// False for what is absent, has no copy for this GPU, or has lost its storage.
bool Prepare(HwContext& context, const Ref<HwResource>& resource, uint32_t gpu) {
  // The order matters: the copy count bounds `gpu` before the storage of that copy is asked for.
  if (!resource || gpu >= resource->copyCount() || !resource->getStorage(gpu)) return false;
  // Refreshed here because the callers read the description and the companion block straight
  // afterwards.
  resource->refresh(context);
  return true;
}

// An absent companion still yields a block that carries the right kind, so the records never hold
// a leftover one.
CompanionBlock BlockOf(HwContext& context, const Ref<HwResource>& companion, uint32_t gpu, CompanionKind kindIfAbsent) {
  const CompanionBlock* block = Prepare(context, companion, gpu) ? companion->companionBlock(gpu) : nullptr;
  return block ? *block : CompanionBlock{.kind = kindIfAbsent};
}

/// What a kind of target looks like where there is none.
struct AbsentTarget {
  hw::SurfaceDescription surface;
  CompanionKind first;
  CompanionKind second;
};
constexpr AbsentTarget kNoColor{{.format = SurfaceFormat::Rgba8}, CompanionKind::ColorTile, CompanionKind::Fragment};
constexpr AbsentTarget kNoDepth{
    {.format = SurfaceFormat::Depth24Stencil8}, CompanionKind::DepthTile, CompanionKind::HierarchicalDepth};
constexpr hw::FormatBlock kNoFormatBlock{};

/// A description is about a kilobyte, most of it the levels: it is copied once, straight into the record.
bool Describe(HwContext& context, const TargetAttachment& attachment, uint32_t gpu, const AbsentTarget& absent,
              hw::TargetSurface& target) {
  // The result speaks for the surface alone. A missing companion does not make the target absent,
  // and companions are looked up even where the surface is missing.
  const bool present = Prepare(context, attachment.surface, gpu);
  const hw::FormatBlock* formatBlock = present ? attachment.surface->formatBlock() : nullptr;
  target.surface = present ? attachment.surface->description(gpu) : absent.surface;
  target.formatBlock = formatBlock ? *formatBlock : kNoFormatBlock;
  target.first = BlockOf(context, attachment.firstCompanion, gpu, absent.first);
  target.second = BlockOf(context, attachment.secondCompanion, gpu, absent.second);
  return present;
}

// With the mask on, both tests run against fixed references, 0 and 1. Turning it off writes both
// back as disabled, the first with the stencil reference of the bound state, or 0 if no state is
// bound yet.
void SetDepthTileTests(HwContext& context, bool masked) {
  const auto& setTest = context.layer().surface.setDepthTileCompareState;
  const uint8_t reference = context.boundState() ? context.state().values().stencilRef : 0;
  if (masked) {
    setTest(context.layerContext(), 0, true, HwCompare::Equal, 0, 0xFF);
    setTest(context.layerContext(), 1, true, HwCompare::Greater, 1, 0xFF);
  } else {
    setTest(context.layerContext(), 0, false, HwCompare::Equal, reference, 0xFF);
    setTest(context.layerContext(), 1, false, HwCompare::Always, 0, 0);
  }
}

}  // namespace

// Nothing is attached yet, so the empty surface decides how many GPU records are made first.
HwFramebuffer::HwFramebuffer(HwContext& context) : serial_(nextSerial++) { ensureGpuRecords(context); }

// Every change of an attachment, the draw buffers or a property has to end here; without it the
// lists below go stale and the next draw does not send the targets again.
void HwFramebuffer::changed(HwContext& context) {
  serial_ = nextSerial++;
  listDrawnInto();
  // The list may now hold resources that no draw has stamped, so the shortcut in `noteDrawnInto`
  // must fail once, even if no copy has taken stamps down since.
  stampedAtTakenDown_.store(kNotStamped, std::memory_order_relaxed);
  hasStencil_ = depth_.surface && (context.caps().surface.format(depth_.surface->format()) & format_caps::kStencil);
  if (HwRenderState* state = context.boundState(); state && state->framebuffer() == this)
    state->markDirty(HwDirty::Framebuffer);
}

void HwFramebuffer::noteDrawnInto() const {
  // Draws come often and copies of what they draw into seldom, so most draws find the stamps already moved past every
  // one that a copy took down.
  const std::optional<uint64_t> takenDown = HwResource::CommandStampsTakenDown();
  // Without a number to compare, every draw moves all the stamps. The acquire pairs with the
  // release below: a thread that finds the number here also sees the stamps that were moved before
  // it was stored.
  if (takenDown && stampedAtTakenDown_.load(std::memory_order_acquire) == *takenDown) return;
  for (HwResource* resource : drawnInto_) resource->noteNamed();
  // Stored last, and with the number read before the stamps moved. If the number changes
  // meanwhile, the stored one no longer matches and the next draw stamps again.
  if (takenDown) stampedAtTakenDown_.store(*takenDown, std::memory_order_release);
}

// The pointers are borrowed from the slots, so the list must be rebuilt whenever a slot changes,
// or it would point at released resources. A resource in two slots is listed twice.
void HwFramebuffer::listDrawnInto() {
  drawnInto_.clear();
  const auto list = [this](const TargetAttachment& attachment) {
    for (const Ref<HwResource>* resource :
         {&attachment.surface, &attachment.firstCompanion, &attachment.secondCompanion})
      if (*resource) drawnInto_.push_back(resource->get());
  };
  for (const TargetAttachment& color : color_) list(color);
  list(depth_);
  list(auxiliary_);
}

// `target` is not checked here; it must be below the number of colour targets.
void HwFramebuffer::setColorAttachment(HwContext& context, uint32_t target, TargetAttachment attachment) {
  color_[target] = std::move(attachment);
  changed(context);
}

void HwFramebuffer::setDepthStencil(HwContext& context, TargetAttachment attachment) {
  depth_ = std::move(attachment);
  changed(context);
}

void HwFramebuffer::setAuxiliaryTarget(HwContext& context, TargetAttachment attachment) {
  auxiliary_ = std::move(attachment);
  changed(context);
}

// The switch takes the depth and auxiliary numbers out first, so the comparisons after it only see
// colour ones. Index 13 gives the first companion of target 13 - 11 = 2, index 24 the second
// companion of target 24 - 21 = 3, and 30 or more gives null.
const Ref<HwResource>* HwFramebuffer::slotOf(uint32_t index) const {
  using namespace attachment_index;
  switch (index) {
    case kDepth: return &depth_.surface;
    case kDepthFirstCompanion: return &depth_.firstCompanion;
    case kDepthSecondCompanion: return &depth_.secondCompanion;
    case kAuxiliary: return &auxiliary_.surface;
    case kAuxiliaryFirstCompanion: return &auxiliary_.firstCompanion;
    case kAuxiliarySecondCompanion: return &auxiliary_.secondCompanion;
  }
  if (index < kDepth) return &color_[index - kColor].surface;
  if (index < kAuxiliary) return &color_[index - kColorFirstCompanion].firstCompanion;
  return index < kCount ? &color_[index - kColorSecondCompanion].secondCompanion : nullptr;
}

bool HwFramebuffer::setAttachment(HwContext& context, uint32_t index, HwResource* resource) {
  // The slot is a member of this object, which is not const here, so casting the const away is
  // allowed.
  auto* slot = const_cast<Ref<HwResource>*>(slotOf(index));
  if (!slot) return false;
  *slot = resource;
  changed(context);
  return true;
}

HwResource* HwFramebuffer::getAttachment(uint32_t index) const {
  const Ref<HwResource>* slot = slotOf(index);
  return slot ? slot->get() : nullptr;
}

// The draw buffer map and the properties stay as they are. Entries that still name a target then
// find no surface, and no colour is written until one is attached.
void HwFramebuffer::detachAll(HwContext& context) {
  color_ = {};
  depth_ = auxiliary_ = {};
  changed(context);
}

void HwFramebuffer::setDrawBuffers(HwContext& context, const DrawBufferMap& map) {
  // An entry is a target number plus 1, so one equal to the number of targets is still valid and
  // names the last; a larger one becomes 0, no target.
  for (size_t output = 0; output < map.size(); ++output)
    drawBuffers_[output] = map[output] <= color_.size() ? map[output] : 0;
  changed(context);
}

void HwFramebuffer::setTargetProperty(HwContext& context, TargetProperty property, uint32_t value) {
  properties_[ToUnderlying(property)] = value;
  // Remembered for blocks that do not exist yet: ColorResolve, number 6, sets bit 6, and
  // `ensureGpuRecords` replays it.
  propertiesSet_ |= 1u << ToUnderlying(property);
  // Runs over all blocks, including those beyond `recordCount_`, so that they are up to date when
  // a surface with more copies brings them back into use.
  for (uint32_t gpu = 0; gpu < blockSets_.size(); ++gpu) applyProperty(context, gpu, property);
  if (property == TargetProperty::DepthTileMask) SetDepthTileTests(context, value != 0);
  changed(context);
}

// Reads the value from `properties_`, so it must be stored before this is called.
void HwFramebuffer::applyProperty(HwContext& context, uint32_t gpu, TargetProperty property) {
  const TargetEntries& layer = context.layer().target;
  const uint32_t value = targetProperty(property);
  const auto depth = [&](const TargetEntries::DepthMode& set) {
    set(context.layerContext(), *blockSets_[gpu].depth, value);
  };
  const auto color = [&](const TargetEntries::ColorMode& set) {
    set(context.layerContext(), *blockSets_[gpu].color, value);
  };
  switch (property) {
    using enum TargetProperty;
    case DepthCopy: return depth(layer.setDepthCopyMode);
    case MultiWrite: return color(layer.setMultiWrite);
    case SizeWrite: return color(layer.setSizeWrite);
    case DepthExpand: return depth(layer.setDepthClearMode);
    case DepthClear: return depth(layer.setDepthClearEnable);
    case ColorResolve: return color(layer.setSpecialModeA);
    case ColorExpand: return color(layer.setSpecialModeB);
    case FragmentExpand: return color(layer.setSpecialModeC);
    case SpecialModeD: return color(layer.setSpecialModeD);
    case DepthCompression: return depth(layer.setDepthCompression);
    case DepthTileMask: return depth(layer.setDepthTileMask);
    case DepthOverride: return depth(layer.setDepthOverrideMode);
  }
}

// The attachment returned may have no surface; callers have to check its members.
const TargetAttachment* HwFramebuffer::primaryColor() const {
  for (const uint8_t entry : drawBuffers_)
    if (entry != 0) return &color_[entry - 1];
  return nullptr;
}

const HwResource& HwFramebuffer::getReferenceSurface() const {
  if (const TargetAttachment* primary = primaryColor(); primary && primary->surface) return *primary->surface;
  if (targetProperty(TargetProperty::DepthCopy) != 0 && auxiliary_.surface) return *auxiliary_.surface;
  return depth_.surface ? *depth_.surface : EmptySurface();
}

void HwFramebuffer::ensureGpuRecords(HwContext& context) {
  const TargetEntries& layer = context.layer().target;
  hw::HwLayerContext& layerContext = context.layerContext();
  // Only this count says how many records are in use. The vectors grow but never shrink: going
  // from two copies to one keeps the second set for later.
  recordCount_ = getReferenceSurface().copyCount();
  for (auto gpu = static_cast<uint32_t>(blockSets_.size()); gpu < recordCount_; ++gpu) {
    targetRecords_.emplace_back();
    blockSets_.push_back({.depth = layer.createDepthTargetRegs(layerContext),
                          .color = layer.createColorTargetRegs(layerContext),
                          .special = layer.createSpecialTargetRegs(layerContext)});
    // New blocks missed the earlier calls of `setTargetProperty`, so each property set so far is
    // applied to them now.
    for (const unsigned property : SetBits(propertiesSet_)) applyProperty(context, gpu, TargetProperty{property});
  }
}

// Packs the targets without gaps: draw buffers 1, 0, 3 put colour target 0 into place 0 and colour
// target 2 into place 1.
void HwFramebuffer::buildColorPart(HwContext& context, uint32_t gpu, bool singleMode) {
  hw::ColorTargetPart& part = targetRecords_[gpu].color;
  // Read before the count is overwritten, since the places that the last build filled have to be
  // cleared below.
  const uint32_t usedBefore = part.colorTargetCount;
  part.sizeWrite = targetProperty(TargetProperty::SizeWrite);
  part.multiWrite = targetProperty(TargetProperty::MultiWrite);
  part.singleMode = singleMode;
  part.configMode = context.flipping;
  part.drawableTarget = false;

  uint32_t described = 0;
  bool complete = true;
  for (const uint8_t entry : drawBuffers_) {
    if (entry == 0 || !complete) continue;
    const TargetAttachment& attachment = color_[entry - 1];
    // The first target without a surface ends the walk. The next line depends on this result
    // before it touches the surface, which may be null.
    complete = Describe(context, attachment, gpu, kNoColor, part.targets[described++]);
    part.drawableTarget |= complete && attachment.surface->isDrawable();
  }
  part.colorTargetCount = complete ? described : 0;
  // Places that are no longer used get the absent description. If three were used and one is now,
  // places 1 and 2 are reset; if the walk failed, all that it described are. The 1 keeps place 0
  // described even when there is no colour.
  for (uint32_t unused = part.colorTargetCount; unused < std::max({usedBefore, described, 1u}); ++unused)
    Describe(context, {}, gpu, kNoColor, part.targets[unused]);
}

void HwFramebuffer::buildTargetRecord(HwContext& context, uint32_t gpu, bool singleMode) {
  const TargetEntries& layer = context.layer().target;
  hw::HwLayerContext& layerContext = context.layerContext();
  hw::TargetSetRecord& record = targetRecords_[gpu];
  hw::TargetBlockSet& blocks = blockSets_[gpu];

  buildColorPart(context, gpu, singleMode);
  layer.setColorTargets(layerContext, record.color, *blocks.color);
  layer.setColorTileSurfaces(layerContext, record.color, *blocks.color);
  layer.setColorFragSurfaces(layerContext, record.color, *blocks.color);

  Describe(context, auxiliary_, gpu, kNoColor, record.special);
  layer.setSpecialTarget(layerContext, record.special, *blocks.special);

  Describe(context, depth_, gpu, kNoDepth, record.depth);
  // Set before the calls below, which take the whole depth record.
  record.depth.copyMode = targetProperty(TargetProperty::DepthCopy);
  layer.setHierarchicalDepthSurface(layerContext, record.depth, *blocks.depth);
  layer.setDepthTileSurface(layerContext, record.depth, *blocks.depth);
  layer.setDepthTarget(layerContext, record.depth, *blocks.depth);
}

/// The records are built anew each time, which is cheap beside the packets: a surface may have moved, taken another's
/// layout or lost its storage without the framebuffer hearing of it.
void HwFramebuffer::emit(HwContext& context, bool singleMode) {
  // The reference surface may have another number of copies than at the last emission, so the
  // records are matched to it before they are built.
  ensureGpuRecords(context);
  for (uint32_t gpu = 0; gpu < recordCount_; ++gpu) buildTargetRecord(context, gpu, singleMode);

  const TargetEntries& layer = context.layer().target;
  layer.updateSampleState(context.layerContext(), blockSets());
  layer.emitRenderTargets(context.layerContext(), blockSets(),
                          context.usesLinkedOutput(getReferenceSurface().isWindowBuffer()));

  // Only the companions of the first draw buffer's target and the first depth companion send their
  // clear values.
  const auto announce = [&](const Ref<HwResource>& companion) {
    if (companion) companion->sendClearValue(context);
  };
  if (const TargetAttachment* primary = primaryColor()) {
    announce(primary->firstCompanion);
    announce(primary->secondCompanion);
  }
  announce(depth_.firstCompanion);
}

// Without a framebuffer or a depth surface the second exponent applies, as for every format but
// Depth16. An exponent of -16 would give 1/65536.
double PolygonOffsetUnit(const hw::HwLayerCaps& caps, const HwFramebuffer* framebuffer) {
  const bool sixteenBits =
      framebuffer && framebuffer->hasDepth() && framebuffer->depthStencil().surface->format() == SurfaceFormat::Depth16;
  return std::ldexp(1.0, caps.polygonOffsetExponents[sixteenBits ? 0 : 1]);
}

}  // namespace vek::device
