#pragma once

#include "glsl/link/linked_program.h"
#include "shader/hardware_compile.h"

namespace vek::shader {

/// Lists the uniforms and samplers of the whole program, and says where the stage's constant registers get their
/// values. A uniform's parameter has the number of its register.
void BindUniforms(const glsl::LinkedGlslProgram& linked, glsl::Language stage, bool integerRegisters,
                  StageProgram& program);

/// Gives each attribute its location: the one that the application chose, or else the lowest with room. False when
/// they collide, or do not fit.
bool AssignAttributes(const glsl::LinkedGlslProgram& linked, const ProgramCompileRecord& record,
                      VertexInputMap& inputs);

}  // namespace vek::shader
