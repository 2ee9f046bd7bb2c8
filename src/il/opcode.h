#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vek::il {

enum class Opcode : uint16_t {
#define IL_OPCODE(number, name, ...) name = number,
#include "il/opcodes.def"
#undef IL_OPCODE
};

/// Every opcode's number is below this, so it can size a table indexed by opcode.
inline constexpr unsigned kOpcodeLimit = 226;

enum class OpcodeKind : uint8_t {
  Lanewise,  ///< Result component c comes from component c of each source.
  Scalar,    ///< One value, from the w component of each source, goes to every component.
  Vector,
  Derivative,
  Texture,
  Flow,
  Declaration,
  Other,
};

/// How an operation reads the 32 bits of a component. Negation and the absolute value of an `Int`
/// source are two's complement.
enum class DataType : uint8_t { Float, Int, Double };

/// The raw words that follow the operands.
enum class Trailing : uint8_t {
  None,
  One,
  Four,
  Counted,    ///< A count token, then that many words.
  ByControl,  ///< As many words as the control field says.
};

struct OpcodeInfo {
  Opcode opcode;
  std::string_view mnemonic;
  bool hasDest;
  uint8_t sourceCount;
  Trailing trailing;
  OpcodeKind kind;
  DataType sourceType;
  DataType resultType;
};

std::span<const OpcodeInfo> AllOpcodes();

/// Null when no opcode has this number.
const OpcodeInfo* FindOpcode(unsigned number);

const OpcodeInfo& Info(Opcode opcode);

/// Whether the opcode opens a block that `EndIf` closes.
constexpr bool OpensIf(Opcode opcode) {
  return opcode == Opcode::IfC || opcode == Opcode::IfNz || opcode == Opcode::IfZero || opcode == Opcode::IfNonZero;
}

/// Whether the opcode opens a block that `EndLoop` closes.
constexpr bool OpensLoop(Opcode opcode) { return opcode == Opcode::Loop || opcode == Opcode::WhileLoop; }

constexpr bool IsCall(Opcode opcode) {
  return opcode == Opcode::Call || opcode == Opcode::CallNz || opcode == Opcode::CallZero ||
         opcode == Opcode::CallNonZero;
}

constexpr bool IsBreak(Opcode opcode) {
  return opcode == Opcode::Break || opcode == Opcode::BreakC || opcode == Opcode::BreakZero ||
         opcode == Opcode::BreakNonZero;
}

constexpr bool IsContinue(Opcode opcode) {
  return opcode == Opcode::Continue || opcode == Opcode::ContinueC || opcode == Opcode::ContinueZero ||
         opcode == Opcode::ContinueNonZero;
}

/// The filtered lookups, whose control field is a `SampleControl`.
constexpr bool IsFilteredSample(Opcode opcode) {
  return opcode == Opcode::Sample || opcode == Opcode::SampleLodBias || opcode == Opcode::SampleGrad;
}

/// Whether the low bits of the control field hold a `Relation`.
constexpr bool HasRelation(Opcode opcode) {
  return opcode == Opcode::Cmp || opcode == Opcode::Set || opcode == Opcode::IfC || opcode == Opcode::BreakC ||
         opcode == Opcode::ContinueC;
}

}  // namespace vek::il
