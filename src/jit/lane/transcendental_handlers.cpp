// Exponentials, logarithms, powers, lighting and trigonometry in generated code, and the exact remainder, which shares
// their masks. The values come from the series of the constant pool; at zeros, infinities, NaNs and negative operands
// each handler gives what the interpreter gives.
#include <bit>

#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/lane/translator.h"
#include "jit/x86/constant_pool.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

void Bind(JitTranslator& t, LaneOperand& r) {
  BindLaneDestination(t, r);
  r.kind = ConstKind::Ordinary;
}

LaneOperand Copy(JitTranslator& t, const LaneOperand& from) {
  LaneOperand r = ScratchLane(t);
  LaneOp(t, VecOp::Move, r, from);
  return r;
}
LaneOperand Copy(JitTranslator& t, Operand from) {
  LaneOperand r = ScratchLane(t);
  LaneOp(t, VecOp::Move, r, from);
  return r;
}

/// `into` takes `other` in the lanes where `mask` is all ones, as into ^ ((into ^ other) & mask): one register more,
/// and the mask is kept.
template <class Other>
void Blend(JitTranslator& t, LaneOperand& into, const LaneOperand& mask, const Other& other) {
  LaneOperand change = Copy(t, other);
  LaneOp(t, VecOp::Xor, change, into);
  LaneOp(t, VecOp::And, change, mask);
  LaneOp(t, VecOp::Xor, into, change);
  Release(t, change);
}

// The masks compare floats, so that they need no SSE2: denormals count as zeros only where the routine's MXCSR
// reads them so, as the interpreter's float mode does.

/// All ones where `value` is a zero of either sign.
LaneOperand ZeroMask(JitTranslator& t, const LaneOperand& value) {
  LaneOperand mask = Copy(t, value);
  gen::GenComparePredicate(t, mask, Pool(t, PoolEntry::Zero), gen::kPredicateEqual);
  return mask;
}

/// All ones where the sign bit is set on anything but a zero: the sign on 1.0 is below zero.
LaneOperand NegativeMask(JitTranslator& t, const LaneOperand& value) {
  LaneOperand mask = Copy(t, value), zero = ZeroMask(t, value);
  SignedOne(t, mask);
  gen::GenComparePredicate(t, mask, Pool(t, PoolEntry::Zero), gen::kPredicateLess);
  Emit(t, Op::AndNot, zero, mask);
  LaneOp(t, VecOp::Move, mask, zero);
  Release(t, zero);
  return mask;
}

/// All ones where every exponent bit is set: infinities and NaNs.
LaneOperand SpecialMask(JitTranslator& t, const LaneOperand& value) {
  LaneOperand mask = Copy(t, value);
  LaneOp(t, VecOp::And, mask, Pool(t, PoolEntry::Infinity));
  gen::GenComparePredicate(t, mask, Pool(t, PoolEntry::Infinity), gen::kPredicateEqual);
  return mask;
}

/// 128.0 or -128.0 in every lane, from the pool's 127.
LaneOperand F128(JitTranslator& t, bool negative) {
  LaneOperand r = Copy(t, Pool(t, negative ? PoolEntry::MinusF127 : PoolEntry::F127));
  LaneOp(t, negative ? VecOp::Sub : VecOp::Add, r, Pool(t, PoolEntry::One));
  return r;
}

