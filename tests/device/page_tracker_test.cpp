// The page tracker's sets in the modes that need no page tables.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "device/page_tracker/page_tracker.h"
#include "hw/chip/escapes.h"
#include "kernel/kernel_driver.h"
#include "platform/memory.h"
#include "platform/written_pages.h"

namespace vek::test {

using device::PageStateCounts;
using device::PageTrackerRange;
using device::PageTrackingMode;

namespace {

using kernel::KernelDriver;

// Each test chooses a tracking mode and ends the sets that it starts. The mode and the list of
// live sets outlast a test, so the teardown puts the mode back and fails a test that left a set
// behind.
class PageTracker : public testing::Test {
 protected:
  void TearDown() override {
    device::SetPageTrackingMode(PageTrackingMode::PageTables);
    EXPECT_EQ(device::LiveTrackingSets(), 0u);
  }

  // Reads the entry's first byte at this moment and asks for no refresh. On a little-endian
  // machine that is the low byte of an 8-byte page table entry, and PageMayHaveChanged judges by
  // it alone.
  static uint8_t StatusOf(const void* entry) { return *static_cast<const uint8_t*>(entry); }
  static uint64_t Counter(const char* name) { return KernelDriver::Instance().counter(name); }
};

// Only bits 0x10, 0x20, 0x40 and 0x80 choose here, and the lowest one set wins: 0x30 has both 0x10
// and 0x20 and gives Unchanged. Bits outside them, such as 0x8 and 0x100, leave the default,
// PageTables.
TEST_F(PageTracker, TheLowestDiagnosticBitChoosesTheMode) {
  constexpr struct {
    uint32_t spare;
    PageTrackingMode mode;
  } kCases[] = {
      {0, PageTrackingMode::PageTables},
      {0x8 | 0x100, PageTrackingMode::PageTables},
      {0x10, PageTrackingMode::Unchanged},
      {0x20, PageTrackingMode::Changed},
      {0x30, PageTrackingMode::Unchanged},
      {0x40 | 0x80, PageTrackingMode::Off},
      {0x80, PageTrackingMode::PageTablesUnderDebugger},
  };
  for (const auto& c : kCases) EXPECT_EQ(device::PageTrackingModeOf(c.spare), c.mode) << std::hex << c.spare;
}

TEST_F(PageTracker, EachModeGivesASetOrNone) {
  // Whether this system can report written pages decides what the two modes that read page tables
  // must give, so the expectation is worked out at run time rather than written into the cases.
  const bool tables = platform::WrittenPagesSupported();
  constexpr struct {
    PageTrackingMode mode;
    bool givesSet;
  } kCases[] = {
      {PageTrackingMode::Unchanged, true},
      {PageTrackingMode::Changed, true},
      {PageTrackingMode::Off, false},
      {PageTrackingMode::PageTables, true},
      {PageTrackingMode::PageTablesUnderDebugger, true},
  };
  for (const auto& c : kCases) {
    device::SetPageTrackingMode(c.mode);
    PageTrackerRange* range = device::StartUserMemoryTracking();
    const bool readsTables =
        c.mode == PageTrackingMode::PageTables || c.mode == PageTrackingMode::PageTablesUnderDebugger;
    // Unchanged and Changed need nothing of the system and give a set everywhere, and Off gives
    // none. The page table modes give one just where written pages are supported: without support,
    // PageTables expects null though its row says true.
    EXPECT_EQ(range != nullptr, c.givesSet && (tables || !readsTables)) << static_cast<int>(c.mode);
    if (range) {
      // The tag is compared by its first four characters with an explicit length, so nothing here
      // relies on a terminator after them.
      EXPECT_EQ(std::string(range->tag.data(), 4), "DPD_");
      EXPECT_EQ(range->pageSize, 4096u);
      // A mask of 1023 means 1024 buckets at the start. ABucketOfNineGrowsTheSetsTable builds its
      // colliding addresses on that number.
      EXPECT_EQ(range->bucketMask, 1023u);
    }
    // Also reached with null, in Off mode or without system support, so ending no set has to be
    // allowed.
    device::EndUserMemoryTracking(range);
  }
}

// The live sets form one doubly linked list whose head has no previous set. A new set goes in at
// the head, and both sets point to the same tracker.
TEST_F(PageTracker, SetsAreListedNewestFirst) {
  device::SetPageTrackingMode(PageTrackingMode::Changed);
  PageTrackerRange* first = device::StartUserMemoryTracking();
  PageTrackerRange* second = device::StartUserMemoryTracking();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(first->previous, second);
  EXPECT_EQ(second->previous, nullptr);
  EXPECT_EQ(first->tracker, second->tracker);
  // Ends the head while an older set lives on: the older one becomes the head, so its link back
  // must be cleared and not left pointing at the ended set.
  device::EndUserMemoryTracking(second);
  EXPECT_EQ(first->previous, nullptr);
  EXPECT_EQ(device::LiveTrackingSets(), 1u);
  device::EndUserMemoryTracking(first);
}

// The page count depends on where the range starts as well as on its size. Two bytes from
// kBoundary - 1 touch 2 pages; 3 * 4096 bytes from kBoundary + 100 end 100 bytes into a fourth
// page and touch 4. An empty range touches none. The addresses serve as numbers only: the test
// never reads or writes there.
TEST_F(PageTracker, ALookupGivesOneEntryForEveryPageThatTheRangeTouches) {
  constexpr uintptr_t kBoundary = 0x10000;
  constexpr struct {
    uintptr_t start;
    size_t size;
    size_t pages;
  } kCases[] = {
      {kBoundary, 1, 1},           {kBoundary, 4096, 1},           {kBoundary, 4097, 2}, {kBoundary - 1, 2, 2},
      {kBoundary + 4095, 4097, 2}, {kBoundary + 100, 3 * 4096, 4}, {kBoundary, 0, 0},
  };
  for (const PageTrackingMode mode : {PageTrackingMode::Unchanged, PageTrackingMode::Changed}) {
    device::SetPageTrackingMode(mode);
    PageTrackerRange* range = device::StartUserMemoryTracking();
    ASSERT_NE(range, nullptr);
    // The two values differ only in bit 0x40, so that bit is what makes PageMayHaveChanged answer
    // differently for them.
    const uint8_t status = mode == PageTrackingMode::Changed ? 0x41 : 0x01;
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.size);
      const void* address = reinterpret_cast<const void*>(c.start);
      // Eight places are more than the longest case needs, which is 4, so the loop below can see
      // that those past the count stay null.
      std::vector<const void*> entries(8, nullptr);
      // Room for one entry only. The return value is still the full count, so a caller can tell
      // from it that the array was too short.
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 0, {entries.data(), 1}), c.pages);
      // Too short an array is not written at all.
      EXPECT_TRUE(c.pages <= 1 || entries[0] == nullptr);
      // With no array at all the call just counts, which lets a caller learn the size to provide.
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 1, {}), c.pages);
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 2, entries), c.pages);
      for (size_t i = 0; i < 8; ++i) {
        if (i < c.pages) {
          ASSERT_NE(entries[i], nullptr);
          EXPECT_EQ(StatusOf(entries[i]), status);
          EXPECT_EQ(device::PageMayHaveChanged(StatusOf(entries[i])), mode == PageTrackingMode::Changed);
        } else {
          EXPECT_EQ(entries[i], nullptr);
        }
      }
    }
    // The fixed entries are not the set's own, so it counts none of them.
    const PageStateCounts counts = device::CountUserPageStates(*range);
    EXPECT_EQ(counts.total, 0u);
    EXPECT_EQ(counts.changed, 0u);
    device::EndUserMemoryTracking(range);
  }
}

