#pragma once

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/escapes.h"
#include "kernel/adapter_profile.h"
#include "kernel/display.h"
#include "kernel/kernel_context.h"
#include "kernel/kernel_lock.h"
#include "kernel/memory_manager.h"
#include "kernel/scheduler.h"

namespace vek::kernel {

/// What tests can change about every adapter.
struct KernelControls {
  MemoryBudget budget;
  std::deque<escape::Status> scriptedAnswers;
  bool deferExecution = false;
  /// As `gpu::GpuConfig::workers`.
  unsigned gpuWorkers = 0;
  /// What reads of registers answer, by dword index, in place of the chip's own; set before an adapter is made.
  std::map<uint32_t, uint32_t> registerAnswers;
  /// The same for a register that is read through an index register and the data register after it: by the index
  /// register and the index written to it.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> indexedAnswers;
};

/// One board with its monitor. It answers the requests that name it; their sizes, guard words and context handles
/// have been checked by then.
class Adapter {
 public:
  using Status = escape::Status;
  using NoReply = escape::NoReply;

  /// `lock` is the kernel's, held around every call. `index` is the adapter's place among the desktop's adapters.
  Adapter(const AdapterProfile& profile, int index, platform::Rect monitor, KernelControls& controls,
          gpu::FaultList& faults, KernelLock& lock);

  escape::AdapterReply describe(Handle handle) const;
  bool hasContext(Handle handle) const { return contexts_.contains(handle); }
  void windowChanged(HWND window);
  /// The display, once all that has been submitted has run.
  Display& settledDisplay();
  uint64_t counter(std::string_view name);
  void setGpuWorkers(unsigned workers) {
    for (gpu::Gpu* gpu : gpus_) gpu->setWorkerCount(workers);
  }
  size_t gpuCount() const { return gpus_.size(); }

  // What the escape service needs besides the requests below.
  /// A graphics context whose buffers are `bufferBytes` long.
  Handle createContext(uint32_t bufferBytes) { return createContext(gpu::Engine::Graphics, bufferBytes); }
  KernelContext* findContext(Handle handle) {
    const auto found = contexts_.find(handle);
    return found == contexts_.end() ? nullptr : &found->second;
  }
  Allocation* findAllocation(Handle handle) { return memory_.find(handle); }
  void setTenBitLayout(Allocation& surface, std::optional<uint32_t> layoutWord) {
    memory_.setTenBitLayout(surface, layoutWord);
  }
  const Display& display() const { return display_; }
  /// The last fence that the GPU has passed; a driver that polls long enough gets the streams run.
  uint64_t pollFence();

  // Contexts and submission.
  Status answer(const escape::CreateContext&, Handle&);
  Status answer(const escape::CreateDmaContext&, escape::DmaContextReply&);
  Status answer(const escape::DestroyContext& request, NoReply&) { return destroyContext(request.context); }
  Status answer(const escape::DestroyDmaContext& request, NoReply&) { return destroyContext(request.context); }
  Status answer(const escape::AcquireCommandBuffer&, escape::CommandBufferReply&);
  Status answer(const escape::BindWindow&, NoReply&);
  Status answer(const escape::UnbindWindow&, NoReply&);
  Status answer(const escape::QueryContextStatus&, NoReply&);
  Status answer(const escape::Submit&, escape::SubmitReply&);
  Status answer(const escape::SubmitDma&, escape::DmaBufferReply&);
  Status answer(const escape::TestFence&, NoReply&);
  Status answer(const escape::WaitFence&, NoReply&);
  Status answer(const escape::AccessRegisters&, uint32_t&);

  /// The frame's requests that can be answered from what is already known, without the kernel's lock, with the
  /// handles held shared: a fence that has passed, the window state, the board's GPUs, which are fixed when the
  /// adapter is made, and the present of a frame that one GPU only counts. Null where the lock is needed.
  template <escape::Command C>
  std::optional<Status> answerBesideLock(const escape::FenceRequest<C>& request, NoReply&);
  std::optional<Status> answerBesideLock(const escape::QueryWindowState& request, escape::WindowStateReply& reply);
  std::optional<Status> answerBesideLock(const escape::Present& request, NoReply&);
  std::optional<Status> answerBesideLock(const escape::QueryActiveGpuCount& request, uint32_t& count) {
    return answer(request, count);
  }
  std::optional<Status> answerBesideLock(const escape::QueryActiveGpuMasks& request, escape::GpuMasksReply& reply) {
    return answer(request, reply);
  }

