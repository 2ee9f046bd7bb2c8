#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/bits.h"
#include "hw/chip/packets.h"
#include "hw/chip/vorn/tiling.h"
#include "kernel/display.h"
#include "kernel/kernel_driver.h"
#include "kernel/memory_manager.h"
#include "platform/desktop.h"
#include "platform/display_driver.h"

namespace vek::kernel {
namespace {

using escape::Status;

/// Answers hold for adapters opened after them, and an open adapter keeps those that it has.
TEST(RegisterAnswers, AreWhatAVornAdapterOpenedAfterThemReads) {
  KernelDriver& driver = KernelDriver::Instance();
  ASSERT_TRUE(driver.selectAdapter("vorn"));
  ASSERT_TRUE(driver.setRegisterAnswer(0x1006, 3));
  ASSERT_TRUE(driver.setIndexedRegisterAnswer(0x1C, 5, 0xABC));
  const auto send = [&](const auto& request, auto* reply) {
    return static_cast<Status>(driver.escape(0, escape::kPrivateEscape, std::as_bytes(std::span(&request, 1)),
                                             std::as_writable_bytes(std::span(reply, reply ? 1 : 0))));
  };
  escape::AdapterReply adapter{};
  ASSERT_EQ(send(escape::OpenAdapter{}, &adapter), Status::Done);
  EXPECT_FALSE(driver.setRegisterAnswer(0x1006, 4));

  escape::AccessRegisters access{.adapter = adapter.adapter};
  const auto read = [&](std::initializer_list<escape::RegisterAccess> accesses) {
    std::copy(accesses.begin(), accesses.end(), access.accesses.begin());
    access.count = static_cast<uint32_t>(accesses.size());
    uint32_t value = 0;
    EXPECT_EQ(send(access, &value), Status::Done);
    return value;
  };
  EXPECT_EQ(read({{1, 0x1006, 0}}), 3u);
  EXPECT_EQ(read({{1, 0x8F, 0}}), 0x4000'0000u);  // The memory base stays the kernel's.
  EXPECT_EQ(read({{0, 0x1C, 5}, {1, 0x1D, 0}}), 0xABCu);
  EXPECT_EQ(read({{0, 0x1C, 6}, {1, 0x1D, 0}}), 0u);
  EXPECT_EQ(send(escape::CloseAdapter{.adapter = adapter.adapter}, static_cast<escape::NoReply*>(nullptr)),
            Status::Done);
  EXPECT_TRUE(driver.selectAdapter("yolt"));
}

/// An open adapter with a context and a command buffer. The driver outlives the test, so whatever a test changes of
/// it goes back as a new process would find it.
class Kernel : public testing::Test {
 protected:
  void SetUp() override {
    driver.clearFaults();
    escape::AdapterReply adapter{};
    ASSERT_EQ(sendBytes(escape::OpenAdapter{}, &adapter), Status::Done);
    adapter_ = adapter.adapter;
    ASSERT_EQ(send(escape::CreateContext{}, &context_), Status::Done);
    ASSERT_EQ(send(escape::AcquireCommandBuffer{}, &buffer_), Status::Done);
  }
  void TearDown() override {
    driver.deferExecution(false);
    send(escape::DestroyContext{});
    send(escape::CloseAdapter{});
    driver.setMemoryBudget({});
    driver.clearFaults();
  }

  template <class Request>
  Status sendBytes(const Request& request, typename Request::Reply* reply = nullptr, size_t size = sizeof(Request)) {
    return static_cast<Status>(driver.escape(0, escape::kPrivateEscape,
                                             std::as_bytes(std::span(&request, 1)).first(size),
                                             std::as_writable_bytes(std::span(reply, reply ? 1 : 0))));
  }

  template <class Request>
  Status send(Request request, typename Request::Reply* reply = nullptr) {
    request.adapter = adapter_;
    if constexpr (requires { request.context; }) request.context = context_;
    return sendBytes(request, reply);
  }

  /// Offers a stream of one filler word.
  Status submit(uint32_t relocations = 0) {
    *reinterpret_cast<uint32_t*>(buffer_.commands) = 0x8000'0000;
    escape::SubmitReply reply{};
    const Status status = send(escape::Submit{.byteCount = 4, .relocationCount = relocations}, &reply);
    if (status == Status::Done) buffer_ = reply.next;
    return status;
  }

  escape::AllocationReply allocate(escape::Pool pool, uint64_t size, uint32_t alignment = 0) {
    escape::AllocationReply reply{};
    send(escape::Allocate{.pool = pool, .size = size, .alignment = alignment}, &reply);
    return reply;
  }

  /// A further context of the adapter, with its command buffer.
  struct Sender {
    Handle context;
    escape::CommandBufferReply buffer;
  };
  Sender open() {
    Sender sender{};
    EXPECT_EQ(send(escape::CreateContext{}, &sender.context), Status::Done);
    EXPECT_EQ(sendBytes(escape::AcquireCommandBuffer{.adapter = adapter_, .context = sender.context}, &sender.buffer),
              Status::Done);
    return sender;
  }
  /// Offers the words with the relocations, and returns the stream's fence.
  uint64_t submitTo(Sender& sender, std::span<const uint32_t> words,
                    std::initializer_list<RelocationEntry> relocations) {
    std::memcpy(reinterpret_cast<void*>(sender.buffer.commands), words.data(), words.size_bytes());
    std::copy(relocations.begin(), relocations.end(), reinterpret_cast<RelocationEntry*>(sender.buffer.relocations));
    escape::SubmitReply reply{};
    EXPECT_EQ(sendBytes(escape::Submit{.adapter = adapter_,
                                       .context = sender.context,
                                       .byteCount = static_cast<uint32_t>(words.size_bytes()),
                                       .relocationCount = static_cast<uint32_t>(relocations.size())},
                        &reply),
              Status::Done);
    sender.buffer = reply.next;
    return reply.next.fence;
  }
  Status test(Handle asker, uint64_t fence) {
    return sendBytes(escape::TestFence{.adapter = adapter_, .context = asker, .fence = fence});
  }

  KernelDriver& driver = KernelDriver::Instance();
  Handle adapter_ = 0;
  Handle context_ = 0;
  escape::CommandBufferReply buffer_{};
};

TEST_F(Kernel, MalformedRequestsAreFaults) {
  escape::TestFence request{.adapter = adapter_, .context = context_};
  ASSERT_EQ(sendBytes(request), Status::Done);
  EXPECT_EQ(sendBytes(request, nullptr, sizeof request - 8), Status::Invalid);
  request.context += 100;
  EXPECT_EQ(sendBytes(request), Status::Invalid);
  request.context = context_;
  request.header.guard[1] ^= 1;
  EXPECT_EQ(sendBytes(request), Status::Invalid);
  EXPECT_EQ(send(escape::Release{.object = 12345}), Status::Invalid);

  *reinterpret_cast<RelocationEntry*>(buffer_.relocations) = {.handle = 12345};
  EXPECT_EQ(submit(1), Status::Done);
  EXPECT_EQ(driver.counter("faults"), 5u);
}

TEST_F(Kernel, PoolsHaveBudgetsAndMemoryGoesAfterItsFence) {
  driver.setMemoryBudget({.videoBytes = 2 << 20, .systemBytes = 1 << 20});
  driver.deferExecution(true);
  const auto hidden = allocate(escape::Pool::HiddenVideo, 1 << 20, 0x20000);
  EXPECT_EQ(hidden.cpuAddress, 0u);
  EXPECT_EQ(hidden.gpuAddress % 0x20000, 0u);
  const auto visible = allocate(escape::Pool::VisibleVideo, 1 << 20);
  EXPECT_NE(visible.cpuAddress, 0u);

  ASSERT_EQ(submit(), Status::Done);
  send(escape::Release{.object = hidden.handle, .fence = buffer_.fence});
  EXPECT_EQ(send(escape::TestFence{.fence = buffer_.fence}), Status::FencePending);
  EXPECT_EQ(allocate(escape::Pool::HiddenVideo, 1).handle, 0u);

  send(escape::WaitFence{.fence = buffer_.fence});
  const auto again = allocate(escape::Pool::HiddenVideo, 1 << 20);
  EXPECT_GT(again.handle, hidden.handle);
  EXPECT_NE(again.gpuAddress, hidden.gpuAddress);
  EXPECT_EQ(driver.counter("faults"), 0u);
  // The adapter outlives the test: what stays allocated would fill the budget of the next test that sets one.
  for (const auto& kept : {visible, again}) EXPECT_EQ(send(escape::Release{.object = kept.handle}), Status::Done);
}

/// The processor may go on using a part of an allocation that it mapped after the allocation itself was released.
TEST_F(Kernel, AMappedPartKeepsItsAllocationUntilItIsUnmapped) {
  const uint64_t live = driver.counter("liveAllocations");
  const auto whole = allocate(escape::Pool::VisibleVideo, 8192);
  const auto copies = allocate(escape::Pool::System, 4096);
  escape::AllocationReply part{};
  ASSERT_EQ(send(escape::MapSubRange{.parent = whole.handle, .offset = 4096, .size = 4096}, &part), Status::Done);
  ASSERT_EQ(send(escape::Release{.object = whole.handle}), Status::Done);
  EXPECT_EQ(send(escape::TestAllocation{.object = whole.handle}), Status::Invalid);
  driver.clearFaults();

  reinterpret_cast<uint32_t*>(part.cpuAddress + 4096)[0] = 0xC0FFEE;
  const uint64_t from = whole.gpuAddress + 4096;
  const uint32_t words[] = {pm4::Header(pm4::Opcode::CpDma, 5),
                            static_cast<uint32_t>(from),
                            static_cast<uint32_t>(from >> 32),
                            static_cast<uint32_t>(copies.gpuAddress),
                            static_cast<uint32_t>(copies.gpuAddress >> 32),
                            4};
  std::memcpy(reinterpret_cast<void*>(buffer_.commands), words, sizeof words);
  escape::SubmitReply reply{};
  ASSERT_EQ(send(escape::Submit{.byteCount = sizeof words}, &reply), Status::Done);
  send(escape::WaitFence{.fence = reply.next.fence});
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(copies.cpuAddress), 0xC0FFEEu);
  EXPECT_EQ(driver.counter("faults"), 0u) << driver.fault(0);

  EXPECT_EQ(send(escape::UnmapSubRange{.object = part.handle, .parent = whole.handle}), Status::Done);
  send(escape::Release{.object = copies.handle});
  EXPECT_EQ(driver.counter("liveAllocations"), live);
}

/// Threads present at once while another thread's allocations come and go: each present of a surface that lives
/// counts one frame, and one of a surface released or never made, or from a context that is not open, is refused and
/// is a fault.
TEST_F(Kernel, PresentsFromManyThreadsCountEachFrameWhileMemoryComesAndGoes) {
  const auto surface = allocate(escape::Pool::VisibleVideo, 4096);
  const uint64_t presents = driver.counter("presents");
  constexpr int kThreads = 4, kFrames = 200;
  std::atomic<bool> presenting = true;
  std::thread churn([&] {
    while (presenting) send(escape::Release{.object = allocate(escape::Pool::System, 4096).handle});
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int frame = 0; frame < kFrames; ++frame)
        EXPECT_EQ(send(escape::Present{.object = surface.handle}), Status::Done);
    });
  }
  for (std::thread& thread : threads) thread.join();
  presenting = false;
  churn.join();
  EXPECT_EQ(driver.counter("presents") - presents, uint64_t{kThreads * kFrames});
  EXPECT_EQ(driver.counter("faults"), 0u) << driver.fault(0);

