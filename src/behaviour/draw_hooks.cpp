/*
 * Lends the hook object's two blocks to the context's vertex emission around one element draw,
 * which the base entry then carries out.
 */
#include "behaviour/app_hook_functions.h"
#include "gl/execute.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::behaviour {

void DrawElementsHookQuake3(gl::DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  auto* const object = dynamic_cast<OcclusionHookObject*>(context.hooks->object.get());
  if (!object || !object->hasResources())
    return gl::Execute<context::Slot::DrawElements>(context, mode, count, type, indices);
  // Needs its name: a temporary would be gone before the draw.
  const gl::LentStaging staging(context.emission, object->vertexBlock, object->indexBlock);
  gl::Execute<context::Slot::DrawElements>(context, mode, count, type, indices);
}

}  // namespace vek::behaviour
