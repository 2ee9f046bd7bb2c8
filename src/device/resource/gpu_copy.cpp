/*
 * Copies bytes and surfaces in GPU memory, on the copy engine where state, alignment and layout
 * allow it and otherwise on the command processor. The two run side by side, so order comes from
 * waits written into the command stream, and dirty marks in the bound render state remember which
 * waits are written and which are owed. An engine copy can leave `DmaPending` behind, which makes
 * a later command processor copy wait for it. `CopyTiledSurface` refuses what the engine cannot
 * do, while `CopyGpuMemory` falls back.
 */
#include "device/resource/gpu_copy.h"

#include <algorithm>
#include <optional>

#include "base/bits.h"
#include "device/state/render_state.h"
#include "hw/chip/tiling/surface_layout.h"

namespace vek::device {

using hw::HwRect;
using hw::SurfaceAddressRef;
using hw::SurfaceDescription;

namespace {

/// Writes a wait unless the bound state says that it has been written since the last draw.
void SyncOnce(HwContext& context, HwDirty mark, uint32_t syncFlags) {
  // Of two copies with no draw between them, the first writes the wait and sets the mark, and the
  // second returns here. With no state bound nothing can remember the wait, so it is written each
  // time.
  HwRenderState* state = context.boundState();
  if (state && state->validation().dirty.any(mark)) return;
  context.emitCacheFlushSync(syncFlags);
  if (state) state->markDirty(mark);
}

void WaitForDmaCopies(HwContext& context) {
  HwRenderState* state = context.boundState();
  if (state && state->validation().dirty.take(HwDirty::DmaPending))
    context.emitCacheFlushSync(hw::sync_flags::k3dWaitsForDma);
}

void CopyBytes(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
               uint64_t bytes) {
  // `CopySplit` passes 0 for an end that is already aligned.
  if (bytes != 0) context.layer().surface.copyMemoryCp(context.layerContext(), bytes, source, destination);
}

/// The copy engine takes the aligned middle, and the command processor the two ends.
void CopySplit(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
               uint64_t bytes, Flags<CopyFlag> flags) {
  const hw::SurfaceCaps& caps = context.caps().surface;
  // One head aligns both sides only because `CopyGpuMemory` has checked that the addresses have
  // equal remainders. With both alignments 64, 1000 bytes from 0x1010 split into a head of 48, a
  // middle of 896 and a tail of 56 that starts at 944. The minimum keeps `bytes - head` from
  // wrapping when the copy ends before the first boundary.
  const uint64_t head = std::min(bytes, AlignUp(source.gpuAddress(), caps.dmaAddressAlignment) - source.gpuAddress());
  const uint64_t middle = AlignDown(bytes - head, caps.dmaSizeAlignment);
  const uint64_t tailStart = head + middle;

  if (flags.any(CopyFlag::DmaWaitsForDraws))
    SyncOnce(context, HwDirty::DmaWaitsForDraws, hw::sync_flags::kAfterRendering | hw::sync_flags::kDmaWaitsFor3d);
  CopyBytes(context, source, destination, head);
  context.layer().surface.dmaCopyLinear(context.layerContext(), middle, source.advanced(head),
                                        destination.advanced(head));
  CopyBytes(context, source.advanced(tailStart), destination.advanced(tailStart), bytes - tailStart);
  // Only a mark: the wait is written when something takes it, so several engine copies in a row
  // can share one.
  if (flags.any(CopyFlag::DrawsWaitForDma)) context.state().markDirty(HwDirty::DmaPending);
}

/// The copy engine moves tiled surfaces a whole row of elements of these sizes at a time, up to these pitches.
constexpr bool IsTiledCopyElement(uint32_t bytes) { return bytes == 4 || bytes == 8 || bytes == 16; }
constexpr uint32_t kMaxTiledCopySide = 8192;

/// Its elements, one for one, and all of them: the surface has no padding, no swizzle and no second level in the way,
/// and shares no tile with another slice.
bool IsWholeTiledSurface(const HwResource& surface, const HwRect& rect) {
  const SurfaceDescription& description = surface.description();
  const hw::SurfaceLevelRecord& level = description.levels[0];
  const auto mode = static_cast<yolt::ArrayMode>(level.tiling.arrayMode);
  // A surface 1900 wide with a pitch of 1920 fails here, as its padding would be taken for
  // elements; one 1920 wide with that pitch passes this test.
  return !level.tiling.isLinear() && !yolt::IsThick(mode) && description.slice == 0 && level.offset == 0 &&
         level.swizzle[0] == 0 && level.pitch % 8 == 0 && level.pitch == description.width &&
         level.height == description.height && rect.x == 0 && rect.y == 0 &&
         rect.width == static_cast<int32_t>(description.width) &&
         rect.height == static_cast<int32_t>(description.height) && description.width <= kMaxTiledCopySide &&
         description.height <= kMaxTiledCopySide;
}

/// The rectangle of a linear surface as a surface of its own, which the copy engine walks a row at a time.
std::optional<SurfaceDescription> LinearPart(const HwResource& surface, const HwRect& rect) {
  const SurfaceDescription& whole = surface.description();
  const hw::SurfaceLevelRecord& level = whole.levels[0];
  const uint64_t elementBytes = GetSurfaceFormatInfo(whole.format).bytesPerElement();
  // The sums are made in 64 bits, since two large `int32_t` values could overflow. Refusing empty
  // rectangles also keeps `rect.height - 1` below from wrapping.
  if (!level.tiling.isLinear() || rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
      int64_t{rect.x} + rect.width > level.pitch || int64_t{rect.y} + rect.height > level.height)
    return std::nullopt;
  // With 4-byte elements, pitch 256 and level offset 0, a 100 by 3 rectangle at (16, 2) starts at
  // byte 2112 and ends at 4560. The last row counts its width and not the pitch, so a rectangle in
  // the final row may end where the storage does.
  const uint64_t first = level.offset + (uint64_t(rect.y) * level.pitch + uint64_t(rect.x)) * elementBytes;
  const uint64_t end = first + (uint64_t(rect.height - 1) * level.pitch + uint64_t(rect.width)) * elementBytes;
  if (end > surface.storageSize()) return std::nullopt;
  SurfaceDescription part = whole;
  part.memory = whole.memory.advanced(first);
  // `first` already contains the level's offset, which would otherwise count twice. The pitch
  // stays that of the whole surface, so that each row still steps over what lies beside the
  // rectangle.
  part.levels[0].offset = 0;
  part.levels[0].unpaddedWidth = static_cast<uint32_t>(rect.width);
  part.width = static_cast<uint32_t>(rect.width);
  part.height = static_cast<uint32_t>(rect.height);
  return part;
}

bool CanCopyOnEngine(const HwContext& context, const HwResource& source, const HwResource& destination) {
  // The slices of volumes, arrays and cube maps may share their tiles.
  const auto plain = [](const HwResource& surface) {
    const SurfaceDescription& description = surface.description();
    // One copy per resource, because the engine is given the description of GPU 0 alone.
    return surface.inGpuMemory() && !surface.isCompanion() && surface.copyCount() == 1 && description.samples == 1 &&
           description.shape == hw::SurfaceShape::Flat && description.depth == 1;
  };
  const hw::SurfaceEntries& layer = context.layer().surface;
  return context.hasDmaStream() && context.boundState() && layer.dmaCopyTiledToLinear.installed() &&
         layer.dmaCopyLinearToTiled.installed() && plain(source) && plain(destination) &&
         source.format() == destination.format() &&
         IsTiledCopyElement(GetSurfaceFormatInfo(source.format()).bytesPerElement());
}

}  // namespace

bool CopyTiledSurface(HwContext& context, HwResource& source, const HwRect& from, HwResource& destination,
                      const HwRect& to) {
  if (from.width != to.width || from.height != to.height || !CanCopyOnEngine(context, source, destination))
    return false;
  // Both come before the descriptions are read: `LinearPart` copies the address, which would be
  // out of date if memory had moved.
  source.refresh(context);
  destination.refresh(context);
  const bool fromTiled = IsWholeTiledSurface(source, from);
  // Exactly one side must be linear. If both are tiled, `LinearPart` refuses the destination; if
  // both are linear, neither test for a whole tiled surface holds. Either way the result is empty
  // and no copy is written.
  const std::optional<SurfaceDescription> linear = fromTiled                              ? LinearPart(destination, to)
                                                   : IsWholeTiledSurface(destination, to) ? LinearPart(source, from)
                                                                                          : std::nullopt;
  if (!linear) return false;

  context.kernelContext().markActive();
  SyncOnce(context, HwDirty::DmaWaitsForDraws, hw::sync_flags::kAfterRendering | hw::sync_flags::kDmaWaitsFor3d);
  const hw::SurfaceEntries& layer = context.layer().surface;
  if (fromTiled)
    layer.dmaCopyTiledToLinear(context.layerContext(), source.description(), *linear);
  else
    layer.dmaCopyLinearToTiled(context.layerContext(), *linear, destination.description());
  context.state().markDirty(HwDirty::DmaPending);
  return true;
}

void CopyGpuMemory(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
                   uint64_t bytes, Flags<CopyFlag> flags) {
  const hw::SurfaceCaps& caps = context.caps().surface;
  // Addresses with different remainders cannot be aligned by one head: with an alignment of 64,
  // 0x1010 and 0x2050 both leave 16 and may use the engine, but 0x1010 and 0x2000 may not.
  if (flags.any(CopyFlag::AllowDma) && context.hasDmaStream() && context.boundState() &&
      source.gpuAddress() % caps.dmaAddressAlignment == destination.gpuAddress() % caps.dmaAddressAlignment)
    return CopySplit(context, source, destination, bytes, flags);

  // The command processor may read what an earlier engine copy is still writing, so the owed wait
  // goes in first.
  WaitForDmaCopies(context);
  const auto& dwordCopy = context.layer().surface.copyMemoryCpDwords;
  const auto aligned = [&](uint64_t value) { return value % caps.dwordCopyAlignment == 0; };
  if (flags.any(CopyFlag::AllowDwordCopy) && dwordCopy.installed() && aligned(bytes) && aligned(source.gpuAddress()) &&
      aligned(destination.gpuAddress())) {
    // The dword path needs this check, once between draws; the byte path below goes without it.
    SyncOnce(context, HwDirty::CopyChecked, hw::sync_flags::kForceCopyCheck);
    dwordCopy(context.layerContext(), bytes, source, destination);
  } else {
    CopyBytes(context, source, destination, bytes);
  }
  // The copy engine has not waited for this one.
  if (HwRenderState* state = context.boundState()) state->validation().dirty.clear(HwDirty::DmaWaitsForDraws);
}

void OrderCopyAfterDraws(HwContext& context) {
  context.kernelContext().markActive();
  // The mark serves twice: it stops a second call before the next draw from repeating the wait,
  // and it tells that draw that copies came before it.
  SyncOnce(context, HwDirty::CopiesPending, hw::sync_flags::kAfterRendering);
}

}  // namespace vek::device
