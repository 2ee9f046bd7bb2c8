/*
 * Turns pre-subtracts into plain ALU instructions, copies and merges them, and decides whether two
 * two-source instructions can become one. The pairing runs from CanPairInstructions, which tries
 * the sources straight and crossed through OperandsPairable, joins the components each pair reads,
 * and asks the target whether it can read the result. Only when everything fits does it repeat the
 * chosen pairing with `apply` set, which redirects the reads. Building the merged instruction is
 * left to the caller.
 */
#include "sc/opt/peephole/presub.h"

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Whether what `reader` reads through source i lies in channels that the partial writes from `newer` down to
/// `older` (not included) leave alone, so that it reads the same from `older`.
bool ReadsPassedThrough(const IRInst& reader, int i, const IRInst& newer, const IRInst& older) {
  const ChannelSet read = reader.source(i).swizzle.components();
  if (read.empty()) return false;
  // Walks the chain of previous values; running off its end before `older` answers false. If
  // `newer` writes only w over `older`, a read of xy passes through, while a read of xw does not.
  for (const IRInst* link = &newer; link != &older; link = link->prevValue()) {
    if (!link || read.meets(link->writtenChannels())) return false;
  }
  return true;
}

// Starts one link below `newer`, so an instruction does not reach itself.
bool ChainReaches(const IRInst& newer, const IRInst& older) {
  for (const IRInst* link = newer.prevValue(); link; link = link->prevValue()) {
    if (link == &older) return true;
  }
  return false;
}

// `d` and `e` are the definitions the operands would read after pairing, which may not be the ones
// they read now. Swizzles are not compared, because pairing joins them instead of requiring them
// to match.
bool SameOperandForm(const IRInst& a, int i, const IRInst& b, int j, const IRInst& d, const IRInst& e) {
  const IROperand &x = a.source(i), &y = b.source(j);
  return d.clamp == e.clamp && d.resultShift == e.resultShift && x.neg == y.neg && x.abs == y.abs &&
         a.sourceIndexing(i) == b.sourceIndexing(j) && a.sourceTag(i) == b.sourceTag(j);
}

}  // namespace

void PresubToAlu(IRInst& presub) {
  LiteralPool& literals = presub.graph().literals;
  const WriteMask mask = presub.dest.mask;
  const IROperand a = presub.source(1);
  switch (presub.op()) {
    // (-x + 0.5) * 2.
    case Op::IR_PRESUB_BX2NEG:
      // With x = 0.25 the multiply-add gives -0.25 * 1.0 + 0.5 = 0.25, and the raised result shift
      // doubles it to 0.5, which is 1 - 2x.
      presub.rebuildAs(Op::MULADD_V, {a.negated(), literals.operandFor(1.0f), literals.operandFor(0.5f)});
      presub.resultShift = static_cast<int8_t>(presub.resultShift + 1);
      break;
    case Op::IR_PRESUB_SUB: presub.rebuildAs(Op::ADD_V, {a, presub.source(2).negated()}); break;
    case Op::IR_PRESUB_ADD: presub.rebuildAs(Op::ADD_V, {a, presub.source(2)}); break;
    case Op::IR_PRESUB_INVERT: presub.rebuildAs(Op::ADD_V, {a.negated(), literals.operandFor(1.0f)}); break;
    // Any other opcode leaves here, before its destination is touched.
    default: return;
  }
  presub.setDest(RegFile::Temp, presub.id(), mask);
}

IRInst* ClonePresubBefore(IRInst& inst) {
  if (!inst.isPresubOp()) return &inst;
  IRInst* copy = inst.clone();
  inst.block()->insertBefore(&inst, copy);
  return copy;
}

void CopyPresubReads(IRInst& reader, int last) {
  for (int i = 1; i <= last; ++i) {
    // A pre-subtract read by two of the sources is cloned once for each.
    IRInst* presub = reader.sourceDef(i);
    if (!presub || !presub->isPresubOp()) continue;
    IRInst* own = presub->clone();
    own->dest.number = own->id();
    presub->block()->insertBefore(presub, own);
    reader.setSourceDef(i, own);
  }
}

