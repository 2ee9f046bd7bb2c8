// The math generators: rounding, fraction, compare masks, reciprocals and the address-register conversion. Where
// the interpreter computes a correctly rounded value, these compute the same one.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

constexpr uint32_t kCmpEqual = 0, kCmpLess = 1, kCmpLessEqual = 2, kCmpNotEqual = 4, kCmpOrdered = 7;

const Mm mm0{0}, mm1{1};

/// Without SSE2 the four lanes convert two at a time through MM0 (lanes 0 and 1) and MM1 (lanes 2 and 3); `from` is
/// left with its high half in both halves.
void ToMmxWords(JitTranslator& t, Op convert, const LaneOperand& from) {
  JitEmitter& e = t.e();
  JitEmit(e, convert, mm0, from.where);
  JitEmit(e, Op::Movhlps, from.where, from.where);
  JitEmit(e, convert, mm1, from.where);
}

/// MM0 and MM1 back into the four lanes of `into`, as words.
void FromMmxWords(JitTranslator& t, const LaneOperand& into) {
  JitEmitter& e = t.e();
  const Operand transfer = Pool(t, PoolEntry::Transfer);
  JitEmit(e, Op::MovqMmx, transfer, mm0);
  JitEmit(e, Op::MovqMmx, Operand(At(ebx, transfer.disp + 8)), mm1);
  JitEmit(e, Op::Movaps, into.where, transfer);
}

/// The four lanes of `from`, as words, into MM0 and MM1.
void ToMmx(JitTranslator& t, const LaneOperand& from) {
  JitEmitter& e = t.e();
  const Operand transfer = Pool(t, PoolEntry::Transfer);
  JitEmit(e, Op::Movaps, transfer, from.where);
  JitEmit(e, Op::MovqMmx, mm0, transfer);
  JitEmit(e, Op::MovqMmx, mm1, Operand(At(ebx, transfer.disp + 8)));
}

/// Words in MM0 and MM1 converted to floats in the four lanes of `into`.
void FromMmxToFloats(JitTranslator& t, const LaneOperand& into) {
  JitEmitter& e = t.e();
  JitEmit(e, Op::Cvtpi2ps, into.where, mm1);
  JitEmit(e, Op::Movlhps, into.where, into.where);
  JitEmit(e, Op::Cvtpi2ps, into.where, mm0);
}

/// Each lane of `value`, rounded (or truncated) to a whole number, as a float in `whole`; exact below 2^31.
/// The packed-float conversion only truncates: to the nearest, half to even, the truncation moves one away from zero
/// where the rest is above a half, or is a half and the truncation odd.
void TwoLaneWholeNumbers(JitTranslator& t, LaneOperand& whole, const LaneOperand& value, bool nearest) {
  Emit(t, Op::Pf2id, whole, value);
  Emit(t, Op::Pi2fd, whole, whole);
  if (!nearest) return;
  LaneOperand rest = ScratchLane(t), step = ScratchLane(t), tie = ScratchLane(t);
  LaneOp(t, VecOp::Move, rest, value);
  LaneOp(t, VecOp::Sub, rest, whole);
  LaneOp(t, VecOp::And, rest, Pool(t, PoolEntry::AbsMask));
  LaneOp(t, VecOp::Move, step, whole);
  Emit(t, Op::Pf2id, step, step);
  Emit(t, Op::MmxPand, step, Pool(t, PoolEntry::IntOne));
  Emit(t, Op::MmxPcmpeqd, step, Pool(t, PoolEntry::IntOne));
  LaneOp(t, VecOp::Move, tie, rest);
  Emit(t, Op::Pfcmpeq, tie, Pool(t, PoolEntry::Half));
  LaneOp(t, VecOp::And, step, tie);
  Emit(t, Op::Pfcmpgt, rest, Pool(t, PoolEntry::Half));
  LaneOp(t, VecOp::Or, step, rest);
  // One, with the value's sign, where the truncation moves.
  LaneOp(t, VecOp::Move, rest, value);
  SignedOne(t, rest);
  LaneOp(t, VecOp::And, step, rest);
  LaneOp(t, VecOp::Add, whole, step);
  Release(t, rest, step, tie);
}

