#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "context/table/driver_exports.h"

namespace vek::runtime {

/// The application's context handles. A handle is generation << 16 | index, and freed indices come back oldest first;
/// the driver predicts handles by the same rule. The lock is never held across a call into the driver.
class ContextTable {
 public:
  HGLRC add(context::DriverContextId id);
  void remove(HGLRC context);

  /// These give 0, with the thread's error set, for a stale handle.
  context::DriverContextId find(HGLRC context);
  /// Reserves the context for one thread; also fails when it is reserved already.
  context::DriverContextId claim(HGLRC context);
  void unclaim(HGLRC context);

 private:
  struct Entry {
    context::DriverContextId id = 0;
    uint32_t generation = 0;
    bool claimed = false;
  };

  Entry* entryOf(HGLRC context);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::deque<size_t> freeIndices_;
};

}  // namespace vek::runtime
