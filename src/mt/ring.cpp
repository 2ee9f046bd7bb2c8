#include "mt/ring.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "context/context_root.h"
#include "context/names/object_lock.h"
#include "context/thread_binding.h"
#include "gl/driver_context.h"
#include "mt/running_queues.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vek::mt {

using gl::DriverContext;

namespace {

/// The writing between two waits for the worker, in performance counts, that is worth a processor of the worker's own:
/// about as long as the worker's wake and its first reads of the packets take there.
constexpr int64_t kWritingWorthAProcessor = platform::GetPerformanceFrequency() / 10'000;
/// The packets between two waits that are worth a processor of the worker's own, however fast they were written: a
/// kept worker would run them all while the writer waits, and would take the writer's processor at each change of
/// segment.
constexpr uint64_t kPacketsWorthAProcessor = 4096;
/// The time, in performance counts, by which a wait with the worker kept on the writer's processor may outlast the
/// worker's running of packets there, for the wake and the yields, before it counts as one that another thread took
/// part of; a quarter of the worker's running more, for the short sleeps of a long run.
constexpr int64_t kOtherWorkWhileKept = platform::GetPerformanceFrequency() / 33'000;
/// Other work that held the writer's processor longer than this is a turn that the system gave a busy thread, as it
/// does on every processor of a crowded machine, rather than another writer's frame: the worker stays kept.
constexpr int64_t kMostOtherWorkOfAFrame = platform::GetPerformanceFrequency() / 1'000;
/// The waits in which a writer whose processor had other work sleeps, with its worker where the system puts it: about
/// as many as it takes the system to wake it on another processor.
constexpr uint32_t kWaitsUnkeptAfterOtherWork = 8;
/// The kept waits in a row with other work that show a thread staying on the writer's processor. Other work in one wait
/// alone is most often a thread that the system ran there for a moment, among them another writer on its way to a
/// processor of its own: letting the worker go for it would cost each of the writer's next waits a wake across
/// processors, and its sleeps would let the system wake it on other writers' processors in turn, which would then let
/// their workers go too.
constexpr uint32_t kWaitsWithOtherWorkBeforeLetGo = 3;

/// Wakes the worker from its sleep for work, on the work event or without one on the writer's signal.
void WakeWorker(MtQueue& queue) {
  MtWriterBlock& writer = queue.writer;
  writer.wakerProcessor.store(platform::CurrentProcessorNumber(), std::memory_order_relaxed);
  if (queue.workEvent) {
    queue.workEvent->set();
  } else {
    writer.workSignal.fetch_add(1, std::memory_order_release);
    platform::WakeAllWaitingOn(writer.workSignal);
  }
}

/// Waits while the worker reads the segment, spinning a while before it sleeps on the space event, or without one on
/// the worker's progress.
void WaitWhileReaderIn(MtQueue& queue, uint32_t segment) {
  const auto busy = [&] { return queue.reader.segment.load(std::memory_order_acquire) == segment; };
  if (!queue.spaceEvent) {
    AwaitWorker(queue, kNoRunCount, [&] { return !busy(); });
    return;
  }
  CallWorker(queue);
  if (SpinWhileWorkerRuns(queue.reader, [&] { return !busy(); })) return;
  while (busy()) queue.spaceEvent->wait();
}

/// Leaves the segment for the next one. The read position moves there before the segment is given up: the writer may
/// then fill the old one, and a drain must never mistake an old read position for the end of what it wrote.
void EnterSegment(DriverContext& context, uint32_t segment) {
  MtQueue& queue = *context.queue;
  MtReaderBlock& reader = queue.reader;
  reader.jump = queue.shared.ringBase + size_t{segment} * queue.shared.segmentSize;
  reader.read.store(reader.jump, std::memory_order_release);
  reader.segment.store(segment, std::memory_order_release);
  if (queue.spaceEvent) queue.spaceEvent->set();
  WakeAllQueueWaiters(reader);
}

void MtWrapPacket(DriverContext& context, const MtPacket&) { EnterSegment(context, 0); }

void MtNextSegmentPacket(DriverContext& context, const MtPacket&) {
  EnterSegment(context, context.queue->reader.segment.load(std::memory_order_relaxed) + 1);
}

/// The waits after a writer's move within which another move shows that the system keeps moving it away again, as it
/// does where writers outnumber the processors: each such move doubles the waits before the writer may move again, up
/// to the longest pause, so that it settles where the system puts it. A move after a longer stay starts afresh.
constexpr uint32_t kWaitsOfASettledWriter = 256;
constexpr uint32_t kFirstMovePause = 16;
constexpr uint32_t kLongestMovePause = 4096;
/// A writer that drew nothing for this long, in performance counts, runs where the system placed a thread that woke,
/// not where it put back one that had moved: the moves before count no more, and it may move at once.
constexpr int64_t kAwayForAFreshPlace = platform::GetPerformanceFrequency() / 100;

thread_local constinit WriterMoves tWriterMoves;

/// Where a writer on `processor` keeps its worker, with the thread whose claim of it the queue holds, or 0: there,
/// unless another writer keeps its workers there. Then the writer moves to the processor of its own kept worker, or
/// else to one where no writer keeps any; with none left, it shares the processor as the system placed it.
struct WorkerPlace {
  uint32_t processor;
  uint32_t claimant;
};

/// Moves the writer to `processor`, and notes the move.
bool MoveWriterTo(uint32_t processor) {
  WriterMoves& moves = tWriterMoves;
  if (!platform::MoveCurrentThreadTo(processor)) return false;
  ++moves.count;
  const bool soon = moves.waitsSinceMove < 2 * moves.pause + kWaitsOfASettledWriter;
  moves.pause = soon ? std::min(2 * moves.pause + kFirstMovePause, kLongestMovePause) : 0;
  moves.waitsSinceMove = 0;
  return true;
}

WorkerPlace PlaceForWorker(const MtQueue& queue, uint32_t processor) {
  const uint32_t writer = platform::CurrentThreadId();
  if (ClaimProcessor(writer, processor)) return {processor, writer};
  // A writer that moved lately shares the processor as the system placed it.
  if (tWriterMoves.waitsSinceMove < tWriterMoves.pause) return {processor, 0};
  const uint32_t kept = queue.writer.workerKeptOn.load(std::memory_order_relaxed);
  const bool keptHere = queue.writer.keptFor == writer;
  if (keptHere && MoveWriterTo(kept)) return {kept, writer};
  for (const uint32_t other : platform::ProcessorsOfCurrentThread()) {
    if (other == processor || (keptHere && other == kept) || !ClaimProcessor(writer, other)) continue;
    if (MoveWriterTo(other)) return {other, writer};
    GiveBackProcessor(writer, other);
    break;
  }
  return {processor, 0};
}

}  // namespace

