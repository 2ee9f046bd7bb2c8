#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "base/spin_pause.h"
#include "mt/mt_queue.h"
#include "platform/thread.h"

namespace vek::context {
struct ContextRoot;
}  // namespace vek::context

namespace vek::mt {

constexpr size_t RoundToPacket(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

/// A packet of a header and a record of `recordBytes`.
constexpr size_t PacketBytes(size_t recordBytes) { return sizeof(MtPacket) + RoundToPacket(recordBytes); }

/// What the bind packet carries.
struct MtBindRecord {
  context::ContextRoot* root;
};

/// Kept at the end of every segment, so that the packet that leaves it always fits.
inline constexpr size_t kSegmentTail = PacketBytes(0);
/// The most that a writer may owe before its packet: a bind and a re-install.
inline constexpr size_t kPreambleBytes = PacketBytes(sizeof(MtBindRecord)) + PacketBytes(0);

/// Moves the writer to the start of the next segment, or of the ring after the last, once the worker has left it.
void QueueWaitForSpace(MtQueue& queue);
void WritePreamble(MtQueue& queue);

/// Where a packet of `bytes` goes, with the room made and the preamble written.
inline std::byte* BeginPacket(MtQueue& queue, size_t bytes) {
  MtWriterBlock& writer = queue.writer;
  if (static_cast<size_t>(queue.endMark - writer.write) < bytes + kPreambleBytes) [[unlikely]]
    QueueWaitForSpace(queue);
  if (writer.preamble.any()) [[unlikely]]
    WritePreamble(queue);
  return writer.write;
}

/// Hands the packet that ends at `next` to the worker. A packet written while nothing is pending and the context has
/// no surface is dropped, and the next one takes its place: false then.
bool PublishPacketEndingAt(MtQueue& queue, std::byte* next);

inline bool PublishPacket(MtQueue& queue, size_t bytes) {
  return PublishPacketEndingAt(queue, queue.writer.write + bytes);
}

/// Writes the header at the write position; the record goes at `body()`.
inline std::byte* WriteHeader(std::byte* at, MtPacket::Decoder decoder, size_t bytes) {
  new (at) MtPacket{decoder, static_cast<uint32_t>(bytes)};
  return at + sizeof(MtPacket);
}

/// Writes and publishes a packet of the queue's own, whose record is built from `fields`.
template <class Record = void, class... Fields>
bool QueueControlPacket(MtQueue& queue, MtPacket::Decoder decoder, Fields... fields) {
  constexpr size_t kBytes = PacketBytes([] {
    if constexpr (std::is_void_v<Record>) {
      return 0;
    } else {
      return sizeof(Record);
    }
  }());
  std::byte* body = WriteHeader(BeginPacket(queue, kBytes), decoder, kBytes);
  if constexpr (!std::is_void_v<Record>) new (body) Record{fields...};
  return PublishPacket(queue, kBytes);
}

/// The record that follows a packet's header.
template <class Record>
const Record& RecordOf(const MtPacket& packet) {
  return *std::launder(reinterpret_cast<const Record*>(packet.body()));
}

// The control packets, run on the worker.
void MtStopPacket(gl::DriverContext& context, const MtPacket& packet);
void MtReinstallTablePacket(gl::DriverContext& context, const MtPacket& packet);
void MtBindPacket(gl::DriverContext& context, const MtPacket& packet);

/// A waiter that the worker wakes only through `WakeAllQueueWaiters`.
inline constexpr uint64_t kNoRunCount = UINT64_MAX;

static_assert(platform::kNoProcessor == UINT32_MAX, "the queue's blocks start with no processor");

/// Whether a thread on processor `own` that waits for the worker may spin: only while the worker runs on another
/// processor. A worker that sleeps, or that was woken and has not yet run, ends its wait no sooner for the spin, and
/// one woken onto the waiter's own processor cannot run until the waiter stops.
inline bool WorkerRunsBeside(const MtReaderBlock& reader, uint32_t own) {
  const uint32_t worker = reader.processor.load(std::memory_order_relaxed);
  return worker != platform::kNoProcessor && worker != own;
}

/// How often a waiter reads again while the worker runs on another processor: about as long as the worker takes for a
/// small frame's commands. Such a spin keeps no processor from the worker, and saves the worker the waiter's wake and
/// the waiter the time it takes to run again.
inline constexpr int kSpinsWhileWorkerRuns = 1000;

/// How often a waiter gives its processor to the worker kept there before it sleeps. The worker runs its batch in one
/// turn, and one that waits on something else gives the processor straight back.
inline constexpr int kYieldsToKeptWorker = 64;

/// Yields while the worker is kept on the caller's processor, where it can run only once the caller stops; true once
/// `done()`. A waiter that sleeps instead would be woken onto another processor, since the worker holds its own.
template <class Done>
bool YieldToWorkerKeptHere(const MtWriterBlock& writer, Done done) {
  for (int turn = 0; turn < kYieldsToKeptWorker; ++turn) {
    if (done()) return true;
    const uint32_t kept = writer.workerKeptOn.load(std::memory_order_relaxed);
    if (kept == platform::kNoProcessor || kept != platform::CurrentProcessorNumber()) return false;
    platform::Sleep(0);
  }
  return done();
}

/// Spins while the worker runs beside the caller; true once `done()`.
template <class Done>
bool SpinWhileWorkerRuns(const MtReaderBlock& reader, Done done) {
  const uint32_t own = platform::CurrentProcessorNumber();
  for (int spin = 0; spin < kSpinsWhileWorkerRuns; ++spin) {
    if (done()) return true;
    if (!WorkerRunsBeside(reader, own)) return false;
    SpinPause();
  }
  return false;
}

/// Wakes every thread that sleeps on the queue's progress: the worker has changed something that a waiter may wait for
/// without a count of packets, such as the segment that it reads.
inline void WakeAllQueueWaiters(MtReaderBlock& reader) {
  // Read by a change of its own, which comes before or after a waiter's in the count's order: either this thread sees
  // the waiter, or the waiter, which acquires this change, sees what was changed before it.
  if (reader.sleepers.fetch_add(0, std::memory_order_acq_rel) == 0) return;
  reader.progress.fetch_add(1, std::memory_order_release);
  platform::WakeAllWaitingOn(reader.progress);
}

/// Run by the worker after a batch of `run` packets in all: wakes the sleepers once one of them may find its wait over.
/// A drain is not woken while the worker is still short of its packet, so it sleeps once, however many batches the
/// worker takes.
inline void WakeQueueWaitersAt(MtReaderBlock& reader, uint64_t run) {
  // Read by a change of its own, which comes before or after a sleeper's request in the word's order: either this
  // thread sees the request, or the sleeper, which acquires this change, sees the count that the batch stored.
  if (run < reader.wakeAtRun.fetch_add(0, std::memory_order_acq_rel)) return;
  // A request made since is lost only by a sleeper that read the progress before the change below, which wakes it to
  // ask again.
  reader.wakeAtRun.store(kNoRunCount, std::memory_order_relaxed);
  reader.progress.fetch_add(1, std::memory_order_release);
  platform::WakeAllWaitingOn(reader.progress);
}

/// A wait of the writer for the worker, at a drain or a present. A writer that waits soon after it began to write, and
/// wrote a few packets, has the worker run on its own processor while it waits: a worker beside it on another would
/// have overlapped little of its writing, and have cost it a wake across processors and the packets' and commands' way
/// between their caches. One that writes longer or more has the worker run where the system puts it, beside it.
///
/// A wait that the kept worker's own running does not account for shared the processor with another thread, which the
/// system does not move while the writer only yields: after a few such waits in a row, the writer lets the worker go
/// for a few waits, in which it sleeps, so that the system may wake it on a processor of its own.
class WriterWait {
 public:
  explicit WriterWait(MtQueue& queue);
  WriterWait(const WriterWait&) = delete;
  WriterWait& operator=(const WriterWait&) = delete;
  ~WriterWait();

  /// Whether the writer sleeps at once in this wait, being one of those in which it lets its worker go after other
  /// work on its processor: a writer that spun until its worker was done would keep the processor that it shares, and
  /// the system could not wake it on another.
  bool sleepsAtOnce() const { return sleepsAtOnce_; }

 private:
  MtQueue& queue_;
  bool sleepsAtOnce_ = false;
  /// At the start of a wait with the worker kept here, the counter and the worker's running time; `workerTime_` is
  /// negative otherwise.
  int64_t since_ = 0, workerTime_ = -1;
};

/// How the calling thread has moved itself to keep its workers on a processor that no other writer keeps its own on.
struct WriterMoves {
  uint32_t count = 0;
  /// The waits since the last move, up to `UINT32_MAX` for a writer that never moved.
  uint32_t waitsSinceMove = UINT32_MAX;
  /// The waits that must pass after a move before the next.
  uint32_t pause = 0;
  /// The performance counter at the end of the thread's last wait for a worker, or 0 before its first.
  int64_t lastWaitEnd = 0;
};
const WriterMoves& MovesOfCurrentWriter();

/// Keeps the worker on `processor`, or with `platform::kNoProcessor` lets the system place it, giving back the claim
/// that the queue held for it before. `claimant` is the thread whose claim of `processor` the queue now holds, or 0;
/// that claim goes too when the system refuses, which answers false and leaves the worker where it was kept.
bool KeepWorkerOn(MtQueue& queue, uint32_t processor, uint32_t claimant);

/// Asks the worker to run what has been published, if it sleeps until it is called. Either the worker reads the count
/// after this call has changed it, or this call sees the worker's flag.
void CallWorker(MtQueue& queue);

/// What wakes a thread that sleeps in `AwaitWorker`.
enum class MtWake : uint8_t {
  /// The count of packets run, or for `kNoRunCount` a change that the worker announces with `WakeAllQueueWaiters`.
  AtCount,
  /// The count, or any change that the worker announces, such as a present that begins with the calls before it run.
  AtCountOrChange,
};

/// Waits until `done()`, which the worker makes true once it has run `runCount` packets in all (or, for
/// `kNoRunCount`, at a change that it announces with `WakeAllQueueWaiters`): spins a while if the worker runs beside
/// the caller, unless `sleepAtOnce`, then sleeps.
template <class Done>
void AwaitWorker(MtQueue& queue, uint64_t runCount, Done done, bool sleepAtOnce = false,
                 MtWake wake = MtWake::AtCount) {
  MtReaderBlock& reader = queue.reader;
  CallWorker(queue);
  if (YieldToWorkerKeptHere(queue.writer, done) || (!sleepAtOnce && SpinWhileWorkerRuns(reader, done)) || done())
    return;
  // Only a waiter that asks for them is one that the worker's other changes wake: a drain sleeps through segment
  // changes, and a writer's wait for its present through the present's start.
  const bool atChanges = runCount == kNoRunCount || wake == MtWake::AtCountOrChange;
  if (atChanges) reader.sleepers.fetch_add(1, std::memory_order_acq_rel);
  for (;;) {
    const uint32_t seen = reader.progress.load(std::memory_order_acquire);
    if (runCount != kNoRunCount) {
      // Written even when an earlier request asks for less, so that the worker's next reading comes after this one.
      uint64_t asked = reader.wakeAtRun.load(std::memory_order_relaxed);
      while (!reader.wakeAtRun.compare_exchange_weak(asked, std::min(asked, runCount), std::memory_order_acq_rel,
                                                     std::memory_order_relaxed)) {
      }
    }
    if (done()) break;
    platform::WaitWhileEqual(reader.progress, seen);
  }
  if (atChanges) reader.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vek::mt
