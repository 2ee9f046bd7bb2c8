/*
 * Builds the operation tables from the rows of the .def file and finds an opcode's row without
 * searching. At compile time RowsByCode makes an index from opcode to row for each table. Lookup
 * goes through Find, which reads that index, while AllOps hands out the tables themselves.
 */
#include "hw/chip/isa/yolt_instructions.h"

#include <algorithm>
#include <array>

namespace vek::yolt {
namespace {

using enum WordForm;
using enum Unit;
using enum OpFlag;

// The code column is unused in these rows, because the enumerator already carries its value.
constexpr OpInfo<AluOp> kAluOps[] = {
#define ALU_OP(name, mnemonic, code, word, sources, unit, flags) {AluOp::name, mnemonic, word, sources, unit, flags},
#include "hw/chip/isa/yolt_instructions.def"
};
constexpr OpInfo<AluClauseOp> kClauseOps[] = {
#define CLAUSE_OP(name, mnemonic, code, word, sources, unit, flags) \
  {AluClauseOp::name, mnemonic, word, sources, unit, flags},
#include "hw/chip/isa/yolt_instructions.def"
};
constexpr OpInfo<FlowOp> kFlowOps[] = {
#define FLOW_OP(name, mnemonic, code, word, sources, unit, flags) {FlowOp::name, mnemonic, word, sources, unit, flags},
#include "hw/chip/isa/yolt_instructions.def"
};
constexpr OpInfo<FetchOp> kFetchOps[] = {
#define FETCH_OP(name, mnemonic, code, word, sources, unit, flags) \
  {FetchOp::name, mnemonic, word, sources, unit, flags},
#include "hw/chip/isa/yolt_instructions.def"
};

constexpr unsigned kTwoSourceCodes = 128, kThreeSourceCodes = 32;

/// ALU opcodes of both words, numbered densely; -1 for a number that no word has room for.
constexpr int DenseCodeOf(AluOp op) {
  const unsigned value = ToUnderlying(op);
  if (value < kTwoSourceCodes) return static_cast<int>(value);
  // Three-source opcodes follow straight after the 128 two-source ones: 0x805 becomes 128 + 5 =
  // 133.
  if (value >= kThreeSourceOp && value < kThreeSourceOp + kThreeSourceCodes)
    return static_cast<int>(kTwoSourceCodes + value - kThreeSourceOp);
  return -1;
}
template <class Op>
constexpr int DenseCodeOf(Op op) {
  return ToUnderlying(op);
}

/// For each dense opcode, one more than the place of its row in the table, or zero. The compiler and the GPU model
/// look an opcode up for every instruction that they place or run.
template <size_t Codes, class Op, size_t N>
constexpr auto RowsByCode(const OpInfo<Op> (&rows)[N]) {
  // Keeps i + 1 within the uint8_t entries.
  static_assert(N < 255);
  std::array<uint8_t, Codes> entries{};
  for (size_t i = 0; i < N; ++i) {
    const int code = DenseCodeOf(rows[i].op);
    // The indexes are constexpr, so reaching this throw stops the build. It catches an opcode that
    // is out of range or that two rows share.
    if (code < 0 || static_cast<size_t>(code) >= Codes || entries[code] != 0) throw "a row has no code of its own";
    entries[code] = static_cast<uint8_t>(i + 1);
  }
  return entries;
}

constexpr auto kAluRows = RowsByCode<kTwoSourceCodes + kThreeSourceCodes>(kAluOps);
// The sizes match the opcode fields: four bits for ALU clauses, seven for flow words and five for
// fetches.
constexpr auto kClauseRows = RowsByCode<16>(kClauseOps);
constexpr auto kFlowRows = RowsByCode<128>(kFlowOps);
constexpr auto kFetchRows = RowsByCode<32>(kFetchOps);

template <class Op, size_t N, size_t Codes>
const OpInfo<Op>* Find(Op op, const OpInfo<Op> (&rows)[N], const std::array<uint8_t, Codes>& byCode) {
  const int code = DenseCodeOf(op);
  // An opcode may lie outside the index, as its enumeration's type can hold more than the index
  // covers; it then counts as having no row.
  const uint8_t entry = code < 0 || static_cast<size_t>(code) >= Codes ? 0 : byCode[code];
  // Entries are one too high so that zero can mean no row: entry 1 is rows[0].
  return entry == 0 ? nullptr : &rows[entry - 1];
}

}  // namespace

const OpInfo<AluOp>* Lookup(AluOp op) { return Find(op, kAluOps, kAluRows); }
const OpInfo<AluClauseOp>* Lookup(AluClauseOp op) { return Find(op, kClauseOps, kClauseRows); }
const OpInfo<FlowOp>* Lookup(FlowOp op) { return Find(op, kFlowOps, kFlowRows); }
const OpInfo<FetchOp>* Lookup(FetchOp op) { return Find(op, kFetchOps, kFetchRows); }

template <>
std::span<const OpInfo<AluOp>> AllOps() {
  return kAluOps;
}
template <>
std::span<const OpInfo<AluClauseOp>> AllOps() {
  return kClauseOps;
}
template <>
std::span<const OpInfo<FlowOp>> AllOps() {
  return kFlowOps;
}
template <>
std::span<const OpInfo<FetchOp>> AllOps() {
  return kFetchOps;
}

}  // namespace vek::yolt
