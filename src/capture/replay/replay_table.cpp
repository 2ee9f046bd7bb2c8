#include "capture/replay/replay_table.h"

#include <span>

#include "capture/capture_record.h"
#include "capture/frame/capture_table.h"
#include "capture/frame/frame_decision.h"
#include "capture/immediate/live_continuation.h"
#include "capture/replay/replay_draw_entries.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/segments.h"
#include "context/dispatch/fetch.h"
#include "gl/execute.h"

namespace vek::capture {

using context::DispatchTemplate;
using context::Slot;

namespace {

/// What an entry of the replay table does before its command runs.
enum class ReplayStep : uint8_t {
  /// Draws what was accepted, so that the command sees it, or changes nothing under it.
  CatchUp,
  /// Ends the replay: the recording cannot stand for what follows.
  Leave,
  /// Brings the current values up to the replay, for the gets that read them.
  SyncCurrentValues,
  /// Draws what was accepted, and gives the recording up when most of the client memory it read has been written
  /// since: glFinish and glFlush, after which an application often rewrites its arrays.
  CatchUpAndCheckPages,
  /// A draw, which the replay's own entries take.
  Draw,
};

/// The capture table knows which calls it cannot record, which the replay then cannot match either: the per-vertex
/// commands, and those that are legal only between glBegin and glEnd, leave it.
constexpr ReplayStep StepOf(Slot slot) {
  switch (slot) {
    case Slot::GetFloatv:
    case Slot::GetIntegerv:
    case Slot::GetDoublev:
    case Slot::GetBooleanv: return ReplayStep::SyncCurrentValues;
    case Slot::Finish:
    case Slot::Flush: return ReplayStep::CatchUpAndCheckPages;
    default: break;
  }
  switch (CaptureEffectOf(slot)) {
    case CaptureEffect::Unrecordable:
    case CaptureEffect::Evaluator:
    case CaptureEffect::EndSegment: return ReplayStep::Leave;
    case CaptureEffect::Draw: return ReplayStep::Draw;
    default: return ReplayStep::CatchUp;
  }
}

template <Slot S, class = context::SignatureOf<S>>
struct ReplayForward;

template <Slot S, class R, class... A>
struct ReplayForward<S, R(A...)> {
  static R call(A... args) {
    gl::DriverContext& context = context::WindowContextFetch::context();
    CaptureReplayRecord& record = *context.capture;
    constexpr ReplayStep kStep = StepOf(S);
    record.streamCursor.settle();
    // Inside a matched primitive every other call sees the primitive open, as the ordinary entries have it.
    if (record.segmentStart) [[unlikely]]
      ContinuePrimitiveLive(record);
    if constexpr (kStep == ReplayStep::Leave) {
      if (record.segmentActive) FinishCaptureSegment(record, false);
    } else if constexpr (kStep == ReplayStep::SyncCurrentValues) {
      SyncCurrentAttribsFromReplay(record);
    } else if constexpr (kStep == ReplayStep::CatchUpAndCheckPages) {
      DrawAcceptedPackets(record);
      if (record.segmentActive && PagesChanged(record)) {
        FinishCaptureSegment(record, false);
        StopCapture(record);
      }
    } else {
      DrawAcceptedPackets(record);
    }
    return gl::Execute<S>(context, args...);
  }
};

}  // namespace

DispatchTemplate ReplayLayerTemplate() {
  static const context::Entries forwards = context::MakeEntries<ReplayForward>();
  DispatchTemplate pairs;
  for (size_t i = 0; i < context::kSlotCount; ++i)
    if (StepOf(static_cast<Slot>(i)) != ReplayStep::Draw) pairs.add({static_cast<Slot>(i), forwards[i]});
  const DispatchTemplate draws = AllPagesReplayDrawEntries();
  for (const context::DispatchPair& pair : std::span<const context::DispatchPair>(draws)) pairs.add(pair);
  return pairs;
}

}  // namespace vek::capture
