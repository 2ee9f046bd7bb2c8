// The kernel interface that reaches the kernel driver through its escape service and the general escapes. Its
// command buffer lies in process memory and is copied, at each submission, into a buffer that the kernel lends.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/kernel/alternative/escape_client.h"
#include "device/kernel/escape_channel.h"
#include "device/kernel/kernel_interface.h"
#include "device/kernel/passed_fence.h"

namespace vek::device {

/// The installed implementation of this kind.
KernelInterfaceTable& AlternativeInterface();

inline constexpr size_t kAltGpuSlots = 4;
inline constexpr uint32_t kAltCommandBufferBytes = escape::service::kLentBufferBytes;

/// What an adapter and each of its contexts know of the kernel: a context starts as a copy of its adapter's record.
struct AltDevice {
  std::string deviceName;
  EscapeServiceTable service;
  uint32_t adapterWord = 0;
  bool newLayout = false;
  uint32_t contextHandle = 0;
  bool longSubmit = false;
  uint32_t submitWord = 1;
  /// One DC on the device name for each GPU index; null where none is held.
  std::array<platform::OwnedDc, kAltGpuSlots> dcs;

  /// The record that a new context starts from: all but the DCs and the context.
  AltDevice copyForContext() const;
  HDC dc(uint32_t gpu = 0) const { return gpu < dcs.size() ? dcs[gpu].get() : nullptr; }
  /// Makes the four DCs and a kernel context with `flags`; false when either fails.
  bool open(uint32_t flags);
  /// Unbinds and releases the kernel context.
  void close();
  /// Sends dispatched request `number` with `body`, its reply into `reply` with its size preset.
  template <class Body, class Reply>
  uint32_t dispatch(uint32_t number, const Body& body, Reply& reply, uint32_t gpu = 0) const;
  template <class Body>
  uint32_t dispatch(uint32_t number, const Body& body, uint32_t gpu = 0) const;
};

/// What each allocation of this interface is, by how it was made.
enum class AltType : uint32_t {
  DepthTileBuffer = 0,
  HierarchicalDepthBuffer = 1,
  ColorTileBuffer = 2,
  SubRange = 3,
  Pool = 4,  ///< Also the record of a display surface, which has no kernel object of its own.
  SystemPool = 5,
  OverlayMemory = 6,  ///< Behind a display surface of type 3.
  DepthMemory = 7,    ///< Behind a display surface of type 1, or of a window's type other than 2, 3 and 6.
  ClientMemory = 8,
  SecondSystemPool = 9,
  ThirdSystemPool = 10,
  FourthSystemPool = 11,
};

struct AltAllocation final : KernelAllocation {
  AltType type = AltType::Pool;
  uint32_t handle = 0;  ///< 0 when there is no kernel object to release.
  bool mayBeParent = false;
  /// Sub-allocations that count on it, under the adapter's lock of its parents.
  mutable uint32_t references = 0;
  uint32_t bufferHandle = 0;      ///< A buffer's own handle, before it was mapped.
  uint64_t allocatedAddress = 0;  ///< A buffer's address as the allocation answered it.
  const AltAllocation* parent = nullptr;
  uint64_t offset = 0;
  uint32_t requestWords[2] = {};
  /// The memory that a display surface of type 1 or 3 is described by; it goes with the surface.
  std::unique_ptr<AltAllocation> companion;
};

class AltAdapter final : public KernelAdapter {
 public:
  explicit AltAdapter(AltDevice device) : device_(std::move(device)) {}
  ~AltAdapter() override;

  std::unique_ptr<KernelConnection> createContext(uint32_t flags) override;
  uint32_t readRegister(uint32_t index) override;
  void writeRegister(uint32_t index, uint32_t value) override;
  MultiGpuConfig queryMultiGpuConfig() override;

  const AltDevice& record() const { return device_; }
  AltDevice& record() { return device_; }
  uint32_t gpuCount() const { return gpuCount_; }
  void setGpuCount(uint32_t count) { gpuCount_ = count; }
  uint32_t linkMode() const { return linkMode_; }
  /// Sends a general request on a DC made for it.
  template <class Request>
  int sendGeneral(const Request& request, typename Request::Reply* reply) {
    const platform::OwnedDc dc(device_.deviceName);
    return SendEscape(dc.get(), request, reply);
  }
  /// A released allocation whose sub-allocations still count on it is kept until the last of them goes. These may be
  /// called from the threads of several contexts.
  void addReference(const AltAllocation& parent);
  /// False when nothing counts on the allocation, which may then go at once.
  bool keepWhileReferenced(std::unique_ptr<AltAllocation>& allocation, uint64_t fence);
  /// The parent when it was released before its last sub-allocation, which this was; `fence` becomes the later one.
  std::unique_ptr<AltAllocation> dropReference(const AltAllocation& parent, uint64_t& fence);

  /// The fences that every context of the adapter shares.
  std::atomic<uint64_t> lastSubmittedFence = 0;
  PassedFence lastPassedFence;

 private:
  AltDevice device_;
  std::mutex parentsLock_;
  std::vector<std::pair<std::unique_ptr<AltAllocation>, uint64_t>> orphans_;
  uint32_t gpuCount_ = 1;
  uint32_t linkMode_ = 0;
};

/// A kernel context, and the memory that it allocates, in alt_memory.cpp.
class AltConnection final : public KernelConnection {
 public:
  AltConnection(AltAdapter& adapter, AltDevice device);
  ~AltConnection() override;

  hw::CommandStorage commandStorage() const override;
  bool bindWindow(const void* drawableWord, HWND window) override;
  void setSubmitParameter(uint32_t gpuMask) override { device_.submitWord = gpuMask; }
  SubmitResult submitCommands(const SubmitDescriptor& descriptor) override;
  std::optional<SubmitStatus> getContextStatus() override;
  void waitForFence(uint64_t fence) override;
  bool isFencePassed(uint64_t fence) override;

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
  bool multiGpuControl(uint32_t control, bool skip) override;

 private:
  struct Submission;
  template <class Record>
  uint32_t sendSubmission(Record& record, uint32_t gpu);
  void fetchLentBuffer();
  bool sendBind(HWND window);
  void sendUnbind();
  /// Where the stream goes to when the kernel turns it away for one of the codes that end nothing.
  SubmitStatus refused(uint32_t code);

  AltAdapter& adapter_;
  AltDevice device_;
  std::unique_ptr<uint32_t[]> commands_;
  uint32_t commandBytes_ = kAltCommandBufferBytes;
  uint32_t pendingFlags_ = 0;
  HWND window_ = nullptr;
  bool bound_ = false;
  uint32_t lentHandle_ = 0;
  std::span<std::byte> lentMemory_;
  uint32_t lentBytes_ = 0;  ///< 0: no buffer is lent.
};

template <class Body, class Reply>
uint32_t AltDevice::dispatch(uint32_t number, const Body& body, Reply& reply, uint32_t gpu) const {
  return service.dispatch(dc(gpu), number, std::as_bytes(std::span(&body, 1)),
                          std::as_writable_bytes(std::span(&reply, 1)));
}

template <class Body>
uint32_t AltDevice::dispatch(uint32_t number, const Body& body, uint32_t gpu) const {
  return service.dispatch(dc(gpu), number, std::as_bytes(std::span(&body, 1)), {});
}

}  // namespace vek::device
