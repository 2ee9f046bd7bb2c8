// Flow control over four lanes in lock step. A lane outside the branch being run is disabled: its stores are spared
// while the others go on. Counters per lane tell how many levels must close before it runs again; the instruction
// stream jumps only when no lane needs what it skips.
#include <cstring>

#include "jit/interp/lane_access.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit::interp {
namespace {

using il::Opcode;

// A lane runs only while all four counters are zero. A lane waiting for its case needs no term of
// its own, because Switch also sets its break counter.
bool AnyCounter(const IlInterpreter& in, unsigned l) {
  return in.ifCounter[l] || in.breakCounter[l] || in.continueCounter[l] || in.returnCounter[l];
}
// The disabled mask is derived from the counters. A handler that brings a counter down to zero
// goes through here, since another counter may still hold the lane out.
void Recompute(IlInterpreter& in, unsigned l) { in.disabled[l] = AnyCounter(in, l); }
unsigned DisabledLanes(const IlInterpreter& in) {
  unsigned count = 0;
  for (uint32_t d : in.disabled) count += d != 0;
  return count;
}

/// Whether each lane's condition holds: a relation of a.x to b.x, or a.x tested against zero.
std::array<bool, kLanes> Condition(IlInterpreter& in, const IlInstruction& ins) {
  std::array<bool, kLanes> holds{};
  const SourceValues a = FetchSource(in, ins, 0);
  switch (ins.opcode) {
    case Opcode::IfC:
    case Opcode::BreakC:
    case Opcode::ContinueC: {
      const SourceValues b = FetchSource(in, ins, 1);
      // Three bits can hold 6 and 7, which are no relations; they count as true and are never
      // cast.
      const auto relation = static_cast<unsigned>(ins.control & 7);
      for (unsigned l = 0; l < kLanes; ++l)
        holds[l] = relation > 5 || il::Holds(static_cast<il::Relation>(relation), F(a[0][l]), F(b[0][l]));
      break;
    }
    case Opcode::IfZero:
    case Opcode::BreakZero:
    case Opcode::ContinueZero:
    case Opcode::RetZero:
      for (unsigned l = 0; l < kLanes; ++l) holds[l] = IsZero(a[0][l]);
      break;
    default:
      // The nonzero tests all land here, so an opcode added without a case of its own is tested
      // for nonzero x.
      for (unsigned l = 0; l < kLanes; ++l) holds[l] = !IsZero(a[0][l]);
      break;
  }
  return holds;
}

IlFlow If(IlInterpreter& in, const IlInstruction& ins) {
  ++in.ifDepth;
  const auto holds = Condition(in, ins);
  unsigned skipping = 0;
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.disabled[l]) {
      // A lane outside goes one level deeper; one that left by a break or return opens the level too.
      ++in.ifCounter[l];
      ++skipping;
    } else if (!holds[l]) {
      // A running lane has a counter of zero, so 1 marks the level at which it failed. If it then
      // meets an inner if it goes to 2, the inner else leaves it alone, the inner endif brings it
      // back to 1, and the outer else lets it in.
      in.ifCounter[l] = 1;
      in.disabled[l] = 1;
      ++skipping;
    }
  }
  // The target must still run the matching else or endif, as only those lower the counters raised
  // here.
  return skipping == kLanes ? IlFlow::Jump : IlFlow::Next;
}

IlFlow Else(IlInterpreter& in, const IlInstruction&) {
  bool anyRuns = false;
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.ifCounter[l] == 0) {
      // Ran the if-part, or left it by a break or return: either way it skips the else-part.
      in.ifCounter[l] = 1;
      in.disabled[l] = 1;
    } else if (in.ifCounter[l] == 1) {
      // Only lanes that failed at this very level enter the else-part; a count above 1 belongs to
      // an outer if. A lane that had broken out or returned before stays disabled through its
      // other counter.
      in.ifCounter[l] = 0;
      Recompute(in, l);
    }
    anyRuns |= !in.disabled[l];
  }
  return anyRuns ? IlFlow::Next : IlFlow::Jump;
}

IlFlow EndIf(IlInterpreter& in, const IlInstruction&) {
  for (unsigned l = 0; l < kLanes; ++l) {
    // At 1 this level is the lane's last and it may run again; above 1 an enclosing if still keeps
    // it out, so the mask needs no change.
    if (in.ifCounter[l] == 1) {
      in.ifCounter[l] = 0;
      Recompute(in, l);
    } else if (in.ifCounter[l] > 1) {
      --in.ifCounter[l];
    }
  }
  if (in.ifDepth) --in.ifDepth;
  return IlFlow::Next;
}

