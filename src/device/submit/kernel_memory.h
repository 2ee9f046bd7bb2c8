#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/ref.h"
#include "device/capture_log/pm4_log.h"
#include "device/kernel/kernel_interface.h"
#include "device/submit/allocation_lists.h"

namespace vek::device {

class GpuBufferStorage;

struct ReleaseAfterSubmit {
  void operator()(AllocationNode* node) const;
};

/// Owns a kernel allocation. Dropping it is always safe: the memory goes once the GPU has run the next submission of
/// the context that the calling thread last worked with, and of every other context of the device that has recorded
/// commands since it last submitted.
using GpuAllocation = std::unique_ptr<AllocationNode, ReleaseAfterSubmit>;

inline constexpr Placement kInSystemMemory[] = {Placement::System};

/// Counts down the kernel contexts that may name some memory in a stream that they have not submitted yet.
class SubmissionWait {
 public:
  /// Once each of them has submitted: the fence after which the GPU no longer reads the memory.
  std::optional<uint64_t> fence() const {
    if (!done_.load(std::memory_order_acquire)) return std::nullopt;
    return fence_;
  }

 private:
  friend class KernelContextRecord;
  friend struct ReleaseAfterSubmit;

  SubmissionWait(AllocationNode* node, int waiting) : node_(node), waiting_(waiting) {}

  AllocationNode* node_;  ///< Released by the last of them, when there is one.
  int waiting_;           ///< Under the device interface's lock.
  uint64_t fence_ = 0;    ///< Written once, before `done_`.
  std::atomic<bool> done_ = false;
};

/// An allocation that is mapped for as long as it exists. Empty when it could not be made.
struct MappedMemory {
  explicit operator bool() const { return mapping != nullptr; }
  std::byte* cpu() const { return mapping->description().cpuAddress; }
  hw::SurfaceAddressRef gpu() const { return memory->description().address(); }

  GpuAllocation memory;
  GpuAllocation mapping;
};

/// A kernel context, with the tracking of what is allocated through it.
class KernelContextRecord {
 public:
  /// Null when the kernel refuses.
  static std::unique_ptr<KernelContextRecord> Create(DeviceInterface& deviceInterface, uint32_t flags = 0);
  ~KernelContextRecord();

  DeviceInterface& deviceInterface() const { return *deviceInterface_; }
  /// Tells this context from every other of the process, also from one made later at the same address.
  uint32_t serial() const { return serial_; }
  KernelConnection& connection() const { return *connection_; }

  /// Makes this the context whose next submission frees what the calling thread drops, and notes that it may be
  /// recording commands, for which memory that other threads drop is kept until it has submitted.
  void markActive() const;
  /// Only the first half of `markActive`, for a thread that drops memory through this context but records nothing:
  /// a context that counted as recording without cause would keep back what other threads drop until it next submits.
  void takeDropsOfThisThread() const;
  /// A draw holds the context's submission waits from the moment it looks up buffer storage until it ends, since it
  /// names the storage past the streams that it sends part-way, and the processor may read it all that time. While a
  /// hold is on the context counts as recording whatever it submits. Storage that another thread retires and that the
  /// hold names waits for a submission after the hold; all else goes with the next submission, as it would without
  /// one. Holds nest, and are taken on the context's own thread.
  void holdSubmissionWaits();
  /// Ends a hold. True when the outermost ends while memory that other threads dropped during it waits for this
  /// context's next submission, which the caller then makes, so that an idle context keeps none of it.
  [[nodiscard]] bool releaseSubmissionWaits();
  /// Adds storage that the held draw reads to what the hold names. It has to come before the draw checks that storage
  /// it found earlier still holds, so that either the check sees the change or the retirement sees the name. Without
  /// a hold it does nothing.
  void nameHeldStorage(std::span<const GpuBufferStorage* const> storage);

  /// These return null when there is no room.
  GpuAllocation allocate(MemoryRequest request);
  GpuAllocation allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size, uint32_t flags,
                                   AccountingType type);
  GpuAllocation openDisplaySurface(const DisplaySurfaceRequest& request);
  GpuAllocation wrapClientMemory(std::span<std::byte> memory);
  /// A record whose `cpuAddress` is that of part of `parent`; null for memory that the processor cannot reach.
  GpuAllocation mapSubRange(const AllocationNode& parent, uint64_t offset, uint64_t size);
  MappedMemory mapWhole(GpuAllocation memory);

