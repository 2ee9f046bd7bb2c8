// Integer arithmetic on four lanes of 32-bit words: bitwise operations, sums and products, the signed and unsigned
// comparisons, minimum and maximum, and shifts by each lane's own count. Unsigned order is signed order with the sign
// bits flipped.
#include "il/opcode.h"
#include "jit/lane/translator.h"
#include "jit/x86/constant_pool.h"
#include "jit/x86/instr.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

/// a, private, and the other sources as loaded; the handler leaves its result in a.
using IntegerKernel = void (*)(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand& c);

template <unsigned Sources>
void Lanewise(JitTranslator& t, const IlInstruction& ins, IntegerKernel kernel) {
  // Sources take their modifiers as the opcode's source type says: `and` negates floats, for one.
  const DataKind kind = il::Info(ins.opcode).sourceType == il::DataType::Int ? DataKind::Integer : DataKind::Float;
  ForEachWrittenComponent(t, ins, [&](unsigned c, LaneOperand& r) {
    LaneOperand b, third;
    if (!LoadLaneSource(t, ins, 0, c, r, kind)) return false;
    if (Sources > 1 && !LoadLaneSource(t, ins, 1, c, b, kind)) return false;
    if (Sources > 2 && !LoadLaneSource(t, ins, 2, c, third, kind)) return false;
    BindLaneDestination(t, r, Sources > 1 ? &b : nullptr, Sources > 1);
    kernel(t, ins.opcode, r, b, third);
    if (Sources > 1) Release(t, b);
    if (Sources > 2) Release(t, third);
    return true;
  });
}

LaneOperand Copy(JitTranslator& t, const LaneOperand& from) {
  LaneOperand r = ScratchLane(t);
  LaneOp(t, VecOp::Move, r, from);
  return r;
}

/// Flips the sign bits in place, so that signed compares order the words as unsigned ones.
void Bias(JitTranslator& t, const LaneOperand& value) { IntOp(t, Op::Pxor, value, Pool(t, PoolEntry::SignMask)); }

/// All ones where a < b, signed or unsigned; a and b keep their values.
LaneOperand LessMask(JitTranslator& t, const LaneOperand& a, const LaneOperand& b, bool isUnsigned) {
  LaneOperand left = Copy(t, a), less = Copy(t, b);
  if (isUnsigned) {
    Bias(t, left);
    Bias(t, less);
  }
  IntOp(t, Op::Pcmpgtd, less, left);
  Release(t, left);
  return less;
}

void Bitwise(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand&) {
  switch (opcode) {
    case Opcode::INot: IntOp(t, Op::Pxor, a, Pool(t, PoolEntry::AllOnes)); break;
    case Opcode::INegate: {
      LaneOperand zero = ScratchLane(t);
      IntOp(t, Op::Pxor, zero, zero);
      IntOp(t, Op::Psubd, zero, a);
      LaneOp(t, VecOp::Move, a, zero);
      Release(t, zero);
      break;
    }
    case Opcode::IOr: IntOp(t, Op::Por, a, b); break;
    case Opcode::IXor: IntOp(t, Op::Pxor, a, b); break;
    case Opcode::And: IntOp(t, Op::Pand, a, b); break;
    default: IntOp(t, Op::Paddd, a, b); break;
  }
}

/// Without SSE2 each lane multiplies on its own in EDX:EAX, and keeps the low or the high word of its unsigned
/// product.
void ProductByLane(JitTranslator& t, LaneOperand& a, const LaneOperand& b, bool high) {
  JitEmitter& e = t.e();
  const Operand first = Pool(t, PoolEntry::Transfer);
  const Op move = t.twoLanes() ? Op::MovqMmx : Op::Movaps;
  Operand second = b.where;
  JitEmit(e, move, first, a.where);
  if (b.where.word.isRegister()) {
    second = At(ebx, first.disp + 16);
    JitEmit(e, move, second, b.where);
  }
  for (int32_t l = 0; l < static_cast<int32_t>(t.lanes()); ++l) {
    Operand word = first, factor = second;
    word.disp += 4 * l;
    factor.disp += 4 * l;
    JitEmit(e, Op::MovLoad, eax, word);
    JitEmitDst(e, Op::Mul, factor);
    JitEmit(e, Op::MovLoad, word, high ? edx : eax);
  }
  JitEmit(e, move, a.where, first);
}

