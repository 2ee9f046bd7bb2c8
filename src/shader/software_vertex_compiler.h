// The software vertex path's part in a vertex shader's compile: the code variants that the shader's binary carries,
// so that a device which imports them need not build its own. The path lives above this folder and installs its
// builder when the driver loads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "shader/binary/shader_binary.h"

namespace vek::shader {

class SoftwareVertexCompiler {
 public:
  virtual ~SoftwareVertexCompiler() = default;
  /// The variants of `il`, the tokens that the path runs (`SoftwareVertexIl`); nothing when the path cannot run them
  /// or memory runs out.
  virtual std::optional<SoftwareVertexDescription> compile(std::span<const uint32_t> il) = 0;
};

class CompilerManagerRecord;

/// The variants that the manager's builder makes of `il`, the builder made at the first call; nothing without an
/// installed builder or when it refuses the program. The caller holds the manager's lock.
std::optional<SoftwareVertexDescription> CompileSoftwareVertexProgram(CompilerManagerRecord& manager,
                                                                      std::span<const uint32_t> il);

/// Null when the path cannot make its builder.
using SoftwareVertexCompilerFactory = std::unique_ptr<SoftwareVertexCompiler> (*)();
void SetSoftwareVertexCompilerFactory(SoftwareVertexCompilerFactory factory);
/// Null without an installed factory.
std::unique_ptr<SoftwareVertexCompiler> CreateSoftwareVertexCompiler();

}  // namespace vek::shader
