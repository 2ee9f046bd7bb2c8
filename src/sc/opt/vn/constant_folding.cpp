/*
 * Evaluates instructions whose operands have constant value numbers and turns them into moves of
 * the result. `foldConstants` picks an evaluator by how the opcode uses its channels, gathers one
 * result per channel with `vn::kNoResult` for the unknown ones, and records the constant numbers
 * even when the instruction stays as it is. `materializeConstant` then looks for a place to read
 * the values from: a literal of the target, or a constant noted in the value number store.
 * `noteConstantResult` feeds that store from instructions that carry a literal.
 */
#include <bit>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/ir/folding.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

/// The operations that are folded: ALU work whose value is all that it does.
bool IsFoldable(const IRInst& inst) {
  // A predicated instruction may not run, so its sources alone do not settle what its destination
  // holds.
  if (inst.has(InstFlag::SideEffect) || inst.hasExtraSources() || inst.predicate != PredicateMode::Always) return false;
  return inst.is(Category::Unary, Category::Binary, Category::Ternary, Category::Move);
}

}  // namespace

LiteralType ValueNumberRecord::resultLiteralType() const {
  return instruction().desc().has(OpFlag::Integer | OpFlag::IntegerResult) ? LiteralType::Int : LiteralType::Float;
}

namespace {

/// The result shift and the clamp, as the instruction applies them to a folded value.
uint32_t ApplyResultModifiers(const IRInst& inst, uint32_t value, bool& clamped) {
  // The marker for "not folded" is no number: scaling or clamping it would turn it into a
  // plausible result.
  if (value == vn::kNoResult) return value;
  // The shift comes before the clamp: 0.75 scaled by 2 is 1.5, which then saturates to 1.0.
  if (inst.resultShift != 0) value = Bits(AsFloat(value) * ShiftToScale(inst.resultShift));
  const uint32_t saturated = ApplySaturate(inst, value);
  // Only ever sets the flag, so the caller has to start it at false.
  clamped |= saturated != value;
  return saturated;
}

}  // namespace

uint32_t ValueNumberRecord::foldChannel(int channel, bool& clamped) const {
  std::array<uint32_t, 3> sources{};
  for (int i = 1; i <= std::min(sourceCount(), 3); ++i) {
    const auto value = constantValue(operandValue(i, channel));
    // One unknown source leaves the channel unfolded, even where the other sources would decide
    // the result.
    if (!value) return vn::kNoResult;
    sources[i - 1] = *value;
  }
  const auto folded = EvaluateOpcode(instruction().op(), sources, graph().target());
  return ApplyResultModifiers(instruction(), folded.value_or(vn::kNoResult), clamped);
}

uint32_t ValueNumberRecord::foldScalar(bool& clamped) const {
  std::array<uint32_t, 3> sources{};
  for (int i = 1; i <= std::min(sourceCount(), 3); ++i) {
    const uint32_t value = scalarOperandConstant(i);
    if (value == vn::kNoResult) return vn::kNoResult;
    sources[i - 1] = value;
  }
  const auto folded = EvaluateOpcode(instruction().op(), sources, graph().target());
  return ApplyResultModifiers(instruction(), folded.value_or(vn::kNoResult), clamped);
}

uint32_t ValueNumberRecord::foldReduction(bool& clamped) const {
  std::array<FloatVector, 3> vectors{};
  for (int i = 1; i <= std::min(sourceCount(), 3); ++i) {
    // An unknown component would silently count as 0 here, so the caller must check
    // `reductionSourcesConstant` first.
    for (int c = 0; c < kChannels; ++c) vectors[i - 1][c] = AsFloat(constantValue(operandValue(i, c)).value_or(0));
  }
  const auto folded = EvaluateDot(instruction().op(), vectors[0], vectors[1], vectors[2]);
  return ApplyResultModifiers(instruction(), folded ? Bits(*folded) : vn::kNoResult, clamped);
}