/// With SSE2, one 32-bit word of each lane's unsigned 64-bit product in `a`, the low or the high: the even and odd
/// lanes multiply apart, the odd ones in the scratch registers `odd` and `oddB`.
void WordsOfProducts(JitTranslator& t, LaneOperand& a, const LaneOperand& b, const LaneOperand& odd,
                     const LaneOperand& oddB, bool high) {
  const uint32_t words = high ? 0x0D : 0x08;
  IntOp(t, Op::Pshufd, odd.where, a.where, 0xF5);
  IntOp(t, Op::Pshufd, oddB.where, b.where, 0xF5);
  Emit(t, Op::Pmuludq, a, b);
  Emit(t, Op::Pmuludq, odd, oddB);
  IntOp(t, Op::Pshufd, a.where, a.where, words);
  IntOp(t, Op::Pshufd, odd.where, odd.where, words);
  IntOp(t, Op::Punpckldq, a, odd);
}

/// The low 32 bits of each lane's product.
void LowProduct(JitTranslator& t, LaneOperand& a, const LaneOperand& b) {
  if (!t.e().hasSse2()) return ProductByLane(t, a, b, false);
  LaneOperand odd = ScratchLane(t), oddB = ScratchLane(t);
  WordsOfProducts(t, a, b, odd, oddB, false);
  Release(t, odd, oddB);
}

/// The high 32 bits of each lane's 64-bit product, unsigned; the signed product's high word is the unsigned one less
/// b where a is negative and less a where b is negative.
void HighProduct(JitTranslator& t, LaneOperand& a, const LaneOperand& b, bool isSigned) {
  LaneOperand odd = ScratchLane(t), oddB = ScratchLane(t), correction;
  if (isSigned) {
    LaneOperand bWhereANegative = Copy(t, a), aWhereBNegative = Copy(t, b);
    IntOp(t, Op::PsradImm, bWhereANegative, kNoOperand, 31);
    IntOp(t, Op::PsradImm, aWhereBNegative, kNoOperand, 31);
    IntOp(t, Op::Pand, bWhereANegative, b);
    IntOp(t, Op::Pand, aWhereBNegative, a);
    IntOp(t, Op::Paddd, bWhereANegative, aWhereBNegative);
    Release(t, aWhereBNegative);
    correction = bWhereANegative;
  }
  if (!t.e().hasSse2()) {
    ProductByLane(t, a, b, true);
  } else {
    WordsOfProducts(t, a, b, odd, oddB, true);
  }
  if (isSigned) {
    IntOp(t, Op::Psubd, a, correction);
    Release(t, correction);
  }
  Release(t, odd, oddB);
}

void Product(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand& c) {
  if (opcode == Opcode::IMulHigh || opcode == Opcode::UMulHigh) return HighProduct(t, a, b, opcode == Opcode::IMulHigh);
  LowProduct(t, a, b);
  if (opcode == Opcode::IMad || opcode == Opcode::UMad) IntOp(t, Op::Paddd, a, c);
}

void Compare(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand&) {
  switch (opcode) {
    case Opcode::IEq: IntOp(t, Op::Pcmpeqd, a, b); return;
    case Opcode::INe:
      IntOp(t, Op::Pcmpeqd, a, b);
      IntOp(t, Op::Pxor, a, Pool(t, PoolEntry::AllOnes));
      return;
    default: break;
  }
  const bool isUnsigned = opcode == Opcode::ULt || opcode == Opcode::UGe;
  LaneOperand less = LessMask(t, a, b, isUnsigned);
  LaneOp(t, VecOp::Move, a, less);
  if (opcode == Opcode::IGe || opcode == Opcode::UGe) IntOp(t, Op::Pxor, a, Pool(t, PoolEntry::AllOnes));
  Release(t, less);
}

/// The minimum takes a where a < b; the maximum takes b there, as the interpreter picks them on ties.
void MinMax(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand&) {
  const bool isUnsigned = opcode == Opcode::UMin || opcode == Opcode::UMax;
  const bool minimum = opcode == Opcode::IMin || opcode == Opcode::UMin;
  LaneOperand less = LessMask(t, a, b, isUnsigned);
  LaneOperand other = Copy(t, b);
  // The minimum is (a where less) | (b elsewhere); the maximum (b where less) | (a elsewhere).
  if (minimum) {
    IntOp(t, Op::Pand, a, less);
    IntOp(t, Op::Pandn, less, other);
  } else {
    IntOp(t, Op::Pand, other, less);
    IntOp(t, Op::Pandn, less, a);
    LaneOp(t, VecOp::Move, a, other);
  }
  IntOp(t, Op::Por, a, less);
  Release(t, less, other);
}

