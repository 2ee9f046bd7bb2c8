/*
 * Wraps work that the resources, the kernel and the hardware layer carry out with the ordering and
 * state it needs. Copies and uploads that touch GPU memory are first ordered behind the draws,
 * then left to the resource itself. A frame is shown either by handing its allocation to the
 * kernel or by flip commands written through the layer. The flip state lives in the context and in
 * the display's borrowed layout, and the two change together once the kernel has answered.
 */
#include "device/resource/resource_ops.h"

#include "base/scope.h"
#include "device/capture_log/pm4_log.h"
#include "device/resource/companion_buffer.h"
#include "device/resource/gpu_copy.h"
#include "device/state/render_state.h"

namespace vek::device {

using hw::HwRect;

namespace {

// Class 0 is left for a context that does not flip, as `SetFlipSurface` stores it. Each bound
// belongs to the smaller class: a pitch of 1024 gives 3, 1025 gives 4.
uint32_t FlipSizeClassOf(uint32_t pitch) { return pitch <= 640 ? 1 : pitch <= 800 ? 2 : pitch <= 1024 ? 3 : 4; }

}  // namespace

void CopyHwResource(HwContext& context, HwResource& source, HwResource& destination, const ByteCopy& copy) {
  if (source.inGpuMemory() || destination.inGpuMemory()) OrderCopyAfterDraws(context);
  destination.copyFrom(context, source, copy);
}

ResourceResult UploadToHwResource(HwContext& context, HwResource& resource, const RectUpload& upload) {
  // Only the destination counts here, as the pixels come from the processor's memory.
  if (resource.inGpuMemory()) OrderCopyAfterDraws(context);
  return resource.writeRect(context, upload);
}

HwRect GetHwSurfaceRect(const HwResource& resource) {
  const SurfaceOrigin origin = resource.bufferOrigin();
  return {origin.x, origin.y, static_cast<int32_t>(resource.width()), static_cast<int32_t>(resource.height())};
}

HwRect GetHwResourceRect(const HwContext& context, const HwResource& resource) {
  HwRect rect = resource.originRect(context);
  // With a height of 600, a rectangle at y 100 that is 200 high comes out at y 300.
  if (resource.isTopDown()) rect.y = static_cast<int32_t>(resource.height()) - rect.height - rect.y;
  return rect;
}

void ResetCompanion(HwContext& context, HwResource& companion) {
  // The check makes the downcast valid; for any other resource the call does nothing.
  if (companion.isCompanion()) static_cast<CompanionBuffer&>(companion).reset(context);
}

void FastClearCompanion(HwContext& context, HwResource& companion) {
  if (companion.isCompanion()) static_cast<CompanionBuffer&>(companion).fastClear(context);
}

void PresentSurfaceThroughKernel(HwContext& context, HwResource& surface, const HwRect* drawArea) {
  if (!surface.getStorage()) return;
  {
    // Lives until the kernel call is over, because `image` points into the mapped pixels. The
    // scope ends before the flush below.
    std::optional<ResourceMapping> mapping;
    if (drawArea) mapping.emplace(context, surface, MapMode::Read);
    // A mapping that fails does not stop the present: the kernel is still told of the frame, just
    // without pixels to draw.
    const bool draws = mapping && *mapping;
    const PresentImage image{draws ? *drawArea : HwRect(), surface.pitch(), draws ? mapping->data() : nullptr};
    Pm4LogPresent(context.kernel(), *surface.getStorage());
    if (!context.kernel().presentAllocation(*surface.getStorage()->allocation, draws ? &image : nullptr))
      context.flushStatus.set(FlushStatus::DrawableChanged);
  }
  if (context.device().options.vcamMode) {
    const ScopedValue marked(context.endsPresent, true);
    context.flush();
  }
}

uint32_t SetFlipSurface(HwContext& context, HwResource& display, const HwResource& surface, uint32_t target) {
  // Cleared before the checks, so that a refusal leaves no size class from an earlier flip chain.
  context.flipSizeClass = 0;
  if (target != 0 && (surface.format() != display.format() || surface.pitch() != display.pitch())) return 0;

  // What has been recorded was meant for the display as it is now.
  context.flush();
  const uint32_t handle =
      context.kernel().contextControl(target, surface.description().levels[0].tiling, surface.pitch());
  // A refused request leaves the display's layout as it was. For target 0 a handle of 0 is the
  // expected answer, and goes on to restore the layout.
  if (target != 0 && handle == 0) return 0;

  context.flipping = handle != 0;
  if (context.flipping) {
    display.borrowLayout(surface);
    context.flipSizeClass = FlipSizeClassOf(surface.pitch());
  } else {
    display.restoreLayout();
  }
  return handle;
}

bool DisplayCanShow(HwContext& context, HwResource& surface) {
  // The kernel may have moved it since it was last named.
  surface.refresh(context);
  return !context.layer().sync.displayCannotReach(context.layerContext(), surface.description());
}

void EmitFlip(HwContext& context, HwResource& surface, bool overlay, bool waitForBlank, uint32_t displays) {
  const hw::SyncEntries& sync = context.layer().sync;
  // The kernel would have a flip in a stream that draws to the window skipped if the window moved.
  context.setTargetTraits({});
  // Comes before the layer reads the description, so that the flip names the surface's present
  // address.
  surface.refresh(context);
  (overlay ? sync.emitDisplayAddressB : sync.emitDisplayAddressA)(context.layerContext(), &surface.description(),
                                                                  displays, waitForBlank);
}

void RequestPeerTransfer(HwContext& context, uint32_t sourceMask, uint32_t destinationMask, uint32_t table) {
  if (!context.device().adapterInfo.multiGpu.hasPeerTables || sourceMask == 0 || destinationMask == 0) return;
  const PeerTable commands = context.kernel().lookupPeerTable(sourceMask, destinationMask, table);
  if (!commands.values.empty()) context.layer().sync.emitPredicatedDwords(context.layerContext(), commands.values);
}

}  // namespace vek::device
