#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/flags.h"
#include "shader/arb/language.h"
#include "shader/binary/records.h"
#include "shader/program_limits.h"
#include "shader/shader_info.h"

namespace vek::shader {
namespace arb {

/// An instruction with its variables resolved to IL registers.
struct Instruction {
  const Mnemonic* mnemonic = nullptr;
  il::Dest dest = {};
  std::vector<il::Source> sources = {};
  int unit = 0;
  Target target = {};
};

}  // namespace arb

/// A parsed assembly program, or why it has none.
struct ArbParseResult {
  il::Stage stage = il::Stage::Vertex;
  /// A byte offset into the text; -1 for a program that parsed.
  int errorPosition = -1;
  /// "line 3: ...": the error or, without one, the first warning.
  std::string message;

  Flags<arb::Option> options;
  std::vector<arb::Instruction> instructions;
  ProgramCounts counts;

  /// Where each constant register gets its value, in the order of the registers.
  std::vector<ConstantRecord> parameters;
  /// What each of a vertex program's input registers holds.
  std::vector<SymbolKind> vertexAttributes;
  /// The input registers that a fragment program's instructions read.
  std::vector<il::Register> fragmentInputs;
  std::array<std::optional<arb::Target>, kProgramTextureUnits> textureTargets;
  uint32_t bufferMask = 0;
  /// The registers of the modelview-projection matrix, when the driver has to compute the position.
  std::optional<std::array<int, 4>> positionMatrix;

  bool ok() const { return errorPosition < 0; }
  std::optional<FogMode> fogMode() const;
};

/// A pure function of its arguments. `internalBindings` admits what only the driver's own texts may use.
ArbParseResult ParseArbProgram(il::Stage stage, std::string_view text, const ProgramLimitsRecord& limits,
                               bool internalBindings);

}  // namespace vek::shader
