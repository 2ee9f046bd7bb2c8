#include "device/page_tracker/page_tracker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>

#include "base/entry_lock.h"
#include "hw/chip/escapes.h"
#include "platform/desktop.h"
#include "platform/display_driver.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace vek::device {

/// The process's one tracker, made by its first user and gone with its last.
struct PageTracker {
  size_t pageSize = platform::kPageSize;
  uintptr_t pageMask = ~uintptr_t{platform::kPageSize - 1};
  size_t entrySize = sizeof(uint64_t);
  /// The page tables have not yet been shown to report writes.
  bool probePending = false;
  bool trackingAvailable = true;
  bool debuggerPresent = false;
  /// The page tables are reached through the display driver on this device context.
  platform::OwnedDc display;
  /// Mapped page tables whose entries change only when a refresh asks for it; with none, no refresh is sent.
  std::atomic<size_t> staleTables = 0;
  /// The system's word that is nonzero while it is still marking live entries of pages taken away; null until a live
  /// table is mapped.
  std::atomic<const uint64_t*> liveMarking = nullptr;
};

/// A page-table page that the display driver mapped into the process, shared by every set that holds its pages.
struct PageTableRecord {
  size_t references = 0;
  uintptr_t key = 0;
  const std::byte* table = nullptr;
  /// Its entries change as the pages are written.
  bool live = false;
};

/// A record's place in one of the hashes.
struct PageTableNode {
  PageTableRecord* record = nullptr;
  PageTableNode* next = nullptr;
};

