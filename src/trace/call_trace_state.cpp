/*
 * Moves a context's trace from frame to frame: configure() loads the switches, and endFrame()
 * closes one frame and sets them for the next. Both end in followSwitches(), because the flag
 * derived there is stale after a change to any switch it reads. Written totals cover what was
 * counted since TakeSlotCounters() last emptied the counters.
 */
#include "trace/call_trace_state.h"

#include <string>

#include "config/settings.h"
#include "trace/trace_log.h"

namespace vek::trace {

void CallTraceState::configure(const config::SettingsRecord& settings) {
  active = settings.CallTraceEnable;
  countCalls = active && settings.CallTraceCountCalls;
  checkErrors = active && settings.CallTraceCheckErrors;
  logCalls = active && settings.CallTraceLogCalls;
  timeCalls = active && settings.CallTraceTimeCalls;
  logRange = active && settings.logRange;
  logRangeStart = logRange ? settings.logRangeStart : 0;
  logRangeCount = logRange ? settings.logRangeCount : 1;
  // A range that starts at 0 has its first frame even when its length is 0.
  logThisFrame = logCalls && (isInRange() || (frameNumber == 0 && logRangeStart == 0));
  followSwitches();
}

void CallTraceState::endFrame() {
  // The frame number stands still while the trace is inactive, so a range counts only frames that
  // ended with it active.
  if (!active) return;
  if (logThisFrame) {
    TraceWrite("swapBuffers() FrameNo.:" + std::to_string(frameNumber) + '\n');
    CommitTraceFile();
  }
  ++frameNumber;
  // Tested after the increment: with a start of 10 and a length of 5, the totals are written as
  // the number becomes 15, once frame 14 has ended.
  if ((countCalls || timeCalls) && logRange && frameNumber == logRangeStart + logRangeCount) writeTotals();
  logThisFrame = logCalls && isInRange();
  followSwitches();
}

void CallTraceState::followSwitches() { onlyCounting = countCalls && !timeCalls && !checkErrors && !logThisFrame; }

bool CallTraceState::isInRange() const {
  // The first comparison keeps the subtraction from wrapping below zero.
  return !logRange || (frameNumber >= logRangeStart && frameNumber - logRangeStart < logRangeCount);
}

void CallTraceState::writeTotals() const {
  for (size_t index = 0; index < context::kSlotCount; ++index) {
    const auto [count, time] = slotStats[index];
    if (count == 0 && time == 0) continue;
    TraceWrite(std::string(context::SlotName(static_cast<context::Slot>(index))) + ": count=" + std::to_string(count) +
               " accTime=" + std::to_string(time) + '\n');
  }
  CommitTraceFile();
}

void TakeSlotCounters(CallTraceState& trace, SlotCounters& out) {
  out = trace.slotStats;
  trace.slotStats.fill({});
}

}  // namespace vek::trace
