#pragma once

#include "program/program_state.h"

namespace vek::program {

// What the application binds and enables. The draws that are pending must have been flushed. Nothing is compiled here:
// the next validation chooses the programs.

void SetProgramSourceEnable(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source, bool enabled);

/// While `held`, the stage draws with the fixed function whatever the application enables and binds, as the GPU's
/// selection does with the fragments, which only need to be there. Whether draws are allowed still follows the
/// application's programs.
void HoldStageToFixedFunction(ProgramStateRecord& programs, ProgramStage stage, bool held);

/// Null binds the program of name 0, of which GLSL has none.
void BindProgramToStage(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source, ProgramObject* program);

/// The program has been loaded again or unloaded: its variants go, and where it is bound it is looked at afresh.
void NoteProgramChanged(ProgramStateRecord& programs, ProgramObject& program);

/// The context is current again, and others may have changed the programs and textures that it shares with them.
void RefreshSharedPrograms(ProgramStateRecord& programs);

/// Blocks drawing while an enabled program is not loaded or not valid, and unblocks it afterwards. To be called at the
/// end of every command that can change the answer.
void RefreshProgramReadiness(ProgramStateRecord& programs);

}  // namespace vek::program