/// How the stand-in keeps its page tables: live, or brought up to date from the system's page map by a refresh.
enum class Road { Live, PageMap };

/// Sets that read the page tables, over memory of the test's own.
class PageTableSets : public PageTracker {
 protected:
  static constexpr size_t kPage = platform::kPageSize;

  // Names the road that SetUp prepares. It is asked there and not in a constructor, because a
  // parameterised or derived fixture answers through its override.
  virtual Road road() const = 0;

  void SetUp() override {
    const Road chosen = road();
    // The page map road needs written pages to be reported at all; the live road needs the live
    // kind as well. After a skip googletest still runs TearDown, with `range` null.
    if (!platform::WrittenPagesSupported() || (chosen == Road::Live && !platform::LiveWrittenPagesSupported()))
      GTEST_SKIP() << "this system cannot report written pages so";
    // Chosen before the set is started, so that any table mapped for the set is kept in the way
    // the test wants.
    KernelDriver::Instance().preferPageMapForPageTables(chosen == Road::PageMap);
    device::SetPageTrackingMode(PageTrackingMode::PageTables);
    range = device::StartUserMemoryTracking();
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(range->mode, PageTrackingMode::PageTables);
  }

  void TearDown() override {
    // Ending the set must let go of its page tables, so this comes before the count of mapped
    // tables is checked. The road preference belongs to the one driver instance of the process and
    // is put back for later tests.
    device::EndUserMemoryTracking(range);
    EXPECT_EQ(KernelDriver::Instance().mappedPageTables(), 0u);
    KernelDriver::Instance().preferPageMapForPageTables(false);
    PageTracker::TearDown();
  }

