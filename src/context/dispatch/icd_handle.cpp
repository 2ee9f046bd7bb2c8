/*
 * Copies a context's OpenGL 1.1 entries to where the runtime calls them: into `procTable`, or
 * straight into the calling thread's table. Whole tables go through `fill`, which saves the real
 * glFinish and glFlush and puts wrappers in their place. `behind_` stays set while the thread's
 * table holds entries that `procTable` may lack.
 */
#include "context/dispatch/icd_handle.h"

#include <algorithm>
#include <utility>

#include "context/context_root.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "platform/process.h"

namespace vek::context {
namespace {

const IcdContextHandle* CurrentHandle() { return tBinding.root ? tBinding.root->icdHandle : nullptr; }

}  // namespace

// Either query may be null: `publishToThread` then returns false, and the wrappers let every call
// through.
IcdContextHandle::IcdContextHandle(int layerPlane)
    : layerPlane(layerPlane),
      threadEntriesQuery_(
          platform::FindModuleFunction<ThreadEntriesQuery>(platform::kRuntimeModule, kThreadEntriesExport)),
      callerQuery_(platform::FindModuleFunction<CallerQuery>(platform::kRuntimeModule, kCallerExport)) {}

void IcdContextHandle::publishAll(const Entries& entries) {
  fill(procTable.entries, entries);
  behind_ = false;
  handOver();
}

bool IcdContextHandle::publishToThread(const Entries& entries) {
  RuntimeEntries* threadEntries = threadEntriesQuery_ ? threadEntriesQuery_() : nullptr;
  if (!threadEntries) return false;
  fill(*threadEntries, entries);
  behind_ = true;
  return true;
}

void IcdContextHandle::settle(const Entries& entries) {
  if (std::exchange(behind_, false)) fill(procTable.entries, entries);
}

void IcdContextHandle::publishSlots(const Entries& entries, std::span<const Slot> slots) {
  RuntimeEntries* threadEntries = threadEntriesQuery_ ? threadEntriesQuery_() : nullptr;
  // A runtime that takes the table back from here on must receive all of it.
  if (!threadEntries && behind_) return publishAll(entries);
  // These slots bypass `fill`, so Finish and Flush must not be among them: that would overwrite
  // the wrappers.
  for (const Slot slot : slots) {
    const size_t index = SlotIndex(slot);
    procTable.entries[index] = entries[index];
    if (threadEntries) (*threadEntries)[index] = entries[index];
  }
  if (!threadEntries) handOver();
}

void IcdContextHandle::fill(RuntimeEntries& target, const Entries& entries) {
  std::copy_n(entries.begin(), kRuntimeSlotCount, target.begin());
  // Taken from `entries`, not from `target`, whose slots may already hold the wrappers; a wrapper
  // saved here would call itself.
  savedFinish_ = entries[SlotIndex(Slot::Finish)];
  savedFlush_ = entries[SlotIndex(Slot::Flush)];
  if (wrapFinish) target[SlotIndex(Slot::Finish)] = EraseEntry<Slot::Finish>(wrappedFinish);
  target[SlotIndex(Slot::Flush)] = EraseEntry<Slot::Flush>(wrappedFlush);
}

void IcdContextHandle::handOver() {
  procTable.entryCount = kRuntimeSlotCount;
  if (setProcTable) setProcTable(&procTable);
}

// The runtime finishes before each swap and flushes before each lookup. The driver needs neither, and the first would
// make every frame wait for the GPU.

void IcdContextHandle::wrappedFinish() {
  // The entry takes no arguments, so the handle comes from the thread's binding; with no current
  // context the call does nothing.
  const IcdContextHandle* handle = CurrentHandle();
  if (handle && !handle->isCalledFor(RuntimeCaller::Swap)) TypedEntry<Slot::Finish>(handle->savedFinish_)();
}

void IcdContextHandle::wrappedFlush() {
  const IcdContextHandle* handle = CurrentHandle();
  if (handle && !handle->isCalledFor(RuntimeCaller::ProcLookup)) TypedEntry<Slot::Flush>(handle->savedFlush_)();
}

}  // namespace vek::context
