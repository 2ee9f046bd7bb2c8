#pragma once

#include <atomic>

#include "device/kernel/escape_adapter.h"
#include "device/kernel/passed_fence.h"

namespace vek::device {

/// A kernel context behind the escape call. Its memory requests are in escape_memory.cpp.
class EscapeConnection final : public KernelConnection {
 public:
  EscapeConnection(const EscapeAdapter& adapter, escape::Handle context);
  ~EscapeConnection() override;

  hw::CommandStorage commandStorage() const override;
  bool bindWindow(const void* drawableWord, HWND window) override;
  void setSubmitParameter(uint32_t gpuMask) override { submitParameter_ = gpuMask; }
  SubmitResult submitCommands(const SubmitDescriptor& descriptor) override;
  std::optional<SubmitStatus> getContextStatus() override;
  void waitForFence(uint64_t fence) override;
  bool isFencePassed(uint64_t fence) override;
  bool isFencePassedForAll(uint64_t fence) override;
  void waitForFenceForAll(uint64_t fence) override;

  KernelAllocationPtr allocateWithPreferences(const MemoryRequest& request) override;
  KernelAllocationPtr allocateInPool(escape::Pool pool, const MemoryRequest& request) override;
  KernelAllocationPtr allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size, uint32_t flags) override;
  KernelAllocationPtr createSubAllocation(const KernelAllocation& parent, uint64_t offset, uint64_t size) override;
  KernelAllocationPtr createSurface(const DisplaySurfaceRequest& request) override;
  KernelAllocationPtr createAdapterAllocation(std::span<std::byte> clientMemory) override;
  void releaseAllocation(KernelAllocationPtr allocation, uint64_t fence) override;
  bool isAllocationLost(const KernelAllocation& allocation) override;
  void restoreAllocation(KernelAllocation& allocation) override;
  bool queryMemoryInfo(uint32_t mask, escape::MemoryCounters& counters) override;

  std::optional<hw::HwRect> getWindowRect() override;
  std::optional<WindowState> getWindowState() override;
  escape::DisplayModeReply queryAdapterInfo(uint32_t display) override;
  bool presentAllocation(const KernelAllocation& allocation, const PresentImage* image) override;
  uint32_t contextControl(uint32_t target, hw::TileModeWord tiling, uint32_t pitch) override;

  uint32_t getActiveGpuCount() override;
  uint32_t getActiveGpuMasks(std::span<uint32_t> masks) override;
  bool multiGpuControl(uint32_t control, bool skip) override;
  PeerTable lookupPeerTable(uint32_t sourceMask, uint32_t destinationMask, uint32_t table) override;

 private:
  bool sendBind(HWND window);
  void sendUnbind();
  KernelAllocationPtr allocatePlain(escape::Pool pool, const MemoryRequest& request, uint32_t priorityClass);
  bool isKnownPassedForAll(uint64_t fence) const { return fence != 0 && passedForAll_.covers(fence); }

  const EscapeAdapter& adapter_;
  EscapeChannel channel_;
  escape::CommandBufferReply buffer_{};
  const void* drawableWord_ = nullptr;
  HWND window_ = nullptr;
  bool bound_ = false;
  uint32_t submitParameter_ = 1;
  /// The latest fence up to which every stream of every context has ended: one at or before it has passed for this
  /// context and for all.
  PassedFence passedForAll_;
  /// The GPUs of the board that the context's adapter drives, fixed while the adapter is open: asked once, as every
  /// copy and present asks it.
  std::atomic<uint32_t> activeGpuCount_ = 0;
};

}  // namespace vek::device