void WholeNumbers(JitTranslator& t, LaneOperand& whole, const LaneOperand& value, bool nearest) {
  if (t.twoLanes()) return TwoLaneWholeNumbers(t, whole, value, nearest);
  if (t.e().hasSse2()) {
    Emit(t, nearest ? Op::Cvtps2dq : Op::Cvttps2dq, whole, value);
    Emit(t, Op::Cvtdq2ps, whole, whole);
    return;
  }
  LaneOp(t, VecOp::Move, whole, value);
  ToMmxWords(t, nearest ? Op::Cvtps2pi : Op::Cvttps2pi, whole);
  FromMmxToFloats(t, whole);
}

/// Truncated words of each lane in place.
void TruncateToWords(JitTranslator& t, LaneOperand& value) {
  if (t.e().hasSse2()) return Emit(t, Op::Cvttps2dq, value, value);
  ToMmxWords(t, Op::Cvttps2pi, value);
  FromMmxWords(t, value);
}

}  // namespace

void GenRound(JitTranslator& t, LaneOperand& value, Rounding mode) {
  LaneOperand whole = ScratchLane(t), small = ScratchLane(t);
  WholeNumbers(t, whole, value, mode == Rounding::NearestEven);
  if (mode == Rounding::Floor || mode == Rounding::Ceiling) {
    // Truncation went the wrong way where it moved away from the direction asked for: step one back.
    LaneOperand step = ScratchLane(t);
    if (mode == Rounding::Floor) {
      LaneOp(t, VecOp::Move, step, value);
      t.generators.compareMask(t, step, whole, il::Relation::Less);
    } else {
      LaneOp(t, VecOp::Move, step, whole);
      t.generators.compareMask(t, step, value, il::Relation::Less);
    }
    LaneOp(t, VecOp::And, step, Pool(t, PoolEntry::One));
    LaneOp(t, mode == Rounding::Floor ? VecOp::Sub : VecOp::Add, whole, step);
    Release(t, step);
  }
  // Magnitudes of 2^24 and above, infinities and NaNs are whole: they keep their value.
  LaneOp(t, VecOp::Move, small, value);
  LaneOp(t, VecOp::And, small, Pool(t, PoolEntry::AbsMask));
  t.generators.compareMask(t, small, PoolOperand(t, PoolEntry::F2Pow24), il::Relation::Less);
  KeepWhere(t, whole, small, value);
  if (mode != Rounding::Zero) {
    // A whole number keeps the sign of what was rounded: -0.5 rounds up to -0.0.
    LaneOp(t, VecOp::Move, small, value);
    LaneOp(t, VecOp::And, small, Pool(t, PoolEntry::SignMask));
    LaneOp(t, VecOp::Or, whole, small);
  }
  LaneOp(t, VecOp::Move, value, whole);
  Release(t, whole, small);
}

void GenFraction(JitTranslator& t, LaneOperand& value) {
  LaneOperand floor = ScratchLane(t);
  LaneOp(t, VecOp::Move, floor, value);
  GenRound(t, floor, Rounding::Floor);
  LaneOp(t, VecOp::Sub, value, floor);
  Release(t, floor);
}

void GenCompareMask(JitTranslator& t, LaneOperand& a, const LaneOperand& b, il::Relation relation) {
  switch (relation) {
    case il::Relation::Equal: return Emit(t, Op::Cmpps, a, b, kCmpEqual);
    case il::Relation::NotEqual: return Emit(t, Op::Cmpps, a, b, kCmpNotEqual);
    case il::Relation::Less: return Emit(t, Op::Cmpps, a, b, kCmpLess);
    case il::Relation::LessEqual: return Emit(t, Op::Cmpps, a, b, kCmpLessEqual);
    case il::Relation::Greater:
    case il::Relation::GreaterEqual: {
      // a > b is b < a: a NaN on either side gives false, as the relation does.
      LaneOperand swapped = ScratchLane(t);
      LaneOp(t, VecOp::Move, swapped, b);
      Emit(t, Op::Cmpps, swapped, a, relation == il::Relation::Greater ? kCmpLess : kCmpLessEqual);
      LaneOp(t, VecOp::Move, a, swapped);
      Release(t, swapped);
      return;
    }
  }
}

