#include "program/builders.h"

namespace vek {

// PENDING(program/glsl): the variants of a GLSL program's stages
ProgramObject* BuildGlslProgram(ProgramStateRecord&, ProgramStage) { return nullptr; }

}  // namespace vek
