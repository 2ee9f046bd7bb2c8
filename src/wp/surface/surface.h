#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "context/context_root.h"
#include "context/state/framebuffer_group.h"
#include "context/thread_binding.h"
#include "context/visual.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/query/hw_query.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "wp/surface/swap_pacing.h"

namespace vek::wp {

/// The low bit is the eye.
enum BufferSlot : uint8_t { kFrontLeft, kFrontRight, kBackLeft, kBackRight };
inline constexpr BufferSlot kBufferSlots[] = {kFrontLeft, kFrontRight, kBackLeft, kBackRight};

constexpr BufferSlot SlotOf(bool front, bool right = false) {
  return BufferSlot((front ? kFrontLeft : kBackLeft) + right);
}

struct SurfaceColorBuffer {
  gl::TargetSurfaces target;
  /// Where a multisampled target's image goes.
  device::GpuSurfaceRef resolved;

  /// The single-sampled image.
  const device::GpuSurfaceRef& shown() const { return resolved ? resolved : target.surface; }
  /// A multisampled target, drawn apart from the image that it resolves into.
  bool hasOwnSamples() const { return resolved && target && target.surface != resolved; }
};

/// The buffers of a window or a pbuffer. Everything here works with the calling thread's current context, and the
/// buffers belong to its device, not to it: any context of that device can draw to them.
class wpSurface {
 public:
  virtual ~wpSurface() = default;

  const context::VisualRecord& visual() const { return visual_; }
  /// Null for a pbuffer.
  HWND window() const { return window_; }
  SwapPacing& pacing() { return pacing_; }
  const SurfaceColorBuffer& color(BufferSlot slot) const { return buffers_.colors[slot]; }
  const gl::TargetSurfaces& depth() const { return buffers_.depth; }
  /// The whole image, in its own coordinates.
  context::WindowRect extent() const { return {0, 0, rect_.width, rect_.height}; }
  int samples() const;

  /// Makes the buffers on first use, and again at each call while they could not be made. False while there are none.
  bool ensureBuffers();
  /// Buffers were asked for, and could not be made.
  bool lacksBuffers() const { return initialised_ && !created_.load(std::memory_order_relaxed); }
  /// False when the format has an accumulation buffer that could not be made.
  bool ensureAccumBuffer();
  /// For good: the surface is about to go.
  virtual void detach();

  /// Each context that binds to the surface says so. A context that has never defined a stencil clears it with the
  /// depth, which is cheaper, unless another context bound here may have written it.
  void noteBoundContext(const context::ContextRoot& context);
  bool boundByManyContexts() const { return manyContexts_.load(std::memory_order_relaxed); }

  /// Held by whichever thread works on the surface: its present, a context binding to it or leaving it, and every call
  /// that the GL code makes on it (flushes, window checks, buffer selection, regions). Another thread may have the same
  /// surface current with a context of its own, and a swap presents outside the exported functions' lock. It is taken
  /// again on the same thread where those calls nest, and never held across a wait for a worker.
  std::recursive_mutex& frameLock() const { return frameLock_; }

  /// Hands the buffers to the sides of the current context's window framebuffer that this surface is bound to.
  virtual void bindBuffers();
  /// Hands them again to a context that holds an older hand-out, one from before another context changed them. True
  /// when it did.
  virtual bool followBuffers();
  void bindSide(gl::FramebufferTarget side);

  virtual void resolveColor(bool front);
  /// Blocks until the swap interval has passed since the last frame; the frame's end comes after it.
  void waitForSwapInterval();
  /// Ends the frame, keeping the processor at most a few frames ahead of the GPU.
  void endFrame();

  /// A flush point: submits, and shows what was drawn to the front buffer.
  virtual void updateFrontBuffer() { Hw().flushIfWritten(); }
  virtual void select(const context::DrawBufferSelection& selection);

