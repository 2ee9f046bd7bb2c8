/*
 * Keeps vertex arrays and draw recording consistent when buffers are deleted or mapped, or when a
 * reason to block draws comes or goes.
 */
#include "gl/buffer/buffer_object.h"
#include "gl/capture_hooks.h"
#include "gl/vertex/buffer_hooks.h"

namespace vek::gl {

void UnbindDeletedArrayBuffer(DriverContext& context, const BufferObject& buffer) {
  for (ArrayDescriptor& array : context.arrays.descriptors) {
    if (array.buffer.get() != &buffer) continue;
    array.buffer = nullptr;
    array.bufferName = 0;
    // With the buffer null and its name 0, only this flag still tells that the array had one.
    array.lostBuffer = true;
    context.pendingValidation.set(Validation::Arrays);
  }
}

void NotifyBufferMapping(DriverContext& context, const BufferObject&) {
  context.pendingValidation.set(Validation::Arrays);
}

void SetDrawBlock(DriverContext& context, DrawBlock reason, bool blocked) {
  // An unchanged reason returns here, so repeated calls do not end an active segment.
  if (context.drawBlocks.any(reason) == blocked) return;
  // What the recording assumed of the draws no longer holds.
  if (context.capture && CaptureCalls().isSegmentActive(*context.capture))
    CaptureCalls().finishSegment(*context.capture, false);
  context.drawBlocks.set(reason, blocked);
}

}  // namespace vek::gl
