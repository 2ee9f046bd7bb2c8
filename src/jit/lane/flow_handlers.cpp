// Flow control over four lanes without per-lane branches. Each lane keeps four counters in the run record (if,
// break, continue, return), held as small whole floats; a lane with any counter above zero is disabled, both sides of
// every branch run, and register-file stores keep the disabled lanes' old values. Real branches only skip code that
// no lane needs, close loops, and call and leave subroutines. The lanes follow the interpreter's rules exactly.
#include <algorithm>
#include <bit>
#include <cstring>

#include "jit/gen/generators.h"
#include "jit/lane/translator.h"
#include "jit/state.h"
#include "jit/variant.h"
#include "jit/x86/instr.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

constexpr int32_t kCounterValue = 0, kCounterRemaining = 16, kCounterStep = 20;

Mem Record(int32_t offset) { return At(esi, offset); }

void Patch(JitTranslator& t, uint16_t branch, uint16_t target) {
  const std::span<JitInstr> records = RecordsOf(*t.e().instrList);
  if (branch < records.size()) JitPatchBranchTarget(&records[branch], target, kBranchMark);
}

/// Register-file stores blend under the lane mask wherever a lane may be disabled.
void UpdateDivergence(JitTranslator& t) {
  const JitFlowTranslation& f = t.flow;
  t.divergentDepth = f.ifs.size() + f.openLoops + (f.inFunction && f.functionDivergent) + f.returnInMain;
}

/// Pushes an entry, refusing the stage when its stack has no room.
void Push(JitTranslator& t, FlowStack& stack, FlowEntry entry) {
  if (!stack.push(entry)) t.refuse();
}

/// The subroutines that some lane may enter disabled: those called inside an if or a loop, after a return that lanes
/// take apart, or from such a subroutine. The others store without blending until their own flow disables a lane.
void FindDivergentSubroutines(JitTranslator& t, const JitStageProgram& stage) {
  struct CallSite {
    bool inFunction;
    uint32_t caller, callee;
    bool divergent;
  };
  JitVector<CallSite> calls{JitAllocator<CallSite>(*t.state->callbacks)};
  uint32_t depth = 0, function = 0;
  bool inFunction = false, returned = false;
  for (const IlInstruction& ins : stage.instructions) {
    switch (ins.opcode) {
      case Opcode::IfC:
      case Opcode::IfZero:
      case Opcode::IfNonZero:
      case Opcode::IfNz:
      case Opcode::Loop:
      case Opcode::WhileLoop: ++depth; break;
      case Opcode::EndIf:
      case Opcode::EndLoop: depth -= depth > 0; break;
      case Opcode::RetDynamic:
      case Opcode::RetZero:
      case Opcode::RetNonZero: returned = true; break;
      case Opcode::Func:
        inFunction = true;
        function = ins.label;
        depth = 0;
        returned = false;
        break;
      case Opcode::Ret:
        inFunction = false;
        depth = 0;
        returned = false;
        break;
      case Opcode::Call:
      case Opcode::CallNz: calls.push_back({inFunction, function, ins.label, depth > 0 || returned}); break;
      default: break;
    }
  }
  FlowStack& divergent = t.flow.divergentSubroutines;
  for (bool changed = true; changed;) {
    changed = false;
    for (const CallSite& call : calls) {
      if (divergent.find(call.callee) || !(call.divergent || (call.inFunction && divergent.find(call.caller))))
        continue;
      Push(t, divergent, {call.callee, 0});
      changed = true;
    }
  }
}

/// Every handler starts and ends with nothing cached: code may be reached from elsewhere on either side.
void Settle(JitTranslator& t) {
  EndInstruction(t);
  FlushLaneRegisters(t.regs());
}

LaneOperand Load(JitTranslator& t, int32_t offset) {
  LaneOperand r = ScratchLane(t);
  LaneOp(t, VecOp::Move, r, Record(offset));
  return r;
}

void Store(JitTranslator& t, int32_t offset, const LaneOperand& value) {
  JitEmit(t.e(), t.e().vecOp(VecOp::Move), Record(offset), value.where);
}

