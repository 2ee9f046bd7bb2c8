#pragma once

// Questions about a tree that shape the code for it.

#include <optional>

#include "glsl/tree/nodes.h"

namespace vek::glsl {

/// A loop whose integer index takes `count` known values.
struct CountedLoop {
  const TVariable* index;
  int32_t start;
  int32_t step;
  int32_t count;
  /// Every round runs the whole body, which holds no loop and is short enough to be written `count` times.
  bool unrollable;
};

/// `initialiser` is the statement in front of the loop.
std::optional<CountedLoop> AnalyzeLoop(const TIntermLoop& loop, const TIntermNode& initialiser);

/// How a target's hardware loops run a loop that may make more rounds than one of them counts: one inside another,
/// each level starting the next again.
struct LoopLevelRule {
  /// The rounds that one hardware loop counts.
  int64_t mostRounds;
  /// Loops that can be written out round by round are.
  bool unrolls;
};

/// The levels of hardware loops that `rounds` rounds take.
int LevelsForRounds(int64_t rounds, int64_t mostRounds);
/// The fewest levels of hardware loops that a loop and those that it holds take, deepest nest first: as many as its
/// count needs for a loop whose count is known, one for any other.
int LoopLevels(const TIntermLoop& loop, const TIntermNode* initialiser, const LoopLevelRule& rule);
/// The same for the loops below `node`, not counting `node` itself.
int LoopLevelsWithin(const TIntermNode& node, const LoopLevelRule& rule);

/// 1 for a loop that holds no other.
int LoopNesting(const TIntermNode& node);
bool HasSideEffects(const TIntermNode& node);
/// Whether a function has a return anywhere but as its last statement.
bool ReturnsEarly(const TIntermAggregate& definition);

constexpr bool IsIncrementOrDecrement(Operator op) {
  return op >= Operator::PostIncrement && op <= Operator::PreDecrement;
}
constexpr bool IsIncrement(Operator op) { return op == Operator::PostIncrement || op == Operator::PreIncrement; }

/// The most rounds that one counted IL loop makes.
inline constexpr int32_t kMostRounds = 65535;

}  // namespace vek::glsl
