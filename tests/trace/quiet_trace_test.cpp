/*
 * Checks that call tracing leaves no wrapper in place while it is off, and neither allocates nor
 * writes a log while it counts calls. The fixture makes a context current on its own handle, whose
 * procedure table holds the entries under test. One helper changes the global settings and
 * reconfigures the driver, which swaps the entries in that table. A test therefore has to fetch an
 * entry after the switch to get the traced one.
 */
#include <filesystem>

#include "context/dispatch/extension_entries.h"
#include "context/dispatch/icd_handle.h"
#include "context/dispatch/thunks.h"
#include "context/headless.h"
#include "gl/driver_context.h"
#include "support/allocation_count.h"
#include "trace/call_trace.h"
#include "trace/call_trace_state.h"

namespace vek::test {

using context::EntryFunction;
using context::Slot;

namespace {

constexpr char kLog[] = "vekogl_calls.txt";

class QuietTrace : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    if (HasFatalFailure()) return;
    // kLog is a relative name, so the check for the log file looks in this directory.
    std::filesystem::current_path(scratch.path());
    root = wp::InitContextCore(*device, &handle, nullptr);
    ASSERT_TRUE(root && wp::MakeCurrentCore(root, &handle, nullptr, nullptr));
    mt::ActivateContext(*root->driver);
  }
  void TearDown() override {
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    wp::DestroyContextCore(root);
    std::filesystem::current_path(start_);
    Headless::TearDown();
  }

  void traceWith(bool enable) {
    config::CurrentSettings.CallTraceEnable = enable;
    config::CurrentSettings.CallTraceCountCalls = enable;
    trace::ConfigureCallTrace(*root->driver);
  }

  /// What the runtime calls for a command of OpenGL 1.1, and what it would call without a trace.
  EntryFunction published(Slot slot) const { return handle.procTable.entries[context::SlotIndex(slot)]; }
  EntryFunction untraced(Slot slot) const { return root->driver->dispatch.frontEntries()[context::SlotIndex(slot)]; }
  // Extension functions are found by name and not in the handle's table, so their untraced form is
  // a thunk from the set that fits the driver's slot mode.
  EntryFunction thunk(Slot slot) const {
    return (root->driver->usesThreadSlots ? context::ThreadSlotThunks()
                                          : context::WindowContextThunks())[context::SlotIndex(slot)];
  }

  context::IcdContextHandle handle;
  context::ContextRoot* root = nullptr;

 private:
  // Taken at construction, before SetUp changes the directory, so TearDown can go back.
  std::filesystem::path start_ = std::filesystem::current_path();
};

TEST_F(QuietTrace, WithTheTraceOffNoWrapperIsPublished) {
  constexpr Slot kSlots[] = {Slot::LineWidth, Slot::Clear, Slot::Vertex3f, Slot::GetError};
  for (const Slot slot : kSlots) EXPECT_EQ(published(slot), untraced(slot)) << context::SlotName(slot);
  EXPECT_EQ(context::FindExtensionProc("glActiveTexture"), thunk(Slot::ActiveTexture));

  traceWith(true);
  for (const Slot slot : kSlots) EXPECT_NE(published(slot), untraced(slot)) << context::SlotName(slot);
  EXPECT_NE(context::FindExtensionProc("glActiveTexture"), thunk(Slot::ActiveTexture));

  traceWith(false);
  for (const Slot slot : kSlots) EXPECT_EQ(published(slot), untraced(slot)) << context::SlotName(slot);
  EXPECT_EQ(context::FindExtensionProc("glActiveTexture"), thunk(Slot::ActiveTexture));
}

TEST_F(QuietTrace, ACountedCallAllocatesAndWritesNothing) {
  traceWith(true);
  const auto lineWidth = context::TypedEntry<Slot::LineWidth>(published(Slot::LineWidth));
  const auto enable = context::TypedEntry<Slot::Enable>(published(Slot::Enable));
  // Keeps any work done only on a first call out of the allocation count.
  lineWidth(1);
  const uint64_t before = AllocationCount();
  for (int i = 0; i < 1000; ++i) {
    lineWidth(2);
    // Not a valid capability, so the error path is measured too.
    enable(0x1234);
  }
  EXPECT_EQ(AllocationCount(), before);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_ENUM});
  // One call before the loop plus 1000 inside it.
  EXPECT_EQ(root->driver->trace->slotStats[SlotIndex(Slot::LineWidth)].callCount, 1001u);
  EXPECT_FALSE(std::filesystem::exists(kLog));
  traceWith(false);
}

}  // namespace
}  // namespace vek::test
