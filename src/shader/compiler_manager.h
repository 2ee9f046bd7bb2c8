#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sc/shader_compiler.h"
#include "shader/compile.h"
#include "shader/compiler_memory.h"
#include "shader/il_storage.h"
#include "shader/replacement_programs.h"
#include "shader/software_vertex_compiler.h"

namespace vek::glsl {
class FrontEnd;
}

namespace vek::shader {

constexpr bool IsYolt(TargetClass target) { return target >= TargetClass::Yolt70 && target < TargetClass::Unknown; }

BinaryMachine MachineOf(TargetClass target);

/// What the compiles of all contexts share.
class CompilerManagerRecord {
 public:
  CompilerManagerRecord(const CompilerChipInfo& chip, const ProgramLimitsRecord& fragmentLimits,
                        const ProgramLimitsRecord& vertexLimits);

  /// Null when there was no memory for it.
  ShaderCompilerHandle* compiler() const { return compiler_.get(); }

  const CompilerChipInfo chip;
  const ProgramLimitsRecord fragmentLimits;
  const ProgramLimitsRecord vertexLimits;

  /// Held for the length of a compile or a link. It comes after the shared object lock.
  std::mutex lock;
  ReplacementPrograms replacements;
  /// Null until a GLSL shader is compiled.
  std::shared_ptr<const glsl::FrontEnd> glslFrontEnd;
  /// The code of the first Vorn vertex program that compiled: a program that the hardware cannot run carries it in
  /// place of its own, so that a container always holds a program that the layer can load.
  std::vector<std::byte> vertexFallbackCode;
  /// Builds the software vertex path's variants of vertex programs: made at the first compile that asks for them,
  /// null when the path has no builder.
  std::unique_ptr<SoftwareVertexCompiler> softwareVertexCompiler;
  bool softwareVertexCompilerTried = false;
  IlStorage ilStorage;

 private:
  /// Outlives the compiler, which gives its memory back when it goes.
  CompilerMemory memory_;
  std::unique_ptr<ShaderCompilerHandle, decltype(&ShaderCompilerDestroy)> compiler_;
};

}  // namespace vek::shader
