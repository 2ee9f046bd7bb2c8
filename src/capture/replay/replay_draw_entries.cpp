#include "capture/replay/replay_draw_entries.h"

#include "capture/replay/replay_draw_arrays.h"
#include "capture/replay/replay_draw_elements.h"
#include "capture/replay/replay_multi_draws.h"
#include "context/dispatch/entry.h"

namespace vek {
namespace {

template <class Fetch, PageCheck P>
DispatchTemplate DrawEntries() {
  DispatchTemplate pairs;
  pairs.set<Slot::DrawArrays>(&Entry<Fetch, NoFrame, &ReplayDrawArrays<P>>::call);
  pairs.set<Slot::DrawElements>(&Entry<Fetch, NoFrame, &ReplayDrawElements<P>>::call);
  pairs.set<Slot::DrawRangeElements>(&Entry<Fetch, NoFrame, &ReplayDrawRangeElements<P>>::call);
  pairs.set<Slot::MultiDrawArrays>(&Entry<Fetch, NoFrame, &ReplayMultiDrawArrays<P>>::call);
  pairs.set<Slot::MultiDrawElements>(&Entry<Fetch, NoFrame, &ReplayMultiDrawElements<P>>::call);
  return pairs;
}

}  // namespace

DispatchTemplate ReplayDrawEntries(EntryForm form) {
  return WithFetch(form, []<class Fetch>(Fetch) { return DrawEntries<Fetch, PageCheck::Changed>(); });
}

DispatchTemplate AllPagesReplayDrawEntries() { return DrawEntries<WindowContextFetch, PageCheck::AllPages>(); }

SignatureOf<Slot::DrawArrays>* AllPagesReplayDrawArrays() {
  return &Entry<WindowContextFetch, NoFrame, &ReplayDrawArrays<PageCheck::AllPages>>::call;
}

}  // namespace vek
