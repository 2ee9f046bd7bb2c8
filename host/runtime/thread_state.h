#pragma once

#include "runtime/driver_library.h"

namespace vek::runtime {

struct ThreadState {
  context::RuntimeEntries entries{};
  HGLRC context = nullptr;
  context::DriverContextId contextId = 0;
  HDC dc = nullptr;
  context::RuntimeCaller caller = context::RuntimeCaller::Application;
  /// Set once the thread has used the driver, which is then told when the thread ends.
  const DriverLibrary* driver = nullptr;
};

ThreadState& ThisThread();

/// What the exported GL functions jump through: the thread's own array, or the default handlers.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local const context::EntryFunction* tEntries;

/// Makes the table the calling thread's; null brings the default handlers back.
void SetProcTable(const context::ProcTable* table);

}  // namespace vek::runtime