/// z is the clamped y raised to the clamped w where x is positive, with 0 to the power 0 taken as 1; a NaN x or y
/// gives 0.
uint32_t ValueNumberRecord::foldLitChannel(int channel) const {
  if (!instruction().is(Op::LIT_V) || !litChannelFoldable(channel)) return vn::kNoResult;
  const auto operand = [&](int which) { return AsFloat(constantValue(litOperand(which)).value_or(0)); };
  switch (channel) {
    case kX:
    case kW: return Bits(1.0f);
    case kY: {
      const float x = operand(0);
      // The comparison is false for a NaN, which therefore gives 0 as a negative x does.
      return Bits(x > 0 ? x : 0.0f);
    }
    default: {
      const float x = operand(0), y = operand(1);
      float w = operand(2);
      if (!(x > 0) || std::isnan(y)) return Bits(0.0f);
      // `fmax` and `fmin` return the other argument when one is a NaN, so without the test a NaN w
      // would become -128 instead of staying NaN.
      if (!std::isnan(w)) w = std::fmin(std::fmax(w, -128.0f), 128.0f);
      // Zero cannot take the path below: log2(0) * 0 is a NaN, while `pow` gives 1 for a w of 0.
      if (!(y > 0)) return Bits(std::pow(0.0f, w));
      // For y = 4 and w = 0.5 this is exp2(2 * 0.5) = 2.
      return Bits(std::exp2(std::log2(y) * w));
    }
  }
}

// Expects `results` filled with `vn::kNoResult`, since channels that do not fold are left
// untouched. Returns true only when the instruction was rewritten as a constant; on false it may
// still have lost its clamp, been split, or gained folded constant numbers.
bool ValueNumberRecord::foldConstants(std::array<uint32_t, kChannels>& results) {
  IRInst& inst = instruction();
  if (inst.is(Op::EXPORT_RING) || !IsFoldable(inst)) return false;
  bool clamped = false;
  std::array<bool, kChannels> clampedChannel{};
  const auto take = [&](int channel, uint32_t value, bool channelClamped) {
    if (value == vn::kNoResult) return;
    results[channel] = value;
    clampedChannel[channel] = channelClamped;
    foldedConstant[channel] = store().constantValueNumber(value);
  };
  const ChannelUse use = inst.opcode().channelUse;
  if (IsPerChannelSpecialOp(inst.op())) {
    for (int c = 0; c < kChannels; ++c) take(c, foldLitChannel(c), false);
  } else if (use == ChannelUse::Dot2Add || use == ChannelUse::Dot3 || use == ChannelUse::Dot4) {
    if (reductionSourcesConstant()) {
      const uint32_t value = foldReduction(clamped);
      // A reduction has a single result, which each channel receives.
      for (int c = 0; c < kChannels; ++c) take(c, value, clamped);
    }
  } else if (use == ChannelUse::PerChannel) {
    for (int c = 0; c < kChannels; ++c) {
      if (!sourcesConstantInChannel(c)) continue;
      bool channelClamped = false;
      const uint32_t value = foldChannel(c, channelClamped);
      take(c, value, channelClamped);
    }
  } else if (use == ChannelUse::Scalar && allScalarSourcesConstant()) {
    const uint32_t value = foldScalar(clamped);
    for (int c = 0; c < kChannels; ++c) take(c, value, clamped);
  }

  const ChannelSet written = inst.dest.mask.computed();
  bool complete = !written.empty();
  bool anyClamped = false;
  for (int c : written) {
    complete &= results[c] != vn::kNoResult;
    anyClamped |= clampedChannel[c];
  }
  // A clamp that changed no written channel is redundant, as with results 0.25 and 0.5. One
  // unknown channel is enough to keep it, because the clamp might matter there. The record is
  // reset as the instruction it describes has changed.
  if (complete && inst.clamp && !anyClamped) {
    inst.clamp = false;
    reset();
  }
  // A move of a constant is already the form that the rewrite below aims for.
  if (inst.isMove()) return false;

  ValueNumberingCounters& counters = numbering().counters;
  const bool partial =
      context().isOptionEnabled(Option::ScalarChannels) || context().isOptionEnabled(Option::PartialFolding);
  if (complete && materializeConstant(results)) {
    reset();
    return true;
  }
  if (!partial || !inst.hasUnpinnedRegDest() || inst.has(InstFlag::FixedRegister)) {
    if (complete) ++counters.foldMisses;
    return false;
  }
  if (counters.valueRewrites >= context().limits().valueRewrites) return false;
  // Splits at most one channel in a call, the first written one with a known result.
  for (int c : written) {
    if (results[c] == vn::kNoResult) continue;
    splitChannel(c);
    break;
  }
  // The mask is read again because `written` dates from before the split. If what remains is fully
  // known, the constant gets a second try: 1.0 and 2.0 together may have no place although one of
  // them alone does.
  for (int c : inst.dest.mask.computed()) {
    if (results[c] == vn::kNoResult) return false;
  }
  if (!materializeConstant(results)) {
    ++counters.foldMisses;
    return false;
  }
  ++counters.valueRewrites;
  reset();
  return true;
}

