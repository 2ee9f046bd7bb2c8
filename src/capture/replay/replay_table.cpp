#include "capture/replay/replay_table.h"

#include "capture/capture_record.h"
#include "capture/frame/capture_table.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/segments.h"
#include "context/dispatch/execute.h"
#include "context/dispatch/fetch.h"

namespace vek {
namespace {

/// The per-vertex commands, and those that are legal between glBegin and glEnd, leave a replay rather than wait for
/// it; the capture table knows them as the calls it cannot record.
constexpr bool InReplayLayer(CaptureEffect effect) {
  return effect != CaptureEffect::Unrecordable && effect != CaptureEffect::UnrecordableWhileRecording &&
         effect != CaptureEffect::Evaluator;
}

template <Slot S, class = SignatureOf<S>>
struct ReplayForward;

template <Slot S, class R, class... A>
struct ReplayForward<S, R(A...)> {
  static R call(A... args) {
    DriverContext& context = WindowContextFetch::context();
    CaptureReplayRecord& record = *context.capture;
    if constexpr (S == Slot::RenderMode) {
      if (record.segmentActive) FinishCaptureSegment(record, false);
    } else {
      DrawAcceptedPackets(record);
    }
    return Execute<S>(context, args...);
  }
};

}  // namespace

DispatchTemplate ReplayLayerTemplate() {
  static const Entries forwards = MakeEntries<ReplayForward>();
  DispatchTemplate pairs;
  for (size_t i = 0; i < kSlotCount; ++i) {
    const auto slot = static_cast<Slot>(i);
    // PENDING(capture/replay): the per-vertex commands leave the replay, and reopen a matched primitive live
    if (InReplayLayer(CaptureEffectOf(slot))) pairs.add({slot, forwards[i]});
  }
  return pairs;
}

}  // namespace vek