namespace {

// Each page-table page describes 512 pages of eight-byte entries: 2 MB of address space.
constexpr unsigned kRegionShift = 21;
constexpr uintptr_t kTableIndexMask = escape::kPageTableEntries - 1;
constexpr size_t kBucketLimit = 9;

struct TrackerGlobals {
  EntryLock lock;
  PageTracker* tracker = nullptr;
  size_t users = 0;
  PageTrackerRange* newest = nullptr;
  size_t liveSets = 0;
  PageTrackingMode mode = PageTrackingMode::PageTables;
  bool trackingSupported = false;
  /// Every mapped page table, by its key.
  std::unique_ptr<PageTableNode*[]> buckets;
  size_t bucketMask = PageTrackerRange::kInitialBuckets - 1;
};

TrackerGlobals& Globals() {
  static TrackerGlobals globals;
  return globals;
}

// Read through their addresses only; their lowest byte is the status.
constinit const uint64_t gChangedEntry = kPageTracked | kPageWritten;
constinit const uint64_t gUnchangedEntry = kPageTracked;

/// Sends a map or unmap request; false when the display driver refuses it.
bool SendPageTableRequest(PageTracker& tracker, escape::PageTableBlock& block) {
  const std::span<std::byte> bytes = std::as_writable_bytes(std::span(&block, 1));
  return platform::ExtEscape(tracker.display.get(), escape::kDisplayUsageEscape, bytes, bytes) > 0;
}

/// A record of the page table for `key`, mapped by the display driver; null when it cannot be. Under the lock.
PageTableRecord* MapPageTable(PageTracker& tracker, uintptr_t key) {
  escape::PageTableBlock block{.request = escape::PageTableRequest::Map,
                               .address = escape::PageEntryAddress(uint64_t{key} << kRegionShift)};
  if (!SendPageTableRequest(tracker, block) || block.address == 0) return nullptr;
  const bool live = (block.flags & escape::kPageTableLive) != 0;
  auto* record = new (std::nothrow) PageTableRecord{0, key, reinterpret_cast<const std::byte*>(block.address), live};
  if (!record) {
    escape::PageTableBlock unmap{.request = escape::PageTableRequest::Unmap, .address = block.address};
    SendPageTableRequest(tracker, unmap);
    return nullptr;
  }
  if (!live) ++tracker.staleTables;
  if (live && block.marking != 0)
    tracker.liveMarking.store(reinterpret_cast<const uint64_t*>(block.marking), std::memory_order_release);
  return record;
}

/// Has the display driver unmap the record's table, and frees the record. Under the lock.
void UnmapPageTable(PageTracker& tracker, PageTableRecord* record) {
  escape::PageTableBlock block{.request = escape::PageTableRequest::Unmap,
                               .address = reinterpret_cast<uint64_t>(record->table)};
  SendPageTableRequest(tracker, block);
  if (!record->live) --tracker.staleTables;
  delete record;
}

/// Sets the tracker up for the page tables; false where this system cannot give them.
bool SetUpPageTables(PageTracker& tracker) {
  tracker.debuggerPresent = platform::IsDebuggerPresent();
  tracker.display = platform::OwnedDc(platform::MonitorFromPoint({}, platform::MonitorFallback::Primary).deviceName);
  return tracker.display.get() != nullptr;
}

/// Under the lock.
PageTracker* TakeUser(TrackerGlobals& globals) {
  if (!globals.tracker) {
    globals.tracker = new (std::nothrow) PageTracker;
    if (!globals.tracker) return nullptr;
    globals.buckets.reset(new (std::nothrow) PageTableNode* [PageTrackerRange::kInitialBuckets] {});
    globals.bucketMask = PageTrackerRange::kInitialBuckets - 1;
    globals.trackingSupported = globals.buckets && SetUpPageTables(*globals.tracker);
    if (globals.trackingSupported) {
      globals.tracker->probePending = true;
      globals.tracker->trackingAvailable = false;
    }
  }
  ++globals.users;
  return globals.tracker;
}

/// Under the lock.
void DropUser(TrackerGlobals& globals) {
  if (globals.users == 0 || --globals.users != 0) return;
  delete globals.tracker;
  globals.tracker = nullptr;
  globals.buckets.reset();
  globals.trackingSupported = false;
}

void FreeRuns(PageTrackerRange& range) {
  for (PageEntryRun* run = range.runHead; run;) delete std::exchange(run, run->next);
  range.runHead = range.runTail = range.runMiddle = nullptr;
  range.runCursors.fill(nullptr);
}

PageTableRecord* FindRecord(PageTableNode* const* buckets, size_t mask, uintptr_t key) {
  for (const PageTableNode* node = buckets[key & mask]; node; node = node->next)
    if (node->record->key == key) return node->record;
  return nullptr;
}

/// Links the node at the head of its bucket; a bucket of nine or more makes the table four times larger.
bool InsertRecord(std::unique_ptr<PageTableNode*[]>& buckets, size_t& mask, PageTableRecord* record) {
  auto* node = new (std::nothrow) PageTableNode{record, buckets[record->key & mask]};
  if (!node) return false;
  buckets[record->key & mask] = node;
  size_t length = 0;
  for (const PageTableNode* n = node; n; n = n->next) ++length;
  if (length < kBucketLimit) return true;
  const size_t grown = mask * 4 + 3;
  std::unique_ptr<PageTableNode*[]> larger(new (std::nothrow) PageTableNode* [grown + 1] {});
  if (!larger) return true;  // Stays correct, only slower.
  for (size_t b = 0; b <= mask; ++b) {
    for (PageTableNode* n = buckets[b]; n;) {
      PageTableNode* next = n->next;
      n->next = larger[n->record->key & grown];
      larger[n->record->key & grown] = n;
      n = next;
    }
  }
  buckets = std::move(larger);
  mask = grown;
  return true;
}

void RemoveRecord(PageTableNode** buckets, size_t mask, const PageTableRecord* record) {
  for (PageTableNode** link = &buckets[record->key & mask]; *link; link = &(*link)->next) {
    if ((*link)->record == record) {
      delete std::exchange(*link, (*link)->next);
      return;
    }
  }
}

/// The record of the page table for `key`, shared through the global hash or mapped now; null when it cannot be.
PageTableRecord* AcquireRecord(TrackerGlobals& globals, PageTrackerRange& range, uintptr_t key) {
  const EntryGuard guard(globals.lock);
  PageTableRecord* record = FindRecord(globals.buckets.get(), globals.bucketMask, key);
  if (!record) {
    record = MapPageTable(*range.tracker, key);
    if (!record) return nullptr;
    if (!InsertRecord(globals.buckets, globals.bucketMask, record)) {
      UnmapPageTable(*range.tracker, record);
      return nullptr;
    }
  }
  if (!InsertRecord(range.buckets, range.bucketMask, record)) {
    if (record->references == 0) {
      RemoveRecord(globals.buckets.get(), globals.bucketMask, record);
      UnmapPageTable(*range.tracker, record);
    }
    return nullptr;
  }
  ++record->references;
  return record;
}

uintptr_t Address(const std::byte* entry) { return reinterpret_cast<uintptr_t>(entry); }
uintptr_t EndOf(const PageEntryRun& run, size_t entrySize) { return Address(run.first) + run.count * entrySize; }

/// Moves every cursor on `from` to `to`, before `from` goes.
void RetargetCursors(PageTrackerRange& range, const PageEntryRun* from, PageEntryRun* to) {
  for (PageEntryRun*& cursor : range.runCursors)
    if (cursor == from) cursor = to;
  if (range.runMiddle == from) range.runMiddle = to;
}

/// Adds the entry to the set's runs, which stay in address order with neighbours merged; the run that holds it.
PageEntryRun* AddToRuns(PageTrackerRange& range, PageEntryRun* cursor, const std::byte* entry) {
  const uintptr_t at = Address(entry);
  const size_t size = range.entrySize;
  // The last run that starts at or before the entry, or null when the entry lies before every run.
  PageEntryRun* before = cursor ? cursor : range.runMiddle ? range.runMiddle : range.runHead;
  while (before && Address(before->first) > at) before = before->previous;
  if (!before && range.runHead && Address(range.runHead->first) <= at) before = range.runHead;
  while (before && before->next && Address(before->next->first) <= at) before = before->next;

  if (before && at < EndOf(*before, size)) return before;
  PageEntryRun* after = before ? before->next : range.runHead;
  if (before && at == EndOf(*before, size)) {
    ++before->count;
    if (after && Address(after->first) == EndOf(*before, size)) {
      before->count += after->count;
      before->next = after->next;
      (after->next ? after->next->previous : range.runTail) = before;
      RetargetCursors(range, after, before);
      delete after;
    }
    return before;
  }
  if (after && at + size == Address(after->first)) {
    after->first = entry;
    ++after->count;
    return after;
  }
  auto* run = new (std::nothrow) PageEntryRun{entry, 1, after, before};
  if (!run) return nullptr;
  (before ? before->next : range.runHead) = run;
  (after ? after->previous : range.runTail) = run;
  return run;
}

/// Gathers entries of mapped page tables into runs, and has the display driver rewrite them: one request for up to
/// `kMostRefreshRuns` runs, sent when full and at the end.
class RefreshRequest {
 public:
  explicit RefreshRequest(PageTracker& tracker) : tracker_(tracker) {}

