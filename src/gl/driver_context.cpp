/*
 * Holds static storage for one driver context and records GL_OUT_OF_MEMORY on a given context.
 */
#include "gl/driver_context.h"

#include "context/dispatch/entry.h"
#include "gl/state/gl_error.h"

namespace vek::context {

// Only raw, aligned bytes: no DriverContext is constructed or destroyed by this definition.
alignas(gl::DriverContext) std::byte gStaticContextStorage[sizeof(gl::DriverContext)];

void RecordOutOfMemory(gl::DriverContext& context) { gl::RecordGLError(context, GL_OUT_OF_MEMORY); }

}  // namespace vek::context