  EXPECT_EQ(sendBytes(escape::Present{.context = context_ + 100, .adapter = adapter_, .object = surface.handle}),
            Status::Invalid);
  ASSERT_EQ(send(escape::Release{.object = surface.handle}), Status::Done);
  EXPECT_EQ(send(escape::Present{.object = surface.handle}), Status::Invalid);
  EXPECT_EQ(send(escape::Present{.object = 12345}), Status::Invalid);
  EXPECT_EQ(driver.counter("presents") - presents, uint64_t{kThreads * kFrames});
  EXPECT_EQ(driver.counter("faults"), 3u);
}

TEST_F(Kernel, WindowChangesAreReportedOnceAtTheNextSubmission) {
  const HWND window = platform::CreateWindow({.client = {10, 10, 50, 50}});
  ASSERT_EQ(send(escape::BindWindow{.window = platform::WindowNumber(window)}), Status::Done);
  const auto answers = [&] {
    std::vector<Status> refusals;
    for (Status status = submit(); status != Status::Done; status = submit()) refusals.push_back(status);
    return refusals;
  };
  platform::MoveWindow(window, {20, 10, 60, 50});
  EXPECT_EQ(answers(), std::vector{Status::DrawableMoved});
  platform::MoveWindow(window, {20, 10, 90, 50});
  EXPECT_EQ(answers(), (std::vector{Status::DrawableMoved, Status::DrawableChanged}));
  platform::DestroyWindow(window);
  EXPECT_EQ(answers(), std::vector{Status::DrawableChanged});
  EXPECT_TRUE(answers().empty());
}

