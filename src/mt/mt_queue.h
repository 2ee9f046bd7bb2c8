#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/flags.h"
#include "platform/memory.h"

namespace vek::context {
class DispatchTable;
}  // namespace vek::context

namespace vek::gl {
struct DriverContext;
}  // namespace vek::gl

namespace vek::platform {
class Event;
class Thread;
}  // namespace vek::platform

namespace vek::mt {

struct MtArrayCopies;
struct MtClientShadow;

/// What an application's profile asks of its context's queue, in the order of the profile's switches.
enum class MtProfileFlag : uint32_t {
  /// The queue may run without `MtForceEnable`.
  ProfileAllows = 1 << 0,
  ClientIndexDraws = 1 << 1,
  ElementBufferDraws = 1 << 2,
  /// glGetError answers only while the queue is drained.
  ErrorWhenDrained = 1 << 3,
  NoOpFinish = 1 << 4,
  BufferOnlyDraws = 1 << 5,
  DirectBufferObjects = 1 << 6,
  LockedArrayDraws = 1 << 7,
  FrameCountedQueries = 1 << 8,
  SpaceEvent = 1 << 9,
  WorkEvent = 1 << 10,
  /// The queue is given up when the context is made current on a thread other than the one that first used it.
  GiveUpOnAnotherThread = 1 << 11,
};
VEK_FLAGS(MtProfileFlag);

/// The packets that the writer owes the worker before its next one.
enum class MtPreamble : uint8_t {
  /// The worker takes the context as its own.
  Bind = 1 << 0,
  /// The worker looks up the context's entries again, which calls made on the application thread may have changed.
  Reinstall = 1 << 1,
};
VEK_FLAGS(MtPreamble);

/// The head of every packet in the ring. The slot's argument record follows it, then any data that the call copied.
struct MtPacket {
  using Decoder = void (*)(gl::DriverContext& context, const MtPacket& packet);

  Decoder decoder;
  /// From this header to the next packet; a multiple of 8.
  uint32_t size;

  const std::byte* body() const { return reinterpret_cast<const std::byte*>(this) + sizeof(MtPacket); }
};
static_assert(sizeof(MtPacket) % 8 == 0);

/// What the worker writes.
struct alignas(128) MtReaderBlock {
  /// The next packet to run.
  std::atomic<std::byte*> read = nullptr;
  std::atomic<uint32_t> segment = 0;
  /// Packets run since the ring was laid out.
  std::atomic<uint64_t> packetsRun = 0;
  /// Raised by a present as it begins, to the count that includes it. The calls before it have all run and its caller
  /// has not returned yet, so another thread's calls may run beside the present as beside a swap on the application's
  /// own thread: a thread that waits for the calls that returned need not wait out the present's blank as well. Below
  /// `packetsRun` once the worker has gone past the present.
  std::atomic<uint64_t> packetsSettled = 0;
  bool stop = false;
  /// Set by a segment packet: where the packet after it lies.
  std::byte* jump = nullptr;
  /// Changed by the worker, once it has run what it has, or has left a segment, while anyone sleeps on it.
  std::atomic<uint32_t> progress = 0;
  /// Threads that sleep on `progress` for a change that no count of packets says, or are about to. A thread that waits
  /// for a count alone is woken only once the count is reached.
  std::atomic<uint32_t> sleepers = 0;
  /// The processor on which the worker took its last batch, or `platform::kNoProcessor` while it sleeps or is about
  /// to: a waiter spins only while the worker runs beside it.
  std::atomic<uint32_t> processor = UINT32_MAX;
  /// Set by a packet that the writer waits behind, which writes nothing until it has been woken: the worker that has
  /// run it and finds nothing more sleeps at once.
  bool writerWaits = false;
  /// The fewest packets run for which a sleeper asks to be woken: the largest count while none asks.
  std::atomic<uint64_t> wakeAtRun = UINT64_MAX;
  /// The performance counts that the worker has spent running packets and making its ring present, stored after each
  /// batch.
  std::atomic<int64_t> runningTime = 0;
};

/// What the writer publishes, and what stays fixed while a worker runs.
struct alignas(128) MtPublishedBlock {
  /// The end of the last published packet.
  std::atomic<std::byte*> published = nullptr;
  /// Packets published since the ring was laid out: the worker has run them all once `packetsRun` is as many.
  std::atomic<uint64_t> packetsPublished = 0;
  /// Presents that the worker has run.
  std::atomic<uint32_t> framesPresented = 0;
  std::byte* ringBase = nullptr;
  uint32_t segmentSize = 0;
};

/// What the writer, the thread on which the context is current, keeps for itself.
struct alignas(128) MtWriterBlock {
  std::byte* write = nullptr;
  /// Written by the worker while it is about to sleep on the work event, or on `workSignal`, or sleeps.
  std::atomic<bool> workerWaiting = false;
  /// Changed by the writer for a worker that sleeps without a work event.
  std::atomic<uint32_t> workSignal = 0;
  /// Written by the worker while it sleeps through the packets that the writer publishes, or is about to, until it is
  /// called: with no processor free, a worker woken at a packet lands on the writer's processor and takes it from the
  /// writer in the midst of its packets. Lowered by whoever wakes it.
  std::atomic<bool> workerSleepsUntilCalled = false;
  /// Counts the calls to the worker: each thread that waits for it makes one, and so does the writer at each change of
  /// segment and each flush.
  std::atomic<uint32_t> calls = 0;
  /// The processor from which the worker was last woken. A worker woken there has taken it from its waker.
  std::atomic<uint32_t> wakerProcessor = UINT32_MAX;
  /// Nothing has been published since the last drain.
  std::atomic<bool> drained = true;
  /// The context dispatches through the fixed thread slots, so the worker's must follow its entries.
  bool tlsSwitch = false;
  Flags<MtPreamble> preamble;
  uint32_t segment = 0;
  /// Presents published; the worker lags by the difference to `framesPresented`.
  std::atomic<uint32_t> framesQueued = 0;
  /// The processor that the writer keeps the worker on, where the worker runs while the writer waits for it and sleeps
  /// through the packets until it is called, or `platform::kNoProcessor` while the system places it.
  std::atomic<uint32_t> workerKeptOn = UINT32_MAX;
  /// The thread whose claim of `workerKeptOn` the queue holds, where no other writer keeps its workers, or 0.
  uint32_t keptFor = 0;
  /// The performance counter at the writer's first packet since it last waited for the worker.
  int64_t writingSince = 0;
  /// The writer has waited for the worker, and published nothing since.
  bool waited = false;
  /// `packetsPublished` when the writer last waited for the worker.
  uint64_t packetsAtWait = 0;
  /// The waits, from now, in which the writer leaves the worker where the system puts it, since its processor had
  /// other work while the worker was kept there.
  uint32_t waitsUnkept = 0;
  /// The kept waits in a row, up to the last, in which the writer's processor had other work.
  uint32_t waitsWithOtherWork = 0;
  /// Set while `waitsUnkept` lasts and the writer writes briefly: the worker sleeps through the packets until it is
  /// called, as when it is kept, so that the writer waits for it in each of those waits, asleep, and the worker's wake
  /// lets the system place the writer anew. A worker woken at each packet would keep up with the writer, which then
  /// never sleeps, nor moves.
  std::atomic<bool> workerLetGo = false;
};

/// A context's command queue: a ring of equal segments that carries packets from the one thread that writes them to the
/// context's worker thread. Only the segment change and the drain wait; neither side takes a lock.
struct MtQueue {
  MtQueue();
  MtQueue(const MtQueue&) = delete;
  MtQueue& operator=(const MtQueue&) = delete;
  ~MtQueue();