/// 2^x in place: the exponent split and the factored series of 2^f; +infinity from 128 on, NaN for NaN.
void Exp2Series(JitTranslator& t, LaneOperand& x) {
  // What the series cannot give waits in one register, so that the split and the series have the rest of the
  // two-lane set's eight: +infinity from 128 on, all ones (a NaN) for a NaN, zero where the series holds.
  LaneOperand fix = F128(t, false), nan = Copy(t, x);
  gen::GenComparePredicate(t, fix, x.where, gen::kPredicateLessEqual);
  gen::GenComparePredicate(t, nan, x.where, gen::kPredicateUnordered);
  LaneOp(t, VecOp::And, fix, Pool(t, PoolEntry::Infinity));
  LaneOp(t, VecOp::Or, fix, nan);
  Release(t, nan);
  LaneOp(t, VecOp::Min, x, Pool(t, PoolEntry::F2Pow24));
  LaneOp(t, VecOp::Max, x, Pool(t, PoolEntry::MinusF2Pow24));
  LaneOperand f = ScratchLane(t);
  t.generators.exponentSplit(t, x, f);
  // 2^f = c0 ((f + c2) f + c1) ((f + c4) f + c3) ((f + c6) f + c5).
  const auto series = [&](unsigned n) {
    return Pool(t, static_cast<PoolEntry>(static_cast<unsigned>(PoolEntry::ExpSeries) + n));
  };
  const auto quadratic = [&](unsigned i) {
    LaneOperand q = Copy(t, series(2 + 2 * i));
    LaneOp(t, VecOp::Add, q, f);
    LaneOp(t, VecOp::Mul, q, f);
    LaneOp(t, VecOp::Add, q, series(1 + 2 * i));
    return q;
  };
  // The products in the order c0 q0 (q1 q2), with at most two factors held at once.
  LaneOperand last = quadratic(1), factor = quadratic(2);
  LaneOp(t, VecOp::Mul, last, factor);
  Release(t, factor);
  factor = quadratic(0);
  LaneOp(t, VecOp::Mul, factor, series(0));
  LaneOp(t, VecOp::Mul, factor, last);
  Release(t, last);
  // The series' product at a zero fraction rounds to a unit in the last place below one: a whole exponent takes
  // its power of two exactly, as the interpreter and the GPU give it.
  gen::GenComparePredicate(t, f, Pool(t, PoolEntry::Zero), gen::kPredicateEqual);
  Blend(t, factor, f, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::Mul, x, factor);
  Release(t, factor, f);
  LaneOperand keep = Copy(t, fix);
  gen::GenComparePredicate(t, keep, Pool(t, PoolEntry::Zero), gen::kPredicateEqual);
  LaneOp(t, VecOp::And, x, keep);
  LaneOp(t, VecOp::Or, x, fix);
  Release(t, keep, fix);
}

/// The exponent and mantissa of a magnitude that is neither zero nor special, also of a denormal: such a value is
/// scaled by 2^24 first, and its exponent lowered by 24 after the split.
void SplitLogarithm(JitTranslator& t, LaneOperand& x, LaneOperand& mantissa) {
  // At most the largest denormal: compared as floats, which also holds where MXCSR reads denormals as zero.
  LaneOperand small = Copy(t, x), scaled = Copy(t, x);
  gen::GenComparePredicate(t, small, Pool(t, PoolEntry::MantissaMask), gen::kPredicateLessEqual);
  LaneOp(t, VecOp::Mul, scaled, Pool(t, PoolEntry::F2Pow24));
  Blend(t, x, small, scaled);
  t.generators.logarithmSplit(t, x, mantissa);
  gen::BroadcastImmediate(t, scaled, std::bit_cast<uint32_t>(-24.0f));
  LaneOp(t, VecOp::And, small, scaled);
  LaneOp(t, VecOp::Add, x, small);
  Release(t, small, scaled);
}