void GenComparePredicate(JitTranslator& t, LaneOperand& a, Operand b, uint32_t predicate) {
  if (t.twoLanes()) return TwoLaneComparePredicate(t, a, b, predicate);
  Emit(t, Op::Cmpps, a, b, predicate);
}

void GenLaneMask(JitTranslator& t, const LaneOperand& mask, Gpr into) {
  JitEmit(t.e(), Op::Movmskps, into, mask.where);
}

void GenExp2Split(JitTranslator& t, LaneOperand& value, LaneOperand& fraction) {
  LaneOperand floor = ScratchLane(t), exponent = ScratchLane(t);
  LaneOp(t, VecOp::Move, floor, value);
  GenRound(t, floor, Rounding::Floor);
  LaneOp(t, VecOp::Move, exponent, floor);
  LaneOp(t, VecOp::Min, exponent, Pool(t, PoolEntry::F127));
  LaneOp(t, VecOp::Max, exponent, Pool(t, PoolEntry::MinusF127));
  LaneOp(t, VecOp::Sub, value, floor);
  LaneOp(t, VecOp::Move, fraction, value);
  // The biased exponent in the exponent field: -127 gives +0.0.
  if (t.e().hasSse2()) {
    Emit(t, Op::Cvttps2dq, exponent, exponent);
    Emit(t, Op::Paddd, exponent, Pool(t, PoolEntry::Int127));
    Emit(t, Op::PslldImm, exponent, kNoOperand, 23);
  } else {
    ToMmxWords(t, Op::Cvttps2pi, exponent);
    for (const Mm r : {mm0, mm1}) {
      JitEmit(t.e(), Op::MmxPaddd, r, Pool(t, PoolEntry::Int127));
      JitEmitFull(t.e(), Op::MmxPslldImm, r, kNoOperand, 23, 0);
    }
    FromMmxWords(t, exponent);
  }
  LaneOp(t, VecOp::Move, value, exponent);
  Release(t, floor, exponent);
}

void GenLogSplit(JitTranslator& t, LaneOperand& value, LaneOperand& mantissa) {
  LaneOp(t, VecOp::Move, mantissa, Pool(t, PoolEntry::MantissaMask));
  LaneOp(t, VecOp::And, mantissa, value);
  LaneOp(t, VecOp::Or, mantissa, Pool(t, PoolEntry::One));
  if (t.e().hasSse2()) {
    Emit(t, Op::PsrldImm, value, kNoOperand, 23);
    Emit(t, Op::Psubd, value, Pool(t, PoolEntry::Int127));
    Emit(t, Op::Cvtdq2ps, value, value);
    return;
  }
  ToMmx(t, value);
  for (const Mm r : {mm0, mm1}) {
    JitEmitFull(t.e(), Op::MmxPsrldImm, r, kNoOperand, 23, 0);
    JitEmit(t.e(), Op::MmxPsubd, r, Pool(t, PoolEntry::Int127));
  }
  FromMmxToFloats(t, value);
}

void GenReciprocal(JitTranslator& t, LaneOperand& value) {
  LaneOperand one = ScratchLane(t);
  LaneOp(t, VecOp::Move, one, Pool(t, PoolEntry::One));
  Emit(t, Op::Divps, one, value);
  LaneOp(t, VecOp::Move, value, one);
  Release(t, one);
}

void GenReciprocalSqrt(JitTranslator& t, LaneOperand& value) {
  Emit(t, Op::Sqrtps, value, value);
  GenReciprocal(t, value);
}

void GenDivide(JitTranslator& t, LaneOperand& value, const LaneOperand& divisor) {
  if (!t.twoLanes()) return Emit(t, Op::Divps, value, divisor);
  // Without a division, times the divisor's reciprocal.
  LaneOperand inverse = ScratchLane(t);
  LaneOp(t, VecOp::Move, inverse, divisor);
  t.generators.reciprocal(t, inverse);
  LaneOp(t, VecOp::Mul, value, inverse);
  Release(t, inverse);
}

