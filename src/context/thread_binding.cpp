/*
 * Defines each thread's binding and switches its root and context together.
 */
#include "context/thread_binding.h"

#include "context/context_root.h"
#include "context/table/default_entries.h"

namespace vek::context {

// Constant initialisation lets a new thread's calls reach the default handlers at once.
constinit thread_local ThreadBinding tBinding = {.entries = &kDefaultEntries};

void SetCurrentContextRoot(ContextRoot* root) {
  tBinding.root = root;
  tBinding.context = root ? root->driver : nullptr;
}

}  // namespace vek::context
