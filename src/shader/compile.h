#pragma once

// The way in for every compile and link.

#include "shader/compile_record.h"
#include "shader/compiled_program.h"
#include "shader/program_limits.h"
#include "shader/program_requests.h"

namespace vek::shader {

class CompilerManagerRecord;

/// The chips that need different code, oldest first.
enum class TargetClass : uint8_t { Vorn52, Vorn56, Vorn60, Yolt70, Yolt81, Yolt71A, Yolt71B, Unknown };

/// The code that a device's pixel program class needs; the first two classes need the same.
constexpr TargetClass TargetOfProgramClass(uint32_t programClass) {
  const uint32_t target = (programClass > 1 ? programClass : 1) - 1;
  return TargetClass(target < uint32_t(TargetClass::Unknown) ? target : uint32_t(TargetClass::Unknown));
}

/// What the compile manager learns of the device from the first context.
struct CompilerChipInfo {
  TargetClass target = TargetClass::Unknown;
  bool gdiIncompatible = false;
  /// The rasteriser generates the pattern texture's coordinates itself.
  bool generatesPatternCoordinates = false;
  /// A fragment program can find how a value changes to the next pixel.
  bool fragmentDerivatives = false;
  /// The chip cuts patches up in front of its vertex shader, so shaders may ask for that.
  bool tessellator = false;
  /// The interpolators that a GLSL program's varyings may fill, as the context reports them.
  int32_t varyingInterpolators = 16;
};

/// Returns the process's one manager, which the first call creates. Null when that fails.
CompilerManagerRecord* InitShaderCompiler(const CompilerChipInfo& chip, const ProgramLimitsRecord& fragmentLimits,
                                          const ProgramLimitsRecord& vertexLimits);
/// Ends one use; the last destroys the manager.
void ShutdownShaderCompiler(CompilerManagerRecord* manager);

/// A context's share of the compile manager.
struct ShaderCompileState {
  CompilerManagerRecord* manager = nullptr;
  ProgramLimitsRecord vertexLimits;
  ProgramLimitsRecord fragmentLimits;
  CompileSettings settings;
};

/// A failure is reported in the result. A GLSL request whose `text` starts with "!" is an assembly program.
CompiledProgram CompileProgramObject(const ShaderCompileState& state, const ProgramCompileRecord& record,
                                     const CompileRequest& request);

LinkedProgram LinkProgramObject(const ShaderCompileState& state, const ProgramCompileRecord& record,
                                const LinkRequest& request);

}  // namespace vek::shader