void GenSquareRoot(JitTranslator& t, LaneOperand& value) {
  if (!t.twoLanes()) return Emit(t, Op::Sqrtps, value, value);
  // x times 1/sqrt(x); a zero keeps itself, where the product would be 0 times infinity.
  LaneOperand root = ScratchLane(t), zero = ScratchLane(t);
  LaneOp(t, VecOp::Move, root, value);
  t.generators.reciprocalSqrt(t, root);
  LaneOp(t, VecOp::Mul, root, value);
  LaneOp(t, VecOp::Move, zero, value);
  t.generators.compareMask(t, zero, PoolOperand(t, PoolEntry::Zero), il::Relation::Equal);
  KeepWhere(t, value, zero, root);
  Release(t, root, zero);
}

void GenAddressLoad(JitTranslator& t, LaneOperand& value, bool rounds) {
  if (rounds) LaneOp(t, VecOp::Add, value, Pool(t, PoolEntry::Half));
  GenRound(t, value, Rounding::Floor);
  GenFloatToInt(t, value);
}

/// The packed-float conversion truncates; what lies beyond the words is set apart, whatever the conversion gives.
void TwoLaneFloatToInt(JitTranslator& t, LaneOperand& value) {
  LaneOperand high = ScratchLane(t), low = ScratchLane(t), number = ScratchLane(t);
  LaneOp(t, VecOp::Move, high, Pool(t, PoolEntry::IntMaxFloat));
  t.generators.compareMask(t, high, value, il::Relation::Less);
  LaneOp(t, VecOp::Move, low, value);
  t.generators.compareMask(t, low, PoolOperand(t, PoolEntry::MinusF2Pow31), il::Relation::Less);
  LaneOp(t, VecOp::Move, number, value);
  t.generators.compareMask(t, number, value, il::Relation::Equal);
  LaneOp(t, VecOp::And, high, number);
  LaneOp(t, VecOp::And, low, number);
  Emit(t, Op::Pf2id, value, value);
  LaneOp(t, VecOp::And, number, value);
  // number = the truncation where it fits, 0 for NaN; high and low give their limits.
  LaneOp(t, VecOp::Move, value, high);
  LaneOp(t, VecOp::Or, value, low);
  Emit(t, Op::AndNot, value, number);
  LaneOp(t, VecOp::And, high, Pool(t, PoolEntry::AbsMask));
  LaneOp(t, VecOp::And, low, Pool(t, PoolEntry::SignMask));
  LaneOp(t, VecOp::Or, value, high);
  LaneOp(t, VecOp::Or, value, low);
  Release(t, high, low, number);
}

void GenFloatToInt(JitTranslator& t, LaneOperand& value) {
  if (t.twoLanes()) return TwoLaneFloatToInt(t, value);
  LaneOperand high = ScratchLane(t), number = ScratchLane(t);
  // 2^31 and above give the largest integer, NaN gives 0; what lies below -2^31 converts to the smallest.
  LaneOp(t, VecOp::Move, high, Pool(t, PoolEntry::IntMaxFloat));
  Emit(t, Op::Cmpps, high, value, kCmpLess);
  LaneOp(t, VecOp::Move, number, value);
  Emit(t, Op::Cmpps, number, value, kCmpOrdered);
  TruncateToWords(t, value);
  LaneOp(t, VecOp::Xor, value, high);
  LaneOp(t, VecOp::And, value, number);
  Release(t, high, number);
}

void GenLoadScalarBroadcast(JitTranslator& t, LaneOperand& into, Operand from) {
  JitEmit(t.e(), Op::Movss, into.where, from);
  JitEmitFull(t.e(), Op::Shuffle, into.where, into.where, 0, 0);
}

