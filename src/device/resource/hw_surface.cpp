/*
 * Lays surfaces out and gives them memory, or places them inside the memory of another surface.
 * `initialize` builds a request, `layOut` has the chip layer work out levels and size, and
 * `allocateStorage` then asks for that size, so no memory is taken for a layout that fails. An
 * alias shares `layOut` but allocates nothing: it points into its source and checks that its
 * texels fit there.
 */
#include "device/resource/hw_surface.h"

#include <algorithm>

#include "base/bits.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/resource/layout_request.h"

namespace vek::device {

using hw::SurfaceDescription;
using hw::SurfaceLayoutRequest;
using hw::SurfaceLayoutResult;

namespace {

std::span<const Placement> PlacementsOf(ResourcePool pool) {
  using enum Placement;
  static constexpr Placement kVisibleFirst[] = {VisibleVideo, HiddenVideo, System};
  static constexpr Placement kHiddenFirst[] = {HiddenVideo, VisibleVideo};
  switch (pool) {
    case ResourcePool::System:
    case ResourcePool::PlainSystem: return kInSystemMemory;
    // The first two entries leave out `System`, so this pool does not spill into system memory as
    // `VideoThenSystem` may.
    case ResourcePool::Video: return std::span(kVisibleFirst).first(2);
    case ResourcePool::HiddenVideo: return std::span(kHiddenFirst).first(1);
    case ResourcePool::VideoThenSystem: return kVisibleFirst;
    case ResourcePool::HiddenVideoFirst: return kHiddenFirst;
    default: return {};
  }
}

AccountingType AccountingTypeOf(const HwResourceDesc& desc) {
  if (desc.sampleMode > 1 && desc.kind == ResourceKind::DepthTarget) return AccountingType::MultisampleDepth;
  if (desc.sampleMode > 1 && desc.kind == ResourceKind::ColorTarget) return AccountingType::MultisampleColor;
  // The cast relies on both enumerations giving the remaining kinds the same values; a kind added
  // to one has to match in the other.
  return static_cast<AccountingType>(desc.kind);
}

bool WantsFormatBlock(const HwResourceDesc& desc) {
  return desc.tileMode == TileMode::TiledFastClear && desc.pool != ResourcePool::Client &&
         (desc.kind == ResourceKind::DepthTarget || desc.kind == ResourceKind::ColorTarget);
}

bool ClearsFast(const hw::FormatBlock& block) { return block.words[11] != 0 || block.words[12] != 0; }

}  // namespace

ResourceResult HwSurface::initialize(HwContext& context, SurfaceFormat format, SurfaceExtent extent) {
  if (!IsSampleCountSupported(context.device(), desc_.sampleMode)) return ResourceResult::Unsupported;

  SurfaceLayoutRequest request = LayoutRequestFor(context.caps(), desc_, format, extent);
  // The request carries a pointer to the member, which `layOut` reads again after the layer has
  // filled it.
  if (WantsFormatBlock(desc_)) request.formatBlock = &formatBlock_.emplace();
  const SurfaceLayoutResult layout = layOut(context, request);
  if (layout.size == 0) return ResourceResult::NoLayout;
  return allocateStorage(context, layout);
}

SurfaceLayoutResult HwSurface::layOut(HwContext& context, const SurfaceLayoutRequest& request) {
  SurfaceDescription& description = copies_[0];
  const SurfaceLayoutResult layout =
      context.layer().surface.computeSurfaceLayout(context.layerContext(), request, description.levels);
  hw::TakeRequestedShape(description, request);
  description.isSigned |= desc_.forceFloat;
  description.numberFormat = desc_.numberFormat;

  // `desc_` ends up with what was granted, not what was asked: without a block, or with both
  // tested words 0, the tile mode follows from the tiling of level 0.
  const bool clearsFast = formatBlock_ && ClearsFast(*formatBlock_);
  desc_.tileMode = clearsFast ? TileMode::TiledFastClear : TileModeOf(description.levels[0].tiling);
  storageSize_ = layout.size;
  adapterStamp_ = context.lostCount();
  return layout;
}

ResourceResult HwSurface::allocateStorage(HwContext& context, const SurfaceLayoutResult& layout) {
  if (desc_.pool == ResourcePool::Client) {
    // The size is the layout's, padding included, so the client's memory has to be at least that
    // large.
    storage_ = context.kernelContext().wrapClientMemory({desc_.clientMemory, layout.size});
  } else if (const auto placements = PlacementsOf(desc_.pool); !placements.empty()) {
    storage_ = context.allocateWithRetry({.size = layout.size,
                                          .alignment = layout.alignment,
                                          .alignmentOffset = layout.alignmentOffset,
                                          .placements = placements,
                                          .accountingClass = static_cast<AccountingClass>(desc_.accountingClass),
                                          .accountingType = AccountingTypeOf(desc_),
                                          .displayable = desc_.layoutOption == Orientation::TopDownDisplayable});
  }
  // A pool without placements ends here too, as nothing was allocated for it.
  if (!storage_) return ResourceResult::OutOfMemory;
  copies_[0].memory = storage_->description().address();
  return ResourceResult::Ok;
}

hw::HwRect HwSurface::originRect(const HwContext&, uint32_t) const {
  return {0, 0, static_cast<int32_t>(width()), static_cast<int32_t>(height())};
}

void HwSurface::borrowLayout(const HwResource& other) {
  // Saved at the first borrowing only: after borrowing from A and then from B, `restoreLayout`
  // brings back the surface's own tiling and not A's.
  if (!ownTiling_) ownTiling_ = description().levels[0].tiling;
  for (SurfaceDescription& copy : copies_) copy.levels[0].tiling = other.description().levels[0].tiling;
}

void HwSurface::restoreLayout() {
  if (!ownTiling_) return;
  for (SurfaceDescription& copy : copies_) copy.levels[0].tiling = *ownTiling_;
  ownTiling_.reset();
}

void HwSurface::releaseStorage() {
  // What may refer to the storage goes before the storage itself, and the base class then clears
  // the addresses.
  kept_.reset();
  mapping_.reset();
  staging_.reset();
  storage_.reset();
  HwResource::releaseStorage();
}

bool HwSurfaceAlias::initialize(HwContext& context, uint64_t byteOffset, SurfaceFormat format, SurfaceExtent extent) {
  const AllocationNode* storage = source_->getStorage();
  SurfaceLayoutRequest request = LayoutRequestFor(context.caps(), desc_, format, extent);
  if (!storage || request.samples == 0) return false;

  // The alias copies the source's address below, so that has to be current.
  source_->refresh(context);
  const SurfaceDescription& source = source_->description();
  // The same bytes have to be read with the tiling they were written in.
  if (desc_.tileMode == TileMode::Tiled || desc_.tileMode == TileMode::TiledFastClear)
    request.tiling = source.levels[0].tiling;
  layOut(context, request);

  SurfaceDescription& own = copies_[0];
  own.memory = source.memory.advanced(byteOffset);
  const auto& swizzles = source.levels[0].swizzle;
  // Set after `layOut`, which writes the levels. The index wraps: with 8 swizzles, slice 10 takes
  // entry 2.
  if (!own.levels[0].tiling.isLinear()) own.levels[0].swizzle[0] = swizzles[source.slice % swizzles.size()];
  desc_.pool = source_->desc().pool;

  // Padding may reach past the source's memory, as it does behind the last row of a pixel buffer; texels may not.
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(format);
  // Counts up to the last texel, not the last pitch: 100 by 50 single-texel elements of 4 bytes at
  // pitch 128 need 49 * 128 + 100 = 6372 elements, or 25,488 bytes. A height of 0 counts as one
  // row, so `rows - 1` cannot wrap.
  const uint64_t rows = DivideRoundingUp(std::max(extent.height, 1u), info.blockHeight);
  const uint64_t elements = (rows - 1) * pitch() + DivideRoundingUp(extent.width, info.blockWidth);
  const uint64_t room = storage->description().size;
  // The offset is compared first, as `room - own.memory.offset` would wrap if it were larger.
  if (own.memory.offset > room || elements * info.bytesPerElement() > room - own.memory.offset) return false;
  storageSize_ = std::min(storageSize_, room - own.memory.offset);
  return true;
}

void HwSurfaceAlias::releaseStorage() {
  HwSurface::releaseStorage();
  // The reference to the source goes last, after the alias has let go of its own mappings and
  // addresses.
  source_.reset();
}

}  // namespace vek::device
