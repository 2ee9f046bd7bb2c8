#pragma once

#include "program/glsl/glsl_objects.h"
#include "program/program_state.h"

namespace vek::program {

// The context's GLSL program. The caller holds a `NamespaceSection`, and the draws that are pending have been flushed.

/// Null for none.
void UseGlslProgram(ProgramStateRecord& programs, GlslProgram* program);

/// Makes the stages that the program in use has now the ones that draw: after a link, here or in another context.
void InstallGlslProgram(ProgramStateRecord& programs);

/// False where the link found no memory for the hardware's code.
bool LinkGlslProgramObject(ProgramStateRecord& programs, GlslProgram& program);

}  // namespace vek::program
