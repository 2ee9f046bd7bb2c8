/*
 * Builds one table for each target at compile time, indexed by opcode number, that tells how the
 * target runs an opcode. The rows come from lists included between macro definitions, and the
 * macros in force at an include decide which enumeration its names are looked up in. MakeTable
 * spreads the rows over a full table; the IL table has no list of its own but is derived from
 * Yolt's, entry by entry, through IlOutputDesc.
 */
#include "sc/targets/opcode_desc.h"

#include <span>

#include "hw/chip/isa/yolt_instructions.h"
#include "hw/chip/vorn/pixel_words.h"
#include "hw/chip/vorn/vertex_code.h"

namespace vek::sc {
namespace {

using enum OpFlag;

struct Row {
  Op op;
  TargetOpcodeDesc desc;
};

#define DESC(op, machine, group, twin, flags) {Op::op, {flags, OpGroup::group, Op::twin, machine}},
#define NOTHING MachineOpName()
#define ALU(name) MachineOpName(yolt::AluOp::name)
#define FETCH(name) MachineOpName(yolt::FetchOp::name)
#define FLOW(name) MachineOpName(yolt::FlowOp::name)
constexpr Row kYoltRows[] = {
#include "sc/targets/tables/yolt.def"
};
#undef ALU
#undef FETCH
#undef FLOW
#define VECTOR(name) MachineOpName(vorn::vertex::VectorOp::name)
#define MATH(name) MachineOpName(vorn::vertex::MathOp::name)
constexpr Row kVornVertexRows[] = {
#include "sc/targets/tables/vorn_vertex.def"
};
#undef VECTOR
#undef MATH
#define RGB(name) MachineOpName(vorn::pixel::RgbOp::name)
#define ALPHA(name) MachineOpName(vorn::pixel::AlphaOp::name)
#define TEXTURE(name) MachineOpName(vorn::pixel::TextureOpcode::name)
#define PRESUB(name) MachineOpName(vorn::pixel::PreSubtract::name)
constexpr Row kVornPixelRows[] = {
#include "sc/targets/tables/vorn_pixel.def"
};
#undef RGB
#undef ALPHA
#undef TEXTURE
#undef PRESUB
#undef DESC
#undef NOTHING

/// An opcode without a row keeps the default, which names no machine operation.
constexpr OpcodeDescTable MakeTable(std::span<const Row> rows) {
  OpcodeDescTable table;
  table.fill(TargetOpcodeDesc{});
  // If an opcode has two rows, the later one wins.
  for (const Row& row : rows) table[static_cast<size_t>(row.op)] = row.desc;
  return table;
}

/// IL has Yolt's operations, without its units, its encodings and its doubles.
constexpr TargetOpcodeDesc IlOutputDesc(Op op, TargetOpcodeDesc desc) {
  if (desc.group == OpGroup::Double) return {};
  // This test relies on the declaration order of Op. The whole range gets a fresh description, so
  // nothing of Yolt's group or twin survives.
  if (op >= Op::UDIV && op <= Op::UMAD)
    return {.flags = Commutative | Vector | TwoSourceForm, .machine = MachineOpName::il()};

  const bool staysGrouped =
      op == Op::SCATTER || op == Op::IR_REG_DEFINE || op == Op::IR_MEM_INDEX || op == Op::SYNC_BARRIER;
  desc.flags.clear(Integer | IntegerResult);
  desc.flags.set(Grouped, staysGrouped);
  // An opcode for which Yolt names no single operation gets none here either, and FETCHMULTISAMPLE
  // loses its own.
  desc.machine = !desc.machine.exists() || op == Op::FETCHMULTISAMPLE ? MachineOpName() : MachineOpName::il();
  if (op >= Op::EXP && op <= Op::COS) desc.group = OpGroup::Ordinary;
  if (op == Op::CUBE_V) desc.flags.clear(SpecialVector);
  if (op == Op::LIT_V) {
    desc.flags.set(SpecialVector);
    desc.group = OpGroup::Fog;
  }
  return desc;
}

constexpr OpcodeDescTable MakeIlOutputTable() {
  OpcodeDescTable table = MakeTable(kYoltRows);
  // Opcodes without a Yolt row pass through too, so one between UDIV and UMAD still gets the IL
  // name.
  for (size_t n = 0; n < table.size(); ++n) table[n] = IlOutputDesc(static_cast<Op>(n), table[n]);
  return table;
}

}  // namespace

constinit const OpcodeDescTable kYoltOpcodes = MakeTable(kYoltRows);
constinit const OpcodeDescTable kVornVertexOpcodes = MakeTable(kVornVertexRows);
constinit const OpcodeDescTable kVornPixelOpcodes = MakeTable(kVornPixelRows);
constinit const OpcodeDescTable kIlOutputOpcodes = MakeIlOutputTable();

}  // namespace vek::sc
