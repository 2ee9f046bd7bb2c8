#pragma once

// A program as the grammar leaves it for the post-pass: operands still name variables.

#include <deque>

#include "shader/arb/arb_scanner.h"
#include "shader/arb/parse.h"

namespace vek::shader::arb {

struct Variable {
  enum class Kind : uint8_t { Temporary, Attribute, Parameter, Result, Address };
  Kind kind = Kind::Temporary;
  /// Given by the grammar for a result and a fragment attribute, by the post-pass for the others.
  il::Register reg = {};
  SymbolKind vertexAttribute = SymbolKind::Position;
  /// A parameter's bindings, one unless it is an array. The post-pass sets their slots.
  std::vector<ConstantRecord> bindings = {};
  bool isArray = false;
  bool addressedRelatively = false;
};

struct Operand {
  const Variable* variable = nullptr;
  /// The index into an array or, with `address`, the offset.
  int element = 0;
  const Variable* address = nullptr;
  il::Swizzle swizzle = il::kIdentitySwizzle;
  uint8_t negate = 0;
};

struct Statement {
  MnemonicMatch operation;
  const Variable* dest = nullptr;
  unsigned writeMask = il::kMaskXYZW;
  std::vector<Operand> sources = {};
  int unit = 0;
  Target target = {};
};

struct Syntax {
  Flags<Option> options;
  std::deque<Variable> named;
  /// One for each binding that is written directly in an instruction.
  std::deque<Variable> anonymous;
  std::vector<Statement> statements;
};

/// Assigns the registers and checks the limits. `end` stands behind the text and reports the errors.
void FinishArbProgram(Syntax& syntax, const Scanner& end, const ProgramLimitsRecord& limits, ArbParseResult& result);

}  // namespace vek::shader::arb
