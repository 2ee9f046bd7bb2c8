#include "mt/worker.h"

#include <algorithm>
#include <new>
#include <utility>

#include "config/settings.h"
#include "context/context_root.h"
#include "context/thread_binding.h"
#include "gl/driver_context.h"
#include "mt/client_shadow.h"
#include "mt/encoders.h"
#include "mt/layers.h"
#include "mt/locked_arrays.h"
#include "mt/ring.h"
#include "mt/running_queues.h"
#include "platform/clock.h"
#include "platform/processor.h"
#include "platform/thread.h"

namespace vek::mt {

using gl::DriverContext;

namespace {

/// Bytes in a unit of `MtPacketLimit`.
constexpr int64_t kPacketLimitUnit = 384;
constexpr uint32_t kSmallestSegment = 4096;
/// Far more than any frame puts ahead of the worker. The worker makes its whole ring present when it starts, so a
/// larger ring would take that much memory from each queued context, and the time to fill it.
constexpr int64_t kLargestRing = int64_t{64} << 20;
constexpr int64_t kLargestSegment = kLargestRing / 2;

/// How often the worker that has run everything reads the writer's position again, with a pause between, before it
/// sleeps: a few microseconds, enough for a writer in the midst of its calls. A writer that pauses longer runs a call
/// of its own or has lost its processor, and a worker that spun through that would keep a processor from others.
constexpr int kSpinsBeforeSleep = 100;

bool MachineCanServe() {
  using platform::ProcessorFeature;
  const platform::ProcessorInfo& processor = platform::Processor();
  return processor.coreCount >= 2 && processor.logicalCount >= 2 &&
         processor.features.all(ProcessorFeature::Sse | ProcessorFeature::Sse2) &&
         config::CurrentSettings.MtSeveralCores;
}

bool ProfileAllows(const MtQueue& queue) {
  return config::CurrentSettings.MtForceEnable ||
         (config::CurrentSettings.MtEnable && queue.profile.any(MtProfileFlag::ProfileAllows));
}

void ResetPositions(MtQueue& queue) {
  std::byte* base = queue.ring.data();
  queue.shared.ringBase = base;
  queue.reader.read.store(base, std::memory_order_relaxed);
  queue.reader.segment.store(0, std::memory_order_relaxed);
  queue.shared.published.store(base, std::memory_order_relaxed);
  queue.shared.packetsPublished.store(0, std::memory_order_relaxed);
  queue.reader.packetsRun.store(0, std::memory_order_relaxed);
  queue.reader.packetsSettled.store(0, std::memory_order_relaxed);
  queue.reader.wakeAtRun.store(kNoRunCount, std::memory_order_relaxed);
  queue.writer.write = base;
  queue.writer.segment = 0;
  queue.endMark = base ? base + queue.shared.segmentSize - kSegmentTail : nullptr;
}

/// Sleeps until the worker is woken, on the work event, or without one while the writer's signal reads `signal`.
void SleepUntilWoken(MtQueue& queue, uint32_t signal) {
  if (queue.workEvent) {
    queue.workEvent->wait();
  } else {
    platform::WaitWhileEqual(queue.writer.workSignal, signal);
  }
}

/// Sleeps until the writer publishes past `read`.
std::byte* SleepForWork(MtQueue& queue, const std::byte* read) {
  std::atomic<std::byte*>& published = queue.shared.published;
  MtWriterBlock& writer = queue.writer;
  std::byte* end;
  // Either the writer sees the flag after it publishes, or this thread sees the new position. The writer lowers the
  // flag when it wakes this thread, so it is raised again before each sleep; a set of the event that this thread did
  // not sleep for only makes the next sleep return at once.
  for (;;) {
    writer.workerWaiting.store(true, std::memory_order_seq_cst);
    const uint32_t seen = writer.workSignal.load(std::memory_order_acquire);
    if ((end = published.load(std::memory_order_seq_cst)) != read) break;
    SleepUntilWoken(queue, seen);
  }
  writer.workerWaiting.store(false, std::memory_order_relaxed);
  return end;
}

/// Sleeps through the packets that the writer publishes past `read` until the worker is called while some lie
/// there, or has been since the count `seen` was read.
std::byte* SleepUntilCalled(MtQueue& queue, const std::byte* read, uint32_t seen) {
  MtWriterBlock& writer = queue.writer;
  std::atomic<std::byte*>& published = queue.shared.published;
  std::byte* end;
  for (;;) {
    writer.workerSleepsUntilCalled.store(true, std::memory_order_seq_cst);
    const uint32_t signal = writer.workSignal.load(std::memory_order_acquire);
    if (const uint32_t calls = writer.calls.load(std::memory_order_seq_cst); calls != seen) {
      seen = calls;
      if ((end = published.load(std::memory_order_acquire)) != read) break;
    }
    SleepUntilWoken(queue, signal);
  }
  writer.workerSleepsUntilCalled.store(false, std::memory_order_relaxed);
  return end;
}

/// Where the worker is to go on reading: the end of what the writer has published, once it is past `read`.
class WorkWait {
 public:
  std::byte* next(MtQueue& queue, const std::byte* read) {
    std::atomic<std::byte*>& published = queue.shared.published;
    // Read before the position, so that a call made for packets that this thread does not see yet changes it.
    const uint32_t calls = queue.writer.calls.load(std::memory_order_acquire);
    // Kept on its writer's processor, or let go by a writer whose processor had other work, this thread runs only while
    // the writer waits, and sleeps until it is called.
    if (queue.writer.workerKeptOn.load(std::memory_order_relaxed) != platform::kNoProcessor ||
        queue.writer.workerLetGo.load(std::memory_order_relaxed))
      untilCalled_ = true;
    // A writer that waits behind the last packet writes nothing more until it has woken, which takes longer than any
    // spin; nor can a writer whose processor this thread took write while it spins.
    if (!std::exchange(queue.reader.writerWaits, false) && !untilCalled_) {
      for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
        if (std::byte* end = published.load(std::memory_order_acquire); end != read) return end;
        SpinPause();
      }
    }
    if (std::byte* end = published.load(std::memory_order_acquire); end != read) return end;
    queue.reader.processor.store(platform::kNoProcessor, std::memory_order_relaxed);
    if (!untilCalled_) {
      std::byte* end = SleepForWork(queue, read);
      // Woken onto the writer's own processor, this thread would keep the writer from the rest of its packets, and
      // stop only to sleep again for the next; a yield would leave it behind every other thread of the processor. It
      // sleeps on until it is called, and from then on sleeps so.
      if (!WokenBesideWaker(queue)) return end;
      untilCalled_ = true;
    }
    std::byte* end = SleepUntilCalled(queue, read, calls);
    // Woken onto another processor than its caller's, this thread has found one free, and is woken at packets again.
    untilCalled_ = WokenBesideWaker(queue);
    return end;
  }

