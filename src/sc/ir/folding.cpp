/*
 * Replaces an instruction whose operands are all known literals with a MOV_V of its result.
 * FoldToLiteral drives this: it checks that the instruction may be folded, gathers source words
 * per channel, once for a scalar operation, or as whole vectors for a dot product, and has them
 * evaluated by the functions that the opcode's class row supplies. Shift and clamp are then
 * applied to float results, and the literal pool provides the new operand. A missing literal or
 * evaluator ends the attempt with an empty optional.
 */
#include "sc/ir/folding.h"

#include <algorithm>
#include <array>
#include <bit>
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
  // Sources beyond the array's size are dropped, and those not given stay zero.
  std::copy_n(sources.begin(), std::min(sources.size(), words.size()), words.begin());
  return evaluate(words, target);
}

std::optional<float> EvaluateDot(Op op, const FloatVector& a, const FloatVector& b, const FloatVector& c) {
  const auto evaluateDot = ClassRow(ClassOf(op)).evaluateDot;
  return evaluateDot ? std::optional(evaluateDot(a, b, c)) : std::nullopt;
}

namespace {

/// ALU work whose value is all that it does, read from its own sources only.
bool IsFoldable(const IRInst& inst) {
  if (inst.has(InstFlag::SideEffect) || inst.has(InstFlag::Pinned) || inst.hasExtraSources() || inst.hasPrevValue() ||
      inst.predicate != PredicateMode::Always)
    return false;
  return inst.is(Category::Unary, Category::Binary, Category::Ternary);
}

/// The value at `position` of source i. A float NaN is never folded, since its bits need not survive; an operation
/// that reads its sources as bits takes any.
std::optional<uint32_t> KnownSourceWord(const IRInst& inst, int i, int position, bool readsBits) {
  const std::optional<Literal> value = SourceLiteral(inst, i, position);
  if (!value || (!readsBits && std::isnan(value->asFloat()))) return std::nullopt;
  return value->bits;
}

/// One result of the operation from its sources read at the positions that `positionOf` gives.
template <class PositionOf>
std::optional<uint32_t> EvaluateAt(const IRInst& inst, bool readsBits, PositionOf positionOf) {
  // Sources count from 1 and words from 0; FoldToLiteral turns away instructions that read more
  // than three, so the index stays in range.
  std::array<uint32_t, 3> words{};
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    const auto word = KnownSourceWord(inst, i, positionOf(i), readsBits);
    if (!word) return std::nullopt;
    words[i - 1] = *word;
  }
  return EvaluateOpcode(inst.op(), words, inst.graph().target());
}

/// A dot product's sum; positions that a source leaves unread count as zero.
std::optional<uint32_t> EvaluateReduction(const IRInst& inst) {
  std::array<FloatVector, 3> vectors{};
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    for (int c = 0; c < kChannels; ++c) {
      if (inst.source(i).swizzle[c] >= kChannels) continue;
      const auto word = KnownSourceWord(inst, i, c, false);
      if (!word) return std::nullopt;
      vectors[i - 1][c] = std::bit_cast<float>(*word);
    }
  }
  const auto sum = EvaluateDot(inst.op(), vectors[0], vectors[1], vectors[2]);
  return sum ? std::optional(std::bit_cast<uint32_t>(*sum)) : std::nullopt;
}

}  // namespace

bool FoldToLiteral(IRInst& inst) {
  const ChannelSet written = inst.dest.mask.computed();
  if (written.empty() || inst.dest.mask.hasConstants() || !IsFoldable(inst) || inst.lastReadSource() > 3) return false;
  const bool integer = inst.desc().has(OpFlag::Integer | OpFlag::IntegerResult);
  // The conversions take integer bits but give a float: without this, an input of -1, 0xFFFFFFFF,
  // would be refused as a NaN.
  const bool readsBits = inst.desc().has(OpFlag::Integer) || inst.is(Op::INT_TO_FLT, Op::UINT_TO_FLT);
  // The modifiers are float arithmetic, applied below to float results only.
  if (integer && (inst.clamp || inst.resultShift != 0)) return false;
  const ChannelUse use = inst.opcode().channelUse;
  std::optional<uint32_t> once;
  if (use == ChannelUse::Scalar) {
    // A scalar operation reads one fixed position of each source: W of the first, X of the second,
    // Z of the third.
    once = EvaluateAt(inst, readsBits, [](int i) { return i == 1 ? kW : i == 2 ? kX : kZ; });
  } else if (use == ChannelUse::Dot2Add || use == ChannelUse::Dot3 || use == ChannelUse::Dot4) {
    once = EvaluateReduction(inst);
  } else if (use != ChannelUse::PerChannel) {
    return false;
  }
  LiteralVector result{};
  for (int c : written) {
    // Scalar and dot results are computed once and repeated in every written channel.
    const auto word = use == ChannelUse::PerChannel ? EvaluateAt(inst, readsBits, [c](int) { return c; }) : once;
    if (!word) return false;
    if (integer) {
      result[c] = {LiteralType::Int, *word};
      continue;
    }
    const float value = ApplyResultModifiers(std::bit_cast<float>(*word), inst);
    if (std::isnan(value)) return false;
    result[c] = Literal::ofFloat(value);
  }
  // Reached only when every written channel has a value, so a false return leaves the instruction
  // as it was.
  inst.rebuildAs(Op::MOV_V, {inst.graph().literals.operandFor(result, written)});
  return true;
}

std::optional<int> ScaleToShift(float scale) {
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    // The match is exact: 0.125 gives -3 and 8 gives 3, while 3, 16 or a negative scale gives
    // nothing.
    if (scale == ShiftToScale(shift)) return shift;
  }
  return std::nullopt;
}

float ShiftToScale(int shift) { return std::ldexp(1.0f, shift); }

float ApplyResultModifiers(float value, const IRInst& inst) {
  // The shift comes before the clamp: 0.75 with shift 1 becomes 1.5, then 1. Under the clamp a NaN
  // becomes 0, since fmax returns its other argument.
  value *= ShiftToScale(inst.resultShift);
  return inst.clamp ? std::fmin(std::fmax(value, 0.0f), 1.0f) : value;
}

}  // namespace vek::sc
