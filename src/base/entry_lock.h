#pragma once

#include <mutex>

namespace vek {

/// Recursive, because an exported function may call the runtime, which calls the driver again on the same thread.
/// Lock order: the exported functions' `EntryLock`, then the object lock, then the shader compiler's.
using EntryLock = std::recursive_mutex;
using EntryGuard = std::lock_guard<EntryLock>;

}  // namespace vek
