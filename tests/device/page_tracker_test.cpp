// The page tracker's sets in the modes that need no page tables.

#include <gtest/gtest.h>

#include <vector>

#include "device/page_tracker/page_tracker.h"

namespace vek::test {
namespace {

class PageTracker : public testing::Test {
 protected:
  void TearDown() override {
    SetPageTrackingMode(PageTrackingMode::PageTables);
    EXPECT_EQ(LiveTrackingSets(), 0u);
  }

  static uint8_t StatusOf(const void* entry) { return *static_cast<const uint8_t*>(entry); }
};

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
  for (const auto& c : kCases) EXPECT_EQ(PageTrackingModeOf(c.spare), c.mode) << std::hex << c.spare;
}

TEST_F(PageTracker, OnlyTheFixedModesGiveASetForNow) {
  constexpr struct {
    PageTrackingMode mode;
    bool givesSet;
  } kCases[] = {
      {PageTrackingMode::Unchanged, true},
      {PageTrackingMode::Changed, true},
      {PageTrackingMode::Off, false},
      {PageTrackingMode::PageTables, false},
      {PageTrackingMode::PageTablesUnderDebugger, false},
  };
  for (const auto& c : kCases) {
    SetPageTrackingMode(c.mode);
    PageTrackerRange* range = StartUserMemoryTracking();
    EXPECT_EQ(range != nullptr, c.givesSet) << static_cast<int>(c.mode);
    if (range) {
      EXPECT_EQ(std::string(range->tag.data(), 4), "DPD_");
      EXPECT_EQ(range->pageSize, 4096u);
      EXPECT_EQ(range->bucketMask, 1023u);
    }
    EndUserMemoryTracking(range);
  }
}

TEST_F(PageTracker, SetsAreListedNewestFirst) {
  SetPageTrackingMode(PageTrackingMode::Changed);
  PageTrackerRange* first = StartUserMemoryTracking();
  PageTrackerRange* second = StartUserMemoryTracking();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(first->previous, second);
  EXPECT_EQ(second->previous, nullptr);
  EXPECT_EQ(first->tracker, second->tracker);
  EndUserMemoryTracking(second);
  EXPECT_EQ(first->previous, nullptr);
  EXPECT_EQ(LiveTrackingSets(), 1u);
  EndUserMemoryTracking(first);
}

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
    SetPageTrackingMode(mode);
    PageTrackerRange* range = StartUserMemoryTracking();
    ASSERT_NE(range, nullptr);
    const uint8_t status = mode == PageTrackingMode::Changed ? 0x41 : 0x01;
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.size);
      const void* address = reinterpret_cast<const void*>(c.start);
      std::vector<const void*> entries(8, nullptr);
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 0, {entries.data(), 1}), c.pages);
      // Too short an array is not written at all.
      EXPECT_TRUE(c.pages <= 1 || entries[0] == nullptr);
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 1, {}), c.pages);
      EXPECT_EQ(LookupUserPages(address, c.size, *range, 2, entries), c.pages);
      for (size_t i = 0; i < 8; ++i) {
        if (i < c.pages) {
          ASSERT_NE(entries[i], nullptr);
          EXPECT_EQ(StatusOf(entries[i]), status);
          EXPECT_EQ(PageMayHaveChanged(StatusOf(entries[i])), mode == PageTrackingMode::Changed);
        } else {
          EXPECT_EQ(entries[i], nullptr);
        }
      }
    }
    // The fixed entries are not the set's own, so it counts none of them.
    const PageStateCounts counts = CountUserPageStates(*range);
    EXPECT_EQ(counts.total, 0u);
    EXPECT_EQ(counts.changed, 0u);
    EndUserMemoryTracking(range);
  }
}

}  // namespace
}  // namespace vek::test
