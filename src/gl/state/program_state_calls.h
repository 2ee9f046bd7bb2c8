#pragma once

namespace vek::gl {

/// Gives the programs GL's answers to what they ask of it (`ProgramStateCalls`). Called as each context is set up.
void InstallGlProgramStateCalls();

}  // namespace vek::gl