/// log2 of a positive magnitude in place, by the split and the factored series of log2(1 + f). Zeros, infinities
/// and NaNs are the callers' to mend.
void Log2Series(JitTranslator& t, LaneOperand& x) {
  LaneOperand f = ScratchLane(t);
  SplitLogarithm(t, x, f);
  LaneOp(t, VecOp::Sub, f, Pool(t, PoolEntry::One));
  // log2(1 + f) = (f + c0) (c1 f + c2) ((f + c3) f + c4) ((f + c5) f + c6) ((f + c7) f + c8).
  const auto series = [&](unsigned n) {
    return Pool(t, static_cast<PoolEntry>(static_cast<unsigned>(PoolEntry::LogSeries) + n));
  };
  const auto quadratic = [&](unsigned n) {
    LaneOperand q = Copy(t, series(n));
    LaneOp(t, VecOp::Add, q, f);
    LaneOp(t, VecOp::Mul, q, f);
    LaneOp(t, VecOp::Add, q, series(n + 1));
    return q;
  };
  LaneOperand product = Copy(t, series(0)), factor = Copy(t, series(1));
  LaneOp(t, VecOp::Add, product, f);
  LaneOp(t, VecOp::Mul, factor, f);
  LaneOp(t, VecOp::Add, factor, series(2));
  LaneOp(t, VecOp::Mul, product, factor);
  Release(t, factor);
  factor = quadratic(3);
  LaneOp(t, VecOp::Mul, product, factor);
  Release(t, factor);
  LaneOperand last = quadratic(5);
  factor = quadratic(7);
  LaneOp(t, VecOp::Mul, last, factor);
  LaneOp(t, VecOp::Mul, product, last);
  LaneOp(t, VecOp::Add, x, product);
  Release(t, f, product, factor, last);
}

enum class LogKind : uint8_t { Base2, Natural };

/// `r` takes minus the zero-operand constant in the lanes of `zero`, as a logarithm of zero gives. The answer holds
/// that value, for the caller to release.
LaneOperand BlendMinusZeroOpConstant(JitTranslator& t, const IlInstruction& ins, LaneOperand& r,
                                     const LaneOperand& zero) {
  LaneOperand atZero;
  LoadZeroOpConstant(t, ins, atZero);
  LaneOperand minusAtZero = Copy(t, atZero.where);
  LaneOp(t, VecOp::Xor, minusAtZero, Pool(t, PoolEntry::SignMask));
  Blend(t, r, zero, minusAtZero);
  return minusAtZero;
}

/// The interpreter's logarithms of `s` in place: of a zero, minus the zero-operand constant; of an infinity or a
/// NaN, the magnitude; below zero the logarithm of the magnitude, or the default NaN for the natural logarithm and
/// in the float mode (which also gives it for infinities and NaNs).
void LogarithmOf(JitTranslator& t, const IlInstruction& ins, LaneOperand& s, LogKind kind) {
  LaneOperand magnitude = Copy(t, s);
  LaneOp(t, VecOp::And, magnitude, Pool(t, PoolEntry::AbsMask));
  LaneOperand r = Copy(t, magnitude);
  Log2Series(t, r);
  if (kind == LogKind::Natural) gen::GenDivide(t, r, PoolOperand(t, PoolEntry::Log2E));
  // The masks come after the series, whose registers are free again: the two-lane set has eight.
  LaneOperand zero = ZeroMask(t, s), special = SpecialMask(t, s), negative = NegativeMask(t, s);
  if (t.nanAware && kind == LogKind::Base2) {
    LaneOp(t, VecOp::Or, negative, special);
  } else {
    Blend(t, r, special, magnitude);
  }
  const LaneOperand minusAtZero = BlendMinusZeroOpConstant(t, ins, r, zero);
  if (t.nanAware || kind == LogKind::Natural) Blend(t, r, negative, Pool(t, PoolEntry::DefaultNan));
  LaneOp(t, VecOp::Move, s, r);
  Release(t, magnitude, zero, special, negative, r, minusAtZero);
}

/// b^e in place of b, for b not below zero: exp2(log2(b) e), with 1 wherever e is zero and the infinities that a zero
/// or an infinite base gives.
void PowerOf(JitTranslator& t, LaneOperand& b, const LaneOperand& e) {
  LaneOperand base = Copy(t, b);
  Log2Series(t, b);
  // The masks come after the series, whose registers are free again: the two-lane set has eight.
  LaneOperand special = SpecialMask(t, base);
  Blend(t, b, special, base);
  LaneOp(t, VecOp::Move, special, Pool(t, PoolEntry::MinusInfinity));
  LaneOperand zero = ZeroMask(t, base);
  Blend(t, b, zero, special);
  Release(t, zero, special, base);
  LaneOp(t, VecOp::Mul, b, e);
  Exp2Series(t, b);
  LaneOperand noPower = ZeroMask(t, e);
  Blend(t, b, noPower, Pool(t, PoolEntry::One));
  Release(t, noPower);
}