  /// For memory that another of the device's contexts may name in a stream not yet sent; null when none may.
  /// Memory that this context names is for its caller to fence. A context whose held draw names `storage` keeps the
  /// wait until the hold ends.
  std::shared_ptr<const SubmissionWait> waitForOtherRecordingContexts(const GpuBufferStorage* storage = nullptr);
  /// Whether another of the device's contexts may have named memory in a stream not yet sent.
  bool othersMayBeRecording() const;
  /// Whether memory waits for the next submission of another of the device's contexts.
  bool othersHoldReleases() const;
  /// The highest fence that any of the device's contexts has been given.
  uint64_t lastDeviceFence() const;

  /// For memory that no command stream refers to.
  void freeNow(GpuAllocation allocation);
  bool hasPendingReleases() const;
  /// What waits for this context's next submission goes at once, after the fences given so far, when the context has
  /// recorded nothing since its last: no stream of it that is still to be sent can name that memory. For the context's
  /// own thread, which alone marks it recording.
  void releaseWhileIdle();

  /// Offers the current command buffer once. What has been dropped so far goes with the fence of an accepted stream;
  /// when the kernel says that memory was lost, the allocations are restored.
  SubmitResult submitCommandStream(const SubmitDescriptor& descriptor);
  /// The device's lost count when the context began the streams it fills now: the moves since then are the ones that
  /// their addresses may have to be looked up across. A context that fills no streams has none.
  void noteStreamsBegun(uint32_t lostCount) { streamsBegunAt_.store(lostCount, std::memory_order_release); }
  std::optional<uint32_t> streamsBegunAt() const {
    const uint32_t begun = streamsBegunAt_.load(std::memory_order_acquire);
    return begun == kNoStreams ? std::nullopt : std::optional(begun);
  }

 private:
  friend struct ReleaseAfterSubmit;

  KernelContextRecord(DeviceInterface& deviceInterface, std::unique_ptr<KernelConnection> connection);
  GpuAllocation track(KernelAllocationPtr allocation, AllocationOrigin origin, AccountingClass accountingClass,
                      AccountingType type, const CreationWords& request);
  KernelAllocationPtr allocateAt(Placement placement, const MemoryRequest& request);
  /// A wait that goes with one of this context's submissions.
  struct PendingRelease {
    std::shared_ptr<SubmissionWait> wait;
    bool duringHold;  ///< Dropped by another thread while a hold was on, which flushes when it ends.
    bool held;        ///< Storage that the hold names, which goes only with a submission after the hold.
  };

  void release(AllocationNode* node, uint64_t fence);
  void releasePending(uint64_t fence, bool keepHeld = false);
  /// Under the device interface's lock.
  bool mayBeRecording() const;
  bool holdNames(const GpuBufferStorage* storage) const;
  /// Null when no context but `except` may name what is dropped.
  static std::shared_ptr<SubmissionWait> waitForRecording(DeviceInterface& owner, AllocationNode* node,
                                                          const KernelContextRecord* except,
                                                          const GpuBufferStorage* storage = nullptr);

  Ref<DeviceInterface> deviceInterface_;
  std::unique_ptr<KernelConnection> connection_;
  uint32_t serial_;
  static constexpr uint32_t kNoStreams = UINT32_MAX;
  std::atomic<uint32_t> streamsBegunAt_ = kNoStreams;
  std::vector<PendingRelease> releaseAtSubmit_;  ///< Under the device interface's lock.
  /// Whether `releaseAtSubmit_` holds anything, changed under that lock with it, so that the submissions that have
  /// nothing to give back, most of them, take no lock of the whole device.
  std::atomic<bool> releasesPending_ = false;
  /// Set when the context is made active, cleared when a stream of it is accepted outside a hold.
  mutable std::atomic<bool> recording_ = false;
  /// Changed on the context's own thread; others read it under the device interface's lock.
  std::atomic<uint32_t> holds_ = 0;
  /// Set under that lock when a wait comes in while a hold is on, so that most holds end without the lock.
  std::atomic<bool> droppedDuringHold_ = false;
  /// What the outermost hold names, under the device interface's lock. The storage may have gone since: it is never
  /// read, only compared with what is retired.
  std::vector<const GpuBufferStorage*> heldStorage_;
};

}  // namespace vek::device
