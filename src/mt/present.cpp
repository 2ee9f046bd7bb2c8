#include "mt/present.h"

#include "capture/frame/frame_decision.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/surface_calls.h"
#include "mt/ring.h"
#include "mt/worker.h"
#include "platform/thread.h"

namespace vek::mt {

using gl::DriverContext;
using wp::wpSurface;

namespace {

struct PresentRecord {
  wpSurface* surface;
};

void PresentNow(DriverContext& context, wpSurface& surface) {
  gl::FlushPendingWork(context);
  capture::CaptureFrameStep(context);
  gl::PresentSurface(surface);
}

void MtPresentPacket(DriverContext& context, const MtPacket& packet) {
  PresentNow(context, *RecordOf<PresentRecord>(packet).surface);
  std::atomic<uint32_t>& presented = context.queue->shared.framesPresented;
  presented.store(presented.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool FramesOutstanding(const MtQueue& queue) {
  return queue.writer.framesQueued.load(std::memory_order_relaxed) !=
         queue.shared.framesPresented.load(std::memory_order_acquire);
}

}  // namespace

void QueuePresent(DriverContext& context, wpSurface& surface) {
  MtQueue& queue = *context.queue;
  if (!queue.enabled || !QueueRuns(context)) return PresentNow(context, surface);
  // A present that is dropped, because the context has no surface to draw on, is no frame for the worker to run.
  if (!QueueControlPacket<PresentRecord>(queue, &MtPresentPacket, &surface)) return;
  queue.writer.framesQueued.store(queue.writer.framesQueued.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
  // The application may read its window, or ask whether the swap worked, as soon as the swap returns: the worker may
  // leave the GPU behind, but not the window.
  while (FramesOutstanding(queue)) platform::Sleep(0);
}

}  // namespace vek::mt