  // Valid for indexes 0 to 15, the pages that `memory` has.
  std::byte* page(size_t index) const { return memory.data() + index * kPage; }

  /// The entries of pages [first, first + count), looked up through slot 0.
  std::vector<const void*> lookUp(size_t first, size_t count, unsigned slot = 0) {
    std::vector<const void*> entries(count);
    EXPECT_EQ(LookupUserPages(page(first), count * kPage, *range, slot, entries), count);
    return entries;
  }

  /// Whether each entry reads changed, once the page tables were written anew.
  std::vector<bool> changed(const std::vector<const void*>& entries) {
    // Called for its effect, not for its counts: it brings the whole set's entries up to date. A
    // test that wants to see entries as they stand must read them with StatusOf or ReadNow
    // instead.
    device::CountUserPageStates(*range);
    std::vector<bool> result;
    for (const void* entry : entries) result.push_back(device::PageMayHaveChanged(StatusOf(entry)));
    return result;
  }

  // A page here reads changed until it has been touched, so tests write to a page before looking
  // it up when they need it to start out clean.
  platform::Pages memory{16 * kPage};
  PageTrackerRange* range = nullptr;
};

// Runs each of its tests once for either road, so what they expect must hold both for marks made
// at once and for marks fetched by a refresh.
class PageTables : public PageTableSets, public testing::WithParamInterface<Road> {
 protected:
  Road road() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Roads, PageTables, testing::Values(Road::Live, Road::PageMap),
                         [](const auto& info) { return info.param == Road::Live ? "Live" : "PageMap"; });

// For tests that need entries to stay stale until a refresh, or that count the reads of the page
// map.
class PageMapTables : public PageTableSets {
 protected:
  Road road() const override { return Road::PageMap; }
};

// For tests that need a write to show in the entry with no refresh; skipped where the system has
// no live reports.
class LiveTables : public PageTableSets {
 protected:
  Road road() const override { return Road::Live; }
};

TEST_P(PageTables, CountsThePagesOfARangeAndFillsNothingWithoutRoom) {
  // Starts at page 4 so that the cases with negative offsets still fall in the test's own memory:
  // -4096 is the start of page 3, and -1 with size 2 touches pages 3 and 4.
  const auto base = reinterpret_cast<uintptr_t>(page(4));
  constexpr struct {
    intptr_t offset;
    size_t size;
    size_t pages;
  } kCases[] = {
      {0, 1, 1}, {0, 4097, 2}, {-4096, 4096, 1}, {-1, 2, 2}, {100, 2 * 4096, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    const void* address = reinterpret_cast<const void*>(base + c.offset);
    EXPECT_EQ(LookupUserPages(address, c.size, *range, 0, {}), c.pages);
    std::vector<const void*> entries(4, nullptr);
    EXPECT_EQ(LookupUserPages(address, c.size, *range, 1, entries), c.pages);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i] != nullptr, i < c.pages);
    // Neighbouring pages have neighbouring entries.
    for (size_t i = 1; i < c.pages; ++i)
      EXPECT_EQ(static_cast<const std::byte*>(entries[i]) - static_cast<const std::byte*>(entries[i - 1]), 8);
  }
  // Pages 3 to 6 were asked about, and they make one run.
  EXPECT_EQ(CountUserPageStates(*range).total, 4u);
  // One run is both head and tail. The cases ask for 1 + 2 + 1 + 2 + 3 = 9 pages in overlapping
  // pieces, yet page 3 and pages 4 to 6 are counted once each and joined.
  EXPECT_EQ(range->runHead, range->runTail);
}

