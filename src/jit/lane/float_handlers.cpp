// Float handlers built from a few generators: the address-register move, normalisation, reflection, sign,
// division and the roundings to whole numbers.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/lane/sign_folding.h"
#include "jit/lane/translator.h"
#include "jit/state.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

/// A temporary that no program uses: macro expansions keep intermediate values there.
JitOperandWord ScratchTemp(const JitTranslator& t, uint32_t n) {
  return JitOperandWord::Make(kTempFile, t.state->limits.tempRegCount - 32 + n);
}

/// `value` becomes the mask of lanes where it relates so to 0.0.
void CompareWithZero(JitTranslator& t, LaneOperand& value, il::Relation relation) {
  t.generators.compareMask(t, value, PoolOperand(t, PoolEntry::Zero), relation);
}

/// `mova` writes the address register, which holds the floor of each lane (of the value plus a half when it rounds).
void LaneMova(JitTranslator& t, const IlInstruction& ins) {
  const bool rounds = ins.control & il::kMovaRounds;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    if (rounds) LaneOp(t, VecOp::Add, r, Pool(t, PoolEntry::Half));
    return true;
  });
}

/// a.c times the inverse length of a.xyz (or a.xyzw), with the zero-operand constant for a zero vector.
void LaneNrm(JitTranslator& t, const IlInstruction& ins) {
  const bool four = il::ZeroControl::from(ins.control).fourComponents;
  LaneOperand atZero;
  LoadZeroOpConstant(t, ins, atZero);
  LaneOperand s;
  bool any = false;
  for (unsigned p = 0; p < (four ? 4u : 3u); ++p) {
    LaneOperand a;
    if (!LoadLaneSource(t, ins, 0, p, a)) return EndInstruction(t);
    BindLaneDestination(t, a);
    LaneOp(t, VecOp::Mul, a, a);
    s = any ? FoldedSum(t, s, a) : a;
    any = true;
  }
  LaneOperand nonzero = ScratchLane(t);
  LaneOp(t, VecOp::Move, nonzero, s);
  t.generators.reciprocalSqrt(t, s);
  CompareWithZero(t, nonzero, il::Relation::NotEqual);
  KeepWhere(t, s, nonzero, atZero);
  Release(t, nonzero);
  const uint32_t key = JitDecodeOperand(*t.state, ScratchTemp(t, 3));
  AttachRegisterToKey(t.regs(), s, key);
  CombineEachComponent(t, ins, 0, key, VecOp::Mul);
}

/// k a - 2 dot4(a, b) b, with k = dot4(b, b) when the control asks for it and 1 otherwise.
void LaneReflect(JitTranslator& t, const IlInstruction& ins) {
  IlInstruction dot = ins;
  dot.opcode = Opcode::Dp4;
  dot.dest = {};
  dot.dest.operand = ScratchTemp(t, 0);
  dot.dest.modes = {il::WriteMode::Write, il::WriteMode::Keep, il::WriteMode::Keep, il::WriteMode::Keep};
  t.handlers[static_cast<unsigned>(Opcode::Dp4)](t, dot);
  const bool unnormalized = ins.control & il::kReflectUnnormalized;
  if (unnormalized) {
    IlInstruction square = dot;
    square.dest.operand = ScratchTemp(t, 1);
    square.source[0] = ins.source[1];
    t.handlers[static_cast<unsigned>(Opcode::Dp4)](t, square);
  }
  const auto scratch = [&](uint32_t n) {
    LaneOperand o;
    o.il = ScratchTemp(t, n);
    LookupCachedSource(t.regs(), o);
    return o;
  };
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    BindLaneDestination(t, r);
    BindLaneDestination(t, b);
    if (unnormalized) {
      LaneOperand k = scratch(1);
      LaneOp(t, VecOp::Mul, r, k);
      Release(t, k);
    }
    LaneOperand d = scratch(0);
    BindLaneDestination(t, d);
    LaneOp(t, VecOp::Mul, d, Pool(t, PoolEntry::MinusOne));
    LaneOp(t, VecOp::Add, d, d);
    LaneOp(t, VecOp::Mul, d, b);
    LaneOp(t, VecOp::Add, r, d);
    Release(t, d, b);
    return true;
  });
}

/// +1.0 or -1.0 by the sign, and 0.0 for either zero.
void LaneSgn(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    LaneOperand nonzero = ScratchLane(t);
    LaneOp(t, VecOp::Move, nonzero, r);
    CompareWithZero(t, nonzero, il::Relation::NotEqual);
    SignedOne(t, r);
    LaneOp(t, VecOp::And, r, nonzero);
    Release(t, nonzero);
    return true;
  });
}

