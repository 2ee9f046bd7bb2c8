#include "program/builders.h"

namespace vek {

// PENDING(program/assembly): the variants of ARB programs and of the two older extensions
ProgramObject* BuildExtensionProgram(ProgramStateRecord&, ProgramStage) { return nullptr; }
ProgramObject* BuildArbProgram(ProgramStateRecord& programs, ProgramStage stage) {
  return programs.stages[stage].bound(ProgramSource::Arb).get();
}

// PENDING(program/glsl): the variants of a GLSL program's stages
ProgramObject* BuildGlslProgram(ProgramStateRecord&, ProgramStage) { return nullptr; }

}  // namespace vek
