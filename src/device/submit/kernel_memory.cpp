#include "device/submit/kernel_memory.h"

#include <algorithm>
#include <atomic>

#include "device/capture_log/pm4_log.h"
#include "device/submit/device_interface.h"

namespace vek::device {
namespace {

/// A serial number rather than a pointer: the context may since have been destroyed by another thread.
[[gnu::tls_model("initial-exec")]] constinit thread_local uint32_t activeContext = 0;
std::atomic<uint32_t> nextSerial = 1;

/// The list that holds what each creator makes.
constexpr std::pair<AllocationOrigin, AllocationList> kListOfOrigin[] = {
    {AllocationOrigin::DepthTileBuffer, AllocationList::SideBuffers},
    {AllocationOrigin::HierarchicalDepthBuffer, AllocationList::SideBuffers},
    {AllocationOrigin::ColorTileBuffer, AllocationList::SideBuffers},
    {AllocationOrigin::VisibleVideo, AllocationList::VisibleVideo},
    {AllocationOrigin::Video, AllocationList::Video},
    {AllocationOrigin::System, AllocationList::System},
    {AllocationOrigin::DisplaySurface, AllocationList::VisibleVideo},
    {AllocationOrigin::SubRange, AllocationList::Mappings},
};

AllocationList ListOf(AllocationOrigin origin) {
  return std::find_if(std::begin(kListOfOrigin), std::end(kListOfOrigin),
                      [&](const auto& row) { return row.first == origin; })
      ->second;
}

AllocationOrigin OriginOf(Placement placement) {
  switch (placement) {
    case Placement::HiddenVideo: return AllocationOrigin::Video;
    case Placement::VisibleVideo: return AllocationOrigin::VisibleVideo;
    default: return AllocationOrigin::System;
  }
}

AllocationOrigin OriginOf(escape::SideBufferClass bufferClass) {
  switch (bufferClass) {
    case escape::SideBufferClass::ColorTiles: return AllocationOrigin::ColorTileBuffer;
    case escape::SideBufferClass::DepthTiles: return AllocationOrigin::DepthTileBuffer;
    case escape::SideBufferClass::HierarchicalDepth: return AllocationOrigin::HierarchicalDepthBuffer;
  }
  return AllocationOrigin::ColorTileBuffer;
}

}  // namespace

void ReleaseAfterSubmit::operator()(AllocationNode* node) const {
  DeviceInterface& owner = *node->owner;
  if (KernelContextRecord::waitForRecording(owner, node, nullptr)) return;
  // No context has recorded anything that could name the memory, so what has been submitted is all to wait for.
  if (const auto context = KernelContextRecord::Create(owner)) {
    context->releaseAtSubmit_.push_back({std::shared_ptr<SubmissionWait>(new SubmissionWait(node, 1)), false, false});
    context->releasesPending_.store(true, std::memory_order_relaxed);
  }
}

std::shared_ptr<SubmissionWait> KernelContextRecord::waitForRecording(DeviceInterface& owner, AllocationNode* node,
                                                                      const KernelContextRecord* except,
                                                                      const GpuBufferStorage* storage) {
  const std::lock_guard guard(owner.contextsLock_);
  // Any context that has recorded since its last submission may name the memory in a stream not yet sent.
  std::vector<KernelContextRecord*> waiting;
  for (KernelContextRecord* context : owner.contexts_)
    if (context != except && context->mayBeRecording()) waiting.push_back(context);
  if (waiting.empty()) return nullptr;
  const auto wait = std::shared_ptr<SubmissionWait>(new SubmissionWait(node, static_cast<int>(waiting.size())));
  // A context's own drops go with its next submission, as its draw is done with them.
  for (KernelContextRecord* context : waiting) {
    const bool duringHold = context->serial_ != activeContext && context->holds_.load(std::memory_order_relaxed) != 0;
    context->releaseAtSubmit_.push_back({wait, duringHold, duringHold && context->holdNames(storage)});
    context->releasesPending_.store(true, std::memory_order_relaxed);
    if (duringHold) context->droppedDuringHold_.store(true, std::memory_order_relaxed);
  }
  return wait;
}

std::shared_ptr<const SubmissionWait> KernelContextRecord::waitForOtherRecordingContexts(
    const GpuBufferStorage* storage) {
  return waitForRecording(*deviceInterface_, nullptr, this, storage);
}

bool KernelContextRecord::holdNames(const GpuBufferStorage* storage) const {
  return storage && std::find(heldStorage_.begin(), heldStorage_.end(), storage) != heldStorage_.end();
}

bool KernelContextRecord::othersMayBeRecording() const {
  const std::lock_guard guard(deviceInterface_->contextsLock_);
  return std::any_of(deviceInterface_->contexts_.begin(), deviceInterface_->contexts_.end(),
                     [&](const KernelContextRecord* context) { return context != this && context->mayBeRecording(); });
}

bool KernelContextRecord::othersHoldReleases() const {
  const std::lock_guard guard(deviceInterface_->contextsLock_);
  return std::any_of(
      deviceInterface_->contexts_.begin(), deviceInterface_->contexts_.end(),
      [&](const KernelContextRecord* context) { return context != this && !context->releaseAtSubmit_.empty(); });
}

uint64_t KernelContextRecord::lastDeviceFence() const { return deviceInterface_->lastFence_.load(); }

bool KernelContextRecord::mayBeRecording() const {
  return serial_ == activeContext || recording_.load(std::memory_order_seq_cst);
}

std::unique_ptr<KernelContextRecord> KernelContextRecord::Create(DeviceInterface& deviceInterface, uint32_t flags) {
  auto connection = deviceInterface.adapter().createContext(flags);
  if (!connection) return nullptr;
  return std::unique_ptr<KernelContextRecord>(new KernelContextRecord(deviceInterface, std::move(connection)));
}

KernelContextRecord::KernelContextRecord(DeviceInterface& deviceInterface, std::unique_ptr<KernelConnection> connection)
    : deviceInterface_(&deviceInterface), connection_(std::move(connection)), serial_(nextSerial++) {
  const std::lock_guard guard(deviceInterface.contextsLock_);
  deviceInterface.contexts_.push_back(this);
}

KernelContextRecord::~KernelContextRecord() {
  {
    const std::lock_guard guard(deviceInterface_->contextsLock_);
    std::erase(deviceInterface_->contexts_, this);
  }
  releasePending(deviceInterface_->lastFence_);
}

void KernelContextRecord::takeDropsOfThisThread() const { activeContext = serial_; }

void KernelContextRecord::markActive() const {
  takeDropsOfThisThread();
  // Ordered before what the caller reads next, such as a buffer's generation: a thread that changes the buffer and
  // then looks for recording contexts finds this one, or this one finds the change. The flag is cleared only at this
  // context's own submissions, on this thread, so one found set was set by this thread's own ordered store, which
  // orders what it reads now as well as another would. A draw marks the context several times between two
  // submissions, and each ordered store waits until every command written before it has reached the cache.
  if (!recording_.load(std::memory_order_relaxed)) recording_.store(true, std::memory_order_seq_cst);
}

void KernelContextRecord::holdSubmissionWaits() {
  markActive();
  // Written by this thread alone, so no locked add is needed; others only read it.
  holds_.store(holds_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool KernelContextRecord::releaseSubmissionWaits() {
  const uint32_t holds = holds_.load(std::memory_order_relaxed);
  holds_.store(holds - 1, std::memory_order_relaxed);
  if (holds != 1) return false;
  // Only this thread adds to the names; most draws name nothing that others retire.
  if (heldStorage_.empty() && !droppedDuringHold_.load(std::memory_order_relaxed)) return false;
  const std::lock_guard guard(deviceInterface_->contextsLock_);
  heldStorage_.clear();
  droppedDuringHold_.store(false, std::memory_order_relaxed);
  return std::any_of(releaseAtSubmit_.begin(), releaseAtSubmit_.end(),
                     [](const PendingRelease& release) { return release.duringHold; });
}

void KernelContextRecord::nameHeldStorage(std::span<const GpuBufferStorage* const> storage) {
  if (holds_.load(std::memory_order_relaxed) == 0 || storage.empty()) return;
  const std::lock_guard guard(deviceInterface_->contextsLock_);
  // A long draw names the same storage for each of its pieces.
  for (const GpuBufferStorage* named : storage)
    if (!holdNames(named)) heldStorage_.push_back(named);
}

GpuAllocation KernelContextRecord::track(KernelAllocationPtr allocation, AllocationOrigin origin,
                                         AccountingClass accountingClass, AccountingType type,
                                         const CreationWords& request) {
  if (!allocation) return nullptr;
  deviceInterface_->addRef();
  // The display's memory is not ours: a display surface counts nothing towards what the driver uses.
  const uint64_t size = origin == AllocationOrigin::DisplaySurface ? 0 : allocation->description.size;
  GpuAllocation node(deviceInterface_->allocations().add({.allocation = std::move(allocation),
                                                          .owner = deviceInterface_.get(),
                                                          .list = ListOf(origin),
                                                          .origin = origin,
                                                          .size = size,
                                                          .accountingClass = accountingClass,
                                                          .accountingType = type}));
  Pm4LogAllocationCreated(*node, request);
  return node;
}

GpuAllocation KernelContextRecord::allocate(MemoryRequest request) {
  constexpr uint32_t kCaptureAlignment = 2048;
  const InterfaceOptions& options = deviceInterface_->options();
  if (options.forcePlacement) request.placements = kInSystemMemory;
  if (options.pm4Capture) request.alignment = std::max(request.alignment, kCaptureAlignment);
  const auto tracked = [&](KernelAllocationPtr allocation, AllocationOrigin origin) {
    return track(std::move(allocation), origin, request.accountingClass, request.accountingType,
                 {.first = request.alignment});
  };

  if (auto allocation = connection_->allocateWithPreferences(request)) {
    const bool system = std::all_of(request.placements.begin(), request.placements.end(),
                                    [](Placement placement) { return placement == Placement::System; });
    return tracked(std::move(allocation), system ? AllocationOrigin::System : AllocationOrigin::Video);
  }
  for (const Placement placement : request.placements)
    if (auto allocation = allocateAt(placement, request)) return tracked(std::move(allocation), OriginOf(placement));
  return nullptr;
}

KernelAllocationPtr KernelContextRecord::allocateAt(Placement placement, const MemoryRequest& request) {
  using escape::Pool;
  const auto in = [&](Pool pool) { return connection_->allocateInPool(pool, request); };
  switch (placement) {
    case Placement::HiddenVideo: return in(Pool::HiddenVideo);
    case Placement::VisibleVideo:
      return in(request.accountingType == AccountingType::ProgramCode ? Pool::AlternateVisibleVideo
                                                                      : Pool::VisibleVideo);
    case Placement::System:
      if (auto allocation = in(Pool::System)) return allocation;
      return deviceInterface_->hasSecondSystemPool() ? in(Pool::SecondSystem) : nullptr;
    case Placement::SecondSystem: return in(Pool::SecondSystem);
    case Placement::ThirdSystem: return in(Pool::ThirdSystem);
    case Placement::FourthSystem: return in(Pool::FourthSystem);
  }
  return nullptr;
}

GpuAllocation KernelContextRecord::allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size,
                                                      uint32_t flags, AccountingType type) {
  return track(connection_->allocateSideBuffer(bufferClass, size, flags), OriginOf(bufferClass),
               AccountingClass::Driver, type, {.first = flags});
}

GpuAllocation KernelContextRecord::openDisplaySurface(const DisplaySurfaceRequest& request) {
  return track(connection_->createSurface(request), AllocationOrigin::DisplaySurface, AccountingClass::Mapping,
               AccountingType::Internal, {});
}

GpuAllocation KernelContextRecord::wrapClientMemory(std::span<std::byte> memory) {
  const uint64_t size = memory.size();
  return track(
      connection_->createAdapterAllocation(memory), AllocationOrigin::System, AccountingClass::Mapping,
      AccountingType::Internal,
      {.first = static_cast<uint32_t>(size), .second = static_cast<uint32_t>(size >> 32), .clientMemory = true});
}

GpuAllocation KernelContextRecord::mapSubRange(const AllocationNode& parent, uint64_t offset, uint64_t size) {
  return track(connection_->createSubAllocation(*parent.allocation, offset, size), AllocationOrigin::SubRange,
               AccountingClass::Mapping, AccountingType::Internal, {});
}

MappedMemory KernelContextRecord::mapWhole(GpuAllocation memory) {
  GpuAllocation mapping = memory ? mapSubRange(*memory, 0, memory->description().size) : nullptr;
  if (!mapping) return {};
  return {std::move(memory), std::move(mapping)};
}

void KernelContextRecord::freeNow(GpuAllocation allocation) {
  if (allocation) release(allocation.release(), 0);
}

void KernelContextRecord::release(AllocationNode* node, uint64_t fence) {
  Pm4LogAllocationReleased(*node);
  connection_->releaseAllocation(deviceInterface_->allocations().release(node), fence);
  deviceInterface_->release();
}

bool KernelContextRecord::hasPendingReleases() const {
  const std::lock_guard guard(deviceInterface_->contextsLock_);
  return !releaseAtSubmit_.empty();
}

void KernelContextRecord::releasePending(uint64_t fence, bool keepHeld) {
  // A wait that comes in meanwhile goes with the next submission, as it would behind the lock.
  if (!releasesPending_.load(std::memory_order_relaxed)) return;
  // The other contexts that waited have submitted before this one, under lower fences.
  fence = std::max(fence, deviceInterface_->lastFence_.load());
  std::vector<AllocationNode*> due;
  {
    const std::lock_guard guard(deviceInterface_->contextsLock_);
    std::erase_if(releaseAtSubmit_, [&](const PendingRelease& release) {
      if (keepHeld && release.held) return false;
      SubmissionWait& pending = *release.wait;
      if (--pending.waiting_ != 0) return true;
      pending.fence_ = fence;
      pending.done_.store(true, std::memory_order_release);
      if (pending.node_) due.push_back(pending.node_);
      return true;
    });
    releasesPending_.store(!releaseAtSubmit_.empty(), std::memory_order_relaxed);
  }
  for (AllocationNode* node : due) release(node, fence);
}

void KernelContextRecord::releaseWhileIdle() {
  if (recording_.load(std::memory_order_seq_cst)) return;
  releasePending(deviceInterface_->lastFence_.load());
}

SubmitResult KernelContextRecord::submitCommandStream(const SubmitDescriptor& descriptor) {
  // The buffer as it was filled: an accepted submission hands over the next one to fill.
  const auto filled = std::as_bytes(connection_->commandStorage().dwords);
  const auto stream = filled.first(std::min<size_t>(descriptor.usage.bytes, filled.size()));
  const SubmitResult result = connection_->submitCommands(descriptor);
  if (result.fence != 0) {
    Pm4LogCommandStream(stream);
    deviceInterface_->noteFence(result.fence);
    const bool holding = holds_.load(std::memory_order_relaxed) != 0;
    if (!holding) recording_.store(false, std::memory_order_relaxed);
    releasePending(result.fence, holding);
  } else if (result.status == SubmitStatus::BuffersLost || result.status == SubmitStatus::MemoryMoved) {
    deviceInterface_->recoverLostMemory(*connection_);
  }
  return result;
}

}  // namespace vek::device
