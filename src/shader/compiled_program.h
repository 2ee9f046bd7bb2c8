#pragma once

#include <array>
#include <optional>

#include "shader/compile_status.h"

namespace vek::shader {

/// A vertex input that the machine code reads.
struct ProgramInput {
  uint32_t location = 0;
  /// The IL's input register.
  uint32_t inputRegister = 0;

  bool operator==(const ProgramInput&) const = default;
};

/// Which vertex attributes a program reads, and where it expects them.
struct VertexInputLayout {
  static constexpr int kAttributeCount = 41;
  /// The attribute numbers that index `locations`. The position and generic attribute 0 share a location.
  enum Attribute { kPosition, kNormal, kColor, kTexCoord0, kSecondaryColor = 11, kFogCoord, kGeneric0 = 15 };

  std::vector<ProgramInput> inputs;
  /// -1 for an attribute that is not read.
  std::array<int, kAttributeCount> locations;

  VertexInputLayout() { locations.fill(-1); }
  bool operator==(const VertexInputLayout&) const = default;
};

/// A compile's outcome, with the tables of its binary at hand.
struct CompiledProgram : CompileStatusRecord {
  CompiledProgram() = default;
  /// A binary that is damaged, or is a fetch program, is kept but leaves the tables empty.
  explicit CompiledProgram(CompileStatusRecord record);

  VertexInputLayout inputLayout;
  std::vector<ConstantRecord> constants;
  std::vector<ScalarConstantRecord> scalarConstants;
  /// Their values are whole numbers: see `LoopConstantValues`.
  std::vector<ConstantRecord> loopConstants;
  std::vector<SymbolRecord> symbols;
  /// The program as it was before patching, for the software renderer.
  std::vector<uint32_t> il;

  /// -1 when there is none.
  int highestConstantRegister = -1;
  int highestLoopRegister = -1;
  /// The last entry that the program's array of local parameters must have.
  int highestLocalParameter = 511;
};

std::array<int32_t, 4> LoopConstantValues(const ConstantRecord& constant);

/// The stage that has no shader keeps a default result.
struct LinkedProgram {
  CompiledProgram vertex;
  CompiledProgram fragment;
};

}  // namespace vek::shader
