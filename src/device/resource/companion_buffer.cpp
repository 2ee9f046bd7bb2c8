/*
 * Lays out, places and fills the memory that goes with a render target, one record for each GPU's
 * copy. Allocation computes a layout, decides from the chip's caps whether the companion lives on
 * the chip or in video memory, finds the space and then writes the initial contents. Each record's
 * block is what the hardware layer is given, so its address has to stay equal to the one in the
 * matching surface description. A fast clear stores the clear values here, so that they can be
 * sent again later without the render state they came from.
 */
#include "device/resource/companion_buffer.h"

#include "device/capture_log/pm4_log.h"
#include "device/resource/gpu_copy.h"
#include "device/resource/layout_request.h"
#include "device/state/render_state.h"

namespace vek::device {

using hw::CompanionBlock;
using hw::CompanionKind;
using hw::SurfaceDescription;

namespace {

CompanionKind CompanionKindOf(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::HierarchicalDepth: return CompanionKind::HierarchicalDepth;
    case ResourceKind::DepthTiles:
    case ResourceKind::SharedDepthTiles: return CompanionKind::DepthTile;
    case ResourceKind::Fragments: return CompanionKind::Fragment;
    case ResourceKind::ResolveMask: return CompanionKind::ResolveMask;
    default: return CompanionKind::ColorTile;
  }
}

// None means that the chip or the format does not support the companion, which makes its
// allocation fail.
enum class Home { None, VideoMemory, OnChip };

/// Where this chip keeps such a companion of a target of that format.
Home HomeOf(const hw::SurfaceCaps& caps, const CompanionBlock& block) {
  using namespace format_caps;
  constexpr uint32_t kOnChipTileFormats = 0x24;
  const uint32_t format = caps.format(block.format);
  switch (block.kind) {
    case CompanionKind::HierarchicalDepth:
      return caps.hierarchicalDepth && (format & kHierarchicalDepth) ? Home::OnChip : Home::None;
    case CompanionKind::ColorTile:
      if (!caps.colorTileSurfaces || !(format & kColorTarget) || !(format & kRenderable)) return Home::None;
      return caps.onChipCompanions ? Home::OnChip : Home::VideoMemory;
    case CompanionKind::Fragment: return format & kFragmentSurface ? Home::VideoMemory : Home::None;
    // Depth tiles and resolve masks both come here. Video memory is preferred when the format
    // allows it, and the on-chip form is considered only after that.
    default:
      if (format & kDepthTileSurface) return Home::VideoMemory;
      return caps.onChipDepthTiles && (format & kOnChipTileFormats) && (format & kDepthTiling) ? Home::OnChip
                                                                                               : Home::None;
  }
}

// Asked only for companions that live on the chip. Fragment companions are not among them, so the
// last case stands for depth tiles and resolve masks.
escape::SideBufferClass SideClassOf(CompanionKind kind) {
  if (kind == CompanionKind::ColorTile) return escape::SideBufferClass::ColorTiles;
  return kind == CompanionKind::HierarchicalDepth ? escape::SideBufferClass::HierarchicalDepth
                                                  : escape::SideBufferClass::DepthTiles;
}

}  // namespace

CompanionBuffer::CompanionBuffer(const HwResourceDesc& desc, const HwResource& target)
    : HwResource(desc, target.copyCount()), records_(target.copyCount()) {
  drawable_ = target.isDrawable();
}

// The view copies the block and the description but leaves its own storage empty. Its reference to
// the whole keeps the memory alive, and storage lookups are forwarded there. The clear values are
// those of the moment the view is made; later clears of the whole do not reach it.
CompanionBuffer::CompanionBuffer(CompanionBuffer& whole, uint32_t gpu)
    : HwResource(whole.desc_, 1),
      records_(1),
      whole_(&whole),
      viewedGpu_(gpu),
      clearColor_(whole.clearColor_),
      clearDepth_(whole.clearDepth_),
      clearStencil_(whole.clearStencil_) {
  copies_[0] = whole.copies_[gpu];
  records_[0].block = whole.records_[gpu].block;
  drawable_ = whole.drawable_;
  storageSize_ = whole.storageSize_;
  adapterStamp_ = whole.adapterStamp_;
}

