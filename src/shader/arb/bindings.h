#pragma once

#include "shader/arb/syntax.h"

namespace vek::shader::arb {

/// Parses what a variable can be bound to: attributes, results, program parameters, state and constants.
class BindingParser {
 public:
  BindingParser(Scanner& in, const Flags<Option>& options, const ProgramLimitsRecord& limits, bool internalBindings)
      : in_(in), options_(options), limits_(limits), internalBindings_(internalBindings) {}

  /// The word with which the stage's attributes start.
  std::string_view attributeWord() const { return in_.inVertexProgram() ? "vertex" : "fragment"; }
  bool atParameter() const { return in_.is("program") || in_.is("state") || in_.is("{") || in_.isNumber(); }

  Variable attribute();
  Variable result();
  /// One item, which inside an array may stand for several bindings.
  std::vector<ConstantRecord> parameterItem(bool inArray);

  const std::optional<Diagnostic>& warning() const { return warning_; }

 private:
  SymbolKind vertexAttribute();
  il::Register fragmentAttribute();
  il::Register vertexResult();
  il::Register fragmentResult();
  int texCoordSet();
  /// Takes `.word` for one of the words; any other word is left, with its dot, for the swizzle.
  std::optional<int> optionalSuffix(std::initializer_list<std::string_view> words, std::string_view error);

  std::vector<ConstantRecord> programParameters(bool inArray);
  float signedNumber();
  ConstantRecord constant();

  Scanner& in_;
  const Flags<Option>& options_;
  const ProgramLimitsRecord& limits_;
  bool internalBindings_;
  std::vector<Vec4> constants_;
  std::optional<Diagnostic> warning_;
};

/// Consecutive entries of the tracked state.
struct StateRange {
  uint32_t first;
  int count = 1;
};

/// Parses what follows `state.`.
StateRange ParseStateBinding(Scanner& in, bool inArray, bool internalBindings);

}  // namespace vek::shader::arb