/// The angle in place, folded into [-pi, pi): (x / 2pi + 1/2 - floor(x / 2pi + 1/2)) 2pi - pi.
void FoldAngle(JitTranslator& t, LaneOperand& x) {
  LaneOp(t, VecOp::Mul, x, Pool(t, PoolEntry::InverseTwoPi));
  LaneOp(t, VecOp::Add, x, Pool(t, PoolEntry::Half));
  t.generators.fraction(t, x);
  LaneOp(t, VecOp::Mul, x, Pool(t, PoolEntry::TwoPi));
  LaneOp(t, VecOp::Sub, x, Pool(t, PoolEntry::Pi));
}

/// sin x in place: the folded angle through the factored odd series of the pool.
void SineSeries(JitTranslator& t, LaneOperand& x) {
  FoldAngle(t, x);
  LaneOperand s = Copy(t, x);
  LaneOp(t, VecOp::Mul, s, s);
  const auto series = [&](unsigned n) {
    return Pool(t, static_cast<PoolEntry>(static_cast<unsigned>(PoolEntry::SineSeries) + n));
  };
  LaneOperand q[3];
  for (unsigned i = 0; i < 3; ++i) {
    q[i] = Copy(t, series(1 + 2 * i));
    LaneOp(t, VecOp::Add, q[i], s);
    LaneOp(t, VecOp::Mul, q[i], s);
    LaneOp(t, VecOp::Add, q[i], series(2 + 2 * i));
  }
  LaneOp(t, VecOp::Mul, x, series(0));
  for (const LaneOperand& factor : q) LaneOp(t, VecOp::Mul, x, factor);
  Release(t, s);
  for (const LaneOperand& factor : q) Release(t, factor);
}

enum class Function : uint8_t { Exp2, ExpE, Log2, LogE, Sine, Cosine, Tangent, ReduceAngle, RoundHalfUp, RsqVec };

/// One function of one loaded source, in place.
void Compute(JitTranslator& t, const IlInstruction& ins, Function function, LaneOperand& r) {
  Bind(t, r);
  switch (function) {
    case Function::ExpE: LaneOp(t, VecOp::Mul, r, Pool(t, PoolEntry::Log2E)); [[fallthrough]];
    case Function::Exp2: return Exp2Series(t, r);
    case Function::Log2: return LogarithmOf(t, ins, r, LogKind::Base2);
    case Function::LogE: return LogarithmOf(t, ins, r, LogKind::Natural);
    case Function::Cosine: LaneOp(t, VecOp::Add, r, Pool(t, PoolEntry::HalfPi)); [[fallthrough]];
    case Function::Sine: return SineSeries(t, r);
    case Function::Tangent: {
      LaneOperand cosine = Copy(t, r);
      LaneOp(t, VecOp::Add, cosine, Pool(t, PoolEntry::HalfPi));
      SineSeries(t, cosine);
      SineSeries(t, r);
      gen::GenDivide(t, r, cosine);
      return Release(t, cosine);
    }
    case Function::ReduceAngle: return FoldAngle(t, r);
    case Function::RoundHalfUp:
      LaneOp(t, VecOp::Add, r, Pool(t, PoolEntry::Half));
      return gen::GenRound(t, r, gen::Rounding::Floor);
    case Function::RsqVec: {
      // A zero gives the infinity of its sign, and so, oddly, does a NaN; below zero the root's default NaN. The
      // masks are formed from a copy after the root, whose registers are free again: the two-lane set has eight.
      LaneOperand s = Copy(t, r);
      gen::GenSquareRoot(t, r);
      LaneOperand one = Copy(t, Pool(t, PoolEntry::One));
      gen::GenDivide(t, one, r);
      LaneOp(t, VecOp::Move, r, one);
      Release(t, one);
      if (t.twoLanes()) {
        // The two-lane root is the magnitude's.
        LaneOperand negative = Copy(t, s);
        gen::GenComparePredicate(t, negative, Pool(t, PoolEntry::Zero), gen::kPredicateLess);
        Blend(t, r, negative, Pool(t, PoolEntry::DefaultNan));
        Release(t, negative);
      }
      LaneOperand unordered = Copy(t, s);
      gen::GenComparePredicate(t, unordered, s.where, gen::kPredicateUnordered);
      LaneOp(t, VecOp::And, s, Pool(t, PoolEntry::SignMask));
      LaneOp(t, VecOp::Or, s, Pool(t, PoolEntry::Infinity));
      Blend(t, r, unordered, s);
      Release(t, unordered, s);
      return;
    }
  }
}

