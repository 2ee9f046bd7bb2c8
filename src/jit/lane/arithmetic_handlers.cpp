// The elementwise handlers: sums, products, selections, the cross product and the moves. Pending negations and the
// constants 0, 1 and -1 of their sources fold into the choice of instructions.
#include "jit/gen/math.h"
#include "jit/lane/sign_folding.h"
#include "jit/lane/translator.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

/// a + b, or a - b: the subtrahend's negation comes after all of its own modifiers.
template <bool Difference>
void LaneSum(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand a, b;
    if (!LoadLaneSource(t, ins, 0, c, a) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    if (Difference) b.negate = !b.negate;
    r = FoldedSum(t, a, b);
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    return true;
  });
}

void LaneMul(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand a, b;
    if (!LoadLaneSource(t, ins, 0, c, a) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    r = FoldedProduct(t, a, b, il::IeeeProducts(ins.control));
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    return true;
  });
}

void LaneMad(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand a, b, addend;
    if (!LoadLaneSource(t, ins, 0, c, a) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    const LaneOperand p = FoldedProduct(t, a, b, il::IeeeProducts(ins.control));
    if (!LoadLaneSource(t, ins, 2, c, addend)) return false;
    r = FoldedSum(t, p, addend);
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    return true;
  });
}

/// a * b + (1 - a) * c, as a * (b - c) + c.
void LaneLrp(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand a, b, third;
    if (!LoadLaneSource(t, ins, 1, c, b) || !LoadLaneSource(t, ins, 2, c, third)) return false;
    LaneOperand negated = third;
    negated.negate = !negated.negate;
    LaneOperand difference = FoldedSum(t, b, negated);
    if (!LoadLaneSource(t, ins, 0, c, a)) return false;
    LaneOperand product = FoldedProduct(t, difference, a);
    // The difference may have overwritten the third source's register: it is read again.
    if (!LoadLaneSource(t, ins, 2, c, third)) return false;
    r = FoldedSum(t, product, third);
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    return true;
  });
}

void LaneAbs(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    r.negate = false;
    BindLaneDestination(t, r);
    r.kind = ConstKind::Ordinary;
    LaneOp(t, VecOp::And, r, Pool(t, PoolEntry::AbsMask));
    return true;
  });
}

template <bool Maximum>
void LaneMinMax(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    BindLaneDestination(t, r, &b);
    LaneMinMaxCore(t, r, b, Maximum, il::NumbersBeatNan(ins.control));
    Release(t, b);
    return true;
  });
}

void LaneClamp(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand low, high;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, low) || !LoadLaneSource(t, ins, 2, c, high))
      return false;
    BindLaneDestination(t, r);
    LaneOp(t, VecOp::Max, r, low);
    LaneOp(t, VecOp::Min, r, high);
    return true;
  });
}

/// r := mask ? b : c, where the mask is all ones or all zeros per lane.
void Select(JitTranslator& t, LaneOperand& mask, const LaneOperand& b, const LaneOperand& c) {
  LaneOperand keep = ScratchLane(t);
  LaneOp(t, VecOp::Move, keep, mask);
  Emit(t, t.twoLanes() ? Op::AndNot : Op::Andnps, keep, c);
  LaneOp(t, VecOp::And, mask, b);
  LaneOp(t, VecOp::Or, mask, keep);
  Release(t, keep);
}

constexpr PoolEntry kCompareConstants[] = {PoolEntry::Zero, PoolEntry::Half, PoolEntry::One, PoolEntry::MinusHalf,
                                           PoolEntry::MinusOne};

/// b where a relates to the control's constant, else c.
void LaneCmp(JitTranslator& t, const IlInstruction& ins) {
  const il::CompareControl compare = il::CompareControl::from(ins.control);
  const auto against = static_cast<unsigned>(compare.against);
  if (static_cast<unsigned>(compare.relation) > 5 || against >= std::size(kCompareConstants)) return t.refuse();
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b, third;
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    t.generators.compareMask(t, r, PoolOperand(t, kCompareConstants[against]), compare.relation);
    if (!LoadLaneSource(t, ins, 1, c, b) || !LoadLaneSource(t, ins, 2, c, third)) return false;
    Select(t, r, b, third);
    Release(t, b, third);
    return true;
  });
}

/// b where a is not zero; the other lanes keep the destination, as if they were disabled.
void LaneCmov(JitTranslator& t, const IlInstruction& instruction) {
  IlInstruction ins = instruction;
  ins.dest.shift = il::Shift::None;
  ins.dest.saturate = false;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    t.generators.compareMask(t, r, PoolOperand(t, PoolEntry::Zero), il::Relation::NotEqual);
    if (!LoadLaneSource(t, ins, 1, c, b)) return false;
    LaneOperand old;
    old.il = ins.dest.operand.withComponent(c);
    if (ins.dest.relative != JitRelative::None) return t.refuse(), false;
    // Scale and saturation reach only the lanes that take b; the others keep their value as stored.
    BindLaneDestination(t, b);
    ApplyDestModifiers(t, instruction, b);
    LookupCachedSource(t.regs(), old);
    Select(t, r, b, old);
    Release(t, b, old);
    return true;
  });
}

