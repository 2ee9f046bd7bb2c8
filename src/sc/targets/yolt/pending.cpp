/*
 * Both hooks raise UnsupportedOperation at once and ignore their arguments, so a compile that
 * reaches either yields no assembler and no stored program.
 */
#include "sc/compiler_context.h"
#include "sc/targets/shader_assembler.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {

std::unique_ptr<ShaderAssembler> YoltCompiler::createAssembler(EmitContext&) {
  context().raiseError(CompileError::UnsupportedOperation);  // PENDING(sc/targets/yolt/asm): the assembler
}

void YoltCompiler::storeProgram(FlowGraph&, ShaderCompileOutput&) {
  context().raiseError(CompileError::UnsupportedOperation);  // PENDING(sc/targets/yolt): the stage record
}

}  // namespace vek::sc
