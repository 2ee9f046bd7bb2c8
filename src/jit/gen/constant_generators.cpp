// Generators that read whole constant registers: the matrix product against a constant matrix, and a move that
// picks components of a constant.
#include "jit/gen/generators.h"
#include "jit/lane/sign_folding.h"
#include "jit/lane/translator.h"
#include "jit/state.h"

namespace vek::jit::gen {
namespace {

using namespace x86;

/// A plain read of a constant register: no index, no modifier, and the places x, y, z and w (the first `places` of
/// them) each naming a component.
bool PlainConstant(const JitSource& source, unsigned places, bool identity) {
  if (source.operand.file() != kConstFloatFile || source.relative != JitRelative::None || source.negate ||
      source.invert || source.bias || source.doubled || source.sign || source.divide != il::Divide::None ||
      source.absolute || source.clamp)
    return false;
  for (unsigned p = 0; p < places; ++p)
    if (source.select[p] >= 4 || (identity && source.select[p] != p)) return false;
  return true;
}

/// Component `k` of a constant register held whole in `row`, in every lane of `into`.
void SplatComponent(JitTranslator& t, LaneOperand& into, const LaneOperand& row, unsigned k) {
  if (t.e().hasSse2()) {
    IntOp(t, Op::Pshufd, into.where, row.where, k * 0x55);
    return;
  }
  LaneOp(t, VecOp::Move, into, row);
  Emit(t, Op::Shufps, into, into, k * 0x55);
}

}  // namespace

bool GenMatrixFast(JitTranslator& t, const IlInstruction& ins) {
  const il::MatrixControl shape = il::MatrixControl::from(ins.control);
  const unsigned rows = shape.rows(), length = shape.rowLength();
  uint32_t written = 0;
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = DestComponentMode(ins, c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode != il::WriteMode::Write || c >= rows) return false;
    written |= 1u << c;
  }
  if (!written || !PlainConstant(ins.source[1], length, true)) return false;
  std::array<LaneOperand, 4> vector;
  for (unsigned p = 0; p < length; ++p) {
    if (!LoadLaneSource(t, ins, 0, p, vector[p])) return true;
    // A folded constant takes the general road, which leaves out its products as a dot product does.
    if (vector[p].kind != ConstKind::Ordinary) {
      for (unsigned q = 0; q <= p; ++q) Release(t, vector[q]);
      return false;
    }
    ApplyPendingNegate(t, vector[p]);
  }
  for (unsigned r = 0; r < 4; ++r) {
    if (!(written >> r & 1)) continue;
    const JitOperandWord row = ins.source[1].operand.withIndex(ins.source[1].operand.index() + r).withComponent(0);
    LaneOperand whole = ScratchLane(t), sum = ScratchLane(t);
    JitEmit(t.e(), Op::Movups, whole.where, RegFile(t, row));
    // The products add up in place order, as the dot product that each result is.
    SplatComponent(t, sum, whole, 0);
    ZeroWinsMul(t, sum, vector[0]);
    for (unsigned k = 1; k < length; ++k) {
      LaneOperand product = ScratchLane(t);
      SplatComponent(t, product, whole, k);
      ZeroWinsMul(t, product, vector[k]);
      LaneOp(t, VecOp::Add, sum, product);
      Release(t, product);
    }
    Release(t, whole);
    StoreLaneResult(t, ins, sum, 1u << r);
    Release(t, sum);
  }
  for (unsigned p = 0; p < length; ++p) Release(t, vector[p]);
  return true;
}

bool GenSwizzleSelect(JitTranslator& t, const IlInstruction& ins) {
  if (ins.opcode != il::Opcode::Mov || ins.dest.relative != JitRelative::None ||
      !PlainConstant(ins.source[0], 4, false))
    return false;
  for (unsigned c = 0; c < 4; ++c)
    if (DestComponentMode(ins, c) != il::WriteMode::Write) return false;
  LaneOperand whole = ScratchLane(t);
  JitEmit(t.e(), Op::Movups, whole.where, RegFile(t, ins.source[0].operand.withComponent(0)));
  for (unsigned c = 0; c < 4; ++c) {
    LaneOperand component = ScratchLane(t);
    IntOp(t, Op::Pshufd, component.where, whole.where, ins.source[0].select[c] * 0x55u);
    StoreLaneResult(t, ins, component, 1u << c);
    Release(t, component);
  }
  Release(t, whole);
  return true;
}

}  // namespace vek::jit::gen