bool CompanionBuffer::allocateStorage(HwContext& context, const HwResource& target, SurfaceFormat format) {
  adapterStamp_ = context.lostCount();
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) {
    const SurfaceDescription& surface = target.description(gpu);
    if (!allocateCopy(context, surface, format, gpu)) return false;
    // Shared depth tiles are opened rather than newly allocated, so their contents are left as
    // they are.
    if (desc_.kind != ResourceKind::SharedDepthTiles && !initializeCopy(context, surface, gpu)) return false;
  }
  return true;
}

bool CompanionBuffer::allocateCopy(HwContext& context, const SurfaceDescription& target, SurfaceFormat format,
                                   uint32_t gpu) {
  const CompanionKind kind = CompanionKindOf(desc_.kind);
  const uint32_t samples = std::max(SampleCountOf(desc_.sampleMode), 1u);
  Record& record = records_[gpu];
  SurfaceDescription& copy = copies_[gpu];

  // Single-sample depth tiles have a reduced form to fall back to.
  const uint32_t firstMode = samples == 1 ? context.companionMode : 0;
  // A single-sample depth tile companion with a context mode of 0 tries mode 0 and then 1; with a
  // context mode of 1 it tries only 1. With four samples only mode 0 is tried.
  const uint32_t lastMode = samples == 1 && kind == CompanionKind::DepthTile ? std::max(firstMode, 1u) : firstMode;
  for (uint32_t mode = firstMode; mode <= lastMode && !record.storage; ++mode) {
    const hw::AuxSurfaceLayout layout = context.layer().surface.computeAuxSurfaceLayout(
        context.layerContext(), {kind, &target, target.levels[0].tiling, samples, mode}, copy);
    // Filled in before the search for memory, because both the choice of home and the search read
    // the block.
    record.block = {.kind = kind,
                    .format = format,
                    .allocationMode = mode,
                    .storageSize = layout.size,
                    .layoutWidth = layout.width,
                    .control = layout.control,
                    .sizeWord = layout.sizeWord};
    // An empty layout or an unsupported format fails at once, without trying the reduced mode.
    if (layout.size == 0 || HomeOf(context.caps().surface, record.block) == Home::None) return false;
    record.storage = findMemory(context, record.block, layout, gpu);
    if (record.storage) break;
    // Finishing the outstanding work may let go of memory that it still held, so the same mode
    // gets a second try before the loop moves on to the next.
    context.finish();
    record.storage = findMemory(context, record.block, layout, gpu);
  }
  if (!record.storage) return false;

  const AllocationDescription& memory = record.storage->description();
  storageSize_ = record.block.storageSize;
  // Must follow the line above: the resource keeps the size from the layout, while the block of a
  // hierarchical depth companion gets a value derived from the side buffer's pitch. A side pitch
  // of 256 gives 16.
  if (kind == CompanionKind::HierarchicalDepth) record.block.storageSize = memory.sidePitch / 16;
  record.block.memory = copy.memory = memory.address();
  copy.numberFormat = desc_.numberFormat;
  // Takes the padded size of the level, so that the origin rectangle spans the padding too.
  copy.width = copy.levels[0].pitch;
  copy.height = copy.levels[0].height;
  desc_.tileMode = TileModeOf(copy.levels[0].tiling);
  return true;
}

GpuAllocation CompanionBuffer::findMemory(HwContext& context, const CompanionBlock& block,
                                          const hw::AuxSurfaceLayout& layout, uint32_t gpu) {
  KernelContextRecord& kernel = context.kernelContext();
  const auto type = static_cast<AccountingType>(desc_.kind);
  if (HomeOf(context.caps().surface, block) == Home::OnChip) {
    // Depth tiles on the chip are requested by area, the other kinds by layout size. Mode 1 needs
    // a quarter of the area: 640 by 480 gives 307200, or 76800 in mode 1.
    const uint32_t area = layout.width * layout.height / (block.allocationMode == 1 ? 4 : 1);
    const uint32_t size = block.kind == CompanionKind::DepthTile ? area : layout.size;
    return kernel.allocateSideBuffer(SideClassOf(block.kind), size, layout.width, type);
  }
  if (desc_.kind == ResourceKind::SharedDepthTiles)
    return kernel.openDisplaySurface({escape::SurfaceType::SharedCompanion, gpu, block.format});

  constexpr Placement kPlacements[] = {Placement::VisibleVideo, Placement::HiddenVideo};
  return kernel.allocate(
      {.size = layout.size, .alignment = layout.alignment, .placements = kPlacements, .accountingType = type});
}

