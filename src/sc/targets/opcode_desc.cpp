#include "sc/targets/opcode_desc.h"

#include <span>

namespace vek::sc {
namespace {

using enum OpFlag;

struct Row {
  Op op;
  TargetOpcodeDesc desc;
};

#define DESC(op, hwCode, group, twin, flags) {Op::op, {flags, OpGroup::group, Op::twin, hwCode}},
constexpr Row kYoltRows[] = {
#include "sc/targets/tables/yolt.def"
};
constexpr Row kVornVertexRows[] = {
#include "sc/targets/tables/vorn_vertex.def"
};
constexpr Row kVornPixelRows[] = {
#include "sc/targets/tables/vorn_pixel.def"
};
#undef DESC

/// An opcode without a row keeps the default, which has no hardware code.
constexpr OpcodeDescTable MakeTable(std::span<const Row> rows) {
  OpcodeDescTable table;
  table.fill(TargetOpcodeDesc{});
  for (const Row& row : rows) table[static_cast<size_t>(row.op)] = row.desc;
  return table;
}

/// IL has Yolt's operations, without its units, its encodings and its doubles.
constexpr TargetOpcodeDesc IlOutputDesc(Op op, TargetOpcodeDesc desc) {
  if (desc.group == OpGroup::Double) return {};
  if (op >= Op::UDIV && op <= Op::UMAD) return {.flags = Commutative | Vector | TwoSourceForm, .hwCode = 0};

  const bool staysGrouped =
      op == Op::SCATTER || op == Op::IR_REG_DEFINE || op == Op::IR_MEM_INDEX || op == Op::SYNC_BARRIER;
  desc.flags.clear(Integer | IntegerResult);
  desc.flags.set(Grouped, staysGrouped);
  desc.hwCode = desc.hwCode < 0 || op == Op::FETCHMULTISAMPLE ? -1 : 0;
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
  for (size_t n = 0; n < table.size(); ++n) table[n] = IlOutputDesc(static_cast<Op>(n), table[n]);
  return table;
}

}  // namespace

constinit const OpcodeDescTable kYoltOpcodes = MakeTable(kYoltRows);
constinit const OpcodeDescTable kVornVertexOpcodes = MakeTable(kVornVertexRows);
constinit const OpcodeDescTable kVornPixelOpcodes = MakeTable(kVornPixelRows);
constinit const OpcodeDescTable kIlOutputOpcodes = MakeIlOutputTable();

}  // namespace vek::sc
