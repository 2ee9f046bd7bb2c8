#include "device/resource/gpu_copy.h"

#include <algorithm>

#include "base/bits.h"
#include "device/state/render_state.h"

namespace vek {
namespace {

/// Writes a wait unless the bound state says that it has been written since the last draw.
void SyncOnce(HwContext& context, HwDirty mark, uint32_t syncFlags) {
  HwRenderState* state = context.boundState();
  if (state && state->validation().dirty.any(mark)) return;
  context.emitCacheFlushSync(syncFlags);
  if (state) state->markDirty(mark);
}

void WaitForDmaCopies(HwContext& context) {
  HwRenderState* state = context.boundState();
  if (state && state->validation().dirty.take(HwDirty::DmaPending))
    context.emitCacheFlushSync(sync_flags::k3dWaitsForDma);
}

void CopyBytes(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
               uint64_t bytes) {
  if (bytes != 0) context.layer().surface.copyMemoryCp(context.layerContext(), bytes, source, destination);
}

/// The copy engine takes the aligned middle, and the command processor the two ends.
void CopySplit(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
               uint64_t bytes, Flags<CopyFlag> flags) {
  const SurfaceCaps& caps = context.caps().surface;
  const uint64_t head = std::min(bytes, AlignUp(source.gpuAddress(), caps.dmaAddressAlignment) - source.gpuAddress());
  const uint64_t middle = AlignDown(bytes - head, caps.dmaSizeAlignment);
  const uint64_t tailStart = head + middle;

  if (flags.any(CopyFlag::DmaWaitsForDraws))
    SyncOnce(context, HwDirty::DmaWaitsForDraws, sync_flags::kAfterRendering | sync_flags::kDmaWaitsFor3d);
  CopyBytes(context, source, destination, head);
  context.layer().surface.dmaCopyLinear(context.layerContext(), middle, source.advanced(head),
                                        destination.advanced(head));
  CopyBytes(context, source.advanced(tailStart), destination.advanced(tailStart), bytes - tailStart);
  if (flags.any(CopyFlag::DrawsWaitForDma)) context.state().markDirty(HwDirty::DmaPending);
}

}  // namespace

void CopyGpuMemory(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
                   uint64_t bytes, Flags<CopyFlag> flags) {
  const SurfaceCaps& caps = context.caps().surface;
  if (flags.any(CopyFlag::AllowDma) && context.hasDmaStream() && context.boundState() &&
      source.gpuAddress() % caps.dmaAddressAlignment == destination.gpuAddress() % caps.dmaAddressAlignment)
    return CopySplit(context, source, destination, bytes, flags);

  WaitForDmaCopies(context);
  const auto& dwordCopy = context.layer().surface.copyMemoryCpDwords;
  const auto aligned = [&](uint64_t value) { return value % caps.dwordCopyAlignment == 0; };
  if (flags.any(CopyFlag::AllowDwordCopy) && dwordCopy.installed() && aligned(bytes) && aligned(source.gpuAddress()) &&
      aligned(destination.gpuAddress())) {
    SyncOnce(context, HwDirty::CopyChecked, sync_flags::kForceCopyCheck);
    dwordCopy(context.layerContext(), bytes, source, destination);
  } else {
    CopyBytes(context, source, destination, bytes);
  }
  // The copy engine has not waited for this one.
  if (HwRenderState* state = context.boundState()) state->validation().dirty.clear(HwDirty::DmaWaitsForDraws);
}

void OrderCopyAfterDraws(HwContext& context) {
  context.kernelContext().markActive();
  SyncOnce(context, HwDirty::CopiesPending, sync_flags::kAfterRendering);
}

}  // namespace vek
