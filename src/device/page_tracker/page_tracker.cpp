#include "device/page_tracker/page_tracker.h"

#include <new>

#include "base/entry_lock.h"
#include "platform/memory.h"

namespace vek {

/// The process's one tracker, made by its first user and gone with its last.
struct PageTracker {
  size_t pageSize = platform::kPageSize;
  uintptr_t pageMask = ~uintptr_t{platform::kPageSize - 1};
  size_t entrySize = sizeof(uint64_t);
  /// The page tables have not yet been shown to report writes.
  bool probePending = false;
  bool trackingAvailable = true;
  bool debuggerPresent = false;
};

/// A page table that sets hold, keyed by the part of the address above the pages that it describes.
struct PageTableNode {
  uintptr_t key = 0;
  PageTableNode* next = nullptr;
};

namespace {

struct TrackerGlobals {
  EntryLock lock;
  PageTracker* tracker = nullptr;
  size_t users = 0;
  PageTrackerRange* newest = nullptr;
  size_t liveSets = 0;
  PageTrackingMode mode = PageTrackingMode::PageTables;
};

TrackerGlobals& Globals() {
  static TrackerGlobals globals;
  return globals;
}

// Read through their addresses only; their lowest byte is the status.
constinit const uint64_t gChangedEntry = kPageTracked | kPageWritten;
constinit const uint64_t gUnchangedEntry = kPageTracked;

/// Under the lock.
PageTracker* TakeUser(TrackerGlobals& globals) {
  if (!globals.tracker) {
    globals.tracker = new (std::nothrow) PageTracker;
    if (!globals.tracker) return nullptr;
  }
  ++globals.users;
  return globals.tracker;
}

/// Under the lock.
void DropUser(TrackerGlobals& globals) {
  if (globals.users == 0 || --globals.users != 0) return;
  delete globals.tracker;
  globals.tracker = nullptr;
}

void FreeRuns(PageTrackerRange& range) {
  for (PageEntryRun* run = range.runHead; run;) delete std::exchange(run, run->next);
  range.runHead = range.runTail = range.runMiddle = nullptr;
  range.runCursors.fill(nullptr);
}

}  // namespace

PageTrackingMode PageTrackingModeOf(uint32_t spare) {
  constexpr PageTrackingMode kByBit[] = {PageTrackingMode::Unchanged, PageTrackingMode::Changed, PageTrackingMode::Off,
                                         PageTrackingMode::PageTablesUnderDebugger};
  for (unsigned bit = 0; bit < std::size(kByBit); ++bit)
    if (spare & (0x10u << bit)) return kByBit[bit];
  return PageTrackingMode::PageTables;
}

void SetPageTrackingMode(PageTrackingMode mode) {
  const EntryGuard guard(Globals().lock);
  Globals().mode = mode;
}

PageTrackingMode CurrentPageTrackingMode() {
  const EntryGuard guard(Globals().lock);
  return Globals().mode;
}

const void* ChangedPageEntry() { return &gChangedEntry; }
const void* UnchangedPageEntry() { return &gUnchangedEntry; }

PageTrackerRange::~PageTrackerRange() { FreeRuns(*this); }

PageTrackerRange* CreateUserPagesHandle(PageTrackingMode mode) {
  TrackerGlobals& globals = Globals();
  const EntryGuard guard(globals.lock);
  if (!globals.tracker) return nullptr;
  auto* range = new (std::nothrow) PageTrackerRange;
  if (!range) return nullptr;
  range->buckets.reset(new (std::nothrow) PageTableNode* [PageTrackerRange::kInitialBuckets] {});
  if (!range->buckets) {
    delete range;
    return nullptr;
  }
  range->mode = mode;
  range->tracker = globals.tracker;
  range->pageMask = globals.tracker->pageMask;
  range->pageSize = globals.tracker->pageSize;
  range->entrySize = globals.tracker->entrySize;
  range->next = globals.newest;
  if (globals.newest) globals.newest->previous = range;
  globals.newest = range;
  ++globals.liveSets;
  return range;
}

PageTrackerRange* StartUserMemoryTracking() {
  TrackerGlobals& globals = Globals();
  const EntryGuard guard(globals.lock);
  if (!TakeUser(globals)) return nullptr;
  PageTrackerRange* range = nullptr;
  switch (globals.mode) {
    case PageTrackingMode::Unchanged:
    case PageTrackingMode::Changed: range = CreateUserPagesHandle(globals.mode); break;
    case PageTrackingMode::Off: break;
    case PageTrackingMode::PageTables:
    case PageTrackingMode::PageTablesUnderDebugger:
      // PENDING(device/page_tracker): sets that read the page tables, once their probe has passed
      break;
  }
  if (!range) DropUser(globals);
  return range;
}

void ReleaseUserPages(PageTrackerRange& range) {
  // Only sets that read the page tables hold any; their tables go with the page-table tracking.
  FreeRuns(range);
  range.slotCaches.fill({});
}

void EndUserMemoryTracking(PageTrackerRange* range) {
  if (!range) return;
  ReleaseUserPages(*range);
  TrackerGlobals& globals = Globals();
  const EntryGuard guard(globals.lock);
  if (range->previous) range->previous->next = range->next;
  if (range->next) range->next->previous = range->previous;
  if (globals.newest == range) globals.newest = range->next;
  --globals.liveSets;
  delete range;
  DropUser(globals);
}

size_t LookupUserPages(const void* address, size_t size, PageTrackerRange& range, unsigned slot,
                       std::span<const void*> entries) {
  if (size == 0) return 0;
  const auto start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t first = start & range.pageMask;
  const uintptr_t last = (start + (size - 1)) & range.pageMask;
  const size_t count = (last - first) / range.pageSize + 1;
  if (entries.size() < count) return count;

  const void* fixed = nullptr;
  switch (range.mode) {
    case PageTrackingMode::Unchanged: fixed = UnchangedPageEntry(); break;
    case PageTrackingMode::Changed: fixed = ChangedPageEntry(); break;
    default:
      // PENDING(device/page_tracker): the entries of the page tables, registered in the set's runs
      return 0;
  }
  for (size_t i = 0; i < count; ++i) entries[i] = fixed;
  if (slot < PageTrackerRange::kCallerSlots) range.slotCaches[slot] = {last, fixed};
  return count;
}

PageStateCounts CountUserPageStates(PageTrackerRange& range) {
  PageStateCounts counts;
  bool advanceMiddle = false;
  range.runMiddle = range.runHead;
  for (const PageEntryRun* run = range.runHead; run; run = run->next) {
    counts.total += run->count;
    for (size_t i = 0; i < run->count; ++i) {
      // The status is the lowest byte of the entry, which is stored with its low byte first.
      const uint8_t status = static_cast<uint8_t>(run->first[i * range.entrySize]);
      counts.changed += PageMayHaveChanged(status);
    }
    if (std::exchange(advanceMiddle, !advanceMiddle) && range.runMiddle) range.runMiddle = range.runMiddle->next;
  }
  return counts;
}

size_t LiveTrackingSets() {
  const EntryGuard guard(Globals().lock);
  return Globals().liveSets;
}

}  // namespace vek
