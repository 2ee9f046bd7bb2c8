#include "sc/ir/folding.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using enum Op;

constexpr int kMaxShift = 3;

/// Zero times anything, even an infinity or a NaN, is zero.
float LegacyProduct(float a, float b) { return a == 0 || b == 0 ? 0.0f : a * b; }

std::optional<float> OnlyIf(bool inDomain, float value) { return inDomain ? std::optional(value) : std::nullopt; }

std::optional<float> FloatResult(Op op, float a, float b, float c, const TargetCompiler& target) {
  switch (op) {
    case ADD_V:
    case ADD: return a + b;
    case MUL_V: return LegacyProduct(a, b);
    case MUL:
    case MUL_IEEE: return a * b;
    case MULADD_V: return LegacyProduct(a, b) + c;
    case MAX_V: return a >= b ? a : b;
    case MIN_V: return a <= b ? a : b;
    case FLOOR_V: return std::floor(a);
    case FRACT_V: return a - std::floor(a);
    case EXP: return std::exp2(a);
    case LOG_CLAMP:
    case LOG_IEEE: return OnlyIf(a > 0, std::log2(a));
    case RECIP_CLAMP:
    case RECIP_FF:
    case RECIP_IEEE: return OnlyIf(a != 0, 1 / a);
    case RECIPSQRT_CLAMP:
    case RECIPSQRT_FF:
    case RECIPSQRT_IEEE: return OnlyIf(a > 0, 1 / std::sqrt(a));
    case SQRT: return OnlyIf(a >= 0, std::sqrt(a));
    case SIN: return std::sin(target.scaleTrigArgument(a));
    case COS: return std::cos(target.scaleTrigArgument(a));
    default: return std::nullopt;
  }
}

std::optional<bool> Truth(Op op, Literal a, Literal b) {
  switch (op) {
    case SETE_V:
    case SETE:
    case SETE_DX10: return a.asFloat() == b.asFloat();
    case SETNE_V:
    case SETNE:
    case SETNE_DX10: return a.asFloat() != b.asFloat();
    case SETGT_V:
    case SETGT:
    case SETGT_DX10: return a.asFloat() > b.asFloat();
    case SETGE_V:
    case SETGE:
    case SETGE_DX10: return a.asFloat() >= b.asFloat();
    case SETEi: return a.bits == b.bits;
    case SETNEi: return a.bits != b.bits;
    case SETGTi: return a.asInt() > b.asInt();
    case SETGEi: return a.asInt() >= b.asInt();
    case SETGTui: return a.bits > b.bits;
    case SETGEui: return a.bits >= b.bits;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> BitsResult(Op op, Literal first, uint32_t b, uint32_t c) {
  const uint32_t a = first.bits;
  const int32_t signedA = first.asInt(), signedB = static_cast<int32_t>(b);
  const float floatA = first.asFloat();
  switch (op) {
    case MOV_V: return a;
    case CNDE_V: return floatA == 0 ? b : c;
    case CNDGE_V: return floatA >= 0 ? b : c;
    case CNDGT_V: return floatA > 0 ? b : c;
    case CNDE_INT: return a == 0 ? b : c;
    case CNDGE_INT: return signedA >= 0 ? b : c;
    case CNDGT_INT: return signedA > 0 ? b : c;
    case FLT_TO_INT:
      if (!(std::fabs(floatA) < 0x1p31f)) return std::nullopt;
      return static_cast<int32_t>(floatA);
    case FLT_TO_UINT:
      if (!(floatA > -1 && floatA < 0x1p32f)) return std::nullopt;
      return static_cast<uint32_t>(floatA);
    case INT_TO_FLT: return Literal::ofFloat(static_cast<float>(signedA)).bits;
    case UINT_TO_FLT: return Literal::ofFloat(static_cast<float>(a)).bits;
    case ADDi: return a + b;
    case SUBi: return a - b;
    case ANDi: return a & b;
    case ORi: return a | b;
    case XORi: return a ^ b;
    case NOTi: return ~a;
    case ASHR_INT: return signedA >> b % 32;
    case LSHR_INT:
    case USHR: return a >> b % 32;
    case LSHL_INT: return a << b % 32;
    case MULLO_INT:
    case MULLO_UINT: return a * b;
    case MULHI_INT: return static_cast<uint32_t>(int64_t{signedA} * signedB >> 32);
    case MULHI_UINT: return static_cast<uint32_t>(uint64_t{a} * b >> 32);
    case MAXi: return std::max(signedA, signedB);
    case MINi: return std::min(signedA, signedB);
    case MAXui: return std::max(a, b);
    case MINui: return std::min(a, b);
    case UMAD: return a * b + c;
    case UDIV:
    case UDIV_PREVN: return b ? std::optional(a / b) : std::nullopt;
    case UMOD:
    case UMOD_PREVN: return b ? std::optional(a % b) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<uint32_t> EvaluateOpcode(Op op, std::span<const uint32_t> sources, const TargetCompiler& target) {
  const auto source = [&](size_t i) { return Literal{LiteralType::Unknown, i < sources.size() ? sources[i] : 0}; };
  const Literal a = source(0), b = source(1), c = source(2);
  if (const auto value = FloatResult(op, a.asFloat(), b.asFloat(), c.asFloat(), target))
    return Literal::ofFloat(*value).bits;
  if (const auto truth = Truth(op, a, b)) return !*truth ? 0 : YieldsFloatBool(op) ? Literal::ofFloat(1).bits : ~0u;
  return BitsResult(op, a, b.bits, c.bits);
}

std::optional<float> EvaluateDot(Op op, const FloatVector& a, const FloatVector& b, const FloatVector& c) {
  const bool ieee = op == DOT2ADD_IEEE || op == DOT3_IEEE || op == DOT4_IEEE;
  const int terms = op == DOT2ADD_V || op == DOT2ADD_IEEE ? 2 : op == DOT3_V || op == DOT3_IEEE ? 3 : 4;
  if (terms == 4 && op != DOT4_V && op != DOT4_IEEE) return std::nullopt;
  float sum = terms == 2 ? c[kZ] : 0.0f;
  for (int i = terms; i-- > 0;) sum += ieee ? a[i] * b[i] : LegacyProduct(a[i], b[i]);
  return sum;
}

bool FoldToLiteral(IRInst& inst) {
  const ChannelSet written = inst.dest.mask.computed();
  if (!inst.is(ADD_V, MUL_V) || written.empty()) return false;
  LiteralVector result{};
  for (int c : written) {
    const auto a = SourceLiteral(inst, 1, c), b = SourceLiteral(inst, 2, c);
    if (!a || !b) return false;
    const uint32_t operands[] = {a->bits, b->bits};
    result[c] = {LiteralType::Float, *EvaluateOpcode(inst.op(), operands, inst.graph().target())};
  }
  inst.rebuildAs(MOV_V, {inst.graph().literals.operandFor(result, written)});
  return true;
}

std::optional<int> ScaleToShift(float scale) {
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    if (scale == ShiftToScale(shift)) return shift;
  }
  return std::nullopt;
}

float ShiftToScale(int shift) { return std::ldexp(1.0f, shift); }

float ApplyResultModifiers(float value, const IRInst& inst) {
  value *= ShiftToScale(inst.resultShift);
  return inst.clamp ? std::fmin(std::fmax(value, 0.0f), 1.0f) : value;
}

}  // namespace vek::sc
