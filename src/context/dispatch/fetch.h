#pragma once

#include <cstddef>

#include "context/context_root.h"
#include "context/entry_form.h"
#include "context/thread_binding.h"

namespace vek::context {

/// Room for the one `DriverContext` whose address is a constant.
[[gnu::visibility("hidden")]] extern std::byte gStaticContextStorage[];

// The three ways in which an entry finds its context. None tests for a missing one: an entry runs only while its table
// is current.

struct WindowContextFetch {
  static constexpr EntryForm kForm = EntryForm::WindowContext;
  static gl::DriverContext& context() { return *tBinding.root->driver; }
};

struct ThreadSlotFetch {
  static constexpr EntryForm kForm = EntryForm::ThreadSlot;
  static gl::DriverContext& context() { return *tBinding.context; }
};

struct FixedContextFetch {
  static constexpr EntryForm kForm = EntryForm::FixedContext;
  static gl::DriverContext& context() {
    return *static_cast<gl::DriverContext*>(static_cast<void*>(gStaticContextStorage));
  }
};

/// Calls `visit` with the fetch policy of `form`, for code that builds a table of its own for one context.
template <class Visitor>
decltype(auto) WithFetch(EntryForm form, Visitor&& visit) {
  if (form == EntryForm::FixedContext) return visit(FixedContextFetch{});
  if (form == EntryForm::ThreadSlot) return visit(ThreadSlotFetch{});
  return visit(WindowContextFetch{});
}

}  // namespace vek::context
