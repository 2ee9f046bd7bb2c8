// A window on linked GPUs: they take turns with the frames, or all draw each one and their images are averaged.

#include "config/settings.h"
#include "device/resource/resource_ops.h"
#include "gl/driver_context.h"
#include "gl/meta/accumulation.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/state/query_state.h"
#include "wp/surface/surface_operations.h"
#include "wp/surface/window_surface.h"

namespace vek::wp {

using context::WindowRect;

namespace {

using Color = std::array<float, 4>;
constexpr Color kRed = {1, 0, 0, 1};
constexpr Color kGreen = {0, 1, 0, 1};
constexpr Color kBlue = {0, 0, 1, 1};
constexpr Color kCyan = {0, 1, 1, 1};
constexpr Color kGpuColors[] = {kRed, kGreen, {1, 1, 0, 1}, {1, 0.5f, 0, 1}};

/// Marks are one cell of a 32 x 32 grid, in the second row and column from the top left.
context::WindowRect MarkCell(const context::WindowRect& extent) {
  const int width = extent.width / 32;
  const int height = extent.height / 32;
  return {width, extent.height - 2 * height, width, height};
}

}  // namespace

uint32_t wpWindowSurface::chooseMultiGpuMode() {
  // Frames take turns only among the GPUs that run the context's streams: a board of one that stands in for two has
  // no second GPU to draw them.
  gpus_.count = config::CurrentSettings.MultiGpuEnable ? std::min(device().gpuCount(), Hw().gpuCount()) : 1;
  if (gpus_.count <= 1) return 0;
  return config::CurrentSettings.ZentuMode != 0 ? config::CurrentSettings.ZentuMode : gpus_.requestedMode;
}

void wpWindowSurface::applyGpuMask(uint32_t mask) {
  gpus_.mask = mask;
  SetGpuMask(Context(), mask);
}

void wpWindowSurface::followFrameGpu() {
  if (gpus_.count > 1 && Context().drawSurface == this && gl::Meta(Context()).gpuMask != gpus_.mask)
    applyGpuMask(gpus_.mask);
}

void wpWindowSurface::takeFrameOfPresentingContext() {
  if (gpus_.mode != config::kAlternateFrames || !gpus_.byDriver || !sharesFrames()) return;
  const uint32_t drawn = gl::Meta(Context()).gpuMask;
  for (uint32_t turn = 0; turn < gpus_.count && gpus_.mask != drawn; ++turn)
    gpus_.mask = 1u << ++gpus_.frame % gpus_.count;
}

void wpWindowSurface::addressEveryGpu() {
  for (uint32_t gpu = 0; gpu < gpus_.count; ++gpu)
    Hw().layer().sync.emitPerGpuRegisterPairs(Hw().layerContext(), 1u << gpu, 0);
  Hw().flush();
}

void wpWindowSurface::setUpMultiGpu() {
  gpus_.mode = chooseMultiGpuMode();
  if (device().gpuCount() > 1) {
    applyGpuMask(gpus_.mode != 0 ? device::kAllGpusMask : device::kFirstGpuMask);
    gpus_.byLink = HasProperty(device::DeviceProperty::LinkMode);
    if (!gpus_.byLink) gl::SetMetaMultiGpuMode(Context(), 0, gpus_.mode != 0);
  }
  gl::SetQueryMultiGpuMode(*Context().queries, gpus_.mode);
}

void wpWindowSurface::reevaluateMultiGpu() {
  gpus_.mode = chooseMultiGpuMode();
  if (gpus_.mode == 0) {
    gpus_.byLink = gpus_.byDriver = gpus_.inWindows = false;
    if (device().gpuCount() <= 1) return;
    applyGpuMask(device::kFirstGpuMask);
    gl::SetMetaMultiGpuMode(Context(), 0, false);
    return;
  }
  gpus_.byDriver = gpus_.byDriver || !HasProperty(device::DeviceProperty::LinkMode);
  gpus_.byLink = !gpus_.byDriver;
  gl::SetMetaMultiGpuMode(Context(), gpus_.mode, gpus_.byDriver);
  if (gpus_.mode == config::kAlternateFrames && gpus_.byLink) addressEveryGpu();
  gpus_.pace = MakeRef<device::CrossGpuSignal>(Hw());
  gpus_.frame = 0;
  applyGpuMask(gpus_.mode == config::kAlternateFrames ? device::kFirstGpuMask : device::kAllGpusMask);
}

void wpWindowSurface::resetMultiGpu() {
  if (gpus_.count <= 1) return;
  if (std::exchange(gpus_.byLink, false) && gpus_.mode == config::kAlternateFrames) addressEveryGpu();
  if (std::exchange(gpus_.mode, 0) != 0) {
    gl::SetMetaMultiGpuMode(Context(), 0, gpus_.byDriver);
    applyGpuMask(device::kAllGpusMask);
  }
  gpus_.pace = nullptr;
  gl::SetQueryMultiGpuMode(*Context().queries, 0);
}

void wpWindowSurface::requestMultiGpu(MultiGpuRequest& request) {
  const uint32_t mode = request.combineFrames ? config::kCombinedFrames : config::kAlternateFrames;
  if (gpus_.count > 1) {
    drawsMarks_ = drawsSmallMarks_ = gpus_.byDriver = gpus_.inWindows = request.byDriver != 0;
    gpus_.requestedMode = mode;
    resizeBuffers();
  }
  request.gpuCount = static_cast<int32_t>(gpus_.count);
  request.granted = gpus_.mode == mode;
}

bool wpWindowSurface::isFrameOnPeer() const {
  return gpus_.mode == config::kAlternateFrames && gpus_.byDriver && gpus_.mask == device::kSecondGpuMask &&
         sharesFrames();
}

/// Through the window's own signal where it has one, which saves making one at each frame.
void wpWindowSurface::signalBetweenGpus(uint32_t waiting, uint32_t signalling) {
  if (!gpus_.pace) return gl::WaitBetweenGpus(Hw(), waiting, signalling);
  device::CrossGpuSignal& signal = *gpus_.pace;
  signal.waitingMask = signal.allGpusMask & waiting;
  signal.signallingMask = signal.allGpusMask & signalling;
  if (device::BeginHwQuery(Hw(), signal)) device::EndHwQuery(Hw(), signal);
}

void wpWindowSurface::presentMultiGpu() {
  if (!sharesFrames() || !gpus_.pace) return;
  resolveColor(false);
  if (gpus_.mode == config::kAlternateFrames) {
    drawGpuMark(gpus_.mask);
    signalBetweenGpus(gpus_.mask, 1u << (gpus_.frame + gpus_.count - 1) % gpus_.count);
    return;
  }

  const gl::SurfaceRegion back = gl::RegionOf({shown(false)}, extent());
  const gl::SurfaceRegion secondImage = gl::RegionOf({buffers_.helpers.combinedColor}, extent());
  const bool averages = gpus_.byDriver && secondImage.surface;
  SetGpuMask(Context(), device::kSecondGpuMask);
  drawGpuMark(device::kSecondGpuMask);
  if (averages) {
    // The second GPU's image goes into the first one's copy of the helper, which averages it with its own.
    signalBetweenGpus(device::kSecondGpuMask, device::kFirstGpuMask);
    CopyIntoRegion(Context(), gl::RegionOf({gl::FirstGpuViewOf(Hw(), secondImage.surface)}, extent()), back);
    Hw().flush();
  }
  SetGpuMask(Context(), device::kFirstGpuMask);
  drawGpuMark(device::kFirstGpuMask);
  signalBetweenGpus(device::kFirstGpuMask, device::kSecondGpuMask);
  if (averages) {
    gl::AverageSurfaceRegions(Context(), secondImage, back);
    Hw().flush();
  }
  SetGpuMask(Context(), gpus_.mask);
}

void wpWindowSurface::fetchFromPeer(const device::GpuSurfaceRef& source, const device::GpuSurfaceRef& destination) {
  SetGpuMask(Context(), device::kFirstGpuMask);
  source->validGpuMask = device::kSecondGpuMask;
  gl::SyncRectToGpus(Context(), source, destination, extent(), true);
  SetGpuMask(Context(), gpus_.mask);
  Hw().flush();
}

void wpWindowSurface::fetchFrameFromPeer(const device::GpuSurfaceRef& destination, bool right) {
  fetchFromPeer(shown(false, right), destination);
}

/// The frame that the second GPU is drawing goes on on the first. The samples of each eye are resolved into its image,
/// which goes to the first GPU's memory, and the first GPU's samples, which hold an older frame, take the image. Its
/// depth and stencil follow at the first command that needs them.
void wpWindowSurface::takeFrameFromPeer() {
  resolveColor(false);
  for (const bool right : {false, true}) {
    if (!shown(false, right)) continue;
    fetchFrameFromPeer(shown(false, right), right);
    SetGpuMask(Context(), device::kFirstGpuMask);
    takeSamplesFromTheImage(SlotOf(false, right));
    SetGpuMask(Context(), gpus_.mask);
  }
  if (!gdiMode_ && (visual_.depthBits != 0 || visual_.stencilBits != 0)) {
    if (depthHolders_ == 0) depthHolders_ = device::kSecondGpuMask;
    Context().driver->pendingValidation.set(gl::Validation::WindowDepth);
  }
}

/// Hands the next frame to the next GPU. The link takes the buffers in turn once all GPUs have had theirs; where the
/// driver hands the frames over, and at each frame that the display flips to, they change places as with one GPU.
bool wpWindowSurface::advanceAlternateFrame() {
  if (gpus_.mode != config::kAlternateFrames || !(gpus_.byLink || gpus_.byDriver)) return false;
  if (!gpus_.byDriver) {
    Hw().layer().sync.emitPerGpuRegisterPairs(Hw().layerContext(), 1u << gpus_.frame % gpus_.count,
                                              gpus_.frame >> 1 & 1);
    Hw().flush();
  }

  const uint32_t drew = gpus_.mask;
  applyGpuMask(1u << ++gpus_.frame % gpus_.count);
  if (!gpus_.byDriver) {
    shown(true)->validGpuMask = shown(false)->validGpuMask = gpus_.mask;
    if (gpus_.mask == device::kFirstGpuMask || presentsByFlip()) takeNextBackBuffer(false);
    return true;
  }
  takeNextBackBuffer(false);
  // The frame just shown is held by the GPU that drew it, or by the first one where the display shows it from there; a
  // read of it on the next GPU fetches it. The next GPU draws the back buffer anew.
  shown(true)->validGpuMask = presentsByFlip() || shown(true) == screens_[0] ? device::kFirstGpuMask : drew;
  // A right eye that no screen shows has its front where its frame was drawn. Each eye's back is drawn anew.
  if (showsRightEyeNowhere()) shown(true, true)->validGpuMask = drew;
  for (const bool right : {false, true})
    if (const device::GpuSurfaceRef& back = shown(false, right)) back->validGpuMask = gpus_.mask;
  // A window that swaps by copy keeps its back buffers, which the next GPU draws on, and its depth and stencil with
  // them. Those that the window shares with the desktop are the same memory for every GPU.
  if (swapByCopy_ && !presentsByFlip()) {
    for (const bool right : {false, true}) {
      const device::GpuSurfaceRef& back = shown(false, right);
      if (!back) continue;
      back->validGpuMask = drew;
      gl::SyncRectToGpus(Context(), back, back, extent(), true);
    }
    // A multisampled back buffer is drawn in its samples and resolved into the image that went to the next GPU. The
    // next GPU's samples still hold the frame that it drew before, which its next draw or read would resolve over
    // that image.
    takeSamplesFromTheImage(SlotOf(false, false));
    frontTakesTheBackImage();
    if (!gdiMode_) gl::SyncDepthToGpus(Context(), depthMode_ == 0 ? buffers_.depth : alternateDepth_, extent(), drew);
  }
  frontSamplesBehind_ = !phonyFront_;
  if (isFrontSelected()) takeFrontOntoThisGpu();
  // A window that swaps by exchange keeps its depth and stencil too, which the next frame's first command that needs
  // them brings over: most frames clear them first, and the copy would keep the GPUs from drawing their frames at once.
  if (!swapByCopy_ && !gdiMode_ && (visual_.depthBits != 0 || visual_.stencilBits != 0)) {
    if (depthHolders_ == 0) depthHolders_ = drew;
    Context().driver->pendingValidation.set(gl::Validation::WindowDepth);
  }
  // A swap leaves the accumulation buffer as it was, however the window swaps, and frames build on it in turn.
  if (buffers_.accum) {
    buffers_.accum->validGpuMask = drew;
    gl::SyncRectToGpus(Context(), buffers_.accum, buffers_.accum, extent(), true);
  }
  return true;
}

void wpWindowSurface::takeDepthOntoThisGpu(const context::WindowRect* replaced) {
  const uint32_t holders = std::exchange(depthHolders_, 0);
  if (holders == 0 || (holders & gpus_.mask) == gpus_.mask) return;
  const context::WindowRect whole = extent();
  if (replaced && replaced->x <= whole.x && replaced->y <= whole.y &&
      int64_t{replaced->x} + replaced->width >= int64_t{whole.x} + whole.width &&
      int64_t{replaced->y} + replaced->height >= int64_t{whole.y} + whole.height)
    return;
  gl::SyncDepthToGpus(Context(), depthMode_ == 0 ? buffers_.depth : alternateDepth_, whole, holders);
}

/// Each sample of a multisampled buffer takes its pixel's colour from the resolved image, which holds a picture that
/// another GPU drew; the detail between the samples is lost, as with depth.
void wpWindowSurface::takeSamplesFromTheImage(BufferSlot slot) {
  const SurfaceColorBuffer& buffer = color(slot);
  if (depthMode_ != 0 || !buffer.hasOwnSamples()) return;
  CopyIntoRegion(Context(), gl::RegionOf(buffer.target, extent()), gl::RegionOf({buffer.resolved}, extent()));
}

/// A front buffer with samples of its own had the frame copied into them on the GPU that drew it, and its resolved
/// image there still holds the frame before. This GPU's resolved image takes the frame from the back, which all GPUs
/// hold now; the samples take it from there when the front is drawn to or read.
void wpWindowSurface::frontTakesTheBackImage() {
  if (phonyFront_ || depthMode_ != 0) return;
  for (const bool right : {false, true}) {
    const SurfaceColorBuffer& front = color(SlotOf(true, right));
    if (!front.hasOwnSamples() || !shown(false, right)) continue;
    CopyIntoRegion(Context(), gl::RegionOf({front.resolved}, extent()), gl::RegionOf({shown(false, right)}, extent()));
    front.resolved->validGpuMask = gpus_.mask;
  }
}

/// The front buffer of a window whose frames take turns was last written at a swap, by the GPU that drew that frame.
/// A GPU that draws to it, or shows what was drawn there, starts from that image: draws to a window's buffers do not
/// tell which GPU holds them, so its own stale copy would otherwise go to the screen, or replace what it drew.
void wpWindowSurface::takeFrontOntoThisGpu() {
  if (gpus_.mode != config::kAlternateFrames || !gpus_.byDriver || !sharesFrames()) return;
  if (phonyFront_ && !drawsIntoShownFront()) return;
  for (const bool right : {false, true})
    if (const device::GpuSurfaceRef& front = shown(true, right)) gl::SyncRectToGpus(Context(), front, front, extent());
  // A multisampled front is drawn in its samples, and resolved over its image when it goes to the screen: this GPU's
  // samples, which hold an older frame, start from the image of the frame that the swap showed.
  if (!std::exchange(frontSamplesBehind_, false)) return;
  for (const bool right : {false, true}) takeSamplesFromTheImage(SlotOf(true, right));
}

void wpWindowSurface::drawMark(const device::GpuSurfaceRef& surface, const context::WindowRect& rect,
                               const Color& color) {
  if (drawsMarks_ && surface && rect.width > 0 && rect.height > 0)
    gl::FillSurfaceRect(Context(), {surface}, rect, {color[0], color[1], color[2], color[3]});
}

void wpWindowSurface::drawGpuMark(uint32_t gpuMask) {
  context::WindowRect mark = MarkCell(extent());
  Color color = gpuMask == device::kFirstGpuMask ? kRed : kGreen;
  if (gpus_.mode == config::kCombinedFrames) {
    if (gpuMask != device::kFirstGpuMask) mark.x += mark.width / 2;
  } else if (drawsSmallMarks_) {
    mark = {0, rect_.height - 1, 1, 1};
  } else {
    const uint32_t gpu = gpus_.frame % gpus_.count;
    mark.width /= 3;
    mark.x += static_cast<int>(gpu) * mark.width;
    color = gpu == 0 && gpus_.byDriver ? kCyan : kGpuColors[gpu % std::size(kGpuColors)];
  }
  drawMark(shown(false), mark, color);
}

void wpWindowSurface::drawStereoMarks(bool front) {
  if (!visual_.stereo || !dualScreen_) return;
  const context::WindowRect cell = MarkCell(extent());
  drawMark(shown(front), cell, kRed);
  drawMark(shown(front, true), {cell.x + cell.width / 2, cell.y + cell.height / 2, cell.width, cell.height}, kBlue);
}

}  // namespace vek::wp
