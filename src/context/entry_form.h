#pragma once

#include <cstdint>

namespace vek::context {

/// How a context's entry functions find it.
enum class EntryForm : uint8_t {
  WindowContext,  ///< Through the thread's current `ContextRoot`: two loads, and right for every context.
  ThreadSlot,     ///< From the thread's own slot: one load.
  FixedContext,   ///< At a fixed address: no load, for one context at a time.
};

}  // namespace vek::context
