/*
 * Edits an instruction in place once a rule has found a simpler form for it, and keeps its record
 * in step. The rewriteAs methods collect operands from the old sources and hand them to rebuild,
 * which replaces opcode and sources and refreshes operandDef; rebindSource does this for a single
 * source. makeNoOp and splitChannel change which channels are written instead.
 * CanonicalizeOperandOrder and BindSourceToLiteral work on a bare instruction and leave any record
 * alone.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "sc/ir/block.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

namespace vek::sc {
namespace {

// Gives an operand that no longer depends on the instruction's source slots, which rebuild is
// about to replace.
IROperand CopyOf(const IROperand& operand) {
  IROperand copy(operand.def(), operand.swizzle);
  copy.neg = operand.neg;
  copy.abs = operand.abs;
  return copy;
}

}  // namespace

void ValueNumberRecord::rebuild(Op op, std::initializer_list<IROperand> sources) {
  instruction().rebuildAs(op, sources);
  // operandDef[i - 1] mirrors the definition of source i. Only the slots of the new sources are
  // refreshed, so entries past them keep their earlier values.
  for (int i = 1; i <= static_cast<int>(sources.size()) && i <= static_cast<int>(operandDef.size()); ++i)
    operandDef[i - 1] = instruction().sourceDef(i);
}

void ValueNumberRecord::rewriteAsMove(int i) { rebuild(Op::MOV_V, {CopyOf(instruction().source(i))}); }

void ValueNumberRecord::rewriteAsScaledMove(int i, int shift) {
  rebuild(Op::MOV_V, {CopyOf(instruction().source(i))});
  // The shift replaces the instruction's own and is not added to it, so the caller passes the
  // total.
  instruction().resultShift = static_cast<int8_t>(shift);
}

void ValueNumberRecord::rewriteAsBroadcastMove(int i, int channel, int shift) {
  IROperand operand = CopyOf(instruction().source(i));
  // Channel picks a position in the swizzle, not a component of the definition: with swizzle yxzw,
  // channel 0 selects y and the move reads yyyy.
  operand.swizzle = Swizzle::replicate(operand.swizzle[channel]);
  rebuild(Op::MOV_V, {operand});
  instruction().resultShift = static_cast<int8_t>(shift);
}

void ValueNumberRecord::rewriteAsBinary(Op op, int a, int b) {
  // Both operands are copied before rebuild runs, so a and b may be in either order or the same: 1
  // and 3 turn a three-source instruction into one over its first and third sources.
  const IROperand first = CopyOf(instruction().source(a)), second = CopyOf(instruction().source(b));
  rebuild(op, {first, second});
}

void ValueNumberRecord::rewriteAsConstant(const std::array<uint32_t, kChannels>& values) {
  LiteralVector literal{};
  for (int c = 0; c < kChannels; ++c) literal[c] = {resultLiteralType(), values[c]};
  IRInst& inst = instruction();
  const ChannelSet written = inst.dest.mask.computed();
  rebuild(Op::MOV_V, {graph().literals.operandFor(literal, written)});
  // The values are final. A clamp or shift left in place would act on them again, turning a folded
  // 2.0 with a doubling shift into 4.0.
  inst.clamp = false;
  inst.resultShift = 0;
  for (int c : ~inst.writtenChannels()) foldedConstant[c] = nullptr;
}

// The definition already holds the finished value, so clamp and shift are cleared as for a
// constant.
void ValueNumberRecord::rewriteAsMoveFrom(IRInst* def, Swizzle swizzle, bool negate) {
  IROperand operand(def, swizzle);
  operand.neg = negate;
  rebuild(Op::MOV_V, {operand});
  instruction().clamp = false;
  instruction().resultShift = 0;
}

void ValueNumberRecord::rewriteAsMoveFromEntry(const ConstantValueEntry& entry) {
  // The constant sits in one channel of its holder, and replicating that channel gives it to every
  // position. The negate flag lets a holder of 2.0 serve for -2.0.
  IROperand operand(entry.holder, Swizzle::replicate(entry.channel));
  operand.neg = entry.negate;
  rebuild(Op::MOV_V, {operand});
}

void ValueNumberRecord::rewriteAsAddOfLiteral(IRInst* literal, Swizzle swizzle, bool negate) {
  IROperand first(literal, swizzle);
  first.neg = negate;
  // Source 3 moves to position 2, so it is copied before rebuild replaces the sources. The literal
  // stands in for the product of the first two.
  const IROperand addend = CopyOf(instruction().source(3));
  rebuild(Op::ADD_V, {first, addend});
}

void ValueNumberRecord::makeNoOp() {
  IRInst& inst = instruction();
  // Only channels marked Result are turned to Skip; other kinds of write stay in the mask.
  for (int c = 0; c < kChannels; ++c) {
    if (inst.dest.mask[c] == ChannelWrite::Result) inst.dest.mask.set(c, ChannelWrite::Skip);
  }
  // The instruction becomes its own previous value when it has none, so code that follows previous
  // values must expect to meet it again.
  if (!inst.hasPrevValue()) inst.setPrevValue(&inst);
}

// Splitting y from a write of xyzw leaves this instruction writing y and puts a clone writing xzw
// right after it. The clone takes this instruction as its previous value, which keeps y visible in
// the combined result. With a single written channel, or one not written, nothing changes.
void ValueNumberRecord::splitChannel(int channel) {
  IRInst& inst = instruction();
  if (inst.writtenChannels().count() <= 1 || !inst.writesChannel(channel)) return;
  IRInst* rest = inst.clone();
  // A temporary is named by the instruction that computes it; any other destination keeps its register.
  if (rest->dest.file == RegFile::Temp) rest->dest.number = rest->id();
  rest->dest.mask.set(channel, ChannelWrite::Skip);
  WriteMask single = WriteMask::none();
  single.set(channel, inst.dest.mask[channel]);
  inst.dest.mask = single;
  inst.block()->insertAfter(&inst, rest);
  rest->setPrevValue(&inst);
  // The numbering is told of the clone, and this record starts afresh because it described all the
  // channels.
  numbering().split_ = rest;
  reset();
}

// The swizzle must already be expressed in the new definition's components, and neg and abs
// replace the old modifiers. forwardStoredValues composes the swizzle before it calls this.
void ValueNumberRecord::rebindSource(int i, IRInst* def, Swizzle swizzle, bool neg, bool abs) {
  IROperand operand(def, swizzle);
  operand.neg = neg;
  operand.abs = abs;
  instruction().setSource(i, operand);
  if (i <= static_cast<int>(operandDef.size())) operandDef[i - 1] = def;
}

namespace {

/// The known values that source i reads; nothing when one is unknown.
std::optional<std::vector<float>> LiteralsRead(const IRInst& inst, int i) {
  if (!inst.sourceDef(i) || !inst.sourceDef(i)->isLiteralConst()) return std::nullopt;
  std::vector<float> values;
  for (int c : inst.sourceChannelUse(i, inst.dest.mask.computed()) & inst.source(i).swizzle.positions()) {
    const std::optional<Literal> value = SourceLiteral(inst, i, c);
    if (!value) return std::nullopt;
    values.push_back(value->asFloat());
  }
  return values;
}

/// 1, -1, 2 and -2, which the rules look for second.
bool ReadsCommonFactor(const std::vector<float>& values) {
  // The empty test is needed because all_of holds for an empty list, which LiteralsRead returns
  // when no channel is read.
  return !values.empty() && std::all_of(values.begin(), values.end(),
                                        [](float v) { return v == 1.0f || v == -1.0f || v == 2.0f || v == -2.0f; });
}

}  // namespace

void CanonicalizeOperandOrder(IRInst& inst) {
  if (!inst.isCommutative() || inst.numSources() != 2 || !inst.sourceDef(1) || !inst.sourceDef(2)) return;
  const auto first = LiteralsRead(inst, 1), second = LiteralsRead(inst, 2);
  const auto hasNan = [](const auto& values) {
    return values && std::any_of(values->begin(), values->end(), [](float v) { return std::isnan(v); });
  };
  // With a NaN literal on either side the order stays as written.
  if (hasNan(first) || hasNan(second)) return;
  bool swap;
  if (first && !second) {
    swap = true;
  } else if (first && second) {
    // With two literals, 2.0 and 0.5 become 0.5 and 2.0, so the common factor ends up second. If
    // both or neither are common factors, nothing moves.
    swap = ReadsCommonFactor(*first) && !ReadsCommonFactor(*second);
  } else {
    // The first source is no literal here. A source from a cached register file goes second when
    // the other's file is not cached.
    swap = !first && RegFileIsCached(inst.sourceDef(1)->dest.file) && !RegFileIsCached(inst.sourceDef(2)->dest.file);
  }
  if (swap) inst.swapSources(1, 2);
}

// Replaces the whole operand, swizzle and modifiers included, and returns the instruction that
// defines the literal. A caller holding a record has to refresh its operandDef itself.
IRInst* BindSourceToLiteral(IRInst& inst, int i, const LiteralVector& values) {
  inst.setSource(i, inst.graph().literals.operandFor(values));
  return inst.sourceDef(i);
}

}  // namespace vek::sc
