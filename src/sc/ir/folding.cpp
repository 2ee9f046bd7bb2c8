#include "sc/ir/folding.h"

#include <algorithm>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr int kMaxShift = 3;

}  // namespace

std::optional<uint32_t> EvaluateOpcode(Op op, std::span<const uint32_t> sources, const TargetCompiler& target) {
  const auto evaluate = ClassRow(ClassOf(op)).evaluate;
  if (!evaluate) return std::nullopt;
  SourceWords words{};
  std::copy_n(sources.begin(), std::min(sources.size(), words.size()), words.begin());
  return evaluate(words, target);
}

std::optional<float> EvaluateDot(Op op, const FloatVector& a, const FloatVector& b, const FloatVector& c) {
  const auto evaluateDot = ClassRow(ClassOf(op)).evaluateDot;
  return evaluateDot ? std::optional(evaluateDot(a, b, c)) : std::nullopt;
}

bool FoldToLiteral(IRInst& inst) {
  const auto fold = ClassRow(ClassOf(inst.op())).foldToLiteral;
  return fold && fold(inst);
}

std::optional<int> ScaleToShift(float scale) {
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    if (scale == ShiftToScale(shift)) return shift;
  }
  return std::nullopt;
}

float ShiftToScale(int shift) { return std::ldexp(1.0f, shift); }

float ApplyResultModifiers(float value, const IRInst& inst) {
  value *= ShiftToScale(inst.resultShift);
  return inst.clamp ? std::fmin(std::fmax(value, 0.0f), 1.0f) : value;
}

}  // namespace vek::sc
