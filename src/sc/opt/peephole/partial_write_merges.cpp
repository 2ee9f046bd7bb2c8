#include <bit>
#include <cmath>

#include "sc/ir/literals.h"
#include "sc/opt/peephole/merge_support.h"
#include "sc/opt/peephole/partial_writes.h"
#include "sc/opt/peephole/presub.h"
#include "sc/targets/target_compiler.h"

// A partial write I and the value P that it continues become one instruction that writes the channels of both. Each
// operand reads a MIX that holds the wanted value in the channels of one part and a neutral 0.0 or 1.0 in those of
// the other, so that the one operation computes both parts.
namespace vek::sc {
namespace {

bool Disjoint(const IRInst& a, const IRInst& b) { return !a.writtenChannels().meets(b.writtenChannels()); }

/// Neither writes the constants 0 and 1 through its mask, which the merged instruction could not keep.
bool PlainMasks(const IRInst& a, const IRInst& b) { return !a.dest.mask.hasConstants() && !b.dest.mask.hasConstants(); }

bool SameModifiers(const IRInst& a, const IRInst& b) {
  return a.source(1).neg == b.source(1).neg && a.source(1).abs == b.source(1).abs && a.clamp == b.clamp &&
         a.resultShift == b.resultShift;
}

/// Source 1 reads something wherever the instruction writes.
bool ReadsEveryChannel(const IRInst& inst) {
  return inst.lastReadSource() >= 1 && inst.source(1).swizzle.positions().covers(inst.writtenChannels());
}

/// Its values, held in place, leave a MIX a position for a literal.
bool LeavesAPosition(const IRInst& inst, int i, ChannelSet channels) {
  return inst.source(i).swizzle.components(channels).count() < kChannels;
}

/// What the four merges of two or three moves ask of every pair.
bool MovesMayMerge(const IRInst& inst, const IRInst& previous) {
  return ReadsEveryChannel(inst) && ReadsEveryChannel(previous) && inst.isMove() && previous.isMove() &&
         !inst.hasExtraSources() && !previous.hasExtraSources() && PlainMasks(inst, previous) &&
         inst.sourceDef(1) != previous.sourceDef(1) && !PresubsDiffer(inst.sourceDef(1), previous.sourceDef(1)) &&
         !previous.readsOwnSharedDest();
}

/// P continues Q, and I, P and Q each write one channel: the three become one multiply-add.
bool IsThreeMoveChain(const IRInst& inst, const IRInst& previous) {
  const IRInst* third = previous.prevValue();
  return third && inst.resultShift == 0 && (third->isMove() || !third->hasSingleUse()) &&
         third->writtenChannels() != ChannelSet::only(kW) && !third->hasPrevValue() &&
         !third->dest.mask.hasConstants() && inst.writtenChannels().single() >= 0 &&
         previous.writtenChannels().single() >= 0 && third->writtenChannels().single() >= 0;
}

/// The raw values that source 1 reads do not change under an absolute value.
bool AbsoluteKeepsLiterals(const IRInst& inst) {
  const IRInst* def = inst.sourceDef(1);
  for (int c : inst.writtenChannels()) {
    const int component = inst.source(1).swizzle[c];
    if (component >= kChannels || !def->literal()[component].known() || def->literal()[component].bits >> 31)
      return false;
  }
  return true;
}

/// An operand of the MIX with the swizzle and modifiers of `like`.
IROperand Bound(IRInst* mix, const IROperand& like) {
  IROperand operand(mix, like.swizzle);
  operand.neg = like.neg;
  operand.abs = like.abs;
  return operand;
}

/// The value that source i reads at position c is a literal zero, also through one MIX.
bool ReadsZeroAt(const IRInst& inst, int i, int c) {
  const IRInst* def = inst.sourceDef(i);
  int component = inst.source(i).swizzle[c];
  if (def && def->is(Category::Mix) && component < kChannels) {
    for (int j = 1; j <= def->numSources(); ++j) {
      if (def->source(j).swizzle[component] >= Swizzle::kUnused) continue;
      const std::optional<uint32_t> value = MixLiteralAt(*def, j, component);
      return value && *value << 1 == 0;
    }
    return false;
  }
  return IsMixLiteral(def) && component < kChannels && def->hasLiteralChannel(component) &&
         def->literal()[component].isZero();
}

void Finish(IRInst& inst, const IRInst& previous) {
  TakePrevValueOf(inst, previous);
  const_cast<IRInst&>(previous).deleteIfDead();
}

}  // namespace

bool MergeConstantPartialMoves(IRInst& inst, IRInst& previous) {
  if (!MovesMayMerge(inst, previous) || !Disjoint(inst, previous) || !KeepsAlphaApart(inst, previous)) return false;
  const bool constantI = IsInlineConstantMove(inst), constantP = IsInlineConstantMove(previous);
  if (!constantI && !constantP) return false;
  // The merged move keeps the value side's modifiers; the constants must come out the same under them.
  IRInst& constant = constantP ? previous : inst;
  IRInst& value = constantP ? inst : previous;
  const bool zero = SourceIsLiteralValue(constant, 1, 0.0f);
  const IROperand &v = value.source(1), &k = constant.source(1);
  if (v.neg != k.neg && !zero) return false;
  if (v.abs != k.abs && !zero && !AbsoluteKeepsLiterals(constant)) return false;
  if (value.resultShift != constant.resultShift && !zero) return false;
  if (value.clamp != constant.clamp && !ReadsUnitLiterals(constant)) return false;

  // Positions: the value's components in place, then one for each constant channel.
  const ChannelSet valueChannels = value.writtenChannels(), constantChannels = constant.writtenChannels();
  const ChannelSet held = v.swizzle.components(valueChannels);
  if (held.count() + constantChannels.count() > kChannels) return false;

  FlowGraph& graph = inst.graph();
  IRInst* mix = graph.newInst(Op::MIX);
  mix->setDest(RegFile::Mix, mix->id(), WriteMask(held));
  ++graph.createdMixes;
  mix->setSource(1, {v.def(), Swizzle::inPlace(held)});
  Swizzle constants = Swizzle::unused(), read = Swizzle::unused();
  for (int c : valueChannels) read.set(c, v.swizzle[c]);
  ChannelSet used = held;
  for (int c : constantChannels) {
    const int p = (~used).first();
    used.add(p);
    read.set(c, p);
    constants.set(p, k.swizzle[c]);
  }
  mix->setSource(2, {k.def(), constants});
  mix->dest.mask = WriteMask(used);
  inst.block()->insertBefore(&inst, mix);

  IROperand merged(mix, read);
  merged.neg = v.neg;
  merged.abs = v.abs;
  const bool clamp = value.clamp;
  const int8_t shift = value.resultShift;
  inst.setSource(1, merged);
  inst.clamp = clamp;
  inst.resultShift = shift;
  inst.dest.mask = WriteMask(valueChannels | constantChannels);
  GivePrivatePresub(*mix, 1);
  if (IRInst* inner = mix->sourceDef(1); inner->is(Category::Mix)) MergeMixIntoMix(*inner, *mix);
  Finish(inst, previous);
  return true;
}

bool MergeThreePartialMoves(IRInst& inst, IRInst& previous) {
  if (!MovesMayMerge(inst, previous) || !Disjoint(inst, previous) || !KeepsAlphaApart(inst, previous) ||
      !IsThreeMoveChain(inst, previous) || !SameModifiers(inst, previous) || inst.clamp)
    return false;
  IRInst& third = *previous.prevValue();
  if (!KeepsAlphaApart(third, third)) return false;
  const int chI = inst.writtenChannels().first(), chP = previous.writtenChannels().first();
  const int chQ = third.writtenChannels().first();
  const ChannelSet merged = inst.writtenChannels() | previous.writtenChannels() | third.writtenChannels();

  // Each value in place, 1.0 and 0.0 beside it; the third is added where the two products give 0.
  MixLayout mixI(3, inst.sourceDef(1), 1.0f), mixP(3, previous.sourceDef(1), 1.0f), mixQ(2, &third, 0.0f);
  int oneI = -1, zeroI = -1, oneP = -1, zeroP = -1;
  const auto layOut = [&](MixLayout& layout, const IRInst& move, int channel, int& one, int& zero) {
    const int s = move.source(1).swizzle[channel];
    layout.place(1, s, s);
    for (int p = 0; p < kChannels; ++p) {
      if (p == s) continue;
      if (p != chQ && one < 0) {
        layout.literalAt(2, p);
        one = p;
      } else if (zero < 0) {
        layout.literalAt(3, p);
        zero = p;
      }
    }
  };
  layOut(mixI, inst, chI, oneI, zeroI);
  layOut(mixP, previous, chP, oneP, zeroP);
  mixQ.place(1, chQ, chQ);
  mixQ.literalAt(2, chI);
  mixQ.literalAt(2, chP);

  IROperand first = OperandIn(inst, 1, ChannelSet::only(chI)), second = OperandIn(previous, 1, ChannelSet::only(chP));
  for (int c : merged) {
    if (c == chP) first.swizzle.set(c, oneI);
    if (c == chQ) first.swizzle.set(c, zeroI);
    if (c != chP) second.swizzle.set(c, oneP);
  }
  second.neg = false;
  const IROperand addend(mixQ.mix(), Swizzle::inPlace(merged));
  IRInst* a = mixP.insertBefore(inst);
  IRInst* b = mixI.insertBefore(inst);
  mixQ.insertBefore(inst);
  inst.rebuildAs(Op::MULADD_V, {IROperand(b, first.swizzle), IROperand(a, second.swizzle), addend});
  inst.source(1).neg = previous.source(1).neg;
  inst.source(1).abs = first.abs;
  inst.source(2).abs = second.abs;
  inst.dest.mask = WriteMask(merged);
  inst.setPrevValue(nullptr);
  previous.deleteIfDead();
  return true;
}

bool MergePartialMovesAsMul(IRInst& inst, IRInst& previous) {
  if (!MovesMayMerge(inst, previous) || !Disjoint(inst, previous) || inst.writesChannel(kW) ||
      previous.writesChannel(kW) || IsThreeMoveChain(inst, previous) || !SameModifiers(inst, previous))
    return false;
  const ChannelSet mine = inst.writtenChannels(), theirs = previous.writtenChannels();
  if (!LeavesAPosition(inst, 1, mine) || !LeavesAPosition(previous, 1, theirs)) return false;
  MixLayout mixI(2, inst.sourceDef(1), 1.0f), mixP(2, previous.sourceDef(1), 1.0f);
  mixI.holdInPlace(inst.source(1).swizzle, mine);
  mixP.holdInPlace(previous.source(1).swizzle, theirs);
  const int oneI = mixI.placeLiteral(2), oneP = mixP.placeLiteral(2);

  // I's channels read 1.0 from P's operand, and P's channels 1.0 from I's; the shared sign applies once.
  IROperand first = OperandIn(inst, 1, mine), second = OperandIn(previous, 1, theirs);
  for (int c : theirs) first.swizzle.set(c, oneI);
  for (int c : mine) second.swizzle.set(c, oneP);
  IRInst* p = mixP.insertBefore(inst);
  IRInst* i = mixI.insertBefore(inst);
  IROperand a(i, first.swizzle), b(p, second.swizzle);
  a.neg = first.neg;
  a.abs = first.abs;
  b.abs = second.abs;
  inst.rebuildAs(Op::MUL_V, {a, b});
  inst.dest.mask = WriteMask(mine | theirs);
  Finish(inst, previous);
  return true;
}

bool MergePartialMovesAsAdd(IRInst& inst, IRInst& previous) {
  if (!MovesMayMerge(inst, previous) || inst.clamp != previous.clamp || inst.resultShift != previous.resultShift)
    return false;
  // All of P's own channels, whatever the readers are said to read through I.
  const ChannelSet mine = inst.writtenChannels(), theirs = previous.writtenChannels() - mine;
  if (theirs.empty() || !KeepsAlphaApart(inst, previous)) return false;
  const ChannelSet merged = mine | theirs;
  MixLayout mixA(2, inst.sourceDef(1), 0.0f), mixB(2, previous.sourceDef(1), 0.0f);
  for (int c : merged) {
    if (mine.has(c)) {
      mixA.place(1, c, inst.source(1).swizzle[c]);
      mixB.literalAt(2, c);
    } else {
      mixA.literalAt(2, c);
      mixB.place(1, c, previous.source(1).swizzle[c]);
    }
  }
  IROperand a(mixA.insertBefore(inst), Swizzle::inPlace(merged)), b(mixB.insertBefore(inst), Swizzle::inPlace(merged));
  a.neg = inst.source(1).neg;
  a.abs = inst.source(1).abs;
  b.neg = previous.source(1).neg;
  b.abs = previous.source(1).abs;
  inst.rebuildAs(Op::ADD_V, {a, b});
  inst.dest.mask = WriteMask(merged);
  Finish(inst, previous);
  return true;
}

bool MergeMoveWithMul(IRInst& inst, IRInst& previous) {
  const bool moveFirst = inst.isMove();
  IRInst& move = moveFirst ? inst : previous;
  IRInst& mul = moveFirst ? previous : inst;
  if (!move.isMove() || !mul.is(Op::MUL_V) || move.hasExtraSources() || mul.hasExtraSources() ||
      !PlainMasks(inst, previous) || inst.clamp != previous.clamp || inst.resultShift != previous.resultShift ||
      previous.readsOwnSharedDest() || !Disjoint(inst, previous) || !KeepsAlphaApart(inst, previous) ||
      IsInlineConstantMove(move) || !previous.hasSingleFreeUse())
    return false;
  IRInst* moved = move.sourceDef(1);
  for (int i = 1; i <= 2; ++i) {
    if (moved == mul.sourceDef(i) || PresubsDiffer(moved, mul.sourceDef(i))) return false;
  }
  const ChannelSet products = mul.writtenChannels(), copies = move.writtenChannels();
  if (!ReadsEveryChannel(move) || !LeavesAPosition(mul, 1, products) || !LeavesAPosition(mul, 2, products) ||
      !LeavesAPosition(move, 1, copies))
    return false;
  MixLayout mixA(2, mul.sourceDef(1), 0.0f), mixB(2, mul.sourceDef(2), 0.0f), mixM(2, moved, 0.0f);
  mixA.holdInPlace(mul.source(1).swizzle, products);
  mixB.holdInPlace(mul.source(2).swizzle, products);
  mixM.holdInPlace(move.source(1).swizzle, copies);
  const int zeroA = mixA.placeLiteral(2), zeroB = mixB.placeLiteral(2), zeroM = mixM.placeLiteral(2);

  // a·b + 0 in the product's channels, 0·0 + the value in the move's.
  IROperand a = OperandIn(mul, 1, products), b = OperandIn(mul, 2, products), m = OperandIn(move, 1, copies);
  for (int c : copies) {
    a.swizzle.set(c, zeroA);
    b.swizzle.set(c, zeroB);
  }
  for (int c : products) m.swizzle.set(c, zeroM);
  const IROperand first = Bound(mixA.insertBefore(inst), a), second = Bound(mixB.insertBefore(inst), b),
                  third = Bound(mixM.insertBefore(inst), m);
  inst.rebuildAs(Op::MULADD_V, {first, second, third});
  inst.dest.mask = WriteMask(products | copies);
  Finish(inst, previous);
  return true;
}

bool IsChannelwiseMoveAdd(const IRInst& add) {
  if (!add.is(Op::ADD_V)) return false;
  for (int c : add.writtenChannels()) {
    if (!ReadsZeroAt(add, 1, c) && !ReadsZeroAt(add, 2, c)) return false;
  }
  return true;
}

bool MergeMoveWithMoveLikeAdd(IRInst& inst, IRInst& previous) {
  const bool moveFirst = inst.isMove();
  IRInst& move = moveFirst ? inst : previous;
  IRInst& add = moveFirst ? previous : inst;
  if (!move.isMove() || !add.is(Op::ADD_V) || move.hasExtraSources() || add.hasExtraSources() ||
      !PlainMasks(inst, previous) || inst.clamp != previous.clamp || inst.resultShift != previous.resultShift ||
      previous.readsOwnSharedDest() || SourceIsInlineConstant(inst, 1, inst) || !Disjoint(inst, previous) ||
      !KeepsAlphaApart(inst, previous) || !ReadsEveryChannel(move) || !IsChannelwiseMoveAdd(add) ||
      add.source(1).neg != add.source(2).neg || !previous.hasSingleFreeUse())
    return false;
  IRInst* moved = move.sourceDef(1);
  for (int i = 1; i <= 2; ++i) {
    if (moved == add.sourceDef(i) || PresubsDiffer(moved, add.sourceDef(i))) return false;
  }
  const ChannelSet sums = add.writtenChannels(), copies = move.writtenChannels(), merged = sums | copies;

  // In the add's channels one operand is a zero: the other is multiplied by 1.0 and 0.0 added; in the move's,
  // 0·0 + the moved value.
  MixLayout mixA(3, add.sourceDef(1), 1.0f), mixB(3, add.sourceDef(2), 1.0f), mixM(2, moved, 0.0f);
  for (int c : sums) {
    mixM.literalAt(2, c);
    if (ReadsZeroAt(add, 1, c)) {
      mixA.literalAt(2, c);
      mixB.place(1, c, add.source(2).swizzle[c]);
    } else {
      mixA.place(1, c, add.source(1).swizzle[c]);
      mixB.literalAt(2, c);
    }
  }
  for (int c : copies) {
    mixA.literalAt(3, c);
    mixB.literalAt(3, c);
    mixM.place(1, c, move.source(1).swizzle[c]);
  }
  IROperand a = OperandIn(add, 1, merged), b = OperandIn(add, 2, merged), m = OperandIn(move, 1, merged);
  a.swizzle = b.swizzle = m.swizzle = Swizzle::inPlace(merged);
  b.neg = false;
  const IROperand first = Bound(mixA.insertBefore(inst), a), second = Bound(mixB.insertBefore(inst), b),
                  third = Bound(mixM.insertBefore(inst), m);
  inst.rebuildAs(Op::MULADD_V, {first, second, third});
  inst.dest.mask = WriteMask(merged);
  Finish(inst, previous);
  return true;
}

bool MergeLiteralPartialMoves(IRInst& inst, IRInst& previous) {
  if (!inst.isMove() || !previous.isMove() || inst.hasExtraSources() || previous.hasExtraSources() ||
      !PlainMasks(inst, previous) || !Disjoint(inst, previous) || !KeepsAlphaApart(inst, previous) || previous.clamp ||
      previous.readsOwnSharedDest() || !RegFileIsConstant(previous.source(1).file()))
    return false;
  const IROperand &mine = inst.source(1), &theirs = previous.source(1);
  const ChannelSet merged = inst.writtenChannels() | previous.writtenChannels();

  // The same constant register: one move reads both parts.
  if (mine.def() == theirs.def() && mine.neg == theirs.neg && mine.abs == theirs.abs &&
      inst.sourceTag(1) == previous.sourceTag(1) && inst.resultShift == previous.resultShift) {
    // I's clamp would reach P's channels.
    if (inst.clamp && !ReadsUnitLiterals(previous)) return false;
    Swizzle swizzle = mine.swizzle.restricted(inst.writtenChannels());
    for (int c : previous.writtenChannels()) swizzle.set(c, theirs.swizzle[c]);
    inst.source(1).swizzle = swizzle;
    inst.dest.mask = WriteMask(merged);
    Finish(inst, previous);
    return true;
  }

  // Otherwise one part is multiplied by a scale and the other's constants are added: o·(2^s, 0) + (0, l).
  // Where the two parts fill the register with constants, the MIX lowering does better.
  if (!mine.hasModifier() && !inst.hasResultModifier() && merged == ChannelSet::all() &&
      (IsInlineConstantMove(inst) || (!previous.hasPrevValue() && IsInlineConstantMove(previous))))
    return false;
  const bool previousIsLiteral = previous.resultShift == 0 || inst.resultShift != 0;
  IRInst& literal = previousIsLiteral ? previous : inst;
  IRInst& other = previousIsLiteral ? inst : previous;
  const int shift = other.resultShift;
  const float scale = previousIsLiteral && previous.resultShift != 0 ? std::ldexp(1.0f, previous.resultShift) : 1.0f;
  const IRInst* constants = literal.sourceDef(1);
  LiteralVector values = Splat(Literal::ofFloat(0.0f)), scales = Splat(Literal::ofFloat(0.0f));
  for (int c : literal.writtenChannels()) {
    const int component = literal.source(1).swizzle[c];
    if (!constants || component >= kChannels || !constants->hasLiteralChannel(component)) return false;
    const Literal value = constants->literal()[component];
    if (value.type != LiteralType::Float || std::isnan(value.asFloat())) return false;
    values[c] = Literal::ofFloat(value.isZero() ? 0.0f : value.asFloat() * scale);
  }
  for (int c : other.writtenChannels()) scales[c] = Literal::ofFloat(std::ldexp(1.0f, shift));
  // The merged instruction takes the multiplied part's clamp: the constants must come out the same.
  if (other.clamp != literal.clamp) {
    for (int c : literal.writtenChannels()) {
      const float v = std::bit_cast<float>(literal.source(1).applyModifiers(values[c].bits));
      if (!(v >= 0 && v <= 1)) return false;
    }
  }
  FlowGraph& graph = inst.graph();
  Swizzle scaleRead = Swizzle::inPlace(merged), valueRead = Swizzle::inPlace(merged);
  IRInst* scaleLiteral = graph.target().findLiteral(graph, scales, scaleRead);
  if (!scaleLiteral) return false;
  IRInst* valueLiteral = graph.target().findLiteral(graph, values, valueRead);
  if (!valueLiteral) return false;

  IROperand multiplied = other.source(1);
  const int anyComponent = multiplied.swizzle[other.writtenChannels().first()];
  for (int c : merged) {
    if (!other.writesChannel(c)) multiplied.swizzle.set(c, anyComponent);
  }
  IROperand added(valueLiteral, valueRead);
  added.neg = literal.source(1).neg;
  added.abs = literal.source(1).abs;
  const bool clamp = other.clamp;
  inst.rebuildAs(Op::MULADD_V, {multiplied, IROperand(scaleLiteral, scaleRead), added});
  inst.clamp = clamp;
  inst.resultShift = 0;
  inst.dest.mask = WriteMask(merged);
  Finish(inst, previous);
  return true;
}

bool MergePartialWrites(IRInst& inst) {
  if (!inst.isMove() && !inst.is(Op::MUL_V)) return false;
  IRInst* previous = inst.prevValue();
  if (!previous || !previous->isLive() || !inst.graph().target().traits().mergesPartialWrites) return false;
  constexpr bool (*kMerges[])(IRInst&, IRInst&) = {
      MergeConstantPartialMoves, MergeThreePartialMoves,   MergePartialMovesAsMul,   MergePartialMovesAsAdd,
      MergeMoveWithMul,          MergeMoveWithMoveLikeAdd, MergeLiteralPartialMoves,
  };
  for (const auto merge : kMerges) {
    if (merge(inst, *previous)) return true;
  }
  return false;
}

}  // namespace vek::sc
