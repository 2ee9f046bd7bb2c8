#include "mt/drain.h"

#include "context/context_root.h"
#include "context/thread_binding.h"
#include "gl/driver_context.h"
#include "mt/ring.h"

namespace vek::mt {
namespace {

/// The marker that a drain waits behind; the worker's release of its read position after it publishes the rest.
void MtFence(gl::DriverContext& context, const MtPacket&) { context.queue->reader.writerWaits = true; }

}  // namespace

void QueueKickWorker(MtQueue& queue) {
  MtWriterBlock& writer = queue.writer;
  if (writer.drained.load(std::memory_order_relaxed)) return;
  // Published in any case, since something is pending; the worker is woken if it sleeps.
  QueueControlPacket(queue, &MtFence);
  {
    const WriterWait wait(queue);
    AwaitWorker(
        queue, queue.shared.packetsPublished.load(std::memory_order_relaxed),
        [&] { return queue.reader.read.load(std::memory_order_acquire) == writer.write; }, wait.sleepsAtOnce());
  }
  // Calls made directly from now on may change the context's entries, which the worker then looks up again.
  if (writer.tlsSwitch) writer.preamble.set(MtPreamble::Reinstall);
  writer.drained.store(true, std::memory_order_relaxed);
}

void DrainCurrentQueue() {
  if (const context::ContextRoot* root = context::CurrentContextRoot(); root && root->driver)
    QueueKickWorker(*root->driver->queue);
}

void DrainIfCurrentHere(context::ContextRoot& root) {
  if (&root == context::CurrentContextRoot()) QueueKickWorker(*root.driver->queue);
}

}  // namespace vek::mt
