// The fetch of one vertex input for the four vertices of a group: each vertex's element is read whole and no byte
// past it, converted to floats, and the four vertex vectors are turned into one register per component.
#include <bit>

#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

/// Vertex k of the group: EDX is the stream position, EAX the stride; EDX moves on by two strides before vertex 2.
Operand VertexAt(uint32_t k, int32_t offset) {
  return k % 2 ? Operand(At(edx, eax, 1, offset)) : Operand(At(edx, offset));
}

/// The element's bytes into the low end of a register, the rest zero: nothing past the element is read.
void LoadElement(JitTranslator& t, const LaneOperand& into, uint32_t k, int32_t offset, uint32_t bytes) {
  JitEmitter& e = t.e();
  const auto word = [&](int32_t at) {
    JitEmit(e, Op::MovzxWord, ecx, VertexAt(k, offset + at));
    return ecx;
  };
  switch (bytes) {
    case 16: JitEmit(e, Op::Movups, into.where, VertexAt(k, offset)); break;
    case 12: {
      LaneOperand high = ScratchLane(t);
      LoadElement(t, into, k, offset, 8);
      JitEmit(e, Op::Movss, high.where, VertexAt(k, offset + 8));
      JitEmit(e, Op::Movlhps, into.where, high.where);
      Release(t, high);
      break;
    }
    case 8:
      if (e.hasSse2()) {
        JitEmit(e, Op::Movsd, into.where, VertexAt(k, offset));
      } else {
        // MOVLPS keeps the high half: clear it first.
        LaneOp(t, VecOp::Xor, into, into);
        JitEmit(e, Op::MovlpsMem, into.where, VertexAt(k, offset));
      }
      break;
    case 6: {
      LaneOperand high = ScratchLane(t);
      JitEmit(e, Op::Movss, into.where, VertexAt(k, offset));
      JitEmit(e, Op::MovdXmm, high.where, word(4));
      Emit(t, Op::Punpckldq, into, high);
      Release(t, high);
      break;
    }
    case 4: JitEmit(e, Op::Movss, into.where, VertexAt(k, offset)); break;
    case 3:
      JitEmit(e, Op::Xor, edi, edi);
      JitEmit(e, Op::MovByte, edi, VertexAt(k, offset + 2));
      JitEmitDstImm(e, Op::ShlImm, edi, 16);
      JitEmit(e, Op::Or, edi, word(0));
      JitEmit(e, Op::MovdXmm, into.where, edi);
      break;
    case 2: JitEmit(e, Op::MovdXmm, into.where, word(0)); break;
    default:
      JitEmit(e, Op::Xor, ecx, ecx);
      JitEmit(e, Op::MovByte, ecx, VertexAt(k, offset));
      JitEmit(e, Op::MovdXmm, into.where, ecx);
      break;
  }
}

/// Half floats, one per lane, zero-extended: infinities and NaNs stay what they are, denormals become normal floats.
void HalfToFloat(JitTranslator& t, LaneOperand& x) {
  LaneOperand sign = ScratchLane(t), normal = ScratchLane(t), mask = ScratchLane(t), scale = ScratchLane(t);
  Emit(t, Op::Movdqa, sign, x);
  Emit(t, Op::PslldImm, sign, kNoOperand, 16);
  Emit(t, Op::Pand, sign, Pool(t, PoolEntry::SignMask));
  Emit(t, Op::PslldImm, x, kNoOperand, 17);
  Emit(t, Op::PsrldImm, x, kNoOperand, 17);
  Emit(t, Op::Movdqa, normal, x);
  Emit(t, Op::PslldImm, normal, kNoOperand, 13);
  Emit(t, Op::Paddd, normal, Pool(t, PoolEntry::HalfExponentBias));
  // Exponent 31: the float exponent is all ones.
  BroadcastImmediate(t, mask, 0x7BFF);
  Emit(t, Op::Pcmpgtd, mask, x);
  Emit(t, Op::Pandn, mask, Pool(t, PoolEntry::Infinity));
  Emit(t, Op::Por, normal, mask);
  // Exponent 0: the mantissa times 2^-24.
  BroadcastImmediate(t, mask, 0x400);
  Emit(t, Op::Pcmpgtd, mask, x);
  BroadcastImmediate(t, scale, 0x33800000);
  Emit(t, Op::Cvtdq2ps, x, x);
  Emit(t, Op::Mulps, x, scale);
  Emit(t, Op::Pand, x, mask);
  Emit(t, Op::Pandn, mask, normal);
  Emit(t, Op::Por, x, mask);
  Emit(t, Op::Por, x, sign);
  Release(t, sign, normal, mask, scale);
}