/// The loop counter register of a loop level: its value, the iterations left and its step.
struct LoopCounter {
  int32_t value;
  uint32_t words[3];
  // Includes the pass being run: a loop of three starts at 3, jumps back at 3 and at 2, and ends
  // at 1.
  uint32_t remaining;
  int32_t step;
  uint32_t reserved[2];
};
// The struct is laid over a register in the register image, so its size and field order are part
// of that layout.
static_assert(sizeof(LoopCounter) == 32);

LoopCounter* CounterAt(IlInterpreter& in, uint32_t level) {
  const JitState& state = *in.state;
  // Levels past the last register share it: with 4 registers, level 6 uses register 3. There must
  // be at least one register, or the subtraction wraps.
  const uint32_t clamped = level < state.limits.indexRegCount ? level : state.limits.indexRegCount - 1;
  const uint32_t offset = JitDecodeOperand(state, JitOperandWord::Make(kLoopCounterFile, clamped));
  return reinterpret_cast<LoopCounter*>(state.registerImage[in.bank] + offset);
}

void OpenBreakLevel(IlInterpreter& in) {
  // Lanes that left an outer loop go one level deeper, so that the end of the inner loop lowers
  // their count to its old value instead of letting them in.
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.breakCounter[l]) ++in.breakCounter[l];
    if (in.continueCounter[l]) ++in.continueCounter[l];
  }
}

IlFlow Loop(IlInterpreter& in, const IlInstruction& ins) {
  OpenBreakLevel(in);
  const uint32_t level = in.loopDepth;
  LoopCounter& counter = *CounterAt(in, level);
  std::array<int32_t, 4> control;
  // The control is read from lane 0 alone, so all lanes share the count, start and step. A control
  // of (3, 10, 2) gives the values 10, 12 and 14.
  for (unsigned c = 0; c < 4; ++c) control[c] = static_cast<int32_t>(ReadLane(in, ins.source[0].operand, c, 0));
  const bool entered = DisabledLanes(in) < kLanes && control[0] > 0;
  // Cleared even when the loop is skipped: the jump must still reach EndLoop to close the level,
  // and with nothing remaining EndLoop does not jump back.
  counter = {};
  if (entered) {
    counter.remaining = static_cast<uint32_t>(control[0]);
    if (!(ins.control & il::kLoopRepeats)) {
      counter.value = control[1];
      counter.step = control[2];
    } else {
      // A repeat loop has no index of its own. It shows the enclosing loop's value, and its step
      // stays zero so that the value holds through all passes.
      counter.value = level ? CounterAt(in, level - 1)->value : 0;
    }
  }
  in.whileLoops &= ~(1u << level);
  ++in.loopDepth;
  return entered ? IlFlow::Next : IlFlow::Jump;
}

IlFlow WhileLoop(IlInterpreter& in, const IlInstruction&) {
  OpenBreakLevel(in);
  // The bit tells EndLoop that no count applies. The depth must stay below 32 for the shift.
  in.whileLoops |= 1u << in.loopDepth;
  LoopCounter& counter = *CounterAt(in, in.loopDepth);
  counter.value = in.loopDepth ? CounterAt(in, in.loopDepth - 1)->value : 0;
  ++in.loopDepth;
  return IlFlow::Next;
}

IlFlow EndLoop(IlInterpreter& in, const IlInstruction&) {
  // Lanes that continued in this pass rejoin before the decision to go round again; otherwise a
  // pass in which every lane continued would end the loop. Counts above 1 belong to an outer loop.
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.continueCounter[l] == 1) {
      in.continueCounter[l] = 0;
      Recompute(in, l);
    }
  }
  const uint32_t level = in.loopDepth ? in.loopDepth - 1 : 0;
  const bool someRun = DisabledLanes(in) < kLanes;
  if (in.whileLoops >> level & 1) {
    // A while loop ends only when no lane runs any more, so its body has to break or return. The
    // jump must land past the loop's opening, which would open another level.
    if (someRun) return IlFlow::Jump;
  } else {
    LoopCounter& counter = *CounterAt(in, level);
    if (counter.remaining >= 2 && someRun) {
      // The value moves only when another pass follows, so after the loop the register still holds
      // the last pass's value.
      counter.value += counter.step;
      --counter.remaining;
      return IlFlow::Jump;
    }
  }
  // The level closes: a lane that broke out of this loop goes from 1 to 0 and may run again, while
  // one that left an outer loop goes from 2 to 1 and stays out.
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.breakCounter[l]) --in.breakCounter[l];
    if (in.continueCounter[l]) --in.continueCounter[l];
    Recompute(in, l);
  }
  in.whileLoops &= ~(1u << level);
  if (in.loopDepth) --in.loopDepth;
  return IlFlow::Next;
}

