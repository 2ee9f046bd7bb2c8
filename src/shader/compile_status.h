#pragma once

#include <string>

#include "shader/binary/shader_binary.h"
#include "shader/shader_info.h"

namespace vek::shader {

/// Anything but the first two means that the program is valid but that the hardware cannot run it.
enum class ProgramStatus : uint8_t {
  Compiled,
  Failed,
  NoVertexInputLeft,
  NoPatternSlot,
  OutOfMemory,
  NoPositionSlot,
  NoFogSlot,
  /// A relatively addressed destination, or more interpolated inputs than the hardware has.
  UnsupportedAddressing,
  TooManyAluInstructions,
  TooManyTextureInstructions,
  /// The patchers found no free constant or temporary.
  OutOfRegisters,
  /// The software vertex path has taken the program.
  SoftwareVertexPath,
  NotSupportedByHardware,
  /// A fragment program that looks up a texture target which the chip's texture units cannot read: it still draws,
  /// in software.
  TextureTargetInSoftware,
};

/// The outcome of one compile.
struct CompileStatusRecord {
  ProgramStatus status = ProgramStatus::Compiled;
  /// A byte offset into the text; 0 for an error that has no place; -1 without an error.
  int errorPosition = -1;
  std::string message;
  /// Empty after a failure, and after a GLSL compile, which only checks the source.
  ShaderBinary binary;
  ShaderInfoRecord info;

  void fail(std::string why, int position = 0) {
    status = ProgramStatus::Failed;
    errorPosition = position;
    message = std::move(why);
  }
};

}  // namespace vek::shader
