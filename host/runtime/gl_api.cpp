// The 336 OpenGL 1.1 functions. Each is one jump through the calling thread's entries.

#include "context/table/command.h"
#include "runtime/thread_state.h"

using vek::context::Slot;

template <Slot S, class... Args>
static auto Jump(Args... args) {
  return vek::context::TypedEntry<S>(vek::runtime::tEntries[vek::context::SlotIndex(S)])(args...);
}

#include "gl_exports.inc"
