#include "jit/x86/fixed_routines.h"

#include "jit/jit_context.h"
#include "jit/state.h"

namespace vek::jit::x86 {
namespace {

constexpr uint32_t kRoutineReserve = 16200;

/// Saved in this order, restored in the reverse one.
struct SavedRegister {
  uint32_t bit;
  Gpr reg;
};
constexpr SavedRegister kSaved[] = {{kUsesEbx, ebx}, {kUsesEbp, ebp}, {kUsesEsi, esi}, {kUsesEdi, edi}};

void EmitSaveRegisters(RoutineBuild& build) {
  for (const SavedRegister& s : kSaved)
    if (build.regMask & s.bit) {
      JitEmitDst(*build.emitter, Op::Push, Ptr(s.reg));
      build.pushedBytes += build.slotBytes();
    }
}

/// Routines that use vector registers keep a 16-byte aligned frame; the caller's stack pointer sits at its base.
void EmitRealignStack(RoutineBuild& build) {
  if (build.regMask & kUsesXmm) build.regMask |= kRealignStack;
  if (!(build.regMask & kRealignStack)) return;
  JitEmitter& e = *build.emitter;
  JitEmit(e, Op::MovLoad, Ptr(eax), Ptr(esp));
  JitEmitDstImm(e, Op::SubImm, Ptr(esp), build.slotBytes());
  JitEmitDstImm(e, Op::AndImm, Ptr(esp), static_cast<uint32_t>(-16));
  JitEmit(e, Op::MovLoad, At(esp), Ptr(eax));
  build.pushedBytes = 0;
}

void EmitRestoreRegisters(RoutineBuild& build) {
  JitEmitter& e = *build.emitter;
  if (build.regMask & kRealignStack) JitEmit(e, Op::MovLoad, Ptr(esp), At(esp));
  for (size_t i = std::size(kSaved); i-- > 0;)
    if (build.regMask & kSaved[i].bit) JitEmitDst(e, Op::Pop, Ptr(kSaved[i].reg));
}

/// The line and point routines use only integer instructions, so every processor gets them.
void BuildPrimitiveRoutines(JitState& state, RoutineBuild& build) {
  for (const bool wide : {false, true})
    for (const bool mark : {false, true})
      for (const bool countClip : {false, true})
        for (const bool reject : {false, true})
          state.fixedRoutines[kLineSlots + 8 * wide + 4 * mark + 2 * countClip + reject] =
              GenLineListRoutine(state, build, wide, mark, countClip, reject);
  for (const bool wide : {false, true})
    for (const bool sequential : {false, true})
      for (const bool test : {false, true})
        state.fixedRoutines[kPointSlots + 4 * sequential + 2 * wide + test] =
            GenPointListRoutine(state, build, sequential, wide, test);
}

}  // namespace

JitCodePlace AppendCode(JitState& state, std::span<const std::byte> bytes) {
  const JitCodePlace place = state.codeHeap.place(bytes);
  if (place < 0) state.codeFailed = true;
  return place;
}

void ReleaseCode(JitState& state, JitCodePlace place) { state.codeHeap.free(place); }

JitFixedRoutine FixedRoutineAt(const JitState& state, uint32_t slot) {
  if (state.interpreterMode || slot >= state.fixedRoutines.size()) return nullptr;
  return reinterpret_cast<JitFixedRoutine>(state.codeHeap.address(state.fixedRoutines[slot]));
}

JitResult BeginFixedRoutine(RoutineBuild& build, uint32_t localBytes) {
  build.records.used = 0;
  if (const JitResult r = JitBeginEmit(*build.emitter, 64, build.records, {}, nullptr); r != JitResult::Ok) return r;
  build.frameSize = 0;
  build.pushedBytes = build.slotBytes();  // the return address
  EmitSaveRegisters(build);
  EmitRealignStack(build);
  build.frameSize = LocalAreaSize(build.pushedBytes, localBytes);
  if (build.frameSize) JitEmitDstImm(*build.emitter, Op::SubImm, Ptr(esp), build.frameSize);
  return JitResult::Ok;
}

JitCodePlace EndFixedRoutine(RoutineBuild& build, JitState& state) {
  JitEmitter& e = *build.emitter;
  if (e.status != EmitStatus::Ready) return kNoRoutine;
  build.code.used = 0;
  if (build.frameSize) JitEmitDstImm(e, Op::AddImm, Ptr(esp), build.frameSize);
  EmitRestoreRegisters(build);
  JitEmit(e, Op::Ret, kNoOperand);
  const uint32_t size = JitAssemble(build.code, e, build.records);
  if (size == 0) return kNoRoutine;
  return AppendCode(state, {build.code.data, size});
}

JitResult BuildFixedRoutines(JitState& state, JitEmitter& e) {
  RoutineBuild build{.emitter = &e};
  const auto release = [&] {
    JitBufferRelease(build.records);
    JitBufferRelease(build.code);
  };
  if (JitBufferInit(build.records, false, *state.callbacks) != JitResult::Ok ||
      JitBufferReserve(build.records, kRoutineReserve) != JitResult::Ok ||
      JitBufferInit(build.code, false, *state.callbacks) != JitResult::Ok ||
      JitBufferReserve(build.code, kRoutineReserve) != JitResult::Ok) {
    release();
    return JitResult::OutOfMemory;
  }
  state.fixedRoutines.fill(kNoRoutine);
  state.codeFailed = false;
  JitBuffer* const programList = e.instrList;
  JitResult result = JitResult::Ok;
  if (e.isa & kIsaSse) {
    for (const bool byteCopy : {false, true})
      for (const bool wide : {false, true})
        for (uint32_t form = 0; form < std::size(kTriangleForms); ++form)
          state.fixedRoutines[TriangleSlot(wide, byteCopy, form)] =
              GenTriangleListRoutine(state, build, wide, kTriangleForms[form], byteCopy);
    BuildPrimitiveRoutines(state, build);
    state.fixedRoutines[kIndexRange16Slot] = GenIndexRangeRoutine(state, build, 2);
    state.fixedRoutines[kIndexRange32Slot] = GenIndexRangeRoutine(state, build, 4);
    state.fixedRoutines[kColorLerpSlot] = GenColorLerpRoutine(state, build);
    state.fixedRoutines[kVec4LerpSlot] = GenVec4LerpRoutine(state, build);
    state.fixedRoutines[kClipCodeSlot] = GenClipCodeRoutine(state, build);
    state.fixedRoutines[kStateSaveSlot] = GenStateSaveRoutine(state, build);
    for (uint32_t plane = 0; plane < 2; ++plane)
      state.fixedRoutines[kPlaneSlots + plane] = GenDepthPlaneRoutine(state, build, plane);
    for (uint32_t plane = 2; plane < 6; ++plane)
      state.fixedRoutines[kPlaneSlots + plane] = GenGuardPlaneRoutine(state, build, plane < 4 ? 1 : 2, plane & 1);
    // Without SSE2 the routines that need its integer instructions are not built, and the run computes their work.
    for (uint32_t slot = 0; slot < kStateSaveSlot && e.hasSse2(); ++slot)
      if (state.fixedRoutines[slot] == kNoRoutine) result = JitResult::Failed;
  } else if (e.isa & kIsaTwoLane) {
    BuildPrimitiveRoutines(state, build);
    state.fixedRoutines[kFacingSlot] = GenFacingRoutine(state, build);
  }
  e.instrList = programList;
  release();
  // A routine that the code heap could not take was lost for want of memory, not of a template.
  return state.codeFailed ? JitResult::OutOfMemory : result;
}

}  // namespace vek::jit::x86