/// Each lane on its own through general registers: shifts by the lane's count, modulo 32, as the processor's shifts
/// by CL do; unsigned quotients and remainders, all ones for a divisor of 0.
void ByLane(JitTranslator& t, Opcode opcode, LaneOperand& a, LaneOperand& b, LaneOperand&) {
  JitEmitter& e = t.e();
  const bool divides = opcode == Opcode::UDiv || opcode == Opcode::UMod;
  const Op shift = opcode == Opcode::IShl ? Op::ShlCl : opcode == Opcode::IShr ? Op::SarCl : Op::ShrCl;
  LaneOperand counts = Copy(t, b);
  std::array<LaneOperand, 4> lanes;
  for (unsigned l = 0; l < t.lanes(); ++l) {
    if (l) {
      IntOp(t, Op::Pshufd, a.where, a.where, 0x39);
      IntOp(t, Op::Pshufd, counts.where, counts.where, 0x39);
    }
    IntOp(t, Op::MovdXmm, eax, a.where);
    IntOp(t, Op::MovdXmm, ecx, counts.where);
    if (!divides) {
      JitEmitDst(e, shift, eax);
    } else {
      JitEmitDstImm(e, Op::MovRegImm, eax, ~0u);
      JitEmit(e, Op::Test, ecx, ecx);
      const uint16_t byZero = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
      IntOp(t, Op::MovdXmm, eax, a.where);
      JitEmit(e, Op::Xor, edx, edx);
      JitEmitDst(e, Op::Div, ecx);
      if (opcode == Opcode::UMod) JitEmit(e, Op::MovLoad, eax, edx);
      JitPatchBranchTarget(&RecordsOf(*e.instrList)[byZero], JitNextIndex(e), kBranchMark);
    }
    lanes[l] = ScratchLane(t);
    IntOp(t, Op::MovdXmm, lanes[l].where, eax);
  }
  IntOp(t, Op::Punpckldq, lanes[0], lanes[1]);
  if (!t.twoLanes()) {
    IntOp(t, Op::Punpckldq, lanes[2], lanes[3]);
    IntOp(t, Op::Punpcklqdq, lanes[0], lanes[2]);
  }
  LaneOp(t, VecOp::Move, a, lanes[0]);
  for (unsigned l = 0; l < t.lanes(); ++l) Release(t, lanes[l]);
  Release(t, counts);
}

}  // namespace

void InstallIntegerHandlers(JitTranslator& t) {
  const struct {
    Opcode opcode;
    LaneHandler handler;
  } kHandlers[] = {
      {Opcode::INot, [](JitTranslator& t, const IlInstruction& i) { Lanewise<1>(t, i, Bitwise); }},
      {Opcode::INegate, [](JitTranslator& t, const IlInstruction& i) { Lanewise<1>(t, i, Bitwise); }},
      {Opcode::IOr, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Bitwise); }},
      {Opcode::IXor, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Bitwise); }},
      {Opcode::And, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Bitwise); }},
      {Opcode::IAdd, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Bitwise); }},
      {Opcode::IMul, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Product); }},
      {Opcode::UMul, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Product); }},
      {Opcode::IMulHigh, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Product); }},
      {Opcode::UMulHigh, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Product); }},
      {Opcode::IMad, [](JitTranslator& t, const IlInstruction& i) { Lanewise<3>(t, i, Product); }},
      {Opcode::UMad, [](JitTranslator& t, const IlInstruction& i) { Lanewise<3>(t, i, Product); }},
      {Opcode::IEq, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::INe, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::IGe, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::ILt, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::UGe, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::ULt, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, Compare); }},
      {Opcode::IMin, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, MinMax); }},
      {Opcode::IMax, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, MinMax); }},
      {Opcode::UMin, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, MinMax); }},
      {Opcode::UMax, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, MinMax); }},
      {Opcode::IShl, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, ByLane); }},
      {Opcode::IShr, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, ByLane); }},
      {Opcode::UShr, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, ByLane); }},
      {Opcode::UDiv, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, ByLane); }},
      {Opcode::UMod, [](JitTranslator& t, const IlInstruction& i) { Lanewise<2>(t, i, ByLane); }},
  };
  for (const auto& [opcode, handler] : kHandlers) t.handlers[static_cast<unsigned>(opcode)] = handler;
}

}  // namespace vek::jit
