#include "sc/ir/op_classes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr Flags<InstFlag> kPseudo = InstFlag::NoSlot | InstFlag::NoCode;
constexpr Flags<InstFlag> kControl = InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root;
constexpr Flags<InstFlag> kEffect = InstFlag::Keep | InstFlag::Root;

int FixedSources(const IRInst& inst) { return std::max<int>(inst.opcode().fixedSources, 0); }

int SetUpOperation(IRInst& inst) { return FixedSources(inst); }

int SetUpKill(IRInst& inst) {
  inst.flags = kEffect;
  return FixedSources(inst);
}

int SetUpTextureKill(IRInst& inst) {
  inst.flags = InstFlag::SideEffect;
  return FixedSources(inst);
}

int SetUpExport(IRInst& inst) {
  inst.flags = kEffect | InstFlag::Pinned;
  inst.dest.mask = WriteMask::none();
  return FixedSources(inst);
}

int SetUpRingExport(IRInst& inst) {
  inst.flags = kEffect | InstFlag::Pinned;
  return FixedSources(inst);
}

int SetUpConditionalBranch(IRInst& inst) {
  inst.flags = kControl;
  inst.dest.mask = WriteMask::only(kX);
  return FixedSources(inst);
}

int SetUpStaticBranch(IRInst& inst) {
  inst.flags = kControl | kPseudo;
  inst.dest.mask = WriteMask::only(kX);
  return FixedSources(inst);
}

int SetUpBarrier(IRInst& inst) {
  inst.flags = kControl;
  return FixedSources(inst);
}

/// A loop's start takes its count or its condition.
int SetUpLoopStart(IRInst& inst) {
  inst.flags = kControl | kPseudo;
  return 1;
}

int SetUpReturn(IRInst& inst) {
  inst.flags = InstFlag::SideEffect | InstFlag::Keep | kPseudo;
  return 0;
}

int SetUpInterpolant(IRInst& inst) {
  inst.flags = kPseudo | InstFlag::FixedRegister;
  return 0;
}

int SetUpVertexLoad(IRInst& inst) {
  inst.flags = kPseudo;
  if (inst.graph().isOptionEnabled(Option::KeepVertexInputs)) inst.flags.set(InstFlag::SideEffect | InstFlag::Keep);
  return 0;
}

/// Operations that name values or places and become no code of their own.
int SetUpPseudo(IRInst& inst) {
  inst.flags = kPseudo;
  return FixedSources(inst);
}

int SetUpLoopIndex(IRInst& inst) {
  inst.flags = kPseudo;
  return 1;
}

int SetUpScatter(IRInst&) { return 3; }

int SetUpCalleeDef(IRInst&) { return 1; }

// Constant evaluation. Float arithmetic is single precision, as the machine's is.

using Result = std::optional<uint32_t>;

float Float(uint32_t word) { return std::bit_cast<float>(word); }
int32_t Signed(uint32_t word) { return static_cast<int32_t>(word); }
Result FloatResult(float value) { return std::bit_cast<uint32_t>(value); }
Result FloatResultIf(bool inDomain, float value) { return inDomain ? FloatResult(value) : std::nullopt; }
Result FloatBool(bool truth) { return truth ? std::bit_cast<uint32_t>(1.0f) : 0; }
Result IntBool(bool truth) { return truth ? ~0u : 0; }

/// Zero times anything, even an infinity or a NaN, is zero.
float LegacyProduct(float a, float b) { return a == 0 || b == 0 ? 0.0f : a * b; }

Result EvaluateAdd(const SourceWords& s, const TargetCompiler&) { return FloatResult(Float(s[0]) + Float(s[1])); }
Result EvaluateLegacyMul(const SourceWords& s, const TargetCompiler&) {
  return FloatResult(LegacyProduct(Float(s[0]), Float(s[1])));
}
Result EvaluateMul(const SourceWords& s, const TargetCompiler&) { return FloatResult(Float(s[0]) * Float(s[1])); }
Result EvaluateLegacyMulAdd(const SourceWords& s, const TargetCompiler&) {
  return FloatResult(LegacyProduct(Float(s[0]), Float(s[1])) + Float(s[2]));
}
Result EvaluateMax(const SourceWords& s, const TargetCompiler&) {
  const float a = Float(s[0]), b = Float(s[1]);
  return FloatResult(a >= b ? a : b);
}
Result EvaluateMin(const SourceWords& s, const TargetCompiler&) {
  const float a = Float(s[0]), b = Float(s[1]);
  return FloatResult(a <= b ? a : b);
}
Result EvaluateFloor(const SourceWords& s, const TargetCompiler&) { return FloatResult(std::floor(Float(s[0]))); }
Result EvaluateFract(const SourceWords& s, const TargetCompiler&) {
  return FloatResult(Float(s[0]) - std::floor(Float(s[0])));
}
Result EvaluateExp(const SourceWords& s, const TargetCompiler&) { return FloatResult(std::exp2(Float(s[0]))); }
Result EvaluateLog(const SourceWords& s, const TargetCompiler&) {
  return FloatResultIf(Float(s[0]) > 0, std::log2(Float(s[0])));
}
Result EvaluateRecip(const SourceWords& s, const TargetCompiler&) {
  return FloatResultIf(Float(s[0]) != 0, 1 / Float(s[0]));
}
Result EvaluateRecipSqrt(const SourceWords& s, const TargetCompiler&) {
  return FloatResultIf(Float(s[0]) > 0, 1 / std::sqrt(Float(s[0])));
}
Result EvaluateSqrt(const SourceWords& s, const TargetCompiler&) {
  return FloatResultIf(Float(s[0]) >= 0, std::sqrt(Float(s[0])));
}
Result EvaluateSin(const SourceWords& s, const TargetCompiler& target) {
  return FloatResult(std::sin(target.scaleTrigArgument(Float(s[0]))));
}
Result EvaluateCos(const SourceWords& s, const TargetCompiler& target) {
  return FloatResult(std::cos(target.scaleTrigArgument(Float(s[0]))));
}

