/*
 * Carries values between registers and instructions. The plans are made once from the IL, and
 * later reads and writes choose their path by them. A source is swizzled first and then modified
 * as its type asks; a result is shifted, saturated and rounded before its components go into the
 * register.
 */
#include "swrast/shader/sw_operands.h"

#include <cmath>

#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {
namespace {

void ApplyIntegerModifiers(const il::Source& source, Vec4& value) {
  for (unsigned c = 0; c < 4; ++c) {
    // Flips when just one of the two reasons holds: with both modifiers set, 5 becomes -5 and -5
    // stays as it is, which is -|v| for each.
    const bool flips = (source.absolute && IntegerOf(value[c]) < 0) != (source.negate >> c & 1);
    // Subtracted as unsigned, so that the lowest integer wraps round to itself instead of
    // overflowing.
    if (flips) value[c] = std::bit_cast<float>(0 - std::bit_cast<uint32_t>(value[c]));
  }
}

void ApplyFloatModifiers(const il::Source& source, Vec4& value) {
  if (source.hasArithmeticModifier()) {
    for (float& v : value) {
      // The order matters: with bias and doubling, 0.75 gives (0.75 - 0.5) * 2 = 0.5. The sign is
      // taken of what comes out, and a NaN gives 0 there.
      v = ((source.invert ? 1 - v : v) - (source.bias ? 0.5f : 0)) * (source.doubled ? 2.0f : 1.0f);
      if (source.sign) v = static_cast<float>((v > 0) - (v < 0));
    }
    const unsigned divisor = ToUnderlying(source.divide);
    // A divisor of 3 divides x, y and z by w and leaves w itself alone, so the same w serves all
    // three; a divisor of 0 divides nothing.
    for (unsigned c = 0; c < divisor; ++c) value[c] /= value[divisor];
  }
  for (unsigned c = 0; c < 4; ++c) {
    const float magnitude = source.absolute ? std::abs(value[c]) : value[c];
    value[c] = source.negate >> c & 1 ? -magnitude : magnitude;
  }
  // Clamping follows negation, so a value negated to below 0 ends as 0.
  if (source.clamp) value = Saturated(value);
}

}  // namespace

SourceRead PlanSourceRead(const il::Instruction& instruction, const il::Source& source) {
  SourceRead read;
  for (int c = 0; c < 4; ++c) read.select[c] = static_cast<uint8_t>(ToUnderlying(source.swizzle[c]));
  read.whole = source.isPlain();
  if (source.negate || source.absolute || source.hasArithmeticModifier()) {
    switch (instruction.info().sourceType) {
      case il::DataType::Int: read.modifiers = SourceModifiers::Integer; break;
      case il::DataType::Double: read.modifiers = SourceModifiers::Double; break;
      default: read.modifiers = SourceModifiers::Float; break;
    }
  }
  return read;
}

Vec4 ReadModifiedSource(const il::Source& source, const SourceRead& read, const Vec4& held) {
  const float choices[] = {held[0], held[1], held[2], held[3], 0, 1, 0};
  Vec4 value = {choices[read.select[0]], choices[read.select[1]], choices[read.select[2]], choices[read.select[3]]};
  switch (read.modifiers) {
    case SourceModifiers::None: break;
    case SourceModifiers::Integer: ApplyIntegerModifiers(source, value); break;
    case SourceModifiers::Double: ApplyDoubleModifiers(source, value); break;
    case SourceModifiers::Float: ApplyFloatModifiers(source, value); break;
  }
  return value;
}

DestWrite PlanDestWrite(const il::Dest& dest) {
  // The two masks differ when a component takes a constant, which the plain path could not write.
  return {static_cast<uint8_t>(dest.resultMask()), !dest.saturate && dest.shift == il::Shift::None &&
                                                       dest.reg.type != il::RegisterType::Addr &&
                                                       dest.changedMask() == dest.resultMask()};
}

void WriteModifiedResult(const il::Dest& dest, Vec4 value, unsigned produced, Vec4& held) {
  if (dest.shift != il::Shift::None) {
    for (float& v : value) v *= ShiftFactor(dest.shift);
  }
  // Comes after the shift: with a factor of 2, 0.75 becomes 1.5 and then 1.
  if (dest.saturate) value = Saturated(value);
  // An address register holds integers: what is moved into one is rounded to the nearest, halves to even.
  if (dest.reg.type == il::RegisterType::Addr) {
    for (float& v : value) v = std::nearbyint(v);
  }
  for (unsigned c = 0; c < 4; ++c) {
    switch (dest.modes[c]) {
      case il::WriteMode::Keep: break;
      case il::WriteMode::Write: held[c] = produced >> c & 1 ? value[c] : held[c]; break;
      // A constant is written whether or not the instruction produced this component.
      default: held[c] = dest.modes[c] == il::WriteMode::One; break;
    }
  }
}

Vec4 DerivativeOf(il::Opcode opcode, const Gradients& change) {
  Vec4 result;
  for (int c = 0; c < 4; ++c) {
    // With changes of 0.25 to the right and -0.5 upwards, `dsx` gives 0.25, `dsy` 0.5 and `fwidth`
    // 0.75.
    result[c] = opcode == il::Opcode::Dsx   ? change.x[c]
                : opcode == il::Opcode::Dsy ? -change.y[c]
                                            : std::abs(change.x[c]) + std::abs(change.y[c]);
  }
  return result;
}

}  // namespace vek::swrast