void LaneCmovLogical(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b, third;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b) || !LoadLaneSource(t, ins, 2, c, third))
      return false;
    BindLaneDestination(t, r);
    // A mask of the lanes whose bits are not all zero: the logical test reads integers.
    LaneOperand zero = ScratchLane(t);
    IntOp(t, Op::Pxor, zero, zero);
    IntOp(t, Op::Pcmpeqd, r, zero);
    Release(t, zero);
    Select(t, r, third, b);
    Release(t, b, third);
    return true;
  });
}

void LaneCrs(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  constexpr unsigned kPairs[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = DestComponentMode(ins, c);
    if (mode == il::WriteMode::Zero || mode == il::WriteMode::One) {
      StoreLaneConstant(t, ins, mode == il::WriteMode::One, c);
      continue;
    }
    if (mode != il::WriteMode::Write || c == 3) continue;
    LaneOperand a1, b2, a2, b1;
    const unsigned i = kPairs[c][0], j = kPairs[c][1];
    if (!LoadLaneSource(t, ins, 0, i, a1) || !LoadLaneSource(t, ins, 1, j, b2)) break;
    const LaneOperand p1 = FoldedProduct(t, a1, b2);
    if (!LoadLaneSource(t, ins, 0, j, a2) || !LoadLaneSource(t, ins, 1, i, b1)) break;
    LaneOperand p2 = FoldedProduct(t, a2, b1);
    p2.negate = !p2.negate;
    LaneOperand r = FoldedSum(t, p1, p2);
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    StoreLaneResult(t, ins, r, 1u << c);
    for (LaneRegisterEntry& entry : t.regs().entries) entry.uses = 0;
  }
  EndInstruction(t);
}

void LaneDst(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    switch (c) {
      case 0:
        r = PoolOperand(t, PoolEntry::One);
        BindLaneDestination(t, r);
        return true;
      case 1: {
        t.flags |= kLazySign;
        LaneOperand a, b;
        if (!LoadLaneSource(t, ins, 0, 1, a) || !LoadLaneSource(t, ins, 1, 1, b)) return false;
        r = FoldedProduct(t, a, b);
        if (!r.isRegister()) BindLaneDestination(t, r);
        ApplyPendingNegate(t, r);
        t.flags &= ~uint32_t{kLazySign};
        return true;
      }
      case 2:
        if (!LoadLaneSource(t, ins, 0, 2, r)) return false;
        BindLaneDestination(t, r);
        return true;
      default:
        if (!LoadLaneSource(t, ins, 1, 3, r)) return false;
        BindLaneDestination(t, r);
        return true;
    }
  });
}

/// 1.0 where a relates to b, else 0.0; a relation past the six writes nothing.
void LaneSet(JitTranslator& t, const IlInstruction& ins) {
  const auto relation = static_cast<unsigned>(ins.control & 7);
  if (relation > 5) return EndInstruction(t);
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    BindLaneDestination(t, r);
    t.generators.compareMask(t, r, b, static_cast<il::Relation>(relation));
    LaneOp(t, VecOp::And, r, Pool(t, PoolEntry::One));
    Release(t, b);
    return true;
  });
}

/// All ones where a relates to b, else zero.
template <il::Relation Relation>
void LaneCompare(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    BindLaneDestination(t, r);
    t.generators.compareMask(t, r, b, Relation);
    Release(t, b);
    return true;
  });
}

void LaneFrc(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    t.generators.fraction(t, r);
    return true;
  });
}

void LaneMov(JitTranslator& t, const IlInstruction& ins) {
  if (t.generators.swizzleSelect && t.generators.swizzleSelect(t, ins)) return EndInstruction(t);
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    return true;
  });
}

}  // namespace

void ZeroWinsMul(JitTranslator& t, LaneOperand& a, const LaneOperand& b) {
  const LaneOperand zero = PoolOperand(t, PoolEntry::Zero);
  const Op andNot = t.twoLanes() ? Op::AndNot : Op::Andnps;
  // The product goes through a scratch register and comes back, so that no more than one is needed.
  LaneOperand product = ScratchLane(t);
  LaneOp(t, VecOp::Move, product, a);
  t.generators.compareMask(t, product, zero, il::Relation::Equal);
  LaneOp(t, VecOp::Mul, a, b);
  Emit(t, andNot, product, a);
  LaneOp(t, VecOp::Move, a, b);
  t.generators.compareMask(t, a, zero, il::Relation::Equal);
  Emit(t, andNot, a, product);
  Release(t, product);
}