/// All ones in the lanes where `value` is (or is not) the pool's constant: the counters are whole floats.
void CompareWith(JitTranslator& t, LaneOperand& value, PoolEntry constant, bool equal) {
  t.generators.compareMask(t, value, PoolOperand(t, constant), equal ? il::Relation::Equal : il::Relation::NotEqual);
}

/// 1.0 in the lanes of `mask`, 0 elsewhere, added to a counter.
void AddToCounter(JitTranslator& t, int32_t counter, LaneOperand& mask) {
  LaneOp(t, VecOp::And, mask, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::Add, mask, Record(counter));
  Store(t, counter, mask);
}

/// The mask of disabled lanes again, from the four counters.
void RecomputeMask(JitTranslator& t) {
  LaneOperand c = Load(t, gen::kIfDepth);
  for (const int32_t counter : {gen::kBreakDepth, gen::kContinueDepth, gen::kReturnDepth})
    LaneOp(t, VecOp::Or, c, Record(counter));
  CompareWith(t, c, PoolEntry::Zero, false);
  Store(t, gen::kDisabledLanes, c);
  Release(t, c);
}

/// Lanes already out on this counter go one level deeper; the others stay at 0.
void EnterLevel(JitTranslator& t, int32_t counter) {
  LaneOperand m = Load(t, counter);
  CompareWith(t, m, PoolEntry::Zero, false);
  AddToCounter(t, counter, m);
  Release(t, m);
}

/// counter - 1 where it is above 0.
void LeaveLevel(JitTranslator& t, int32_t counter) {
  LaneOperand c = Load(t, counter);
  LaneOp(t, VecOp::Sub, c, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::Max, c, Pool(t, PoolEntry::Zero));
  Store(t, counter, c);
  Release(t, c);
}

/// A branch taken when the lanes of `mask` (all ones where set) are all set.
uint16_t BranchIfAll(JitTranslator& t, const LaneOperand& mask, Gpr bits = eax) {
  t.generators.laneMask(t, mask, bits);
  JitEmitDstImm(t.e(), Op::CmpImm, bits, t.allLanes());
  return JitEmitBranch(t.e(), Op::Jcc, 0, Cond::Equal);
}

uint16_t BranchIfAllDisabled(JitTranslator& t, Gpr bits = eax) {
  LaneOperand m = Load(t, gen::kDisabledLanes);
  const uint16_t branch = BranchIfAll(t, m, bits);
  Release(t, m);
  return branch;
}

/// All ones in the lanes where the instruction's condition holds: a relation of source 0's x to source 1's, or
/// source 0's x against zero (its sign ignored); true for an unconditional form.
bool LoadCondition(JitTranslator& t, const IlInstruction& ins, LaneOperand& holds) {
  switch (ins.opcode) {
    case Opcode::IfC:
    case Opcode::BreakC:
    case Opcode::ContinueC: {
      const auto relation = static_cast<unsigned>(ins.control & 7);
      LaneOperand b;
      if (!LoadLaneSource(t, ins, 0, 0, holds) || !LoadLaneSource(t, ins, 1, 0, b)) return false;
      BindLaneDestination(t, holds);
      if (relation > 5)
        LaneOp(t, VecOp::Move, holds, Pool(t, PoolEntry::AllOnes));
      else
        t.generators.compareMask(t, holds, b, static_cast<il::Relation>(relation));
      Release(t, b);
      return true;
    }
    case Opcode::Break:
    case Opcode::Continue:
    case Opcode::RetDynamic:
      holds = ScratchLane(t);
      LaneOp(t, VecOp::Move, holds, Pool(t, PoolEntry::AllOnes));
      return true;
    default: break;
  }
  if (!LoadLaneSource(t, ins, 0, 0, holds)) return false;
  BindLaneDestination(t, holds);
  LaneOp(t, VecOp::And, holds, Pool(t, PoolEntry::AbsMask));
  IntOp(t, Op::Pcmpeqd, holds, Pool(t, PoolEntry::Zero));
  switch (ins.opcode) {
    case Opcode::IfZero:
    case Opcode::BreakZero:
    case Opcode::ContinueZero:
    case Opcode::RetZero: break;
    default: LaneOp(t, VecOp::Xor, holds, Pool(t, PoolEntry::AllOnes)); break;
  }
  return true;
}

