// The fetch of one vertex input for the four vertices of a group: each vertex's element is read whole and no byte
// past it, converted to floats, and the four vertex vectors are turned into one register per component.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

/// Vertex k of the group: EDX is the stream position, EAX the stride; EDX moves on by two strides before vertex 2.
Operand VertexAt(uint32_t k, int32_t offset) {
  return k % 2 ? Operand(At(edx, eax, 1, offset)) : Operand(At(edx, offset));
}

/// The element's bytes into the low end of a register, the rest zero.
void LoadElement(JitTranslator& t, const LaneOperand& into, uint32_t k, int32_t offset, uint32_t bytes) {
  JitEmitter& e = t.e();
  switch (bytes) {
    case 16: JitEmit(e, Op::Movups, into.where, VertexAt(k, offset)); break;
    case 12: {
      LaneOperand high = ScratchLane(t);
      JitEmit(e, Op::Movsd, into.where, VertexAt(k, offset));
      JitEmit(e, Op::Movss, high.where, VertexAt(k, offset + 8));
      JitEmit(e, Op::Movlhps, into.where, high.where);
      Release(t, high);
      break;
    }
    case 8: JitEmit(e, Op::Movsd, into.where, VertexAt(k, offset)); break;
    default: JitEmit(e, Op::Movss, into.where, VertexAt(k, offset)); break;
  }
}

}  // namespace

bool HasFetchGenerator(uint32_t format) {
  const VertexFetchFormat& f = kVertexFetchFormats[format % kVertexFetchFormatCount];
  // PENDING(jit/gen): the integer, packed-byte and half-float fetches; their layouts keep the interpreter.
  return f.element == FetchElement::Float;
}

void GenFetch(JitTranslator& t, const AttribFetch& input) {
  JitEmitter& e = t.e();
  const uint32_t format = (input.format & kFetchFormatMask) % kVertexFetchFormatCount;
  const VertexFetchFormat& f = kVertexFetchFormats[format];
  if (input.fill != JitFill::Stream) {
    for (unsigned c = 0; c < 4; ++c) {
      if (!(input.components >> c & 1)) continue;
      LaneOperand value;
      AllocScratchRegister(t.regs(), value, JitDecodeOperand(*t.state, input.dest.withComponent(c)));
      if (input.fill == JitFill::One)
        LaneOp(t, VecOp::Move, value, Pool(t, PoolEntry::One));
      else
        LaneOp(t, VecOp::Xor, value, value);
      AttachDirtyRegister(t.regs(), value, input.dest.withComponent(c));
    }
    EndInstruction(t);
    return;
  }
  // Only as many floats as the program reads are loaded.
  uint32_t count = f.components;
  while (count > 1 && !(input.components >> (count - 1) & 0xF)) --count;
  GenLoadStreamBase(t, input.stream);
  std::array<LaneOperand, 4> rows;
  const auto offset = static_cast<int32_t>(input.offset);
  for (uint32_t k = 0; k < 4; ++k) {
    if (k == 2) {
      JitEmit(e, Op::Add, Ptr(edx), Ptr(eax));
      JitEmit(e, Op::Add, Ptr(edx), Ptr(eax));
    }
    rows[k] = ScratchLane(t);
    LoadElement(t, rows[k], k, offset, 4 * count);
  }
  GenTranspose(t, rows);
  for (unsigned c = 0; c < 4; ++c) {
    if (!(input.components >> c & 1)) {
      Release(t, rows[c]);
      continue;
    }
    if (c >= f.components) {
      // What the element lacks reads as 0.0, and w as 1.0.
      if (c == 3)
        LaneOp(t, VecOp::Move, rows[c], Pool(t, PoolEntry::One));
      else
        LaneOp(t, VecOp::Xor, rows[c], rows[c]);
    }
    AttachDirtyRegister(t.regs(), rows[c], input.dest.withComponent(c));
  }
  EndInstruction(t);
}

void GenFetchRoutineEnd(JitTranslator& t, std::span<const uint8_t> streams) {
  JitEmitter& e = t.e();
  FlushLaneRegisters(t.regs());
  for (const uint8_t s : streams) {
    JitEmit(e, Op::MovLoad, eax, At(esi, kInputGroupBytes + 4 * s));
    JitEmit(e, Op::Add, At(esi, kInputBase + 8 * s).pointerSized(), Ptr(eax));
  }
  JitEmit(e, Op::Ret, kNoOperand);
}

}  // namespace vek::jit::gen