LaneOperand FoldedProduct(JitTranslator& t, LaneOperand a, LaneOperand b, bool ieee) {
  if (a.kind == ConstKind::Zero) {
    a.negate = false;
    return a;
  }
  if (b.kind == ConstKind::Zero) {
    b.negate = false;
    return b;
  }
  // A factor of 1 or -1 leaves the other factor, its sign folded.
  const auto unit = [](const LaneOperand& one, const LaneOperand& other, LaneOperand& out) {
    if (one.kind != ConstKind::One && one.kind != ConstKind::MinusOne) return false;
    out = other;
    out.negate = other.negate != (one.negate != (one.kind == ConstKind::MinusOne));
    return true;
  };
  LaneOperand folded;
  if (unit(b, a, folded) || unit(a, b, folded)) return folded;
  BindLaneDestination(t, a);
  ieee ? LaneOp(t, VecOp::Mul, a, b) : ZeroWinsMul(t, a, b);
  a.negate = a.negate != b.negate;
  a.kind = ConstKind::Ordinary;
  Release(t, b);
  return a;
}

LaneOperand FoldedSum(JitTranslator& t, LaneOperand a, LaneOperand b) {
  if (a.kind == ConstKind::Zero) return b;
  if (b.kind == ConstKind::Zero) return a;
  if (a.negate == b.negate) {
    BindLaneDestination(t, a);
    LaneOp(t, VecOp::Add, a, b);
    a.kind = ConstKind::Ordinary;
    Release(t, b);
    return a;
  }
  // The operand that carries no negation receives the difference.
  LaneOperand& plain = a.negate ? b : a;
  LaneOperand& negated = a.negate ? a : b;
  BindLaneDestination(t, plain);
  LaneOp(t, VecOp::Sub, plain, negated);
  plain.negate = false;
  plain.kind = ConstKind::Ordinary;
  Release(t, negated);
  return plain;
}

void LaneMinMaxCore(JitTranslator& t, LaneOperand& r, const LaneOperand& s, bool maximum, bool numbersWin) {
  if (!t.nanAware && !numbersWin) {
    LaneOp(t, maximum ? VecOp::Max : VecOp::Min, r, s);
    return;
  }
  // A NaN operand loses to a number.
  LaneOperand rIsNumber = ScratchLane(t), sIsNumber = ScratchLane(t), both = ScratchLane(t);
  LaneOp(t, VecOp::Move, rIsNumber, r);
  LaneOp(t, VecOp::Move, sIsNumber, s);
  gen::GenComparePredicate(t, rIsNumber, rIsNumber.where, gen::kPredicateEqual);
  gen::GenComparePredicate(t, sIsNumber, sIsNumber.where, gen::kPredicateEqual);
  LaneOp(t, VecOp::Move, both, rIsNumber);
  LaneOp(t, VecOp::And, both, sIsNumber);
  Emit(t, Op::AndNot, rIsNumber, s);
  Emit(t, Op::AndNot, sIsNumber, r);
  LaneOp(t, maximum ? VecOp::Max : VecOp::Min, r, s);
  LaneOp(t, VecOp::And, r, both);
  LaneOp(t, VecOp::Or, r, rIsNumber);
  LaneOp(t, VecOp::Or, r, sIsNumber);
  Release(t, rIsNumber, sIsNumber, both);
}

void CombineEachComponent(JitTranslator& t, const IlInstruction& ins, unsigned s, uint32_t key, VecOp op) {
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = DestComponentMode(ins, c);
    if (mode == il::WriteMode::Zero || mode == il::WriteMode::One)
      StoreLaneConstant(t, ins, mode == il::WriteMode::One, c);
    if (mode != il::WriteMode::Write) continue;
    LaneOperand r, by;
    if (!LoadLaneSource(t, ins, s, c, r)) break;
    BindLaneDestination(t, r);
    FindCachedOperand(t.regs(), key, by);
    LaneOp(t, op, r, by);
    Release(t, by);
    StoreLaneResult(t, ins, r, 1u << c);
    Release(t, r);
  }
  ForgetCachedKey(t.regs(), key);
  EndInstruction(t);
}

void InstallArithmeticHandlers(JitTranslator& t) {
  const auto set = [&](Opcode opcode, LaneHandler handler) { t.handlers[static_cast<unsigned>(opcode)] = handler; };
  set(Opcode::Abs, LaneAbs);
  set(Opcode::Add, LaneSum<false>);
  set(Opcode::Sub, LaneSum<true>);
  set(Opcode::Mul, LaneMul);
  set(Opcode::Mad, LaneMad);
  set(Opcode::Lrp, LaneLrp);
  set(Opcode::Max, LaneMinMax<true>);
  set(Opcode::Min, LaneMinMax<false>);
  set(Opcode::Clamp, LaneClamp);
  set(Opcode::Cmp, LaneCmp);
  set(Opcode::Cmov, LaneCmov);
  set(Opcode::CmovLogical, LaneCmovLogical);
  set(Opcode::Crs, LaneCrs);
  set(Opcode::Dst, LaneDst);
  set(Opcode::Frc, LaneFrc);
  set(Opcode::Set, LaneSet);
  set(Opcode::Eq, LaneCompare<il::Relation::Equal>);
  set(Opcode::Ne, LaneCompare<il::Relation::NotEqual>);
  set(Opcode::Ge, LaneCompare<il::Relation::GreaterEqual>);
  set(Opcode::Lt, LaneCompare<il::Relation::Less>);
  set(Opcode::Mov, LaneMov);
  set(Opcode::InvariantMov, LaneMov);
}

}  // namespace vek::jit
