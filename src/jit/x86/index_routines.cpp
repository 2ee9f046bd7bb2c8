// The index-range scan and the processor-state save.
#include <cstddef>

#include "jit/state.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit::x86 {
namespace {

constexpr int32_t Field(size_t offset) { return static_cast<int32_t>(offset); }

/// Lanes of indices are biased by 0x80000000, so that signed compares order them as unsigned numbers. Each update
/// keeps, lane by lane, the smaller (or larger) of the accumulator and the new lanes, without a branch: `bound` keeps
/// its lanes where `greater` is above `lesser`, and takes `lanes` in the others.
void KeepWhereGreater(JitEmitter& e, Xmm lanes, Xmm bound, Xmm work, Xmm greater, Xmm lesser) {
  JitEmit(e, Op::Movdqa, work, greater);
  JitEmit(e, Op::Pcmpgtd, work, lesser);
  JitEmit(e, Op::Pand, bound, work);
  JitEmit(e, Op::Pandn, work, lanes);
  JitEmit(e, Op::Por, bound, work);
}

void UpdateMinimum(JitEmitter& e, Xmm lanes, Xmm minimum, Xmm work) {
  KeepWhereGreater(e, lanes, minimum, work, lanes, minimum);
}

void UpdateMaximum(JitEmitter& e, Xmm lanes, Xmm maximum, Xmm work) {
  KeepWhereGreater(e, lanes, maximum, work, maximum, lanes);
}

void UpdateRange(JitEmitter& e, Xmm lanes, Xmm minimum, Xmm maximum, Xmm work) {
  UpdateMinimum(e, lanes, minimum, work);
  UpdateMaximum(e, lanes, maximum, work);
}

void Splat(JitEmitter& e, Xmm dst, uint32_t value) {
  JitEmitDstImm(e, Op::MovRegImm, eax, value);
  JitEmit(e, Op::MovdXmm, dst, eax);
  JitEmitFull(e, Op::Pshufd, dst, dst, 0, 0);
}

void PatchToNext(JitEmitter& e, uint16_t branch) {
  JitPatchBranchTarget(&RecordsOf(*e.instrList)[branch], JitNextIndex(e), kBranchMark);
}

}  // namespace

