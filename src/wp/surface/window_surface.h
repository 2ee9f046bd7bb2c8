#pragma once

#include <optional>

#include "wp/surface/peer_adapters.h"
#include "wp/surface/surface.h"

namespace vek::gl {
class AppHookObject;
}  // namespace vek::gl

namespace vek::wp {

/// The surface of an application's window.
///
/// In GDI mode it draws into the buffers that the kernel driver keeps for all windows, with the screen as its front.
/// Otherwise it has buffers of its own, except that a double-buffered window borrows the screen as a phony front until
/// the application draws to the front. A swap copies to the screen, or flips while the window covers it.
class wpWindowSurface final : public wpSurface {
 public:
  wpWindowSurface(const context::VisualRecord& visual, context::DeviceHandle& device, HWND window, bool gdiMode);

  bool isGdi() const { return gdiMode_; }
  int screenHeight() const { return screenRect_.height; }

  /// The window is looked at again before the next draw.
  void markRevalidate();
  void requery(bool force);
  void tryEnterFlip();
  /// No context draws to the window any more. A window that no one draws to no longer holds the display in its
  /// flipping layout, so that the frames that other windows copy to the screen show as they are.
  void leave() { endFlip(); }
  /// Held by every context that draws into the window now.
  const Ref<gl::WindowDrawing>& drawing() const { return drawing_; }

  void addSwapHint(const context::WindowRect& rect);
  /// From 1 on, a multisampled window is drawn without samples; 2 also gives that depth buffer its own companions.
  void setDepthMode(int mode);

  /// An application's wish for how linked GPUs share its frames.
  struct MultiGpuRequest {
    int32_t byDriver;
    int32_t combineFrames;
    int32_t granted;
    int32_t gpuCount;
  };
  void requestMultiGpu(MultiGpuRequest& request);

  void detach() override;
  void bindBuffers() override;
  bool followBuffers() override;
  void resolveColor(bool front) override;
  void updateFrontBuffer() override;
  void select(const context::DrawBufferSelection& selection) override;
  /// Before `buffer` is read, as the read buffer of a context.
  void prepareRead(context::ColorBuffer buffer);
  /// On linked GPUs that take turns at the frames: the depth and stencil of the frames before come to this frame's GPU,
  /// unless `replaced` covers the window.
  void takeDepthOntoThisGpu(const context::WindowRect* replaced);

 private:
  struct LinkedGpus {
    uint32_t count = 1;
    uint32_t mask = device::kAllGpusMask;
    uint32_t mode = 0;  ///< See `ZentuMode`.
    uint32_t requestedMode = 0;
    bool byLink = false;     ///< The link between the GPUs brings their images together.
    bool byDriver = false;   ///< Copies of ours do.
    bool inWindows = false;  ///< Even while the surface does not flip.
    uint32_t frame = 0;
    Ref<device::CrossGpuSignal> pace;
  };

  static gl::AppHookObject* Hooks();
  bool isOverlay() const { return visual_.level >= 1; }
  bool isTenBit() const { return visual_.redBits == 10; }
  bool interleavesEyes() const { return visual_.stereo && interleavedStereo_; }
  /// Whether there is a second screen surface.
  bool showsTwoScreens() const { return dualScreen_ && visual_.level == 0 && !interleavedStereo_; }
  bool isSelected(BufferSlot slot) const;
  bool isFrontSelected() const { return isSelected(kFrontLeft) || isSelected(kFrontRight); }
  bool isTripleBuffering() const;
  const device::GpuSurfaceRef& shown(bool front, bool right = false) const {
    return color(SlotOf(front, right)).shown();
  }

  // Buffers
  /// Whether the chip reaches every pixel of the window. One that it does not gets no buffers, so that making it
  /// current or drawing to it fails, rather than leaving its pixels past the chip's reach blank.
  bool fitsTargets() const;
  bool createBuffers() override;
  bool allocateBuffers() override;
  void destroyBuffers() override;
  uint32_t framesInFlight() const override;
  device::GpuSurfaceDesc describeColor(BufferSlot slot) const override;
  device::GpuSurfaceDesc describeDepth() const override;
  gl::TargetSurfaces colorTarget(BufferSlot slot) const override;
  gl::TargetSurfaces depthTarget(gl::FramebufferTarget side) override;
  std::vector<device::GpuSurfaceDesc> describeScreens() const;
  bool createScreenSurfaces();
  bool allocateColorBuffers();
  bool mayHaveDepthCompanions() const;
  void createDepthCompanions();

  // Geometry
  context::WindowRect rectOnScreen(const hw::HwRect& desktopRect) const;
  bool lastAnswerHolds() const;
  /// Follows what the query found: a new size or adapter group makes the buffers again, a move moves them.
  void followWindow(const device::WindowState& state);
  void resizeBuffers();
  void moveBuffers(const context::WindowRect& rect);
  void shiftDepthContents(int dx, int dy);
  void announceRect();

