#pragma once

#include "context/fwd.h"

namespace vek::program {

/// Serves `Validation::Programs`: chooses the program of each stage, compiling if need be, connects its samplers and
/// tells the vertex fetch what it reads. The GL state has been validated.
void ValidateProgramsForDraw(ProgramStateRecord& programs);

/// Serves `PuntUpdate::Programs`, and clears it: the same, and then the programs and their constants go to the
/// hardware, and the punt key learns which stages run in software.
void ValidateProgramStateForDraw(ProgramStateRecord& programs);

/// For the software renderer, which smooths and stipples by itself: afterwards each stage's `current` and `constants`
/// are those for the state without the emulation texture. The next hardware draw returns to its own programs.
void ValidateProgramStateForSoftwareDraw(ProgramStateRecord& programs);

}  // namespace vek::program
