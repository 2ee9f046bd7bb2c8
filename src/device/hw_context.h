#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/flags.h"
#include "base/ref.h"
#include "device/device.h"
#include "device/program/program_window.h"
#include "device/submit/kernel_memory.h"
#include "hw/state_layer.h"

namespace vek::device {

class CrossGpuSignal;
class HwQuery;
class HwRenderState;
class QueryFence;
class SoftwareVertexPath;
class UploadRing;

/// What has become of the drawable, until the window surface has looked and clears it.
enum class FlushStatus : uint8_t { DrawableChanged = 1 << 0, DrawableLost = 1 << 1, DrawableMoved = 1 << 3 };
VEK_FLAGS(FlushStatus);

enum class VertexPath : uint32_t {
  Software = 1 << 0,  ///< The processor transforms the vertices now.
  AlwaysSoftware = 1 << 1,
  LoadBalanced = 1 << 3,
  BalancedToProcessor = 1 << 4,
  SystemBuffers = 1 << 5,  ///< Vertex buffers live in the process's heap.
  OfflineCompile = 1 << 6,
  PassThroughProgram = 1 << 7,  ///< Transformed vertices still go through a hardware program.
  LateSoftwareTwins = 1 << 8,
  PortableClipper = 1 << 9,  ///< The path clips with its portable functions, not its generated routines.
  FullViewport = 1 << 30,
};
VEK_FLAGS(VertexPath);

/// What the kernel is told about the surface that a stream draws to. A change of it ends the stream.
struct TargetTraits {
  bool window = false;  ///< The stream depends on where the window is.
  bool windowBuffer = false;
  bool overlay = false;
  uint32_t layoutWord = 0;

  bool operator==(const TargetTraits&) const = default;
};

/// How far a context had come: the kernel's fence, and the stamp of its copy engine's stream.
struct GpuStamps {
  uint64_t submit = 0;
  uint32_t device = 0;
};

/// Is told around every flush.
class FlushObserver {
 public:
  virtual void beforeFlush() = 0;
  virtual void afterFlush() = 0;

 protected:
  ~FlushObserver() = default;
};

/// The hardware side of one GL context: its kernel context, its command streams and the bound render state.
/// Any call that writes commands may flush, so nobody keeps a pointer into the stream. One thread at a time uses it.
class HwContext {
 public:
  /// Null when the kernel refuses. The context of a display, which draws for no application, has no `configHandle`.
  static std::unique_ptr<HwContext> Create(HwDevice& device, const void* configHandle);
  ~HwContext();

  HwDevice& device() const { return device_; }
  const hw::HwLayerCaps& caps() const { return device_.caps; }
  ChipFamily chipFamily() const { return device_.chipFamily(); }
  const hw::HwStateLayer& layer() const { return layer_; }
  /// Whether settings have been applied since the context took the layer's entries.
  bool layerUpdatePending() const { return layer_.device->overrideSerial() != layer_.overrides->serial; }
  /// Takes the entries of those settings. What was sent before went through the old ones, so the caller sends its
  /// state again.
  bool takeLayerUpdates() { return layer_.takeOverrideUpdates(); }
  KernelContextRecord& kernelContext() const { return *kernelContext_; }
  KernelConnection& kernel() const { return kernelContext_->connection(); }
  bool hasDmaStream() const { return secondaryObject_ != nullptr; }
  bool hasContextMemory() const { return contextMemory_ != nullptr; }
  /// Grows whenever memory may have moved.
  uint32_t lostCount() const { return device_.kernelDevice->lostCount(); }

  /// Null unbinds. A state that is destroyed unbinds itself.
  void bindRenderState(HwRenderState* state);
  HwRenderState* boundState() const { return boundState_; }
  /// The bound render state, of which there must be one.
  HwRenderState& state() const {
    VEK_ASSERT(boundState_);
    return *boundState_;
  }
  /// The one that writes into the stream: the bound state's, or the context's own while none is bound.
  hw::HwLayerContext& layerContext() const { return *attached_; }

  /// Flushes, and tells the kernel of the window that the context draws to, which may be none. False if it refuses.
  bool attachDrawable(HWND window);
  /// The same under another configuration handle, which is kept only on success.
  bool setDrawable(const void* configHandle, HWND window);
  HWND currentDrawable() const { return currentDrawable_; }
  /// The window's client area on the desktop, as the kernel last reported it.
  const hw::HwRect& drawableRect() const { return drawableRect_; }