  // The front buffer
  bool needsOffscreenFront() const;
  uint64_t frontStamp() const;
  void enableOffscreenFrontRendering();
  void makeOffscreenFront(bool right);

  // The present
  void swap() override;
  bool presentsByFlip() const { return flipping_ && flipRotation_ && !interleavesEyes(); }
  /// While the display flips, the single-sampled front buffer is the one that is shown, and is drawn to as it is.
  bool drawsIntoShownFront() const { return flipping_ && samples() == 1 && flipRotation_; }
  void takeNextBackBuffer(bool triple);
  void present(bool front);
  void presentByCopy(bool front);
  void copyImage(bool front, const SurfacePair& destinations, const context::WindowRect& from,
                 const context::WindowRect& to);
  void copyImageFromPeer(bool front, const context::WindowRect& rect);
  void presentRightEyeOffScreen(const context::WindowRect& rect);
  /// While the screen is the front, a stereo window's right eye that no second screen shows has a front of its own.
  bool showsRightEyeNowhere() const { return visual_.stereo && phonyFront_ && !screens_[1] && shown(true, true); }
  bool sendBands(bool front);
  void copyBackToFront();
  bool displayReachesFlipBuffers() const;
  void rotateFlipBuffers(bool triple);
  void endFlip(bool forSwap = false);
  device::GpuSurfaceRef keepImage(const device::GpuSurfaceRef& image);
  void updateOverlayPalette();
  context::WindowRect rectToPresent() const;

  // Linked GPUs
  uint32_t chooseMultiGpuMode();
  void setUpMultiGpu();
  void reevaluateMultiGpu();
  void resetMultiGpu();
  void applyGpuMask(uint32_t mask);
  /// Contexts of other threads may draw into the window too, and each of their swaps hands the frame to the next GPU.
  /// The calling context's draws go where the window's frame is now.
  void followFrameGpu();
  /// The frame that the calling context presents is the one that it drew, on the GPUs that it drew it on.
  void takeFrameOfPresentingContext();
  void addressEveryGpu();
  bool sharesFrames() const { return flipping_ || gpus_.inWindows; }
  /// Whether this frame is the second GPU's, and is ours to bring over.
  bool isFrameOnPeer() const;
  void signalBetweenGpus(uint32_t waiting, uint32_t signalling);
  void presentMultiGpu();
  /// What the second GPU holds of `source` goes to the first GPU's `destination`.
  void fetchFromPeer(const device::GpuSurfaceRef& source, const device::GpuSurfaceRef& destination);
  void fetchFrameFromPeer(const device::GpuSurfaceRef& destination, bool right = false);
  void takeFrameFromPeer();
  bool advanceAlternateFrame();
  void takeSamplesFromTheImage(BufferSlot slot);
  void frontTakesTheBackImage();
  void takeFrontOntoThisGpu();
  void drawMark(const device::GpuSurfaceRef& surface, const context::WindowRect& rect,
                const std::array<float, 4>& color);
  void drawGpuMark(uint32_t gpuMask);
  void drawStereoMarks(bool front);

  const bool gdiRequested_;
  bool gdiMode_;
  const bool interleavedStereo_;
  const bool dualScreen_;
  const bool swapByCopy_;

  SurfacePair screens_;
  context::WindowRect screenRect_;
  bool revalidate_ = false;
  /// What the last query of the window was made under; while none of it has changed, a check asks nothing again.
  struct WindowAnswer {
    const device::HwContext* context = nullptr;
    uint64_t desktopChanges = 0;
    hw::HwRect drawableRect;
  };
  std::optional<WindowAnswer> lastAnswer_;
  /// Nonzero when the window lies on a group of adapters.
  uint32_t adapterGroup_ = 0;
  bool foreground_ = false;

  /// The front slots hold the screens, or only resolved images: nothing can be drawn there.
  bool phonyFront_ = false;
  /// Since a swap on linked GPUs that take turns, the front's samples on this GPU may hold an older frame than its
  /// image.
  bool frontSamplesBehind_ = false;
  /// Where the front buffers' command stamps stood once they were last shown: while they stay there, nothing has been
  /// drawn to the front since, and a flush has nothing to show.
  uint64_t frontShownStamp_ = 0;
  SurfacePair thirdBuffers_;
  int depthMode_ = 0;
  gl::TargetSurfaces alternateDepth_;
  /// The GPUs that alone hold the depth and stencil that the frames before left, which the next command that reads them
  /// brings over; 0 once the GPU of this frame holds them too.
  uint32_t depthHolders_ = 0;

  bool flipping_ = false;
  bool flipRotation_ = false;
  std::optional<context::WindowRect> swapHint_;
  uint32_t paletteSerial_ = 0;

  LinkedGpus gpus_;
  bool drawsMarks_;
  bool drawsSmallMarks_ = false;
  PeerAdapters peers_;
  Ref<gl::WindowDrawing> drawing_ = MakeRef<gl::WindowDrawing>();
};

}  // namespace vek::wp