template <Function F>
void LaneScalarFunction(JitTranslator& t, const IlInstruction& ins) {
  ForTheWPlace(t, ins, [&](LaneOperand& r) { Compute(t, ins, F, r); });
}

template <Function F>
void LaneComponentFunction(JitTranslator& t, const IlInstruction& ins) {
  ForEachSourceComponent(t, ins, [&](LaneOperand& r) { Compute(t, ins, F, r); });
}

/// The components of one handler that each compute their own function of the w place; `compute` answers false for
/// a component that the instruction leaves as it is.
template <class ComputeComponent>
void LanePerComponent(JitTranslator& t, const IlInstruction& ins, ComputeComponent&& compute) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, ins, 0, 3, r)) return false;
    Bind(t, r);
    if (compute(c, r)) return true;
    Release(t, r);
    return false;
  });
}

void LoadOne(JitTranslator& t, LaneOperand& r) { LaneOp(t, VecOp::Move, r, Pool(t, PoolEntry::One)); }

/// (2^floor(a), a - floor(a), 2^a, 1).
void LaneExpPart(JitTranslator& t, const IlInstruction& ins) {
  LanePerComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    switch (c) {
      case 0:
        gen::GenRound(t, r, gen::Rounding::Floor);
        Exp2Series(t, r);
        break;
      case 1: t.generators.fraction(t, r); break;
      case 2: Exp2Series(t, r); break;
      default: LoadOne(t, r); break;
    }
    return true;
  });
}

/// (exponent, mantissa, log2, 1) of a, as the interpreter gives them: 0 and 0 below zero, minus the zero-operand
/// constant and 1.0 for a zero, the value itself and NaN for an infinity or a NaN.
void LaneLogPart(JitTranslator& t, const IlInstruction& ins) {
  LanePerComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (c == 2) {
      LogarithmOf(t, ins, r, LogKind::Base2);
      return true;
    }
    if (c == 3) {
      LoadOne(t, r);
      return true;
    }
    LaneOperand s = Copy(t, r);
    LaneOp(t, VecOp::And, r, Pool(t, PoolEntry::AbsMask));
    LaneOperand mantissa = ScratchLane(t);
    SplitLogarithm(t, r, mantissa);
    // The masks come after the split, whose registers are free again: the two-lane set has eight.
    LaneOperand zero = ZeroMask(t, s), special = SpecialMask(t, s), negative = NegativeMask(t, s);
    if (c == 1) {
      LaneOp(t, VecOp::Move, r, mantissa);
      Blend(t, r, special, Pool(t, PoolEntry::DefaultNan));
      Blend(t, r, zero, Pool(t, PoolEntry::One));
    } else {
      Release(t, mantissa);
      Blend(t, r, special, s);
      Release(t, BlendMinusZeroOpConstant(t, ins, r, zero));
    }
    Emit(t, Op::AndNot, negative, r);
    LaneOp(t, VecOp::Move, r, negative);
    Release(t, zero, special, negative, s, mantissa);
    return true;
  });
}