/// The lanes that run and whose condition holds leave by `counter`, and are disabled from here on.
void LeaveByCounter(JitTranslator& t, LaneOperand& holds, int32_t counter) {
  LaneOperand take = Load(t, gen::kDisabledLanes);
  Emit(t, Op::AndNot, take, holds);
  LaneOperand mask = ScratchLane(t);
  LaneOp(t, VecOp::Move, mask, take);
  LaneOp(t, VecOp::Or, mask, Record(gen::kDisabledLanes));
  Store(t, gen::kDisabledLanes, mask);
  AddToCounter(t, counter, take);
  Release(t, mask, take);
}

/// The loop-counter record of the level that EAX holds, clamped to the deepest: its address becomes
/// [EBX + EAX + base]. Uses ECX.
Mem CounterRecordAt(JitTranslator& t) {
  const JitState& state = *t.state;
  JitEmitter& e = t.e();
  const uint32_t deepest = state.limits.indexRegCount ? state.limits.indexRegCount - 1 : 0;
  const uint32_t base = JitDecodeOperand(state, JitOperandWord::Make(kLoopCounterFile, 0));
  const uint32_t stride =
      state.limits.indexRegCount > 1 ? JitDecodeOperand(state, JitOperandWord::Make(kLoopCounterFile, 1)) - base : 0;
  // The records lie a power of two apart in every layout the descriptor gives.
  if (stride & (stride - 1)) t.refuse();
  JitEmitDstImm(e, Op::MovRegImm, ecx, deepest);
  JitEmit(e, Op::Cmp, eax, ecx);
  JitEmitFull(e, Op::Cmov, eax, ecx, static_cast<uint32_t>(Cond::Above), 0);
  if (stride > 1) JitEmitDstImm(e, Op::ShlImm, eax, static_cast<uint32_t>(std::countr_zero(stride)));
  return At(ebx, eax, 1, static_cast<int32_t>(base));
}

/// EAX = the loop depth less one, or 0 outside every loop.
void LoadInnermostLevel(JitTranslator& t) {
  JitEmitter& e = t.e();
  JitEmit(e, Op::MovLoad, eax, Record(gen::kLoopDepth));
  JitEmit(e, Op::Xor, ecx, ecx);
  JitEmitDstImm(e, Op::SubImm, eax, 1);
  JitEmitFull(e, Op::Cmov, eax, ecx, static_cast<uint32_t>(Cond::Sign), 0);
}

Mem Offset(Mem m, int32_t by) {
  m.disp += by;
  return m;
}

/// Where lane 0 of a register's component c lies, as the interpreter reads it.
bool LaneZeroOffset(const JitState& state, JitOperandWord reg, unsigned c, int32_t& offset) {
  const uint32_t file = reg.file();
  if (HasNoStorage(file) || file >= state.regTypeBase.size() || state.regTypeBase[file] < 0) return false;
  if (file == kConstBoolFile)
    offset = static_cast<int32_t>(JitDecodeOperand(state, reg));
  else if (IsSharedValueFile(file))
    offset = static_cast<int32_t>(JitDecodeOperand(state, reg.withComponent(0)) + 4 * c);
  else
    offset = static_cast<int32_t>(JitDecodeOperand(state, reg.withComponent(c)));
  return true;
}

// ---- if, else, endif

void LaneIf(JitTranslator& t, const IlInstruction& ins) {
  Settle(t);
  LaneOperand holds;
  if (!LoadCondition(t, ins, holds)) return t.refuse();
  // A lane outside goes one level deeper; a running lane whose condition fails opens the level.
  LaneOp(t, VecOp::Xor, holds, Pool(t, PoolEntry::AllOnes));
  LaneOp(t, VecOp::Or, holds, Record(gen::kDisabledLanes));
  Store(t, gen::kDisabledLanes, holds);
  LaneOperand raise = ScratchLane(t);
  LaneOp(t, VecOp::Move, raise, holds);
  AddToCounter(t, gen::kIfDepth, raise);
  Release(t, raise);
  const uint16_t skip = BranchIfAll(t, holds);
  Release(t, holds);
  Settle(t);
  Push(t, t.flow.ifs, {0, skip});
  UpdateDivergence(t);
}

