/*
 * Keeps the living contexts by id and works out a runtime handle for each, which idOf searches for
 * and remove queues for reuse.
 */
#include "icd/context_handles.h"

namespace vek::icd {

using wp::WpHandle;

namespace {

constexpr uint32_t kOneGeneration = 1 << 16;

}  // namespace

void ContextHandles::add(WpHandle id, wp::WpDisplay& display) {
  // The size is read before the insertion. The first context gets 0x10000; after its removal the
  // next gets 0x20000, the same slot one generation on.
  const uint32_t previous = freedHandles_.empty() ? static_cast<uint32_t>(contexts_.size()) : freedHandles_.front();
  contexts_[id] = {previous + kOneGeneration, &display};
  if (!freedHandles_.empty()) freedHandles_.pop_front();
}

void ContextHandles::remove(WpHandle id) {
  if (const auto entry = contexts_.extract(id)) freedHandles_.push_back(entry.mapped().runtimeHandle);
}

wp::WpDisplay* ContextHandles::displayOf(WpHandle id) const {
  const auto found = contexts_.find(id);
  return found == contexts_.end() ? nullptr : found->second.display;
}

WpHandle ContextHandles::idOf(HGLRC context) const {
  for (const auto& [id, entry] : contexts_)
    if (entry.runtimeHandle == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context))) return id;
  return 0;
}

}  // namespace vek::icd
