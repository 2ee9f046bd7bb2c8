#include "gl/vertex/buffer_hooks.h"

namespace vek {

// PENDING(gl/vertex): the arrays and streams, and the dispatch layers of blocked draws
void UnbindBufferFromStreams(DriverContext&, const BufferObject&) {}
void UnbindDeletedArrayBuffer(DriverContext&, const BufferObject&) {}
void NotifyBufferMapping(DriverContext&, const BufferObject&) {}
void SetDrawBlock(DriverContext& context, DrawBlock reason, bool blocked) { context.drawBlocks.set(reason, blocked); }

}  // namespace vek