TEST_P(PageTables, AStoreACopyOrASystemCallMarksItsPageAlone) {
  // Touches the pages before the lookup. Left untouched they would read changed from the start,
  // and the later writes could not be told apart.
  for (size_t i = 0; i < 6; ++i) *page(i) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 6);
  EXPECT_EQ(changed(entries), std::vector<bool>(6, false));

  *page(0) = std::byte{2};
  const char text[] = "written";
  std::memcpy(page(2), text, sizeof text);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  ASSERT_EQ(write(pipes[1], text, sizeof text), static_cast<ssize_t>(sizeof text));
  // Here the kernel writes into page 4 on the program's behalf. No store of the test touches that
  // page, yet it must be marked like the others.
  ASSERT_EQ(read(pipes[0], page(4) + 100, sizeof text), static_cast<ssize_t>(sizeof text));
  close(pipes[0]);
  close(pipes[1]);
  EXPECT_EQ(changed(entries), (std::vector<bool>{true, false, true, false, true, false}));
  // Counting again gives the same 3 changed pages: neither a count nor a read of the entries
  // clears a mark.
  const PageStateCounts counts = device::CountUserPageStates(*range);
  EXPECT_EQ(counts.total, 6u);
  EXPECT_EQ(counts.changed, 3u);
}

// Page 0 has never been touched and the file page is a shared mapping, so neither may pass as
// unchanged, even though the file page was written before its lookup just as page 1 was. Page 1,
// private and already written, is the one that reads clean.
TEST_P(PageTables, UntouchedPagesAndFilePagesReadChanged) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Gives the empty file one page of length. A store to a mapped page wholly past the end of its
  // file raises SIGBUS.
  ASSERT_EQ(ftruncate(fileno(file), kPage), 0);
  void* mapped = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  static_cast<volatile char*>(mapped)[0] = 1;
  *page(1) = std::byte{1};
  std::vector<const void*> entries = lookUp(0, 2);
  const void* fileEntry = nullptr;
  ASSERT_EQ(LookupUserPages(mapped, 1, *range, 1, {&fileEntry, 1}), 1u);
  entries.push_back(fileEntry);
  EXPECT_EQ(changed(entries), (std::vector<bool>{true, false, true}));
  // The set lets go of the pages before the mapping goes, so it keeps no entry for memory that is
  // no longer there.
  device::ReleaseUserPages(*range);
  munmap(mapped, kPage);
  std::fclose(file);
}

// Two sets that look up the same page get the same entry address, from one mapped table. The table
// stays while either set holds it.
TEST_P(PageTables, SetsShareAPageTableUntilTheLastLetsItGo) {
  *page(0) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 1);
  PageTrackerRange* other = device::StartUserMemoryTracking();
  ASSERT_NE(other, nullptr);
  const void* shared = nullptr;
  ASSERT_EQ(LookupUserPages(page(0), 1, *other, 3, {&shared, 1}), 1u);
  EXPECT_EQ(shared, entries[0]);
  EXPECT_EQ(KernelDriver::Instance().mappedPageTables(), 1u);

  // Drops this set's hold only. The other set must still find page 0 clean, and then see the write
  // that follows.
  device::ReleaseUserPages(*range);
  EXPECT_EQ(KernelDriver::Instance().mappedPageTables(), 1u);
  const PageStateCounts counts = device::CountUserPageStates(*other);
  EXPECT_EQ(counts.total, 1u);
  EXPECT_EQ(counts.changed, 0u);
  *page(0) = std::byte{2};
  EXPECT_EQ(CountUserPageStates(*other).changed, 1u);
  // The last holder goes, so the count of mapped tables falls to 0 although `range` itself is
  // still live.
  device::EndUserMemoryTracking(other);
  EXPECT_EQ(KernelDriver::Instance().mappedPageTables(), 0u);
}

