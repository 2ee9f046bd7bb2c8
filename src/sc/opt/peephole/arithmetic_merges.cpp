#include "sc/opt/peephole/arithmetic_merges.h"

#include <optional>
#include <vector>

#include "sc/opt/peephole/merge_support.h"
#include "sc/opt/peephole/presub.h"
#include "sc/targets/target_compiler.h"

// A partial ADD, product or multiply-add and the value it continues computed by one multiply-add or sum: where one
// part needs a neutral operand, the operand reads a MIX that gives 1.0 or 0.0 in that part's channels.
namespace vek::sc {
namespace {

bool MayMerge(const IRInst& inst) {
  const IRInst* previous = inst.prevValue();
  return previous && previous->isLive() && inst.graph().target().traits().mergesPartialWrites &&
         !inst.hasExtraSources() && !previous->hasExtraSources() && !inst.dest.mask.hasConstants() &&
         !previous->dest.mask.hasConstants();
}

bool Disjoint(const IRInst& a, const IRInst& b) { return !a.writtenChannels().meets(b.writtenChannels()); }
bool SameResultModifiers(const IRInst& a, const IRInst& b) {
  return a.clamp == b.clamp && a.resultShift == b.resultShift;
}
bool WOnly(const IRInst& inst) { return inst.writtenChannels() == ChannelSet::only(kW); }

/// The definition behind a source, through a MIX to the MIX's first source.
const IRInst* DefThroughMix(const IRInst& inst, int i) {
  const IRInst* def = inst.sourceDef(i);
  return def && def->is(Category::Mix) && def->lastSource() > 0 ? def->sourceDef(1) : def;
}

/// One operand that reads `own` in the channels `mine` and `fill` in `theirs`, with own's modifiers: a MIX in front
/// of `before` where the two are different values.
IROperand Combine(IRInst& before, const IROperand& own, ChannelSet mine, const IROperand& fill, ChannelSet theirs) {
  Swizzle ownRead = own.swizzle.restricted(mine), fillRead = fill.swizzle.restricted(theirs);
  if (own.def() == fill.def()) {
    for (int c : theirs) ownRead.set(c, fillRead[c]);
    IROperand same(own.def(), ownRead);
    same.neg = own.neg;
    same.abs = own.abs;
    return same;
  }
  FlowGraph& graph = before.graph();
  IRInst* mix = graph.newInst(Op::MIX);
  mix->setDest(RegFile::Mix, mix->id(), WriteMask(mine | theirs));
  ++graph.createdMixes;
  mix->setSource(1, {own.def(), ownRead});
  mix->setSource(2, {fill.def(), fillRead});
  before.block()->insertBefore(&before, mix);
  GivePrivatePresub(*mix, 1);
  GivePrivatePresub(*mix, 2);
  if (IRInst* inner = mix->sourceDef(1); inner->is(Category::Mix)) MergeMixIntoMix(*inner, *mix);
  IROperand merged(mix, Swizzle::inPlace(mine | theirs));
  merged.neg = own.neg;
  merged.abs = own.abs;
  return merged;
}

IROperand LiteralOf(FlowGraph& graph, float value) { return graph.literals.operandFor(value); }

/// The instruction writes both parts now, and what neither wrote comes from where P's came from.
void Complete(IRInst& inst, IRInst& previous, ChannelSet merged) {
  inst.dest.mask = WriteMask(merged);
  TakePrevValueOf(inst, previous);
  previous.deleteIfDead();
}

/// A sum over a sum that shares an operand a: b + a and c + a become b·1 + a and 1·c + a in one multiply-add.
bool MergeAddOverAdd(IRInst& inst, IRInst& previous) {
  constexpr std::pair<int, int> kShared[] = {{1, 2}, {2, 1}, {2, 2}, {1, 1}};
  for (const auto& [i, j] : kShared) {
    if (inst.sourceDef(i) != previous.sourceDef(j)) continue;
    const int oi = 3 - i, oj = 3 - j;
    const IROperand &a = inst.source(i), &a2 = previous.source(j), &b = inst.source(oi), &c = previous.source(oj);
    if (b.def() == c.def() || !SameResultModifiers(inst, previous) || WOnly(inst) || WOnly(previous) ||
        !Disjoint(inst, previous) || a.neg != a2.neg || b.neg != c.neg || a.abs != a2.abs ||
        PresubsDiffer(b.def(), c.def()))
      return false;
    FlowGraph& graph = inst.graph();
    const ChannelSet mine = inst.writtenChannels(), theirs = previous.writtenChannels();
    IROperand first = Combine(inst, b, mine, LiteralOf(graph, 1.0f), theirs);
    first.neg = false;
    const IROperand second = Combine(inst, c, theirs, LiteralOf(graph, 1.0f), mine);
    const IROperand shared = Combine(inst, a, mine, a2, theirs);
    inst.rebuildAs(Op::MULADD_V, {first, second, shared});
    Complete(inst, previous, mine | theirs);
    return true;
  }
  return false;
}

/// A sum and a move of one of its operands: the other operand reads 0.0 in the move's channels.
bool MergeAddWithMove(IRInst& inst, IRInst& previous) {
  IRInst& add = inst.is(Op::ADD_V) ? inst : previous;
  IRInst& move = inst.is(Op::ADD_V) ? previous : inst;
  if (!add.is(Op::ADD_V) || !move.isMove() || !SameResultModifiers(inst, previous) || !Disjoint(inst, previous) ||
      WOnly(inst) || WOnly(previous))
    return false;
  const IROperand& copied = move.source(1);
  const int k = add.sourceDef(1) == copied.def() ? 1 : add.sourceDef(2) == copied.def() ? 2 : 0;
  if (k == 0 || add.source(k).neg != copied.neg || add.source(k).abs != copied.abs) return false;
  const ChannelSet sums = add.writtenChannels(), copies = move.writtenChannels();
  const IROperand other = Combine(inst, add.source(3 - k), sums, LiteralOf(inst.graph(), 0.0f), copies);
  const IROperand shared = Combine(inst, add.source(k), sums, copied, copies);
  if (k == 1) {
    inst.rebuildAs(Op::ADD_V, {shared, other});
  } else {
    inst.rebuildAs(Op::ADD_V, {other, shared});
  }
  Complete(inst, previous, sums | copies);
  return true;
}

}  // namespace

bool MergeAddPartialWrites(IRInst& inst) {
  if (!MayMerge(inst)) return false;
  IRInst& previous = *inst.prevValue();
  if (inst.is(Op::ADD_V) && previous.is(Op::ADD_V)) return MergeAddOverAdd(inst, previous);
  return MergeAddWithMove(inst, previous);
}

bool MergeAddIntoMulAdd(IRInst& inst) {
  if (!MayMerge(inst) || !inst.is(Op::ADD_V)) return false;
  IRInst& previous = *inst.prevValue();
  if (!previous.is(Op::MULADD_V) || !SameResultModifiers(inst, previous) || !Disjoint(inst, previous)) return false;
  for (int i = 1; i <= 2; ++i) {
    if (inst.sourceDef(i)->is(Category::Mix)) return false;
  }
  // (the add's operand matched with a factor, with the addend, and the factor that becomes 1.0)
  constexpr struct {
    int factor, addend, factorOf, one;
  } kMatches[] = {{1, 2, 1, 2}, {1, 2, 2, 1}, {2, 1, 1, 2}, {2, 1, 2, 1}};
  const IROperand &m1 = previous.source(1), &m2 = previous.source(2);
  for (const auto& match : kMatches) {
    const IROperand &factor = inst.source(match.factor), &addend = inst.source(match.addend);
    const IROperand& matched = previous.source(match.factorOf);
    const IROperand& sum = previous.source(3);
    if (DefThroughMix(previous, match.factorOf) != factor.def() || DefThroughMix(previous, 3) != addend.def()) continue;
    if (addend.neg != sum.neg || addend.abs != sum.abs || factor.abs != matched.abs || factor.neg != (m1.neg != m2.neg))
      continue;
    FlowGraph& graph = inst.graph();
    const ChannelSet mine = inst.writtenChannels(), theirs = previous.writtenChannels();
    std::vector<IROperand> sources;
    for (int i = 1; i <= 2; ++i) {
      sources.push_back(i == match.factorOf ? Combine(inst, matched, theirs, factor, mine)
                                            : Combine(inst, previous.source(i), theirs, LiteralOf(graph, 1.0f), mine));
    }
    sources.push_back(Combine(inst, sum, theirs, addend, mine));
    // The factor that reads 1.0 keeps its sign, which with the matched one's gives the add's own.
    inst.rebuildAs(Op::MULADD_V, {sources[0], sources[1], sources[2]});
    inst.clamp = previous.clamp;
    inst.resultShift = previous.resultShift;
    Complete(inst, previous, mine | theirs);
    return true;
  }
  return false;
}

bool MergeMoveIntoMulAdd(IRInst& inst) {
  if (!MayMerge(inst) || !inst.is(Op::MULADD_V)) return false;
  IRInst& move = *inst.prevValue();
  if (!move.isMove() || !SameResultModifiers(inst, move) || !KeepsAlphaApart(inst, move) || !Disjoint(inst, move))
    return false;
  const IROperand& copied = move.source(1);
  if (!copied.def() || copied.def()->is(Category::Mix)) return false;
  const IROperand &s1 = inst.source(1), &s2 = inst.source(2), &s3 = inst.source(3);
  // The source that reads the moved value, and the neutral values of the other two there.
  struct Match {
    int source;
    float others[3];
  };
  std::optional<Match> match;
  const bool productSign = s1.neg != s2.neg;
  if (DefThroughMix(inst, 1) == copied.def() && s1.abs == copied.abs && copied.neg == productSign) {
    match = Match{1, {0, 1, 0}};
  } else if (DefThroughMix(inst, 2) == copied.def() && s2.abs == copied.abs && copied.neg == productSign) {
    match = Match{2, {1, 0, 0}};
  } else if (DefThroughMix(inst, 3) == copied.def() && s3.abs == copied.abs && s3.neg == copied.neg) {
    match = Match{3, {1, 0, 0}};
  }
  if (!match) return false;
  const ChannelSet mine = inst.writtenChannels(), copies = move.writtenChannels();
  FlowGraph& graph = inst.graph();
  std::vector<IROperand> sources;
  for (int i = 1; i <= 3; ++i) {
    const IROperand fill = i == match->source ? copied : LiteralOf(graph, match->others[i - 1]);
    sources.push_back(Combine(inst, inst.source(i), mine, fill, copies));
  }
  inst.rebuildAs(Op::MULADD_V, {sources[0], sources[1], sources[2]});
  Complete(inst, move, mine | copies);
  return true;
}

bool AbsorbPassThroughChannels(IRInst& inst) {
  if (!MayMerge(inst) || !inst.is(Op::ADD_V, Op::MUL_V, Op::MULADD_V) || inst.hasResultModifier()) return false;
  IRInst* previous = inst.prevValue();
  const auto fits = [&](int k) {
    const IROperand& read = inst.source(k);
    if (read.def() != previous || read.abs) return false;
    if (inst.is(Op::ADD_V)) return !read.neg;
    if (inst.is(Op::MUL_V) || k < 3) return k < 3 && inst.source(1).neg == inst.source(2).neg;
    return !read.neg;
  };
  int k = 0;
  for (int i = 1; i <= inst.numSources() && !k; ++i) k = fits(i) ? i : 0;
  // Every other channel passes through, so that the instruction writes all four and needs P no longer.
  const ChannelSet mine = inst.writtenChannels(), passed = ~mine;
  if (!k || passed.empty() || (inst.graph().isOptionEnabled(Option::SplitAlphaChannel) && passed.has(kW))) return false;
  FlowGraph& graph = inst.graph();
  std::vector<IROperand> sources;
  for (int i = 1; i <= inst.numSources(); ++i) {
    const IROperand& own = inst.source(i);
    // Across a sum the other operand adds 0.0; the other factor multiplies by 1.0, and the addend is 0.0.
    const float neutral = inst.is(Op::ADD_V) || i == 3 || (inst.is(Op::MULADD_V) && k == 3) ? 0.0f : 1.0f;
    sources.push_back(i == k ? Combine(inst, own, mine, IROperand(previous, Swizzle::identity()), passed)
                             : Combine(inst, own, mine, LiteralOf(graph, neutral), passed));
  }
  if (inst.is(Op::MULADD_V)) {
    inst.rebuildAs(Op::MULADD_V, {sources[0], sources[1], sources[2]});
  } else {
    inst.rebuildAs(inst.op(), {sources[0], sources[1]});
  }
  inst.dest.mask = WriteMask::all();
  inst.setPrevValue(nullptr);
  return true;
}

}  // namespace vek::sc