  /// Adds `count` neighbouring entries from `first`, which may reach into the next table page.
  void add(const std::byte* first, size_t count) {
    for (uintptr_t at = Address(first); count != 0;) {
      const uint64_t table = at & ~uintptr_t{kTableBytes - 1};
      const auto index = static_cast<uint32_t>((at - table) / sizeof(uint64_t));
      const auto taken = static_cast<uint32_t>(std::min<size_t>(count, escape::kPageTableEntries - index));
      append(table, index, taken);
      at += taken * sizeof(uint64_t);
      count -= taken;
    }
  }

  /// Sends what is left; false when the display driver refused any part, so that some entries may be stale.
  bool finish() {
    if (block_.head.runs != 0) send();
    return ok_;
  }

 private:
  static constexpr size_t kTableBytes = escape::kPageTableEntries * sizeof(uint64_t);

  void append(uint64_t table, uint32_t index, uint32_t count) {
    if (block_.head.runs != 0) {
      escape::PageTableRun& last = block_.runs[block_.head.runs - 1];
      // Entries are asked for mostly in order: the next page of a draw's array, or the same page again.
      if (last.table == table && index >= last.first && index <= last.first + last.count) {
        last.count = std::max(last.first + last.count, index + count) - last.first;
        return;
      }
    }
    if (block_.head.runs == escape::kMostRefreshRuns) send();
    block_.runs[block_.head.runs++] = {.table = table, .first = index, .count = count};
  }

  void send() {
    const size_t size = sizeof block_.head + block_.head.runs * sizeof(escape::PageTableRun);
    const std::span<const std::byte> bytes = std::as_bytes(std::span(&block_, 1)).first(size);
    ok_ &= platform::ExtEscape(tracker_.display.get(), escape::kDisplayUsageEscape, bytes, {}) > 0;
    block_.head.runs = 0;
  }

  struct Block {
    escape::PageTableRefreshBlock head;
    std::array<escape::PageTableRun, escape::kMostRefreshRuns> runs;
  };
  static_assert(offsetof(Block, runs) == sizeof(escape::PageTableRefreshBlock));