TEST_P(PageTables, ASetOnAnotherThreadThatLetsGoOfItsOwnTableLeavesThisSetsLookupsAlone) {
  *page(0) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 1);
  // The other set's page lies in a region of its own, so its table goes with it. Flags that order nothing, so that
  // a sanitizer sees any write of the other thread to this set's caches as a race with the lookups.
  std::atomic<bool> done = false;
  std::thread other([&] {
    PageTrackerRange* set = device::StartUserMemoryTracking();
    const void* entry = nullptr;
    // The address is 48 GiB, used as a number and never read. One page table covers 512 pages of
    // 4096 bytes, 2 MiB, so the shift by 21 puts this page at the start of a table's region.
    if (set) LookupUserPages(reinterpret_cast<const void*>(uintptr_t{0x6000} << 21), 1, *set, 0, {&entry, 1});
    device::EndUserMemoryTracking(set);
    done.store(true, std::memory_order_relaxed);
  });
  bool same = true;
  for (bool last = false; !last;) {
    // Read before the lookup, not after it: once the flag is seen set, the body still does one
    // more lookup, so at least one falls after the other set has ended.
    last = done.load(std::memory_order_relaxed);
    same = same && lookUp(0, 1) == entries;
  }
  other.join();
  EXPECT_TRUE(same);
  EXPECT_EQ(KernelDriver::Instance().mappedPageTables(), 1u);
}

TEST_P(PageTables, ABucketOfNineGrowsTheSetsTable) {
  // Regions 1024 page tables apart share a bucket. Nothing is mapped there, so their pages read changed.
  constexpr uintptr_t kBase = uintptr_t{0x6000} << 21;
  for (uintptr_t i = 0; i < 9; ++i) {
    const void* entry = nullptr;
    ASSERT_EQ(LookupUserPages(reinterpret_cast<const void*>(kBase + (i << 31)), 1, *range, 0, {&entry, 1}), 1u);
    EXPECT_TRUE(device::PageMayHaveChanged(StatusOf(entry)));
    // The first eight regions fit in the bucket and leave the mask at 1023; the ninth makes the
    // table four times as large, with a mask of 4095.
    EXPECT_EQ(range->bucketMask, i < 8 ? 1023u : 4095u);
  }
  // All nine pages are still counted after the growth, so moving to the larger table lost none of
  // them.
  EXPECT_EQ(CountUserPageStates(*range).changed, 9u);
}

TEST_F(PageMapTables, ARefreshRewritesTheEntriesItIsGivenAndNoOthers) {
  for (size_t i = 0; i < 6; ++i) *page(i) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 6);
  ASSERT_TRUE(RefreshUserPageStates(*range, entries));
  *page(1) = std::byte{2};
  *page(4) = std::byte{2};
  // Reads two entries as they stand. The fixture's changed() would not do here, since its count
  // refreshes the whole set and would hide that page 4 was left out.
  const auto reads = [](const std::vector<const void*>& some) {
    return std::vector<bool>{device::PageMayHaveChanged(StatusOf(some[0])),
                             device::PageMayHaveChanged(StatusOf(some[1]))};
  };
  // Pages 0 to 2 are brought up to date, page 4 keeps what it last said.
  ASSERT_TRUE(RefreshUserPageStates(*range, {entries.data(), 3}));
  EXPECT_EQ(reads({entries[1], entries[4]}), (std::vector<bool>{true, false}));
  ASSERT_TRUE(RefreshUserPageStates(*range, {&entries[4], 1}));
  EXPECT_EQ(reads({entries[1], entries[4]}), (std::vector<bool>{true, true}));
  // The fixed entries are no page table's, and are passed by.
  const void* fixed[] = {device::ChangedPageEntry(), device::UnchangedPageEntry(), entries[0]};
  // Passing the fixed entries on as if they lay in a page table would be recorded as a fault,
  // which the next check looks for.
  EXPECT_TRUE(RefreshUserPageStates(*range, fixed));
  EXPECT_EQ(Counter("faults"), 0u);
}

