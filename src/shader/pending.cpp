/*
 * Answers GLSL compile and link requests with a failed record alone, whatever the sources; linking
 * takes its failure from the check and returns it twice.
 */
#include "shader/glsl_drivers.h"

namespace vek {

// PENDING(shader/glsl): the GLSL drivers
CompileStatusRecord CheckGlslShader(CompilerManagerRecord&, const CompileOptionsRecord&, const CompileRequest&) {
  CompileStatusRecord record;
  record.fail("Internal error.");
  return record;
}

LinkedProgram LinkGlslProgram(CompilerManagerRecord& manager, const CompileOptionsRecord& options, const LinkRequest&) {
  const CompiledProgram failed(CheckGlslShader(manager, options, {}));
  return {failed, failed};
}

}  // namespace vek
