// The line-list and point-list routines: they walk an index list and write the primitives that survive.
#include <cstddef>

#include "jit/state.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit::x86 {
namespace {

constexpr int32_t Field(size_t offset) { return static_cast<int32_t>(offset); }

void PatchToNext(JitEmitter& e, uint16_t branch) {
  JitPatchBranchTarget(&RecordsOf(*e.instrList)[branch], JitNextIndex(e), kBranchMark);
}

/// Loads an index of the list's size.
void LoadIndex(JitEmitter& e, Gpr dst, Mem at, bool wide) { JitEmit(e, wide ? Op::MovLoad : Op::MovzxWord, dst, at); }

/// Stores an index of the list's size; a 16-bit one keeps the low half of the register.
void StoreIndex(JitEmitter& e, Mem at, Gpr src, bool wide) {
  if (!wide) JitEmitImm(e, Op::OperandSizePrefix, 0);
  JitEmit(e, Op::MovLoad, at, src);
}

/// An index past the last vertex names the last one, so nothing reads or marks beyond the clip codes.
void ClampIndex(JitEmitter& e, Gpr index, Mem maxIndex) {
  JitEmit(e, Op::Cmp, index, maxIndex);
  JitEmitFull(e, Op::Cmov, index, maxIndex, static_cast<uint32_t>(Cond::Above), 0);
}

}  // namespace

void CopyPrimitiveBlock(JitEmitter& e) {
  JitEmit(e, Op::MovLoad, At(esp, kPrimitiveCaller), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(esi), Ptr(ecx));
  JitEmit(e, Op::Lea, Ptr(edi), At(esp));
  JitEmitDstImm(e, Op::MovRegImm, ecx, sizeof(PrimitiveRunParams) / 4);
  JitEmitImm(e, Op::RepMovsd, 0);
}

JitCodePlace EndPrimitiveRoutine(RoutineBuild& build, JitState& state) {
  JitEmitter& e = *build.emitter;
  JitEmit(e, Op::MovLoad, Ptr(eax), At(esp, kPrimitiveCaller));
  for (const size_t field : {offsetof(PrimitiveRunParams, outCount), offsetof(PrimitiveRunParams, clipCount)}) {
    JitEmit(e, Op::MovLoad, ecx, At(esp, Field(field)));
    JitEmit(e, Op::MovLoad, At(eax, Field(field)), ecx);
  }
  return EndFixedRoutine(build, state);
}

JitCodePlace GenLineListRoutine(JitState& state, RoutineBuild& build, bool wide, bool mark, bool countClip,
                                bool reject) {
  JitEmitter& e = *build.emitter;
  build.regMask = kUsesEax | kUsesEbx | kUsesEcx | kUsesEdx | kUsesEsi | kUsesEdi | kUsesEbp;
  // The frame: a copy of the block, the caller's block address, the OR of the current line's codes.
  constexpr int32_t kLineOr = kPrimitiveCaller + 8;
  if (BeginFixedRoutine(build, kLineOr + 8) != JitResult::Ok) return kNoRoutine;
  const auto copy = [](size_t field) { return At(esp, Field(field)); };
  const int32_t size = wide ? 4 : 2;

  CopyPrimitiveBlock(e);
  JitEmit(e, Op::MovLoad, Ptr(esi), copy(offsetof(PrimitiveRunParams, indexIn)));
  JitEmit(e, Op::MovLoad, Ptr(edi), copy(offsetof(PrimitiveRunParams, indexOut)));

  const uint16_t loop = JitEmitLabel(e);
  LoadIndex(e, eax, At(esi), wide);
  LoadIndex(e, ebx, At(esi, size), wide);
  JitEmitDstImm(e, Op::AddImm, Ptr(esi), static_cast<uint32_t>(2 * size));
  JitEmit(e, Op::Add, eax, copy(offsetof(PrimitiveRunParams, indexBias)));
  JitEmit(e, Op::Add, ebx, copy(offsetof(PrimitiveRunParams, indexBias)));
  ClampIndex(e, eax, copy(offsetof(PrimitiveRunParams, maxIndex)));
  ClampIndex(e, ebx, copy(offsetof(PrimitiveRunParams, maxIndex)));
  JitEmit(e, Op::MovLoad, copy(offsetof(PrimitiveRunParams, indexIn)), Ptr(esi));
  JitEmit(e, Op::MovLoad, Ptr(esi), copy(offsetof(PrimitiveRunParams, clipCodes)));
  if (!wide) {
    // Written now; a skipped line's entries are overwritten by the next one.
    StoreIndex(e, At(edi), eax, false);
    StoreIndex(e, At(edi, 2), ebx, false);
  }
  const Mem codeA = At(esi, eax, 4), codeB = At(esi, ebx, 4);
  JitEmit(e, Op::MovLoad, edx, codeA);
  JitEmit(e, Op::And, edx, codeB);
  JitEmit(e, Op::MovLoad, ecx, codeA);
  JitEmit(e, Op::Or, ecx, codeB);
  if (countClip) JitEmit(e, Op::MovLoad, At(esp, kLineOr), ecx);
  uint16_t skip = 0;
  if (reject) {
    JitEmitDstImm(e, Op::TestImm, edx, kRejectBits);
    skip = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
  }
  if (mark) {
    JitEmitDstImm(e, Op::OrImm, codeA, kUsedMark);
    JitEmitDstImm(e, Op::OrImm, codeB, kUsedMark);
  }
  if (countClip) {
    JitEmit(e, Op::MovLoad, ecx, At(esp, kLineOr));
    JitEmitDstImm(e, Op::AndImm, ecx, kClipBits);
    const uint16_t noClip = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
    JitEmitDstImm(e, Op::AddImm, copy(offsetof(PrimitiveRunParams, clipCount)), 1);
    PatchToNext(e, noClip);
  }
  if (wide) {
    StoreIndex(e, At(edi), eax, true);
    StoreIndex(e, At(edi, 4), ebx, true);
  }
  JitEmitDstImm(e, Op::AddImm, Ptr(edi), static_cast<uint32_t>(2 * size));
  JitEmitDstImm(e, Op::AddImm, copy(offsetof(PrimitiveRunParams, outCount)), 1);
  if (reject) PatchToNext(e, skip);
  JitEmit(e, Op::MovLoad, Ptr(esi), copy(offsetof(PrimitiveRunParams, indexIn)));
  JitEmitDstImm(e, Op::SubImm, copy(offsetof(PrimitiveRunParams, primCount)), 1);
  JitEmitBranch(e, Op::Jcc, loop, Cond::Greater);
  return EndPrimitiveRoutine(build, state);
}

