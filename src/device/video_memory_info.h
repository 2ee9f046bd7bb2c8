#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vek::device {

class HwContext;

/// Memory statistics in bytes. The performance tool receives the record as it lies here.
struct VideoMemoryInfo {
  struct Pools {
    uint64_t system = 0;
    uint64_t visibleVideo = 0;
    uint64_t hiddenVideo = 0;
  };

  Pools total;
  Pools free;
  Pools largestFree;
  std::array<uint64_t, 22> usedByType{};
  std::array<uint64_t, 6> usedByClass{};

  /// The answer of the GL's free-memory queries, in KiB: free and largest block, of video and then of system memory.
  std::array<int32_t, 4> freeKibibytes() const;
};

/// The accounting types of `usedByType` and the classes of `usedByClass`, position by position.
inline constexpr std::array<uint32_t, 22> kReportedAccountingTypes = {0,  28, 1,  26, 3,  4,  6,  9,  10, 11, 12,
                                                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0};
inline constexpr std::array<uint32_t, 6> kReportedAccountingClasses = {0, 2, 3, 4, 5, 6};

/// Which members are filled; the others are 0.
enum class VideoMemoryKind : uint32_t { TotalAndFree, FreeAndLargest, UsedByType, UsedByClass };

/// Nothing when the kernel does not answer.
std::optional<VideoMemoryInfo> QueryVideoMemoryInfo(HwContext& context, VideoMemoryKind kind);

}  // namespace vek::device