/// a / b where b is not zero; else the zero-operand constant with a's sign, or the default NaN for 0 / 0 in the
/// float mode.
void LaneDiv(JitTranslator& t, const IlInstruction& ins) {
  LaneOperand atZero;
  LoadZeroOpConstant(t, ins, atZero);
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b;
    if (!LoadLaneSource(t, ins, 0, c, r) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    BindLaneDestination(t, r, &b, true);
    LaneOperand nonzero = ScratchLane(t), fallback = ScratchLane(t);
    LaneOp(t, VecOp::Move, nonzero, b);
    CompareWithZero(t, nonzero, il::Relation::NotEqual);
    // The fallback carries the dividend's sign: a set sign bit on anything but zero.
    LaneOp(t, VecOp::Move, fallback, r);
    CompareWithZero(t, fallback, il::Relation::NotEqual);
    LaneOp(t, VecOp::And, fallback, r);
    LaneOp(t, VecOp::And, fallback, Pool(t, PoolEntry::SignMask));
    LaneOp(t, VecOp::Or, fallback, atZero);
    if (t.nanAware) {
      LaneOperand zeros = ScratchLane(t);
      LaneOp(t, VecOp::Move, zeros, r);
      CompareWithZero(t, zeros, il::Relation::Equal);
      Emit(t, Op::AndNot, zeros, fallback);
      LaneOp(t, VecOp::Move, fallback, r);
      CompareWithZero(t, fallback, il::Relation::Equal);
      LaneOp(t, VecOp::And, fallback, Pool(t, PoolEntry::DefaultNan));
      LaneOp(t, VecOp::Or, fallback, zeros);
      Release(t, zeros);
    }
    gen::GenDivide(t, r, b);
    KeepWhere(t, r, nonzero, fallback);
    Release(t, nonzero, fallback, b);
    return true;
  });
}

/// The roots and reciprocals, correctly rounded as the interpreter computes them.
enum class Root : uint8_t { Reciprocal, ReciprocalRoot, SquareRoot };

void LaneRootOf(JitTranslator& t, const IlInstruction& ins, LaneOperand& r, Root kind) {
  BindLaneDestination(t, r);
  switch (kind) {
    case Root::SquareRoot: {
      // A zero keeps its sign; below zero and NaN give the default NaN.
      LaneOperand valid = ScratchLane(t);
      LaneOp(t, VecOp::Move, valid, r);
      gen::GenComparePredicate(t, valid, Pool(t, PoolEntry::Zero), gen::kPredicateNotLess);
      gen::GenSquareRoot(t, r);
      KeepWhere(t, r, valid, Pool(t, PoolEntry::DefaultNan));
      Release(t, valid);
      break;
    }
    default: {
      // Where the operand is zero, the zero-operand constant.
      LaneOperand zero = ScratchLane(t);
      LaneOp(t, VecOp::Move, zero, r);
      CompareWithZero(t, zero, il::Relation::Equal);
      LaneOperand atZero;
      LoadZeroOpConstant(t, ins, atZero);
      // The two-lane estimate takes the magnitude's root; below zero the root is the default NaN.
      LaneOperand negative;
      if (kind == Root::ReciprocalRoot && t.twoLanes()) {
        negative = ScratchLane(t);
        LaneOp(t, VecOp::Move, negative, r);
        CompareWithZero(t, negative, il::Relation::Less);
      }
      if (kind == Root::Reciprocal)
        t.generators.reciprocal(t, r);
      else
        t.generators.reciprocalSqrt(t, r);
      if (negative.isRegister()) {
        LaneOperand nan = ScratchLane(t);
        LaneOp(t, VecOp::Move, nan, negative);
        LaneOp(t, VecOp::And, nan, Pool(t, PoolEntry::DefaultNan));
        Emit(t, Op::AndNot, negative, r);
        LaneOp(t, VecOp::Or, negative, nan);
        LaneOp(t, VecOp::Move, r, negative);
        Release(t, nan, negative);
      }
      LaneOperand keep = ScratchLane(t);
      LaneOp(t, VecOp::Move, keep, zero);
      Emit(t, Op::AndNot, keep, r);
      LaneOp(t, VecOp::And, zero, atZero);
      LaneOp(t, VecOp::Or, keep, zero);
      LaneOp(t, VecOp::Move, r, keep);
      Release(t, keep, zero);
      break;
    }
  }
}

template <Root Kind>
void LaneScalarRoot(JitTranslator& t, const IlInstruction& ins) {
  ForTheWPlace(t, ins, [&](LaneOperand& r) { LaneRootOf(t, ins, r, Kind); });
}

template <Root Kind>
void LaneVectorRoot(JitTranslator& t, const IlInstruction& ins) {
  ForEachSourceComponent(t, ins, [&](LaneOperand& r) { LaneRootOf(t, ins, r, Kind); });
}

void LaneFtoi(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    gen::GenFloatToInt(t, r);
    return true;
  });
}