/// A context's own fence passes once its streams, and the streams that they follow, have ended: a stream of another
/// context that waits on memory they do not name holds it back no more. Another context's fence, and a fence that a
/// request naming no context asks after (as memory that any context may have named needs), passes only with every
/// stream up to it.
TEST_F(Kernel, AContextsOwnFencePassesWithoutTheStreamsThatItSharesNothingWith) {
  const auto semaphore = allocate(escape::Pool::VisibleVideo, 4096),
             elsewhere = allocate(escape::Pool::VisibleVideo, 4096);
  const auto named = [](const escape::AllocationReply& memory) {
    return RelocationEntry{.handle = static_cast<uint32_t>(memory.handle)};
  };
  Sender waiting{context_, buffer_}, apart = open(), sharing = open();
  const uint32_t waitForSemaphore[] = {pm4::Header(pm4::Opcode::MemSemaphore, 2),
                                       static_cast<uint32_t>(semaphore.gpuAddress), pm4::kSemaphoreWait};
  constexpr uint32_t kFiller[] = {0x8000'0000};
  const uint64_t waits = submitTo(waiting, waitForSemaphore, {named(semaphore)});
  const uint64_t apartFence = submitTo(apart, kFiller, {named(elsewhere)});
  const uint64_t sharingFence = submitTo(sharing, kFiller, {named(semaphore)});

  const struct {
    Handle asker;
    uint64_t fence;
    Status answer;
  } kCases[] = {
      {apart.context, apartFence, Status::Done},
      {0, apartFence, Status::FencePending},
      {waiting.context, apartFence, Status::FencePending},
      {sharing.context, sharingFence, Status::FencePending},
  };
  for (const auto& c : kCases) EXPECT_EQ(test(c.asker, c.fence), c.answer) << c.asker << " asks after " << c.fence;

  *reinterpret_cast<uint32_t*>(semaphore.cpuAddress) = 1;
  send(escape::WaitFence{.fence = waits});
  EXPECT_EQ(test(0, sharingFence), Status::Done);
  for (const Sender& sender : {apart, sharing})
    sendBytes(escape::DestroyContext{.adapter = adapter_, .context = sender.context});
  for (const auto& memory : {semaphore, elsewhere}) send(escape::Release{.object = memory.handle});
  EXPECT_EQ(driver.counter("faults"), 0u) << driver.fault(0);
}

/// Of the screen, a stream that only draws into it touches its window's rectangle alone: while the stream of one window
/// waits, that of a window beside it passes for its context, and one over it, one of a context bound to no window,
/// one that reads the screen, and one of a window that has moved beside it on the desktop before the kernel heard of
/// it, whose stream is still placed over the first, wait their turn. Once the wait ends every fence passes, with no
/// fault.
TEST_F(Kernel, StreamsThatDrawIntoTheScreenFollowThoseOfTheWindowsThatTheirsOverlaps) {
  const auto semaphore = allocate(escape::Pool::VisibleVideo, 4096);
  const HWND below = platform::CreateWindow({.client = {0, 0, 32, 32}}),
             beside = platform::CreateWindow({.client = {40, 0, 72, 32}}),
             over = platform::CreateWindow({.client = {16, 16, 48, 48}}),
             moving = platform::CreateWindow({.client = {0, 16, 32, 48}});
  // A context bound to `window`, if any, and a relocation of the screen surface that it opens.
  const auto drawer = [&](HWND window, RelocationKind kind) {
    const Sender sender = open();
    if (window) {
      EXPECT_EQ(sendBytes(escape::BindWindow{
                    .adapter = adapter_, .context = sender.context, .window = platform::WindowNumber(window)}),
                Status::Done);
    }
    escape::SurfaceReply screen{};
    EXPECT_EQ(
        sendBytes(
            escape::OpenSurface{.adapter = adapter_, .context = sender.context, .type = escape::SurfaceType::Screen},
            &screen),
        Status::Done);
    const RelocationEntry relocation{.handle = static_cast<uint32_t>(screen.memory.handle),
                                     .kind = kind,
                                     .written = kind == RelocationKind::ColorTarget ? 1u : 0u};
    return std::pair{sender, relocation};
  };

  auto [waiting, waitingScreen] = drawer(below, RelocationKind::ColorTarget);
  const uint32_t waitForSemaphore[] = {pm4::Header(pm4::Opcode::MemSemaphore, 2),
                                       static_cast<uint32_t>(semaphore.gpuAddress), pm4::kSemaphoreWait};
  const uint64_t waits = submitTo(
      waiting, waitForSemaphore,
      {waitingScreen,
       {.handle = static_cast<uint32_t>(semaphore.handle), .kind = RelocationKind::Memory, .streamOffset = 4}});

  constexpr uint32_t kFiller[] = {0x8000'0000};
  const struct {
    HWND window;
    RelocationKind kind;
    Status answer;
    bool movesUnheard = false;
  } kCases[] = {
      {beside, RelocationKind::ColorTarget, Status::Done},
      {moving, RelocationKind::ColorTarget, Status::FencePending, true},
      {over, RelocationKind::ColorTarget, Status::FencePending},
      {nullptr, RelocationKind::ColorTarget, Status::FencePending},
      {beside, RelocationKind::Memory, Status::FencePending},
  };
  std::vector<std::pair<Sender, uint64_t>> sent;
  for (const auto& c : kCases) {
    auto [sender, screen] = drawer(c.window, c.kind);
    if (c.movesUnheard) {
      // The desktop changes a window before it tells the kernel, whose streams meanwhile are placed where it was.
      platform::RegisterDisplayDriver(nullptr);
      platform::MoveWindow(c.window, {80, 0, 112, 32});
      platform::RegisterDisplayDriver(&driver);
    }
    sent.emplace_back(sender, submitTo(sender, kFiller, {screen}));
    EXPECT_EQ(test(sender.context, sent.back().second), c.answer) << &c - kCases;
  }

  *reinterpret_cast<uint32_t*>(semaphore.cpuAddress) = 1;
  send(escape::WaitFence{.fence = waits});
  for (const auto& [sender, fence] : sent) {
    EXPECT_EQ(test(sender.context, fence), Status::Done);
    sendBytes(escape::DestroyContext{.adapter = adapter_, .context = sender.context});
  }
  sendBytes(escape::DestroyContext{.adapter = adapter_, .context = waiting.context});
  for (const HWND window : {below, beside, over, moving}) platform::DestroyWindow(window);
  send(escape::Release{.object = semaphore.handle});
  EXPECT_EQ(driver.counter("faults"), 0u) << driver.fault(0);
}

/// Treats each word as "wait until the shared counter has reached this, then add one to it".
struct CountingProcessor final : gpu::CommandProcessor {
  CountingProcessor(gpu::Gpu& gpu, uint32_t& counter) : CommandProcessor(gpu), counter(counter) {}
  size_t runStream(std::span<const uint32_t> stream, size_t position) override {
    for (; position < stream.size() && stream[position] <= counter; ++position) ++counter;
    return position;
  }
  uint32_t& counter;
};

/// A window reaching over two monitors is drawn on the adapter of each, and the second opens through the first.
TEST_F(Kernel, TheAdapterOfAnotherMonitorOpensThroughAnOpenOne) {
  const std::vector<platform::Monitor> monitors = platform::Monitors();
  platform::SetMonitors({{.bounds = {0, 0, 640, 480}, .deviceName = "left"},
                         {.bounds = {640, 0, 960, 240}, .deviceName = "right", .adapter = 1}});
  const uint64_t faults = driver.counter("faults");
  escape::AdapterReply linked{};
  ASSERT_EQ(send(escape::OpenLinkedAdapter{.index = 1}, &linked), Status::Done);
  EXPECT_NE(linked.adapter, adapter_);
  EXPECT_EQ(linked.gpuCount, 1u);
  uint32_t key = 0;
  EXPECT_EQ(sendBytes(escape::QueryDisplayKey{}, &key), Status::Done);
  EXPECT_EQ(linked.capabilityLevel, key + 1);  // The display key of the second monitor's adapter.

  // The new adapter takes requests of its own and closes without the first.
  Handle context = 0;
  EXPECT_EQ(sendBytes(escape::CreateContext{.adapter = linked.adapter}, &context), Status::Done);
  EXPECT_EQ(sendBytes(escape::DestroyContext{.adapter = linked.adapter, .context = context}), Status::Done);
  EXPECT_EQ(sendBytes(escape::CloseAdapter{.adapter = linked.adapter}), Status::Done);
  EXPECT_EQ(sendBytes(escape::CreateContext{.adapter = linked.adapter}, &context), Status::Invalid);

  // An index that scans out no monitor, or a first adapter that is not open, opens nothing.
  EXPECT_EQ(send(escape::OpenLinkedAdapter{.index = 2}, &linked), Status::Invalid);
  EXPECT_EQ(sendBytes(escape::OpenLinkedAdapter{.adapter = adapter_ + 100, .index = 1}, &linked), Status::Invalid);
  EXPECT_EQ(driver.counter("faults"), faults + 2);  // The requests to adapters that are not open.
  platform::SetMonitors(monitors);
}

TEST(Scheduler, StreamsWaitForEachOtherAndAnEndlessWaitIsAFault) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  Scheduler scheduler(faults);
  uint32_t counter = 0;
  CountingProcessor dma(gpu, counter), graphics(gpu, counter);

  scheduler.enqueue(dma, gpu::Engine::Dma, std::array{1u, 3u});
  scheduler.run();
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  const uint64_t fence = scheduler.enqueue(graphics, gpu::Engine::Graphics, std::array{0u, 2u, 4u});
  scheduler.run();
  EXPECT_EQ(counter, 5u);
  EXPECT_EQ(scheduler.passedFence(), fence);

  scheduler.runThrough(scheduler.enqueue(graphics, gpu::Engine::Graphics, std::array{99u}));
  EXPECT_EQ(faults.count(), 1u);
  EXPECT_EQ(scheduler.passedFence(), fence + 1);
}

/// A Vorn display that flips between tiled buffers shows each pixel from where the tiling puts it.
TEST(VornDisplay, ScansOutTiledBuffers) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 0, .workers = 1}, faults);
  const MemoryBudget budget{.videoBytes = 64 << 20, .systemBytes = 64 << 20};
  MemoryManager memory(gpu.memory(), budget);
  gpu::Gpu* const gpus[] = {&gpu};
  Display display(gpus, memory, 100, 40);
  escape::SurfaceReply screen{};
  ASSERT_EQ(display.openSurface({.type = escape::SurfaceType::Screen}, screen), Status::Done);
  auto* const shown = reinterpret_cast<std::byte*>(screen.memory.cpuAddress);
  for (const vorn::Tiling tiling :
       {vorn::Tiling{false, vorn::MicroMode::Tiled}, vorn::Tiling{true, vorn::MicroMode::Square},
        vorn::Tiling{true, vorn::MicroMode::Linear}}) {
    ASSERT_TRUE(display.beginFlipping(tiling.word(), screen.pitch));
    std::vector<uint32_t> picture(100 * 40);
    for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = i * 2654435761u;
    display.write({0, 0, 100, 40}, picture.data(), 100);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {37u, 5u}, {99u, 39u}, {64u, 17u}}) {
      uint32_t pixel;
      std::memcpy(&pixel, shown + vorn::TiledElementAddressSwizzled(x, y, 0, 4, screen.pitch, tiling), 4);
      EXPECT_EQ(pixel, picture[y * 100 + x]) << x << ", " << y;
    }
    std::vector<uint32_t> back(picture.size());
    display.read({0, 0, 100, 40}, back.data(), 100);
    EXPECT_EQ(back, picture);
  }
  EXPECT_FALSE(display.beginFlipping(vorn::Tiling{false, static_cast<vorn::MicroMode>(3)}.word(), screen.pitch));
}

