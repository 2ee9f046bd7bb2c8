// Integer arithmetic, the comparisons and the conversions between floats and integers.
#include <cmath>

#include "jit/interp/lane_access.h"

namespace vek::jit::interp {
namespace {

using il::Opcode;

// Integer comparison results are full-width masks, all ones or all zeros, so a program can feed
// them straight to the bitwise opcodes.
uint32_t Mask(bool holds) { return holds ? ~0u : 0u; }
int32_t S(uint32_t bits) { return static_cast<int32_t>(bits); }

// Works on raw bits with all three operands passed for every opcode; a source the instruction
// lacks arrives as 0 from Lanewise. Add, negate and multiply stay unsigned, so overflow wraps
// instead of being undefined.
uint32_t IntegerResult(Opcode opcode, uint32_t a, uint32_t b, uint32_t c) {
  // Sign extension to 64 bits lets the signed comparisons share these values and keeps the full
  // product for IMulHigh.
  const int64_t sa = S(a), sb = S(b);
  switch (opcode) {
    case Opcode::INot: return ~a;
    case Opcode::INegate: return 0 - a;
    case Opcode::IOr: return a | b;
    case Opcode::IXor: return a ^ b;
    case Opcode::And: return a & b;
    case Opcode::IAdd: return a + b;
    case Opcode::IMax: return sa >= sb ? a : b;
    case Opcode::IMin: return sa < sb ? a : b;
    case Opcode::UMax: return a >= b ? a : b;
    case Opcode::UMin: return a < b ? a : b;
    // A zero divisor yields all ones for quotient and remainder, as integer division by zero is
    // undefined in C++.
    case Opcode::UDiv: return b ? a / b : ~0u;
    case Opcode::UMod: return b ? a % b : ~0u;
    case Opcode::IMad:
    case Opcode::UMad: return a * b + c;
    case Opcode::IMul:
    case Opcode::UMul: return a * b;
    // With a = 0xFFFFFFFF and b = 1 the signed product is -1, so the high word is 0xFFFFFFFF;
    // UMulHigh gives 0 for the same bits.
    case Opcode::IMulHigh: return static_cast<uint32_t>(static_cast<uint64_t>(sa * sb) >> 32);
    case Opcode::UMulHigh: return static_cast<uint32_t>(uint64_t{a} * b >> 32);
    // Each lane shifts by its own count, modulo 32.
    case Opcode::IShl: return a << (b % 32);
    case Opcode::IShr: return static_cast<uint32_t>(S(a) >> (b % 32));
    case Opcode::UShr: return a >> (b % 32);
    case Opcode::IEq: return Mask(a == b);
    case Opcode::INe: return Mask(a != b);
    case Opcode::IGe: return Mask(sa >= sb);
    case Opcode::ILt: return Mask(sa < sb);
    case Opcode::UGe: return Mask(a >= b);
    case Opcode::ULt: return Mask(a < b);
    // Float comparison, not bit comparison: -0.0 equals 0.0, and a NaN makes Ne true and Eq, Ge
    // and Lt false.
    case Opcode::Eq: return Mask(F(a) == F(b));
    case Opcode::Ne: return Mask(F(a) != F(b));
    case Opcode::Ge: return Mask(F(a) >= F(b));
    case Opcode::Lt: return Mask(F(a) < F(b));
    case Opcode::FToI: {
      const float f = F(a);
      if (f != f) return 0;
      // The range tests must precede the cast, which is undefined for values that don't fit. In
      // range it truncates: -2.9 becomes -2.
      if (f >= 2147483648.0f) return 0x7FFFFFFF;
      if (f < -2147483648.0f) return 0x80000000;
      return static_cast<uint32_t>(static_cast<int32_t>(f));
    }
    case Opcode::FToU: {
      const float f = F(a);
      // The negated test also catches NaN.
      if (!(f > 0)) return 0;
      if (f >= 4294967296.0f) return 0xFFFFFFFF;
      return static_cast<uint32_t>(f);
    }
    case Opcode::IToF: return B(static_cast<float>(S(a)));
    case Opcode::UToF: return B(static_cast<float>(a));
    default: return 0;
  }
}

IlFlow Integer(IlInterpreter& in, const IlInstruction& ins) {
  const Opcode opcode = ins.opcode;
  return Lanewise<3>(in, ins, [opcode](uint32_t a, uint32_t b, uint32_t c) { return IntegerResult(opcode, a, b, c); });
}

/// 1.0 where a relates to b; a relation past the six writes nothing.
IlFlow Set(IlInterpreter& in, const IlInstruction& ins) {
  const auto relation = static_cast<unsigned>(ins.control & 7);
  // Leaves before StoreComponents, so even components in the write-0.0 and write-1.0 modes stay
  // untouched.
  if (relation > 5) return IlFlow::Next;
  return Lanewise<2>(in, ins, [&](uint32_t a, uint32_t b, uint32_t) {
    return il::Holds(static_cast<il::Relation>(relation), F(a), F(b)) ? kOneBits : 0u;
  });
}

/// b where a relates to the control field's constant, else c.
IlFlow Cmp(IlInterpreter& in, const IlInstruction& ins) {
  const auto compare = il::CompareControl::from(ins.control);
  if (static_cast<unsigned>(compare.relation) > 5) return IlFlow::Next;
  const float constant = compare.constant();
  return Lanewise<3>(
      in, ins, [&](uint32_t a, uint32_t b, uint32_t c) { return il::Holds(compare.relation, F(a), constant) ? b : c; });
}

IlFlow Sgn(IlInterpreter& in, const IlInstruction& ins) {
  return Lanewise<1>(in, ins, [](uint32_t a, uint32_t, uint32_t) {
    // Only the sign bit and the zero test count, so -0.0 gives 0.
    return IsNegative(a) ? B(-1.0f) : IsZero(a) ? 0u : kOneBits;
  });
}

}  // namespace

void InstallIntegerHandlers(IlInterpreter& interpreter) {
  for (const il::OpcodeInfo& info : il::AllOpcodes()) {
    const auto number = static_cast<unsigned>(info.opcode);
    if (info.kind != il::OpcodeKind::Lanewise) continue;
    // An opcode selected here needs a case in IntegerResult, or its result is 0.
    if (info.sourceType == il::DataType::Int || info.resultType == il::DataType::Int) {
      // CmovLogical keeps the entry it already has.
      if (info.opcode != Opcode::CmovLogical) interpreter.handlers[number] = Integer;
    }
  }
  // Assigned after the loop, so these win over Integer.
  interpreter.handlers[static_cast<unsigned>(Opcode::Set)] = Set;
  interpreter.handlers[static_cast<unsigned>(Opcode::Cmp)] = Cmp;
  interpreter.handlers[static_cast<unsigned>(Opcode::Sgn)] = Sgn;
}

}  // namespace vek::jit::interp
