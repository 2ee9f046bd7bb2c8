// The writers that move a finished output register of four vertices to where the draw code reads it: a packed
// colour, floats in an output stream, or the position with its clip codes and the batch's summaries.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/lane/translator.h"
#include "jit/state.h"

namespace vek::jit {
namespace {

using namespace x86;

LaneOperand LoadComponent(JitTranslator& t, const JitOutputRecord& output, unsigned c) {
  LaneOperand value = ScratchLane(t);
  LaneOp(t, VecOp::Move, value, RegFile(t, output.source.withComponent(c)));
  return value;
}

PoolEntry ClipBit(unsigned n) { return static_cast<PoolEntry>(static_cast<unsigned>(PoolEntry::ClipBits) + n); }

/// Outputs without a stream only set their register to the fill value.
bool WriteFill(JitTranslator& t, const JitOutputRecord& output) {
  if (output.fill == JitFill::Stream) return false;
  for (unsigned c = 0; c < 4; ++c) {
    if (!(output.components >> c & 1)) continue;
    LaneOperand value = ScratchLane(t);
    if (output.fill == JitFill::One)
      LaneOp(t, VecOp::Move, value, Pool(t, PoolEntry::One));
    else
      LaneOp(t, VecOp::Xor, value, value);
    JitEmit(t.e(), t.e().vecOp(VecOp::Move), RegFile(t, output.source.withComponent(c)), value.where);
    Release(t, value);
  }
  return true;
}

void GenWriteColorOutput(JitTranslator& t, const JitOutputRecord& output) {
  if (WriteFill(t, output)) return;
  if ((output.components & 0xF) != 0xF) return t.refuse();
  std::array<LaneOperand, 4> v;
  for (unsigned c = 0; c < 4; ++c) {
    v[c] = LoadComponent(t, output, c);
    // A NaN becomes 0.0; then [0, 1] times 255, plus the half that truncation rounds by.
    LaneOp(t, VecOp::Max, v[c], Pool(t, PoolEntry::Zero));
    LaneOp(t, VecOp::Min, v[c], Pool(t, PoolEntry::One));
    LaneOp(t, VecOp::Mul, v[c], Pool(t, PoolEntry::F255));
    LaneOp(t, VecOp::Add, v[c], Pool(t, PoolEntry::Half));
  }
  t.generators.colorOutput(t, output, v);
  EndInstruction(t);
}

void GenWriteVectorOutput(JitTranslator& t, const JitOutputRecord& output) {
  if (WriteFill(t, output)) return;
  JitEmitter& e = t.e();
  if ((output.components & 0xF) == 0xF) {
    std::array<LaneOperand, 4> v;
    for (unsigned c = 0; c < 4; ++c) v[c] = LoadComponent(t, output, c);
    t.generators.vectorOutput(t, output, v);
    EndInstruction(t);
    return;
  }
  JitEmit(e, Op::MovLoad, eax, At(esi, gen::kOutputStride + 4 * output.stream));
  for (unsigned c = 0; c < 4; ++c) {
    if (!(output.components >> c & 1)) continue;
    LaneOperand value = LoadComponent(t, output, c);
    JitEmit(e, Op::MovLoad, Ptr(edi), At(esi, gen::kOutputBase + 8 * output.stream).pointerSized());
    // Each vertex's float in turn, the next lane brought down after each store.
    for (unsigned k = 0; k < (t.twoLanes() ? 2u : 4u); ++k) {
      if (k) {
        if (t.twoLanes())
          Emit(t, Op::MmxPunpckhdq, value, value);
        else
          IntOp(t, Op::Pshufd, value.where, value.where, 0xF9);
        JitEmit(e, Op::Add, Ptr(edi), Ptr(eax));
      }
      JitEmit(e, t.twoLanes() ? Op::MovdMmx : Op::Movss, At(edi, static_cast<int32_t>(output.offset + 4 * c)),
              value.where);
    }
    Release(t, value);
  }
  EndInstruction(t);
}

/// code |= bit where the mask is set; the mask is used up.
void OrBit(JitTranslator& t, LaneOperand& code, LaneOperand& mask, Operand bit) {
  LaneOp(t, VecOp::And, mask, bit);
  LaneOp(t, VecOp::Or, code, mask);
}

/// The mask of lanes where a < b, into a fresh register.
LaneOperand Below(JitTranslator& t, const LaneOperand& a, const LaneOperand& b) {
  LaneOperand m = ScratchLane(t);
  // Two lanes compare b > a, in the one register that the position leaves them.
  LaneOp(t, VecOp::Move, m, t.twoLanes() ? b : a);
  t.generators.compareMask(t, m, t.twoLanes() ? a : b, t.twoLanes() ? il::Relation::Greater : il::Relation::Less);
  return m;
}

void GenWritePositionOutput(JitTranslator& t, const JitOutputRecord& output) {
  if (WriteFill(t, output)) return;
  if ((output.components & 0xF) != 0xF) return t.refuse();
  GenWriteVectorOutput(t, output);
  JitEmitter& e = t.e();
  std::array<LaneOperand, 4> p;
  for (unsigned c = 0; c < 4; ++c) p[c] = LoadComponent(t, output, c);
  LaneOperand& w = p[3];
  LaneOperand minusW = ScratchLane(t), code = ScratchLane(t);
  LaneOp(t, VecOp::Move, minusW, w);
  LaneOp(t, VecOp::Xor, minusW, Pool(t, PoolEntry::SignMask));
  LaneOp(t, VecOp::Xor, code, code);
  // Frustum and guard band: bit n of the table is pool entry 147 + n.
  for (unsigned axis = 0; axis < 3; ++axis) {
    LaneOperand below = Below(t, p[axis], minusW), above = Below(t, w, p[axis]);
    OrBit(t, code, below, Pool(t, ClipBit(2 * axis)));
    OrBit(t, code, above, Pool(t, ClipBit(2 * axis + 1)));
    Release(t, below, above);
    if (axis == 2 || t.outputMode() == static_cast<OutputMode>(5)) continue;
    for (unsigned side = 0; side < 2; ++side) {
      LaneOperand scaled = ScratchLane(t);
      LaneOp(t, VecOp::Move, scaled, p[axis]);
      LaneOp(t, VecOp::Mul, scaled, At(esi, gen::kViewport + 16 * static_cast<int32_t>(2 * axis + side)));
      LaneOperand outside = Below(t, w, scaled);
      OrBit(t, code, outside, Pool(t, ClipBit(6 + 2 * axis + side)));
      Release(t, outside, scaled);
    }
  }
  // User planes, from the last down to plane 0: a distance below zero sets the plane's bit.
  JitEmit(e, Op::MovLoad, edx, At(esi, gen::kPlaneCount));
  JitEmit(e, Op::Test, edx, edx);
  const uint16_t none = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  const uint16_t loop = JitEmitLabel(e);
  JitEmitDstImm(e, Op::SubImm, edx, 1);
  JitEmit(e, Op::MovLoad, eax, edx);
  JitEmitDstImm(e, Op::ShlImm, eax, 6);
  LaneOperand distance = ScratchLane(t), term = ScratchLane(t);
  for (unsigned c = 0; c < 4; ++c) {
    LaneOperand& into = c ? term : distance;
    LaneOp(t, VecOp::Move, into, p[c]);
    LaneOp(t, VecOp::Mul, into, At(esi, eax, 1, gen::kPlanes + 16 * static_cast<int32_t>(c)));
    if (c) LaneOp(t, VecOp::Add, distance, term);
  }
  if (t.twoLanes()) {
    // 0 > distance, in the register that the terms leave.
    LaneOp(t, VecOp::Move, term, Pool(t, PoolEntry::Zero));
    t.generators.compareMask(t, term, distance, il::Relation::Greater);
    LaneOp(t, VecOp::Move, distance, term);
  } else {
    t.generators.compareMask(t, distance, PoolOperand(t, PoolEntry::Zero), il::Relation::Less);
  }
  JitEmit(e, Op::MovLoad, eax, edx);
  JitEmitDstImm(e, Op::ShlImm, eax, 4);
  LaneOp(
      t, VecOp::And, distance,
      At(ebx, eax, 1, static_cast<int32_t>(JitDecodeOperand(*t.state, JitOperandWord::Make(kConstantPoolFile, 157)))));
  LaneOp(t, VecOp::Or, code, distance);
  JitEmit(e, Op::Test, edx, edx);
  JitEmitBranch(e, Op::Jcc, loop, Cond::NotEqual);
  {
    const std::span<JitInstr> records = RecordsOf(*e.instrList);
    if (none < records.size()) JitPatchBranchTarget(&records[none], JitNextIndex(e), kBranchMark);
  }
  Release(t, distance, term);
  // The vertex's code, and the batch's AND and OR of the codes.
  JitEmit(e, Op::MovLoad, Ptr(edi), At(esi, gen::kVertexFlags).pointerSized());
  JitEmit(e, t.unalignedMove(), At(edi, 0), code.where);
  LaneOperand summary = ScratchLane(t);
  LaneOp(t, VecOp::Move, summary, At(esi, gen::kClipAnd));
  LaneOp(t, VecOp::And, summary, code);
  JitEmit(e, e.vecOp(VecOp::Move), At(esi, gen::kClipAnd), summary.where);
  LaneOp(t, VecOp::Move, summary, At(esi, gen::kClipOr));
  LaneOp(t, VecOp::Or, summary, code);
  JitEmit(e, e.vecOp(VecOp::Move), At(esi, gen::kClipOr), summary.where);
  Release(t, summary);
  // Position bounds, when the run asks for them.
  JitEmitDstImm(e, Op::TestImm, At(esi, gen::kRunFlags), gen::kRunFlagBounds);
  const uint16_t noBounds = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  for (unsigned axis = 0; axis < 3; ++axis) {
    for (const bool maximum : {false, true}) {
      const Operand field = At(esi, gen::kBounds + 16 * static_cast<int32_t>(axis + (maximum ? 3 : 0)));
      LaneOperand bound = ScratchLane(t);
      LaneOp(t, VecOp::Move, bound, field);
      LaneOp(t, maximum ? VecOp::Max : VecOp::Min, bound, p[axis]);
      JitEmit(e, e.vecOp(VecOp::Move), field, bound.where);
      Release(t, bound);
    }
  }
  {
    const std::span<JitInstr> records = RecordsOf(*e.instrList);
    if (noBounds < records.size()) JitPatchBranchTarget(&records[noBounds], JitNextIndex(e), kBranchMark);
  }
  EndInstruction(t);
}

void WriteNothing(JitTranslator&, const JitOutputRecord&) {}

}  // namespace

void InstallOutputWriters(JitTranslator& t) {
  t.outputWriters[static_cast<unsigned>(JitOutputKind::Color)] = GenWriteColorOutput;
  t.outputWriters[static_cast<unsigned>(JitOutputKind::Float)] = GenWriteVectorOutput;
  t.outputWriters[static_cast<unsigned>(JitOutputKind::Position)] = GenWritePositionOutput;
  t.outputWriters[static_cast<unsigned>(JitOutputKind::Nothing)] = WriteNothing;
}

}  // namespace vek::jit