void LaneElse(JitTranslator& t, const IlInstruction&) {
  if (t.flow.ifs.empty()) return EndInstruction(t);
  Settle(t);
  Patch(t, static_cast<uint16_t>(t.flow.ifs.back().record), JitNextIndex(t.e()));
  // 0 becomes 1 and 1 becomes 0; lanes deeper than one stay out.
  LaneOperand c = Load(t, gen::kIfDepth), zero = ScratchLane(t), one = ScratchLane(t);
  LaneOp(t, VecOp::Move, zero, c);
  CompareWith(t, zero, PoolEntry::Zero, true);
  LaneOp(t, VecOp::Move, one, c);
  CompareWith(t, one, PoolEntry::One, true);
  LaneOp(t, VecOp::And, zero, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::And, one, Pool(t, PoolEntry::One));
  LaneOp(t, VecOp::Add, c, zero);
  LaneOp(t, VecOp::Sub, c, one);
  Store(t, gen::kIfDepth, c);
  Release(t, c, zero, one);
  RecomputeMask(t);
  t.flow.ifs.set(t.flow.ifs.size() - 1, {0, BranchIfAllDisabled(t)});
  Settle(t);
}

void LaneEndIf(JitTranslator& t, const IlInstruction&) {
  if (t.flow.ifs.empty()) return EndInstruction(t);
  Settle(t);
  Patch(t, static_cast<uint16_t>(t.flow.ifs.back().record), JitNextIndex(t.e()));
  t.flow.ifs.pop();
  LeaveLevel(t, gen::kIfDepth);
  RecomputeMask(t);
  Settle(t);
  UpdateDivergence(t);
}

// ---- loops

/// The loop's top is here; the branches that skip it were pushed before.
void OpenLoop(JitTranslator& t, bool counted) {
  Push(t, t.flow.loops,
       {static_cast<uint32_t>(counted ? LoopEntry::CountedTop : LoopEntry::WhileTop), JitEmitLabel(t.e())});
  ++t.flow.openLoops;
  UpdateDivergence(t);
}

/// A counted loop: source 0 holds the count, the start and the step, or only the count when the loop keeps the
/// value of the loop around it. No lane running, or a count of 0 or less, skips it.
void LaneLoop(JitTranslator& t, const IlInstruction& ins) {
  Settle(t);
  const JitState& state = *t.state;
  int32_t control[3];
  for (unsigned c = 0; c < 3; ++c)
    if (!LaneZeroOffset(state, ins.source[0].operand, c, control[c])) return t.refuse();
  JitEmitter& e = t.e();
  EnterLevel(t, gen::kBreakDepth);
  EnterLevel(t, gen::kContinueDepth);
  // The record of this level starts empty.
  JitEmit(e, Op::MovLoad, eax, Record(gen::kLoopDepth));
  JitEmit(e, Op::MovLoad, edx, eax);
  const Mem record = CounterRecordAt(t);
  {
    LaneOperand zero = ScratchLane(t);
    LaneOp(t, VecOp::Xor, zero, zero);
    const int32_t width = t.twoLanes() ? 8 : 16;
    for (int32_t at = 0; at < 32; at += width) JitEmit(e, t.unalignedMove(), Offset(record, at), zero.where);
    Release(t, zero);
  }
  JitEmitDstImm(e, Op::AddImm, Record(gen::kLoopDepth), 1);
  // EAX holds the record's place from here on.
  constexpr auto kSkip = static_cast<uint32_t>(LoopEntry::Skip);
  Push(t, t.flow.loops, {kSkip, BranchIfAllDisabled(t, edi)});
  JitEmit(e, Op::MovLoad, ecx, At(ebx, control[0]));
  JitEmitDstImm(e, Op::CmpImm, ecx, 0);
  Push(t, t.flow.loops, {kSkip, JitEmitBranch(e, Op::Jcc, 0, Cond::LessOrEqual)});
  JitEmit(e, Op::MovLoad, Offset(record, kCounterRemaining), ecx);
  if (!(ins.control & il::kLoopRepeats)) {
    JitEmit(e, Op::MovLoad, ecx, At(ebx, control[1]));
    JitEmit(e, Op::MovLoad, Offset(record, kCounterValue), ecx);
    JitEmit(e, Op::MovLoad, ecx, At(ebx, control[2]));
    JitEmit(e, Op::MovLoad, Offset(record, kCounterStep), ecx);
  } else {
    // The value of the loop around it (its record clamped as this one's is), or 0 at the outermost level.
    JitEmit(e, Op::MovLoad, edi, eax);
    JitEmit(e, Op::Xor, ecx, ecx);
    JitEmit(e, Op::Test, edx, edx);
    const uint16_t outermost = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
    JitEmit(e, Op::MovLoad, eax, edx);
    JitEmitDstImm(e, Op::SubImm, eax, 1);
    const Mem outer = CounterRecordAt(t);
    JitEmit(e, Op::MovLoad, ecx, Offset(outer, kCounterValue));
    Patch(t, outermost, JitNextIndex(e));
    JitEmit(e, Op::MovLoad, eax, edi);
    JitEmit(e, Op::MovLoad, Offset(record, kCounterValue), ecx);
  }
  Settle(t);
  OpenLoop(t, true);
}

