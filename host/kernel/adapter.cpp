// The adapter's description, memory and display. Its contexts are in adapter_submission.cpp.
#include "kernel/adapter.h"

#include <algorithm>
#include <charconv>

#include "hw/chip/packets.h"
#include "hw/chip/registers.h"
#include "platform/desktop.h"

namespace vek::kernel {
namespace {

using escape::Status;

constexpr uint32_t kMemoryBusWidth = 64;
constexpr uint32_t kCapabilityLevel = 4;

// The constructor writes this to the tiling register of each Yolt GPU, where SurfaceMapper::tiling
// reads it back and decodes it.
constexpr uint32_t kFourPipesFourBanks = 0xC904;
// The index of a register; the constant after it is the value that the constructor writes there.
constexpr uint32_t kVornMemoryBase = 0x8F;
constexpr uint32_t kMemoryBase = 0x4000'0000;

/// The tables that a driver may ask for between two GPUs.
constexpr uint32_t kPeerTableCount = 5;

// Several pools share one heap. The pool comes straight from a request, so it may hold a value
// that no case names; that gives nullopt, which the Allocate request answers with Invalid.
std::optional<Heap> HeapOf(escape::Pool pool) {
  using enum escape::Pool;
  switch (pool) {
    case VisibleVideo:
    case AlternateVisibleVideo:
    case VcamVisibleVideo: return Heap::VisibleVideo;
    case HiddenVideo:
    case VcamHiddenVideo: return Heap::HiddenVideo;
    case System:
    case SecondSystem:
    case ThirdSystem:
    case FourthSystem: return Heap::System;
  }
  return std::nullopt;
}

// The position in the result is the GPU's index, which masks, counters and surface requests rely
// on. `link` is null for a board whose GPU count is not that of a linked pair.
std::vector<std::unique_ptr<gpu::Gpu>> MakeGpus(const AdapterProfile& profile, const KernelControls& controls,
                                                gpu::FaultList& faults, gpu::LinkWatch* link) {
  std::vector<std::unique_ptr<gpu::Gpu>> gpus;
  for (uint32_t index = 0; index < profile.gpuCount; ++index) {
    gpus.push_back(std::make_unique<gpu::Gpu>(gpu::GpuConfig{.chipFamily = profile.chipFamily(),
                                                             .revision = profile.revision,
                                                             .index = index,
                                                             .workers = controls.gpuWorkers},
                                              faults));
    gpus.back()->watchLink(link);
  }
  return gpus;
}

/// The work of every GPU of a board, added up.
gpu::GpuCounters WorkOf(std::span<gpu::Gpu* const> gpus) {
  gpu::GpuCounters sum;
  for (gpu::Gpu* gpu : gpus) sum += gpu->counters();
  return sum;
}

// Counts up before returning, so the first adapter gets 1 and 0 is free to mean none. The counter
// is atomic and shared by all adapters of the process.
uint64_t NextAdapterSerial() {
  static constinit std::atomic<uint64_t> last = 0;
  return ++last;
}

std::vector<gpu::GpuMemory*> MemoriesOf(std::span<gpu::Gpu* const> gpus) {
  std::vector<gpu::GpuMemory*> memories;
  for (gpu::Gpu* gpu : gpus) memories.push_back(&gpu->memory());
  return memories;
}

}  // namespace

// Members are initialized in the order in which the class declares them, and several depend on
// earlier ones: the GPUs take the link watch, the raw pointers come from the owned GPUs, and the
// memory manager and display take those pointers. Moving a declaration in the header can therefore
// break this. The profile must have at least one GPU, since gpu_ is bound to the front of the
// list.
Adapter::Adapter(const AdapterProfile& profile, int index, platform::Rect monitor, KernelControls& controls,
                 gpu::FaultList& faults, KernelLock& lock)
    : profile_(profile),
      controls_(controls),
      lock_(lock),
      link_(profile.gpuCount == gpu::LinkWatch::kGpuCount ? std::make_unique<gpu::LinkWatch>(faults) : nullptr),
      ownedGpus_(MakeGpus(profile, controls, faults, link_.get())),
      gpus_([&] {
        std::vector<gpu::Gpu*> gpus;
        for (const auto& gpu : ownedGpus_) gpus.push_back(gpu.get());
        return gpus;
      }()),
      gpu_(*gpus_.front()),
      memory_(MemoriesOf(gpus_), controls.budget),
      index_(index),
      display_(gpus_, memory_, monitor.width(), monitor.height(), monitor.origin()),
      scheduler_(faults, link_.get()),
      serial_(NextAdapterSerial()) {
  for (gpu::Gpu* gpu : gpus_) {
    if (profile.isYolt()) {
      gpu->writeRegister(yolt::reg::kTilingConfig, kFourPipesFourBanks);
    } else {
      gpu->writeRegister(kVornMemoryBase, kMemoryBase);
    }
    // Written after the chip's defaults, so that a test's answer for the same register replaces
    // them. Answers added to the controls later do not reach the GPUs from here.
    for (const auto& [index, value] : controls.registerAnswers) gpu->writeRegister(index, value);
  }
}

// Hidden video memory is described with a processor address of 0, even if the allocation has host
// bytes behind it, so the driver cannot map it.
escape::AllocationReply Adapter::describeMemory(const Allocation& allocation) const {
  const std::byte* cpu = allocation.heap == Heap::HiddenVideo ? nullptr : allocation.host;
  return {allocation.handle, allocation.address, memory_.peerAddressOf(allocation), reinterpret_cast<uintptr_t>(cpu)};
}

escape::AdapterReply Adapter::describe(Handle handle) const {
  return {.adapter = handle,
          .gpuCount = static_cast<uint32_t>(gpus_.size()),
          .familyId = profile_.familyId,
          .revision = profile_.revision,
          .visibleMemoryBytes = memory_.counters(Heap::VisibleVideo).total,
          .videoMemoryBytes = controls_.budget.videoBytes,
          .memoryBusWidth = kMemoryBusWidth,
          .systemMemoryBytes = {controls_.budget.systemBytes, 0},
          .capabilityLevel = kCapabilityLevel};
}

Display& Adapter::settledDisplay() {
  runStreams();
  return display_;
}

// A prefix narrows the GPU work, presents and flips to one GPU. The other entries, such as
// submissions, memory and contexts, belong to the whole board, so "gpu1:submissions" equals
// "submissions". An unknown name gives 0, just like a counter that has not moved.
uint64_t Adapter::counter(std::string_view name) {
  // "gpu1:draws" counts the work of one GPU of the board.
  std::span<gpu::Gpu* const> gpus = gpus_;
  size_t first = 0;
  if (name.size() > 5 && name.starts_with("gpu") && name[4] == ':') {
    // For "gpu1:draws" this is 1. A character below '0' wraps to a huge number and a letter lands
    // far above any index, so both fail the range check and give 0.
    first = static_cast<size_t>(name[3] - '0');
    if (first >= gpus_.size()) return 0;
    gpus = gpus.subspan(first, 1);
    name.remove_prefix(5);
  }
  const gpu::GpuCounters work = WorkOf(gpus);
  constexpr std::string_view kOpcodePrefix = "packets:0x";
  if (name.starts_with(kOpcodePrefix)) {
    uint8_t opcode = 0;
    // The digits after the prefix are hexadecimal and must fit a byte: "packets:0x1F" looks up
    // entry 31, while "packets:0x1FF" is out of range and gives 0.
    const auto parsed = std::from_chars(name.data() + kOpcodePrefix.size(), name.data() + name.size(), opcode, 16);
    return parsed.ec == std::errc() ? work.packetsByOpcode[opcode] : 0;
  }

  const std::pair<std::string_view, uint64_t> counters[] = {
      {"draws", work.draws},
      {"vertices", work.vertices},
      {"primitives", work.primitives},
      {"fragments", work.fragments},
      {"samplesPassed", work.samplesPassed},
      {"packets", work.packets},
      {"dmaPackets", work.dmaPackets},
      {"blockCopies", work.blockCopies},
      {"submissions", submissions_},
      {"submittingThreads", submittingThreads_},
      {"submittedBytes", submittedBytes_},
      {"submittedDigest", submittedDigest_},
      {"pendingSubmissions", scheduler_.pendingCount()},
      {"executionNanoseconds", scheduler_.executionTime().count()},
      {"presents", presents_.sum(first, gpus.size())},
      {"flips", display_.flipCount(first, gpus.size())},
      {"liveAllocations", memory_.liveCount() - 1},  // The screen surface is the kernel's own.
      {"allocationsMade", memory_.madeCount() - 1},
      {"videoBytesInUse", memory_.bytesInUse(Heap::HiddenVideo) + memory_.bytesInUse(Heap::VisibleVideo)},
      {"systemBytesInUse", memory_.bytesInUse(Heap::System)},
      {"liveContexts", contexts_.size()},
  };
  for (const auto& [counterName, value] : counters)
    if (counterName == name) return value;
  return 0;
}

// Runs the accesses in order, since a write can select what the next read returns. Writes go to
// all GPUs of the board to keep them alike, while reads ask the first. `value` ends up with the
// last read and stays untouched if there was none. The count is checked first because it bounds
// the span over the request's fixed array.
Status Adapter::answer(const escape::AccessRegisters& request, uint32_t& value) {
  if (request.count > request.accesses.size()) return Status::Invalid;
  for (const escape::RegisterAccess& access : std::span(request.accesses).first(request.count)) {
    if (access.isRead) {
      value = indexedAnswer(access.index).value_or(gpu_.readRegister(access.index));
    } else {
      for (gpu::Gpu* gpu : gpus_) gpu->writeRegister(access.index, access.value);
      lastWrite_ = {access.index, access.value};
    }
  }
  return Status::Done;
}

// Answers a read through an index and data register pair. After a write of 5 to register 0x10, a
// read of 0x11 looks up {0x10, 5} in the controls. Without a write before it, with another
// register, or with no entry for the pair, the caller falls back to the plain register.
std::optional<uint32_t> Adapter::indexedAnswer(uint32_t dataRegister) const {
  if (!lastWrite_ || dataRegister != lastWrite_->first + 1) return std::nullopt;
  const auto found = controls_.indexedAnswers.find(*lastWrite_);
  if (found == controls_.indexedAnswers.end()) return std::nullopt;
  return found->second;
}

Status Adapter::answer(const escape::Allocate& request, escape::AllocationReply& reply) {
  const auto heap = HeapOf(request.pool);
  if (!heap) return Status::Invalid;
  const Allocation* allocation = memory_.allocate(Allocation::Kind::Plain, *heap, request.size, request.alignment);
  if (!allocation) return Status::OutOfMemory;
  reply = describeMemory(*allocation);
  return Status::Done;
}

Status Adapter::answer(const escape::AllocateSideBuffer& request, escape::SideBufferReply& reply) {
  const Allocation* buffer = memory_.allocateSideBuffer(request.bufferClass, request.size);
  if (!buffer) return Status::OutOfMemory;
  reply = {.handle = buffer->handle, .offset = buffer->address, .pitchIn16 = request.size};
  return Status::Done;
}

Status Adapter::answer(const escape::WrapClientMemory& request, escape::ClientMemoryReply& reply) {
  // The address arrives as an integer and is used as a pointer in this process. The reply takes
  // its size from the wrapper, not from the request.
  const Allocation* wrapper = memory_.wrapClientMemory({reinterpret_cast<std::byte*>(request.address), request.size});
  if (!wrapper) return Status::OutOfMemory;
  reply = {wrapper->handle, wrapper->address, wrapper->size};
  return Status::Done;
}

Status Adapter::answer(const escape::MapSubRange& request, escape::AllocationReply& reply) {
  const Allocation* parent = findOrFault(request.parent);
  // A range is for the processor to use, and hidden memory is described without a processor
  // address, so such a parent is refused.
  if (!parent || parent->heap == Heap::HiddenVideo) return Status::Invalid;
  const Allocation* range = memory_.alias(Allocation::Kind::SubRange, *parent, request.offset, request.size);
  if (!range) return Status::Invalid;
  // The addresses in the reply are those of the parent, not moved by the offset; the handle alone
  // is the range's own, and it is what UnmapSubRange releases.
  reply = describeMemory(*parent);
  reply.handle = range->handle;
  return Status::Done;
}

Status Adapter::answer(const escape::RestoreAllocation& request, escape::RestoreReply& reply) {
  Allocation* allocation = findOrFault(request.object);
  if (!allocation) return Status::Invalid;
  memory_.restore(*allocation);
  // Filled in after the restore, so that the driver gets the addresses that the allocation has
  // from now on.
  reply = {allocation->address, describeMemory(*allocation).peerAddress};
  return Status::Done;
}

Status Adapter::answer(const escape::QueryMemory&, escape::MemoryCounters& reply) {
  reply = {memory_.counters(Heap::HiddenVideo), memory_.counters(Heap::VisibleVideo), memory_.counters(Heap::System)};
  return Status::Done;
}

Status Adapter::answer(const escape::QueryDisplayMode&, escape::DisplayModeReply& reply) {
  reply = {.width = display_.width(), .height = display_.height()};
  return Status::Done;
}

Status Adapter::answer(const escape::ControlFlip& request, NoReply&) {
  // A target of 0 ends flipping and any other begins it. Both ways go through settledDisplay, so
  // streams submitted earlier run before the display changes over.
  if (request.target != 0)
    return settledDisplay().beginFlipping(request.layoutWord, request.pitch) ? Status::Done : Status::Unsupported;
  settledDisplay().endFlipping();
  return Status::Done;
}

Status Adapter::answer(const escape::Present& request, NoReply&) {
  const Allocation* surface = findOrFault(request.object);
  if (!surface) return Status::Invalid;
  // The present follows the streams that drew its frame, which on linked GPUs tell whose frame it is. One GPU counts
  // the frame alone, beside the streams that run apart: a read of the screen waits for them in any case.
  if (gpus_.size() > 1) runStreams();
  presents_.count();
  // A ten-bit window's frame is not in the screen's memory: the display shows the window's part of it, once the
  // streams that copied it there have run.
  const KernelContext* context = findContext(request.context);
  if (surface->tenBitLayoutWord && context) {
    runStreams();
    // Asked for after the streams have run. If the platform no longer knows the window, the client
    // rectangle kept in the context stands in for it.
    const std::optional<platform::WindowInfo> window = platform::GetWindowInfo(context->window());
    settledDisplay().showTenBit(*surface, window ? window->client : context->client());
  }
  return Status::Done;
}

// Null hands the request to the locked answer above. Nothing has been counted by then, so a frame
// that takes both paths still counts once.
std::optional<escape::Status> Adapter::answerBesideLock(const escape::Present& request, NoReply&) {
  // Linked GPUs, and a surface that the display converts, need the streams run first.
  if (gpus_.size() != 1 || !contexts_.contains(request.context)) return std::nullopt;
  // An unknown handle fails this test too, which leaves it to the locked answer to record the
  // fault and return Invalid.
  const bool counts = memory_.readBesideLock(
      request.object, [](const Allocation* surface) { return surface && !surface->tenBitLayoutWord; });
  if (!counts) return std::nullopt;
  presents_.count();
  return Status::Done;
}

/// The adapters of a group: every one that scans out a monitor.
Status Adapter::answer(const escape::QueryDisplayState&, uint32_t& state) {
  // Monitors on adapters 0, 0 and 1 give a count of 2, as each adapter is listed once.
  std::vector<int> adapters;
  for (const platform::Monitor& monitor : platform::Monitors())
    if (std::find(adapters.begin(), adapters.end(), monitor.adapter) == adapters.end())
      adapters.push_back(monitor.adapter);
  state = static_cast<uint32_t>(adapters.size());
  return Status::Done;
}

Status Adapter::answer(const escape::QueryActiveGpuCount&, uint32_t& count) {
  count = static_cast<uint32_t>(gpus_.size());
  return Status::Done;
}

Status Adapter::answer(const escape::QueryActiveGpuMasks&, escape::GpuMasksReply& reply) {
  reply = {.count = static_cast<uint32_t>(gpus_.size())};
  // One bit for each GPU by its index: a pair gets the masks 1 and 2.
  for (size_t gpu = 0; gpu < gpus_.size(); ++gpu) reply.masks[gpu] = 1u << gpu;
  return Status::Done;
}

Status Adapter::answer(const escape::QueryLink&, escape::LinkReply& reply) {
  if (gpus_.size() < 2) return Status::Unsupported;
  reply = {.linkMode = 1, .linkAperture = kLinkApertureOffset, .linkFlag = 1, .hasPeerTables = 1};
  for (size_t gpu = 0; gpu < gpus_.size(); ++gpu) reply.gpus[gpu] = {profile_.familyId, profile_.revision, 0};
  return Status::Done;
}

Status Adapter::answer(const escape::ControlLink&, escape::LinkDescription& description) {
  if (gpus_.size() < 2) return Status::Unsupported;
  // No GPU needs registers written when the other takes over, so both lists of register pairs are empty.
  description = {};
  return Status::Done;
}

Status Adapter::answer(const escape::QueryPeerTable& request, escape::PeerTableReply& reply) {
  // Tables are numbered from 1, so 0 and 6 are both refused, as is a transfer from a GPU to
  // itself.
  const bool known = request.sourceGpu < gpus_.size() && request.destinationGpu < gpus_.size() &&
                     request.sourceGpu != request.destinationGpu && request.table >= 1 &&
                     request.table <= kPeerTableCount;
  if (!known) return Status::Invalid;
  // What a transfer through the link aperture leaves to do is to mark its end in the stream.
  reply = {.width = 3, .height = 1};
  // The header announces the two words that follow it, which makes the three words of the reply's
  // width.
  reply.values[0] = pm4::Header(pm4::Opcode::Nop, 2);
  reply.values[1] = pm4::kPeerTransferTag;
  reply.values[2] = pm4::PeerTransferWord(request.sourceGpu, request.destinationGpu, request.table);
  return Status::Done;
}

// The lookup for handles that a request names: a missing one leaves a fault, and callers must
// still check for null. Where a handle may rightly be gone, as in OpenSurface, memory_.find is
// used instead.
Allocation* Adapter::findOrFault(Handle handle) {
  Allocation* allocation = memory_.find(handle);
  if (!allocation) gpu_.faults().record("allocation 0x%X does not exist", static_cast<unsigned>(handle));
  return allocation;
}

Status Adapter::answer(const escape::OpenSurface& request, escape::SurfaceReply& reply) {
  const std::pair key{request.context, request.type};
  // A further GPU shares the buffer that the first GPU opened for the same context and type. The
  // screen, an index beyond the board, and a buffer that was not opened or has since been freed go
  // to the display instead.
  if (request.gpuIndex != 0 && request.gpuIndex < gpus_.size() && request.type != escape::SurfaceType::Screen) {
    const auto first = firstGpuSurfaces_.find(key);
    if (first != firstGpuSurfaces_.end() && memory_.find(first->second.memory.handle)) {
      reply = first->second;
      // Each shared open adds one release that must not free the buffer; release() counts these
      // down.
      ++furtherOpens_[reply.memory.handle];
      return Status::Done;
    }
  }
  const Status status = display_.openSurface(request, reply);
  // Kept for the further GPUs to find. When the first GPU opens the same type again, the newer
  // buffer replaces the older one here.
  if (status == Status::Done && request.gpuIndex == 0 && gpus_.size() > 1) firstGpuSurfaces_[key] = reply;
  return status;
}

// Frees the memory with the last close of a shared buffer, whichever GPU sends it. If GPU 0 and
// GPU 1 both opened it, the count is 1: the first release takes it to 0 and keeps the memory, and
// the second goes on to free it.
Status Adapter::release(Handle handle, uint64_t fence) {
  if (!findOrFault(handle)) return Status::Invalid;
  if (const auto further = furtherOpens_.find(handle); further != furtherOpens_.end()) {
    // Entries are erased at zero, so one that is found holds at least 1 and the decrement cannot
    // wrap.
    if (--further->second == 0) furtherOpens_.erase(further);
    return Status::Done;
  }
  // Forgotten before the memory goes, so that a further GPU's next open is not given a buffer that
  // is being released.
  std::erase_if(firstGpuSurfaces_, [&](const auto& entry) { return entry.second.memory.handle == handle; });
  memory_.releaseAfter(handle, fence);
  // The release waits for its fence; collecting right away frees the memory at once if that has
  // already passed.
  collect();
  return Status::Done;
}

// An allocation that lost its place still exists, so it answers MemoryMoved, whereas an unknown
// handle is Invalid and leaves a fault.
Status Adapter::test(Handle handle) {
  const Allocation* allocation = findOrFault(handle);
  if (!allocation) return Status::Invalid;
  return allocation->lost ? Status::MemoryMoved : Status::Done;
}

}  // namespace vek::kernel
