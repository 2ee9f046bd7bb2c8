#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/cache_line.h"
#include "base/ref.h"
#include "device/kernel/kernel_interface.h"
#include "device/submit/allocation_lists.h"
#include "hw/adapter_record.h"

namespace vek::device {

class KernelContextRecord;

/// The settings that decide how an adapter is opened.
struct InterfaceOptions {
  bool alternativeInterface = false;
  bool twoGpus = false;
  bool vcamMode = false;
  std::optional<bool> sharedWindowBuffers;  ///< In place of the kernel's word.
  uint32_t pm4Capture = 0;                  ///< The capture log's mode; 0 is off.
  bool forcePlacement = false;              ///< Everything goes to system memory.
  std::optional<ChipFamily> chipFamily;
};

/// What a device knows of its adapter.
struct DeviceAdapterInfo {
  ChipFamily chipFamily = 0;  ///< The first family of its group, where several share a hardware layer.
  hw::DeviceAdapterRecord chipRecord;
  AdapterInfo kernel;
  MultiGpuConfig multiGpu;
  uint32_t gpuCount = 1;
  /// 1 when windows share the display's back and depth buffers instead of having their own.
  uint32_t multiGpuMode = 0;
};

/// An open adapter, shared by all devices on one display key. It closes when they and its allocations are gone.
class DeviceInterface : public RefCounted {
 public:
  DeviceInterface(std::unique_ptr<KernelAdapter> adapter, uint32_t displayKey, const InterfaceOptions& options,
                  const AdapterInfo& info);

  KernelAdapter& adapter() const { return *adapter_; }
  uint32_t displayKey() const { return displayKey_; }
  const InterfaceOptions& options() const { return options_; }
  bool hasSecondSystemPool() const { return hasSecondSystemPool_; }
  AllocationLists& allocations() { return allocations_; }

  /// Grows whenever memory has moved: whoever keeps a GPU address compares it with a copy.
  uint32_t lostCount() const { return lostCount_.load(std::memory_order_acquire); }
  void recoverLostMemory(KernelConnection& connection);

 private:
  friend class KernelContextRecord;
  friend struct ReleaseAfterSubmit;

  ~DeviceInterface() override;
  void noteFence(uint64_t fence);
  /// The lost count at which the oldest stream that a context still fills was begun.
  uint32_t oldestStream();

  std::unique_ptr<KernelAdapter> adapter_;
  uint32_t displayKey_;
  InterfaceOptions options_;
  bool hasSecondSystemPool_;
  AllocationLists allocations_;
  /// Read by every context at each command that names a resource, while every submission of every context writes
  /// the fence: each on a line of its own, so that the submissions do not take the count from the readers' caches.
  alignas(kCacheLineBytes) std::atomic<uint32_t> lostCount_ = 0;
  alignas(kCacheLineBytes) std::atomic<uint64_t> lastFence_ = 0;  ///< The highest that any context has been given.
  std::mutex contextsLock_;
  std::vector<KernelContextRecord*> contexts_;
  std::mutex movesLock_;
};

/// Both return null when the adapter cannot be opened.
Ref<DeviceInterface> OpenDeviceInterface(HDC display, const InterfaceOptions& options, DeviceAdapterInfo& info);
Ref<DeviceInterface> OpenAdditionalDeviceInterface(DeviceInterface& first, uint32_t linkedIndex,
                                                   const InterfaceOptions& options, DeviceAdapterInfo& info);

}  // namespace vek::device