void LaneItof(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r, DataKind::Integer)) return false;
    BindLaneDestination(t, r);
    IntOp(t, Op::Cvtdq2ps, r, r);
    return true;
  });
}

/// Truncation to an unsigned word: 0 for what is not above zero (NaN too), all ones from 2^32 on; from 2^31 on the
/// conversion takes the value less 2^31 and sets the top bit.
void LaneFtou(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    r.kind = ConstKind::Ordinary;
    LaneOperand above = ScratchLane(t), high = ScratchLane(t), over = ScratchLane(t), upper = ScratchLane(t);
    LaneOp(t, VecOp::Move, above, Pool(t, PoolEntry::Zero));
    gen::GenComparePredicate(t, above, r.where, gen::kPredicateLess);
    LaneOp(t, VecOp::Move, high, Pool(t, PoolEntry::F2Pow31Word));
    gen::GenComparePredicate(t, high, r.where, gen::kPredicateLessEqual);
    LaneOp(t, VecOp::Move, over, Pool(t, PoolEntry::UintMaxFloat));
    gen::GenComparePredicate(t, over, r.where, gen::kPredicateLess);
    LaneOp(t, VecOp::Move, upper, r);
    LaneOp(t, VecOp::Sub, upper, Pool(t, PoolEntry::F2Pow31Word));
    IntOp(t, Op::Cvttps2dq, upper, upper);
    IntOp(t, Op::Pxor, upper, Pool(t, PoolEntry::SignMask));
    IntOp(t, Op::Cvttps2dq, r, r);
    IntOp(t, Op::Pand, upper, high);
    IntOp(t, Op::Pandn, high, r);
    IntOp(t, Op::Por, high, upper);
    IntOp(t, Op::Por, high, over);
    IntOp(t, Op::Pand, high, above);
    LaneOp(t, VecOp::Move, r, high);
    Release(t, above, high, over, upper);
    return true;
  });
}

/// An unsigned word to the nearest float: its high and low halves convert exactly, and their sum rounds once.
void LaneUtof(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r, DataKind::Integer)) return false;
    BindLaneDestination(t, r);
    r.kind = ConstKind::Ordinary;
    LaneOperand low = ScratchLane(t), scale = ScratchLane(t);
    LaneOp(t, VecOp::Move, low, r);
    IntOp(t, Op::PslldImm, low, kNoOperand, 16);
    IntOp(t, Op::PsrldImm, low, kNoOperand, 16);
    IntOp(t, Op::PsrldImm, r, kNoOperand, 16);
    IntOp(t, Op::Cvtdq2ps, r, r);
    IntOp(t, Op::Cvtdq2ps, low, low);
    gen::BroadcastImmediate(t, scale, 0x47800000);  // 65536.0
    LaneOp(t, VecOp::Mul, r, scale);
    LaneOp(t, VecOp::Add, r, low);
    Release(t, low, scale);
    return true;
  });
}

template <gen::Rounding Mode>
void LaneRound(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, c, r)) return false;
    BindLaneDestination(t, r);
    gen::GenRound(t, r, Mode);
    return true;
  });
}

}  // namespace

void InstallFloatHandlers(JitTranslator& t) {
  const auto set = [&](Opcode opcode, LaneHandler handler) { t.handlers[static_cast<unsigned>(opcode)] = handler; };
  set(Opcode::Mova, LaneMova);
  set(Opcode::Nrm, LaneNrm);
  set(Opcode::Reflect, LaneReflect);
  set(Opcode::Sgn, LaneSgn);
  set(Opcode::Div, LaneDiv);
  set(Opcode::FToI, LaneFtoi);
  set(Opcode::IToF, LaneItof);
  set(Opcode::FToU, LaneFtou);
  set(Opcode::UToF, LaneUtof);
  set(Opcode::Rcp, LaneScalarRoot<Root::Reciprocal>);
  set(Opcode::Rsq, LaneScalarRoot<Root::ReciprocalRoot>);
  set(Opcode::Sqrt, LaneScalarRoot<Root::SquareRoot>);
  set(Opcode::SqrtVec, LaneVectorRoot<Root::SquareRoot>);
  set(Opcode::Flr, LaneRound<gen::Rounding::Floor>);
  set(Opcode::RoundNegInf, LaneRound<gen::Rounding::Floor>);
  set(Opcode::Ceil, LaneRound<gen::Rounding::Ceiling>);
  set(Opcode::RoundPlusInf, LaneRound<gen::Rounding::Ceiling>);
  set(Opcode::Trunc, LaneRound<gen::Rounding::Zero>);
  set(Opcode::RoundZero, LaneRound<gen::Rounding::Zero>);
  set(Opcode::RoundNearest, LaneRound<gen::Rounding::NearestEven>);
}

}  // namespace vek::jit
