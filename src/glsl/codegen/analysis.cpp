/*
 * Answers questions about a syntax tree without changing it: how often a loop runs, how many
 * hardware loops it takes, and whether code has side effects or returns early. AnalyzeLoop matches
 * the initialiser, test and terminal of a loop, takes the step from StepOf and has
 * ComputeTripCount work out the rounds. LoopLevels uses that result and recurses through
 * LoopLevelsWithin, which supplies the statement before each loop as its initialiser. An empty
 * optional means that the count isn't known, not that the shader is wrong.
 */
#include "glsl/codegen/analysis.h"

#include "glsl/codegen/operations.h"

#include <algorithm>
#include <cstdlib>

namespace vek::glsl {
namespace {

template <class Predicate>
bool AnyNode(const TIntermNode& root, Predicate&& predicate) {
  bool found = false;
  // Once `found` is set the predicate isn't called again, even for siblings still to be visited,
  // so predicates that count nodes stop there too.
  Traverse(root, [&](const TIntermNode& node) { return !(found = found || predicate(node)); });
  return found;
}

const TVariable* VariableOf(const TIntermNode* node) {
  const auto* symbol = node->as<TIntermSymbol>();
  return symbol ? symbol->variable : nullptr;
}

std::optional<int32_t> IntegerOf(const TIntermNode* node) {
  const auto* constant = node->as<TIntermConstantUnion>();
  if (!constant || !node->type.isScalar() || node->type.basic != BasicType::Int) return std::nullopt;
  return static_cast<int32_t>(constant->values[0].bits);
}

/// A called function can reach a global, but a local only through its parameters.
bool MayWrite(const TIntermNode& node, const TVariable* variable) {
  // Only a plain symbol on the left matches. That is enough for AnalyzeLoop, whose index is
  // assigned a scalar integer and so has no components to write one by one.
  if (const auto* binary = node.as<TIntermBinary>()) return binary->assigns && VariableOf(binary->left) == variable;
  if (const auto* unary = node.as<TIntermUnary>())
    return IsIncrementOrDecrement(unary->op) && VariableOf(unary->operand) == variable;

  const auto* call = node.as<TIntermAggregate>();
  if (!call || call->op != Operator::FunctionCall) return false;
  for (size_t i = 0; i < call->operands.size(); ++i) {
    if (IsOutputParameter(call->function->parameters[i].type.qualifier) && VariableOf(call->operands[i]) == variable)
      return true;
  }
  // Called bodies aren't looked into, so any call counts as a write to every global. A loop with a
  // global index and a call in its body is therefore not counted.
  return variable->type.qualifier == Qualifier::Global;
}

// `i += 2` gives 2 and `i -= 2` gives -2, while `i = i + 2` gives nothing because its operator is
// a plain assignment. The 64-bit result lets the lowest 32-bit integer be negated without
// overflow.
std::optional<int64_t> StepOf(const TIntermNode& terminal, const TVariable* index) {
  if (const auto* unary = terminal.as<TIntermUnary>(); unary && MayWrite(terminal, index))
    return IsIncrement(unary->op) ? 1 : -1;
  const auto* binary = terminal.as<TIntermBinary>();
  if (!binary || !MayWrite(terminal, index) || !IntegerOf(binary->right)) return std::nullopt;
  const int64_t amount = *IntegerOf(binary->right);
  if (binary->op == Operator::Add) return amount;
  return binary->op == Operator::Subtract ? std::optional(-amount) : std::nullopt;
}

std::optional<int32_t> ComputeTripCount(const TIntermBinary& test, const TVariable* index, int64_t value,
                                        int64_t step) {
  const bool indexFirst = VariableOf(test.left) == index;
  const std::optional<int64_t> limit = IntegerOf(indexFirst ? test.right : test.left);
  const std::optional<il::Relation> relation = test.op == Operator::Equal      ? il::Relation::Equal
                                               : test.op == Operator::NotEqual ? il::Relation::NotEqual
                                                                               : RelationOf(test.op);
  if (!limit || !relation || (!indexFirst && VariableOf(test.right) != index)) return std::nullopt;

  // The operands keep their written order, so `10 > i` is tested as 10 against the index and needs
  // no mirrored relation.
  const auto ends = [&](int64_t at) {
    return !(indexFirst ? Holds(*relation, at, *limit) : Holds(*relation, *limit, at));
  };
  // Short loops are simply played through, which is also exact for equality tests. With start 0,
  // step 3 and `i < 10` the index takes 0, 3, 6 and 9, then fails at 12, which gives 4.
  for (int32_t count = 0; count < kMostRounds && std::in_range<int32_t>(value); ++count, value += step) {
    if (ends(value)) return count;
  }
  // Past that an ordered test holds until the index passes its limit, so the first round that fails or leaves the
  // index's range is found by halving.
  if (*relation == il::Relation::Equal || *relation == il::Relation::NotEqual) return std::nullopt;
  const auto stops = [&](int64_t rounds) {
    const int64_t at = value + rounds * step;
    return !std::in_range<int32_t>(at) || ends(at);
  };
  // Any index leaves its range within this many rounds.
  int64_t low = 0, high = (int64_t{1} << 32) / std::max<int64_t>(1, std::abs(step)) + 1;
  // With start 0, step 1 and `i < 100000`, the loop above stops at 65535, and the first failing
  // round from there is 34465, which adds up to 100000.
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    stops(middle) ? high = middle : low = middle + 1;
  }
  const int64_t count = kMostRounds + low, at = value + low * step;
  // A loop that fails its test only after leaving the 32-bit range has no usable count, as with `i
  // >= 0` and a rising index. The same check turns away a step of 0 and an index that left the
  // range while being played through.
  if (!std::in_range<int32_t>(at) || !ends(at) || !std::in_range<int32_t>(count)) return std::nullopt;
  return static_cast<int32_t>(count);
}

bool IsUnrollable(const TIntermNode& body, int32_t count) {
  constexpr size_t kMostUnrolledNodes = 1 << 14;
  size_t nodes = 0;
  // `count > 0` comes first because the product below would turn a negative count into a huge
  // number. At 10 rounds a body may have 1638 nodes, since 1639 would make 16390 and pass the
  // limit of 16384.
  return count > 0 && !AnyNode(body, [&](const TIntermNode& node) {
           return node.kind == NodeKind::Branch || node.kind == NodeKind::Loop || ++nodes * count > kMostUnrolledNodes;
         });
}

}  // namespace

