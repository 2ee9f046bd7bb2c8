#include <algorithm>
#include <array>
#include <utility>

#include "base/hash.h"
#include "kernel/adapter.h"
#include "platform/desktop.h"

namespace vek::kernel {
namespace {

using escape::Status;

/// How far the GPU may fall behind, and how long it ignores polling, while execution is deferred.
constexpr size_t kMaxDeferredStreams = 64;
constexpr unsigned kMaxFruitlessPolls = 16;

/// Whether this is the calling thread's first stream for the adapter of `serial`. The thread keeps the adapters it
/// has submitted to, so that the record goes with it when it ends. The record has no destructor: a thread may still
/// submit as it ends, after its other thread-local objects are gone. A thread that takes turns at more adapters than
/// it has room for is counted again by those it forgot.
bool FirstSubmissionOfThisThread(uint64_t serial) {
  struct SubmittedTo {
    std::array<uint64_t, 8> serials;
    uint32_t next;
  };
  thread_local constinit SubmittedTo submittedTo{};
  if (std::ranges::find(submittedTo.serials, serial) != submittedTo.serials.end()) return false;
  submittedTo.serials[submittedTo.next++ % submittedTo.serials.size()] = serial;
  return true;
}

/// What the GPU only reads through: it samples textures, fetches vertices, indices and constants, and runs programs,
/// and writes through none of these. The high dword of an address is of the kind of its low dword, and is `Invalid`
/// where that kind has no high kind of its own.
constexpr RelocationKind kReadOnly[] = {
    RelocationKind::TextureBase,   RelocationKind::TextureMips,   RelocationKind::TextureSingle,
    RelocationKind::VertexStream,  RelocationKind::IndexBuffer,   RelocationKind::BufferResource,
    RelocationKind::Stage3Program, RelocationKind::VertexProgram, RelocationKind::PixelProgram,
    RelocationKind::FetchProgram,
};

/// Every relocation of every stream is looked up here, so the kinds and their high kinds are a table.
struct ReadOnlyKinds {
  std::array<bool, 128> below{};  ///< By kind, for the kinds below the table's end.
  bool invalid = false;           ///< For `Invalid`.
};
constexpr ReadOnlyKinds kReadOnlyKinds = [] {
  ReadOnlyKinds kinds;
  for (const RelocationKind low : kReadOnly) {
    for (const RelocationKind kind : {low, HighRelocationKind(low)}) {
      if (kind == RelocationKind::Invalid) {
        kinds.invalid = true;
      } else {
        kinds.below.at(static_cast<uint32_t>(kind)) = true;
      }
    }
  }
  return kinds;
}();

/// Anything that is not read only may be written, as may memory that the driver says it writes.
bool MayWriteThrough(const RelocationEntry& relocation) {
  if (relocation.written != 0) return true;
  const auto kind = static_cast<uint32_t>(relocation.kind);
  if (kind < kReadOnlyKinds.below.size()) return !kReadOnlyKinds.below[kind];
  return relocation.kind != RelocationKind::Invalid || !kReadOnlyKinds.invalid;
}

}  // namespace

Handle Adapter::createContext(gpu::Engine engine, uint32_t bufferBytes) {
  const std::lock_guard handles(lock_.handles());
  return contexts_.try_emplace(NewHandle(), gpus_, engine, bufferBytes).first->first;
}

uint64_t Adapter::pollFence() {
  if (scheduler_.passedFence() < scheduler_.lastFence() && ++fruitlessPolls_ > kMaxFruitlessPolls)
    runStreams(scheduler_.lastFence());
  scheduler_.tellProcessor(scheduler_.passedFence());
  return scheduler_.passedFence();
}

Status Adapter::answer(const escape::CreateContext&, Handle& handle) {
  handle = createContext(gpu::Engine::Graphics);
  return Status::Done;
}

Status Adapter::answer(const escape::CreateDmaContext&, escape::DmaContextReply& reply) {
  const Handle handle = createContext(gpu::Engine::Dma);
  const escape::CommandBufferReply buffer = contexts_.at(handle).describeBuffer(0);
  reply = {.dmaContext = handle, .commands = buffer.commands, .commandBytes = buffer.commandBytes};
  return Status::Done;
}

Status Adapter::destroyContext(Handle handle) {
  KernelContext& context = contexts_.at(handle);
  if (gpus_.size() > 1) memory_.shareProcessorWrites();
  for (size_t gpu = 0; gpu < context.gpuCount(); ++gpu) scheduler_.drain(context.processor(gpu));
  if (interrupted_ == &context) interrupted_ = nullptr;
  {
    const std::lock_guard handles(lock_.handles());
    contexts_.erase(handle);
  }
  runStreams();
  return Status::Done;
}

Status Adapter::answer(const escape::AcquireCommandBuffer& request, escape::CommandBufferReply& reply) {
  reply = contexts_.at(request.context).describeBuffer(0);
  return Status::Done;
}

Status Adapter::answer(const escape::BindWindow& request, NoReply&) {
  const HWND window = platform::WindowFromNumber(static_cast<uint32_t>(request.window));
  return contexts_.at(request.context).bindWindow(window) ? Status::Done : Status::Invalid;
}

Status Adapter::answer(const escape::UnbindWindow& request, NoReply&) {
  contexts_.at(request.context).bindWindow(nullptr);
  return Status::Done;
}

void Adapter::windowChanged(HWND window) {
  for (auto& [handle, context] : contexts_)
    if (context.window() == window) context.noteWindowChange();
}

Status Adapter::answer(const escape::QueryContextStatus& request, NoReply&) {
  return contexts_.at(request.context).takeNews().value_or(Status::Done);
}

Status Adapter::answer(const escape::Submit& request, escape::SubmitReply& reply) {
  KernelContext& context = contexts_.at(request.context);
  if (context.engine() != gpu::Engine::Graphics) return Status::Invalid;
  if (const auto refusal = reasonToRefuse(context)) return *refusal;

  const uint64_t fence = accept(context, request.byteCount, request.relocationCount, request.gpuMask);
  if (const gpu::CommandProcessor* asker = fenceAsker(context); asker && scheduler_.hasPassed(fence, asker))
    context.notePassed(fence);
  reply.next = context.describeBuffer(fence);
  return Status::Done;
}

Status Adapter::answer(const escape::SubmitDma& request, escape::DmaBufferReply& reply) {
  KernelContext& context = contexts_.at(request.context);
  if (context.engine() != gpu::Engine::Dma) return Status::Invalid;
  if (const auto news = context.takeNews()) return *news;

  accept(context, request.byteCount, 0);
  const escape::CommandBufferReply buffer = context.describeBuffer(0);
  reply = {.commands = buffer.commands, .commandBytes = buffer.commandBytes};
  return Status::Done;
}

std::optional<Status> Adapter::reasonToRefuse(KernelContext& context) {
  if (const auto news = context.takeNews()) return news;
  if (controls_.scriptedAnswers.empty()) return std::nullopt;

  const Status answer = controls_.scriptedAnswers.front();
  controls_.scriptedAnswers.pop_front();
  if (answer != Status::MemoryMoved) return answer;

  runStreams();
  memory_.loseVideoMemory();
  interrupted_ = &context;
  formerAddressFence_ = 0;
  for (auto& [handle, each] : contexts_) each.noteMemoryMoved();
  return context.takeNews();
}

uint64_t Adapter::accept(KernelContext& context, uint32_t byteCount, uint32_t relocationCount, uint32_t gpuMask) {
  // Linked GPUs share what the processor wrote before their streams run, and the copy engine may read anything.
  const bool mayRunApart = gpus_.size() == 1 && context.engine() == gpu::Engine::Graphics &&
                           !controls_.deferExecution && lock_.mayRunApart();
  std::optional<std::vector<Scheduler::ByteRange>> touches;
  std::optional<gpu::WriteClip> clip;
  // A stream that fails its checks still gets a fence: the driver would offer it again for ever.
  const size_t wordCount = verify(context, byteCount, relocationCount, mayRunApart ? &touches : nullptr, clip)
                               ? byteCount / sizeof(uint32_t)
                               : 0;
  const auto stream = context.commands().first(wordCount);
  noteAddressed(context, wordCount == 0 ? 0 : relocationCount);
  submittedDigest_ = Hash64(submittedDigest_).addBytes(std::as_bytes(stream)).value();
  const uint32_t everyGpu = (1u << gpus_.size()) - 1;
  const uint32_t runsOn = gpuMask & everyGpu ? gpuMask & everyGpu : everyGpu;
  uint64_t fence = 0;
  for (size_t gpu = 0; gpu < gpus_.size(); ++gpu) {
    if (!(runsOn & (1u << gpu))) continue;
    fence = fence == 0 ? scheduler_.enqueue(context.processor(gpu), context.engine(), stream, std::move(touches),
                                            Scheduler::Words::Borrowed, clip)
                       : scheduler_.enqueueBeside(context.processor(gpu), stream);
  }
  context.switchBuffer();
  ++submissions_;
  if (FirstSubmissionOfThisThread(serial_)) ++submittingThreads_;
  submittedBytes_ += byteCount;
  if (interrupted_ == &context) {
    interrupted_ = nullptr;
    formerAddressFence_ = fence;
  }
  if (std::optional<Scheduler::Claim> claim = mayRunApart ? scheduler_.claimLast() : std::nullopt) {
    runApartAfterRelease(context, *claim, fence);
  } else if (!controls_.deferExecution || scheduler_.pendingCount() > kMaxDeferredStreams) {
    runStreams();
  }
  // Most streams have ended by now; the driver fills this buffer again once the request returns.
  scheduler_.keepBorrowed();
  return fence;
}

void Adapter::runApartAfterRelease(KernelContext& context, const Scheduler::Claim& claim, uint64_t fence) {
  fruitlessPolls_ = 0;
  if (idleApartRuns_.empty()) idleApartRuns_.push_back(&apartRuns_.emplace_back());
  ApartRun* const run = idleApartRuns_.back();
  idleApartRuns_.pop_back();
  *run = {};
  run->run = &RunApart;
  run->finish = &FinishApart;
  run->adapter = this;
  run->claim = claim;
  run->context = &context;
  run->fence = fence;
  lock_.runAfterRelease(*run);
}

bool Adapter::RunApart(KernelLock::ApartRun& base) {
  auto& run = static_cast<ApartRun&>(base);
  if (!run.claim->run()) return false;
  // The context's own wait for the fence is then answered without the lock, before its end has been seen to.
  if (run.claim->passesOnEnd()) run.context->notePassed(run.fence);
  return true;
}

void Adapter::FinishApart(KernelLock::ApartRun& run) {
  static_cast<ApartRun&>(run).adapter->finishApart(static_cast<ApartRun&>(run));
}

void Adapter::finishApart(ApartRun& run) {
  const bool ended = scheduler_.finish(*run.claim);
  // A stream that waits for another goes on with the others, as every stream did before.
  if (ended) {
    afterRuns();
  } else {
    runStreams();
    scheduler_.keepBorrowed();
  }
  // Where it passed with the end, the stream's own thread has noted it.
  if (!(ended && run.claim->passesOnEnd()) && scheduler_.hasPassed(run.fence, &run.context->processor()))
    run.context->notePassed(run.fence);
  idleApartRuns_.push_back(&run);
}

/// Memory does not move under an accepted stream, so its relocations need checking but no patching.
bool Adapter::verify(const KernelContext& context, uint32_t byteCount, uint32_t relocationCount,
                     std::optional<std::vector<Scheduler::ByteRange>>* touches, std::optional<gpu::WriteClip>& clip) {
  if (touches) touches->emplace();
  if (byteCount % sizeof(uint32_t) != 0 || byteCount > context.commands().size_bytes() ||
      relocationCount > context.relocations().size()) {
    gpu_.faults().record("a stream of %u bytes and %u relocations does not fit its buffer", byteCount, relocationCount);
    return false;
  }
  // One range for each run of relocations at most, and one for the window that may replace the screen's.
  if (touches) (*touches)->reserve(relocationCount + 1);
  // A stream names the same allocation in runs of relocations: each run is looked up and addressed once.
  const Allocation* allocation = nullptr;
  bool namesScreen = false, drawsIntoScreenOnly = true;
  for (uint32_t i = 0; i < relocationCount; ++i) {
    const RelocationEntry& relocation = context.relocations()[i];
    const bool sameAsBefore = i != 0 && relocation.handle == context.relocations()[i - 1].handle;
    if (!sameAsBefore) allocation = memory_.find(relocation.handle);
    if (allocation && allocation->kind == Allocation::Kind::Screen) {
      namesScreen = true;
      drawsIntoScreenOnly = drawsIntoScreenOnly && relocation.kind == RelocationKind::ColorTarget && relocation.written;
    }
    if (relocation.streamOffset >= byteCount) {
      gpu_.faults().record("relocation %u points past the end of its stream", i);
    } else if (!allocation) {
      gpu_.faults().record("word %u of a stream refers to allocation 0x%X, which does not exist",
                           relocation.streamOffset / 4, relocation.handle);
    }
    if (!touches || !*touches) continue;
    if (sameAsBefore) {
      (*touches)->back().written = (*touches)->back().written || MayWriteThrough(relocation);
    } else if (allocation == nullptr || allocation->host == nullptr) {
      touches->reset();
    } else {
      (*touches)->push_back({.first = allocation->host,
                             .end = allocation->host + allocation->size,
                             .written = MayWriteThrough(relocation)});
    }
  }
  if (touches && *touches && namesScreen && drawsIntoScreenOnly) clip = narrowToWindow(context, **touches);
  return true;
}

std::optional<gpu::WriteClip> Adapter::narrowToWindow(const KernelContext& context,
                                                      std::vector<Scheduler::ByteRange>& touches) const {
  std::optional<gpu::WriteClip> clip = display_.clipOfWindow(context.window(), context.client());
  if (!clip) return clip;
  const std::byte* const screen = display_.screen().host;
  std::erase_if(touches, [&](const Scheduler::ByteRange& range) { return range.first == screen; });
  const auto at = [&](int x, int y) {
    return screen + (uint64_t(y) * clip->pitch + uint64_t(x)) * gpu::WriteClip::kElementBytes;
  };
  touches.push_back({at(clip->left, clip->top), at(clip->right, clip->bottom - 1), true});
  return clip;
}

const gpu::CommandProcessor* Adapter::fenceAsker(Handle handle) {
  KernelContext* context = handle != 0 ? findContext(handle) : nullptr;
  return context ? fenceAsker(*context) : nullptr;
}

const gpu::CommandProcessor* Adapter::fenceAsker(KernelContext& context) const {
  // Linked GPUs run their streams one after another under the lock: a narrower test would gain nothing there.
  return gpus_.size() == 1 && context.engine() == gpu::Engine::Graphics ? &context.processor() : nullptr;
}

void Adapter::notePassed(Handle handle, uint64_t fence) {
  if (KernelContext* context = handle != 0 ? findContext(handle) : nullptr) context->notePassed(fence);
}

Status Adapter::answer(const escape::TestFence& request, NoReply&) {
  const gpu::CommandProcessor* asker = fenceAsker(request.context);
  if (!scheduler_.hasPassed(request.fence, asker) && ++fruitlessPolls_ > kMaxFruitlessPolls)
    runStreams(request.fence, asker);
  if (!scheduler_.hasPassed(request.fence, asker)) return Status::FencePending;
  if (asker) notePassed(request.context, request.fence);
  scheduler_.tellProcessor(std::min(request.fence, scheduler_.passedFence()));
  return Status::Done;
}

Status Adapter::answer(const escape::WaitFence& request, NoReply&) {
  if (request.fence > scheduler_.lastFence()) gpu_.faults().record("a wait for a fence that was never handed out");
  const gpu::CommandProcessor* asker = fenceAsker(request.context);
  // Streams that run apart end on their own threads: the wait is for them, not for a turn at running every stream.
  lock_.waitForRunsApart([&] { return scheduler_.hasPassed(request.fence, asker); });
  if (!lock_.runsApart()) runStreams(request.fence, asker);
  if (asker && scheduler_.hasPassed(request.fence, asker)) notePassed(request.context, request.fence);
  scheduler_.tellProcessor(std::min(request.fence, scheduler_.passedFence()));
  return Status::Done;
}

template <escape::Command C>
std::optional<escape::Status> Adapter::answerBesideLock(const escape::FenceRequest<C>& request, NoReply&) {
  // Deferred streams, and memory that waits for a fence, are seen to by the requests that hold the lock.
  if (controls_.deferExecution || retiring_.load(std::memory_order_acquire)) return std::nullopt;
  const auto context = contexts_.find(request.context);
  if (request.context != 0 && context == contexts_.end()) return std::nullopt;
  // A context's own last fence is the one it waits for at the end of a frame; any other fence, once all before it.
  const bool own = request.context != 0 && request.fence != 0 && request.fence == context->second.ownPassed();
  if (!own && request.fence > scheduler_.passedFenceBesideLock()) return std::nullopt;
  scheduler_.tellProcessor(std::min(request.fence, scheduler_.passedFenceBesideLock()));
  return Status::Done;
}

template std::optional<escape::Status> Adapter::answerBesideLock(const escape::TestFence&, NoReply&);
template std::optional<escape::Status> Adapter::answerBesideLock(const escape::WaitFence&, NoReply&);

/// A window that reaches a monitor of another adapter is shown by the adapters of each monitor that it lies on, as a
/// group.
std::optional<escape::Status> Adapter::answerBesideLock(const escape::QueryWindowState& request,
                                                        escape::WindowStateReply& reply) {
  const auto context = contexts_.find(request.context);
  if (context == contexts_.end()) return std::nullopt;
  reply.state = platform::ReachesAnotherAdapter(context->second.window(), index_) ? 1 : 0;
  return Status::Done;
}

void Adapter::noteAddressed(const KernelContext& context, uint32_t relocationCount) {
  if (gpus_.size() <= 1) return;
  // The copy engine's streams name no memory, and may read any.
  if (context.engine() != gpu::Engine::Graphics) addressesAll_ = true;
  for (const RelocationEntry& relocation : context.relocations().first(relocationCount))
    addressed_.push_back(relocation.handle);
}

void Adapter::shareProcessorWrites() {
  if (addressesAll_) {
    memory_.shareProcessorWrites();
  } else {
    std::ranges::sort(addressed_);
    addressed_.erase(std::unique(addressed_.begin(), addressed_.end()), addressed_.end());
    memory_.shareProcessorWrites(addressed_);
  }
  addressed_.clear();
  addressesAll_ = false;
}

void Adapter::collect() {
  memory_.collect(scheduler_.passedFence());
  retiring_.store(memory_.retiring(), std::memory_order_release);
}

void Adapter::runStreams(uint64_t mustPass, const gpu::CommandProcessor* asker) {
  const KernelLock::Quiet quiet(lock_);
  fruitlessPolls_ = 0;
  // What the processor wrote is shared with the further GPUs before the next stream that may read it runs.
  const bool linked = gpus_.size() > 1 && scheduler_.pendingCount() != 0;
  if (linked) shareProcessorWrites();
  scheduler_.runThrough(mustPass, asker);
  if (linked) memory_.noteGpuWrites();
  afterRuns();
}

void Adapter::afterRuns() {
  display_.noteScanOut();
  if (lock_.runsApart()) return;
  collect();
  if (formerAddressFence_ != 0 && formerAddressFence_ <= scheduler_.passedFence()) {
    formerAddressFence_ = 0;
    memory_.forgetFormerAddresses();
  }
}

}  // namespace vek::kernel
