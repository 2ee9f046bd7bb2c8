#pragma once

#include "program/program_state.h"

namespace vek {

// One builder for each `ProgramSource`. It returns the program that is to draw with the keys as they are: found in the
// stage's cache, or compiled and put there. Null when there is none that can run. The validation does all the rest:
// the interface between the stages, samplers, vertex inputs, constants and the hardware.
//
// Builders run inside a `NamespaceSection`, the fragment stage's first; when the vertex stage's runs, the vertex key
// holds what the fragment program reads.

ProgramObject* BuildFixedFunctionProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildExtensionProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildArbProgram(ProgramStateRecord& programs, ProgramStage stage);
ProgramObject* BuildGlslProgram(ProgramStateRecord& programs, ProgramStage stage);

}  // namespace vek
