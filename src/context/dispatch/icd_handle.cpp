#include "context/dispatch/icd_handle.h"

#include <algorithm>

#include "context/context_root.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "platform/process.h"

namespace vek::context {
namespace {

const IcdContextHandle* CurrentHandle() { return tBinding.root ? tBinding.root->icdHandle : nullptr; }

}  // namespace

IcdContextHandle::IcdContextHandle(int layerPlane)
    : layerPlane(layerPlane),
      threadEntriesQuery_(
          platform::FindModuleFunction<ThreadEntriesQuery>(platform::kRuntimeModule, kThreadEntriesExport)),
      callerQuery_(platform::FindModuleFunction<CallerQuery>(platform::kRuntimeModule, kCallerExport)) {}

void IcdContextHandle::publishAll(const Entries& entries) {
  std::copy_n(entries.begin(), kRuntimeSlotCount, procTable.entries.begin());
  savedFinish_ = entries[SlotIndex(Slot::Finish)];
  savedFlush_ = entries[SlotIndex(Slot::Flush)];
  if (wrapFinish) procTable.entries[SlotIndex(Slot::Finish)] = EraseEntry<Slot::Finish>(wrappedFinish);
  procTable.entries[SlotIndex(Slot::Flush)] = EraseEntry<Slot::Flush>(wrappedFlush);
  handOver();
}

void IcdContextHandle::publishSlots(const Entries& entries, std::span<const Slot> slots) {
  RuntimeEntries* threadEntries = threadEntriesQuery_ ? threadEntriesQuery_() : nullptr;
  for (const Slot slot : slots) {
    const size_t index = SlotIndex(slot);
    procTable.entries[index] = entries[index];
    if (threadEntries) (*threadEntries)[index] = entries[index];
  }
  if (!threadEntries) handOver();
}

void IcdContextHandle::handOver() {
  procTable.entryCount = kRuntimeSlotCount;
  if (setProcTable) setProcTable(&procTable);
}

// The runtime finishes before each swap and flushes before each lookup. The driver needs neither, and the first would
// make every frame wait for the GPU.

void IcdContextHandle::wrappedFinish() {
  const IcdContextHandle* handle = CurrentHandle();
  if (handle && !handle->isCalledFor(RuntimeCaller::Swap)) TypedEntry<Slot::Finish>(handle->savedFinish_)();
}

void IcdContextHandle::wrappedFlush() {
  const IcdContextHandle* handle = CurrentHandle();
  if (handle && !handle->isCalledFor(RuntimeCaller::ProcLookup)) TypedEntry<Slot::Flush>(handle->savedFlush_)();
}

}  // namespace vek::context