// A refresh sorts what it is given, drops repeats and reads nearby pages together. Pages 150, 0,
// 40 and 151 become 0 with 40 and 150 with 151, so 2 reads: the step of 40 pages is read across,
// the step of 110 is not.
TEST_F(PageMapTables, NeighbouringPagesShareOneReadOfThePageMap) {
  platform::Pages wide(200 * kPage);
  ASSERT_TRUE(wide);
  // Written before any of its tables is mapped, so that every page reads clean from then on.
  std::memset(wide.data(), 1, wide.size());
  const struct {
    std::vector<size_t> pages;
    uint64_t reads;
  } kCases[] = {
      {{0, 1, 2}, 1}, {{2, 0, 1, 2}, 1},  // Out of order and again: one run.
      {{0, 40}, 1},   {{0, 150}, 2},     {{150, 0, 40, 151}, 2},
  };
  for (const auto& c : kCases) {
    std::vector<const void*> entries;
    for (const size_t p : c.pages) {
      const void* entry = nullptr;
      // One lookup per page, so that the entries keep the order and the repeats of the case.
      ASSERT_EQ(LookupUserPages(wide.data() + p * kPage, 1, *range, 0, {&entry, 1}), 1u);
      entries.push_back(entry);
    }
    // Only entries that read clean are asked about.
    for (const void* entry : entries) ASSERT_FALSE(device::PageMayHaveChanged(StatusOf(entry)));
    // Taken after the lookups, so that the difference holds the reads of the refresh alone.
    const uint64_t before = Counter("pageMapReads");
    ASSERT_TRUE(RefreshUserPageStates(*range, entries));
    EXPECT_EQ(Counter("pageMapReads") - before, c.reads) << entries.size() << " entries";
  }
  // `wide` is unmapped when the test body ends, before TearDown ends the set, so the set has to
  // give up these pages here.
  device::ReleaseUserPages(*range);
}

// When the kernel refuses, the entries can no longer be believed. The refresh returns false and
// the page counts as changed, which costs a caller a needless reread at worst, where a stale clean
// entry would hide new bytes.
TEST_F(PageMapTables, ARefusedRefreshLeavesEveryPageChanged) {
  *page(0) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 1);
  EXPECT_EQ(CountUserPageStates(*range).changed, 0u);
  KernelDriver::Instance().refusePageTables(true);
  *page(0) = std::byte{2};
  EXPECT_FALSE(RefreshUserPageStates(*range, entries));
  EXPECT_EQ(CountUserPageStates(*range).changed, 1u);
  // The refusal is a setting of the process's one driver, so it would carry over into later tests.
  KernelDriver::Instance().refusePageTables(false);
}

TEST_F(PageMapTables, AMalformedRefreshIsRefusedAndRewritesNothing) {
  *page(0) = std::byte{1};
  const std::vector<const void*> entries = lookUp(0, 1);
  EXPECT_EQ(CountUserPageStates(*range).changed, 0u);
  *page(0) = std::byte{2};
  // A page table fills one page and its entries are 8 bytes each: rounding the entry's address
  // down gives the table, and the distance from there divided by 8 gives the index, 0 to 511.
  const auto table = reinterpret_cast<uintptr_t>(entries[0]) & ~uintptr_t{kPage - 1};
  const auto index = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(entries[0]) - table) / 8);
  // Has room for one run more than a request may carry, so that the case with too many runs is
  // refused for its count and not for being short.
  struct Request {
    escape::PageTableRefreshBlock head;
    escape::PageTableRun runs[escape::kMostRefreshRuns + 1];
  };
  const auto oneRun = [&](escape::PageTableRun run) {
    Request request{.head = {.runs = 1}, .runs = {run}};
    return request;
  };
  // The exact length of a request with one run. The cases that pass it are wrong only in the run
  // itself, and one byte less cuts that run off.
  constexpr size_t kOneRun = sizeof(escape::PageTableRefreshBlock) + sizeof(escape::PageTableRun);
  // Each row breaks one rule. A table has 512 entries, so a run of 2 from index 511 would end at
  // 513, and index 512 lies outside even for a single entry.
  const struct {
    const char* what;
    Request request;
    size_t size;
  } kCases[] = {
      {"no runs", Request{.head = {.runs = 0}}, sizeof(Request)},
      {"too many runs", Request{.head = {.runs = escape::kMostRefreshRuns + 1}}, sizeof(Request)},
      {"shorter than its runs", oneRun({table, index, 1}), kOneRun - 1},
      {"a table not mapped", oneRun({table + 64 * kPage, index, 1}), kOneRun},
      {"no entries", oneRun({table, index, 0}), kOneRun},
      {"past the table's end", oneRun({table, 511, 2}), kOneRun},
      {"an index past the table", oneRun({table, 512, 1}), kOneRun},
  };
  KernelDriver& driver = KernelDriver::Instance();
  for (const auto& c : kCases) {
    const uint64_t faults = Counter("faults");
    const auto bytes = std::as_bytes(std::span(&c.request, 1)).first(c.size);
    // A refusal shows in three ways: the result is 0, exactly one fault is added, and the entry
    // still reads clean. Page 0 was written beforehand, so any rewrite of the entry would turn it
    // to changed.
    EXPECT_EQ(driver.escape(0, escape::kDisplayUsageEscape, bytes, {}), 0) << c.what;
    EXPECT_EQ(Counter("faults"), faults + 1) << c.what;
    EXPECT_FALSE(device::PageMayHaveChanged(StatusOf(entries[0]))) << c.what;
  }
  // The faults above were provoked on purpose; left in place they would fail a later test that
  // expects the counter to be 0.
  KernelDriver::Instance().clearFaults();
  const Request good = oneRun({table, index, 1});
  // The same form with a valid run succeeds and marks the page, which shows that the rows above
  // were refused for what each got wrong.
  EXPECT_EQ(driver.escape(0, escape::kDisplayUsageEscape, std::as_bytes(std::span(&good, 1)).first(kOneRun), {}), 1);
  EXPECT_TRUE(device::PageMayHaveChanged(StatusOf(entries[0])));
}