/// a^b of the two w places; 0 for a base below zero.
void LanePow(JitTranslator& t, const IlInstruction& ins) {
  LaneOperand r, e;
  if (LoadLaneSource(t, ins, 0, 3, r) && LoadLaneSource(t, ins, 1, 3, e)) {
    Bind(t, r);
    BindLaneDestination(t, e);
    LaneOperand negative = NegativeMask(t, r);
    PowerOf(t, r, e);
    Emit(t, Op::AndNot, negative, r);
    LaneOp(t, VecOp::Move, r, negative);
    Release(t, negative, e);
    StoreLaneResult(t, ins, r, 0xF);
  }
  EndInstruction(t);
}

/// r loses multiples of b (both magnitudes, b normal) until it lies below b. Each step takes b's mantissa at r's
/// exponent, halved where that lies above r, so that r <= 2t and the subtraction is exact; lanes already below b
/// subtract nothing, and the loop ends once every lane is below.
void ReduceBelow(JitTranslator& t, const LaneOperand& r, const LaneOperand& b) {
  JitEmitter& e = t.e();
  // The loop allocates no register of its own: an allocation inside it could write a cached value back on one path.
  LaneOperand step = ScratchLane(t), above = ScratchLane(t), factor = ScratchLane(t);
  const uint16_t top = JitEmitLabel(e);
  LaneOp(t, VecOp::Move, above, r);
  gen::GenComparePredicate(t, above, b.where, gen::kPredicateNotLess);
  t.generators.laneMask(t, above, eax);
  JitEmit(e, Op::Test, eax, eax);
  const uint16_t done = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  LaneOp(t, VecOp::Move, step, b);
  LaneOp(t, VecOp::And, step, Pool(t, PoolEntry::MantissaMask));
  LaneOp(t, VecOp::Move, factor, r);
  LaneOp(t, VecOp::And, factor, Pool(t, PoolEntry::Infinity));
  LaneOp(t, VecOp::Or, step, factor);
  LaneOp(t, VecOp::And, step, above);
  // factor = step > r ? 0.5 : 1.0, from the one bit in which the two differ.
  LaneOp(t, VecOp::Move, above, r);
  gen::GenComparePredicate(t, above, step.where, gen::kPredicateLess);
  LaneOp(t, VecOp::Move, factor, above);
  LaneOp(t, VecOp::And, factor, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::And, above, Pool(t, PoolEntry::Half));
  LaneOp(t, VecOp::Xor, factor, above);
  LaneOp(t, VecOp::Xor, factor, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::Mul, step, factor);
  LaneOp(t, VecOp::Sub, r, step);
  JitEmitBranch(e, Op::Jmp, top);
  const std::span<JitInstr> records = RecordsOf(*e.instrList);
  if (done < records.size()) JitPatchBranchTarget(&records[done], JitNextIndex(e), kBranchMark);
  Release(t, step, above, factor);
}

/// `r` in the lanes of `mask` times `scale`.
void ScaleWhere(JitTranslator& t, LaneOperand& r, const LaneOperand& mask, float scale) {
  LaneOperand scaled = ScratchLane(t);
  gen::BroadcastImmediate(t, scaled, std::bit_cast<uint32_t>(scale));
  LaneOp(t, VecOp::Mul, scaled, r);
  Blend(t, r, mask, scaled);
  Release(t, scaled);
}