// Compares opcode and definitions only; modifiers and swizzles are left to SameOperandForm and
// PresubChannelsAgree.
bool SamePresub(const IRInst& a, const IRInst& b) {
  if (!a.isPresubOp() || !b.isPresubOp() || a.op() != b.op() || a.numSources() != b.numSources()) return false;
  return a.sourceDef(1) == b.sourceDef(1) && (a.numSources() != 2 || a.sourceDef(2) == b.sourceDef(2));
}

bool IsSameOrEquivalentPresub(const IRInst& a, const IRInst& b) { return &a == &b || SamePresub(a, b); }

// Not the negation of SamePresub: with a null or an ordinary instruction on either side, both
// answer false.
bool PresubsDiffer(const IRInst* a, const IRInst* b) {
  if (!a || !b || !a->isPresubOp() || !b->isPresubOp()) return false;
  if (a->op() != b->op() || a->numSources() != b->numSources()) return true;
  for (int i = 1; i <= a->numSources(); ++i) {
    if (a->sourceDef(i) != b->sourceDef(i)) return true;
  }
  return false;
}

void MergePresubChannels(IRInst& presub, const IRInst& other) {
  presub.dest.mask = presub.dest.mask.enabled(other.writtenChannels());
  for (int i = 1; i <= presub.numSources() && i <= other.numSources(); ++i) {
    Swizzle& swizzle = presub.source(i).swizzle;
    for (int c = 0; c < kChannels; ++c) {
      // Only unused positions are filled, so a channel that both compute keeps this instruction's
      // own read. For example, (x, y, unused, unused) joined with (unused, unused, z, w) becomes
      // xyzw.
      if (swizzle[c] == Swizzle::kUnused) swizzle.set(c, other.source(i).swizzle[c]);
    }
  }
}

bool PresubChannelsAgree(const IRInst& presub, const IRInst& other) {
  for (int c : presub.writtenChannels() & other.writtenChannels()) {
    for (int i = 1; i <= presub.numSources() && i <= other.numSources(); ++i) {
      if (presub.source(i).swizzle[c] != other.source(i).swizzle[c]) return false;
    }
  }
  return true;
}

bool IsFusableMulAdd(const IRInst& add, bool singleUse) {
  if (!add.is(Op::ADD_V)) return false;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* mul = add.sourceDef(i);
    // A fused multiply-add has no separate product left to take an absolute value, clamp or shift.
    // A negated product passes, since -(a * b) equals (-a) * b.
    if (!mul || !mul->is(Op::MUL_V) || add.source(i).abs || mul->hasResultModifier()) continue;
    // A channel the product does not write would come from its previous value, which the
    // multiply-add would not read.
    if (!mul->writtenChannels().covers(add.sourceComponentsRead(i, add.writtenChannels()))) continue;
    if (!singleUse || mul->hasSingleFreeUse()) return true;
  }
  return false;
}