/// Whether each entry reads changed now, with no refresh.
std::vector<bool> ReadNow(const std::vector<const void*>& entries) {
  std::vector<bool> result;
  for (const void* entry : entries) result.push_back(device::PageMayHaveChanged(*static_cast<const uint8_t*>(entry)));
  return result;
}

/// `count` fresh private pages of ones at `base`, looked up into `entries`, none of which reads changed yet. The
/// caller releases the range's pages and unmaps them.
void MapOwnPages(PageTrackerRange& range, size_t count, std::byte*& base, std::vector<const void*>& entries) {
  const size_t size = count * platform::kPageSize;
  base = static_cast<std::byte*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // A fatal assertion leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_NE(base, MAP_FAILED);
  // Puts real memory behind each page before the lookup, without which the entries would read
  // changed and the check at the end would fail.
  std::memset(base, 1, size);
  entries.assign(count, nullptr);
  ASSERT_EQ(LookupUserPages(base, size, range, 0, entries), count);
  ASSERT_EQ(ReadNow(entries), std::vector<bool>(count, false));
}

TEST_F(LiveTables, AWriteShowsBeforeTheWriterGoesOnWithNoRefreshOrPageMapRead) {
  for (size_t i = 0; i < 4; ++i) *page(i) = std::byte{1};
  // A page of this thread's own stack too: its writes stop the thread until they are marked.
  volatile std::byte onStack[3 * kPage] = {};
  std::byte* const stackPage = const_cast<std::byte*>(&onStack[2 * kPage]);
  // Rounding down moves the address back by less than a page, so the page starts after the array's
  // first page and ends within its third. It holds nothing but the array, and no write to another
  // local can mark it.
  const auto stackPageStart = reinterpret_cast<std::byte*>(reinterpret_cast<uintptr_t>(stackPage) & ~(kPage - 1));
  std::vector<const void*> entries = lookUp(0, 4);
  const void* stackEntry = nullptr;
  ASSERT_EQ(LookupUserPages(stackPageStart, 1, *range, 1, {&stackEntry, 1}), 1u);
  entries.push_back(stackEntry);
  // Compared at the end: neither the writes nor the refresh and count on this road may read the
  // page map.
  const uint64_t reads = Counter("pageMapReads");
  EXPECT_EQ(ReadNow(entries), std::vector<bool>(5, false));
  *page(1) = std::byte{2};
  EXPECT_EQ(ReadNow(entries), (std::vector<bool>{false, true, false, false, false}));
  *stackPageStart = std::byte{3};
  EXPECT_TRUE(ReadNow({stackEntry})[0]);
  EXPECT_TRUE(RefreshUserPageStates(*range, entries));
  // Page 1 and the stack page, the two written since their lookup.
  EXPECT_EQ(CountUserPageStates(*range).changed, 2u);
  EXPECT_EQ(Counter("pageMapReads"), reads);
}