  // Memory.
  Status answer(const escape::Allocate&, escape::AllocationReply&);
  Status answer(const escape::AllocateSideBuffer&, escape::SideBufferReply&);
  Status answer(const escape::WrapClientMemory&, escape::ClientMemoryReply&);
  Status answer(const escape::MapSubRange&, escape::AllocationReply&);
  Status answer(const escape::UnmapSubRange& request, NoReply&) { return release(request.object, 0); }
  Status answer(const escape::ReleaseClientMemory& request, NoReply&) { return release(request.object, request.fence); }
  template <escape::Command C>
  Status answer(const escape::FencedReleaseRequest<C>& request, NoReply&) {
    return release(request.object, request.fence);
  }
  Status answer(const escape::TestAllocation& request, NoReply&) { return test(request.object); }
  Status answer(const escape::TestSurface& request, NoReply&) { return test(request.object); }
  Status answer(const escape::RestoreAllocation&, escape::RestoreReply&);
  Status answer(const escape::QueryMemory&, escape::MemoryCounters&);

  // The display, and the GPUs of the board.
  Status answer(const escape::OpenSurface& request, escape::SurfaceReply& reply);
  Status answer(const escape::QueryDisplayMode&, escape::DisplayModeReply&);
  Status answer(const escape::ControlFlip&, NoReply&);
  Status answer(const escape::Present&, NoReply&);
  Status answer(const escape::QueryWindowState& request, escape::WindowStateReply& reply) {
    return answerBesideLock(request, reply).value_or(Status::Done);
  }
  Status answer(const escape::QueryDisplayState&, uint32_t& state);
  Status answer(const escape::QueryActiveGpuCount&, uint32_t& count);
  Status answer(const escape::QueryActiveGpuMasks&, escape::GpuMasksReply&);
  Status answer(const escape::QueryLink&, escape::LinkReply&);
  Status answer(const escape::ControlLink&, escape::LinkDescription&);
  Status answer(const escape::QueryPeerTable&, escape::PeerTableReply&);

 private:
  Handle createContext(gpu::Engine engine, uint32_t bufferBytes = escape::kCommandBufferBytes);
  std::optional<uint32_t> indexedAnswer(uint32_t dataRegister) const;
  Status destroyContext(Handle handle);
  std::optional<Status> reasonToRefuse(KernelContext& context);
  /// The processor whose own fences pass once what its streams depend on has ended; null for a request that names no
  /// context, whose fence passes only with every stream up to it, as the escape service and memory that contexts
  /// hand on to each other need.
  const gpu::CommandProcessor* fenceAsker(Handle context);
  const gpu::CommandProcessor* fenceAsker(KernelContext& context) const;
  /// Tells the asking context of a fence that has passed for it.
  void notePassed(Handle context, uint64_t fence);
  /// Frees the memory whose fences have passed.
  void collect();
  /// Runs the stream on each GPU of `gpuMask`, all of them for 0, and returns the fence that passes after the last.
  uint64_t accept(KernelContext& context, uint32_t byteCount, uint32_t relocationCount, uint32_t gpuMask = 0);
  escape::AllocationReply describeMemory(const Allocation& allocation) const;
  /// With `touches`, also the bytes of memory that the stream addresses: unknown when a relocation names no
  /// allocation in host memory. Of the screen, a stream that only draws into it touches its window's rectangle alone,
  /// and `clip` holds it to that rectangle.
  bool verify(const KernelContext& context, uint32_t byteCount, uint32_t relocationCount,
              std::optional<std::vector<Scheduler::ByteRange>>* touches, std::optional<gpu::WriteClip>& clip);
  /// Replaces the whole screen among `touches` with the span of the rows of the window of `context`, held to its
  /// rectangle, and returns the clip that keeps the stream's writes in it; none, and `touches` as they were, where the
  /// window cannot bound them.
  std::optional<gpu::WriteClip> narrowToWindow(const KernelContext& context,
                                               std::vector<Scheduler::ByteRange>& touches) const;
  /// Runs the streams; then, until `mustPass` has passed for `asker`, drops the streams that it waits for in vain.
  void runStreams(uint64_t mustPass = 0, const gpu::CommandProcessor* asker = nullptr);
  /// A claimed stream with what its end needs. Kept for the next stream once its end has been seen to.
  struct ApartRun : KernelLock::ApartRun {
    Adapter* adapter = nullptr;
    std::optional<Scheduler::Claim> claim;
    KernelContext* context = nullptr;
    uint64_t fence = 0;
  };
  /// Has the claimed stream run apart from the others once the request lets go of the kernel's lock.
  void runApartAfterRelease(KernelContext& context, const Scheduler::Claim& claim, uint64_t fence);
  static bool RunApart(KernelLock::ApartRun& run);
  static void FinishApart(KernelLock::ApartRun& run);
  void finishApart(ApartRun& run);
  /// What follows runs: the scan-out is noted, and the memory of passed fences goes while nothing reads the map.
  void afterRuns();
  /// On linked GPUs, keeps the memory that a stream addresses, whose processor writes are shared before it runs.
  void noteAddressed(const KernelContext& context, uint32_t relocationCount);
  void shareProcessorWrites();