bool CompanionBuffer::initializeCopy(HwContext& context, const SurfaceDescription& target, uint32_t gpu) {
  const hw::SurfaceEntries& layer = context.layer().surface;
  const CompanionBlock& block = records_[gpu].block;
  if (context.caps().surface.onChipCompanions) {
    // The empty span means that there is no processor-side copy to fill, so no staging memory is
    // needed on these chips.
    layer.fillAuxSurface(context.layerContext(), block, {}, false, drawable_);
    return true;
  }

  const MappedMemory staging = context.allocateMapped({storageSize_, context.caps().surface.baseAlignment});
  if (!staging) return false;
  layer.fillAuxSurface(context.layerContext(), block, {staging.cpu(), storageSize_}, false, drawable_);
  // The table goes into the same staging bytes as the fill, so it has to be built after it, or the
  // fill would overwrite it.
  if (block.kind == CompanionKind::ResolveMask) {
    layer.buildTileRemapTable(context.layerContext(), target.levels[0].pitch, target.levels[0].height,
                              {reinterpret_cast<uint32_t*>(staging.cpu()), storageSize_ / sizeof(uint32_t)});
  }
  Pm4LogContents(staging.memory->description().handle, 0, std::span(staging.cpu(), storageSize_));
  const DeviceMaskScope allGpus(context, kAllGpusMask);
  // Has to come before the copy. The block is a reference into the record, so an address renewed
  // by a restamp is the one that the copy uses.
  refresh(context);
  CopyGpuMemory(context, staging.gpu(), block.memory, storageSize_);
  // Submits the copy while the staging memory and the device mask are still in scope.
  context.flush();
  return true;
}

void CompanionBuffer::reset(HwContext& context) {
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) initializeCopy(context, copies_[gpu], gpu);
}

void CompanionBuffer::fastClear(HwContext& context) {
  HwRenderState& state = context.state();
  // The clear covers the whole companion, wherever the window is.
  context.setTargetTraits({});
  refresh(context);
  // Kept in the object because the values have to be sent again whenever the companion is bound
  // later, when the state may hold others.
  clearColor_ = state.values().clearColor;
  clearDepth_ = state.values().clearDepth;
  clearStencil_ = state.values().clearStencil;
  sendClearValue(context);
  context.layer().surface.fillAuxSurface(context.layerContext(), *companionBlock(), {}, true, drawable_);
  // The target traits were replaced above, so the framebuffer state has to be validated again
  // before the next draw.
  state.markDirty(HwDirty::Framebuffer);
}

void CompanionBuffer::sendClearValue(HwContext& context, uint32_t gpu) {
  const hw::SurfaceEntries& layer = context.layer().surface;
  const CompanionBlock& block = records_[gpu].block;
  if (block.kind == CompanionKind::ColorTile) {
    layer.setColorClearValue(context.layerContext(), block.format, clearColor_);
  } else if (block.kind != CompanionKind::Fragment) {
    // Resolve masks take this path along with depth tiles and hierarchical depth; fragment
    // companions have no clear value to send.
    layer.setDepthTileClearValues(context.layerContext(), block.format, clearDepth_, clearStencil_);
  }
}

hw::HwRect CompanionBuffer::originRect(const HwContext&, uint32_t) const {
  return {.width = static_cast<int32_t>(width()), .height = static_cast<int32_t>(height())};
}

void CompanionBuffer::restamp(const HwContext& context) {
  HwResource::restamp(context);
  // Runs after the base class has dealt with the descriptions, so that the blocks pick up the
  // addresses it leaves there.
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) records_[gpu].block.memory = copies_[gpu].memory;
}

const AllocationNode* CompanionBuffer::getStorage(uint32_t gpu) const {
  return whole_ ? whole_->getStorage(viewedGpu_) : records_[gpu].storage.get();
}

// A view gives up its hold on the whole, and an owner frees its records. The block addresses are
// cleared too, so that no block goes on pointing at released memory.
void CompanionBuffer::releaseStorage() {
  whole_.reset();
  for (Record& record : records_) {
    record.storage.reset();
    record.block.memory = {};
  }
  HwResource::releaseStorage();
}

}  // namespace vek::device