  PageTracker& tracker_;
  Block block_;
  bool ok_ = true;
};

bool IsFixedEntry(const void* entry) { return entry == &gChangedEntry || entry == &gUnchangedEntry; }

uint8_t StatusOf(const void* entry) { return *static_cast<const volatile uint8_t*>(entry); }

/// Shows that a page written after its lookup reads changed, and an untouched one does not.
bool ProbePageTables(PageTrackerRange& range) {
  const size_t page = range.pageSize;
  const std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[4 * page - 1]);
  if (!buffer) return false;
  const uintptr_t boundary = ((reinterpret_cast<uintptr_t>(buffer.get()) + page - 1) & range.pageMask) + page;
  auto* const probe = reinterpret_cast<volatile std::byte*>(boundary);
  probe[0] = std::byte{1};
  const void* entry = nullptr;
  if (LookupUserPages(reinterpret_cast<const void*>(boundary + 123), 1, range, 0, {&entry, 1}) != 1) return false;
  if (IsFixedEntry(entry) || !RefreshUserPageStates(range, {&entry, 1})) return false;
  const bool cleanFirst = !PageMayHaveChanged(StatusOf(entry));
  probe[123] = std::byte{2};
  if (!RefreshUserPageStates(range, {&entry, 1})) return false;
  const bool writtenAfter = (StatusOf(entry) & kPageStateMask) == kPageStateMask;
  return cleanFirst && writtenAfter;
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

namespace {

/// Unlinks the set and frees it; its user stays taken. Under the lock.
void DestroySet(TrackerGlobals& globals, PageTrackerRange* range) {
  if (range->previous) range->previous->next = range->next;
  if (range->next) range->next->previous = range->previous;
  if (globals.newest == range) globals.newest = range->next;
  --globals.liveSets;
  delete range;
}

/// A set that reads the page tables, once they have been shown to work; null where they do not. Under the lock.
PageTrackerRange* StartPageTableSet(TrackerGlobals& globals, bool underDebugger) {
  PageTracker& tracker = *globals.tracker;
  if (underDebugger) tracker.debuggerPresent = false;
  if (tracker.debuggerPresent || !globals.trackingSupported) return nullptr;
  if (!tracker.probePending)
    return tracker.trackingAvailable ? CreateUserPagesHandle(PageTrackingMode::PageTables) : nullptr;
  tracker.probePending = false;
  PageTrackerRange* range = CreateUserPagesHandle(PageTrackingMode::PageTables);
  if (!range) return nullptr;
  tracker.trackingAvailable = ProbePageTables(*range);
  ReleaseUserPages(*range);
  if (tracker.trackingAvailable) return range;
  DestroySet(globals, range);
  return nullptr;
}

}  // namespace

PageTrackerRange* StartUserMemoryTracking() {
  TrackerGlobals& globals = Globals();
  const EntryGuard guard(globals.lock);
  if (!TakeUser(globals)) return nullptr;
  PageTrackerRange* range = nullptr;
  switch (globals.mode) {
    case PageTrackingMode::Unchanged:
    case PageTrackingMode::Changed: range = CreateUserPagesHandle(globals.mode); break;
    case PageTrackingMode::Off: break;
    case PageTrackingMode::PageTables: range = StartPageTableSet(globals, false); break;
    case PageTrackingMode::PageTablesUnderDebugger: range = StartPageTableSet(globals, true); break;
  }
  if (!range) DropUser(globals);
  return range;
}

void ReleaseUserPages(PageTrackerRange& range) {
  TrackerGlobals& globals = Globals();
  {
    const EntryGuard guard(globals.lock);
    for (size_t b = 0; range.buckets && b <= range.bucketMask; ++b) {
      for (PageTableNode* node = std::exchange(range.buckets[b], nullptr); node;) {
        PageTableRecord* record = node->record;
        delete std::exchange(node, node->next);
        if (--record->references != 0) continue;
        // A set caches entries only of the tables that it holds, and its caches are its own thread's: a table that
        // no set holds now is named by no cache but this set's, which are cleared below.
        RemoveRecord(globals.buckets.get(), globals.bucketMask, record);
        UnmapPageTable(*range.tracker, record);
      }
    }
  }
  FreeRuns(range);
  range.slotCaches.fill({});
}

void EndUserMemoryTracking(PageTrackerRange* range) {
  if (!range) return;
  ReleaseUserPages(*range);
  TrackerGlobals& globals = Globals();
  const EntryGuard guard(globals.lock);
  DestroySet(globals, range);
  DropUser(globals);
}

namespace {

/// The entry of one page in a set that reads the page tables, registered in its runs.
const void* PageTableEntryOf(PageTrackerRange& range, unsigned slot, uintptr_t page) {
  PageTrackerRange::SlotCache* cache = slot < PageTrackerRange::kCallerSlots ? &range.slotCaches[slot] : nullptr;
  if (cache && cache->entry && cache->page == page) return cache->entry;
  const uintptr_t key = page >> kRegionShift;
  PageTableRecord* record = FindRecord(range.buckets.get(), range.bucketMask, key);
  if (!record) record = AcquireRecord(Globals(), range, key);
  if (!record) return ChangedPageEntry();
  const std::byte* entry = record->table + ((page / range.pageSize) & kTableIndexMask) * range.entrySize;
  PageEntryRun* cursor = cache ? range.runCursors[slot] : nullptr;
  PageEntryRun* run = AddToRuns(range, cursor, entry);
  if (!run) return ChangedPageEntry();
  if (cache) {
    range.runCursors[slot] = run;
    *cache = {page, entry};
  }
  return entry;
}

}  // namespace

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
    case PageTrackingMode::PageTables:
      for (size_t i = 0; i < count; ++i) entries[i] = PageTableEntryOf(range, slot, first + i * range.pageSize);
      return count;
    default: return 0;
  }
  for (size_t i = 0; i < count; ++i) entries[i] = fixed;
  if (slot < PageTrackerRange::kCallerSlots) range.slotCaches[slot] = {last, fixed};
  return count;
}

