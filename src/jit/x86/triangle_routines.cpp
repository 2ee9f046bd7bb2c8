// The triangle-list routines: bias and clamp the indices, reject, cull by the homogeneous area, count the
// triangles that need clipping and write the rest.
#include <cstddef>

#include "jit/state.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit::x86 {
namespace {

constexpr int32_t Field(size_t offset) { return static_cast<int32_t>(offset); }

void PatchToNext(JitEmitter& e, uint16_t branch) {
  JitPatchBranchTarget(&RecordsOf(*e.instrList)[branch], JitNextIndex(e), kBranchMark);
}

}  // namespace

JitCodePlace GenTriangleListRoutine(JitState& state, RoutineBuild& build, bool wide, TriangleForm form, bool byteCopy) {
  JitEmitter& e = *build.emitter;
  if (!(e.isa & kIsaSse) || (form.noClip && !form.cull && !form.reject)) return kNoRoutine;
  build.regMask =
      kUsesEax | kUsesEbx | kUsesEcx | kUsesEdx | kUsesEsi | kUsesEdi | UsesXmm(0) | UsesXmm(1) | UsesXmm(2);
  // The frame: a copy of the block, the caller's block address, the OR of the current codes, its three indices and
  // its determinant.
  constexpr int32_t kCodesOr = kPrimitiveCaller + 8;
  constexpr int32_t kIndices = kCodesOr + 4;
  constexpr int32_t kArea = kIndices + 12;
  if (BeginFixedRoutine(build, kArea + 4) != JitResult::Ok) return kNoRoutine;
  const auto copy = [](size_t field) { return At(esp, Field(field)); };
  const Gpr index[3] = {eax, ebx, edx};
  const int32_t size = wide ? 4 : 2;

  CopyPrimitiveBlock(e);
  JitEmitDstImm(e, Op::MovStoreImm, copy(offsetof(PrimitiveRunParams, clipCount)), 0);
  JitEmitDstImm(e, Op::MovStoreImm, copy(offsetof(PrimitiveRunParams, outCount)), 0);
  JitEmit(e, Op::MovLoad, Ptr(edi), copy(offsetof(PrimitiveRunParams, indexIn)));
  JitEmit(e, Op::MovLoad, Ptr(esi), copy(offsetof(PrimitiveRunParams, clipCodes)));
  JitEmitImm(e, Op::Nop, 64);

  const uint16_t loop = JitEmitLabel(e);
  if (wide) {
    for (int i = 0; i < 3; ++i) JitEmit(e, Op::MovLoad, index[i], At(edi, 4 * i));
  } else {
    JitEmit(e, Op::MovLoad, eax, At(edi));
    JitEmit(e, Op::MovLoad, ebx, eax);
    JitEmitDstImm(e, Op::AndImm, eax, 0xFFFF);
    JitEmitDstImm(e, Op::ShrImm, ebx, 16);
    JitEmit(e, Op::MovzxWord, edx, At(edi, 4));
  }
  JitEmit(e, Op::MovLoad, ecx, copy(offsetof(PrimitiveRunParams, maxIndex)));
  for (int i = 0; i < 3; ++i) {
    JitEmit(e, Op::Add, index[i], copy(offsetof(PrimitiveRunParams, indexBias)));
    JitEmit(e, Op::Cmp, index[i], ecx);
    const uint16_t inside = JitEmitBranch(e, Op::Jcc, 0, Cond::BelowOrEqual);
    JitEmit(e, Op::MovLoad, index[i], ecx);
    PatchToNext(e, inside);
  }
  for (int i = 0; i < 3; ++i) JitEmit(e, Op::MovLoad, At(esp, kIndices + 4 * i), index[i]);
  JitEmitDstImm(e, Op::AddImm, Ptr(edi), static_cast<uint32_t>(3 * size));

  for (int i = 0; i < 3; ++i) JitEmit(e, Op::MovLoad, index[i], At(esi, index[i], 4));
  JitEmit(e, Op::MovLoad, ecx, eax);
  JitEmit(e, Op::And, eax, ebx);
  JitEmit(e, Op::Or, ecx, ebx);
  JitEmit(e, Op::And, eax, edx);
  JitEmit(e, Op::Or, ecx, edx);
  uint16_t skips[2];
  int skipCount = 0;
  if (form.reject) {
    JitEmitDstImm(e, Op::TestImm, eax, kRejectBits);
    skips[skipCount++] = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
  }
  JitEmit(e, Op::MovLoad, At(esp, kCodesOr), ecx);
  const auto reloadIndices = [&] {
    for (int i = 0; i < 3; ++i) JitEmit(e, Op::MovLoad, index[i], At(esp, kIndices + 4 * i));
  };
  if (form.cull) {
    // The homogeneous determinant of x, y and w, in the run operation's order and with its sign rule, so that both
    // keep the same slivers: w2 (x0 y1 - y0 x1) + w1 (y0 x2 - x0 y2) + w0 (x1 y2 - y1 x2), negative when its sign is
    // set and it is not zero.
    const Xmm sum{0}, term{1}, product{2};
    JitEmit(e, Op::MovLoad, Ptr(ecx), copy(offsetof(PrimitiveRunParams, positions)));
    reloadIndices();
    for (int i = 0; i < 3; ++i) JitEmit(e, Op::Imul, index[i], copy(offsetof(PrimitiveRunParams, positionStride)));
    const auto at = [&](int vertex, int component) { return At(ecx, index[vertex], 1, 4 * component); };
    constexpr int kX = 0, kY = 1, kW = 3;
    // Into `into`: (p.first of vertex a times b) - (the swapped products), times w of vertex `w`.
    const auto cross = [&](Xmm into, int a, int b, int w) {
      JitEmit(e, Op::Movss, into, at(a, kX));
      JitEmit(e, Op::Mulss, into, at(b, kY));
      JitEmit(e, Op::Movss, product, at(a, kY));
      JitEmit(e, Op::Mulss, product, at(b, kX));
      JitEmit(e, Op::Subss, into, product);
      JitEmit(e, Op::Mulss, into, at(w, kW));
    };
    cross(sum, 0, 1, 2);
    // y0 x2 - x0 y2 is x2 y0 - y2 x0 with the products' factors swapped, which leaves them exact.
    cross(term, 2, 0, 1);
    JitEmit(e, Op::Addss, sum, term);
    cross(term, 1, 2, 0);
    JitEmit(e, Op::Addss, sum, term);
    JitEmit(e, Op::Movss, At(esp, kArea), sum);
    JitEmit(e, Op::MovLoad, ecx, At(esp, kArea));
    JitEmit(e, Op::Xor, eax, eax);
    JitEmitDstImm(e, Op::CmpImm, ecx, 0x80000000u);
    JitEmitFull(e, Op::Setcc, eax, kNoOperand, static_cast<uint32_t>(Cond::Above), 0);
    JitEmit(e, Op::Xor, eax, copy(offsetof(PrimitiveRunParams, cullSign)));
    JitEmitDstImm(e, Op::TestImm, eax, 1);
    skips[skipCount++] = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  }
  reloadIndices();
  if (form.noClip) {
    for (int i = 0; i < 3; ++i) JitEmit(e, Op::Sub, index[i], copy(offsetof(PrimitiveRunParams, indexBias)));
  } else {
    JitEmit(e, Op::Xor, ecx, ecx);
    JitEmitDstImm(e, Op::TestImm, At(esp, kCodesOr), kClipBits);
    JitEmitFull(e, Op::Setcc, ecx, kNoOperand, static_cast<uint32_t>(Cond::NotEqual), 0);
    if (form.mark)
      for (int i = 0; i < 3; ++i) JitEmitDstImm(e, Op::OrImm, At(esi, index[i], 4), kUsedMark);
    JitEmit(e, Op::Add, ecx, copy(offsetof(PrimitiveRunParams, clipCount)));
    JitEmit(e, Op::MovLoad, copy(offsetof(PrimitiveRunParams, clipCount)), ecx);
  }
  JitEmit(e, Op::MovLoad, Ptr(ecx), copy(offsetof(PrimitiveRunParams, indexOut)));
  if (wide) {
    for (int i = 0; i < 3; ++i) JitEmit(e, Op::MovLoad, At(ecx, 4 * i), index[i]);
  } else {
    JitEmitDstImm(e, Op::ShlImm, ebx, 16);
    JitEmit(e, Op::Or, eax, ebx);
    JitEmit(e, Op::MovLoad, At(ecx), eax);
    JitEmitImm(e, Op::OperandSizePrefix, 0);
    JitEmit(e, Op::MovLoad, At(ecx, 4), edx);
  }
  JitEmitDstImm(e, Op::AddImm, Ptr(ecx), static_cast<uint32_t>(3 * size));
  JitEmitDstImm(e, Op::AddImm, copy(offsetof(PrimitiveRunParams, outCount)), 1);
  JitEmit(e, Op::MovLoad, copy(offsetof(PrimitiveRunParams, indexOut)), Ptr(ecx));
  if (byteCopy) {
    JitEmit(e, Op::MovLoad, Ptr(eax), copy(offsetof(PrimitiveRunParams, primBytesIn)));
    JitEmit(e, Op::MovLoad, Ptr(ecx), copy(offsetof(PrimitiveRunParams, primBytesOut)));
    JitEmit(e, Op::MovByte, edx, At(eax));
    JitEmit(e, Op::MovByte, At(ecx), edx);
    JitEmitDstImm(e, Op::AddImm, copy(offsetof(PrimitiveRunParams, primBytesOut)).pointerSized(), 1);
  }
  for (int i = 0; i < skipCount; ++i) PatchToNext(e, skips[i]);
  if (byteCopy) JitEmitDstImm(e, Op::AddImm, copy(offsetof(PrimitiveRunParams, primBytesIn)).pointerSized(), 1);
  JitEmitDstImm(e, Op::SubImm, copy(offsetof(PrimitiveRunParams, primCount)), 1);
  JitEmitBranch(e, Op::Jcc, loop, Cond::Greater);
  return EndPrimitiveRoutine(build, state);
}