/// break and continue: the lanes that run leave; the stream jumps when every lane has left by the same way.
template <bool IsBreak>
IlFlow Leave(IlInterpreter& in, const IlInstruction& ins) {
  Lanes& counter = IsBreak ? in.breakCounter : in.continueCounter;
  const bool conditional = ins.sourceCount > 0;
  const auto holds = conditional ? Condition(in, ins) : std::array<bool, kLanes>{true, true, true, true};
  unsigned leftHere = 0, left = 0;
  for (unsigned l = 0; l < kLanes; ++l) {
    if (!in.disabled[l] && holds[l]) {
      counter[l] = 1;
      in.disabled[l] = 1;
      ++leftHere;
    }
    // Counts the lanes out by this kind of exit alone. A lane held by an if, a return or a case
    // label may be needed before the loop ends, so it prevents the jump.
    left += counter[l] != 0 && in.ifCounter[l] == 0 && !in.returnCounter[l] && !in.caseWaiting[l];
  }
  // A conditional exit jumps only if all four lanes left just now. With some lanes out earlier the
  // stream goes on, which is slower but changes nothing, as disabled lanes store nothing.
  if (conditional) return leftHere == kLanes ? IlFlow::Jump : IlFlow::Next;
  return left == kLanes ? IlFlow::Jump : IlFlow::Next;
}

/// Each lane enters the switch at its own case; lanes wait, disabled, until the case they take comes.
IlFlow Switch(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0);
  const JitStageProgram& program = *in.program;
  const uint32_t self = in.current;
  // Only break counters go deeper, matching EndSwitch, which lowers no others; a continue passes
  // through a switch to its loop.
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.breakCounter[l]) ++in.breakCounter[l];
  }
  std::array<uint32_t, kLanes> entry{};
  std::array<bool, kLanes> found{};
  uint32_t end = self + 1, fallback = 0;
  bool hasDefault = false;
  for (const JitCaseEntry& entryOf : program.cases) {
    // The table holds the cases of every switch in the program, nested ones included, so entries
    // are matched by their owner. The scan stops at the End entry, which therefore has to follow
    // the switch's other entries.
    if (entryOf.owner != self) continue;
    if (entryOf.kind == JitCaseEntry::Kind::End) {
      end = entryOf.target;
      break;
    }
    if (entryOf.kind == JitCaseEntry::Kind::Default) {
      hasDefault = true;
      fallback = entryOf.target;
      continue;
    }
    // FetchSource reads through an instruction, so the case's value is wrapped in a temporary one.
    IlInstruction value{};
    value.opcode = Opcode::Case;
    value.sourceCount = 1;
    value.source[0] = entryOf.value;
    const SourceValues matched = FetchSource(in, value, 0);
    for (unsigned l = 0; l < kLanes; ++l) {
      // The first match wins when values repeat. Bits are compared, so 0 and negative zero are
      // different cases.
      if (!found[l] && matched[0][l] == a[0][l]) {
        found[l] = true;
        entry[l] = entryOf.target;
      }
    }
  }
  uint32_t first = end;
  for (unsigned l = 0; l < kLanes; ++l) {
    // Applied after the scan, so a default label placed before other cases does not take lanes
    // that match a later one.
    if (!found[l]) entry[l] = hasDefault ? fallback : end;
    if (in.disabled[l]) continue;
    // The lane waits as if it had broken out one level deeper, until its case's label lets it in.
    in.breakCounter[l] = 1;
    in.disabled[l] = 1;
    in.caseWaiting[l] = 1;
    in.caseEntry[l] = entry[l];
    first = entry[l] < first ? entry[l] : first;
  }
  // The stream starts at the lowest entry, so no lane's label is passed over. With entries 20, 12,
  // 12 and an end at 30, it jumps to 12; the first lane joins at 20, and the last is released at
  // the end.
  in.jumpIndex = first;
  return IlFlow::JumpTo;
}

/// A case or default label: the lanes waiting for it join.
IlFlow CaseLabel(IlInterpreter& in, const IlInstruction&) {
  for (unsigned l = 0; l < kLanes; ++l) {
    // A count of 1 means the label belongs to the switch the lane waits in; an inner switch would
    // have raised it to 2. Lanes already running are untouched and fall through the label.
    if (in.breakCounter[l] == 1 && in.caseWaiting[l] && in.caseEntry[l] == in.current) {
      in.breakCounter[l] = 0;
      in.caseWaiting[l] = 0;
      Recompute(in, l);
    }
  }
  return IlFlow::Next;
}

