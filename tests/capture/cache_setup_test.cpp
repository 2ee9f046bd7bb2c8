// The cache's life with its context: whether a context gets one, its activation, giving it up and arming it again.

#include "capture/frame/capture_table.h"
#include "capture_fixture.h"
#include "context/dispatch/entry.h"
#include "gl/api/entry_templates.h"
#include "platform/written_pages.h"

namespace vek::test {

using capture::CaptureReplayRecord;
using device::PageTrackingMode;

namespace {

using enum context::Slot;

class CacheSetUp : public CacheCanvas {
 protected:
  context::EntryFunction clearEntry() const { return context->dispatch.currentEntries()[context::SlotIndex(Clear)]; }
  context::EntryFunction hook() const { return context::EraseEntry<Clear>(capture::ReplayClearHook); }

  /// Gives the cache up at the next frame's end, as an allocation failure would.
  void giveUp() {
    record().disableRequested = true;
    endFrameByClear();
    ASSERT_FALSE(record().enabled);
  }
};

struct ContextCase {
  const char* name;
  PageTrackingMode tracking;
  bool force;
  bool capsOff;
  bool trackingOff;
  bool hasCache;
};

TEST_F(CacheSetUp, AContextHasACacheOnlyWhereItIsWantedAndPagesAreTracked) {
  // The canvas's device asks for the cache.
  const bool pageTables = platform::WrittenPagesSupported();
  const ContextCase kCases[] = {
      {"asked for by the device", PageTrackingMode::Changed, false, false, false, true},
      {"every page unchanged", PageTrackingMode::Unchanged, false, false, false, true},
      {"forbidden by the capabilities", PageTrackingMode::Changed, false, true, false, false},
      {"forced on over the capabilities", PageTrackingMode::Changed, true, true, false, true},
      {"no tracking", PageTrackingMode::Off, true, false, false, false},
      {"page tables, where the system reports written pages", PageTrackingMode::PageTables, true, false, false,
       pageTables},
      {"tracking turned off", PageTrackingMode::Changed, true, false, true, false},
  };
  const config::DisplaySettings saved = config::CurrentSettings;
  const size_t setsBefore = device::LiveTrackingSets();
  for (const ContextCase& c : kCases) {
    SCOPED_TRACE(c.name);
    device::SetPageTrackingMode(c.tracking);
    config::CurrentSettings.CaptureCacheForce = c.force;
    config::CurrentSettings.Capabilities = c.capsOff ? config::kCapsNoCaptureCache : 0;
    config::CurrentSettings.CaptureNoClientTracking = c.trackingOff;
    context::ContextRoot& root = create();
    EXPECT_EQ(root.driver->capture != nullptr, c.hasCache);
    EXPECT_TRUE(!root.driver->capture || root.driver->capture->enabled);
    EXPECT_EQ(device::LiveTrackingSets(), setsBefore + c.hasCache);
    destroy(root);
    EXPECT_EQ(device::LiveTrackingSets(), setsBefore);
  }
  config::CurrentSettings = saved;
  device::SetPageTrackingMode(PageTrackingMode::Changed);
}

TEST_F(CacheSetUp, WithThePageTablesRefusedOnlyFixedTrackingGivesACache) {
  if (!platform::WrittenPagesSupported()) GTEST_SKIP() << "this system cannot report written pages";
  const config::DisplaySettings saved = config::CurrentSettings;
  kernel::KernelDriver::Instance().refusePageTables(true);
  constexpr struct {
    PageTrackingMode tracking;
    bool force;
    bool hasCache;
  } kCases[] = {
      {PageTrackingMode::PageTables, false, false},
      {PageTrackingMode::PageTables, true, false},
      {PageTrackingMode::Changed, true, true},
  };
  for (const auto& c : kCases) {
    device::SetPageTrackingMode(c.tracking);
    config::CurrentSettings.CaptureCacheForce = c.force;
    context::ContextRoot& root = create();
    EXPECT_EQ(root.driver->capture != nullptr, c.hasCache) << static_cast<int>(c.tracking) << " " << c.force;
    destroy(root);
  }
  kernel::KernelDriver::Instance().refusePageTables(false);
  config::CurrentSettings = saved;
  device::SetPageTrackingMode(PageTrackingMode::Changed);
}

TEST_F(CacheSetUp, TheHookGoesIntoGlClearOnceAndOutAtDeactivation) {
  mt::ActivateContext(*context);
  mt::ActivateContext(*context);
  EXPECT_EQ(clearEntry(), hook());
  const uint32_t before = record().framesSinceStop;
  endFrameByClear();
  EXPECT_EQ(record().framesSinceStop, before + 1);

  ASSERT_TRUE(capturing());
  mt::ActivateContextWithoutSurface(*context);
  EXPECT_FALSE(record().hookInstalled);
  EXPECT_EQ(record().mode, capture::CaptureMode::Idle);
  EXPECT_FALSE(context->dispatch.isPushed(*record().captureTable));
  // Whatever the form of the context, the entry that finds it through the thread.
  EXPECT_EQ(context->dispatch.executeEntries()[context::SlotIndex(Clear)],
            gl::ImmediateTemplates().of(context::EntryForm::WindowContext)[SlotIndex(Clear)]);
  mt::ActivateContextWithoutSurface(*context);

  Use(*context->root);
  EXPECT_EQ(clearEntry(), hook());
  drawSquare();
  EXPECT_TRUE(ShowsSquare(takeImage()));
}

TEST_F(CacheSetUp, GlDeleteListsArmsACacheThatGaveItselfUp) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    giveUp();
    EXPECT_NE(clearEntry(), hook());
    EXPECT_EQ(record().captureTable, nullptr);
    EXPECT_EQ(record().pageTracker, nullptr);
    drawSquare();
    EXPECT_TRUE(ShowsSquare(takeImage()));

