#pragma once

#include <map>
#include <unordered_map>

#include "glsl/codegen/analysis.h"
#include "glsl/codegen/emitter.h"
#include "glsl/front_end.h"

namespace vek::glsl {

struct FunctionCode {
  const TIntermAggregate* definition;
  const ParsedShader* shader;
};
/// By mangled name.
using StageFunctionTable = std::map<std::string, FunctionCode, std::less<>>;

/// The definitions at the top of a shader's tree.
std::vector<const TIntermAggregate*> FunctionDefinitions(const ParsedShader& shader);

/// Walks trees and writes their IL. Any of its operations may throw `ProgramTooLarge`.
class CodeGenerator {
 public:
  /// With `functions`, which must hold every function that is called and no recursion, each call is replaced by the
  /// callee's code. Without them a call does nothing, which serves to find the errors of one shader.
  CodeGenerator(const FrontEnd& frontEnd, const CodeOptions& options, const StageFunctionTable* functions,
                InfoSink& log)
      : frontEnd_(frontEnd), functions_(functions), log_(log), out_(options, log) {}

  void initialiseGlobals(const ParsedShader& shader);
  /// Runs a function on parameters that hold nothing.
  void runFunction(const FunctionCode& function);

  bool failed() const { return out_.failed(); }
  StageCode takeCode() { return std::move(out_.code()); }

 private:
  /// What an expression designates. An index that is known only when the shader runs gives one candidate for each of
  /// its values, and the last stands in for values that are out of range.
  struct Candidate {
    Value value;
    std::optional<il::Source> condition = {};
  };
  using Place = std::vector<Candidate>;

  struct OpenLoop {
    const TIntermLoop* node;
    /// In a loop that is written as two, tells the outer one that the inner one was left.
    std::optional<Value> finished;
  };

  /// One expansion of a function.
  struct Frame {
    const ParsedShader* shader;
    std::unordered_map<const TVariable*, Value> locals = {};
    Value result = {};
    /// Set by a return that has to skip code. Only functions that return early have it.
    std::optional<Value> returned = {};
    std::vector<OpenLoop> loops = {};
  };

  /// Bounds the recursion, which expanded calls make deeper than any one tree.
  class Descent {
   public:
    explicit Descent(CodeGenerator& generator);
    ~Descent() { --depth_; }

   private:
    int& depth_;
  };

  // variables.cpp
  Value variable(const TVariable& variable, const TType& type);
  Value bindSymbol(const TVariable& variable, const TType& type);
  Value declare(std::string_view name, SymbolKind kind, const TType& type, Constants initialValues = {});
  Value transformVertex(const TType& type);
  Value fetchVertex(const TType& type, const Value& sampler, const TIntermTyped& index);

  // expressions.cpp
  Value evaluate(const TIntermTyped& node);
  il::Source evaluateLeaf(const TIntermTyped& node) { return out_.read(evaluate(node)); }
  /// The value as it is now, whatever `later` does.
  Value evaluateBefore(const TIntermTyped& node, std::span<TIntermNode* const> later);
  Value visitUnary(const TIntermUnary& node);
  Value visitBinary(const TIntermBinary& node);
  Value visitAssignment(const TIntermBinary& node);
  Value visitShortCircuit(const TIntermBinary& node);
  Value visitConditional(const TIntermSelection& node);
  Value visitAggregate(const TIntermAggregate& node);
  Value visitCall(const TIntermAggregate& node);

  // places.cpp
  Place locate(const TIntermTyped& node);
  void selectMember(Place& place, int index);
  void applySwizzle(Place& place, const TIntermBinary& node);
  void applyIndex(Place& place, const TIntermBinary& node);
  bool checkIndexable(const Value& base);
  Value load(const Place& place);
  void store(const Place& place, const Value& value);

  // statements.cpp. Each gives whether the code may have returned from the function.
  void expand(const FunctionCode& function, std::span<const Value> parameters, const Value& result);
  bool execute(const TIntermNode* node);
  bool visitSequence(const TIntermAggregate& node);
  bool visitSelection(const TIntermSelection& node);
  bool visitBranch(const TIntermBranch& node);
  bool visitLoop(const TIntermLoop& node, const TIntermNode* initialiser);
  /// How many counted loops, one inside another, run `node`.
  int loopLevels(const TIntermLoop& node, const std::optional<CountedLoop>& counted);
  void unroll(const TIntermLoop& node, const CountedLoop& counted);
  void endRound();
  void breakUnless(const TIntermTyped& test);
  void breakLoop();
  void setFlag(const Value& flag, bool value) { out_.write(flag, out_.constant(BasicType::Bool, value)); }

  const FrontEnd& frontEnd_;
  const StageFunctionTable* functions_;
  InfoSink& log_;
  Emitter out_;
  Frame* frame_ = nullptr;
  std::unordered_map<const TVariable*, Value> globals_;
  int depth_ = 0;
  /// How deep the loops nest in the outermost one that is open; 0 outside.
  int loopNesting_ = 0;
  int openLoops_ = 0;
  /// The levels of counted loops that the open loops take.
  int openLevels_ = 0;
};

}  // namespace vek::glsl
