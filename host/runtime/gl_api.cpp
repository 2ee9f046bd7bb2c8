// The 336 OpenGL 1.1 functions. Each is one jump through the calling thread's entries.

#include "context/table/command.h"
#include "runtime/thread_state.h"

using vek::Slot;

template <Slot S, class... Args>
static auto Jump(Args... args) {
  return vek::TypedEntry<S>(vek::runtime::tEntries[vek::SlotIndex(S)])(args...);
}

#include "gl_exports.inc"
