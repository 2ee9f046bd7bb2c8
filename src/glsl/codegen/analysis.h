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
