#include "shader/compile.h"

namespace vek {

// PENDING(shader): the compile manager
CompilerManagerRecord* InitShaderCompiler(const CompilerChipInfo&, const ProgramLimitsRecord&,
                                          const ProgramLimitsRecord&) {
  return nullptr;
}

void ShutdownShaderCompiler(CompilerManagerRecord*) {}

CompiledProgram CompileProgramObject(const ShaderCompileState&, const ProgramCompileRecord&, const CompileRequest&) {
  CompiledProgram result;
  result.status = ProgramStatus::Failed;
  result.errorPosition = 0;
  result.message = "Internal error.";
  return result;
}

LinkedProgram LinkProgramObject(const ShaderCompileState& state, const ProgramCompileRecord& record,
                                const LinkRequest&) {
  return {CompileProgramObject(state, record, {}), CompileProgramObject(state, record, {})};
}

}  // namespace vek
