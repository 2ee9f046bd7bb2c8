#pragma once

#include "context/fwd.h"
#include "context/table/slot.h"

namespace vek::context {

struct SectionFlag;

/// The calling thread's current context. Keep it tiny: the driver is loaded at run time, when there is little room
/// left for thread-local data that is reached without a call.
struct ThreadBinding {
  ContextRoot* root;
  gl::DriverContext* context;
  /// What the thread-slot thunks jump through; the default handlers when no context is current.
  const Entries* entries;
  /// The dispatch state that `entries` and the runtime's table follow.
  DispatchState* dispatch;
  /// The namespace of the innermost open `NamespaceSection`.
  ObjectNamespace* section;
  /// The thread's mark for sections that take no lock; null until its first such section, or when none was free.
  SectionFlag* sectionFlag;
  /// The thread runs a command queue's packets: its entries follow the context's stack behind the queue's front table,
  /// and nothing is published to the runtime for it.
  bool queueWorker;
  /// The thread runs a call itself on a context whose queue it has drained: the worker stays idle until it returns.
  bool drainedForCall;
};

[[gnu::tls_model("initial-exec"), gnu::visibility("hidden")]] extern constinit thread_local ThreadBinding tBinding;

inline ContextRoot* CurrentContextRoot() { return tBinding.root; }

/// Makes the entry functions of this thread find `root`, which may be null. The runtime's table is not touched.
void SetCurrentContextRoot(ContextRoot* root);

/// Lets the driver work on another context for a while.
class [[nodiscard]] ScopedCurrentContext {
 public:
  explicit ScopedCurrentContext(ContextRoot* root) : previous_(tBinding.root) { SetCurrentContextRoot(root); }
  ScopedCurrentContext(const ScopedCurrentContext&) = delete;
  ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;
  ~ScopedCurrentContext() { SetCurrentContextRoot(previous_); }

 private:
  ContextRoot* previous_;
};

}  // namespace vek::context