TEST_F(LiveTables, PagesUnmappedDiscardedOrMovedReadChanged) {
  constexpr size_t kPages = 8;
  std::byte* base = nullptr;
  std::vector<const void*> entries;
  ASSERT_NO_FATAL_FAILURE(MapOwnPages(*range, kPages, base, entries));

  // Memory put in the place of page 0 holds other bytes, with no write to show it.
  ASSERT_EQ(munmap(base, kPage), 0);
  ASSERT_EQ(mmap(base, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), base);
  // Discarding private anonymous memory makes the next read give zeros, so the bytes change though
  // nobody writes.
  ASSERT_EQ(madvise(base + 2 * kPage, kPage, MADV_DONTNEED), 0);
  // Moves pages 4 and 5 over 6 and 7. The old places lose their memory and the new ones hold other
  // bytes, so four pages must read changed.
  ASSERT_EQ(mremap(base + 4 * kPage, 2 * kPage, 2 * kPage, MREMAP_MAYMOVE | MREMAP_FIXED, base + 6 * kPage),
            base + 6 * kPage);
  // These marks come from the system's notices, which the watcher may still be writing as the calls return: the
  // refresh waits for them.
  ASSERT_TRUE(RefreshUserPageStates(*range, entries));
  // Pages 1 and 3 lie between the ones disturbed and stay clean, so a notice marks no more than
  // its own range.
  EXPECT_EQ(ReadNow(entries), (std::vector<bool>{true, false, true, false, true, true, true, true}));
  device::ReleaseUserPages(*range);
  munmap(base, kPages * kPage);
}

TEST_F(LiveTables, MemoryMappedInThePlaceOfPagesStillBeingMarkedReadsChanged) {
  constexpr size_t kPages = 2;
  std::byte* base = nullptr;
  std::vector<const void*> entries;
  ASSERT_NO_FATAL_FAILURE(MapOwnPages(*range, kPages, base, entries));

  // The watcher has taken the unmap's notice but not yet marked its page: new bytes at the same place, with no write
  // that the watcher sees, must not pass as the old ones.
  platform::HoldLiveMarks(true);
  ASSERT_EQ(munmap(base, kPage), 0);
  ASSERT_EQ(mmap(base, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), base);
  std::memset(base, 2, kPage);
  // While a mark is outstanding the refresh cannot vouch for any entry, so it returns false and
  // the whole set counts as changed, page 1 included.
  EXPECT_FALSE(RefreshUserPageStates(*range, entries));
  const PageStateCounts held = device::CountUserPageStates(*range);
  EXPECT_EQ(held.changed, held.total);
  platform::HoldLiveMarks(false);

  ASSERT_TRUE(RefreshUserPageStates(*range, entries));
  // Page 1 reads clean again once the marks are through: the doubt was about the moment and left
  // no mark on it.
  EXPECT_EQ(ReadNow(entries), (std::vector<bool>{true, false}));
  EXPECT_EQ(CountUserPageStates(*range).changed, 1u);
  device::ReleaseUserPages(*range);
  munmap(base, kPages * kPage);
}

// Uses the plain fixture, because PageTableSets starts a set in its SetUp and this test needs the
// start itself to be refused.
TEST_F(PageTracker, ARefusedEscapeGivesNoSetThatReadsThePageTables) {
  if (!platform::WrittenPagesSupported()) GTEST_SKIP() << "this system cannot report written pages";
  KernelDriver::Instance().refusePageTables(true);
  for (const PageTrackingMode mode : {PageTrackingMode::PageTables, PageTrackingMode::PageTablesUnderDebugger}) {
    device::SetPageTrackingMode(mode);
    EXPECT_EQ(device::StartUserMemoryTracking(), nullptr);
  }
  KernelDriver::Instance().refusePageTables(false);
  device::SetPageTrackingMode(PageTrackingMode::PageTables);
  // A refusal is not remembered: as soon as the kernel allows page tables again, the next start
  // gives a set.
  PageTrackerRange* range = device::StartUserMemoryTracking();
  EXPECT_NE(range, nullptr);
  device::EndUserMemoryTracking(range);
}

}  // namespace
}  // namespace vek::test