/// The host memory of a large allocation that has gone serves the next of its size, and comes back zeroed.
TEST(MemoryManager, NewAllocationsAreZeroedWhereverTheirMemoryComesFrom) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  const MemoryBudget budget{.videoBytes = 64 << 20, .systemBytes = 64 << 20};
  MemoryManager memory(gpu.memory(), budget);
  const auto isZero = [](const Allocation& allocation) {
    return std::all_of(allocation.host, allocation.host + allocation.size,
                       [](std::byte b) { return b == std::byte{}; });
  };
  uint64_t fence = 0;
  for (const uint64_t size : {uint64_t{3} << 20, uint64_t{3} << 20, uint64_t{1} << 20, uint64_t{3} << 20, 4096ul}) {
    SCOPED_TRACE(size);
    Allocation* const allocation = memory.allocate(Allocation::Kind::Plain, Heap::VisibleVideo, size, 256);
    ASSERT_NE(allocation, nullptr);
    EXPECT_TRUE(isZero(*allocation));
    std::memset(allocation->host, 0x5A, size);
    memory.releaseAfter(allocation->handle, ++fence);
    memory.collect(fence);
  }
  EXPECT_EQ(memory.liveCount(), 0u);
  EXPECT_EQ(memory.bytesInUse(Heap::VisibleVideo), 0u);
}

TEST(AdapterProfile, OnlyKnownChipsParse) {
  const std::pair<const char*, uint32_t> kKnown[] = {
      {"yolt", 19}, {"vorn", 10}, {"70:2", 13}, {"72:41", 20}, {"56:21", 6}};
  for (const auto& [text, family] : kKnown) EXPECT_EQ(ParseAdapterProfile(text).value().chipFamily(), family) << text;
  for (const char* text :
       {"", "Yolt", "81", "81:", "81:0", "70:4", "81:2x", "-81:2", "yolt*", "yolt*0", "yolt*3", "*2", "70:4*2"})
    EXPECT_FALSE(ParseAdapterProfile(text)) << text;
  for (const auto& [text, gpus] : {std::pair{"yolt", 1u}, {"yolt*1", 1u}, {"yolt*2", 2u}, {"56:21*2", 2u}})
    EXPECT_EQ(ParseAdapterProfile(text).value().gpuCount, gpus) << text;
  EXPECT_EQ(ParseAdapterProfile("56:21*2").value().chipFamily(), 6u);
}

}  // namespace
}  // namespace vek::kernel
