#include "gl/driver_context.h"

#include "context/dispatch/entry.h"
#include "gl/state/gl_error.h"

namespace vek {

alignas(DriverContext) std::byte gStaticContextStorage[sizeof(DriverContext)];

void RecordOutOfMemory(DriverContext& context) { RecordGLError(context, GL_OUT_OF_MEMORY); }

}  // namespace vek