/// Both forms write a point for each time the list names it; with the test, a point that needs clipping is skipped
/// (by its clip bits alone, not by the mark that an earlier point left).
JitCodePlace GenPointListRoutine(JitState& state, RoutineBuild& build, bool sequential, bool wide, bool test) {
  JitEmitter& e = *build.emitter;
  build.regMask = kUsesEax | kUsesEbx | kUsesEcx | kUsesEsi | kUsesEdi | kUsesEbp;
  if (BeginFixedRoutine(build, 8) != JitResult::Ok) return kNoRoutine;
  const auto block = [](size_t field) { return At(ebp, Field(field)); };
  const uint32_t size = wide ? 4 : 2;
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(edi), block(offsetof(PointRunParams, indexOut)));
  JitEmit(e, Op::MovLoad, Ptr(esi), block(offsetof(PointRunParams, clipCodes)));
  uint16_t loop = 0, skip = 0;
  if (!sequential) {
    JitEmit(e, Op::MovLoad, Ptr(ebx), block(offsetof(PointRunParams, indexIn)));
    loop = JitEmitLabel(e);
    LoadIndex(e, eax, At(ebx), wide);
    JitEmit(e, Op::Add, eax, block(offsetof(PointRunParams, indexBias)));
    ClampIndex(e, eax, block(offsetof(PointRunParams, maxIndex)));
    if (test) {
      JitEmitDstImm(e, Op::TestImm, At(esi, eax, 4), kClipBits);
      skip = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
    }
    StoreIndex(e, At(edi), eax, wide);
    JitEmitDstImm(e, Op::AddImm, Ptr(edi), size);
    JitEmitDstImm(e, Op::OrImm, At(esi, eax, 4), kUsedMark);
    JitEmitDstImm(e, Op::AddImm, block(offsetof(PointRunParams, outCount)), 1);
    if (test) PatchToNext(e, skip);
    JitEmitDstImm(e, Op::AddImm, Ptr(ebx), size);
  } else {
    JitEmit(e, Op::Xor, ebx, ebx);
    loop = JitEmitLabel(e);
    JitEmit(e, Op::MovLoad, eax, At(esi));
    JitEmitDstImm(e, Op::AddImm, Ptr(esi), 4);
    StoreIndex(e, At(edi), ebx, wide);
    JitEmitDst(e, Op::Inc, ebx);
    if (test) {
      JitEmitDstImm(e, Op::TestImm, eax, kClipBits);
      skip = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
    }
    JitEmitDstImm(e, Op::OrImm, At(esi, -4), kUsedMark);
    JitEmitDstImm(e, Op::AddImm, Ptr(edi), size);
    JitEmitDstImm(e, Op::AddImm, block(offsetof(PointRunParams, outCount)), 1);
    if (test) PatchToNext(e, skip);
  }
  JitEmitDstImm(e, Op::SubImm, block(offsetof(PointRunParams, primCount)), 1);
  JitEmitBranch(e, Op::Jcc, loop, Cond::Greater);
  return EndFixedRoutine(build, state);
}

}  // namespace vek::jit::x86