void BroadcastImmediate(JitTranslator& t, const LaneOperand& into, uint32_t value) {
  JitEmitDstImm(t.e(), Op::MovRegImm, eax, value);
  if (t.twoLanes()) {
    JitEmit(t.e(), Op::MovdMmx, into.where, eax);
    JitEmit(t.e(), Op::MmxPunpckldq, into.where, into.where);
    return;
  }
  if (t.e().hasSse2()) {
    JitEmit(t.e(), Op::MovdXmm, into.where, eax);
    JitEmitFull(t.e(), Op::Pshufd, into.where, into.where, 0, 0);
    return;
  }
  const Operand transfer = Pool(t, PoolEntry::Transfer);
  JitEmit(t.e(), Op::MovLoad, transfer, eax);
  JitEmit(t.e(), Op::Movss, into.where, transfer);
  JitEmitFull(t.e(), Op::Shufps, into.where, into.where, 0, 0);
}

}  // namespace vek::jit::gen

namespace vek::jit {
namespace {

using namespace x86;

struct MmxForm {
  Op sse2, sse, mmx;
};
// The bitwise operations and the move have float forms of their own; the rest run as MMX pairs.
constexpr MmxForm kMmxForms[] = {
    {Op::Pand, Op::Andps, Op::MmxPand},
    {Op::Pandn, Op::Andnps, Op::MmxPandn},
    {Op::Por, Op::Orps, Op::MmxPor},
    {Op::Pxor, Op::Xorps, Op::MmxPxor},
    {Op::Movdqa, Op::Movaps, Op::MovqMmx},
    {Op::Paddd, Op::kOpCount, Op::MmxPaddd},
    {Op::Psubd, Op::kOpCount, Op::MmxPsubd},
    {Op::Pcmpeqd, Op::kOpCount, Op::MmxPcmpeqd},
    {Op::Pcmpgtd, Op::kOpCount, Op::MmxPcmpgtd},
    {Op::PslldImm, Op::kOpCount, Op::MmxPslldImm},
    {Op::PsrldImm, Op::kOpCount, Op::MmxPsrldImm},
    {Op::PsradImm, Op::kOpCount, Op::MmxPsradImm},
};

Operand HighHalf(Operand o) {
  o.disp += 8;
  return o;
}

bool IsXmm(const Operand& o) { return o.word.isRegister() && o.word.kind() == RegKind::Xmm; }

/// The moves, lane shuffles and conversions that SSE has other instructions for.
bool SseForm(JitTranslator& t, Op op, Operand dst, Operand src, uint32_t imm) {
  JitEmitter& e = t.e();
  const Operand transfer = Pool(t, PoolEntry::Transfer);
  switch (op) {
    case Op::Pshufd:
      if (!(src == dst)) JitEmit(e, Op::Movaps, dst, src);
      JitEmitFull(e, Op::Shufps, dst, dst, imm, 0);
      return true;
    case Op::MovdXmm:
      if (!IsXmm(dst)) {
        // Lane 0 to a general register or to memory.
        if (dst.word.isMemory()) return JitEmit(e, Op::Movss, dst, src), true;
        JitEmit(e, Op::Movss, transfer, src);
        JitEmit(e, Op::MovLoad, dst, transfer);
      } else if (src.word.isRegister()) {
        JitEmit(e, Op::MovLoad, transfer, src);
        JitEmit(e, Op::Movss, dst, transfer);
      } else {
        JitEmit(e, Op::Movss, dst, src);
      }
      return true;
    case Op::Punpckldq: return JitEmit(e, Op::Unpcklps, dst, src), true;
    case Op::Punpcklqdq: return JitEmit(e, Op::Movlhps, dst, src), true;
    case Op::Cvtps2dq:
    case Op::Cvttps2dq: {
      const Mm mm0{0}, mm1{1};
      if (!(src == dst)) JitEmit(e, Op::Movaps, dst, src);
      const Op convert = op == Op::Cvtps2dq ? Op::Cvtps2pi : Op::Cvttps2pi;
      JitEmit(e, convert, mm0, dst);
      JitEmit(e, Op::Movhlps, dst, dst);
      JitEmit(e, convert, mm1, dst);
      JitEmit(e, Op::MovqMmx, transfer, mm0);
      JitEmit(e, Op::MovqMmx, HighHalf(transfer), mm1);
      JitEmit(e, Op::Movaps, dst, transfer);
      return true;
    }
    case Op::Cvtdq2ps: {
      const Mm mm0{0}, mm1{1};
      JitEmit(e, Op::Movaps, transfer, src);
      JitEmit(e, Op::MovqMmx, mm0, transfer);
      JitEmit(e, Op::MovqMmx, mm1, HighHalf(transfer));
      JitEmit(e, Op::Cvtpi2ps, dst, mm1);
      JitEmit(e, Op::Movlhps, dst, dst);
      JitEmit(e, Op::Cvtpi2ps, dst, mm0);
      return true;
    }
    default: return false;
  }
}

/// Two-lane registers are MMX registers: each operation is its MMX form, and the moves and conversions that the
/// packed-float set has take theirs. What it has no form of is emitted as it stands, which gives the stage up.
void TwoLaneIntOp(JitEmitter& e, const MmxForm* form, Op op, Operand dst, Operand src, uint32_t imm) {
  if (form) return JitEmitFull(e, form->mmx, dst, src, imm, 0);
  switch (op) {
    case Op::Cvtdq2ps: return JitEmit(e, Op::Pi2fd, dst, src);
    // Out of range the packed-float conversion saturates where the SSE2 one gives 0x80000000: its callers mask those
    // lanes.
    case Op::Cvttps2dq: return JitEmit(e, Op::Pf2id, dst, src);
    case Op::Punpckldq: return JitEmit(e, Op::MmxPunpckldq, dst, src);
    case Op::MovdXmm: return JitEmit(e, Op::MovdMmx, dst, src);
    case Op::Pshufd:
      // Of two lanes, the rotation by one lane is their swap.
      if (imm == 0x39) return JitEmit(e, Op::Pswapd, dst, src);
      if (imm != 0) break;
      // Lane 0 in both lanes.
      if (!(dst == src)) JitEmit(e, Op::MovqMmx, dst, src);
      return JitEmit(e, Op::MmxPunpckldq, dst, dst);
    default: break;
  }
  JitEmitFull(e, op, dst, src, imm, 0);
}

}  // namespace

void IntOp(JitTranslator& t, Op op, Operand dst, Operand src, uint32_t imm) {
  JitEmitter& e = t.e();
  const MmxForm* form = nullptr;
  for (const MmxForm& f : kMmxForms)
    if (f.sse2 == op) form = &f;
  if (t.twoLanes()) return TwoLaneIntOp(e, form, op, dst, src, imm);
  if (e.hasSse2()) return JitEmitFull(e, op, dst, src, imm, 0);
  if (!form) {
    if (!SseForm(t, op, dst, src, imm)) JitEmitFull(e, op, dst, src, imm, 0);
    return;
  }
  if (form->sse != Op::kOpCount) return JitEmitFull(e, form->sse, dst, src, 0, 0);
  // The destination through the first transfer entry, a register source through the second.
  const Operand low = Pool(t, PoolEntry::Transfer), high = HighHalf(low);
  const Mm mm0{0}, mm1{1};
  JitEmit(e, Op::Movaps, low, dst);
  JitEmit(e, Op::MovqMmx, mm0, low);
  JitEmit(e, Op::MovqMmx, mm1, high);
  const bool shift = op == Op::PslldImm || op == Op::PsrldImm || op == Op::PsradImm;
  if (!shift && src.word.isRegister()) {
    const Operand copy = At(ebx, low.disp + 16);
    JitEmit(e, Op::Movaps, copy, src);
    src = copy;
  }
  JitEmitFull(e, form->mmx, mm0, shift ? kNoOperand : src, imm, 0);
  JitEmitFull(e, form->mmx, mm1, shift ? kNoOperand : HighHalf(src), imm, 0);
  JitEmit(e, Op::MovqMmx, low, mm0);
  JitEmit(e, Op::MovqMmx, high, mm1);
  JitEmit(e, Op::Movaps, dst, low);
}

void IntOp(JitTranslator& t, Op op, const LaneOperand& dst, Operand src, uint32_t imm) {
  IntOp(t, op, dst.where, src, imm);
}
void IntOp(JitTranslator& t, Op op, const LaneOperand& dst, const LaneOperand& src, uint32_t imm) {
  IntOp(t, op, dst.where, src.where, imm);
}

}  // namespace vek::jit
