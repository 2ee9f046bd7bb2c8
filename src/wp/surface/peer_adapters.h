#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "device/query/cross_gpu_signal.h"
#include "platform/memory.h"
#include "wp/surface/surface.h"

namespace vek::wp {

/// One surface for each of the two screens that an adapter may show; the second is often null.
using SurfacePair = std::array<device::GpuSurfaceRef, 2>;

/// A further adapter that shows part of a window, with a context of its own there.
struct wpPeerAdapter {
  ~wpPeerAdapter();

  std::unique_ptr<context::DeviceHandle> device;
  context::ContextRoot* context = nullptr;
  SurfacePair screens;
  /// Over the same memory as the first adapter's band buffers and signal.
  SurfacePair bands;
  device::GpuSurfaceRef signal;
};

/// Hands a window's image to the other adapters that it lies on. It travels through system memory, in bands of as many
/// rows as fit there.
class PeerAdapters {
 public:
  PeerAdapters();

  /// Brings the peers, the band buffers and the signal in line with a window of this size on `adapterCount` adapters.
  /// `screens` describes each screen surface. What cannot be had is left to the processor.
  void setUp(context::DeviceHandle& device, const context::VisualRecord& visual, HWND window, uint32_t adapterCount,
             const context::WindowRect& size, std::span<const device::GpuSurfaceDesc> screens);
  /// The window's buffers are being remade.
  void releaseBuffers();
  void tearDown();

  bool hasBands() const { return bands_[0] != nullptr; }
  int bandHeight() const { return bandRect_.height; }
  const SurfacePair& bands() const { return bands_; }

  /// Returns when no adapter reads the band buffers any more.
  void waitForReaders();
  /// Shows what has been copied to the band buffers in `place` of the window. False when the processor had to draw it.
  bool showBand(const context::WindowRect& place, bool isLast, bool announce);

 private:
  void addPeer(context::DeviceHandle& device, const context::VisualRecord& visual, HWND window, int adapter);
  device::GpuSurfaceDesc describeBand(size_t screen) const;
  bool tryBands(size_t screenCount);
  void allocateBands(const context::WindowRect& size, size_t screenCount);
  bool allocateSignal();
  bool equip(wpPeerAdapter& peer, std::span<const device::GpuSurfaceDesc> screens);

  bool usesPeers_;
  uint32_t adapterCount_ = 1;
  context::WindowRect bandRect_;
  std::array<platform::Pages, 2> bandMemory_;
  platform::Pages signalMemory_;
  SurfacePair bands_;
  device::GpuSurfaceRef signalSurface_;
  std::optional<device::HwPatternFill> signal_;
  std::vector<std::unique_ptr<wpPeerAdapter>> peers_;
};

}  // namespace vek::wp