namespace {

/// Whether the set's entries may be stale until a refresh.
bool NeedsRefresh(const PageTrackerRange& range) {
  return range.mode == PageTrackingMode::PageTables && range.tracker->staleTables.load(std::memory_order_relaxed) != 0;
}

/// How long a reader waits for the system to finish marking pages taken away before it treats every page as written.
constexpr auto kLongestMarkingWait = std::chrono::milliseconds(100);

/// Whether the live entries show every unmap, discard and move that returned before this call. The marking word is
/// set only for the moment between taking a notice and writing its marks, so the wait is rare and short.
bool LiveMarksWritten(const PageTracker& tracker) {
  const uint64_t* marking = tracker.liveMarking.load(std::memory_order_acquire);
  if (!marking || __atomic_load_n(marking, __ATOMIC_ACQUIRE) == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + kLongestMarkingWait;
  while (__atomic_load_n(marking, __ATOMIC_ACQUIRE) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

bool RefreshUserPageStates(PageTrackerRange& range, std::span<const void* const> entries) {
  if (range.mode == PageTrackingMode::PageTables && !LiveMarksWritten(*range.tracker)) return false;
  if (!NeedsRefresh(range)) return true;
  RefreshRequest request(*range.tracker);
  // A page that reads written is hashed again whatever it holds, so only a status that reads clean can mislead.
  for (const void* entry : entries)
    if (!IsFixedEntry(entry) && !PageMayHaveChanged(StatusOf(entry)))
      request.add(static_cast<const std::byte*>(entry), 1);
  return request.finish();
}

PageStateCounts CountUserPageStates(PageTrackerRange& range) {
  PageStateCounts counts;
  bool fresh = range.mode != PageTrackingMode::PageTables || !range.runHead || LiveMarksWritten(*range.tracker);
  if (fresh && range.runHead && NeedsRefresh(range)) {
    RefreshRequest request(*range.tracker);
    for (const PageEntryRun* run = range.runHead; run; run = run->next) request.add(run->first, run->count);
    fresh = request.finish();
  }
  bool advanceMiddle = false;
  range.runMiddle = range.runHead;
  for (const PageEntryRun* run = range.runHead; run; run = run->next) {
    counts.total += run->count;
    for (size_t i = 0; fresh && i < run->count; ++i) {
      // The status is the lowest byte of the entry, which is stored with its low byte first.
      const uint8_t status = static_cast<uint8_t>(run->first[i * range.entrySize]);
      counts.changed += PageMayHaveChanged(status);
    }
    if (std::exchange(advanceMiddle, !advanceMiddle) && range.runMiddle) range.runMiddle = range.runMiddle->next;
  }
  // Entries that could not be brought up to date count as changed.
  if (!fresh) counts.changed = counts.total;
  return counts;
}

size_t LiveTrackingSets() {
  const EntryGuard guard(Globals().lock);
  return Globals().liveSets;
}

}  // namespace vek::device