 private:
  static bool WokenBesideWaker(const MtQueue& queue) {
    const uint32_t waker = queue.writer.wakerProcessor.load(std::memory_order_relaxed);
    return waker != platform::kNoProcessor && waker == platform::CurrentProcessorNumber();
  }

  /// The worker sleeps until it is called rather than until the next packet, and spins for none.
  bool untilCalled_ = false;
};

/// Makes the whole ring present. The time counts as the worker's running: a writer that waits meanwhile waits for
/// its own worker, not for another thread that took its processor.
void PopulateRing(MtQueue& queue) {
  const int64_t started = platform::ReadPerformanceCounter();
  queue.ring.populate();
  queue.reader.runningTime.store(
      queue.reader.runningTime.load(std::memory_order_relaxed) + platform::ReadPerformanceCounter() - started,
      std::memory_order_release);
}

void RunPackets(DriverContext& context) {
  MtQueue& queue = *context.queue;
  MtReaderBlock& reader = queue.reader;
  reader.stop = false;
  uint64_t run = reader.packetsRun.load(std::memory_order_relaxed);
  WorkWait work;
  bool ringPresent = false;
  do {
    std::byte* read = reader.read.load(std::memory_order_relaxed);
    const std::byte* end = work.next(queue, read);
    reader.processor.store(platform::CurrentProcessorNumber(), std::memory_order_relaxed);
    const int64_t started = platform::ReadPerformanceCounter();
    while (read != end) {
      const MtPacket& packet = *std::launder(reinterpret_cast<const MtPacket*>(read));
      packet.decoder(context, packet);
      read = reader.jump ? std::exchange(reader.jump, nullptr) : read + packet.size;
      reader.read.store(read, std::memory_order_release);
      reader.packetsRun.store(++run, std::memory_order_release);
    }
    reader.runningTime.store(
        reader.runningTime.load(std::memory_order_relaxed) + platform::ReadPerformanceCounter() - started,
        std::memory_order_release);
    // A drain, a present or another thread's turn waits for a count of packets run, which may now be reached.
    WakeQueueWaitersAt(reader, run);
    // The writer's first pass through the ring would fault in a fresh page every few kilobytes of packets, each fault
    // a trip into the kernel on the writer's thread that contends with every other thread of the process doing the
    // same. Made present at once, here, the pages cost less and the writer goes on meanwhile; only once the first
    // batch has woken the activation that waits for it.
    if (!reader.stop && !std::exchange(ringPresent, true)) PopulateRing(queue);
  } while (!reader.stop);
  reader.processor.store(platform::kNoProcessor, std::memory_order_relaxed);
}

uint32_t MtWorkerMain(DriverContext& context) {
  context::tBinding.queueWorker = true;
  RunPackets(context);
  context::SetCurrentContextRoot(nullptr);
  context::tBinding.dispatch = nullptr;
  return 0;
}

/// From now on the context runs without the queue. A list being compiled keeps its layer.
void GiveUpQueue(DriverContext& context) {
  StopWorkerThread(context);
  context.dispatch.removeFrontTable();
  MtQueue& queue = *context.queue;
  queue.enabled = false;
  queue.workerActive = false;
}

void CreateEvents(MtQueue& queue) {
  if (queue.profile.any(MtProfileFlag::WorkEvent)) queue.workEvent = std::make_unique<platform::Event>();
  if (queue.profile.any(MtProfileFlag::SpaceEvent)) queue.spaceEvent = std::make_unique<platform::Event>();
}

}  // namespace

