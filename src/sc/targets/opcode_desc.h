#pragma once

#include <array>

#include "base/flags.h"
#include "sc/ir/opcode.h"

namespace vek::sc {

enum class OpFlag : uint16_t {
  NoFlags = 0,
  Commutative = 0x1,
  Vector = 0x2,   ///< Runs on the vector unit.
  Scalar = 0x4,   ///< Runs on the scalar unit.
  Grouped = 0x8,  ///< May share an issue group.
  TwoSourceForm = 0x10,
  DotFamily = 0x40,
  CrossChannel = 0x80,    ///< A result channel depends on other channels of the sources.
  ScalarResult = 0x100,   ///< One value, which every written channel receives.
  SpecialVector = 0x200,  ///< Each channel has a formula of its own.
  AbsoluteInput = 0x400,
  FloatSelect = 0x800,
  TextureUnit = 0x1000,
  SelectsSource = 0x2000,  ///< The result is one of the sources.
  Integer = 0x4000,
  IntegerResult = 0x8000,  ///< From float sources.
};
VEK_FLAGS(OpFlag);

enum class OpGroup : uint8_t {
  Ordinary = 0,
  Dot2Add = 1,
  Dot3 = 2,
  Reduction = 3,  ///< Takes the whole vector unit.
  ScalarOnly = 5,
  Presub = 6,
  Flow = 7,
  Dot3Add = 8,
  Fog = 9,
  Double = 10,
};

/// How an opcode runs on one target.
struct TargetOpcodeDesc {
  Flags<OpFlag> flags;
  OpGroup group = OpGroup::Ordinary;
  Op twin = Op::NONE;   ///< The same operation on the other unit.
  int16_t hwCode = -1;  ///< -1 when no single hardware instruction does it.

  constexpr bool has(Flags<OpFlag> any) const { return flags.any(any); }
};

using OpcodeDescTable = std::array<TargetOpcodeDesc, kOpcodeCount>;

extern const OpcodeDescTable kYoltOpcodes;
extern const OpcodeDescTable kVornVertexOpcodes;
extern const OpcodeDescTable kVornPixelOpcodes;
extern const OpcodeDescTable kIlOutputOpcodes;

}  // namespace vek::sc