void LaneWhileLoop(JitTranslator& t, const IlInstruction&) {
  Settle(t);
  JitEmitter& e = t.e();
  EnterLevel(t, gen::kBreakDepth);
  EnterLevel(t, gen::kContinueDepth);
  // The loop's record takes the value of the loop around it, or 0.
  JitEmit(e, Op::MovLoad, eax, Record(gen::kLoopDepth));
  JitEmit(e, Op::MovLoad, edi, eax);
  JitEmit(e, Op::Xor, edx, edx);
  JitEmit(e, Op::Test, eax, eax);
  const uint16_t outermost = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  JitEmitDstImm(e, Op::SubImm, eax, 1);
  const Mem outer = CounterRecordAt(t);
  JitEmit(e, Op::MovLoad, edx, Offset(outer, kCounterValue));
  Patch(t, outermost, JitNextIndex(e));
  JitEmit(e, Op::MovLoad, eax, edi);
  const Mem record = CounterRecordAt(t);
  JitEmit(e, Op::MovLoad, Offset(record, kCounterValue), edx);
  JitEmitDstImm(e, Op::AddImm, Record(gen::kLoopDepth), 1);
  Settle(t);
  OpenLoop(t, false);
}

/// The end of either loop. Breaks, continues and a skipped loop all arrive here: lanes that continued run again, and
/// the loop goes round while a lane runs (and, when counted, iterations remain).
void LaneEndLoop(JitTranslator& t, const IlInstruction&) {
  if (!t.flow.openLoops) return EndInstruction(t);
  Settle(t);
  JitEmitter& e = t.e();
  const uint16_t arrive = JitEmitLabel(e);
  // The exits above the loop's top and the skips below it all arrive here.
  FlowStack& loops = t.flow.loops;
  while (static_cast<LoopEntry>(loops.back().key) == LoopEntry::Exit) {
    Patch(t, static_cast<uint16_t>(loops.back().record), arrive);
    loops.pop();
  }
  const bool counted = static_cast<LoopEntry>(loops.back().key) == LoopEntry::CountedTop;
  const auto top = static_cast<uint16_t>(loops.back().record);
  loops.pop();
  --t.flow.openLoops;
  while (!loops.empty() && static_cast<LoopEntry>(loops.back().key) == LoopEntry::Skip) {
    Patch(t, static_cast<uint16_t>(loops.back().record), arrive);
    loops.pop();
  }
  {
    LaneOperand c = Load(t, gen::kContinueDepth), once = ScratchLane(t);
    LaneOp(t, VecOp::Move, once, c);
    CompareWith(t, once, PoolEntry::One, true);
    LaneOp(t, VecOp::And, once, Pool(t, PoolEntry::One));
    LaneOp(t, VecOp::Sub, c, once);
    Store(t, gen::kContinueDepth, c);
    Release(t, c, once);
  }
  RecomputeMask(t);
  const uint16_t noneRuns = BranchIfAllDisabled(t);
  if (!counted) {
    JitEmitBranch(e, Op::Jmp, top);
  } else {
    LoadInnermostLevel(t);
    const Mem record = CounterRecordAt(t);
    JitEmitDstImm(e, Op::CmpImm, Offset(record, kCounterRemaining), 2);
    const uint16_t last = JitEmitBranch(e, Op::Jcc, 0, Cond::Below);
    JitEmit(e, Op::MovLoad, ecx, Offset(record, kCounterStep));
    JitEmit(e, Op::Add, Offset(record, kCounterValue), ecx);
    JitEmitDstImm(e, Op::SubImm, Offset(record, kCounterRemaining), 1);
    JitEmitBranch(e, Op::Jmp, top);
    Patch(t, last, JitNextIndex(e));
  }
  Patch(t, noneRuns, JitNextIndex(e));
  LeaveLevel(t, gen::kBreakDepth);
  LeaveLevel(t, gen::kContinueDepth);
  RecomputeMask(t);
  // The loop depth falls by one, never below 0.
  LoadInnermostLevel(t);
  JitEmit(e, Op::MovLoad, Record(gen::kLoopDepth), eax);
  Settle(t);
  UpdateDivergence(t);
}

