#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vek::device {

/// How client memory is watched for writes, chosen once for the process.
enum class PageTrackingMode : uint8_t {
  /// From the page tables, which the kernel driver maps into the process.
  PageTables,
  /// Every page reads as untouched since it was recorded.
  Unchanged,
  /// Every page reads as changed, so that its data is always hashed again.
  Changed,
  /// No tracking: the capture cache stays off.
  Off,
  /// From the page tables, even with a debugger attached.
  PageTablesUnderDebugger,
};

/// The mode that the diagnostic bits 0x10 to 0x80 choose, the lowest set bit winning; none is `PageTables`.
PageTrackingMode PageTrackingModeOf(uint32_t spare);
/// Set at process start, before any context asks for tracking.
void SetPageTrackingMode(PageTrackingMode mode);
PageTrackingMode CurrentPageTrackingMode();

/// The status that a page's entry gives, in its lowest byte: tracked, and written since the tracker cleaned it.
inline constexpr uint8_t kPageTracked = 0x01;
inline constexpr uint8_t kPageWritten = 0x40;
/// A page counts as unchanged only when its status masked thus is `kPageTracked`.
inline constexpr uint8_t kPageStateMask = kPageTracked | kPageWritten;

constexpr bool PageMayHaveChanged(uint8_t status) { return (status & kPageStateMask) != kPageTracked; }

/// Entries that stand for every page where the page tables are not read.
const void* ChangedPageEntry();
const void* UnchangedPageEntry();

struct PageTracker;
struct PageTableNode;

/// A run of neighbouring page-table entries that a tracking set holds, kept in address order.
struct PageEntryRun {
  const std::byte* first = nullptr;
  size_t count = 0;
  PageEntryRun* next = nullptr;
  PageEntryRun* previous = nullptr;
};

/// One user's view of the tracker: the pages it asked about, and through their entries whether they were written.
/// Made by `StartUserMemoryTracking`, used by one context's thread.
struct PageTrackerRange {
  static constexpr size_t kCallerSlots = 8;
  static constexpr size_t kInitialBuckets = 1024;

  struct SlotCache {
    uintptr_t page = 0;
    const void* entry = nullptr;
  };

  PageTrackerRange() = default;
  PageTrackerRange(const PageTrackerRange&) = delete;
  PageTrackerRange& operator=(const PageTrackerRange&) = delete;
  ~PageTrackerRange();

  std::array<char, 4> tag{'D', 'P', 'D', '_'};
  PageTrackingMode mode = PageTrackingMode::PageTables;
  PageTracker* tracker = nullptr;
  uintptr_t pageMask = 0;
  size_t pageSize = 0;
  size_t entrySize = 0;
  /// The set's own index of the page tables that it holds, by their key.
  std::unique_ptr<PageTableNode*[]> buckets;
  size_t bucketMask = kInitialBuckets - 1;
  std::array<SlotCache, kCallerSlots> slotCaches{};
  PageEntryRun* runHead = nullptr;
  PageEntryRun* runTail = nullptr;
  /// Where `CountUserPageStates` got to in the middle of the list, for lookups that start there.
  PageEntryRun* runMiddle = nullptr;
  std::array<PageEntryRun*, kCallerSlots> runCursors{};
  /// The set made before this one, and the one made after it; null for the newest.
  PageTrackerRange* next = nullptr;
  PageTrackerRange* previous = nullptr;
};

/// Takes a user of the tracker and gives a tracking set; null when the mode gives none or memory is short.
PageTrackerRange* StartUserMemoryTracking();
/// Gives the set's pages back, frees it and drops its user.
void EndUserMemoryTracking(PageTrackerRange* range);
/// Makes a set of `mode` for the tracker and links it at the head of the process's list.
PageTrackerRange* CreateUserPagesHandle(PageTrackingMode mode);
/// Drops every page table the set holds and empties its runs.
void ReleaseUserPages(PageTrackerRange& range);

/// The number of pages of [address, address + size). Unless `entries` is too short, it also receives the entry of each
/// page, in address order. 0 when a page gets no entry. `slot`, 0 to 7, says which of the caller's streams asks.
size_t LookupUserPages(const void* address, size_t size, PageTrackerRange& range, unsigned slot,
                       std::span<const void*> entries);

/// Brings the statuses of `entries`, which the set's lookups gave, up to date before they are read; nothing where the
/// page tables are not read. Only entries that read unchanged are asked about: one that reads written is taken as
/// changed anyway. False when the display driver refused: then some of the entries may be stale, and their pages must
/// be taken as changed.
[[nodiscard]] bool RefreshUserPageStates(PageTrackerRange& range, std::span<const void* const> entries);

struct PageStateCounts {
  size_t total = 0;
  size_t changed = 0;
};
/// The entries the set holds, and how many of them may have been written, brought up to date first; every entry counts
/// as written when that fails.
PageStateCounts CountUserPageStates(PageTrackerRange& range);

/// The sets that exist now, for tests and the printer.
size_t LiveTrackingSets();

}  // namespace vek::device