const WriterMoves& MovesOfCurrentWriter() { return tWriterMoves; }

bool KeepWorkerOn(MtQueue& queue, uint32_t processor, uint32_t claimant) {
  MtWriterBlock& writer = queue.writer;
  const uint32_t kept = writer.workerKeptOn.load(std::memory_order_relaxed);
  if (processor != kept) {
    if (!queue.worker || !queue.worker->keepOn(processor)) {
      if (claimant != 0) GiveBackProcessor(claimant, processor);
      return false;
    }
    writer.workerKeptOn.store(processor, std::memory_order_relaxed);
  }
  // The claim held before goes, unless it is the one that the queue goes on holding.
  if (writer.keptFor != 0 && (processor != kept || claimant != writer.keptFor)) GiveBackProcessor(writer.keptFor, kept);
  writer.keptFor = claimant;
  return true;
}

bool PublishPacketEndingAt(MtQueue& queue, std::byte* next) {
  MtWriterBlock& writer = queue.writer;
  if (writer.drained.load(std::memory_order_relaxed)) {
    if (!queue.workerActive) return false;
    writer.drained.store(false, std::memory_order_relaxed);
  }
  if (writer.waited) [[unlikely]] {
    writer.waited = false;
    writer.writingSince = platform::ReadPerformanceCounter();
  }
  writer.write = next;
  // Either the worker sees this position before it sleeps, or this thread sees that it sleeps.
  queue.shared.published.store(next, std::memory_order_seq_cst);
  // Counted after the position: a thread that waits for this count calls a worker that sleeps until it is called,
  // which must then find the packet. A worker called between a count and its position would find nothing new and
  // sleep on, while its waiter may hold the entry lock that the writer needs for its next call.
  queue.shared.packetsPublished.store(queue.shared.packetsPublished.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_release);
  // Woken once for each sleep: the worker raises the flag again before it sleeps again, so the packets published while
  // it wakes cost nothing.
  if (writer.workerWaiting.load(std::memory_order_seq_cst) &&
      writer.workerWaiting.exchange(false, std::memory_order_seq_cst))
    WakeWorker(queue);
  return true;
}

