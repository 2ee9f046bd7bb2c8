#pragma once

#include <array>
#include <cstdint>

#include "context/table/slot.h"

namespace vek::config {
struct SettingsRecord;
}  // namespace vek::config

namespace vek::trace {

/// Both numbers wrap.
struct TraceSlotStat {
  uint32_t callCount = 0;
  /// In nanoseconds.
  uint32_t accTime = 0;
};

/// A context's trace switches and per-slot counters. Only the thread on which the context is current uses them.
struct CallTraceState {
  /// Takes the switches; the frame number and the counters go on.
  void configure(const config::SettingsRecord& settings);
  /// Writes the frame's marker, and the totals if it was the last of the range, and decides on the next frame.
  void endFrame();
  void writeTotals() const;
  /// Whether the current frame is one of those to be traced.
  bool isInRange() const;
  /// Derives `onlyCounting` from the switches.
  void followSwitches();

  bool active = false;
  bool countCalls = false;
  bool checkErrors = false;
  bool logCalls = false;
  bool timeCalls = false;
  bool logThisFrame = false;
  /// The calls of this frame are counted and nothing else is done with them. Follows the switches above: set only where
  /// they change.
  bool onlyCounting = false;

  bool logRange = false;
  uint32_t logRangeStart = 0;
  uint32_t logRangeCount = 1;
  uint32_t frameNumber = 0;

  std::array<TraceSlotStat, context::kSlotCount> slotStats{};
};

using SlotCounters = std::array<TraceSlotStat, context::kSlotCount>;

/// Hands the performance tool what the slots counted since the last time, and starts them again from 0.
void TakeSlotCounters(CallTraceState& trace, SlotCounters& out);

}  // namespace vek::trace