/// Each product and difference is the one that the portable loop forms, and so are the sums: the third term is
/// subtracted as the negated cross product, which gives the same bits as adding it.
JitCodePlace GenFacingRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!(e.isa & kIsaTwoLane)) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbx | kUsesEdx | kUsesEbp;
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const Mm p0{0}, p1{1}, p2{2}, c01{3}, c20{4}, weight{5}, sum{6};
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(FacingParams, a))));
  JitEmit(e, Op::MovLoad, Ptr(ebx), At(ebp, Field(offsetof(FacingParams, b))));
  JitEmit(e, Op::MovLoad, Ptr(edx), At(ebp, Field(offsetof(FacingParams, c))));
  JitEmit(e, Op::MovqMmx, p0, At(eax));
  JitEmit(e, Op::MovqMmx, p1, At(ebx));
  JitEmit(e, Op::MovqMmx, p2, At(edx));
  // (x0 y1, y0 x1) and (x2 y0, y2 x0), then their differences side by side.
  JitEmit(e, Op::Pswapd, c01, p1);
  JitEmit(e, Op::Pfmul, c01, p0);
  JitEmit(e, Op::Pswapd, c20, p0);
  JitEmit(e, Op::Pfmul, c20, p2);
  JitEmit(e, Op::Pfnacc, c01, c20);
  // w2 (x0 y1 - y0 x1) + w1 (y0 x2 - x0 y2) in the low lanes.
  JitEmit(e, Op::MovqMmx, weight, At(edx, 8));
  JitEmit(e, Op::Pswapd, weight, weight);
  JitEmit(e, Op::MovqMmx, sum, c01);
  JitEmit(e, Op::Pfmul, sum, weight);
  JitEmit(e, Op::Pswapd, c01, c01);
  JitEmit(e, Op::MovqMmx, weight, At(ebx, 8));
  JitEmit(e, Op::Pswapd, weight, weight);
  JitEmit(e, Op::Pfmul, c01, weight);
  JitEmit(e, Op::Pfadd, sum, c01);
  // w0 (x2 y1 - y2 x1), the negated third term, taken off.
  JitEmit(e, Op::Pswapd, c20, p1);
  JitEmit(e, Op::Pfmul, c20, p2);
  JitEmit(e, Op::Pfnacc, c20, c20);
  JitEmit(e, Op::MovqMmx, weight, At(eax, 8));
  JitEmit(e, Op::Pswapd, weight, weight);
  JitEmit(e, Op::Pfmul, c20, weight);
  JitEmit(e, Op::Pfsub, sum, c20);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(FacingParams, d))));
  JitEmit(e, Op::MovdMmx, At(eax), sum);
  JitEmit(e, Op::Femms, kNoOperand);
  return EndFixedRoutine(build, state);
}

}  // namespace vek::jit::x86
