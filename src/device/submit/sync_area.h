#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "device/submit/kernel_memory.h"

namespace vek::hw {
class CommandBuffer;
struct SyncEntries;
}  // namespace vek::hw

namespace vek::device {

/// The word in which a device's copy engine reports how far it has come, and the counter that stamps its streams.
class DeviceSyncArea {
 public:
  /// Null when there is no memory for it.
  static std::unique_ptr<DeviceSyncArea> Create(DeviceInterface& deviceInterface);

  /// Ends `stream` with the write of the next stamp, and returns that stamp.
  uint32_t stamp(const hw::SyncEntries& sync, hw::CommandBuffer& stream);
  bool isPassed(uint32_t stamp) const;

  /// Once the counter is near its end, its last stamp is waited for and it starts again.
  static bool IsNearWrap(uint32_t stamp) { return stamp > 0xFFFF'0000; }
  void restartCounter();

 private:
  MappedMemory memory_;
  std::mutex lock_;
  uint32_t stampCounter_ = 0;
};

}  // namespace vek::device
