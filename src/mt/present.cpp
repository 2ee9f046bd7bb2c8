#include "mt/present.h"

#include "gl/driver_context.h"
#include "mt/ring.h"

namespace vek::mt {

using gl::DriverContext;
using wp::wpSurface;

namespace {

struct PresentRecord {
  PresentStep present;
  wpSurface* surface;
};

void MtPresentPacket(DriverContext& context, const MtPacket& packet) {
  const PresentRecord& record = RecordOf<PresentRecord>(packet);
  MtReaderBlock& reader = context.queue->reader;
  reader.packetsSettled.store(reader.packetsRun.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  WakeAllQueueWaiters(reader);
  record.present(context, *record.surface);
  std::atomic<uint32_t>& presented = context.queue->shared.framesPresented;
  presented.store(presented.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  context.queue->reader.writerWaits = true;
}

/// With nothing pending, the worker has run every command of the frame and waits for the next: the present runs on
/// the calling thread, as a synchronous command does after its drain, and the frame costs no hand-over. Counted as
/// the worker counts its presents, so that the frames seen by the queries stay as many.
void PresentHere(DriverContext& context, wpSurface& surface, PresentStep present) {
  MtQueue& queue = *context.queue;
  // As a present packet would be dropped.
  if (!queue.workerActive) return;
  queue.writer.framesQueued.store(queue.writer.framesQueued.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
  present(context, surface);
  std::atomic<uint32_t>& presented = queue.shared.framesPresented;
  presented.store(presented.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool FramesOutstanding(const MtQueue& queue) {
  return queue.writer.framesQueued.load(std::memory_order_relaxed) !=
         queue.shared.framesPresented.load(std::memory_order_acquire);
}

}  // namespace

void QueuePresent(DriverContext& context, wpSurface& surface, PresentStep present) {
  MtQueue& queue = *context.queue;
  if (queue.writer.drained.load(std::memory_order_relaxed)) return PresentHere(context, surface, present);
  if (!QueueControlPacket<PresentRecord>(queue, &MtPresentPacket, present, &surface)) return;
  queue.writer.framesQueued.store(queue.writer.framesQueued.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
  // The application may read its window, or ask whether the swap worked, as soon as the swap returns: the worker may
  // leave the GPU behind, but not the window.
  const WriterWait wait(queue);
  AwaitWorker(
      queue, queue.shared.packetsPublished.load(std::memory_order_relaxed), [&] { return !FramesOutstanding(queue); },
      wait.sleepsAtOnce());
}

}  // namespace vek::mt
