// An IL instruction as the JIT runs it: decoded once when a variant is built, with its operands placed in the image.
#pragma once

#include <array>
#include <cstdint>

#include "il/control.h"
#include "il/opcode.h"
#include "il/operand.h"
#include "jit/jit_operand.h"

namespace vek::jit {

/// How a run-time value moves an operand's index.
enum class JitRelative : uint8_t {
  None,
  Address,      ///< Each lane by its own address-register value.
  LoopCounter,  ///< All lanes by the innermost loop's counter.
  Index,        ///< Each lane by its own integer in a temporary.
};

/// What a source selector names besides the four components.
inline constexpr uint8_t kSelectZero = 4, kSelectOne = 5;

struct JitSource {
  JitOperandWord operand;
  /// Per place: the component read (0-3), or the constant 0.0 or 1.0.
  std::array<uint8_t, 4> select{0, 1, 2, 3};
  uint8_t negate = 0;  ///< Places negated, as a mask.
  bool invert = false;
  bool bias = false;
  bool doubled = false;
  bool sign = false;
  il::Divide divide = il::Divide::None;
  bool absolute = false;
  bool clamp = false;
  JitRelative relative = JitRelative::None;
  /// The address register or temporary, with the component, that moves the index.
  JitOperandWord relativeRegister;
  /// The registers that a relative index may reach: from `operand`'s index (with the offset taken out) on.
  uint32_t relativeBase = 0;
  uint32_t relativeSpan = 0;
  /// The signed offset that the relative value is added to.
  int32_t relativeOffset = 0;
};

struct JitDest {
  JitOperandWord operand;
  std::array<il::WriteMode, 4> modes{il::WriteMode::Write, il::WriteMode::Write, il::WriteMode::Write,
                                     il::WriteMode::Write};
  bool saturate = false;
  il::Shift shift = il::Shift::None;
  JitRelative relative = JitRelative::None;
  JitOperandWord relativeRegister;
  uint32_t relativeBase = 0;
  uint32_t relativeSpan = 0;
  int32_t relativeOffset = 0;

  constexpr il::WriteMode mode(unsigned c) const { return c < 4 ? modes[c] : il::WriteMode::Keep; }
};

/// Set in the control of a lookup whose unit the program declares with coordinates in texels, as a rectangle
/// texture's are, where others span the image from 0 to 1. No bit of the IL's own lookup control is this one.
inline constexpr il::Control kSampleTexelCoordinates = 0x8000;

/// One decoded instruction. Flow targets are instruction indexes in the program's array.
struct IlInstruction {
  il::Opcode opcode = il::Opcode::Nop;
  il::Control control = 0;
  uint8_t sourceCount = 0;
  JitDest dest;
  std::array<JitSource, 3> source;
  /// An if its else or endif; an else its endif; a loop its endloop; a break or continue the endloop or endswitch
  /// that it leaves through; an endloop the first instruction of its body; a call the subroutine's first.
  uint32_t jumpTarget = 0;
  /// The subroutine that a call names.
  uint32_t label = 0;
};

}  // namespace vek::jit