IlFlow EndSwitch(IlInterpreter& in, const IlInstruction&) {
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.breakCounter[l]) {
      // Frees lanes that broke out of the switch as well as those that matched no case. The
      // waiting mark is cleared only at zero, since a lane at 2 still waits in an outer switch.
      if (--in.breakCounter[l] == 0) in.caseWaiting[l] = 0;
      Recompute(in, l);
    }
  }
  return IlFlow::Next;
}

IlFlow Call(IlInterpreter& in, const IlInstruction&) {
  // RunInstructions pushes the return index without a test, so the bound is kept here; at the
  // limit the call is passed over.
  if (in.callDepth >= kReturnStackDepth) return IlFlow::Next;
  // Lanes that already returned in the caller go one level deeper, so the callee's Ret does not
  // bring them back.
  for (uint32_t& counter : in.returnCounter) {
    if (counter) ++counter;
  }
  return IlFlow::Call;
}

IlFlow CallNz(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0);
  // Only lane 0 decides, and the call is then made for all lanes, so the condition has to be the
  // same in each.
  return IsZero(a[0][0]) ? IlFlow::Next : Call(in, ins);
}

IlFlow Ret(IlInterpreter& in, const IlInstruction&) {
  // Lanes that returned early from this routine go from 1 to 0 and run again in the caller; those
  // that had returned in the caller itself go from 2 to 1 and stay out.
  for (unsigned l = 0; l < kLanes; ++l) {
    if (in.returnCounter[l]) {
      --in.returnCounter[l];
      Recompute(in, l);
    }
  }
  return IlFlow::Return;
}

IlFlow LaneReturn(IlInterpreter& in, const IlInstruction& ins) {
  const bool conditional = ins.sourceCount > 0;
  // With no condition, no loop open and no lane held by an if, break or continue, the whole stream
  // can return at once. Otherwise some lane may still need the code that follows.
  bool uniform = !conditional;
  for (unsigned l = 0; l < kLanes; ++l)
    uniform &= !in.ifCounter[l] && !in.breakCounter[l] && !in.continueCounter[l] && in.loopDepth == 0;
  if (uniform) {
    if (in.callDepth == 0) return IlFlow::End;
    return Ret(in, ins);
  }
  const auto holds = conditional ? Condition(in, ins) : std::array<bool, kLanes>{true, true, true, true};
  for (unsigned l = 0; l < kLanes; ++l) {
    if (!in.disabled[l] && holds[l]) {
      // The lane sits out the rest of the routine while the stream goes on, until Ret lowers the
      // counter.
      ++in.returnCounter[l];
      in.disabled[l] = 1;
    }
  }
  return IlFlow::Next;
}

}  // namespace

// Variants share a handler: Condition tells them apart by opcode, and Leave and LaneReturn take an
// instruction without sources as unconditional.
void InstallFlowHandlers(IlInterpreter& interpreter) {
  const struct {
    Opcode opcode;
    IlHandler handler;
  } kHandlers[] = {
      {Opcode::IfC, If},
      {Opcode::IfZero, If},
      {Opcode::IfNonZero, If},
      {Opcode::IfNz, If},
      {Opcode::Else, Else},
      {Opcode::EndIf, EndIf},
      {Opcode::Loop, Loop},
      {Opcode::WhileLoop, WhileLoop},
      {Opcode::EndLoop, EndLoop},
      {Opcode::Break, Leave<true>},
      {Opcode::BreakC, Leave<true>},
      {Opcode::BreakZero, Leave<true>},
      {Opcode::BreakNonZero, Leave<true>},
      {Opcode::Continue, Leave<false>},
      {Opcode::ContinueC, Leave<false>},
      {Opcode::ContinueZero, Leave<false>},
      {Opcode::ContinueNonZero, Leave<false>},
      {Opcode::Switch, Switch},
      {Opcode::Case, CaseLabel},
      {Opcode::Default, CaseLabel},
      {Opcode::EndSwitch, EndSwitch},
      {Opcode::Call, Call},
      {Opcode::CallNz, CallNz},
      {Opcode::Ret, Ret},
      {Opcode::RetDynamic, LaneReturn},
      {Opcode::RetZero, LaneReturn},
      {Opcode::RetNonZero, LaneReturn},
  };
  for (const auto& [opcode, handler] : kHandlers) interpreter.handlers[static_cast<unsigned>(opcode)] = handler;
}

}  // namespace vek::jit::interp