bool OperandsPairable(IRInst& a, int i, IRInst& b, int j, bool apply, bool& converted) {
  IRInst* d = a.sourceDef(i);
  IRInst* e = b.sourceDef(j);
  if (!d || !e) return false;
  if (!IsSameOrEquivalentPresub(*d, *e)) {
    if (d->isPresubOp() && e->isPresubOp()) return false;
    if (d->isPresubOp() || e->isPresubOp()) {
      const bool convertA = e->isPresubOp();
      IRInst& user = convertA ? a : b;
      const int source = convertA ? i : j;
      // Just one side is a pre-subtract, so the target is asked to turn the other side's source
      // into one, which must then match in opcode and definitions.
      IRInst* made = a.graph().target().combineInstructions(user, source, *user.sourceDef(source), apply);
      if (!made || !made->isPresubOp() || !SamePresub(*made, convertA ? *e : *d)) return false;
      converted |= convertA;
      (convertA ? d : e) = made;
    } else if (ChainReaches(*d, *e) && ReadsPassedThrough(a, i, *d, *e)) {
      // (a, i) reads channels that d passes through from e: both can read e.
      if (!SameOperandForm(a, i, b, j, *e, *e)) return false;
      if (apply) a.setSourceDef(i, e);
      return true;
    } else if (ChainReaches(*e, *d) && ReadsPassedThrough(b, j, *e, *d)) {
      // Passing `d` twice makes the clamp and shift comparison hold trivially: both operands will
      // read that one definition, so only their own modifiers, indexing and tags matter.
      if (!SameOperandForm(a, i, b, j, *d, *d)) return false;
      if (apply) b.setSourceDef(j, d);
      return true;
    } else {
      return false;
    }
  }
  return SameOperandForm(a, i, b, j, *d, *e);
}

Swizzle ConcatSwizzleComponents(const IRInst& a, int i, const IRInst& b, int j) {
  Swizzle result = Swizzle::unused();
  int next = 0;
  for (const IROperand* operand : {&a.source(i), &b.source(j)}) {
    for (int c = 0; c < kChannels && next < kChannels; ++c) {
      // Gaps close up: (x, unused, z, unused) followed by (unused, y, unused, unused) gives (x, z,
      // y, unused). Once four positions are filled, further components are dropped.
      if (operand->swizzle[c] < Swizzle::kUnused) result.set(next++, operand->swizzle[c]);
    }
  }
  return result;
}

bool AcceptsPairedSwizzle(Swizzle swizzle, const IRInst* def, bool converted) {
  const TargetCompiler& target = def->graph().target();
  // `converted` stands in for a trial conversion, where `def` can still be the ordinary
  // instruction although the operand would become a pre-subtract.
  if (!def->isPresubOp() && !converted) return target.isNativeSwizzle(swizzle);
  return target.isReplicatedAlphaSwizzle(swizzle);
}

bool CanPairInstructions(IRInst& x, IRInst& y, Swizzle& first, Swizzle& second, bool& direct) {
  bool convertedFirst = false, convertedSecond = false;
  const bool p11 = OperandsPairable(x, 1, y, 1, false, convertedFirst);
  const bool p12 = OperandsPairable(x, 1, y, 2, false, convertedFirst);
  const bool p22 = OperandsPairable(x, 2, y, 2, false, convertedSecond);
  const bool p21 = OperandsPairable(x, 2, y, 1, false, convertedSecond);
  direct = p11 && p22;
  // The straight pairing wins when both fit. On a false return, the output arguments may already
  // have been overwritten.
  if (!direct && !(p12 && p21)) return false;
  const int yFirst = direct ? 1 : 2, ySecond = direct ? 2 : 1;
  const auto accepted = [&](Swizzle a, Swizzle b) {
    return AcceptsPairedSwizzle(a, x.sourceDef(1), convertedFirst) &&
           AcceptsPairedSwizzle(b, x.sourceDef(2), convertedSecond);
  };
  first = ConcatSwizzleComponents(x, 1, y, yFirst);
  second = ConcatSwizzleComponents(x, 2, y, ySecond);
  if (!accepted(first, second)) {
    // The order of joining can decide acceptance: w then xyz gives wxyz, the reverse xyzw. Both
    // sources swap together, so that each position still takes both operands from the same
    // instruction.
    first = ConcatSwizzleComponents(y, yFirst, x, 1);
    second = ConcatSwizzleComponents(y, ySecond, x, 2);
    if (!accepted(first, second)) return false;
  }
  // The earlier calls only tested; the reads change here, after the last point of refusal. The
  // conversion flags have already served their purpose.
  bool ignored = false;
  OperandsPairable(x, 1, y, yFirst, true, ignored);
  OperandsPairable(x, 2, y, ySecond, true, ignored);
  return true;
}

}  // namespace vek::sc