/// fmod(a, b), exact as the interpreter's: the remainder of |a| by |b| with a's sign; a NaN where b is zero, a is
/// infinite or either is a NaN; a itself where b is infinite. A denormal b is reduced against twice: first at 2^24
/// times its size, then with the remainder scaled by 2^24 as well, so that the loop sees only normal divisors.
void LaneMod(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand a, b;
    if (!LoadLaneSource(t, ins, 0, c, a) || !LoadLaneSource(t, ins, 1, c, b)) return false;
    Bind(t, a);
    r = Copy(t, a);
    LaneOp(t, VecOp::And, r, Pool(t, PoolEntry::AbsMask));
    LaneOperand divisor = Copy(t, b);
    Release(t, b);
    LaneOp(t, VecOp::And, divisor, Pool(t, PoolEntry::AbsMask));
    LaneOperand invalid = ZeroMask(t, divisor), test = Copy(t, r);
    gen::GenComparePredicate(t, test, divisor.where, gen::kPredicateUnordered);
    LaneOp(t, VecOp::Or, invalid, test);
    LaneOp(t, VecOp::Move, test, r);
    gen::GenComparePredicate(t, test, Pool(t, PoolEntry::Infinity), gen::kPredicateEqual);
    LaneOp(t, VecOp::Or, invalid, test);
    // Those lanes take no step (0 stays below +infinity), and end as the sign of a or'd with the default NaN.
    LaneOp(t, VecOp::Move, test, invalid);
    Emit(t, Op::AndNot, test, r);
    LaneOp(t, VecOp::Move, r, test);
    Blend(t, divisor, invalid, Pool(t, PoolEntry::Infinity));
    LaneOperand& ending = test;
    LaneOp(t, VecOp::Move, ending, a);
    LaneOp(t, VecOp::And, ending, Pool(t, PoolEntry::SignMask));
    LaneOp(t, VecOp::And, invalid, Pool(t, PoolEntry::DefaultNan));
    LaneOp(t, VecOp::Or, ending, invalid);
    Release(t, a);
    LaneOperand& small = invalid;
    LaneOp(t, VecOp::Move, small, divisor);
    gen::GenComparePredicate(t, small, Pool(t, PoolEntry::MantissaMask), gen::kPredicateLessEqual);
    ScaleWhere(t, divisor, small, 0x1p24f);
    FlushLaneRegisters(t.regs());
    ReduceBelow(t, r, divisor);
    ScaleWhere(t, r, small, 0x1p24f);
    ReduceBelow(t, r, divisor);
    ScaleWhere(t, r, small, 0x1p-24f);
    LaneOp(t, VecOp::Or, r, ending);
    Release(t, divisor, small, ending);
    return true;
  });
}

/// (1, max(x, 0), x > 0 ? max(y, 0)^clamp(w, -128, 128) : 0, 1).
void LaneLit(JitTranslator& t, const IlInstruction& ins) {
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (c == 0 || c == 3) {
      r = ScratchLane(t);
      LoadOne(t, r);
      return true;
    }
    if (!LoadLaneSource(t, ins, 0, 0, r)) return false;
    Bind(t, r);
    if (c == 1) {
      LaneOperand negative = NegativeMask(t, r);
      Emit(t, Op::AndNot, negative, r);
      LaneOp(t, VecOp::Move, r, negative);
      Release(t, negative);
      return true;
    }
    // r becomes the mask of the lanes where x > 0.
    LaneOperand lit = Copy(t, Pool(t, PoolEntry::Zero));
    gen::GenComparePredicate(t, lit, r.where, gen::kPredicateLess);
    LaneOp(t, VecOp::Move, r, lit);
    Release(t, lit);
    LaneOperand y, w;
    if (!LoadLaneSource(t, ins, 0, 1, y) || !LoadLaneSource(t, ins, 0, 3, w)) return false;
    Bind(t, y);
    LaneOp(t, VecOp::Max, y, Pool(t, PoolEntry::Zero));
    // MINPS and MAXPS give their second operand for a NaN: a NaN power stays one.
    LaneOperand high = F128(t, false);
    LaneOp(t, VecOp::Min, high, w);
    Release(t, w);
    LaneOperand power = F128(t, true);
    LaneOp(t, VecOp::Max, power, high);
    Release(t, high);
    PowerOf(t, y, power);
    LaneOp(t, VecOp::And, r, y);
    Release(t, y, power);
    return true;
  });
}

/// (cos a, sin a) of the w place; z and w keep their values.
void LaneSinCos(JitTranslator& t, const IlInstruction& ins) {
  LanePerComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (c > 1) return false;
    Compute(t, ins, c == 0 ? Function::Cosine : Function::Sine, r);
    return true;
  });
}