// Tries places in a fixed order and returns null, with the instruction unchanged, when none fits.
// Channels outside the write mask are ignored, so their values may be `vn::kNoResult`.
IRInst* ValueNumberRecord::materializeConstant(const std::array<uint32_t, kChannels>& values) {
  IRInst& inst = instruction();
  const ChannelSet written = inst.dest.mask.computed();
  if (written.empty()) return nullptr;
  LiteralVector literal{};
  for (int c : written) literal[c] = {resultLiteralType(), values[c]};
  TargetCompiler& target = graph().target();
  Swizzle swizzle = Swizzle::inPlace(written);
  if (IRInst* found = target.findLiteral(graph(), literal, swizzle)) {
    rewriteAsMoveFrom(found, swizzle, false);
    return &inst;
  }
  if (resultLiteralType() == LiteralType::Float) {
    LiteralVector negated = literal;
    // Flipping the top bit negates a float but not an integer, hence the type test. To get 0.5,
    // the search is for -0.5 and the move negates what it reads.
    for (int c : written) negated[c].bits ^= 0x80000000u;
    swizzle = Swizzle::inPlace(written);
    if (IRInst* found = target.findLiteral(graph(), negated, swizzle)) {
      rewriteAsMoveFrom(found, swizzle, true);
      return &inst;
    }
  }
  // Without a literal of the target's, only a constant that the program already holds somewhere.
  const uint32_t value = values[written.first()];
  // A store entry stands for one value, so the channels must agree bit for bit: 1.0 in both x and
  // y passes, 1.0 and 2.0 do not, nor do 0.0 and -0.0.
  for (int c : written) {
    if (values[c] != value) return nullptr;
  }
  const ConstantValueEntry& entry = *store().constantValueNumber(value);
  if (entry.place == ConstantPlace::None) return nullptr;
  // The value is reached from another constant through the move's modifiers: -2.0 can be 1.0,
  // negated on the source and doubled by the result shift.
  if (entry.hasDerivedPlace()) {
    const ConstantValueEntry* from = store().constantValueNumber(entry.sourceValue);
    if (from->place == ConstantPlace::Inline) {
      std::array<uint32_t, kChannels> splat;
      splat.fill(from->value);
      rewriteAsConstant(splat);
    } else {
      rewriteAsMoveFromEntry(*from);
    }
    // Comes after the rewrite, which sets up source 1, and toggles the sign so that a negation
    // already on that source is taken into account.
    if (entry.placeNegated) inst.source(1).neg = !inst.source(1).neg;
    if (entry.placeShifted) inst.resultShift = entry.shift;
    return &inst;
  }
  if (entry.place == ConstantPlace::Inline) {
    std::array<uint32_t, kChannels> splat;
    splat.fill(value);
    rewriteAsConstant(splat);
  } else {
    rewriteAsMoveFromEntry(entry);
  }
  return &inst;
}

ConstantValueEntry* ValueNumberRecord::noteConstantResult(int channel) {
  ConstantValueEntry* entry = store().constantValueNumber(instruction().literal()[channel].bits);
  // The first holder stays; later instructions with the same literal do not replace it.
  if (entry->hasOwnPlace()) return entry;
  entry->place = ConstantPlace::InRegister;
  entry->holder = &instruction();
  entry->channel = static_cast<int8_t>(channel);
  // The entry now stands for itself, so the marks of a derived place are cleared; a leftover
  // negation or shift would make readers alter the value.
  entry->sourceValue = entry->value;
  entry->placeNegated = entry->placeShifted = entry->negate = false;
  entry->shift = 0;
  // Called last so that the target sees the completed entry.
  graph().target().noteLiteralEntry(*entry, store());
  return entry;
}

}  // namespace vek::sc
