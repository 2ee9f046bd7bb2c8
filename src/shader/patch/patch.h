#pragma once

// The patchers add to a program what the GL state asks for and the hardware does not do by itself.

#include "shader/compile.h"
#include "shader/hardware_compile.h"
#include "shader/il_storage.h"

namespace vek::shader {

/// Both replace `program.il` and add the GL state that the new code reads to `program.constants`. `result` learns
/// which texture-coordinate sets and samplers were taken. After a failure the IL is as it was. The new IL is written
/// into room from `storage`, which gets the room of the old one.
ProgramStatus PatchVertexProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                 StageProgram& program, ShaderInfoRecord& result, IlStorage& storage);
ProgramStatus PatchFragmentProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                   StageProgram& program, ShaderInfoRecord& result, IlStorage& storage);

}  // namespace vek::shader