/// The list is scanned from its end in groups of four, then a pair, then the first index alone. Indices compare
/// unsigned: a 32-bit index of 0x80000000 or more is a large vertex number, not a negative one.
JitCodePlace GenIndexRangeRoutine(JitState& state, RoutineBuild& build, uint32_t indexSize) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2() || (indexSize != 2 && indexSize != 4)) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEcx | kUsesEdx | kUsesEsi | kUsesEbp | UsesXmm(0) | UsesXmm(1) | UsesXmm(2) |
                  UsesXmm(3) | UsesXmm(4) | UsesXmm(5);
  if (BeginFixedRoutine(build, 0) != JitResult::Ok) return kNoRoutine;
  const int32_t s = static_cast<int32_t>(indexSize);
  const Xmm maximum{0}, minimum{1}, lanes{2}, work{3}, zero{4}, bias{5};
  const Mem at = At(esi, eax, 1);

  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::Pxor, zero, zero);
  Splat(e, bias, 0x80000000);
  JitEmit(e, Op::Movdqa, maximum, bias);  // 0, biased
  Splat(e, minimum, 0x7FFFFFFF);          // 0xFFFFFFFF, biased
  JitEmit(e, Op::MovLoad, Ptr(esi), At(ebp, Field(offsetof(IndexRangeParams, indices))));
  JitEmit(e, Op::MovLoad, eax, At(ebp, Field(offsetof(IndexRangeParams, count))));
  JitEmitDstImm(e, Op::ShlImm, eax, indexSize == 2 ? 1 : 2);

  const auto loadLanes = [&](unsigned count) {
    if (indexSize == 2) {
      JitEmit(e, count == 4 ? Op::MovqLoad : Op::MovdXmm, lanes, at);
      JitEmit(e, Op::Punpcklwd, lanes, zero);
    } else {
      JitEmit(e, count == 4 ? Op::Movdqu : Op::MovqLoad, lanes, at);
    }
    if (count == 2) JitEmitFull(e, Op::Pshufd, lanes, lanes, 0x44, 0);
    JitEmit(e, Op::Pxor, lanes, bias);
  };

  const uint16_t loop = JitEmitLabel(e);
  JitEmitDstImm(e, Op::SubImm, eax, static_cast<uint32_t>(4 * s));
  const uint16_t leave = JitEmitBranch(e, Op::Jcc, 0, Cond::Below);
  loadLanes(4);
  UpdateRange(e, lanes, minimum, maximum, work);
  JitEmitBranch(e, Op::Jmp, loop);
  PatchToNext(e, leave);

  JitEmitDstImm(e, Op::AddImm, eax, static_cast<uint32_t>(4 * s));
  JitEmitDstImm(e, Op::TestImm, eax, static_cast<uint32_t>(2 * s));
  const uint16_t noPair = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmitDstImm(e, Op::SubImm, eax, static_cast<uint32_t>(2 * s));
  loadLanes(2);
  UpdateRange(e, lanes, minimum, maximum, work);
  PatchToNext(e, noPair);

  // Lanes 2 and 3 onto 0 and 1, then lane 1 onto 0.
  for (const uint32_t selector : {0x0Eu, 0x01u}) {
    JitEmitFull(e, Op::Pshufd, lanes, minimum, selector, 0);
    UpdateMinimum(e, lanes, minimum, work);
    JitEmitFull(e, Op::Pshufd, lanes, maximum, selector, 0);
    UpdateMaximum(e, lanes, maximum, work);
  }
  JitEmit(e, Op::Pxor, minimum, bias);
  JitEmit(e, Op::Pxor, maximum, bias);
  JitEmit(e, Op::MovdXmm, ecx, minimum);
  JitEmit(e, Op::MovdXmm, edx, maximum);

  JitEmitDstImm(e, Op::CmpImm, eax, indexSize);
  const uint16_t noSingle = JitEmitBranch(e, Op::Jcc, 0, Cond::NotEqual);
  JitEmit(e, indexSize == 2 ? Op::MovzxWord : Op::MovLoad, eax, At(esi));
  JitEmit(e, Op::Cmp, eax, ecx);
  JitEmitFull(e, Op::Cmov, ecx, eax, static_cast<uint32_t>(Cond::Below), 0);
  JitEmit(e, Op::Cmp, eax, edx);
  JitEmitFull(e, Op::Cmov, edx, eax, static_cast<uint32_t>(Cond::Above), 0);
  PatchToNext(e, noSingle);

  JitEmit(e, Op::MovLoad, Ptr(esi), At(ebp, Field(offsetof(IndexRangeParams, minimum))));
  JitEmit(e, Op::MovLoad, At(esi), ecx);
  JitEmit(e, Op::MovLoad, Ptr(esi), At(ebp, Field(offsetof(IndexRangeParams, maximum))));
  JitEmit(e, Op::MovLoad, At(esi), edx);
  return EndFixedRoutine(build, state);
}

JitCodePlace GenStateSaveRoutine(JitState& state, RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (!e.hasSse2()) return kNoRoutine;
  build.regMask = kUsesEax | kUsesEbp;
  if (BeginFixedRoutine(build, 8) != JitResult::Ok) return kNoRoutine;
  JitEmit(e, Op::MovLoad, Ptr(ebp), Ptr(ecx));
  JitEmit(e, Op::MovLoad, Ptr(eax), At(ebp, Field(offsetof(StateSaveParams, area))));
  JitEmitDst(e, Op::Fxsave, At(eax));
  return EndFixedRoutine(build, state);
}

}  // namespace vek::jit::x86