/// Half-angle series with the program's coefficients: S and K are sin(a / 2) and cos(a / 2) when the second and third
/// sources hold their coefficients, and the results are C2.z - 2 S^2 and 2 S K.
void LaneSinCosSeries(JitTranslator& t, const IlInstruction& ins) {
  const auto load = [&](unsigned s, unsigned place, LaneOperand& into) {
    if (!LoadLaneSource(t, ins, s, place, into)) return false;
    Bind(t, into);
    return true;
  };
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    if (c > 1) return false;
    LaneOperand a, q, k;
    if (!load(0, 3, a)) return false;
    q = Copy(t, a);
    LaneOp(t, VecOp::Mul, q, a);
    // Horner steps with the coefficients at places (first: x, w, then x, w of the third) and (y, z, then y, z).
    const unsigned places[2][4] = {{0, 3, 0, 3}, {1, 2, 1, 2}};
    const unsigned sources[4] = {1, 1, 2, 2};
    const auto series = [&](unsigned which, LaneOperand& into) {
      if (!load(sources[0], places[which][0], into)) return false;
      for (unsigned i = 1; i < 4; ++i) {
        LaneOperand coefficient;
        LaneOp(t, VecOp::Mul, into, q);
        if (!LoadLaneSource(t, ins, sources[i], places[which][i], coefficient)) return false;
        LaneOp(t, VecOp::Add, into, coefficient);
        Release(t, coefficient);
      }
      return true;
    };
    LaneOperand sine;
    if (!series(0, sine)) return false;
    LaneOp(t, VecOp::Mul, sine, a);
    if (c == 0) {
      LaneOperand one;
      if (!LoadLaneSource(t, ins, 2, 2, one)) return false;
      LaneOp(t, VecOp::Mul, sine, sine);
      LaneOp(t, VecOp::Add, sine, sine);
      LaneOp(t, VecOp::Mul, sine, Pool(t, PoolEntry::MinusOne));
      LaneOp(t, VecOp::Add, sine, one);
      Release(t, one);
      r = sine;
    } else {
      if (!series(1, k)) return false;
      LaneOp(t, VecOp::Mul, k, sine);
      LaneOp(t, VecOp::Add, k, k);
      Release(t, sine);
      r = k;
    }
    Release(t, a, q);
    return true;
  });
}

}  // namespace

void InstallTranscendentalHandlers(JitTranslator& t) {
  const struct {
    Opcode opcode;
    LaneHandler handler;
  } kHandlers[] = {
      {Opcode::Exp, LaneScalarFunction<Function::Exp2>},
      {Opcode::ExpE, LaneScalarFunction<Function::ExpE>},
      {Opcode::Log, LaneScalarFunction<Function::Log2>},
      {Opcode::LogE, LaneScalarFunction<Function::LogE>},
      {Opcode::Sin, LaneScalarFunction<Function::Sine>},
      {Opcode::Cos, LaneScalarFunction<Function::Cosine>},
      {Opcode::Tan, LaneScalarFunction<Function::Tangent>},
      {Opcode::ExpVec, LaneComponentFunction<Function::Exp2>},
      {Opcode::LogVec, LaneComponentFunction<Function::Log2>},
      {Opcode::SinVec, LaneComponentFunction<Function::Sine>},
      {Opcode::CosVec, LaneComponentFunction<Function::Cosine>},
      {Opcode::ReducePi, LaneComponentFunction<Function::ReduceAngle>},
      {Opcode::Rnd, LaneComponentFunction<Function::RoundHalfUp>},
      {Opcode::RsqVec, LaneComponentFunction<Function::RsqVec>},
      {Opcode::ExpPart, LaneExpPart},
      {Opcode::LogPart, LaneLogPart},
      {Opcode::Pow, LanePow},
      {Opcode::Lit, LaneLit},
      {Opcode::Mod, LaneMod},
      {Opcode::SinCos, LaneSinCos},
      {Opcode::SinCosSeries, LaneSinCosSeries},
  };
  for (const auto& [opcode, handler] : kHandlers) t.handlers[static_cast<unsigned>(opcode)] = handler;
}

}  // namespace vek::jit
