#pragma once

#include "runtime/driver_library.h"

namespace vek::runtime {

struct ThreadState {
  RuntimeEntries entries{};
  HGLRC context = nullptr;
  DriverContextId contextId = 0;
  HDC dc = nullptr;
  RuntimeCaller caller = RuntimeCaller::Application;
  /// Set once the thread has used the driver, which is then told when the thread ends.
  const DriverLibrary* driver = nullptr;
};

ThreadState& ThisThread();

/// What the exported GL functions jump through: the thread's own array, or the default handlers.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local const EntryFunction* tEntries;

/// Makes the table the calling thread's; null brings the default handlers back.
void SetProcTable(const ProcTable* table);

}  // namespace vek::runtime
