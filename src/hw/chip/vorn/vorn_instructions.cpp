/*
 * Builds one constant table for each kind of machine operation and answers lookups in it by
 * opcode. The rows come from the same .def file that gives the header its enumerations, so the
 * opcodes and their descriptions can't drift apart. A compile-time check rules out two rows of a
 * table with the same code. Lookup and AllOps both reach the tables through RowsOf, which picks
 * the table by the opcode's type; the results point into static storage and stay valid for the
 * whole run.
 */
#include "hw/chip/vorn/vorn_instructions.h"

#include <type_traits>

namespace vek::vorn {
namespace {

using enum WordForm;
using enum Unit;
using enum OpFlag;
using pixel::AlphaOp;
using pixel::RgbOp;
using pixel::TextureOpcode;
using pixel::unified::FlowOp;
using vertex::MathOp;
using vertex::VectorOp;

// The `kind::` prefix lets several enumerations use the same operation name. A row's numeric code
// is left out because the enumerator already holds it.
#define ROW(kind, name, mnemonic, word, sources, unit, flags) {kind::name, mnemonic, word, sources, unit, flags},
// Just one row macro is defined before each include, which is how a table gets the rows of its own
// kind.
constexpr OpInfo<VectorOp> kVectorOps[] = {
#define VECTOR_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(VectorOp, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<MathOp> kMathOps[] = {
#define MATH_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(MathOp, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<RgbOp> kRgbOps[] = {
#define RGB_OP(name, mnemonic, code, word, sources, unit, flags) ROW(RgbOp, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<AlphaOp> kAlphaOps[] = {
#define ALPHA_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(AlphaOp, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<TextureOpcode> kTextureOps[] = {
#define TEXTURE_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(TextureOpcode, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<pixel::PreSubtract> kPreSubtracts[] = {
#define PRESUB_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(pixel::PreSubtract, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
constexpr OpInfo<FlowOp> kFlowOps[] = {
#define FLOW_OP(name, mnemonic, code, word, sources, unit, flags) \
  ROW(FlowOp, name, mnemonic, word, sources, unit, flags)
#include "hw/chip/vorn/vorn_instructions.def"
};
#undef ROW

// Compares each pair of rows once. C++ accepts two enumerators with the same value, so the
// enumerations alone would not reveal a clash.
template <class Op, size_t N>
constexpr bool CodesDiffer(const OpInfo<Op> (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (rows[i].op == rows[j].op) return false;
    }
  }
  return true;
}
// With a repeated code, Find would return the first row for both operations and the second could
// never be reached.
static_assert(CodesDiffer(kVectorOps) && CodesDiffer(kMathOps) && CodesDiffer(kRgbOps) && CodesDiffer(kAlphaOps) &&
              CodesDiffer(kTextureOps) && CodesDiffer(kPreSubtracts) && CodesDiffer(kFlowOps));

// The branches must be `if constexpr`: the other tables have different row types, which don't
// convert to this return type, so their returns have to be discarded. A new kind of operation
// needs a branch here, a Lookup overload and an AllOps instantiation.
template <class Op>
constexpr std::span<const OpInfo<Op>> RowsOf() {
  if constexpr (std::is_same_v<Op, VectorOp>) return kVectorOps;
  if constexpr (std::is_same_v<Op, MathOp>) return kMathOps;
  if constexpr (std::is_same_v<Op, RgbOp>) return kRgbOps;
  if constexpr (std::is_same_v<Op, AlphaOp>) return kAlphaOps;
  if constexpr (std::is_same_v<Op, TextureOpcode>) return kTextureOps;
  if constexpr (std::is_same_v<Op, pixel::PreSubtract>) return kPreSubtracts;
  if constexpr (std::is_same_v<Op, FlowOp>) return kFlowOps;
}

/// The tables are short, and only printers and checks look into them.
template <class Op>
const OpInfo<Op>* Find(Op op) {
  // The row is bound by reference so that the address returned is that of the table's entry, not
  // of a copy that ends with the loop.
  for (const OpInfo<Op>& row : RowsOf<Op>()) {
    if (row.op == op) return &row;
  }
  return nullptr;
}

}  // namespace

const OpInfo<VectorOp>* Lookup(VectorOp op) { return Find(op); }
const OpInfo<MathOp>* Lookup(MathOp op) { return Find(op); }
const OpInfo<RgbOp>* Lookup(RgbOp op) { return Find(op); }
const OpInfo<AlphaOp>* Lookup(AlphaOp op) { return Find(op); }
const OpInfo<TextureOpcode>* Lookup(TextureOpcode op) { return Find(op); }
const OpInfo<pixel::PreSubtract>* Lookup(pixel::PreSubtract op) { return Find(op); }
const OpInfo<FlowOp>* Lookup(FlowOp op) { return Find(op); }

template <class Op>
std::span<const OpInfo<Op>> AllOps() {
  return RowsOf<Op>();
}
// The template's body is visible only in this source file, so other files can link only against
// the kinds instantiated here.
template std::span<const OpInfo<VectorOp>> AllOps();
template std::span<const OpInfo<MathOp>> AllOps();
template std::span<const OpInfo<RgbOp>> AllOps();
template std::span<const OpInfo<AlphaOp>> AllOps();
template std::span<const OpInfo<TextureOpcode>> AllOps();
template std::span<const OpInfo<pixel::PreSubtract>> AllOps();
template std::span<const OpInfo<FlowOp>> AllOps();

}  // namespace vek::vorn