/// A compare of the words as `Word`s, a float NaN being unequal to everything. `Encode` gives the
/// true of the class: 1.0, or all bits.
template <class Word, template <class> class Relation, Result (*Encode)(bool)>
Result EvaluateCompare(const SourceWords& s, const TargetCompiler&) {
  return Encode(Relation<Word>()(std::bit_cast<Word>(s[0]), std::bit_cast<Word>(s[1])));
}
constexpr auto EvaluateFloatEqual = EvaluateCompare<float, std::equal_to, FloatBool>;
constexpr auto EvaluateFloatNotEqual = EvaluateCompare<float, std::not_equal_to, FloatBool>;
constexpr auto EvaluateFloatGreater = EvaluateCompare<float, std::greater, FloatBool>;
constexpr auto EvaluateFloatGreaterEqual = EvaluateCompare<float, std::greater_equal, FloatBool>;
constexpr auto EvaluateFloatMaskEqual = EvaluateCompare<float, std::equal_to, IntBool>;
constexpr auto EvaluateFloatMaskNotEqual = EvaluateCompare<float, std::not_equal_to, IntBool>;
constexpr auto EvaluateFloatMaskGreater = EvaluateCompare<float, std::greater, IntBool>;
constexpr auto EvaluateFloatMaskGreaterEqual = EvaluateCompare<float, std::greater_equal, IntBool>;
constexpr auto EvaluateIntEqual = EvaluateCompare<uint32_t, std::equal_to, IntBool>;
constexpr auto EvaluateIntNotEqual = EvaluateCompare<uint32_t, std::not_equal_to, IntBool>;
constexpr auto EvaluateIntGreater = EvaluateCompare<int32_t, std::greater, IntBool>;
constexpr auto EvaluateIntGreaterEqual = EvaluateCompare<int32_t, std::greater_equal, IntBool>;
constexpr auto EvaluateUintGreater = EvaluateCompare<uint32_t, std::greater, IntBool>;
constexpr auto EvaluateUintGreaterEqual = EvaluateCompare<uint32_t, std::greater_equal, IntBool>;

Result EvaluateMove(const SourceWords& s, const TargetCompiler&) { return s[0]; }
Result EvaluateSelectEqual(const SourceWords& s, const TargetCompiler&) { return Float(s[0]) == 0 ? s[1] : s[2]; }
Result EvaluateSelectGreaterEqual(const SourceWords& s, const TargetCompiler&) {
  return Float(s[0]) >= 0 ? s[1] : s[2];
}
Result EvaluateSelectGreater(const SourceWords& s, const TargetCompiler&) { return Float(s[0]) > 0 ? s[1] : s[2]; }
Result EvaluateIntSelectEqual(const SourceWords& s, const TargetCompiler&) { return s[0] == 0 ? s[1] : s[2]; }
Result EvaluateIntSelectGreaterEqual(const SourceWords& s, const TargetCompiler&) {
  return Signed(s[0]) >= 0 ? s[1] : s[2];
}
Result EvaluateIntSelectGreater(const SourceWords& s, const TargetCompiler&) { return Signed(s[0]) > 0 ? s[1] : s[2]; }

// Conversions fold only where the result is representable.
Result EvaluateFloatToInt(const SourceWords& s, const TargetCompiler&) {
  const float a = Float(s[0]);
  if (!(std::fabs(a) < 0x1p31f)) return std::nullopt;
  return static_cast<uint32_t>(static_cast<int32_t>(a));
}
Result EvaluateFloatToUint(const SourceWords& s, const TargetCompiler&) {
  const float a = Float(s[0]);
  if (!(a > -1 && a < 0x1p32f)) return std::nullopt;
  return static_cast<uint32_t>(a);
}
Result EvaluateIntToFloat(const SourceWords& s, const TargetCompiler&) {
  return FloatResult(static_cast<float>(Signed(s[0])));
}
Result EvaluateUintToFloat(const SourceWords& s, const TargetCompiler&) {
  return FloatResult(static_cast<float>(s[0]));
}

