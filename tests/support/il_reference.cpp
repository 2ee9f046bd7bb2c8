/*
 * Executes an IL program for one invocation over a map that holds each register as four raw 32-bit
 * words. The caller stores inputs with set or setBits, calls run and reads outputs with get or
 * bits; registers survive from one run to the next. runBlock walks the instructions and recurses
 * into ifs, loops, switches and calls, and its result tells the enclosing blocks whether a break,
 * continue or return is under way. Plain operations go through compute, which reads the sources,
 * evaluates them and hands the result to write. Programs that look up textures or fetch vertices
 * need the matching callback set first, since an empty std::function throws.
 */
#include "support/il_reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "il/disassemble.h"
#include "il/noise.h"

namespace vek::test {
namespace {

using namespace il;
using enum Opcode;

[[noreturn]] void Meaningless(const Instruction& instruction) {
  throw std::runtime_error("the reference cannot run " + Disassemble(instruction));
}

// The value that stands in for a division by zero, chosen by the zero mode in the control bits:
// mode 0 gives FLT_MAX, mode 1 gives 0, modes 2 and 3 give infinity. Logarithms of zero use its
// negative.
float AtZero(const Instruction& instruction) {
  constexpr float kValues[] = {FLT_MAX, 0, INFINITY, INFINITY};
  return kValues[static_cast<int>(ZeroControl::from(instruction.control).mode)];
}

float Sign(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }
// The comparison comes first so that a NaN, which fails it, becomes 0.
float Saturate(float x) { return x > 0 ? std::min(x, 1.0f) : 0; }

// Sums the first count channels in order from x. With ieee set the products are plain float
// multiplications, otherwise they go through Product.
float Dot(const Vec4& a, const Vec4& b, unsigned count = 4, bool ieee = false) {
  float sum = 0;
  for (unsigned c = 0; c < count; ++c) sum += ieee ? a[c] * b[c] : Product(a[c], b[c]);
  return sum;
}

Vec4 Combine(float ka, const Vec4& a, float kb = 0, const Vec4& b = {}) {
  return {ka * a[0] + kb * b[0], ka * a[1] + kb * b[1], ka * a[2] + kb * b[2], ka * a[3] + kb * b[3]};
}

Vec4 All(float x) { return {x, x, x, x}; }

/// The operations on single floats, whether they go lane by lane or take the w components.
float FloatResult(const Instruction& instruction, float a, float b, float c) {
  constexpr float kPi = std::numbers::pi_v<float>;
  switch (instruction.opcode) {
    case Abs: return std::fabs(a);
    case Add: return a + b;
    case Sub: return a - b;
    case Mul: return IeeeProducts(instruction.control) ? a * b : Product(a, b);
    case Mad: return (IeeeProducts(instruction.control) ? a * b : Product(a, b)) + c;
    // Only the sign of the dividend counts when the divisor is zero: in mode 0, -5 / 0 gives
    // -FLT_MAX, while 0 / 0 and 5 / 0 give FLT_MAX.
    case Div: return b == 0 ? (a < 0 ? -1 : 1) * AtZero(instruction) : a / b;
    case Mod: return std::fmod(a, b);
    case Min: return Minimum(a, b, instruction.control);
    case Max: return Maximum(a, b, instruction.control);
    case Clamp: return std::min(std::max(a, b), c);
    case ClampColor: return Saturate(a);
    case Lrp: return Product(a, b) + Product(1 - a, c);
    case Sgn: return Sign(a);
    case Frc: return a - std::floor(a);
    case Flr:
    case RoundNegInf: return std::floor(a);
    case Ceil:
    case RoundPlusInf: return std::ceil(a);
    case Trunc:
    case RoundZero: return std::trunc(a);
    // Halves go up here, so 2.5 becomes 3 and -2.5 becomes -2. RoundNearest sends 2.5 to 2
    // instead, as nearbyint takes ties to even in the default rounding mode.
    case Rnd: return std::floor(a + 0.5f);
    case RoundNearest: return std::nearbyint(a);
    case Mova: return std::floor(instruction.control & kMovaRounds ? a + 0.5f : a);
    // Takes away whole turns to land between -pi and pi: for 7, floor(1.114 + 0.5) is 1 turn,
    // which leaves about 0.717.
    case ReducePi: return a - 2 * kPi * std::floor(a / (2 * kPi) + 0.5f);
    case Set: return Holds(instruction.relation(), a, b) ? 1.0f : 0.0f;
    case Cmp: return Holds(instruction.relation(), a, CompareControl::from(instruction.control).constant()) ? b : c;
    case Rcp: return a == 0 ? AtZero(instruction) : 1 / a;
    case Rsq: return a == 0 ? AtZero(instruction) : 1 / std::sqrt(a);
    case RsqVec: return 1 / std::sqrt(a);
    case Sqrt:
    case SqrtVec: return std::sqrt(a);
    case Exp:
    case ExpVec: return std::exp2(a);
    case ExpE: return std::exp(a);
    case Log: return a == 0 ? -AtZero(instruction) : std::log2(a);
    case LogVec: return std::log2(a);
    case LogE: return a == 0 ? -AtZero(instruction) : std::log(a);
    case Pow: return std::pow(a, b);
    case Sin:
    case SinVec: return std::sin(a);
    case Cos:
    case CosVec: return std::cos(a);
    case Tan: return std::tan(a);
    case Asin: return std::asin(a);
    case Acos: return std::acos(a);
    case Atan: return std::atan(a);
    default: Meaningless(instruction);
  }
}

// Computes one channel on raw bits. Integer opcodes use the words as they are, comparisons give
// all ones or zero, and whatever is not listed is reinterpreted as floats and passed to
// FloatResult.
uint32_t LaneResult(const Instruction& instruction, uint32_t a, uint32_t b, uint32_t c) {
  const auto mask = [](bool holds) { return holds ? ~0u : 0u; };
  const int64_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  const auto fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
  switch (instruction.opcode) {
    case Mov:
    case InvariantMov: return a;
    // The condition in a is not tested here: compute withholds the channels whose condition is
    // zero, so that they keep their old value.
    case Cmov: return b;
    case CmovLogical: return a ? b : c;
    case INot: return ~a;
    case And: return a & b;
    case IOr: return a | b;
    case IXor: return a ^ b;
    case IAdd: return a + b;
    case INegate: return 0 - a;
    case IMul:
    case UMul: return a * b;
    case IMad:
    case UMad: return a * b + c;
    // The operands were sign-extended to 64 bits, so -1 times 1 has the high word 0xFFFFFFFF,
    // where UMulHigh gives 0 for the same bits.
    case IMulHigh: return static_cast<uint32_t>(sa * sb >> 32);
    case UMulHigh: return static_cast<uint32_t>(uint64_t{a} * b >> 32);
    case UDiv: return b ? a / b : ~0u;
    case UMod: return b ? a % b : ~0u;
    case IMax: return sa > sb ? a : b;
    case IMin: return sa < sb ? a : b;
    case UMax: return std::max(a, b);
    case UMin: return std::min(a, b);
    // The remainder binds tighter than the shift: only the low five bits of b count, so a shift by
    // 33 shifts by 1. It also keeps the C++ shift defined.
    case IShl: return a << b % 32;
    case IShr: return static_cast<uint32_t>(sa >> b % 32);
    case UShr: return a >> b % 32;
    case IEq: return mask(a == b);
    case INe: return mask(a != b);
    case IGe: return mask(sa >= sb);
    case ILt: return mask(sa < sb);
    case UGe: return mask(a >= b);
    case ULt: return mask(a < b);
    case Eq: return mask(fa == fb);
    case Ne: return mask(fa != fb);
    case Ge: return mask(fa >= fb);
    case Lt: return mask(fa < fb);
    case FToI:
      // Clamping happens in double because a float cannot hold INT32_MAX exactly; an out-of-range
      // cast would be undefined. NaN is the one value unequal to itself and gives 0.
      return fa == fa ? static_cast<uint32_t>(static_cast<int32_t>(std::clamp<double>(fa, INT32_MIN, INT32_MAX))) : 0;
    case FToU: return fa > 0 ? static_cast<uint32_t>(std::min<double>(fa, UINT32_MAX)) : 0;
    case IToF: return std::bit_cast<uint32_t>(static_cast<float>(sa));
    case UToF: return std::bit_cast<uint32_t>(static_cast<float>(a));
    default: return std::bit_cast<uint32_t>(FloatResult(instruction, fa, fb, std::bit_cast<float>(c)));
  }
}

// Evaluates a sine and a cosine polynomial in x, with coefficients from b and c, then doubles the
// angle: cos 2t = 1 - 2 sin² t and sin 2t = 2 sin t cos t. The 1 is c[2], the constant term of the
// cosine polynomial. Only x and y carry results.
Vec4 SeriesResult(float x, const Vec4& b, const Vec4& c) {
  const float q = x * x;
  const float sine = (((q * b[0] + b[3]) * q + c[0]) * q + c[3]) * x;
  const float cosine = ((q * b[1] + b[2]) * q + c[1]) * q + c[2];
  return {c[2] - 2 * sine * sine, 2 * sine * cosine};
}

Vec4 VectorResult(const Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c) {
  const float w = a[3];
  switch (instruction.opcode) {
    case Dp2: return All(Dot(a, b, 2));
    case Dp2Add: return All(Dot(a, b, 2) + c[2]);
    case Dp3: return All(Dot(a, b, 3, IeeeProducts(instruction.control)));
    case Dp4: return All(Dot(a, b, 4, IeeeProducts(instruction.control)));
    case Crs:
      return {Product(a[1], b[2]) - Product(a[2], b[1]), Product(a[2], b[0]) - Product(a[0], b[2]),
              Product(a[0], b[1]) - Product(a[1], b[0])};
    case Len: return All(std::sqrt(Dot(a, a)));
    case Dist: return All(std::sqrt(Dot(Combine(1, a, -1, b), Combine(1, a, -1, b))));
    case Dst: return {1, Product(a[1], b[1]), a[2], b[3]};
    case FaceForward: return Combine(Dot(a, b) < 0 ? 1.0f : -1.0f, c);
    // The unnormalized form scales a by b·b instead of dividing by it, so the result is the
    // reflection times the squared length of b.
    case Reflect: return Combine(instruction.control & kReflectUnnormalized ? Dot(b, b) : 1, a, -2 * Dot(a, b), b);
    case Nrm: {
      // The length comes from three or four channels, but the scale applies to all four, w
      // included.
      const float square = Dot(a, a, ZeroControl::from(instruction.control).fourComponents ? 4 : 3);
      return Combine(square == 0 ? AtZero(instruction) : 1 / std::sqrt(square), a);
    }
    case ExpPart: return {std::exp2(std::floor(w)), w - std::floor(w), std::exp2(w), 1};
    // For w = 10 this gives exponent 3, mantissa 10 / 8 = 1.25, the full logarithm 3.32 and 1.
    case LogPart: return {std::logb(w), w / std::exp2(std::logb(w)), std::log2(w), 1};
    case Lit: {
      // The exponent is held to -128..128 and a negative base counts as 0. pow(0, 0) is 1, so a
      // zero base with a zero exponent still gives a specular term of 1 when a[0] is positive.
      const float specular = std::pow(std::max(a[1], 0.0f), std::clamp(w, -128.0f, 128.0f));
      return {1, std::max(a[0], 0.0f), a[0] > 0 ? specular : 0, 1};
    }
    case SinCos: return {std::cos(w), std::sin(w)};
    case SinCosSeries: return SeriesResult(w, b, c);
    case Noise: return NoiseVector(NoiseDimensions(instruction.control), a);
    default: Meaningless(instruction);
  }
}

// Sums the signed products of all 24 column orders. Starting from the sorted order matters, as
// next_permutation stops after the last one in sequence.
float Determinant(std::array<Vec4, 4> rows) {
  std::array<int, 4> columns{0, 1, 2, 3};
  float sum = 0;
  do {
    float term = 1;
    for (int i = 0; i < 4; ++i) {
      term *= rows[i][columns[i]];
      // Each pair of columns out of order flips the sign: 1, 0, 2, 3 has one such pair, so its
      // term is subtracted.
      for (int j = 0; j < i; ++j) term = columns[j] > columns[i] ? -term : term;
    }
    sum += term;
  } while (std::next_permutation(columns.begin(), columns.end()));
  return sum;
}

bool Opens(Opcode opcode) { return OpensIf(opcode) || OpensLoop(opcode) || opcode == Switch; }
bool Closes(Opcode opcode) { return opcode == EndIf || opcode == EndLoop || opcode == EndSwitch; }

/// The next `else`, `case`, `default` or closing instruction of the block that `at` opens or divides.
template <class Position>
Position NextAtSameLevel(Position at) {
  for (int depth = 0;;) {
    const Opcode opcode = (++at)->opcode;
    // The test precedes the depth update, so the end of a nested block only lowers the depth and
    // is not returned itself. A valid program is required, since nothing here checks for the end
    // of the instructions.
    if (depth == 0 && (Closes(opcode) || opcode == Else || opcode == Case || opcode == Default)) return at;
    depth += Opens(opcode) - Closes(opcode);
  }
}

// Hops over else, case and default to the instruction that closes the block. A position already at
// a closing instruction is returned unchanged.
template <class Position>
Position EndOfBlock(Position at) {
  while (!Closes(at->opcode)) at = NextAtSameLevel(at);
  return at;
}

}  // namespace

// Resolves a register to its place in the map with the index values of this moment. With 2.7 in
// a0.x, c[a0.x+3] has offset 2 and becomes c5. An index held in a temporary is taken as integer
// bits, not as a float.
IlReference::Key IlReference::keyOf(const Register& reg) const {
  int offset = 0;
  if (const auto& index = reg.relative) {
    const auto c = static_cast<size_t>(index->component);
    switch (index->from) {
      case RelativeIndex::From::LoopCounter: offset = loopCounter_; break;
      case RelativeIndex::From::Address:
        // A float moved into an address register counts as the integer below it, as a mova without rounding.
        offset = static_cast<int>(std::floor(get({RegisterType::Addr, index->number}).at(c)));
        break;
      case RelativeIndex::From::Temp: offset = static_cast<int>(bits(Temp(index->number)).at(c)); break;
    }
  }
  // For a register with elements the relative offset moves the element and leaves the register
  // number alone.
  if (reg.element) return {reg.type, reg.number, static_cast<int>(*reg.element) + offset};
  return {reg.type, reg.number + offset, 0};
}

Bits4 IlReference::bits(const Register& reg) const {
  const auto found = registers_.find(keyOf(reg));
  return found == registers_.end() ? Bits4{} : found->second;
}

Bits4 IlReference::read(const Source& source, DataType type, int row) const {
  Register reg = source.reg;
  // Rows of a matrix lie in consecutive elements if the register has them, otherwise in
  // consecutive registers.
  reg.element ? * reg.element += row : reg.number += row;
  const Bits4 stored = bits(reg);
  Bits4 picked;
  for (unsigned c = 0; c < 4; ++c) {
    const Select select = source.swizzle[c];
    picked[c] = IsComponent(select) ? stored[static_cast<size_t>(select)]
                                    : std::bit_cast<uint32_t>(select == Select::One ? 1.0f : 0.0f);
    // Absolute value comes before negation, so both together give minus the magnitude. Unsigned
    // arithmetic keeps the smallest integer defined: it stays 0x80000000.
    if (type == DataType::Int && source.absolute && picked[c] >> 31) picked[c] = 0 - picked[c];
    if (type == DataType::Int && (source.negate >> c & 1)) picked[c] = 0 - picked[c];
  }
  if (type == DataType::Int) return picked;
  if (type == DataType::Double) {
    // Negation and absolute value act on each double, whose sign is its high word's.
    if (source.hasArithmeticModifier()) throw std::runtime_error("a double source has a float modifier");
    for (unsigned high : {1u, 3u}) {
      if (source.absolute) picked[high] &= 0x7FFFFFFF;
      if (source.negate >> high & 1) picked[high] ^= 0x80000000;
    }
    return picked;
  }

  // The float modifiers build on one another, so their order is part of the result: 0.75 with bias
  // and x2 becomes (0.75 - 0.5) * 2 = 0.5, negation makes it -0.5, and clamp then gives 0.
  auto value = std::bit_cast<Vec4>(picked);
  for (float& v : value) {
    if (source.invert) v = 1 - v;
    if (source.bias) v -= 0.5f;
    if (source.doubled) v *= 2;
    if (source.sign) v = Sign(v);
  }
  // The enum value is also the index of the divisor: 3 divides x, y and z by w, and 0 divides
  // nothing. The divisor channel itself keeps its value.
  const auto divisor = static_cast<unsigned>(source.divide);
  for (unsigned c = 0; c < divisor; ++c) value[c] /= value[divisor];
  for (unsigned c = 0; c < 4; ++c) {
    if (source.absolute) value[c] = std::fabs(value[c]);
    if (source.negate >> c & 1) value[c] = -value[c];
    if (source.clamp) value[c] = Saturate(value[c]);
  }
  return std::bit_cast<Bits4>(value);
}

// Stores the channels that the destination's modes select and the opcode produced; the others keep
// what they held. The value arrives by copy, after all sources were read, so an instruction may
// overwrite its own source.
void IlReference::write(const Dest& dest, Bits4 value, unsigned produced, int row) {
  Register reg = dest.reg;
  reg.number += row;
  Bits4& stored = registers_[keyOf(reg)];
  for (unsigned c = 0; c < 4; ++c) {
    auto v = std::bit_cast<float>(value[c]);
    // Integer results also pass through this float, so arithmetic happens only if a shift or
    // saturate asks for it. The shift comes first: 0.75 doubled and saturated gives 1.
    if (dest.shift != Shift::None) v *= ShiftFactor(dest.shift);
    if (dest.saturate) v = Saturate(v);
    if (dest.modes[c] == WriteMode::Write && (produced >> c & 1)) stored[c] = std::bit_cast<uint32_t>(v);
    // Constant channels are stored even if the opcode did not produce them. The comparison relies
    // on Zero and One coming after Keep and Write in WriteMode.
    if (dest.modes[c] >= WriteMode::Zero)
      stored[c] = std::bit_cast<uint32_t>(dest.modes[c] == WriteMode::One ? 1.0f : 0.0f);
  }
}

void IlReference::computeMatrix(const Instruction& instruction) {
  std::array<Vec4, 4> rows;
  // All four rows are read before anything is written, so a transpose onto its own matrix still
  // sees the old rows.
  for (int i = 0; i < 4; ++i) rows[i] = std::bit_cast<Vec4>(read(instruction.sources().back(), DataType::Float, i));
  const auto put = [&](const Vec4& value, unsigned produced, int row) {
    write(instruction.dest, std::bit_cast<Bits4>(value), produced, row);
  };
  if (instruction.opcode == Det) return put(All(Determinant(rows)), kMaskXYZW, 0);
  if (instruction.opcode == Transpose) {
    for (int i = 0; i < 4; ++i) put({rows[0][i], rows[1][i], rows[2][i], rows[3][i]}, kMaskXYZW, i);
    return;
  }
  const auto shape = MatrixControl::from(instruction.control);
  Vec4 product;
  for (int i = 0; i < 4; ++i)
    product[i] = Dot(std::bit_cast<Vec4>(read(instruction.source[0])), rows[i], shape.rowLength());
  // A matrix of three rows gives the mask 0b111, so w of the destination stays as it was.
  put(product, (1u << shape.rows()) - 1, 0);
}

void IlReference::computeDoubles(const Instruction& instruction) {
  const Dest& dest = instruction.dest;
  // Shift and saturate in write treat each word as a float, which would have no meaning for half
  // of a double.
  if (dest.saturate || dest.shift != Shift::None) Meaningless(instruction);
  std::array<Bits4, 3> in;
  for (int i = 0; i < 3; ++i) in[i] = read(instruction.source[i], instruction.info().sourceType);
  // Joins two neighbouring words into a double. The low word comes first in memory, as on a
  // little-endian host.
  const auto number = [&](int i, unsigned low) {
    return std::bit_cast<double>(std::array{in[i][low], in[i][low + 1]});
  };
  const auto words = [](double value) { return std::bit_cast<std::array<uint32_t, 2>>(value); };
  const auto mask = [](bool holds) { return holds ? ~0u : 0u; };

  Bits4 result{};
  if (instruction.opcode == DFrexp) {
    int exponent = 0;
    const auto fraction = words(std::frexp(number(0, 0), &exponent));
    // Only the double in x and y is split: its exponent fills x and y, and its fraction takes z
    // and w.
    result = {static_cast<uint32_t>(exponent), static_cast<uint32_t>(exponent), fraction[0], fraction[1]};
    return write(dest, result, kMaskXYZW);
  }
  // Handles the pair x, y and then the pair z, w. Opcodes with one word per operand take it from
  // the first channel of each pair, and one-word results fill both channels.
  for (unsigned low : {0u, 2u}) {
    const double a = number(0, low), b = number(1, low), c = number(2, low);
    std::array<uint32_t, 2> half{};
    switch (instruction.opcode) {
      case DAdd: half = words(a + b); break;
      case DMul: half = words(a * b); break;
      case DMad: half = words(a * b + c); break;
      case DDiv: half = words(a / b); break;
      case DFrc: half = words(a - std::floor(a)); break;
      case DLdexp: half = words(std::ldexp(a, static_cast<int32_t>(in[1][low]))); break;
      case FToD: half = words(std::bit_cast<float>(in[0][low])); break;
      case DToF: half.fill(std::bit_cast<uint32_t>(static_cast<float>(a))); break;
      case DEq: half.fill(mask(a == b)); break;
      case DNe: half.fill(mask(a != b)); break;
      case DGe: half.fill(mask(a >= b)); break;
      case DLt: half.fill(mask(a < b)); break;
      default: Meaningless(instruction);
    }
    result[low] = half[0];
    result[low + 1] = half[1];
  }
  write(dest, result, kMaskXYZW);
}

void IlReference::compute(const Instruction& instruction) {
  const Opcode opcode = instruction.opcode;
  if (opcode == Mmul || opcode == Det || opcode == Transpose) return computeMatrix(instruction);
  if (instruction.info().sourceType == DataType::Double || instruction.info().resultType == DataType::Double)
    return computeDoubles(instruction);

  // Sources are read in full before the write, so the destination may be one of them.
  std::array<Bits4, 3> in;
  for (int i = 0; i < 3; ++i) in[i] = read(instruction.source[i], instruction.info().sourceType);
  const auto floats = std::bit_cast<std::array<Vec4, 3>>(in);
  // Channels outside this mask keep their old value in the destination, whatever its write mask
  // asks for, unless it sets them to a constant.
  unsigned produced = opcode == Crs ? kMaskXYZ : opcode == SinCos || opcode == SinCosSeries ? kMaskXY : kMaskXYZW;
  Bits4 result{};
  switch (instruction.info().kind) {
    case OpcodeKind::Lanewise:
      for (unsigned c = 0; c < 4; ++c) {
        result[c] = LaneResult(instruction, in[0][c], in[1][c], in[2][c]);
        // A float comparison, so a condition of -0.0 leaves the channel alone too.
        if (opcode == Cmov && floats[0][c] == 0) produced &= ~(1u << c);
      }
      break;
    // Scalar opcodes take w after the swizzle and spread the result over all four channels.
    case OpcodeKind::Scalar: result.fill(LaneResult(instruction, in[0][3], in[1][3], 0)); break;
    case OpcodeKind::Vector:
      result = std::bit_cast<Bits4>(VectorResult(instruction, floats[0], floats[1], floats[2]));
      break;
    case OpcodeKind::Texture: result = std::bit_cast<Bits4>(lookup(instruction, floats)); break;
    case OpcodeKind::Derivative: break;
    default: Meaningless(instruction);
  }
  write(instruction.dest, result, produced);
}

// Decides for ifs, breaks, continues, calls and returns from the x channel of their sources. The
// zero and nonzero forms test raw bits, so -0.0 counts as nonzero, while the relational forms
// compare floats. An instruction without sources holds unconditionally.
bool IlReference::holds(const Instruction& instruction) const {
  const uint32_t a = read(instruction.source[0])[0];
  switch (instruction.opcode) {
    case IfC:
    case BreakC:
    case ContinueC:
      return Holds(instruction.relation(), std::bit_cast<float>(a),
                   std::bit_cast<float>(read(instruction.source[1])[0]));
    case IfZero:
    case BreakZero:
    case ContinueZero:
    case CallZero:
    case RetZero: return a == 0;
    default: return instruction.sources().empty() || a != 0;
  }
}

// Runs from the given position to the end of the block, and returns early if control leaves it.
// Case and default labels do not stop it, which is how one case falls through into the next.
IlReference::Leaving IlReference::runBlock(Position at) {
  for (; at != program_->instructions.end() && !killed; ++at) {
    const Opcode opcode = at->opcode;
    Leaving leaving = Leaving::No;
    if (Closes(opcode) || opcode == Else || opcode == EndMain) break;
    if (OpensIf(opcode)) {
      // A failed condition moves to the else or, without one, to the endif, where there is no arm
      // to run.
      const Position arm = holds(*at) ? at : NextAtSameLevel(at);
      if (arm->opcode != EndIf) leaving = runBlock(arm + 1);
    } else if (OpensLoop(opcode)) {
      leaving = runLoop(at);
    } else if (opcode == Switch) {
      leaving = runSwitch(at);
    } else if (IsCall(opcode)) {
      // The result of a call is not passed on: a return ends the callee alone, while a kill is
      // seen through the killed flag.
      if (holds(*at)) call(at->label());
    } else if (IsBreak(opcode) || IsContinue(opcode)) {
      if (holds(*at)) leaving = IsBreak(opcode) ? Leaving::Break : Leaving::Continue;
    } else if (opcode == Ret || opcode == RetDynamic || opcode == RetZero || opcode == RetNonZero) {
      if (holds(*at)) leaving = Leaving::Return;
    } else if (opcode == LocalShareStore || opcode == Barrier) {
      // One invocation waits for nobody, and no instruction reads the local share back.
    } else if (opcode == VertexFetch) {
      const auto vertex = static_cast<int32_t>(read(at->source[0], DataType::Int)[0]);
      write(at->dest, std::bit_cast<Bits4>(fetchVertex(at->control & 63, vertex)), kMaskXYZW);
    } else if (opcode == Kill) {
      // One negative channel is enough. Zero, -0.0 and NaN do not kill.
      for (float v : std::bit_cast<Vec4>(read(at->source[0]))) killed |= v < 0;
    } else if (at->writesDest()) {
      compute(*at);
    }
    if (leaving != Leaving::No) return leaving;
    // The nested block has already run, so the walk resumes after its closing instruction.
    if (Opens(opcode)) at = EndOfBlock(at);
  }
  // A kill is reported as a return so that enclosing loops stop. Otherwise a loop without a count
  // would go on forever over a body that ends at once.
  return killed ? Leaving::Return : Leaving::No;
}

// A counted loop reads its count, start and step once, before the first pass: 3, 2, 4 makes the
// counter 2, 6 and 10. A count of zero or less skips the body. Other loops end only by a break, a
// return or a kill.
IlReference::Leaving IlReference::runLoop(Position start) {
  const bool counted = start->opcode == Loop;
  // A repeating loop leaves the counter alone, so its body still sees that of the loop around it.
  const bool steps = counted && !(start->control & kLoopRepeats);
  const auto control = std::bit_cast<std::array<int32_t, 4>>(bits(start->source[0].reg));
  const int outerCounter = loopCounter_;
  Leaving leaving = Leaving::No;
  for (int i = 0; (!counted || i < control[0]) && leaving != Leaving::Break && leaving != Leaving::Return; ++i) {
    if (steps) loopCounter_ = control[1] + i * control[2];
    leaving = runBlock(start + 1);
  }
  // Restored however the loop ended, since code after an inner loop may still index by the outer
  // counter.
  loopCounter_ = outerCounter;
  return leaving == Leaving::Return ? leaving : Leaving::No;
}

// Starts at the first case whose bits equal the selector, wherever default stands: with default
// before case 2, a selector of 2 still enters at case 2. With neither, entry stays at the
// endswitch and runBlock returns at once.
IlReference::Leaving IlReference::runSwitch(Position start) {
  Position entry = EndOfBlock(start);
  for (Position label = NextAtSameLevel(start); label->opcode != EndSwitch; label = NextAtSameLevel(label)) {
    const bool matches = label->opcode == Case && read(label->source[0])[0] == read(start->source[0])[0];
    if (matches || label->opcode == Default) entry = label;
    if (matches) break;
  }
  const Leaving leaving = runBlock(entry);
  // The switch absorbs a break, but a continue or return belongs to something further out.
  return leaving == Leaving::Break ? Leaving::No : leaving;
}

// Runs the body after the func with this label, which must exist. The callee shares the registers
// and the current loop counter with its caller.
void IlReference::call(unsigned label) {
  const auto& code = program_->instructions;
  runBlock(1 + std::find_if(code.begin(), code.end(), [&](auto& i) { return i.opcode == Func && i.label() == label; }));
}

// Clears the kill flag but not the registers, so values set beforehand are there to read.
void IlReference::run(const Program& program) {
  program_ = &program;
  killed = false;
  // Literals are stored before execution starts, wherever they stand in the program, and replace
  // what the caller set in the same registers.
  for (const Instruction& instruction : program.instructions) {
    const auto& words = instruction.words;
    if (instruction.opcode == Def || instruction.opcode == DefLiteral) {
      setBits(instruction.dest.reg, {words[0], words[1], words[2], words[3]});
    }
    if (instruction.opcode == DefBool) setBits(instruction.dest.reg, {words[0], words[0], words[0], words[0]});
  }
  runBlock(program.instructions.begin());
}

}  // namespace vek::test
