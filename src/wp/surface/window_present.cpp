// How a window surface's images reach the screen: the swap, flipping, and drawing to the front buffer.

#include <algorithm>

#include "behaviour/app_hooks.h"
#include "config/application.h"
#include "config/settings.h"
#include "device/resource/hw_resource.h"
#include "device/resource/resource_ops.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "trace/servers/perf_tool.h"
#include "wp/surface/surface_operations.h"
#include "wp/surface/window_surface.h"

namespace vek::wp {

using context::WindowRect;

namespace {

void Copy(const gl::TargetSurfaces& destination, const context::WindowRect& to, const device::GpuSurfaceRef& source,
          const context::WindowRect& from, CopyKind kind = CopyKind::Color) {
  if (destination && source && destination.surface != source && from.width > 0 && from.height > 0)
    CopyIntoRegion(*context::CurrentContextRoot(), gl::RegionOf(destination, to), gl::RegionOf({source}, from), kind);
}

}  // namespace

void wpWindowSurface::addSwapHint(const context::WindowRect& rect) {
  const context::WindowRect old = swapHint_.value_or(rect);
  swapHint_ = context::WindowRect::Between(std::min(old.x, rect.x), std::min(old.y, rect.y),
                                           std::max(int64_t{old.x} + old.width, int64_t{rect.x} + rect.width),
                                           std::max(int64_t{old.y} + old.height, int64_t{rect.y} + rect.height),
                                           INT32_MAX, INT32_MAX);
}

context::WindowRect wpWindowSurface::rectToPresent() const {
  if (!swapHint_ || interleavedStereo_) return extent();
  const context::WindowRect whole = extent();
  return swapHint_->within(whole.width, whole.height);
}

void wpWindowSurface::swap() {
  // Nothing may have been drawn since the window last changed.
  requery(true);
  if (!screens_[0]) return;
  tryEnterFlip();
  takeFrameOfPresentingContext();
  const bool triple = flipping_ && gpus_.count <= 1 && thirdBuffers_[0];
  const bool flips = presentsByFlip();
  presentMultiGpu();
  if (config::CurrentSettings.SkipPresent) return;

  if (flips && triple) Hw().flushCachesForPresent();
  if (!flips && pacing_.waitsForBlank())
    Hw().presentRect({rect_.x, screenRect_.height - rect_.y - rect_.height, rect_.width, rect_.height});
  present(false);
  if (!gdiMode_ && swapByCopy_ && !presentsByFlip()) copyBackToFront();
  if (flips && !triple && pacing_.waitsForBlank()) Hw().flushCachesForPresent();

  if (!sharesFrames() || !advanceAlternateFrame()) takeNextBackBuffer(triple);
  swapHint_.reset();
  if (gl::AppHookObject* hooks = Hooks()) hooks->onSwap();
}

void wpWindowSurface::takeNextBackBuffer(bool triple) {
  if (presentsByFlip()) return rotateFlipBuffers(triple);
  if (gdiMode_ || swapByCopy_ || phonyFront_) return;
  exchangeFrontAndBack();
  bindBuffers();
}

void wpWindowSurface::present(bool front) {
  if (gdiMode_ && front && visual_.level == 0 && !isTenBit()) return;
  const bool resolvedAlready = !front && sharesFrames() && (gpus_.byLink || gpus_.byDriver) && gpus_.mode != 0;
  if (!resolvedAlready) resolveColor(front);

  const bool onPeer = !front && isFrameOnPeer();
  if (presentsByFlip()) {
    if (!front) presentRightEyeOffScreen(extent());
    // The display scans out of the first GPU's memory, which is where the peer's frame, or what the peer drew into
    // the front that the display shows, goes first.
    const bool fromPeer = isFrameOnPeer();
    if (fromPeer) {
      fetchFromPeer(shown(front), shown(front));
      SetGpuMask(Context(), device::kFirstGpuMask);
    }
    device::EmitFlip(Hw(), *shown(front)->resource, isOverlay(), !isOverlay() && pacing_.waitsForBlank());
    if (fromPeer) SetGpuMask(Context(), gpus_.mask);
    if (!gpus_.byLink || fromPeer) Hw().flush();
    // The flip's own submission may have moved the frame out of the display's reach, and the display kept what it
    // showed: the frame goes by copy.
    if (!front && !displayReachesFlipBuffers()) {
      endFlip(true);
      presentByCopy(false);
    }
  } else if (!onPeer || !config::CurrentSettings.ZentuSkipSlaveCopy) {
    presentByCopy(front);
  }
  markRevalidate();
  trace::PerfServerFrame(Hw(), *Context().driver, *Context().state);
}

/// Copies the image for each screen: a stereo window's eyes go to the two screens, or into alternate columns of one.
void wpWindowSurface::copyImage(bool front, const SurfacePair& destinations, const context::WindowRect& from,
                                const context::WindowRect& to) {
  if (interleavesEyes() && visual_.level == 0) {
    const bool leftIsOdd = rect_.x % 2 != 0;
    Copy({destinations[0]}, to, shown(front), from, leftIsOdd ? CopyKind::OddColumns : CopyKind::EvenColumns);
    Copy({destinations[0]}, to, shown(front, true), from, leftIsOdd ? CopyKind::EvenColumns : CopyKind::OddColumns);
    return;
  }
  Copy({destinations[0]}, to, shown(front), from);
  Copy({destinations[1]}, to, shown(front, visual_.stereo), from);
}

void wpWindowSurface::presentByCopy(bool front) {
  drawStereoMarks(front);
  updateOverlayPalette();
  const context::WindowRect rect = front ? extent() : rectToPresent();
  if (isFrameOnPeer()) {
    copyImageFromPeer(front, rect);
  } else {
    copyImage(front, screens_, rect, rect);
  }
  if (!front) presentRightEyeOffScreen(rect);
  // This application reads the front buffer after a swap, and expects the frame there.
  if (config::ApplicationId == config::Application::Swkotor && !front && !swapHint_ && shown(true) != screens_[0])
    Copy({shown(true)}, rect, shown(false), rect);
  if (gpus_.byLink && sharesFrames()) return;

  const bool announced = peers_.hasBands() && !sendBands(front);
  Hw().flush();
  if (visual_.level == 0 && !announced) device::PresentSurfaceThroughKernel(Hw(), *screens_[0]->resource);
}

/// On one screen a stereo window's right eye is shown nowhere, and its front buffer, which is the window's own, takes
/// each frame as a screen would.
void wpWindowSurface::presentRightEyeOffScreen(const context::WindowRect& rect) {
  if (showsRightEyeNowhere()) Copy(color(kFrontRight).target, rect, shown(false, true), rect);
}

/// The second GPU copies its frame into the first one's screens through the link, after the first has done with them
/// and before it goes on; without a view through the link, the frame goes to the screen through system memory.
void wpWindowSurface::copyImageFromPeer(bool front, const context::WindowRect& rect) {
  const SurfacePair views = {gl::FirstGpuViewOf(Hw(), screens_[0]), gl::FirstGpuViewOf(Hw(), screens_[1])};
  if (views[0] == screens_[0]) {
    if (!front) fetchFrameFromPeer(screens_[0]);
    return;
  }
  signalBetweenGpus(device::kSecondGpuMask, device::kFirstGpuMask);
  copyImage(front, views, rect, rect);
  signalBetweenGpus(device::kFirstGpuMask, device::kSecondGpuMask);
  device::RequestPeerTransfer(Hw(), device::kSecondGpuMask, device::kFirstGpuMask, gl::kColorPeerTable);
}

/// False when the processor drew them, which also tells the kernel of the frame.
bool wpWindowSurface::sendBands(bool front) {
  bool byPeers = true;
  for (int top = rect_.height; top > 0; top -= peers_.bandHeight()) {
    const int height = std::min(top, peers_.bandHeight());
    const context::WindowRect place{0, top - height, rect_.width, height};
    peers_.waitForReaders();
    copyImage(front, peers_.bands(), place, {0, 0, place.width, height});
    byPeers = peers_.showBand(place, top == height, visual_.level == 0);
  }
  return byPeers;
}

void wpWindowSurface::copyBackToFront() {
  if (phonyFront_) return;
  const context::WindowRect rect = rectToPresent();
  for (const bool right : {false, true}) Copy(color(SlotOf(true, right)).target, rect, shown(false, right), rect);
  if (!(gpus_.byLink && flipping_)) Hw().flush();
}

void wpWindowSurface::updateOverlayPalette() {
  const context::PaletteRecord* palette = visual_.palette;
  if (!isOverlay() || isTenBit() || !palette) return;
  if (gl::Meta(Context()).palette && paletteSerial_ == palette->changeSerial) return;
  if (LoadIndexPalette(Context(), palette->entries)) paletteSerial_ = palette->changeSerial;
}

/// Buffers that lie where the display cannot scan out would never be seen. The kernel may move them there at any
/// submission, so this holds only until the next.
bool wpWindowSurface::displayReachesFlipBuffers() const {
  for (const device::GpuSurfaceRef& buffer : {shown(true), shown(false), thirdBuffers_[0]})
    if (buffer && !device::DisplayCanShow(Hw(), *buffer->resource)) return false;
  return true;
}

void wpWindowSurface::tryEnterFlip() {
  // A window whose buffers moved out of the display's reach goes on presenting by copy until they come back.
  if (flipping_ && (!Hw().flipping || !displayReachesFlipBuffers())) endFlip(true);
  if (flipping_ || dualScreen_ || !foreground_ || !phonyFront_ || !shown(true) || !shown(false)) return;
  if (rect_.width < screenRect_.width || rect_.height < screenRect_.height ||
      screens_[0]->resource->viewRotation() != 0)
    return;
  if (!displayReachesFlipBuffers()) return;
  // The display scans a buffer out from its top row, where a buffer with a spare row below the window (an odd height
  // that the chip rounds up) has the window one row lower: such a window presents by copy.
  if (static_cast<int>(describeColor(kBackLeft).height) != rect_.height) return;

  // The GPUs start their turns again at the first, whose memory the display scans out: a frame that the second drew
  // goes there first.
  if (isFrameOnPeer()) takeFrameFromPeer();
  reevaluateMultiGpu();
  flipping_ = device::SetFlipSurface(Hw(), *shown(true)->resource, *shown(false)->resource, 1) != 0;
  // A window that keeps its back buffer cannot give it to the display.
  flipRotation_ = config::CurrentSettings.FlipRotation && !swapByCopy_;
  if (!flipping_) resetMultiGpu();
  // The flush that went before the change may have moved the buffers.
  if (flipping_ && !displayReachesFlipBuffers()) endFlip(true);
}

void wpWindowSurface::rotateFlipBuffers(bool triple) {
  for (const bool right : {false, true}) {
    SurfaceColorBuffer& front = buffers_.colors[SlotOf(true, right)];
    SurfaceColorBuffer& back = buffers_.colors[SlotOf(false, right)];
    // On one screen a stereo window's right eye is shown nowhere: its buffers stay where they are, and each frame is
    // copied to its front.
    if (!front.shown() || (right && !screens_[1])) continue;
    if (phonyFront_ && samples() > 1) {
      // The one multisampled target stays at the back.
      std::swap(front.resolved, back.resolved);
      front.target.surface = front.resolved;
    } else {
      std::swap(front, back);
      if (triple && thirdBuffers_[right]) std::swap(back.target.surface, thirdBuffers_[right]);
    }
  }
  bindBuffers();
}

/// A copy of `image` in a buffer of its own, or `image` itself where there is no memory for one.
device::GpuSurfaceRef wpWindowSurface::keepImage(const device::GpuSurfaceRef& image) {
  const device::GpuSurfaceRef kept = AllocWindowBuffer(Context(), describeResolved());
  Copy({kept}, extent(), image, extent());
  return kept ? kept : image;
}

/// Goes back to showing the screen surface, with the image that was last shown; or, at a swap (`forSwap`), with the
/// frame that the swap presents. Either way a back buffer that lies in the screen surface keeps what was drawn into it:
/// the image moves to the other flip buffer, which becomes the back again. While the second of linked GPUs draws its
/// frame, that frame stays with it, and the image shown goes to the screen on the first GPU, which the display reads.
void wpWindowSurface::endFlip(bool forSwap) {
  const uint32_t displayGpus = isFrameOnPeer() ? device::kFirstGpuMask : gpus_.mask;
  if (!std::exchange(flipping_, false)) return;
  const auto onDisplayGpus = [&](auto&& work) {
    if (displayGpus != gpus_.mask) SetGpuMask(Context(), displayGpus);
    work();
    if (displayGpus != gpus_.mask) SetGpuMask(Context(), gpus_.mask);
  };
  device::GpuSurfaceRef lastShown = shown(true);
  if (thirdBuffers_[0] == screens_[0]) std::swap(buffers_.colors[kFrontLeft].target.surface, thirdBuffers_[0]);
  if (shown(false) == screens_[0]) {
    const device::GpuSurfaceRef nextBack = lastShown;
    if (!forSwap) onDisplayGpus([&] { lastShown = keepImage(lastShown); });
    Copy({nextBack}, extent(), screens_[0], extent());
    rotateFlipBuffers(false);
  }
  if (gpus_.mode == config::kCombinedFrames && gpus_.byLink) gl::SetMetaMultiGpuMode(Context(), 0, gpus_.byDriver);

  // The screen takes back its own layout, under which an image drawn into it in the layout that it borrowed is lost:
  // that image waits in a buffer of its own.
  const bool drawable = Hw().currentDrawable() == window_;
  if (drawable && lastShown == screens_[0]) onDisplayGpus([&] { lastShown = keepImage(lastShown); });
  device::SetFlipSurface(Hw(), *screens_[0]->resource, *shown(false)->resource, 0);
  onDisplayGpus([&] {
    if (drawable) Copy({screens_[0]}, extent(), lastShown, extent());
    if (flipRotation_) device::EmitFlip(Hw(), *screens_[0]->resource, isOverlay(), false);
  });
  Hw().flush();
  phonyFront_ = phonyFront_ || color(kFrontLeft).target.surface == screens_[0];
  bindBuffers();
}

bool wpWindowSurface::isSelected(BufferSlot slot) const {
  return std::find(selection_.buffers.begin(), selection_.buffers.end(), context::AttachmentBuffer(slot)) !=
         selection_.buffers.end();
}

bool wpWindowSurface::needsOffscreenFront() const {
  if (gdiMode_ && isTenBit()) return true;
  return isSelected(kFrontLeft) && color(kFrontLeft).target && color(kFrontLeft).target.surface != screens_[0];
}

uint64_t wpWindowSurface::frontStamp() const {
  uint64_t latest = 0;
  for (const BufferSlot slot : {kFrontLeft, kFrontRight}) {
    const gl::TargetSurfaces& target = color(slot).target;
    for (const device::GpuSurfaceRef* part : {&target.surface, &target.companionA, &target.companionB})
      if (*part) latest = std::max(latest, (*part)->resource->commandStamp());
  }
  return latest;
}

void wpWindowSurface::updateFrontBuffer() {
  if (screens_[0] && needsOffscreenFront()) {
    if (frontStamp() != frontShownStamp_) {
      present(true);
      // So that the next draw into the front moves its stamps again.
      const device::CommandStampTakeDown takeDown;
      frontShownStamp_ = frontStamp();
    } else {
      Hw().flushIfWritten();
    }
  } else {
    if (!visual_.stereo && isFrontSelected()) Copy({screens_[1]}, extent(), screens_[0], extent());
    // Nothing new need go: the window is asked again before the next draw in any case.
    Hw().flushIfWritten();
    markRevalidate();
  }
  if (Hw().flushStatus.any(device::FlushStatus::DrawableLost | device::FlushStatus::DrawableMoved)) {
    requery(true);
    markRevalidate();
  }
}

void wpWindowSurface::select(const context::DrawBufferSelection& selection) {
  wpSurface::select(selection);
  if (!isFrontSelected()) return;
  enableOffscreenFrontRendering();
  takeFrontOntoThisGpu();
}

void wpWindowSurface::prepareRead(context::ColorBuffer buffer) {
  // A read of the front after a swap, with the back still chosen for drawing, finds it as a draw there would.
  if (buffer == context::AttachmentBuffer(kFrontLeft) || buffer == context::AttachmentBuffer(kFrontRight))
    takeFrontOntoThisGpu();
}

void wpWindowSurface::enableOffscreenFrontRendering() {
  if (!phonyFront_) return;
  if (drawsIntoShownFront()) return;
  endFlip();
  makeOffscreenFront(false);
  if (visual_.stereo) makeOffscreenFront(true);
  phonyFront_ = false;
  bindBuffers();
}

/// Drawing to the front starts from what the screen shows, which the second of linked GPUs reads from the first one's
/// memory, after the first has presented there and before it presents again.
void wpWindowSurface::makeOffscreenFront(bool right) {
  const BufferSlot slot = SlotOf(true, right);
  const SurfaceColorBuffer phony = std::exchange(buffers_.colors[slot], {});
  const bool wasGdi = std::exchange(gdiMode_, false);
  const bool allocated = allocateColor(slot);
  gdiMode_ = wasGdi;
  if (!allocated) buffers_.colors[slot] = phony;
  const bool fromFirstGpu = isFrameOnPeer() && phony.shown() == screens_[right];
  if (fromFirstGpu) signalBetweenGpus(device::kSecondGpuMask, device::kFirstGpuMask);
  Copy(color(slot).target, extent(), fromFirstGpu ? gl::FirstGpuViewOf(Hw(), phony.shown()) : phony.shown(), extent());
  if (fromFirstGpu) signalBetweenGpus(device::kFirstGpuMask, device::kSecondGpuMask);
}

}  // namespace vek::wp
