#include "capture/replay/replay_draw_entries.h"

#include "capture/capture_record.h"
#include "capture/immediate/live_continuation.h"
#include "capture/replay/replay_draw_arrays.h"
#include "capture/replay/replay_draw_elements.h"
#include "capture/replay/replay_multi_draws.h"
#include "context/dispatch/entry.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::DispatchTemplate;
using context::Entry;
using context::Slot;

namespace {

/// A draw inside a matched primitive finds the primitive open, and errs as it would live.
struct ReplayDrawFrame {
  static bool enter(gl::DriverContext& context) {
    context.capture->streamCursor.settle();
    if (context.capture->segmentStart) [[unlikely]]
      ContinuePrimitiveLive(*context.capture);
    return true;
  }
};

template <class Fetch, PageCheck P>
DispatchTemplate DrawEntriesOf() {
  using F = ReplayDrawFrame;
  DispatchTemplate pairs;
  pairs.set<Slot::DrawArrays>(&Entry<Fetch, F, &ReplayDrawArrays<P>>::call);
  pairs.set<Slot::DrawElements>(&Entry<Fetch, F, &ReplayDrawElements<P>>::call);
  pairs.set<Slot::DrawRangeElements>(&Entry<Fetch, F, &ReplayDrawRangeElements<P>>::call);
  pairs.set<Slot::MultiDrawArrays>(&Entry<Fetch, F, &ReplayMultiDrawArrays<P>>::call);
  pairs.set<Slot::MultiDrawElements>(&Entry<Fetch, F, &ReplayMultiDrawElements<P>>::call);
  return pairs;
}

}  // namespace

DispatchTemplate ReplayDrawEntries(context::EntryForm form) {
  return context::WithFetch(form, []<class Fetch>(Fetch) { return DrawEntriesOf<Fetch, PageCheck::Changed>(); });
}

DispatchTemplate AllPagesReplayDrawEntries() {
  return DrawEntriesOf<context::WindowContextFetch, PageCheck::AllPages>();
}

}  // namespace vek::capture