void ConfigureMtQueue(DriverContext& context, bool fixedSlots) {
  MtQueue& queue = *context.queue;
  queue.writer.tlsSwitch = fixedSlots;
  // Segments hold whole packets, which start on 8-byte boundaries; the ring holds at least two of them.
  const int64_t segmentSize =
      std::clamp<int64_t>(config::CurrentSettings.MtSegmentSize, kSmallestSegment, kLargestSegment) & ~int64_t{7};
  queue.shared.segmentSize = static_cast<uint32_t>(segmentSize);
  queue.segmentCount = static_cast<uint32_t>(
      std::clamp<int64_t>(2 * int64_t{config::CurrentSettings.MtSegmentPairs}, 2, kLargestRing / segmentSize));
  const int64_t limit = std::min(int64_t{config::CurrentSettings.MtPacketLimit} * kPacketLimitUnit, segmentSize);
  queue.maxArgumentBytes = limit - static_cast<int64_t>(sizeof(MtPacket));
  queue.enabled = MachineCanServe() && (config::CurrentSettings.MtForceEnable || config::CurrentSettings.MtEnable);
}

bool InitMtQueue(DriverContext& context) {
  MtQueue& queue = *context.queue;
  queue.initialised = true;
  queue.ownerThread = platform::CurrentThreadId();
  if (!queue.enabled) return true;
  if (!ProfileAllows(queue)) {
    queue.enabled = false;
    return true;
  }
  try {
    queue.ring = platform::Pages(size_t{queue.segmentCount} * queue.shared.segmentSize);
    if (!queue.ring) throw std::bad_alloc();
    queue.table = context.dispatch.createTable(QueueTemplate());
    PatchQueueLayers(context.dispatch, queue);
    CreateEvents(queue);
  } catch (const std::bad_alloc&) {
    // Later activations must neither start a worker nor write packets.
    queue.enabled = false;
    queue.ring = {};
    queue.workEvent.reset();
    queue.spaceEvent.reset();
    queue.shadow.reset();
    queue.copies.reset();
    ResetPositions(queue);
    return false;
  }
  ResetPositions(queue);
  queue.abandon = false;
  return true;
}