/// break and continue: the running lanes whose condition holds leave. When every lane is out of this iteration by a
/// break or a continue and none waits on an if, the rest of the body is skipped.
template <int32_t Counter>
void LaneLeave(JitTranslator& t, const IlInstruction& ins) {
  if (!t.flow.openLoops) return EndInstruction(t);
  Settle(t);
  LaneOperand holds;
  if (!LoadCondition(t, ins, holds)) return t.refuse();
  LeaveByCounter(t, holds, Counter);
  Release(t, holds);
  LaneOperand left = Load(t, gen::kBreakDepth), inIf = Load(t, gen::kIfDepth);
  LaneOp(t, VecOp::Or, left, Record(gen::kContinueDepth));
  CompareWith(t, left, PoolEntry::Zero, false);
  CompareWith(t, inIf, PoolEntry::Zero, true);
  LaneOp(t, VecOp::And, left, inIf);
  Push(t, t.flow.loops, {static_cast<uint32_t>(LoopEntry::Exit), BranchIfAll(t, left)});
  Release(t, left, inIf);
  Settle(t);
}

// ---- subroutines

void EmitCall(JitTranslator& t, uint32_t id) {
  EnterLevel(t, gen::kReturnDepth);
  Settle(t);
  FlowEntry label;
  const bool placed = t.flow.labels.find(id, &label);
  const uint16_t call = JitEmitBranch(t.e(), Op::CallRel, placed ? static_cast<uint16_t>(label.record) : 0);
  if (!placed) Push(t, t.flow.pending, {id, call});
}

void LaneCall(JitTranslator& t, const IlInstruction& ins) {
  Settle(t);
  EmitCall(t, ins.label);
}

/// The call is made when lane 0's x of source 0 is not zero, as the interpreter decides it for the group.
void LaneCallIfNonZero(JitTranslator& t, const IlInstruction& ins) {
  Settle(t);
  LaneOperand a;
  if (!LoadLaneSource(t, ins, 0, 0, a)) return t.refuse();
  JitEmitter& e = t.e();
  BindLaneDestination(t, a);
  IntOp(t, Op::MovdXmm, eax, a.where);
  Release(t, a);
  JitEmitDstImm(e, Op::AndImm, eax, 0x7FFFFFFF);
  const uint16_t zero = JitEmitBranch(e, Op::Jcc, 0, Cond::Equal);
  EmitCall(t, ins.label);
  Patch(t, zero, JitNextIndex(e));
}

