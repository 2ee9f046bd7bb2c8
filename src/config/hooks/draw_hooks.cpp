#include "config/hooks/app_hook_functions.h"
#include "context/dispatch/execute.h"

namespace vek {

void DrawElementsHookQuake3(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  // PENDING(gl/vertex): the behaviour's sixteen blocks as the staging memory of the client arrays and indices
  Execute<Slot::DrawElements>(context, mode, count, type, indices);
}

}  // namespace vek