// Integer arithmetic wraps round at 32 bits; shifts take their count modulo 32.
Result EvaluateIntAdd(const SourceWords& s, const TargetCompiler&) { return s[0] + s[1]; }
Result EvaluateIntSub(const SourceWords& s, const TargetCompiler&) { return s[0] - s[1]; }
Result EvaluateAnd(const SourceWords& s, const TargetCompiler&) { return s[0] & s[1]; }
Result EvaluateOr(const SourceWords& s, const TargetCompiler&) { return s[0] | s[1]; }
Result EvaluateXor(const SourceWords& s, const TargetCompiler&) { return s[0] ^ s[1]; }
Result EvaluateNot(const SourceWords& s, const TargetCompiler&) { return ~s[0]; }
Result EvaluateShiftRightArithmetic(const SourceWords& s, const TargetCompiler&) {
  return static_cast<uint32_t>(Signed(s[0]) >> s[1] % 32);
}
Result EvaluateShiftRightLogical(const SourceWords& s, const TargetCompiler&) { return s[0] >> s[1] % 32; }
Result EvaluateShiftLeft(const SourceWords& s, const TargetCompiler&) { return s[0] << s[1] % 32; }
Result EvaluateMulLow(const SourceWords& s, const TargetCompiler&) { return s[0] * s[1]; }
Result EvaluateMulHighInt(const SourceWords& s, const TargetCompiler&) {
  return static_cast<uint32_t>(int64_t{Signed(s[0])} * Signed(s[1]) >> 32);
}
Result EvaluateMulHighUint(const SourceWords& s, const TargetCompiler&) {
  return static_cast<uint32_t>(uint64_t{s[0]} * s[1] >> 32);
}
Result EvaluateIntMax(const SourceWords& s, const TargetCompiler&) {
  return static_cast<uint32_t>(std::max(Signed(s[0]), Signed(s[1])));
}
Result EvaluateIntMin(const SourceWords& s, const TargetCompiler&) {
  return static_cast<uint32_t>(std::min(Signed(s[0]), Signed(s[1])));
}
Result EvaluateUintMax(const SourceWords& s, const TargetCompiler&) { return std::max(s[0], s[1]); }
Result EvaluateUintMin(const SourceWords& s, const TargetCompiler&) { return std::min(s[0], s[1]); }
Result EvaluateUintMulAdd(const SourceWords& s, const TargetCompiler&) { return s[0] * s[1] + s[2]; }
Result EvaluateUintDivide(const SourceWords& s, const TargetCompiler&) {
  return s[1] ? Result(s[0] / s[1]) : std::nullopt;
}
Result EvaluateUintModulo(const SourceWords& s, const TargetCompiler&) {
  return s[1] ? Result(s[0] % s[1]) : std::nullopt;
}

/// Terms are added from the last to the first, each product on its own.
template <int kTerms, bool kLegacy>
float DotProduct(const FloatVector& a, const FloatVector& b, float start) {
  float sum = start;
  for (int i = kTerms; i-- > 0;) sum += kLegacy ? LegacyProduct(a[i], b[i]) : a[i] * b[i];
  return sum;
}
float LegacyDot2Add(const FloatVector& a, const FloatVector& b, const FloatVector& c) {
  return DotProduct<2, true>(a, b, c[kZ]);
}
float Dot2Add(const FloatVector& a, const FloatVector& b, const FloatVector& c) {
  return DotProduct<2, false>(a, b, c[kZ]);
}
float LegacyDot3(const FloatVector& a, const FloatVector& b, const FloatVector&) {
  return DotProduct<3, true>(a, b, 0.0f);
}
float Dot3(const FloatVector& a, const FloatVector& b, const FloatVector&) { return DotProduct<3, false>(a, b, 0.0f); }
float LegacyDot4(const FloatVector& a, const FloatVector& b, const FloatVector&) {
  return DotProduct<4, true>(a, b, 0.0f);
}
float Dot4(const FloatVector& a, const FloatVector& b, const FloatVector&) { return DotProduct<4, false>(a, b, 0.0f); }

constexpr OpClassRow kClasses[] = {
#define OP_CLASS(name, setUp, evaluate, evaluateDot, compareResult, extraCoordChannels, ...) \
  {setUp, evaluate, evaluateDot, CompareResult::compareResult, ChannelSet(extraCoordChannels)},
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

}  // namespace

const OpClassRow& ClassRow(OpClass opClass) { return kClasses[static_cast<size_t>(opClass)]; }

}  // namespace vek::sc