void LaneFunction(JitTranslator& t, const IlInstruction& ins) {
  Settle(t);
  const uint16_t here = JitEmitLabel(t.e());
  const FlowStack& pending = t.flow.pending;
  for (uint32_t i = 0; i < pending.size(); ++i)
    if (pending.at(i).key == ins.label) Patch(t, static_cast<uint16_t>(pending.at(i).record), here);
  if (!t.flow.labels.find(ins.label)) Push(t, t.flow.labels, {ins.label, here});
  t.flow.inFunction = true;
  t.flow.functionDivergent = t.flow.divergentSubroutines.find(ins.label);
  UpdateDivergence(t);
}

/// The end of the program for every lane: the outputs are written next.
void EndMainProgram(JitTranslator& t) {
  Settle(t);
  Push(t, t.flow.pending, {JitFlowTranslation::kProgramEnd, JitEmitBranch(t.e(), Op::Jmp, 0)});
}

/// The end of a subroutine, or of the program when it is reached outside one.
void LaneReturn(JitTranslator& t, const IlInstruction&) {
  if (!t.flow.inFunction) return EndMainProgram(t);
  Settle(t);
  LeaveLevel(t, gen::kReturnDepth);
  RecomputeMask(t);
  Settle(t);
  JitEmit(t.e(), Op::Ret, kNoOperand);
  t.flow.inFunction = false;
  t.flow.functionDivergent = false;
  UpdateDivergence(t);
}

void LaneEndMain(JitTranslator& t, const IlInstruction&) {
  EndMainProgram(t);
  t.flow.returnInMain = false;
  UpdateDivergence(t);
}

/// A return that lanes take apart: the running lanes whose condition holds are disabled until the subroutine ends.
/// Outside every subroutine, if and loop, an unconditional return ends the program for all lanes.
void LaneReturnMasked(JitTranslator& t, const IlInstruction& ins) {
  const bool alone = !t.flow.inFunction && t.flow.ifs.empty() && !t.flow.openLoops;
  if (ins.opcode == Opcode::RetDynamic && alone) return EndMainProgram(t);
  Settle(t);
  LaneOperand holds;
  if (!LoadCondition(t, ins, holds)) return t.refuse();
  LeaveByCounter(t, holds, gen::kReturnDepth);
  Release(t, holds);
  Settle(t);
  if (!t.flow.inFunction) t.flow.returnInMain = true;
  if (t.flow.inFunction) t.flow.functionDivergent = true;
  UpdateDivergence(t);
}

}  // namespace

bool FlowStack::push(FlowEntry entry) {
  // The last entry's room stays free.
  if (!buffer_ || !buffer_->data || buffer_->used + sizeof(FlowEntry) >= buffer_->capacity) return false;
  std::memcpy(buffer_->data + buffer_->used, &entry, sizeof entry);
  buffer_->used += sizeof entry;
  return true;
}

FlowEntry FlowStack::at(uint32_t i) const {
  FlowEntry entry;
  std::memcpy(&entry, buffer_->data + size_t{i} * sizeof entry, sizeof entry);
  return entry;
}

void FlowStack::set(uint32_t i, FlowEntry entry) {
  std::memcpy(buffer_->data + size_t{i} * sizeof entry, &entry, sizeof entry);
}

bool FlowStack::find(uint32_t key, FlowEntry* found) const {
  for (uint32_t i = 0; i < size(); ++i) {
    if (at(i).key != key) continue;
    if (found) *found = at(i);
    return true;
  }
  return false;
}