/// One vertex's element, as four floats.
/// 32-bit normalised words as the interpreter reads them: c, or 2c + 1 when signed, times 1 / (2^32 - 1) in double,
/// rounded once to float. Unsigned words convert as signed ones less 2^31 and get it back in double.
void ConvertNormalizedWords(JitTranslator& t, const VertexFetchFormat& f, LaneOperand& x) {
  LaneOperand low = ScratchLane(t), high = ScratchLane(t);
  if (!f.isSigned) Emit(t, Op::Pxor, x, Pool(t, PoolEntry::SignMask));
  JitEmitFull(t.e(), Op::Pshufd, high.where, x.where, 0x0E, 0);
  Emit(t, Op::Cvtdq2pd, low, x);
  Emit(t, Op::Cvtdq2pd, high, high);
  for (LaneOperand* pair : {&low, &high}) {
    if (f.isSigned) {
      Emit(t, Op::Addpd, *pair, *pair);
      Emit(t, Op::Addpd, *pair, Pool(t, PoolEntry::DOne));
    } else {
      Emit(t, Op::Addpd, *pair, Pool(t, PoolEntry::D2Pow31));
    }
    Emit(t, Op::Mulpd, *pair, Pool(t, PoolEntry::DInverse2Pow32Less1));
    Emit(t, Op::Cvtpd2ps, *pair, *pair);
  }
  Emit(t, Op::Movlhps, low, high);
  LaneOp(t, VecOp::Move, x, low);
  Release(t, low, high);
}

void ConvertElement(JitTranslator& t, const VertexFetchFormat& f, LaneOperand& x) {
  switch (f.element) {
    case FetchElement::Float: return;
    case FetchElement::Half:
      Emit(t, Op::Punpcklwd, x, x);
      Emit(t, Op::PsrldImm, x, kNoOperand, 16);
      return HalfToFloat(t, x);
    case FetchElement::BgraColor:
      Emit(t, Op::Punpcklbw, x, x);
      Emit(t, Op::Punpcklwd, x, x);
      Emit(t, Op::PsrldImm, x, kNoOperand, 24);
      JitEmitFull(t.e(), Op::Pshufd, x.where, x.where, 0xC6, 0);
      Emit(t, Op::Cvtdq2ps, x, x);
      Emit(t, Op::Mulps, x, Pool(t, PoolEntry::InverseF255));
      return;
    case FetchElement::Packed1010: {
      std::array<LaneOperand, 3> fields{x, ScratchLane(t), ScratchLane(t)};
      for (unsigned c = 3; c-- > 0;) {
        if (c) Emit(t, Op::Movdqa, fields[c], x);
        Emit(t, Op::PslldImm, fields[c], kNoOperand, 22 - 10 * c);
        Emit(t, f.isSigned ? Op::PsradImm : Op::PsrldImm, fields[c], kNoOperand, 22);
      }
      Emit(t, Op::Unpcklps, x, fields[1]);
      Emit(t, Op::Movlhps, x, fields[2]);
      Emit(t, Op::Cvtdq2ps, x, x);
      if (f.isSigned) Emit(t, Op::Mulps, x, Pool(t, PoolEntry::InverseF511));
      Release(t, fields[1], fields[2]);
      return;
    }
    case FetchElement::Integer: break;
    case FetchElement::None: return;
  }
  if (f.width == 4 && f.normalized) return ConvertNormalizedWords(t, f, x);
  const Op extend = f.isSigned ? Op::PsradImm : Op::PsrldImm;
  if (f.width == 1) {
    Emit(t, Op::Punpcklbw, x, x);
    Emit(t, Op::Punpcklwd, x, x);
    Emit(t, extend, x, kNoOperand, 24);
  } else if (f.width == 2) {
    Emit(t, Op::Punpcklwd, x, x);
    Emit(t, extend, x, kNoOperand, 16);
  }
  if (f.width == 4 && !f.isSigned) {
    // Above 2^31 the signed conversion fails: the high and low halves are converted apart, and added once.
    LaneOperand low = ScratchLane(t);
    Emit(t, Op::Movdqa, low, x);
    Emit(t, Op::PslldImm, low, kNoOperand, 16);
    Emit(t, Op::PsrldImm, low, kNoOperand, 16);
    Emit(t, Op::PsrldImm, x, kNoOperand, 16);
    Emit(t, Op::Cvtdq2ps, x, x);
    Emit(t, Op::Cvtdq2ps, low, low);
    LaneOperand scale = ScratchLane(t);
    BroadcastImmediate(t, scale, 0x47800000);
    Emit(t, Op::Mulps, x, scale);
    Emit(t, Op::Addps, x, low);
    Release(t, low, scale);
  } else {
    Emit(t, Op::Cvtdq2ps, x, x);
  }
  if (!f.normalized) return;
  // GL's rules: c / (2^b - 1), and (2c + 1) / (2^b - 1) for signed values; both exact before the division.
  if (f.isSigned) {
    Emit(t, Op::Addps, x, x);
    Emit(t, Op::Addps, x, Pool(t, PoolEntry::One));
  }
  LaneOperand range = ScratchLane(t);
  const float divisor = f.width == 1 ? 255.0f : 65535.0f;
  BroadcastImmediate(t, range, std::bit_cast<uint32_t>(divisor));
  Emit(t, Op::Divps, x, range);
  Release(t, range);
}

}  // namespace