  /// Hands the streams to the kernel; it returns when they have been accepted.
  void flush();
  /// The same, unless all that the streams hold is the state that the last flush began them with: the kernel has every
  /// command then, and sending the state alone would cost a submission and a run of the GPU for nothing. The kernel's
  /// word on the window comes only with a submission, so a caller that must hear it calls `flush`.
  void flushIfWritten();
  /// Flushes and waits until the GPU has done everything.
  void finish();
  /// The same, and the processor then sees all that the GPU was told to write, its copies included.
  void finishWrites();
  GpuStamps stamps() const { return stamps_; }
  void flushToStamp(uint64_t submitStamp);
  bool tryFlushToStamp(uint64_t submitStamp);
  bool isStampPassed(uint32_t deviceStamp) const;
  /// Waits for the copy engine's stamp, which the flush that gave the main stream `submitStamp` stamped or an earlier
  /// one did.
  void waitForStamp(uint32_t deviceStamp, uint64_t submitStamp);
  /// The fence gets the stamps of the next flush.
  void deferRelease(Ref<QueryFence> fence);

  /// For an allocation that found no room otherwise. Memory that other contexts dropped while this one recorded, or
  /// that they may name in streams not yet sent, waits for their next submission; a context whose thread waits for an
  /// object lock that this thread holds cannot make it. Asks those threads to submit, and waits until the GPU has run
  /// what they sent. True when any of them sent something: what they kept back has come free, but for the heaps'
  /// retired storage, which the caller frees where it may take the heaps' lock.
  bool reclaimFromWaitingContexts();
  /// Offers the leading placements that are of one kind, video or system. If that fails: finishes, offers all, and
  /// then takes back what waits for the submissions of contexts that cannot make them.
  GpuAllocation allocateWithRetry(MemoryRequest request);
  /// System memory for the driver's own traffic with the GPU.
  MappedMemory allocateMapped(hw::MemoryNeed need, std::span<const Placement> placements = kInSystemMemory);
  UploadRing& uploadRing() const { return *uploadRing_; }
  ProgramWindow& programWindow(HwStage stage) { return programWindows_[static_cast<size_t>(stage)]; }

  /// See `sync_flags`.
  void emitCacheFlushSync(uint32_t flags) { layer_.sync.emitCacheFlushSync(layerContext(), flags); }
  /// Makes the stream wait until a flip has been shown.
  void flushCachesForPresent();
  /// Makes the stream wait for the display's blank before it draws into this part of the screen.
  void presentRect(const hw::HwRect& area);
  /// Selects the GPUs that run what follows, and returns the previous mask.
  uint32_t setDeviceMask(uint32_t gpuMask);
  /// The GPUs that run what is written now.
  uint32_t deviceMask();
  uint32_t gpuCount() const { return gpuCount_; }
  const std::array<uint32_t, 2>& gpuMasks() const { return gpuMasks_; }

  /// A nonzero mode moves vertex processing to the processor. With bit 31, bit 30 gives `VertexPath::FullViewport`.
  void setVertexPathMode(uint32_t mode);
  uint32_t vertexPathMode() const { return vertexPathMode_; }
  SoftwareVertexPath* softVapPipeline() const { return softVapPipeline_.get(); }

  /// Flushes first when the traits differ from those of what has been recorded.
  void setTargetTraits(const TargetTraits& traits);
  const TargetTraits& targetTraits() const { return targetTraits_; }
  /// False when the kernel has asked for one GPU's output only.
  bool usesLinkedOutput(bool windowBuffer) const { return renderPaths_[windowBuffer] != 1; }
  bool usesRegisterShadow() const;

  Flags<FlushStatus> flushStatus;
  Flags<VertexPath> pathFlags;
  /// Set by `SetFlipSurface`; the kernel takes it back when the drawable changes.
  bool flipping = false;
  /// From 1 to 4 by the width of the flipped surface, else 0.
  uint32_t flipSizeClass = 0;
  /// Submissions are marked as the end of a present while this is set.
  bool endsPresent = false;
  int32_t gprAdjustment = 0;
  uint32_t companionMode = 0;
  /// Set by an application's behaviour for a single-sampled window of at least 0xC0000 pixels with stencil.
  bool largeSurfaces = false;
  Ref<HwQuery> activePerfMonitor;
  /// Makes linked GPUs wait for each other around the driver's own copies, each wait in the next slot of its ring.
  /// Made at its first use and kept: one made for each wait would take and fill memory for the whole ring.
  Ref<CrossGpuSignal> gpuWaits;
  FlushObserver* observer = nullptr;

 private:
  HwContext(HwDevice& device, const void* configHandle, std::unique_ptr<KernelContextRecord> kernelContext);
  bool initialize();
  void chooseVertexPath();
  bool wantsSoftwareVertices() const;
  void attachToStreams(HwRenderState* previous, bool newStream);
  void detachFromStreams();
  void beginStreams();
  uint32_t submissionFlags() const;
  void submitMain(hw::CommandBufferUsage usage);
  uint32_t handleRefusal(const SubmitResult& result);
  void submitSecondary();
  void patchStream(hw::CommandBuffer& stream, uint32_t patchFlags);
  void setAutoFlush(bool on);
  void waitForStamps();
  /// Whether nothing was written since the last flush began the streams again, other than the state that it sent at
  /// the start of the new ones.
  bool holdsOnlyItsOpening() const;
  /// Whether the streams hold nothing that is bound to their target: state sent since the opening, and fences that
  /// wait for the stream's end, go on as well in a stream for another one.
  bool holdsNothingForItsTarget() const;

