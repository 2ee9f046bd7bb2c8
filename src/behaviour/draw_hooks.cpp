#include "behaviour/app_hook_functions.h"
#include "gl/execute.h"
#include "gl/vertex/vertex_emission.h"

namespace vek {

void DrawElementsHookQuake3(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  auto* const object = dynamic_cast<OcclusionHookObject*>(context.hooks->object.get());
  if (!object || !object->hasResources()) return Execute<Slot::DrawElements>(context, mode, count, type, indices);
  const LentStaging staging(context.emission, object->vertexBlock, object->indexBlock);
  Execute<Slot::DrawElements>(context, mode, count, type, indices);
}

}  // namespace vek