WriterWait::WriterWait(MtQueue& queue) : queue_(queue) {
  MtWriterBlock& writer = queue.writer;
  // A wait with nothing written since the last leaves the worker where it is.
  if (writer.waited || !queue.worker) return;
  const bool briefly =
      queue.shared.packetsPublished.load(std::memory_order_relaxed) - writer.packetsAtWait < kPacketsWorthAProcessor &&
      platform::ReadPerformanceCounter() - writer.writingSince < kWritingWorthAProcessor;
  if (writer.waitsUnkept != 0) --writer.waitsUnkept;
  sleepsAtOnce_ = writer.waitsUnkept != 0;
  // A writer that wrote for long has its worker run beside it again, let go or not.
  if (const bool letGo = sleepsAtOnce_ && briefly; letGo != writer.workerLetGo.load(std::memory_order_relaxed))
    writer.workerLetGo.store(letGo, std::memory_order_relaxed);
  const uint32_t kept = writer.workerKeptOn.load(std::memory_order_relaxed);
  const uint32_t self = platform::CurrentThreadId();
  if (tWriterMoves.waitsSinceMove != UINT32_MAX) ++tWriterMoves.waitsSinceMove;
  if (tWriterMoves.lastWaitEnd != 0 && writer.writingSince - tWriterMoves.lastWaitEnd >= kAwayForAFreshPlace) {
    tWriterMoves.waitsSinceMove = UINT32_MAX;
    tWriterMoves.pause = 0;
  }
  // A context that another thread wrote before holds that thread's claim no longer.
  if (writer.keptFor != 0 && writer.keptFor != self) GiveBackProcessor(std::exchange(writer.keptFor, 0), kept);
  WorkerPlace place{briefly && writer.waitsUnkept == 0 ? platform::CurrentProcessorNumber() : platform::kNoProcessor,
                    writer.keptFor};
  // A worker kept where another writer keeps its own, or by the claim of a writer that the context had before, is
  // placed anew at every wait, until a processor is free for it.
  if (place.processor != platform::kNoProcessor && (place.processor != kept || writer.keptFor != self))
    place = PlaceForWorker(queue, place.processor);
  if (place.processor == platform::kNoProcessor) place.claimant = 0;
  if (!KeepWorkerOn(queue, place.processor, place.claimant) || place.processor == platform::kNoProcessor) return;
  since_ = platform::ReadPerformanceCounter();
  workerTime_ = queue.reader.runningTime.load(std::memory_order_acquire);
}

WriterWait::~WriterWait() {
  MtWriterBlock& writer = queue_.writer;
  tWriterMoves.lastWaitEnd = platform::ReadPerformanceCounter();
  writer.waited = true;
  writer.packetsAtWait = queue_.shared.packetsPublished.load(std::memory_order_relaxed);
  if (workerTime_ < 0) return;
  // The worker, kept here, has stored its time before the writer runs again; one that ran elsewhere meanwhile may not
  // have yet, and at worst is let go early.
  const int64_t waited = platform::ReadPerformanceCounter() - since_;
  const int64_t workerRan = queue_.reader.runningTime.load(std::memory_order_acquire) - workerTime_;
  const int64_t other = waited - workerRan;
  if (other < kOtherWorkWhileKept + workerRan / 4 || other >= kMostOtherWorkOfAFrame) {
    writer.waitsWithOtherWork = 0;
    return;
  }
  if (++writer.waitsWithOtherWork < kWaitsWithOtherWorkBeforeLetGo) return;
  writer.waitsWithOtherWork = 0;
  if (!KeepWorkerOn(queue_, platform::kNoProcessor, 0)) return;
  writer.waitsUnkept = kWaitsUnkeptAfterOtherWork;
  writer.workerLetGo.store(true, std::memory_order_relaxed);
}

void CallWorker(MtQueue& queue) {
  MtWriterBlock& writer = queue.writer;
  writer.calls.fetch_add(1, std::memory_order_seq_cst);
  if (writer.workerSleepsUntilCalled.load(std::memory_order_seq_cst) &&
      writer.workerSleepsUntilCalled.exchange(false, std::memory_order_seq_cst))
    WakeWorker(queue);
}

void QueueWaitForSpace(MtQueue& queue) {
  MtWriterBlock& writer = queue.writer;
  const uint32_t next = writer.segment + 1 == queue.segmentCount ? 0 : writer.segment + 1;
  WaitWhileReaderIn(queue, next);
  std::byte* start = queue.shared.ringBase + size_t{next} * queue.shared.segmentSize;
  WriteHeader(writer.write, next == 0 ? &MtWrapPacket : &MtNextSegmentPacket, kSegmentTail);
  // Published even while packets are dropped, so that the worker always reads where the writer writes.
  const bool active = std::exchange(queue.workerActive, true);
  PublishPacketEndingAt(queue, start);
  queue.workerActive = active;
  writer.segment = next;
  queue.endMark = start + queue.shared.segmentSize - kSegmentTail;
}

void WritePreamble(MtQueue& queue) {
  MtWriterBlock& writer = queue.writer;
  const Flags<MtPreamble> owed = std::exchange(writer.preamble, {});
  if (owed.any(MtPreamble::Bind)) {
    QueueControlPacket<MtBindRecord>(queue, &MtBindPacket, context::CurrentContextRoot());
  } else if (owed.any(MtPreamble::Reinstall)) {
    QueueControlPacket(queue, &MtReinstallTablePacket);
  }
}

void MtStopPacket(DriverContext& context, const MtPacket&) { context.queue->reader.stop = true; }

void MtReinstallTablePacket(DriverContext& context, const MtPacket&) {
  if (context.queue->writer.tlsSwitch) context::tBinding.entries = &context.dispatch.currentEntries();
}

void MtBindPacket(DriverContext& context, const MtPacket& packet) {
  context::SetCurrentContextRoot(RecordOf<MtBindRecord>(packet).root);
  context::tBinding.dispatch = &context.dispatch;
  context::tBinding.entries = &context.dispatch.currentEntries();
  // Objects that the context shares are now used on this thread too.
  context::NoteThreadUsingSharedObjects();
}

}  // namespace vek::mt