  Allocation* findOrFault(Handle handle);
  Status release(Handle handle, uint64_t fence);
  Status test(Handle handle);

  AdapterProfile profile_;
  KernelControls& controls_;
  KernelLock& lock_;
  /// What the GPUs of a linked pair read of each other's writes; null for one GPU.
  std::unique_ptr<gpu::LinkWatch> link_;
  std::vector<std::unique_ptr<gpu::Gpu>> ownedGpus_;
  std::vector<gpu::Gpu*> gpus_;
  /// The first GPU, which scans the display out and whose memory the processor sees.
  gpu::Gpu& gpu_;
  MemoryManager memory_;
  int index_;
  Display display_;
  Scheduler scheduler_;
  std::map<Handle, KernelContext> contexts_;
  std::list<ApartRun> apartRuns_;
  /// Those of `apartRuns_` whose ends have been seen to, for the next streams: found without a walk over the runs
  /// that other threads' streams hold.
  std::vector<ApartRun*> idleApartRuns_;

  /// The stream that was turned away when memory moved may still use the old addresses, until this fence passes.
  const KernelContext* interrupted_ = nullptr;
  uint64_t formerAddressFence_ = 0;
  unsigned fruitlessPolls_ = 0;
  /// Memory waits for a fence to be freed, which the requests answered without the lock would not do.
  std::atomic<bool> retiring_ = false;
  uint64_t submissions_ = 0;
  /// By which a thread tells the adapters it has submitted to from those it has not.
  const uint64_t serial_;
  /// The threads that have submitted streams, each counted at its first. The threads keep the record, so that one
  /// made and ended for each frame leaves nothing here.
  uint64_t submittingThreads_ = 0;
  uint64_t submittedBytes_ = 0;
  /// Of every accepted stream in turn: each hashed from the digest before it.
  uint64_t submittedDigest_ = 0;
  /// What the streams accepted since the processor's writes were last shared address: the allocations that their
  /// relocations name, or all memory.
  std::vector<Handle> addressed_;
  bool addressesAll_ = false;
  FramesByGpu presents_{gpus_};
  /// The board has one display, so the buffers that a window has on the further GPUs are their copies of the first
  /// GPU's buffer, at its address and under its handle. By the context and type that opened it: the first GPU's buffer.
  std::map<std::pair<Handle, escape::SurfaceType>, escape::SurfaceReply> firstGpuSurfaces_;
  /// How many opens of a first GPU's buffer by further GPUs have not been closed yet.
  std::map<Handle, uint32_t> furtherOpens_;
  /// The last register that the driver wrote and its value, which select what the data register after it reads.
  std::optional<std::pair<uint32_t, uint32_t>> lastWrite_;
};

}  // namespace vek::kernel
