/*
 * Builds two tables of functions that choose their target at each call from the calling thread's
 * binding. Each table is made on first use and keeps its address, so callers may hold on to it.
 */
#include "context/dispatch/thunks.h"

#include "context/dispatch/dispatch_state.h"
#include "context/table/command.h"
#include "context/table/default_entries.h"
#include "context/thread_binding.h"

namespace vek::context {
namespace {

template <Slot S, class Signature>
struct WindowContextThunk;

template <Slot S, class R, class... A>
struct WindowContextThunk<S, R(A...)> {
  static R call(A... args) {
    const DispatchState* dispatch = tBinding.dispatch;
    return Call<S>(dispatch ? dispatch->frontEntries() : kDefaultEntries, args...);
  }
};

template <Slot S, class Signature>
struct ThreadSlotThunk;

template <Slot S, class R, class... A>
struct ThreadSlotThunk<S, R(A...)> {
  // Nothing is tested here, so `tBinding.entries` must point to a table even while no context is
  // current.
  static R call(A... args) { return Call<S>(*tBinding.entries, args...); }
};

}  // namespace

const Entries& WindowContextThunks() {
  static const Entries thunks = MakeEntries<WindowContextThunk>();
  return thunks;
}

const Entries& ThreadSlotThunks() {
  static const Entries thunks = MakeEntries<ThreadSlotThunk>();
  return thunks;
}

}  // namespace vek::context
