/*
 * Numbers streams with a counter and compares those numbers with a word in mapped system memory
 * that the emitted fences write. The lock covers the counter only; `isPassed` reads the word
 * without it.
 */
#include "device/submit/sync_area.h"

#include <atomic>

#include "hw/entries/sync_entries.h"

namespace vek::device {
namespace {

std::atomic_ref<uint32_t> StampWord(const MappedMemory& memory) {
  return std::atomic_ref(*reinterpret_cast<uint32_t*>(memory.cpu()));
}

}  // namespace

std::unique_ptr<DeviceSyncArea> DeviceSyncArea::Create(DeviceInterface& deviceInterface) {
  const auto context = KernelContextRecord::Create(deviceInterface);
  if (!context) return nullptr;
  auto area = std::make_unique<DeviceSyncArea>();
  area->memory_ = context->mapWhole(context->allocate({.size = 256, .alignment = 32, .placements = kInSystemMemory}));
  if (!area->memory_) return nullptr;
  StampWord(area->memory_) = 0;
  return area;
}

uint32_t DeviceSyncArea::stamp(const hw::SyncEntries& sync, hw::CommandBuffer& stream) {
  const std::lock_guard guard(lock_);
  sync.emitDmaFence(stream, memory_.gpu(), ++stampCounter_);
  return stampCounter_;
}

// Unsigned difference: with the word at 5, stamp 3 gives 2 and has passed, while stamp 7 wraps to
// 0xFFFFFFFE and has not.
bool DeviceSyncArea::isPassed(uint32_t stamp) const { return StampWord(memory_) - stamp <= 0x8000'0000; }

void DeviceSyncArea::restartCounter() {
  const std::lock_guard guard(lock_);
  stampCounter_ = 0;
}

}  // namespace vek::device
