/*
 * Flushes a context against a kernel whose answers are scripted and checks what comes back through
 * flushStatus, the drawable, resource addresses and the count of free memory. The kernel's
 * counters tell how many submissions went through and how many allocations are alive. The last
 * test needs no device: it hands scissor and viewport records straight to DrawablePatcher and
 * compares the moved boxes.
 */
#include <thread>

#include "device/device_properties.h"
#include "device/query/hw_query.h"
#include "device/submit/drawable_patcher.h"
#include "device/video_memory_info.h"
#include "device_fixture.h"
#include "platform/desktop.h"

namespace vek {

using device::DrawablePatcher;
using device::HwResource;
using device::ResourcePool;

namespace {

using escape::Status;
using Submission = DeviceTest;

TEST_F(Submission, TheDeviceDescribesItsAdapter) {
  EXPECT_EQ(device->chipFamily(), 19u);
  EXPECT_EQ(GetDeviceString(*context, device::DeviceString::Renderer), "VEK Yolt 8102");
  EXPECT_EQ(QueryDeviceProperty(*context, device::DeviceProperty::MaxTextureSize), 8192u);
  EXPECT_EQ(QueryDeviceProperty(*context, device::FormatProperty(SurfaceFormat::Rgb9E5)), 0x3C0000u);
  EXPECT_EQ(QueryDevicePropertyList(*context, device::DeviceProperty::FloatFetchSizes),
            (std::vector<uint32_t>{1, 2, 3, 4}));
  for (const uint32_t unanswered : {2, 9, 37, 41, 194})
    EXPECT_TRUE(QueryDevicePropertyList(*context, device::DeviceProperty{unanswered}).empty());

  // A second device shares the first one's kernelDevice, while a forced id of 23 yields no device
  // at all.
  const auto second = device::CreateDevice(nullptr, {}, {});
  EXPECT_EQ(second->kernelDevice, device->kernelDevice);
  EXPECT_FALSE(device::CreateDevice(nullptr, {}, {.forceAsicId = true, .forcedAsicId = 23}));
}

TEST_F(Submission, ARefusedStreamIsOfferedUntilItIsTaken) {
  for (const Status answer : {Status::NotTaken, Status::TryAgain, Status::DrawableMoved, Status::RenderPathChanged})
    kernel.scriptSubmitAnswer(answer);
  context->flush();
  // Four refusals come before the stream is taken, yet the count is 1, so refused offers are not
  // counted. The exact comparison below also shows that the other three answers leave no flag
  // behind.
  EXPECT_EQ(kernel.counter("submissions"), 1u);
  EXPECT_EQ(context->flushStatus, device::FlushStatus::DrawableMoved);
}

TEST_F(Submission, TheContextFollowsItsWindow) {
  const HWND window = platform::CreateWindow({.client = {10, 20, 110, 70}});
  ASSERT_TRUE(context->attachDrawable(window));
  // Taking the flags out and clearing them lets the next exact comparison see just what the next
  // flush reports.
  EXPECT_EQ(std::exchange(context->flushStatus, {}), device::FlushStatus::DrawableChanged);

  platform::MoveWindow(window, {30, 40, 130, 90});
  context->flush();
  EXPECT_EQ(std::exchange(context->flushStatus, {}), device::FlushStatus::DrawableMoved);
  // Windows are given by their edges but HwRect holds a size: 130 - 30 is 100 wide and 90 - 40 is
  // 50 high.
  EXPECT_EQ(context->drawableRect(), (hw::HwRect{30, 40, 100, 50}));

  platform::DestroyWindow(window);
  context->flush();
  EXPECT_EQ(context->flushStatus, device::FlushStatus::DrawableChanged | device::FlushStatus::DrawableLost);
  EXPECT_EQ(context->currentDrawable(), nullptr);
  EXPECT_FALSE(context->attachDrawable(window));
}

TEST_F(Submission, ThreadsTakingTurnsOnAContextMakeNoDcs) {
  // Handles count up from one counter, so the gap between two new DCs counts those made in between.
  const auto newDcNumber = [] {
    const HDC dc = platform::CreateDc();
    platform::DeleteDc(dc);
    return reinterpret_cast<uintptr_t>(dc);
  };
  const uintptr_t before = newDcNumber();
  for (int turn = 0; turn < 4; ++turn) {
    context->flush();
    // Joining at once keeps the two flushes of a turn from overlapping; the context changes
    // threads but is not shared at one moment.
    std::thread([&] { context->flush(); }).join();
  }
  // The one new number is the DC made by this very call, so the eight flushes made none.
  EXPECT_EQ(newDcNumber(), before + 1);
  EXPECT_EQ(kernel.counter("submissions"), 8u);
}

TEST_F(Submission, ResourcesAndRecordedAddressesFollowMovedMemory) {
  const Ref<HwResource> video = makeBuffer(4096, ResourcePool::Video);
  const Ref<HwResource> system = makeBuffer(4096, ResourcePool::System);
  // Both addresses have to be read before the flush, since the checks below look up old addresses.
  const uint64_t before = video->description().memory.gpuAddress();
  const uint64_t unmoved = system->description().memory.gpuAddress();
  kernel.scriptSubmitAnswer(Status::MemoryMoved);
  context->flush();

  EXPECT_TRUE(video->refresh(*context));
  const uint64_t after = video->description().memory.gpuAddress();
  EXPECT_NE(after, before);
  device::AllocationLists& lists = device->kernelDevice->allocations();
  // An offset into the allocation survives the move, memory that stayed maps to itself, and an
  // address that lies in no allocation gives nothing.
  EXPECT_EQ(lists.relocateAddress(before + 100), after + 100);
  EXPECT_EQ(lists.relocateAddress(unmoved + 100), unmoved + 100);
  EXPECT_EQ(lists.relocateAddress(100), std::nullopt);
}

TEST_F(Submission, DroppedMemoryWaitsForTheGpu) {
  kernel.deferExecution(true);
  const auto freeVideo = [&] {
    return device::QueryVideoMemoryInfo(*context, device::VideoMemoryKind::FreeAndLargest)->freeKibibytes()[0];
  };
  const int32_t before = freeVideo();
  // The returned reference is dropped at once, so by the flush nothing in the test holds the
  // buffer. Its 1 << 20 bytes are the 1024 KiB missing from the count until the marker has been
  // waited for.
  makeBuffer(1 << 20, ResourcePool::Video);
  const auto marker = MakeRef<device::HwMarker>();
  marker->issue(*context);
  context->flush();
  EXPECT_FALSE(marker->isAvailable(*context));
  EXPECT_EQ(freeVideo(), before - 1024);

  EXPECT_TRUE(marker->wait(*context));
  EXPECT_EQ(freeVideo(), before);
}

TEST_F(Submission, AResourceMayOutliveEveryContext) {
  const Ref<HwResource> buffer = makeBuffer(4096, ResourcePool::Video);
  // The device goes while the buffer is still held, and the one allocation left alive is the
  // buffer's.
  state.reset();
  context.reset();
  device.reset();
  EXPECT_EQ(kernel.counter("liveAllocations"), 1u);
}

TEST(DrawablePatcher, ScissorsAndViewportsKeepTheirPlaceInTheWindow) {
  struct Case {
    hw::HwRect before, now;
    bool flipY, testOff;
    hw::HwRect box, expected;
  };
  // The cases in turn: a plain move by 40 and 40; a flipped box that keeps its 10 rows from the
  // bottom as the height doubles, 200 - 10 - 20 = 170; a box that follows the window when the test
  // is off; the same clipped to the display, where x from -20 to 80 leaves 80 and y from 950 to
  // 1050 leaves 50; and an empty box that moves but stays empty.
  constexpr Case kCases[] = {
      {{10, 20, 100, 80}, {50, 60, 100, 80}, false, false, {15, 30, 40, 20}, {55, 70, 40, 20}},
      {{0, 0, 100, 100}, {0, 0, 100, 200}, true, false, {10, 70, 30, 20}, {10, 170, 30, 20}},
      {{0, 0, 100, 100}, {0, 0, 200, 150}, true, true, {0, 0, 100, 100}, {0, 0, 200, 150}},
      {{0, 0, 100, 100}, {-20, 950, 100, 100}, true, true, {0, 0, 100, 100}, {0, 950, 80, 50}},
      {{0, 0, 100, 100}, {7, 0, 100, 100}, true, false, {5, 5, 0, 10}, {12, 5, 0, 10}},
  };
  device::AllocationLists lists;
  for (const Case& c : kCases) {
    hw::ScissorRecord record{.viewRect = c.before,
                             .surfaceBox = c.box,
                             .testOff = c.testOff,
                             .placement = 1,
                             .displayWidth = 1000,
                             .displayHeight = 1000};
    // By way of another place, since a stream can be turned away twice.
    DrawablePatcher(lists, {300, 300, c.before.width, c.before.height}, c.flipY, 0).adjustScissor(record);
    // This second patcher learns where the box stands from the record alone, so the first
    // adjustment has to leave the record consistent with its new place.
    DrawablePatcher(lists, c.now, c.flipY, 0).adjustScissor(record);
    EXPECT_EQ(record.displayBox, c.expected) << &c - kCases;
  }

  hw::ViewportRecord record{.viewRect = {0, 0, 100, 100}, .viewport = {10, 90, 50, -20}};
  DrawablePatcher(lists, {5, 5, 100, 200}, true, 0).adjustViewport(record);
  const hw::HwViewport& v = record.viewport;
  // With the flip, y keeps its distance of 10 from the bottom edge: 200 - 10 + 5 is 195. The
  // negative height stays as it was.
  EXPECT_EQ((std::array{v.x, v.y, v.width, v.height}), (std::array{15.f, 195.f, 50.f, -20.f}));
}

}  // namespace
}  // namespace vek
