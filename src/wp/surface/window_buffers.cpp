// A window surface's buffers, and how they follow the window.

#include <algorithm>

#include "behaviour/app_hooks.h"
#include "config/settings.h"
#include "context/state/punt_state.h"
#include "device/resource/resource_ops.h"
#include "gl/driver_context.h"
#include "platform/desktop.h"
#include "wp/lifecycle/current_drawable.h"
#include "wp/surface/surface_operations.h"
#include "wp/surface/window_surface.h"

namespace vek::wp {

using context::WindowRect;
using device::DeviceProperty;
using device::FlushStatus;
using device::GpuSurfaceDesc;
using device::Orientation;
using device::ResourceKind;
using gl::AppHookObject;
using gl::TargetSurfaces;

namespace {

constexpr Flags<FlushStatus> kAnyChange =
    FlushStatus::DrawableChanged | FlushStatus::DrawableLost | FlushStatus::DrawableMoved;

}  // namespace

wpWindowSurface::wpWindowSurface(const context::VisualRecord& visual, context::DeviceHandle& device, HWND window,
                                 bool gdiMode)
    : wpSurface(visual, device, window),
      gdiRequested_(gdiMode),
      gdiMode_(gdiMode),
      interleavedStereo_(config::CurrentSettings.InterleavedStereo),
      dualScreen_(device::QueryDeviceSetting(this->device(), device::DeviceSetting::DisplayInUse) != 0 ||
                  interleavedStereo_),
      swapByCopy_((config::CurrentSettings.Capabilities & config::kCapsSwapByCopy) || visual.swapByCopy ||
                  interleavedStereo_),
      drawsMarks_(config::CurrentSettings.FrameMarkers) {
  gpus_.byDriver = config::CurrentSettings.MultiGpuCombine;
  gpus_.inWindows = gpus_.byDriver && !config::CurrentSettings.MultiGpuFullScreenOnly && this->device().gpuCount() > 1;
  if (gpus_.inWindows)
    gpus_.requestedMode = config::CurrentSettings.TeskSpare & config::kSpareCombinedFrames ? config::kCombinedFrames
                                                                                           : config::kAlternateFrames;
}

AppHookObject* wpWindowSurface::Hooks() { return Context().hooks->object.get(); }

bool wpWindowSurface::isTripleBuffering() const {
  return config::CurrentSettings.OGLEnableTripleBuffering && pacing_.waitsForBlank() && samples() == 1 &&
         visual_.doubleBuffered;
}

uint32_t wpWindowSurface::framesInFlight() const {
  return std::max({wpSurface::framesInFlight(), config::CurrentSettings.OGLEnableTripleBuffering ? 3u : 0u,
                   config::CurrentSettings.ZentuMode == config::kAlternateFrames ? device().gpuCount() : 0u});
}

GpuSurfaceDesc wpWindowSurface::describeColor(BufferSlot slot) const {
  using enum ResourceKind;
  GpuSurfaceDesc desc = wpSurface::describeColor(slot);
  if (gdiMode_ && isOverlay()) desc.kind = slot < kBackLeft ? WindowMultisampleAlt : WindowAuxiliary;
  if (gdiMode_ && !isOverlay()) desc.kind = slot == kBackLeft ? WindowBack : WindowFront;
  return desc;
}

GpuSurfaceDesc wpWindowSurface::describeDepth() const {
  GpuSurfaceDesc desc = wpSurface::describeDepth();
  if (gdiMode_) desc.kind = ResourceKind::WindowDepth;
  return desc;
}

std::vector<GpuSurfaceDesc> wpWindowSurface::describeScreens() const {
  const auto describe = [](ResourceKind kind, SurfaceFormat format) {
    return GpuSurfaceDesc{.format = format,
                          .kind = kind,
                          .usage = device::UsageClass::Anywhere,
                          .orientation = Orientation::TopDownDisplayable};
  };
  const GpuSurfaceDesc screen = describe(ResourceKind::Screen, SurfaceFormat::Rgba8);
  if (isOverlay())
    return {describe(ResourceKind::Overlay, isTenBit() ? SurfaceFormat::A2Bgr10 : SurfaceFormat::B5G6R5)};
  std::vector screens = {isTenBit() ? describe(ResourceKind::WindowBack, SurfaceFormat::A2Bgr10) : screen};
  if (showsTwoScreens()) screens.push_back(describe(ResourceKind::SecondScreen, SurfaceFormat::Rgba8));
  return screens;
}

bool wpWindowSurface::createScreenSurfaces() {
  Hw().flush();
  const std::vector<GpuSurfaceDesc> descs = describeScreens();
  for (size_t i = 0; i < descs.size(); ++i)
    if (!(screens_[i] = AllocWindowBuffer(Context(), descs[i]))) return false;
  const hw::HwRect screen = device::GetHwSurfaceRect(*screens_[0]->resource);
  screenRect_ = {screen.x, screen.y, screen.width, screen.height};
  rect_ = rectOnScreen(Hw().drawableRect());
  return true;
}

bool wpWindowSurface::allocateColorBuffers() {
  const bool twoEyes = visual_.stereo || showsTwoScreens();
  const bool screenIsFront =
      gdiMode_ ? !isOverlay() : visual_.doubleBuffered && visual_.level == 0 && !interleavesEyes();
  phonyFront_ = gdiMode_ ? isTenBit() : screenIsFront || (visual_.doubleBuffered && samples() > 1);

  for (const bool right : {false, true}) {
    if (right && !twoEyes) break;
    SurfaceColorBuffer& front = buffers_.colors[SlotOf(true, right)];
    if (screenIsFront) {
      // On one screen a stereo window's right eye is shown nowhere, but GL gives it a front buffer all the same.
      const device::GpuSurfaceRef shown =
          screens_[right] ? screens_[right] : AllocWindowBuffer(Context(), describeResolved());
      if (!shown) return false;
      front = {{shown}, samples() > 1 ? shown : nullptr};
    } else if (!allocateColor(SlotOf(true, right), !phonyFront_)) {
      return false;
    } else if (phonyFront_) {
      front.target.surface = front.resolved;
    }
    if (visual_.doubleBuffered && !allocateColor(SlotOf(false, right))) return false;
    if (isTripleBuffering()) thirdBuffers_[right] = AllocWindowBuffer(Context(), describeColor(SlotOf(false, right)));
  }
  return true;
}

bool wpWindowSurface::allocateBuffers() {
  setUpMultiGpu();
  if (!createScreenSurfaces()) return false;
  if (AppHookObject* hooks = Hooks()) hooks->onBuffersCreated(screenRect_, visual_.depthFormat, samples());
  if (visual_.depthBits != 0 && !(buffers_.depth.surface = AllocWindowBuffer(Context(), describeDepth()))) return false;
  if (!allocateColorBuffers()) return false;

  // The second GPU's image is copied into a buffer of the window's own and averaged from there. A window that draws
  // into the desktop's shared buffers has none to spare, so each of its GPUs shows the frame that it drew.
  if (gpus_.mode == config::kCombinedFrames && !gdiMode_) {
    GpuSurfaceDesc desc = describeResolved();
    desc.orientation = Orientation::TopDown;
    if (!(buffers_.helpers.combinedColor = AllocWindowBuffer(Context(), desc))) resetMultiGpu();
  }
  createDepthCompanions();
  return true;
}

bool wpWindowSurface::fitsTargets() const {
  const hw::HwRect rect = Hw().drawableRect();
  const int64_t side = Hw().caps().maxTargetSide;
  return rect.width <= side && rect.height <= side;
}

bool wpWindowSurface::createBuffers() {
  // The sizes come from the hardware context, which learns of a change only with a submission.
  if (Hw().currentDrawable() != window_ || Hw().kernel().getWindowRect() != Hw().drawableRect())
    Hw().attachDrawable(window_);
  const device::WindowState state = Hw().kernel().getWindowState().value_or(device::WindowState{});
  foreground_ = state.foreground;
  adapterGroup_ = state.stateWord;
  gdiMode_ = gdiRequested_ && adapterGroup_ == 0;

  const bool fits = fitsTargets();
  bool created = fits && gdiMode_ && allocateBuffers();
  if (gdiMode_ && !created) {
    destroyBuffers();
    Hw().finish();
    gdiMode_ = false;
  }
  created = fits && (created || allocateWithFewerSamples());
  if (created && gpus_.byDriver) reevaluateMultiGpu();
  if (AppHookObject* hooks = Hooks(); hooks && created) hooks->onResized(rect_);
  Hw().flushStatus.clear(kAnyChange);
  return created;
}

void wpWindowSurface::destroyBuffers() {
  wpSurface::destroyBuffers();
  screens_ = thirdBuffers_ = {};
  alternateDepth_ = {};
  depthHolders_ = 0;
  phonyFront_ = frontSamplesBehind_ = false;
  peers_.releaseBuffers();
  resetMultiGpu();
}

void wpWindowSurface::detach() {
  endFlip();
  peers_.tearDown();
  wpSurface::detach();
}

/// On-chip companions cover one screen, so a shared buffer has none while its window reaches past that screen.
bool wpWindowSurface::mayHaveDepthCompanions() const {
  if (!gdiMode_ || !HasProperty(DeviceProperty::OnChipDepthTiles) || Hw().kernel().getActiveGpuCount() < 2) return true;
  return rect_.x >= 0 && rect_.y >= 0 && rect_.x + rect_.width <= screenRect_.width &&
         rect_.y + rect_.height <= screenRect_.height;
}

void wpWindowSurface::createDepthCompanions() {
  if (!mayHaveDepthCompanions()) return;
  GpuSurfaceDesc desc = describeDepth();
  if (gdiMode_) {
    desc.width = static_cast<uint32_t>(screenRect_.width);
    desc.height = static_cast<uint32_t>(screenRect_.height);
  }
  const bool hierarchy = HasProperty(gdiMode_ ? DeviceProperty::OnChipDepthTiles : DeviceProperty::HierarchicalDepth);
  allocateDepthCompanions(buffers_.depth, desc, config::CurrentSettings.DepthTileCompanions, hierarchy);
}

void wpWindowSurface::bindBuffers() {
  wpSurface::bindBuffers();
  if (Context().drawSurface != this || !screens_[0]) return;
  // The context may come from another window, whose frames were on other GPUs: its draws go where this one's are.
  if (device().gpuCount() > 1) applyGpuMask(gpus_.mask);
  // The context may have brought over another window's depth since this one swapped, which left this one's behind.
  if (depthHolders_ != 0) Context().driver->pendingValidation.set(gl::Validation::WindowDepth);
  const uint32_t adapterCount = adapterGroup_ != 0 ? device().kernel().queryDisplayState() : 1;
  peers_.setUp(device_, visual_, window_, adapterCount, extent(), describeScreens());
}

bool wpWindowSurface::followBuffers() {
  followFrameGpu();
  if (!wpSurface::followBuffers()) return false;
  // The window may have changed size under another context.
  announceRect();
  return true;
}

TargetSurfaces wpWindowSurface::colorTarget(BufferSlot slot) const {
  return depthMode_ != 0 ? TargetSurfaces{color(slot).shown()} : color(slot).target;
}

TargetSurfaces wpWindowSurface::depthTarget(gl::FramebufferTarget side) {
  if (depthMode_ == 0) return buffers_.depth;
  if (side == gl::FramebufferTarget::Read || !buffers_.depth) return {};
  GpuSurfaceDesc desc = describeDepth();
  desc.samples = 1;
  if (!alternateDepth_) alternateDepth_.surface = AllocWindowBuffer(Context(), desc);
  if (depthMode_ == 1) return {alternateDepth_.surface, buffers_.depth.companionA, buffers_.depth.companionB};
  if (!alternateDepth_.companionA) allocateDepthCompanions(alternateDepth_, desc, true, true);
  return alternateDepth_;
}

void wpWindowSurface::setDepthMode(int mode) {
  if (gdiMode_ || mode == depthMode_ || samples() == 1) return;
  resolveColor(isFrontSelected());
  depthMode_ = mode;
  bindBuffers();
}

void wpWindowSurface::resolveColor(bool front) {
  if (depthMode_ == 0) wpSurface::resolveColor(front);
}

void wpWindowSurface::markRevalidate() {
  revalidate_ = true;
  Context().punt->pendingUpdates.set(context::PuntUpdate::DrawSurface);
}

context::WindowRect wpWindowSurface::rectOnScreen(const hw::HwRect& onDesktop) const {
  return {onDesktop.x - screenRect_.x, screenRect_.height - onDesktop.height - onDesktop.y, onDesktop.width,
          onDesktop.height};
}

/// The desktop has not changed since the last query, the kernel has told the context nothing with a submission, and the
/// context still draws to the window where it did: the window is where it was, with what it had.
bool wpWindowSurface::lastAnswerHolds() const {
  const device::HwContext& hw = Hw();
  return lastAnswer_ && lastAnswer_->context == &hw && lastAnswer_->desktopChanges == platform::DesktopChangeCount() &&
         hw.flushStatus.none() && hw.currentDrawable() == window_ && hw.drawableRect() == lastAnswer_->drawableRect &&
         !(flipping_ && !hw.flipping) && !lacksBuffers();
}

void wpWindowSurface::requery(bool force) {
  if (!initialised_ || !(std::exchange(revalidate_, false) || force)) return;
  // A forced check too: asked again, the kernel and the desktop would give the same answer.
  if (lastAnswerHolds()) return;
  // Counted before the window is asked: a change in between makes the next check ask again.
  const uint64_t desktopChanges = platform::DesktopChangeCount();
  lastAnswer_.reset();
  // A window that is gone keeps the buffers that it had.
  const auto state = Hw().currentDrawable() == window_ ? Hw().kernel().getWindowState() : std::nullopt;
  if (!state) return;
  followWindow(*state);
  lastAnswer_ = WindowAnswer{&Hw(), desktopChanges, Hw().drawableRect()};
}

void wpWindowSurface::followWindow(const device::WindowState& state) {
  foreground_ = state.foreground;
  const Flags<FlushStatus> status = std::exchange(Hw().flushStatus, {});
  const context::WindowRect rect = rectOnScreen(state.rect);
  const bool lost = status.any(FlushStatus::DrawableLost) || lacksBuffers();
  // A window that draws into buffers of its own keeps them, and the frame in them, when it moves onto another
  // adapter's monitor or off it: only the adapters that show it change. The desktop's shared buffers do not move.
  const bool otherGroup = state.stateWord != adapterGroup_;
  const bool groupTakesBuffers = otherGroup && (gdiMode_ || (gdiRequested_ && state.stateWord == 0));
  if (lost || rect.width != rect_.width || rect.height != rect_.height || groupTakesBuffers) {
    resizeBuffers();
    return;
  }
  // Flips that the kernel stopped, as it does when the display changes under a window that stays as it was, end here;
  // the buffers stay, with the frame being drawn.
  if (flipping_ && !Hw().flipping) endFlip();
  if (otherGroup || rect != rect_ || state.rect != Hw().drawableRect()) {
    adapterGroup_ = state.stateWord;
    moveBuffers(rect);
  }
}

void wpWindowSurface::announceRect() {
  if (Context().drawSurface == this)
    NotifyDrawableRect(Context(), gdiMode_ ? rect_ : extent(), gdiMode_, screenRect_.height);
}

void wpWindowSurface::resizeBuffers() {
  endFlip();
  destroyBuffers();
  bindBuffers();
  if (AppHookObject* hooks = Hooks()) hooks->onResizeBegin();
  Hw().finish();

  noteBuffersCreated(createBuffers());
  bindBuffers();
  if (isFrontSelected()) enableOffscreenFrontRendering();
  announceRect();
  // Until they can be made, each draw tries again.
  if (lacksBuffers()) markRevalidate();
}

void wpWindowSurface::moveBuffers(const context::WindowRect& rect) {
  const context::WindowRect old = std::exchange(rect_, rect);
  Hw().attachDrawable(window_);
  Hw().flushStatus.clear(FlushStatus::DrawableMoved);
  if (gdiMode_ && buffers_.depth) {
    if (!mayHaveDepthCompanions()) buffers_.depth = {buffers_.depth.surface};
    if (!buffers_.depth.companionA) createDepthCompanions();
    if (HasProperty(DeviceProperty::HierarchicalDepth) && rect != old)
      shiftDepthContents(rect.x - old.x, rect.y - old.y);
  }
  bindBuffers();
  announceRect();
}

/// The shared depth buffer does not move with the window, so its contents are carried over.
void wpWindowSurface::shiftDepthContents(int dx, int dy) {
  GpuSurfaceDesc desc = wpSurface::describeDepth();
  desc.kind = ResourceKind::Texture2D;
  desc.tileMode = device::TileMode::Linear;
  desc.orientation = Orientation::BottomUp;
  const gl::SurfaceRegion kept = gl::RegionOf({AllocWindowBuffer(Context(), desc)}, extent());
  if (!kept.surface) return;
  for (const CopyKind kind : {CopyKind::Depth, CopyKind::Stencil})
    CopyIntoRegion(Context(), kept,
                   gl::RegionOf(buffers_.depth, context::WindowRect{-dx, -dy, rect_.width, rect_.height}), kind);
  for (const CopyKind kind : {CopyKind::Depth, CopyKind::Stencil})
    CopyIntoRegion(Context(), gl::RegionOf(buffers_.depth, extent()), kept, kind);
}

}  // namespace vek::wp