    Gl<DeleteLists>(1, 1);
    EXPECT_TRUE(record().enabled);
    EXPECT_EQ(clearEntry(), hook());
    EXPECT_EQ(device::LiveTrackingSets(), 1u);
    endFrameByClear();
    EXPECT_TRUE(capturing());
  }
  // Asked again while the cache is on, it keeps its tables and its tracking.
  const context::DispatchTable* table = record().captureTable;
  EXPECT_TRUE(capture::InitCaptureDispatch(*context));
  Gl<DeleteLists>(1, 1);
  EXPECT_EQ(record().captureTable, table);
  EXPECT_EQ(device::LiveTrackingSets(), 1u);
}

// Memory that one context's cache cannot have gives that cache up, and no other.
TEST_F(CacheSetUp, AFailedStartGivesUpOnlyTheContextsOwnCache) {
  const struct {
    const char* name;
    void (*fail)(CaptureReplayRecord&);
  } kFailures[] = {
      {"token blocks", [](CaptureReplayRecord& r) { r.tokenStream.setHeapLimit(1024); }},
      {"packet blocks", [](CaptureReplayRecord& r) { r.packetList.setHeapLimit(256); }},
  };
  gl::DriverContext& first = *context;
  gl::DriverContext& second = *Use(create()).driver;
  ASSERT_NE(second.capture, nullptr);
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    Use(*second.root);
    Gl<Clear>(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(second.capture->mode, capture::CaptureMode::Capturing);

    Use(*first.root);
    startCapture();
    capture::FinishCaptureSegment(record(), false);
    capture::StopCapture(record());
    c.fail(record());
    endFrameByClear();
    EXPECT_FALSE(record().enabled);
    EXPECT_NE(clearEntry(), hook());
    drawSquare();
    EXPECT_TRUE(ShowsSquare(takeImage()));
    record().tokenStream.setHeapLimit(0);
    record().packetList.setHeapLimit(0);

    Use(*second.root);
    EXPECT_TRUE(second.capture->enabled);
    Gl<Clear>(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(second.capture->mode, capture::CaptureMode::Capturing);
  }
  Use(*first.root);
}

}  // namespace
}  // namespace vek::test