bool StartWorkerThread(DriverContext& context) {
  MtQueue& queue = *context.queue;
  if (!queue.initialised && !InitMtQueue(context)) return false;
  if (!queue.enabled) return true;
  const bool otherThread = platform::CurrentThreadId() != queue.ownerThread;
  if (queue.abandon || (queue.profile.any(MtProfileFlag::GiveUpOnAnotherThread) && otherThread)) {
    GiveUpQueue(context);
    return false;
  }
  if (queue.worker && queue.worker->runState() != platform::ThreadRunState::Running) {
    // A new worker goes on from where the last one stopped.
    NoteWorkerStopping(queue);
    queue.worker.reset();
  }
  if (!queue.worker) {
    if (const uint32_t writer = std::exchange(queue.writer.keptFor, 0))
      GiveBackProcessor(writer, queue.writer.workerKeptOn.load(std::memory_order_relaxed));
    queue.worker = platform::Thread::Start([&context] { return MtWorkerMain(context); });
    if (!queue.worker) return false;
    queue.writer.workerKeptOn.store(platform::kNoProcessor, std::memory_order_relaxed);
    queue.writer.waited = false;
    queue.writer.waitsUnkept = 0;
    queue.writer.waitsWithOtherWork = 0;
    queue.writer.workerLetGo.store(false, std::memory_order_relaxed);
    queue.writer.packetsAtWait = queue.shared.packetsPublished.load(std::memory_order_relaxed);
    NoteWorkerStarted(queue, *context.names);
    context.dispatch.installFrontTable(*queue.table);
    SnapshotClientArrays(context);
  }
  queue.workerActive = true;
  NoteWriterThread();
  // Bound with the next packet, when the activation is over and the context's records hold still.
  queue.writer.preamble.set(MtPreamble::Bind);
  return true;
}

void StopWorkerThread(DriverContext& context) {
  MtQueue& queue = *context.queue;
  if (queue.worker) {
    NoteWorkerStopping(queue);
    queue.workerActive = true;
    QueueControlPacket(queue, &MtStopPacket);
    // The worker runs every packet before the stop packet, and is joined before anything of the ring goes.
    CallWorker(queue);
    queue.worker.reset();
    // The processor is free for other writers' workers.
    if (const uint32_t writer = std::exchange(queue.writer.keptFor, 0))
      GiveBackProcessor(writer, queue.writer.workerKeptOn.load(std::memory_order_relaxed));
    queue.writer.workerKeptOn.store(platform::kNoProcessor, std::memory_order_relaxed);
    queue.writer.drained.store(true, std::memory_order_relaxed);
    queue.writer.preamble.clear();
  }
  DropArrayCopies(queue);
  queue.ring = {};
  ResetPositions(queue);
  queue.workEvent.reset();
  queue.spaceEvent.reset();
}

bool QueueRuns(const DriverContext& context) { return context.queue->worker != nullptr; }

}  // namespace vek::mt