void BeginLaneFlow(JitTranslator& t, const JitStageProgram& stage) {
  t.flow = {};
  t.divergentDepth = 0;
  // Each instruction pushes at most three entries: a counted loop's two skips and its top.
  JitEmitter& e = t.e();
  const size_t room = std::max<size_t>(kJitBufferFirstSize, sizeof(FlowEntry) * (3 * stage.instructions.size() + 1));
  FlowStack* stacks[] = {&t.flow.ifs, &t.flow.loops, &t.flow.labels, &t.flow.pending, &t.flow.divergentSubroutines};
  for (unsigned k = 0; k < std::size(stacks); ++k) {
    if (JitBufferReserve(e.work[k], room) != JitResult::Ok) {
      e.status = EmitStatus::OutOfMemory;
      return;
    }
    stacks[k]->attach(e.work[k]);
  }
  if (!stage.hasFlow) return;
  FindDivergentSubroutines(t, stage);
  LaneOperand zero = ScratchLane(t);
  LaneOp(t, VecOp::Xor, zero, zero);
  for (const int32_t counter :
       {gen::kIfDepth, gen::kBreakDepth, gen::kContinueDepth, gen::kReturnDepth, gen::kDisabledLanes})
    Store(t, counter, zero);
  Release(t, zero);
  JitEmit(t.e(), Op::Xor, eax, eax);
  JitEmit(t.e(), Op::MovLoad, Record(gen::kLoopDepth), eax);
  EndInstruction(t);
}

void LoadLoopCounterLanes(JitTranslator& t, const LaneOperand& into) {
  LoadInnermostLevel(t);
  IntOp(t, Op::MovdXmm, into.where, Offset(CounterRecordAt(t), kCounterValue));
  IntOp(t, Op::Pshufd, into.where, into.where, 0);
}

void EndLaneFlow(JitTranslator& t) {
  const uint16_t end = JitEmitLabel(t.e());
  const FlowStack& pending = t.flow.pending;
  // A call whose subroutine never came, or a block left open, has no sound translation.
  for (uint32_t i = 0; i < pending.size(); ++i) {
    const FlowEntry entry = pending.at(i);
    if (entry.key == JitFlowTranslation::kProgramEnd)
      Patch(t, static_cast<uint16_t>(entry.record), end);
    else if (!t.flow.labels.find(entry.key))
      t.refuse();
  }
  if (!t.flow.ifs.empty() || t.flow.openLoops) t.refuse();
  t.divergentDepth = 0;
}

void InstallFlowHandlers(JitTranslator& t) {
  const struct {
    Opcode opcode;
    LaneHandler handler;
  } kHandlers[] = {
      {Opcode::IfC, LaneIf},
      {Opcode::IfZero, LaneIf},
      {Opcode::IfNonZero, LaneIf},
      {Opcode::IfNz, LaneIf},
      {Opcode::Else, LaneElse},
      {Opcode::EndIf, LaneEndIf},
      {Opcode::Loop, LaneLoop},
      {Opcode::WhileLoop, LaneWhileLoop},
      {Opcode::EndLoop, LaneEndLoop},
      {Opcode::Break, LaneLeave<gen::kBreakDepth>},
      {Opcode::BreakC, LaneLeave<gen::kBreakDepth>},
      {Opcode::BreakZero, LaneLeave<gen::kBreakDepth>},
      {Opcode::BreakNonZero, LaneLeave<gen::kBreakDepth>},
      {Opcode::Continue, LaneLeave<gen::kContinueDepth>},
      {Opcode::ContinueC, LaneLeave<gen::kContinueDepth>},
      {Opcode::ContinueZero, LaneLeave<gen::kContinueDepth>},
      {Opcode::ContinueNonZero, LaneLeave<gen::kContinueDepth>},
      {Opcode::Call, LaneCall},
      {Opcode::CallNz, LaneCallIfNonZero},
      {Opcode::Func, LaneFunction},
      {Opcode::Ret, LaneReturn},
      {Opcode::EndMain, LaneEndMain},
      {Opcode::RetDynamic, LaneReturnMasked},
      {Opcode::RetZero, LaneReturnMasked},
      {Opcode::RetNonZero, LaneReturnMasked},
  };
  for (const auto& [opcode, handler] : kHandlers) t.handlers[static_cast<unsigned>(opcode)] = handler;
  // The interpreter takes these as no-ops too. A switch is not among them: it keeps the interpreter.
  const auto nothing = [](JitTranslator& tr, const IlInstruction&) { EndInstruction(tr); };
  for (const Opcode opcode : {Opcode::CallZero, Opcode::CallNonZero, Opcode::EndInline, Opcode::End})
    t.handlers[static_cast<unsigned>(opcode)] = nothing;
}

}  // namespace vek::jit
