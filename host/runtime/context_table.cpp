#include "runtime/context_table.h"

#include <utility>

#include "platform/process.h"
#include "runtime/driver_library.h"

namespace vek::runtime {

using context::DriverContextId;

namespace {

constexpr uint32_t kErrorBusy = 170;
constexpr int kIndexBits = 16;

}  // namespace

HGLRC ContextTable::add(DriverContextId id) {
  const std::lock_guard lock(mutex_);
  size_t index = entries_.size();
  if (freeIndices_.empty()) {
    entries_.emplace_back();
  } else {
    index = freeIndices_.front();
    freeIndices_.pop_front();
  }
  Entry& entry = entries_[index];
  entry = {id, entry.generation + 1};
  return reinterpret_cast<HGLRC>(uintptr_t{entry.generation} << kIndexBits | index);
}

void ContextTable::remove(HGLRC context) {
  const std::lock_guard lock(mutex_);
  if (Entry* entry = entryOf(context)) {
    entry->id = 0;
    freeIndices_.push_back(entry - entries_.data());
  }
}

DriverContextId ContextTable::find(HGLRC context) {
  const std::lock_guard lock(mutex_);
  const Entry* entry = entryOf(context);
  return entry ? entry->id : Fail(platform::kErrorInvalidHandle);
}

DriverContextId ContextTable::claim(HGLRC context) {
  const std::lock_guard lock(mutex_);
  Entry* entry = entryOf(context);
  if (!entry) return Fail(platform::kErrorInvalidHandle);
  return std::exchange(entry->claimed, true) ? Fail(kErrorBusy) : entry->id;
}

void ContextTable::unclaim(HGLRC context) {
  const std::lock_guard lock(mutex_);
  if (Entry* entry = entryOf(context)) entry->claimed = false;
}

ContextTable::Entry* ContextTable::entryOf(HGLRC context) {
  const auto handle = reinterpret_cast<uintptr_t>(context);
  const size_t index = handle & ((1 << kIndexBits) - 1);
  if (index >= entries_.size()) return nullptr;
  Entry& entry = entries_[index];
  return entry.id != 0 && entry.generation == handle >> kIndexBits ? &entry : nullptr;
}

}  // namespace vek::runtime