 protected:
  struct Buffers {
    std::array<SurfaceColorBuffer, 4> colors;
    gl::TargetSurfaces depth;
    device::GpuSurfaceRef accum;
    gl::WindowSurfaces helpers;
  };

  wpSurface(const context::VisualRecord& visual, context::DeviceHandle& device, HWND window);

  static context::ContextRoot& Context() { return *context::CurrentContextRoot(); }
  static device::HwContext& Hw() { return *Context().hw; }
  static bool HasProperty(device::DeviceProperty property) { return device::QueryDeviceProperty(Hw(), property) != 0; }
  device::HwDevice& device() const;

  virtual bool createBuffers() = 0;
  /// One attempt, with the present number of samples.
  virtual bool allocateBuffers() = 0;
  virtual void destroyBuffers() { buffers_ = {}; }
  virtual void swap() = 0;
  virtual uint32_t framesInFlight() const;
  /// What the framebuffer gets.
  virtual gl::TargetSurfaces colorTarget(BufferSlot slot) const { return buffers_.colors[slot].target; }
  virtual gl::TargetSurfaces depthTarget(gl::FramebufferTarget) { return buffers_.depth; }
  /// Null while the surface draws where its accumulation buffer does not serve.
  virtual device::GpuSurfaceRef accumTarget() const { return buffers_.accum; }

  /// Settles for fewer samples as long as the buffers do not fit.
  bool allocateWithFewerSamples();
  /// Tells the context whether it can draw with the hardware.
  void noteBuffersCreated(bool created);

  // Descriptions of buffers that cover the surface.
  virtual device::GpuSurfaceDesc describeColor(BufferSlot slot) const;
  virtual device::GpuSurfaceDesc describeDepth() const;
  device::GpuSurfaceDesc describeResolved() const;
  device::GpuSurfaceDesc describeCompanion(device::ResourceKind kind, const device::GpuSurfaceDesc& target) const;

  /// Makes a slot's target, if asked to, and what goes with it when it has samples.
  bool allocateColor(BufferSlot slot, bool withTarget = true);
  void allocateColorCompanions(gl::TargetSurfaces& target);
  void allocateDepthCompanions(gl::TargetSurfaces& depth, const device::GpuSurfaceDesc& desc, bool tiles,
                               bool hierarchy);
  void resolveInto(const device::GpuSurfaceRef& destination, const gl::TargetSurfaces& source);
  void exchangeFrontAndBack();

  context::VisualRecord visual_;
  context::DeviceHandle& device_;
  const HWND window_;
  /// A window's place on its screen, from the lower left, and the size of the image.
  context::WindowRect rect_;
  Buffers buffers_;
  context::DrawBufferSelection selection_;
  SwapPacing pacing_;
  bool initialised_ = false;

 private:
  device::GpuSurfaceDesc describe(device::ResourceKind kind, SurfaceFormat format) const;
  bool allocateResolveHelpers(const device::GpuSurface& target);
  bool lowerSampleCount();

  /// Also read by the thread that asks for a swap while another runs the context's commands.
  std::atomic<bool> created_ = false;
  /// Contexts on other threads may bind while this one clears.
  std::atomic<const context::ContextRoot*> firstContext_ = nullptr;
  std::atomic<bool> manyContexts_ = false;
  int sampleLimit_ = 1;
  std::vector<Ref<device::HwMarker>> frameMarkers_;
  size_t nextMarker_ = 0;
  mutable std::recursive_mutex frameLock_;
  /// Counts the hand-outs of the buffers; a context that takes them again only to follow adds none.
  uint32_t handOuts_ = 0;
  bool following_ = false;
};

/// Allocates a buffer of a surface, evicting textures if need be, and gives it its first contents. `target` is the
/// surface that a companion is for. Null on failure, and for a kind of companion that the settings turn off.
device::GpuSurfaceRef AllocWindowBuffer(const context::ContextLinks& context, const device::GpuSurfaceDesc& desc,
                                        const device::GpuSurface* target = nullptr);

}  // namespace vek::wp