  MtReaderBlock reader;
  MtPublishedBlock shared;
  MtWriterBlock writer;

  alignas(128) uint32_t segmentCount = 0;
  /// The queue is on for this context.
  bool enabled = false;
  bool initialised = false;
  /// Packets may be published: the context is current with a surface.
  bool workerActive = false;
  /// The queue is to be given up at the next activation.
  bool abandon = false;
  /// A glBindBuffer to the pixel-unpack target has been queued, so image data may be an offset into a buffer.
  bool unpackBufferSeen = false;
  /// Where the current segment's ordinary packets end; its last bytes are kept for the segment packet.
  std::byte* endMark = nullptr;
  /// The thread that first used the context.
  uint32_t ownerThread = 0;
  /// The most argument and data bytes that one copying packet may hold. Negative when none may.
  int64_t maxArgumentBytes = 0;

  /// Null while no worker runs.
  std::unique_ptr<platform::Thread> worker;
  /// Null when the profile does without them: the side that would sleep on them spins a while longer, then sleeps on
  /// the queue's own words.
  std::unique_ptr<platform::Event> workEvent;
  std::unique_ptr<platform::Event> spaceEvent;
  /// The segments, one after another: pages of their own, which the worker makes present at once.
  platform::Pages ring;

  /// Made with the layers that queue draws.
  std::unique_ptr<MtClientShadow> shadow;
  /// Made with the layer that queues draws from locked arrays; the worker's, while it runs.
  std::unique_ptr<MtArrayCopies> copies;

  /// The encoders, with the profile's layers over them; lives with the context's dispatch state.
  context::DispatchTable* table = nullptr;
  Flags<MtProfileFlag> profile = MtProfileFlag::SpaceEvent | MtProfileFlag::WorkEvent;
};

/// What an application's profile sets: the queue may run, with these behaviours, and without the events.
inline void AllowQueueForProfile(MtQueue& queue, Flags<MtProfileFlag> behaviours) {
  queue.profile.set(MtProfileFlag::ProfileAllows | behaviours);
  queue.profile.clear(MtProfileFlag::SpaceEvent | MtProfileFlag::WorkEvent);
}

}  // namespace vek::mt
