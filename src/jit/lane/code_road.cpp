#include "jit/lane/code_road.h"

#include <algorithm>

#include "jit/gen/generators.h"
#include "jit/gen/math.h"
#include "jit/il_analysis.h"
#include "jit/state.h"
#include "jit/variant.h"
#include "jit/x86/fixed_routines.h"
#include "jit/x86/optimizer.h"

namespace vek::jit {
namespace {

using namespace x86;

constexpr uint32_t kRecordEstimate = 4096;

/// A temporary that no program uses, for a result whose sources it would overwrite while it is computed.
JitOperandWord HazardTemp(const JitState& state) {
  return JitOperandWord::Make(kTempFile, state.limits.tempRegCount - 28);
}

/// True when a later component's sources may read what an earlier component of the same instruction wrote.
bool ReadsItsDestination(const IlInstruction& ins) {
  if (ins.dest.relative != JitRelative::None) return false;
  unsigned written = 0;
  for (unsigned c = 0; c < 4; ++c) written += ins.dest.mode(c) != il::WriteMode::Keep;
  if (written < 2) return false;
  const JitOperandWord dest = ins.dest.operand.withComponent(0);
  for (unsigned s = 0; s < ins.sourceCount && s < ins.source.size(); ++s) {
    const JitSource& source = ins.source[s];
    if (source.operand.withComponent(0) == dest) return true;
    // Every component reads through the index, so the index must not change under them either.
    if (source.relative == JitRelative::Index && source.relativeRegister.withComponent(0) == dest) return true;
  }
  return false;
}

/// The routine's code, assembled and placed in the code heap at `offset`, `size` bytes long; 3 when memory runs out
/// on the way.
JitResult Place(JitCodeRoad& road, JitState& state, int64_t& offset, uint32_t& size) {
  offset = -1;
  size = 0;
  JitEmitter& e = road.emitter;
  if (e.status == EmitStatus::OutOfMemory) return JitResult::OutOfMemory;
  if (e.status != EmitStatus::Ready) return JitResult::Ok;
  JitBuffer code;
  if (JitBufferInit(code, false, *state.callbacks) != JitResult::Ok) return JitResult::OutOfMemory;
  size = JitAssemble(code, e, *e.instrList);
  const bool noMemory = e.status == EmitStatus::OutOfMemory || (!size && !code.data);
  if (size) offset = AppendCode(state, {code.data, size});
  JitBufferRelease(code);
  if (noMemory || (size && offset < 0)) return JitResult::OutOfMemory;
  return JitResult::Ok;
}

JitResult Begin(JitCodeRoad& road, JitStageProgram* stage) {
  JitTranslator& t = road.translator;
  if (const JitResult r = JitBeginEmit(road.emitter, kRecordEstimate, road.emitter.mainList, {}, nullptr);
      r != JitResult::Ok)
    return r;
  ResetLaneRegisters(road.registers);
  t.program = stage;
  t.current = nullptr;
  t.gathers = {};
  t.offsetRows = {};
  t.status = TranslateStatus::Ok;
  t.divergentDepth = 0;
  t.flags &= ~uint32_t{kLazySign};
  return JitResult::Ok;
}

void TranslateInstruction(JitTranslator& t, const JitState& state, const IlInstruction& ins) {
  const auto opcode = static_cast<unsigned>(ins.opcode);
  const LaneHandler handler = opcode < kLaneHandlerSlots ? t.handlers[opcode] : nullptr;
  if (!handler) {
    t.status = TranslateStatus::NoHandler;
    return;
  }
  if (!ReadsItsDestination(ins)) return handler(t, ins);
  // The result is built in a temporary and copied whole; a conditional move finds the old values there.
  const LaneHandler move = t.handlers[static_cast<unsigned>(il::Opcode::Mov)];
  IlInstruction copy{.opcode = il::Opcode::Mov, .sourceCount = 1};
  const uint32_t written = JitWrittenComponents(ins);
  if (ins.opcode == il::Opcode::Cmov) {
    copy.dest.operand = HazardTemp(state);
    copy.source[0].operand = ins.dest.operand;
    move(t, copy);
  }
  IlInstruction first = ins;
  first.dest.operand = HazardTemp(state);
  handler(t, first);
  copy = {.opcode = il::Opcode::Mov, .sourceCount = 1};
  copy.dest.operand = ins.dest.operand;
  for (unsigned c = 0; c < 4; ++c) copy.dest.modes[c] = written >> c & 1 ? il::WriteMode::Write : il::WriteMode::Keep;
  copy.source[0].operand = HazardTemp(state);
  if (t.status == TranslateStatus::Ok) move(t, copy);
}

/// Whether any operand is reached through a run-time index: the optimizer cannot see which registers such an access
/// reads or writes.
bool IndexesAtRunTime(const JitStageProgram& stage) {
  for (const IlInstruction& ins : stage.instructions) {
    if (ins.dest.relative != JitRelative::None) return true;
    for (const JitSource& source : ins.source)
      if (source.relative != JitRelative::None) return true;
  }
  return false;
}

/// Whether per-lane shifts, divisions or (without SSE2) products go through CL or EDX:EAX, which those instructions
/// use without naming them: the optimizer's scheduling would not keep the moves into them ahead of their own
/// instruction.
bool WorksByLane(const JitStageProgram& stage, bool sse2) {
  return std::any_of(stage.instructions.begin(), stage.instructions.end(), [&](const IlInstruction& ins) {
    using il::Opcode;
    const bool product = ins.opcode == Opcode::IMul || ins.opcode == Opcode::UMul || ins.opcode == Opcode::IMad ||
                         ins.opcode == Opcode::UMad || ins.opcode == Opcode::IMulHigh || ins.opcode == Opcode::UMulHigh;
    return ins.opcode == Opcode::IShl || ins.opcode == Opcode::IShr || ins.opcode == Opcode::UShr ||
           ins.opcode == Opcode::UDiv || ins.opcode == Opcode::UMod || (product && !sse2);
  });
}

/// Every pass of the optimizer over the routine's records, unless the program asks for none.
void Optimize(JitCodeRoad& road, const JitState& state, const JitStageProgram& stage) {
  // Nor can it follow calls, or stores that keep the disabled lanes' values.
  if ((state.stateFlags & kProgramNoOptimizer) || IndexesAtRunTime(stage) || stage.hasFlow ||
      WorksByLane(stage, road.emitter.hasSse2()))
    return;
  const auto range = [&](uint32_t file, uint32_t count) {
    const auto begin = static_cast<int32_t>(state.regTypeBase[file]);
    return ImageRange{begin, begin + static_cast<int32_t>(count * state.regStride)};
  };
  const OptimizeRequest request{
      .passes = kPassPackTemporaries | kPassForwardStores | kPassRemoveDead | kPassMoveStores | kPassSchedule,
      .programFlags = state.stateFlags,
      .temps = range(kTempFile, state.limits.tempRegCount),
      .outputs = range(kOutputFile, state.limits.outputRegCount)};
  JitOptimizeList(road.emitter, *road.emitter.instrList, request);
}

/// The vertex and instance numbers, as the program's system values read them.
void LoadSystemValues(JitTranslator& t, const JitSystemValues& values) {
  JitEmitter& e = t.e();
  if (values.vertexNumber || values.fallbackVertexNumber) {
    LaneOperand numbers = ScratchLane(t);
    JitEmit(e, t.unalignedMove(), numbers.where, At(esi, gen::kLaneVertexNumbers));
    for (const auto* reg : {&values.vertexNumber, &values.fallbackVertexNumber}) {
      if (!*reg) continue;
      LaneOperand copy = ScratchLane(t);
      LaneOp(t, VecOp::Move, copy, numbers);
      if (reg == &values.fallbackVertexNumber) IntOp(t, Op::Cvtdq2ps, copy, copy);
      AttachDirtyRegister(t.regs(), copy, **reg);
    }
    // Two-lane code runs a group as two pairs, each two numbers on.
    IntOp(t, Op::Paddd, numbers, Pool(t, t.twoLanes() ? PoolEntry::IntTwo : PoolEntry::GroupLanes));
    JitEmit(e, t.unalignedMove(), At(esi, gen::kLaneVertexNumbers), numbers.where);
  }
  if (values.instanceNumber) {
    LaneOperand number = ScratchLane(t);
    IntOp(t, Op::MovdXmm, number.where, At(esi, gen::kInstanceNumber));
    IntOp(t, Op::Pshufd, number.where, number.where, 0);
    AttachDirtyRegister(t.regs(), number, *values.instanceNumber);
  }
  EndInstruction(t);
}

}  // namespace

JitResult InitCodeRoad(JitCodeRoad& road, JitState& state, uint32_t featureMask, uint32_t tuningWord, bool option) {
  road.ready = false;
  if (const JitResult r = JitInitEmitter(road.emitter, featureMask, *state.callbacks, tuningWord, nullptr);
      r != JitResult::Ok)
    return r;
  if (state.stateFlags & kFlagDenormalsAsZero) road.emitter.isa |= kIsaDenormalsAsZero;
  InitRegisterAllocator(road.registers, road.emitter, state);
  if (const JitResult r = InitLaneTranslator(road.translator, road.registers, road.emitter, state, option);
      r != JitResult::Ok)
    return r;
  state.codeLanes = road.translator.twoLanes() ? 2 : 4;
  road.emitter.status = EmitStatus::Ready;
  road.ready = true;
  return JitResult::Ok;
}

void ReleaseCodeRoad(JitCodeRoad& road) {
  if (road.emitter.callbacks) JitDestroyEmitter(road.emitter);
  road.ready = false;
}

JitResult TranslateStage(JitCodeRoad& road, JitState& state, JitStageProgram& stage) {
  stage.codeOffset = -1;
  stage.codeSize = 0;
  if (!road.ready) return JitResult::Ok;
  JitTranslator& t = road.translator;
  if (const JitResult r = Begin(road, &stage); r != JitResult::Ok) return r;
  JitEmitter& e = road.emitter;
  // A split program's rest runs on the indexed road: only for the groups that hold a vertex that assembly used.
  const auto mode = stage.stage == kIndexedStage ? OutputMode::Indexed : OutputMode::CopyGroup;
  t.flags = (t.flags & ~uint32_t{kOutputModeMask}) | uint32_t{static_cast<uint8_t>(mode)} << kOutputModeShift;
  t.generators.prologue(t);
  LoadSystemValues(t, stage.systemValues);
  // The fetch routine uses every lane register: nothing stays cached across the call.
  FlushLaneRegisters(t.regs());
  const uint16_t skip = t.generators.batchStep ? t.generators.batchStep(t) : 0;
  JitEmitDst(e, Op::CallIndirect, At(esi, gen::kInputRoutine).pointerSized());
  BeginLaneFlow(t, stage);
  for (const IlInstruction& ins : stage.instructions) {
    t.current = &ins;
    TranslateInstruction(t, state, ins);
    if (e.status != EmitStatus::Ready || t.status != TranslateStatus::Ok) {
      road.declinedAt = ins.opcode;
      break;
    }
  }
  FlushLaneRegisters(t.regs());
  EndLaneFlow(t);
  std::vector<uint8_t> slots;
  for (const JitOutputRecord& output : stage.outputs) {
    if (t.status != TranslateStatus::Ok) break;
    t.outputWriters[static_cast<unsigned>(output.kind) % t.outputWriters.size()](t, output);
    FlushLaneRegisters(t.regs());
    if (output.fill == JitFill::Stream && std::find(slots.begin(), slots.end(), output.stream) == slots.end())
      slots.push_back(static_cast<uint8_t>(output.stream));
  }
  const uint16_t skipTarget = t.generators.epilogue(t, slots);
  if (skip) {
    const std::span<JitInstr> records = RecordsOf(*e.instrList);
    if (skip < records.size() && skipTarget) JitPatchBranchTarget(&records[skip], skipTarget, kBranchMark);
  }
  t.flags &= ~uint32_t{kOutputModeMask};
  if (t.status == TranslateStatus::Ok) Optimize(road, state, stage);
  if (e.status == EmitStatus::OutOfMemory) return JitResult::OutOfMemory;
  if (t.status != TranslateStatus::Ok || e.status != EmitStatus::Ready) {
    ++road.stagesDeclined;
    return JitResult::Ok;
  }
  if (const JitResult placed = Place(road, state, stage.codeOffset, stage.codeSize); placed != JitResult::Ok)
    return placed;
  if (stage.codeOffset >= 0) ++road.stagesBuilt;
  return JitResult::Ok;
}

JitResult TranslateFetch(JitCodeRoad& road, JitState& state, JitFetchStage& fetch) {
  fetch.codeOffset = -1;
  if (!road.ready) return JitResult::Ok;
  for (const AttribFetch& input : fetch.fetches) {
    if (input.laneLayout ||
        (input.fill == JitFill::Stream &&
         !road.translator.generators.fetch[(input.format & kFetchFormatMask) % kVertexFetchFormatCount]))
      return JitResult::Ok;
  }
  JitTranslator& t = road.translator;
  if (const JitResult r = Begin(road, nullptr); r != JitResult::Ok) return r;
  if (fetch.indexedRoad) gen::GenSkippedGroupsAdvance(t, {fetch.usedStreams.data(), fetch.usedStreams.size()});
  for (const AttribFetch& input : fetch.fetches) {
    if (input.fill != JitFill::Stream)
      gen::GenFetch(t, input);
    else
      t.generators.fetch[(input.format & kFetchFormatMask) % kVertexFetchFormatCount](t, input);
  }
  gen::GenFetchRoutineEnd(t, {fetch.usedStreams.data(), fetch.usedStreams.size()});
  if (road.emitter.status == EmitStatus::OutOfMemory) return JitResult::OutOfMemory;
  uint32_t size = 0;
  return Place(road, state, fetch.codeOffset, size);
}

int64_t BuildIndexGatherRoutine(JitCodeRoad& road, JitState& state, const JitStageProgram& stage, uint32_t indexSize) {
  if (!road.ready || (indexSize != 2 && indexSize != 4)) return -1;
  // Each used component is one word of the gathered vertex: component c of input i lies at byte 16i + 4c.
  std::vector<int32_t> elements, places;
  const JitGatherInputs used = GatherInputsOf(stage);
  for (uint32_t b = 0; b < 32 * used.size(); ++b) {
    if (!(used[b / 32] >> (b % 32) & 1)) continue;
    elements.push_back(static_cast<int32_t>(4 * b));
    places.push_back(
        static_cast<int32_t>(JitDecodeOperand(state, JitOperandWord::Make(kVertexFile, b / 4).withComponent(b % 4))));
  }
  if (Begin(road, nullptr) != JitResult::Ok) return -1;
  gen::GenIndexGather(road.translator, indexSize, elements, places);
  int64_t offset = -1;
  uint32_t size = 0;
  if (Place(road, state, offset, size) != JitResult::Ok) return -1;
  return offset;
}

}  // namespace vek::jit