  HwDevice& device_;
  hw::HwStateLayer layer_;
  const void* configHandle_;
  std::unique_ptr<KernelContextRecord> kernelContext_;
  std::unique_ptr<KernelSecondaryContext> secondaryObject_;
  hw::CommandBuffer mainBuffer_;
  hw::CommandBuffer dmaBuffer_;
  uint32_t dmaFenceCounter_ = 0;
  /// Where the state that the last flush sent again at the start of the main stream ends; null before the first.
  const uint32_t* openingEnd_ = nullptr;

  std::unique_ptr<hw::HwLayerContext> ownLayerContext_;
  hw::HwLayerContext* attached_ = nullptr;
  HwRenderState* boundState_ = nullptr;
  GpuAllocation contextMemory_;
  uint64_t contextMemoryOffset_ = 0;
  bool contextMemoryInitialized_ = false;

  GpuStamps stamps_;
  uint64_t flushedStamp_ = 0;
  uint32_t streamLostCount_ = 0;  ///< The device's lost count when the streams began.
  uint32_t passedStamp_ = 0;
  std::vector<Ref<QueryFence>> deferredList_;

  HWND currentDrawable_ = nullptr;
  hw::HwRect drawableRect_;
  TargetTraits targetTraits_;
  std::array<uint32_t, 2> renderPaths_{};
  uint32_t gpuCount_ = 1;
  std::array<uint32_t, 2> gpuMasks_{};

  uint32_t vertexPathMode_ = 0;
  std::unique_ptr<SoftwareVertexPath> softVapPipeline_;
  std::array<ProgramWindow, kHwStageCount> programWindows_;
  std::unique_ptr<UploadRing> uploadRing_;
};

inline std::unique_ptr<HwContext> CreateHwContext(HwDevice& device, const void* configHandle) {
  return HwContext::Create(device, configHandle);
}

/// Makes `attempt` again after each round of `reclaimFromWaitingContexts` that gave memory back, until it succeeds. The
/// rounds are few: each one waits for other threads, and a thread that keeps dropping memory could call for more.
template <class Attempt>
auto RetryAfterWaitingContexts(HwContext& context, Attempt attempt) -> decltype(attempt()) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds && context.reclaimFromWaitingContexts(); ++round)
    if (auto result = attempt()) return result;
  return {};
}

/// Binds a render state for the life of the scope, and then the one that was bound before.
class [[nodiscard]] RenderStateScope {
 public:
  RenderStateScope(HwContext& context, HwRenderState& state) : context_(context), previous_(context.boundState()) {
    context.bindRenderState(&state);
  }
  RenderStateScope(const RenderStateScope&) = delete;
  RenderStateScope& operator=(const RenderStateScope&) = delete;
  ~RenderStateScope() { context_.bindRenderState(previous_); }

 private:
  HwContext& context_;
  HwRenderState* previous_;
};

/// Holds the context's submission waits for the life of the scope, as a draw does while it names buffer storage
/// (`KernelContextRecord::holdSubmissionWaits`). Memory that other threads gave up meanwhile, and that waits for this
/// context, goes when the scope ends: the context flushes, rather than keep it until it next does so by itself.
class [[nodiscard]] SubmissionWaitHold {
 public:
  explicit SubmissionWaitHold(HwContext& context) : context_(context) {
    context_.kernelContext().holdSubmissionWaits();
  }
  SubmissionWaitHold(const SubmissionWaitHold&) = delete;
  SubmissionWaitHold& operator=(const SubmissionWaitHold&) = delete;
  ~SubmissionWaitHold() {
    if (context_.kernelContext().releaseSubmissionWaits()) context_.flush();
  }

 private:
  HwContext& context_;
};

/// Lets only some GPUs run the commands written during the scope.
class [[nodiscard]] DeviceMaskScope {
 public:
  DeviceMaskScope(HwContext& context, uint32_t gpuMask)
      : context_(context), previous_(context.setDeviceMask(gpuMask)) {}
  DeviceMaskScope(const DeviceMaskScope&) = delete;
  DeviceMaskScope& operator=(const DeviceMaskScope&) = delete;
  ~DeviceMaskScope() { context_.setDeviceMask(previous_); }

 private:
  HwContext& context_;
  uint32_t previous_;
};

inline constexpr uint32_t kFirstGpuMask = 1;
inline constexpr uint32_t kSecondGpuMask = 2;
inline constexpr uint32_t kAllGpusMask = 15;

}  // namespace vek::device
