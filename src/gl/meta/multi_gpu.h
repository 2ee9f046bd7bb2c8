#pragma once

#include "gl/meta/meta_draw.h"

// Linked GPUs each have their own copy of a surface in video memory. With one GPU all of this does nothing.

namespace vek::gl {

/// The peer table that ends a transfer of colour from one GPU to another.
inline constexpr uint32_t kColorPeerTable = 2;

/// Tells the kernel and the hardware how the GPUs share the work.
void SetMetaMultiGpuMode(const context::ContextLinks& context, uint32_t mode, bool skip);

/// Makes the GPUs of one mask wait for those of the other.
void WaitBetweenGpus(device::HwContext& hw, uint32_t waiting, uint32_t signalling);

/// Carries a rectangle from the GPUs that hold the source's contents to the destination on those that draw now.
/// Unless forced, a destination that is current there is left alone.
bool SyncRectToGpus(const context::ContextLinks& context, const device::GpuSurfaceRef& source,
                    const device::GpuSurfaceRef& destination, const hw::HwRect& rect, bool force = false);

/// Brings the whole of a drawable to the GPUs that read now. The sync marks the surface as theirs, so carrying only the
/// rectangle of one read would leave the rest of it stale there for every later read.
bool SyncWholeDrawable(const context::ContextLinks& context, const device::GpuSurfaceRef& surface);

/// Carries a rectangle of a depth target's depth and stencil from the GPUs in `holders` to the others. It is expanded
/// from its companions where it was drawn and drawn anew where it goes, so that each GPU's tiles and hierarchical
/// depth describe its own copy.
bool SyncDepthToGpus(const context::ContextLinks& context, const TargetSurfaces& depth, const hw::HwRect& rect,
                     uint32_t holders);

/// Video memory holds a copy of the surface for each GPU, which a write on every GPU fills alike; the one copy in
/// system memory is written once.
uint32_t GpusThatWrite(const context::ContextLinks& context, const device::GpuSurface& destination);

/// The one copy in system memory that `writers` have just written is read by any GPU from now on: each waits for the
/// writers other than itself. Surfaces in video memory, of which each GPU has its own copy, need no wait.
void LetEveryGpuRead(const context::ContextLinks& context, const device::GpuSurface& written, uint32_t writers);

/// What the GPUs that hold `surface` have of a rectangle goes to the other GPUs' copies of it, so that a frame that
/// another GPU draws reads it too. The depth and stencil of a depth target go as `SyncDepthToGpus` carries them.
bool MakeValidOnEveryGpu(const context::ContextLinks& context, const device::GpuSurfaceRef& surface,
                         const hw::HwRect& rect);
/// The same for what the GPUs that draw now have just written.
bool ShareWithOtherGpus(const context::ContextLinks& context, const device::GpuSurfaceRef& surface,
                        const hw::HwRect& rect);

/// Two views show one image where they are one surface, or show the same level and slice of one storage.
bool SameImage(const device::GpuSurface& a, const device::GpuSurface& b);

/// An image, of colour or of depth and stencil, that the GPUs drawing now have just written and let go. In a context
/// whose objects no other context sees, it reaches the other GPUs only at the next point where one of them may read it:
/// the change of the GPUs that draw (the next frame's turn), a flush, or an operation that runs on other GPUs too.
/// Until then `validGpuMask` says that the drawing GPUs alone hold it, so an image drawn and let go many times in one
/// turn is carried once. Elsewhere it is shared at once. Gives false, with GL_OUT_OF_MEMORY, where it could not be.
bool OweToOtherGpus(const context::ContextLinks& context, const TargetSurfaces& image);
/// The view of `image` that was owed last, whose mask tells which GPUs hold what was drawn; null where none is owed.
const device::GpuSurface* NewestOwedView(const context::ContextLinks& context, const device::GpuSurface& image);
/// Carries every owed image to the other GPUs. Called before anything that may read one of them on a GPU that does not
/// draw now. An image that finds no memory for the copy stays held by its GPUs alone, and the application is given
/// GL_OUT_OF_MEMORY.
void ShareOwedImages(const context::ContextLinks& context);

/// The surface as another GPU reaches the first GPU's copy of it, through the link aperture; the surface itself where
/// the link gives no view of it.
device::GpuSurfaceRef FirstGpuViewOf(device::HwContext& hw, const device::GpuSurfaceRef& surface);

/// In `kCombineImagesMode`: the first GPU's destination becomes the mean of both GPUs' sources.
bool CombineGpuImages(const context::ContextLinks& context, const device::GpuSurfaceRef& source,
                      const device::GpuSurfaceRef& destination, const hw::HwRect& rect);

}  // namespace vek::gl
