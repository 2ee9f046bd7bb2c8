/*
 * Answers one kind of memory query per call, in a record whose remaining members stay zero. Used
 * sizes are read from the kernel device's allocation lists, while total, free and largest free
 * sizes come from a single kernel query whose mask depends on the kind. Such a record can then be
 * reduced to the four 32-bit figures that the GL reports.
 */
#include "device/video_memory_info.h"

#include <algorithm>

#include "device/hw_context.h"

namespace vek::device {
namespace {

constexpr uint32_t kTotalAndFreeMask = 0xE7;
constexpr uint32_t kFreeAndLargestMask = 0x1CE0;

constexpr auto& kReportedTypes = kReportedAccountingTypes;
constexpr auto& kReportedClasses = kReportedAccountingClasses;

// The counters run hidden video, visible video, system from index 0, the reverse of the order in
// Pools.
VideoMemoryInfo::Pools PoolsOf(const escape::MemoryCounters& counters, uint64_t escape::PoolCounters::*value) {
  return {.system = counters[2].*value, .visibleVideo = counters[1].*value, .hiddenVideo = counters[0].*value};
}

// Rounds down and saturates: 1536 bytes give 1, and 2 TiB gives INT32_MAX where a plain cast would
// turn negative.
int32_t Kibibytes(uint64_t bytes) { return static_cast<int32_t>(std::min<uint64_t>(bytes >> 10, INT32_MAX)); }

}  // namespace

std::array<int32_t, 4> VideoMemoryInfo::freeKibibytes() const {
  // Free sizes of the two video pools add up, largest blocks do not: blocks of 64 MiB and 32 MiB
  // report 65536.
  return {Kibibytes(free.hiddenVideo + free.visibleVideo),
          Kibibytes(std::max(largestFree.hiddenVideo, largestFree.visibleVideo)), Kibibytes(free.system),
          Kibibytes(largestFree.system)};
}

std::optional<VideoMemoryInfo> QueryVideoMemoryInfo(HwContext& context, VideoMemoryKind kind) {
  VideoMemoryInfo info;
  AllocationLists& allocations = context.device().kernelDevice->allocations();
  if (kind == VideoMemoryKind::UsedByType) {
    for (size_t i = 0; i < kReportedTypes.size(); ++i)
      info.usedByType[i] = allocations.totalSizeByType(static_cast<AccountingType>(kReportedTypes[i]));
  } else if (kind == VideoMemoryKind::UsedByClass) {
    for (size_t i = 0; i < kReportedClasses.size(); ++i)
      info.usedByClass[i] = allocations.totalSizeByClass(static_cast<AccountingClass>(kReportedClasses[i]));
  } else {
    escape::MemoryCounters counters{};
    const uint32_t mask = kind == VideoMemoryKind::TotalAndFree ? kTotalAndFreeMask : kFreeAndLargestMask;
    if (!context.kernel().queryMemoryInfo(mask, counters)) return std::nullopt;
    info.total = PoolsOf(counters, &escape::PoolCounters::total);
    info.free = PoolsOf(counters, &escape::PoolCounters::free);
    info.largestFree = PoolsOf(counters, &escape::PoolCounters::largestFree);
  }
  return info;
}

}  // namespace vek::device