bool HasFetchGenerator(uint32_t format) {
  return kVertexFetchFormats[format % kVertexFetchFormatCount].element != FetchElement::None;
}

void GenMissingComponent(JitTranslator& t, const LaneOperand& into, unsigned c) {
  if (c == 3)
    LaneOp(t, VecOp::Move, into, Pool(t, PoolEntry::One));
  else
    LaneOp(t, VecOp::Xor, into, into);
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
  // Of floats only as many are loaded as the program reads.
  uint32_t bytes = f.bytes;
  if (f.element == FetchElement::Float) {
    uint32_t count = f.components;
    while (count > 1 && !(input.components >> (count - 1) & 0xF)) --count;
    bytes = 4 * count;
  }
  GenLoadStreamBase(t, input.stream);
  std::array<LaneOperand, 4> rows;
  const auto offset = static_cast<int32_t>(input.offset);
  for (uint32_t k = 0; k < 4; ++k) {
    if (k == 2) {
      JitEmit(e, Op::Add, Ptr(edx), Ptr(eax));
      JitEmit(e, Op::Add, Ptr(edx), Ptr(eax));
    }
    rows[k] = ScratchLane(t);
    LoadElement(t, rows[k], k, offset, bytes);
  }
  // The conversions may use EAX, which holds the stride until every vertex is loaded.
  for (LaneOperand& row : rows) ConvertElement(t, f, row);
  GenTranspose(t, rows);
  for (unsigned c = 0; c < 4; ++c) {
    if (!(input.components >> c & 1)) {
      Release(t, rows[c]);
      continue;
    }
    if (c >= f.components) GenMissingComponent(t, rows[c], c);
    AttachDirtyRegister(t.regs(), rows[c], input.dest.withComponent(c));
  }
  EndInstruction(t);
}

void GenSkippedGroupsAdvance(JitTranslator& t, std::span<const uint8_t> streams) {
  JitEmitter& e = t.e();
  for (const uint8_t s : streams) {
    // Both words are loaded zero-extended and multiplied at pointer width: the distance cannot wrap.
    JitEmit(e, Op::MovLoad, eax, At(esi, kSkippedGroups));
    JitEmit(e, Op::MovLoad, edx, At(esi, kInputGroupBytes + 4 * s));
    JitEmit(e, Op::Imul, Ptr(eax), Ptr(edx));
    JitEmit(e, Op::Add, At(esi, kInputBase + 8 * s).pointerSized(), Ptr(eax));
  }
  JitEmitDstImm(e, Op::MovStoreImm, At(esi, kSkippedGroups), 0);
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

void GenIndexGather(JitTranslator& t, uint32_t indexSize, std::span<const int32_t> elements,
                    std::span<const int32_t> places) {
  JitEmitter& e = t.e();
  FlushLaneRegisters(t.regs());
  const auto size = static_cast<int32_t>(indexSize);
  JitEmit(e, Op::MovLoad, Ptr(edi), At(esi, kChainedIndices).pointerSized());
  JitEmit(e, Op::MovLoad, Ptr(edx), At(esi, kInputBase).pointerSized());
  for (int32_t l = 0; l < static_cast<int32_t>(t.lanes()); ++l) {
    JitEmit(e, indexSize == 2 ? Op::MovzxWord : Op::MovLoad, ecx, At(edi, size * l));
    JitEmit(e, Op::Add, ecx, At(esi, kChainedFirstVertex));
    // Unsigned: an index that the bias takes below the first vertex wraps past the bound as well.
    JitEmit(e, Op::MovLoad, eax, At(esi, kChainedRange));
    JitEmit(e, Op::Cmp, ecx, eax);
    JitEmitFull(e, Op::Cmov, ecx, eax, static_cast<uint32_t>(Cond::Above), 0);
    // Both words are zero-extended, and the product taken at pointer width.
    JitEmit(e, Op::MovLoad, eax, At(esi, kInputStride));
    JitEmit(e, Op::Imul, Ptr(ecx), Ptr(eax));
    JitEmit(e, Op::Add, Ptr(ecx), Ptr(edx));
    for (size_t b = 0; b < elements.size() && b < places.size(); ++b) {
      JitEmit(e, Op::MovLoad, eax, At(ecx, elements[b]));
      JitEmit(e, Op::MovLoad, At(ebx, places[b] + 4 * l), eax);
    }
  }
  JitEmitDstImm(e, Op::AddImm, Ptr(edi), static_cast<uint32_t>(size * static_cast<int32_t>(t.lanes())));
  JitEmit(e, Op::MovLoad, At(esi, kChainedIndices).pointerSized(), Ptr(edi));
  JitEmit(e, Op::Ret, kNoOperand);
}

}  // namespace vek::jit::gen