std::optional<CountedLoop> AnalyzeLoop(const TIntermLoop& loop, const TIntermNode& initialiser) {
  const auto* declaration = initialiser.as<TIntermAggregate>();
  // `int i = 0` arrives as a sequence of one assignment and is unwrapped here; a declaration of
  // two variables doesn't match.
  const bool declares = declaration && declaration->op == Operator::Sequence && declaration->operands.size() == 1;
  const auto* assignment = (declares ? *declaration->operands[0] : initialiser).as<TIntermBinary>();
  const auto* test = loop.test ? loop.test->as<TIntermBinary>() : nullptr;
  if (!assignment || assignment->op != Operator::Assign || !test || !loop.terminal || !loop.body) return std::nullopt;

  const TVariable* index = VariableOf(assignment->left);
  const std::optional<int32_t> start = IntegerOf(assignment->right);
  // The test needs no such check, because ComputeTripCount accepts only the index compared with a
  // constant, and neither side of that can write.
  if (!index || !start || AnyNode(*loop.body, [index](const TIntermNode& node) { return MayWrite(node, index); }))
    return std::nullopt;

  const std::optional<int64_t> step = StepOf(*loop.terminal, index);
  const std::optional<int32_t> count = step ? ComputeTripCount(*test, index, *start, *step) : std::nullopt;
  if (!count) return std::nullopt;
  // A branch in the body rules out unrolling but not counting, so with a `break` the count is the
  // most rounds the loop makes.
  return CountedLoop{index, *start, static_cast<int32_t>(*step), *count, IsUnrollable(*loop.body, *count)};
}

int LoopLevelsWithin(const TIntermNode& node, const LoopLevelRule& rule) {
  int most = 0;
  const TIntermNode* previous = nullptr;
  ForEachChild(node, [&](const TIntermNode& child) {
    const auto* loop = child.as<TIntermLoop>();
    const auto* sequence = node.as<TIntermAggregate>();
    // Only in a sequence does the previous child run just before the loop. Elsewhere the loop has
    // no initialiser and is taken as uncounted.
    const TIntermNode* initialiser = sequence && sequence->op == Operator::Sequence ? previous : nullptr;
    most = std::max(most, loop ? LoopLevels(*loop, initialiser, rule) : LoopLevelsWithin(child, rule));
    previous = &child;
  });
  return most;
}

int LoopLevels(const TIntermLoop& loop, const TIntermNode* initialiser, const LoopLevelRule& rule) {
  const std::optional<CountedLoop> counted = initialiser ? AnalyzeLoop(loop, *initialiser) : std::nullopt;
  // Returning 0 without looking inside loses nothing, since an unrollable body holds no loop.
  if (counted && counted->unrollable && rule.unrolls) return 0;
  return (counted ? LevelsForRounds(counted->count, rule.mostRounds) : 1) + LoopLevelsWithin(loop, rule);
}

int LevelsForRounds(int64_t rounds, int64_t mostRounds) {
  int levels = 1;
  // With 255 rounds to a loop, 255 rounds take one level, 256 take two, and 100000 take three
  // because 255 * 255 is 65025. `mostRounds` has to be at least 2, or `held` would never grow.
  for (int64_t held = mostRounds; held < rounds; held *= mostRounds) ++levels;
  return levels;
}

int LoopNesting(const TIntermNode& node) {
  int inner = 0;
  ForEachChild(node, [&inner](const TIntermNode& child) { inner = std::max(inner, LoopNesting(child)); });
  return inner + (node.kind == NodeKind::Loop);
}

bool HasSideEffects(const TIntermNode& root) {
  return AnyNode(root, [](const TIntermNode& node) {
    if (const auto* binary = node.as<TIntermBinary>()) return binary->assigns;
    if (const auto* unary = node.as<TIntermUnary>()) return IsIncrementOrDecrement(unary->op);
    const auto* aggregate = node.as<TIntermAggregate>();
    // A call counts whatever its function does, and the chroma key lookup counts because it can
    // discard the fragment.
    return aggregate && (aggregate->op == Operator::FunctionCall || aggregate->op == Operator::TextureChromaKey);
  });
}

bool ReturnsEarly(const TIntermAggregate& definition) {
  const auto* body = definition.operands.back()->as<TIntermAggregate>();
  // Nodes are compared by address, so only a return that is itself the final statement is exempt.
  // One inside a closing `if` or nested block counts as early, and so does any return when the
  // body is empty.
  const TIntermNode* last = body && !body->operands.empty() ? body->operands.back() : nullptr;
  return AnyNode(definition, [last](const TIntermNode& node) {
    const auto* branch = node.as<TIntermBranch>();
    return branch && branch->op == Operator::Return && &node != last;
  });
}

}  // namespace vek::glsl
