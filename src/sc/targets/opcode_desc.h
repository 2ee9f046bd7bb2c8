#pragma once

#include <array>
#include <optional>

#include "base/flags.h"
#include "sc/ir/ir_opcode.h"

namespace vek::yolt {
enum class AluOp : uint16_t;
enum class FetchOp : uint8_t;
enum class FlowOp : uint8_t;
}  // namespace vek::yolt
namespace vek::vorn::vertex {
enum class VectorOp : uint8_t;
enum class MathOp : uint8_t;
}  // namespace vek::vorn::vertex
namespace vek::vorn::pixel {
enum class RgbOp : uint8_t;
enum class AlphaOp : uint8_t;
enum class TextureOpcode : uint8_t;
enum class PreSubtract : uint8_t;
}  // namespace vek::vorn::pixel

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

/// The instruction table that a machine operation is a row of, and so the enumeration that names it.
enum class MachineTable : uint8_t {
  None,
  Il,  ///< The IL writer, which writes the opcode as it stands.
  YoltAlu,
  YoltFetch,
  YoltFlow,
  VornVector,
  VornMath,
  VornRgb,
  VornAlpha,
  VornTexture,
  VornPreSubtract,
};

template <class Op>
constexpr MachineTable kMachineTableOf = MachineTable::None;
template <>
inline constexpr MachineTable kMachineTableOf<yolt::AluOp> = MachineTable::YoltAlu;
template <>
inline constexpr MachineTable kMachineTableOf<yolt::FetchOp> = MachineTable::YoltFetch;
template <>
inline constexpr MachineTable kMachineTableOf<yolt::FlowOp> = MachineTable::YoltFlow;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::vertex::VectorOp> = MachineTable::VornVector;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::vertex::MathOp> = MachineTable::VornMath;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::pixel::RgbOp> = MachineTable::VornRgb;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::pixel::AlphaOp> = MachineTable::VornAlpha;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::pixel::TextureOpcode> = MachineTable::VornTexture;
template <>
inline constexpr MachineTable kMachineTableOf<vorn::pixel::PreSubtract> = MachineTable::VornPreSubtract;

/// The machine operation that an opcode becomes on its target, by its name in the generation's instruction table.
class MachineOpName {
 public:
  constexpr MachineOpName() = default;
  template <class Op>
  requires(kMachineTableOf<Op> != MachineTable::None) constexpr MachineOpName(Op op)
      : table_(kMachineTableOf<Op>), value_(static_cast<uint16_t>(op)) {}
  static constexpr MachineOpName il() {
    MachineOpName name;
    name.table_ = MachineTable::Il;
    return name;
  }

  constexpr bool exists() const { return table_ != MachineTable::None; }
  constexpr MachineTable table() const { return table_; }
  /// Nothing when the operation is not one of `Op`.
  template <class Op>
  constexpr std::optional<Op> as() const {
    if (table_ != kMachineTableOf<Op>) return std::nullopt;
    return static_cast<Op>(value_);
  }

 private:
  MachineTable table_ = MachineTable::None;
  uint16_t value_ = 0;
};

/// How an opcode runs on one target.
struct TargetOpcodeDesc {
  Flags<OpFlag> flags;
  OpGroup group = OpGroup::Ordinary;
  Op twin = Op::NONE;     ///< The same operation on the other unit.
  MachineOpName machine;  ///< None when no single machine operation does it.

  constexpr bool has(Flags<OpFlag> any) const { return flags.any(any); }
};

using OpcodeDescTable = std::array<TargetOpcodeDesc, kOpcodeCount>;

extern const OpcodeDescTable kYoltOpcodes;
extern const OpcodeDescTable kVornVertexOpcodes;
extern const OpcodeDescTable kVornPixelOpcodes;
extern const OpcodeDescTable kIlOutputOpcodes;

}  // namespace vek::sc
