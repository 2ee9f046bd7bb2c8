#pragma once

#include "gl/driver_context.h"

// What the buffer and framebuffer code tells the draw paths.

namespace vek::gl {

class BufferObject;

/// The buffer's name is being deleted: the arrays that read it go back to client memory.
void UnbindDeletedArrayBuffer(DriverContext& context, const BufferObject& buffer);

/// The application has mapped the buffer, through any target, or its mapping has ended. Draws from it fail meanwhile.
void NotifyBufferMapping(DriverContext& context, const BufferObject& buffer);

/// Sets or clears one reason why every draw fails.
void SetDrawBlock(DriverContext& context, DrawBlock reason, bool blocked);

}  // namespace vek::gl
