#include "context/compile_state.h"

#include "context/context_links.h"
#include "shader/compile.h"

namespace vek {

void InitContextCompiler(const ContextLinks& context) {
  ShaderCompileState& state = *context.compile;
  // PENDING(device): the stage limits and the chip
  state.manager = InitShaderCompiler({}, state.fragmentLimits, state.vertexLimits);
}

void ReleaseContextCompiler(const ContextLinks& context) {
  if (CompilerManagerRecord* manager = std::exchange(context.compile->manager, nullptr))
    ShutdownShaderCompiler(manager);
}

}  // namespace vek
