#pragma once

// The patchers add to a program what the GL state asks for and the hardware does not do by itself.

#include "shader/compile.h"
#include "shader/hardware_compile.h"

namespace vek {

/// Both replace `program.il` and add the GL state that the new code reads to `program.constants`. `result` learns
/// which texture-coordinate sets and samplers were taken. After a failure the IL is as it was.
ProgramStatus PatchVertexProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                 StageProgram& program, ShaderInfoRecord& result);
ProgramStatus PatchFragmentProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                   StageProgram& program, ShaderInfoRecord& result);

}  // namespace vek
