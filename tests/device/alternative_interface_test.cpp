// The escape service's client and the alternative kernel interface, against the kernel stand-in behind a display
// driver that keeps what is sent and may answer in the kernel's place.

#include <cstdio>
#include <functional>
#include <map>

#include "base/bits.h"
#include "device/kernel/alternative/alt_device.h"
#include "device_fixture.h"
#include "hw/chip/registers.h"
#include "platform/desktop.h"
#include "platform/display_driver.h"
#include "platform/files.h"

namespace vek {

using device::EscapeServiceTable;
using device::EscapeSubInterface;
using device::KernelConnection;

namespace {

namespace service = escape::service;
namespace command = service::command;

class RecordingDriver final : public platform::DisplayDriver {
 public:
  struct Sent {
    uint32_t command;
    std::vector<std::byte> input;
  };
  /// Answers in the kernel's place when it gives a result.
  using Answer = std::function<std::optional<int>(std::span<const std::byte>, std::span<std::byte>)>;
  /// Changes what the kernel answered.
  using Patch = std::function<void(std::span<const std::byte>, std::span<std::byte>)>;

  RecordingDriver() { platform::RegisterDisplayDriver(this); }
  ~RecordingDriver() override { platform::RegisterDisplayDriver(&kernel::KernelDriver::Instance()); }

  int escape(int adapter, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) override {
    const uint32_t sentCommand = input.size() >= 8 ? LoadUnaligned<uint32_t>(input.data() + 4) : 0;
    const std::vector<std::byte> copy(input.begin(), input.end());
    if (code == escape::kPrivateEscape) sent.push_back({sentCommand, copy});
    if (const auto answer = answers.find(sentCommand); answer != answers.end())
      if (const auto result = answer->second(copy, output)) return *result;
    const int result = kernel::KernelDriver::Instance().escape(adapter, code, input, output);
    if (const auto patch = patches.find(sentCommand); patch != patches.end()) patch->second(copy, output);
    return result;
  }
  void readScreen(int adapter, platform::Rect area, uint32_t* pixels, size_t stride) override {
    kernel::KernelDriver::Instance().readScreen(adapter, area, pixels, stride);
  }
  void writeScreen(int adapter, platform::Rect area, const uint32_t* pixels, size_t stride) override {
    kernel::KernelDriver::Instance().writeScreen(adapter, area, pixels, stride);
  }
  void windowChanged(HWND window) override { kernel::KernelDriver::Instance().windowChanged(window); }

  size_t count(uint32_t wanted) const {
    return std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.command == wanted; });
  }
  /// The submissions sent since `from`, status queries left out.
  std::vector<service::ShortSubmit> submissions(size_t from = 0) const {
    std::vector<service::ShortSubmit> found;
    for (size_t i = from; i < sent.size(); ++i) {
      if (sent[i].command != command::kExchangeRecordWithRecovery) continue;
      const auto record =
          LoadUnaligned<service::ShortSubmit>(sent[i].input.data() + sizeof(escape::EscapeRequestHeader));
      if (record.head.flags != 0) found.push_back(record);
    }
    return found;
  }

  std::vector<Sent> sent;
  std::map<uint32_t, Answer> answers;
  std::map<uint32_t, Patch> patches;
};

uint32_t DispatchCommand(uint32_t number) { return service::kDispatchRows[number].command; }

class ServiceClient : public testing::Test {
 protected:
  void TearDown() override { kernel::KernelDriver::Instance().clearFaults(); }

  RecordingDriver driver;
  platform::OwnedDc dc{platform::kDisplayDevice};
  EscapeServiceTable table;
};

TEST_F(ServiceClient, ChecksWhatItIsGivenBeforeItSendsAnything) {
  ASSERT_EQ(FillEscapeServiceTable(dc.get(), table, service::kVersion), 0u);
  EscapeServiceTable fresh;
  EscapeServiceTable small;
  small.size = 108;
  std::array<uint32_t, 32> words{};
  std::array<std::byte, 16> reply{};
  const auto large = [&](uint32_t kind, uint32_t rows) {
    std::array<uint32_t, 20> block{kind, 0, 0, 0, rows};
    return table.exchangeLargeBlock(dc.get(), block);
  };
  const struct {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t status;
  } kCases[] = {
      {"an older version", [&] { return device::FillEscapeServiceTable(dc.get(), fresh, 0x11000); }, 64},
      {"a newer version", [&] { return device::FillEscapeServiceTable(dc.get(), fresh, 0x11002); }, 48},
      {"a table of 108 bytes", [&] { return device::FillEscapeServiceTable(dc.get(), small, 0x11001); }, 4096},
      {"request 0", [&] { return table.dispatch(dc.get(), 0, {}, {}); }, 108},
      {"request 23", [&] { return table.dispatch(dc.get(), 23, {}, {}); }, 108},
      {"request 24", [&] { return table.dispatch(dc.get(), 24, {}, {}); }, 108},
      {"request 36", [&] { return table.dispatch(dc.get(), 36, {}, {}); }, 108},
      {"request 38", [&] { return table.dispatch(dc.get(), 38, {}, {}); }, 108},
      {"a request without its body",
       [&] { return table.dispatch(dc.get(), 1, {}, std::as_writable_bytes(std::span(words))); }, 4096},
      {"a large block of sub-kind 1", [&] { return large(1, 0); }, 2},
      {"rows that do not fit the block", [&] { return large(2, 1); }, 4096},
      {"no DC", [&] { return table.sendSignal(nullptr); }, 4096},
      {"a record of no size", [&] { return table.exchangeRecordA(dc.get(), std::span(words)); }, 4096},
      {"a first word of 0", [&] { return table.sendWordA(dc.get(), 0); }, 4096},
      {"a mode record of mode 3", [&] { return table.exchangeModeRecord(dc.get(), 3, words); }, 4096},
      {"a block longer than it is",
       [&] {
         StoreUnaligned(reply.data(), uint32_t{100});
         return table.sendBlock(dc.get(), reply);
       },
       4096},
      {"a reply longer than its buffer",
       [&] {
         StoreUnaligned(reply.data(), uint32_t{100});
         return table.queryVariableReply(dc.get(), std::span(words).first(3), reply);
       },
       4096},
  };
  for (const auto& c : kCases) {
    driver.sent.clear();
    EXPECT_EQ(c.call(), c.status) << c.what;
    EXPECT_TRUE(driver.sent.empty()) << c.what;
  }
  EXPECT_FALSE(fresh.filled());
  EXPECT_FALSE(small.filled());
}

TEST_F(ServiceClient, AProbeThatFindsAnotherMajorVersionLeavesEveryOperationNull) {
  ASSERT_EQ(FillEscapeServiceTable(dc.get(), table, service::kVersion), 0u);
  driver.sent.clear();
  driver.answers[command::kQueryVersion] = [](std::span<const std::byte>, std::span<std::byte> out) {
    StoreUnaligned(out.data(), uint32_t{0x20001});
    return std::optional(0);
  };
  EXPECT_EQ(FillEscapeServiceTable(dc.get(), table, service::kVersion), 1u);
  EXPECT_EQ(driver.sent.size(), 2u);
  // No operation of the earlier probe may stay behind: the service that answered it is not this one.
  EXPECT_EQ(table.exchangeRecordA, nullptr);
  EXPECT_EQ(table.dispatch, nullptr);
  EXPECT_EQ(table.querySubInterface, nullptr);
}

TEST_F(ServiceClient, SendsTheSizesThatItsRowsGive) {
  ASSERT_EQ(FillEscapeServiceTable(dc.get(), table, service::kVersion), 0u);
  EXPECT_TRUE(table.filled());
  EXPECT_EQ(driver.sent.size(), 4u);

  driver.answers[DispatchCommand(8)] = [](auto, auto) { return std::optional<int>(service::kDoneAnswer); };
  std::array<uint32_t, 50> input{200};
  EXPECT_EQ(table.dispatch(dc.get(), 8, std::as_bytes(std::span(input)), {}), 0u);
  EXPECT_EQ(driver.sent.back().input.size(), 96u);

  std::array<uint32_t, 6> subTable{24};
  EscapeSubInterface bound;
  EXPECT_EQ(table.querySubInterface(dc.get(), 0, subTable, &bound), 2048u);
  EXPECT_EQ(driver.sent.back().command, command::kQuerySubInterface);
  EXPECT_EQ(bound.call0, nullptr);
}

TEST_F(ServiceClient, ASubInterfaceThatIsFoundServesItsCallsInPagesOfTheirOwn) {
  ASSERT_EQ(FillEscapeServiceTable(dc.get(), table, service::kVersion), 0u);
  const auto done = [](auto, auto) { return std::optional<int>(service::kDoneAnswer); };
  driver.answers[command::kQuerySubInterface] = done;
  driver.answers[command::kCallSubInterface] = done;

  std::array<uint32_t, 10> zeroTable{40};
  EscapeSubInterface zero;
  ASSERT_EQ(table.querySubInterface(dc.get(), 0, zeroTable, &zero), 0u);
  ASSERT_NE(zero.call0, nullptr);
  std::array<uint32_t, 44> payload{};
  std::array<std::byte, 88> reply{};
  // Call 2 sends 44 words after its three of size, sub-interface and function, and takes 88 bytes back.
  EXPECT_EQ(zero.call0(zero, 2, payload, reply), 0u);
  const std::vector<std::byte>& sent = driver.sent.back().input;
  ASSERT_EQ(sent.size(), 16u + 12 + 44 * 4);
  EXPECT_EQ(LoadUnaligned<uint32_t>(sent.data() + 16), 44u * 4 + 12);
  EXPECT_EQ(LoadUnaligned<uint32_t>(sent.data() + 24), 2u);
  EXPECT_EQ(zero.call0(zero, 5, payload, reply), 4096u);

  std::array<uint32_t, 6> oneTable{24};
  EscapeSubInterface one;
  ASSERT_EQ(table.querySubInterface(dc.get(), 1, oneTable, &one), 0u);
  ASSERT_NE(one.call1, nullptr);
  const std::array<uint32_t, 3> data{12, 7, 9};
  std::array<uint32_t, 2> answer{};
  EXPECT_EQ(one.call1(dc.get(), std::as_bytes(std::span(data)), std::as_writable_bytes(std::span(answer))), 4096u)
      << "a reply block without a size";
  EXPECT_EQ(one.call1(dc.get(), std::as_bytes(std::span(data)), {}), 0u);
  EXPECT_EQ(driver.sent.back().input.size(), 16u + 12 + 12);
}

/// A device on the alternative interface.
class AlternativeDevice : public DeviceTest {
 protected:
  config::DeviceOptionRecord deviceOptions() const override { return {.alternativeInterface = true}; }

  /// A window that the context draws to, and a stream to offer.
  void attachWindow() {
    window = platform::CreateWindow({.client = {10, 20, 74, 84}});
    ASSERT_TRUE(context->attachDrawable(window));
    context->flush();
    context->flushStatus = {};
  }
  void TearDown() override {
    DeviceTest::TearDown();
    if (window) platform::DestroyWindow(window);
  }

  /// Makes memory of every kind, and checks what each is described as and that each goes back.
  void checkEveryKindOfMemory();

  RecordingDriver driver;
  HWND window = nullptr;
};

TEST_F(AlternativeDevice, SubmissionsAnsweredWithCodesThatEndNothingAreOfferedAgain) {
  attachWindow();
  const struct {
    uint32_t code;
    bool recovers;  ///< The next submission carries the recovery flag.
    bool rebinds;
  } kCases[] = {{3, true, true}, {5, true, false}, {8, true, false}, {9, false, false}, {6, false, false}};
  for (const auto& c : kCases) {
    const size_t from = driver.sent.size();
    const uint32_t lost = context->lostCount();
    const uint64_t accepted = kernel.counter("submissions");
    kernel.scriptServiceSubmitCode(c.code);
    context->flush();
    const auto sent = driver.submissions(from);
    ASSERT_GE(sent.size(), 2u) << c.code;
    EXPECT_EQ(kernel.counter("submissions"), accepted + 1) << c.code;
    EXPECT_EQ((sent[1].head.flags & service::status::kRecover) != 0, c.recovers) << c.code;
    const bool rebound = std::any_of(driver.sent.begin() + from, driver.sent.end(),
                                     [](auto& s) { return s.command == command::kExchangeFlaggedRecord; });
    EXPECT_EQ(rebound, c.rebinds) << c.code;
    if (c.code == 3) {
      EXPECT_EQ(sent[1].head.byteCount, sent[0].head.byteCount);  // No draw was dropped.
    }
    EXPECT_EQ(context->lostCount() > lost, c.code == 6) << c.code;
    EXPECT_EQ(context->flushStatus.any(device::FlushStatus::DrawableChanged), c.code == 8 || c.code == 9) << c.code;
    context->flushStatus = {};
  }
}

TEST_F(AlternativeDevice, ASubmissionToBeWaitedForSendsItsWholeStream) {
  attachWindow();
  const size_t from = driver.sent.size();
  KernelConnection& connection = context->kernel();
  const hw::CommandStorage storage = connection.commandStorage();
  constexpr uint32_t kFiller = 0x8000'0000;
  std::fill_n(storage.dwords.begin(), 16, kFiller);
  const device::SubmitResult result =
      connection.submitCommands({.usage = {.bytes = 64}, .flags = escape::submit_flag::kWaitOnFlush});
  EXPECT_NE(result.fence, 0u);
  ASSERT_EQ(driver.submissions(from).size(), 1u);
  EXPECT_EQ(driver.submissions(from)[0].head.byteCount, 64u);
}

using AlternativeDeviceDeathTest = AlternativeDevice;

TEST_F(AlternativeDeviceDeathTest, SubmissionResultsThatCannotBeRecoveredFromEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  attachWindow();
  for (const uint32_t code : {1u, 2u, 7u, 4u, 12u}) {
    const std::string before = platform::ReadFile("QS_assert").value_or("");
    EXPECT_EXIT(
        {
          kernel.scriptServiceSubmitCode(code);
          context->flush();
        },
        testing::ExitedWithCode(255), "")
        << code;
    // Only the codes that nothing names are reported.
    const bool reported = code == 4 || code > 9;
    const std::string line = "QS unexpected return: " + std::to_string(code) + "\n";
    EXPECT_EQ(platform::ReadFile("QS_assert").value_or(""), reported ? before + line : before) << code;
  }
  std::remove("QS_assert");
}

TEST_F(AlternativeDevice, FencesMemoryCountersAndRegistersAreTheKernels) {
  attachWindow();
  KernelConnection& connection = context->kernel();
  context->flush();
  context->finish();
  const size_t queries = driver.count(command::kSendSixteenWords);
  EXPECT_TRUE(connection.isFencePassed(1));
  EXPECT_EQ(driver.count(command::kSendSixteenWords), queries);

  escape::MemoryCounters counters;
  for (auto& pool : counters) pool = {7, 7, 7};
  const size_t asked = driver.count(DispatchCommand(33));
  EXPECT_TRUE(connection.queryMemoryInfo(0, counters));
  EXPECT_EQ(driver.count(DispatchCommand(33)), asked);
  EXPECT_TRUE(connection.queryMemoryInfo(0xE7, counters));
  EXPECT_EQ(driver.count(DispatchCommand(33)), asked + 1);
  constexpr uint64_t kHalfOfTheVideoMemory = 256 << 20;
  EXPECT_EQ(counters[0].total, kHalfOfTheVideoMemory);
  EXPECT_EQ(counters[1].total, kHalfOfTheVideoMemory);
  EXPECT_EQ(counters[2].total, uint64_t{512} << 20);
  EXPECT_EQ(counters[3].total, 0u);
  EXPECT_LE(counters[0].free, kHalfOfTheVideoMemory);
  for (const auto& pool : counters) EXPECT_EQ(pool.largestFree, 7u);

  constexpr uint32_t kFourPipesFourBanks = 0xC904;
  EXPECT_EQ(device->kernel().readRegister(yolt::reg::kTilingConfig), kFourPipesFourBanks);
}

TEST_F(AlternativeDevice, AFenceKnownPassedForEveryContextIsNotAskedAfterAgain) {
  attachWindow();
  KernelConnection& connection = context->kernel();
  constexpr uint32_t kFiller = 0x8000'0000;
  std::fill_n(connection.commandStorage().dwords.begin(), 4, kFiller);
  const uint64_t fence = connection.submitCommands({.usage = {.bytes = 16}}).fence;
  ASSERT_NE(fence, 0u);
  const auto asked = [&] { return driver.count(command::kSendSixteenWords) + driver.count(command::kSendFourWordsB); };
  connection.waitForFenceForAll(fence);
  const size_t before = asked();
  EXPECT_TRUE(connection.isFencePassedForAll(fence));
  EXPECT_TRUE(connection.isFencePassed(fence - 1));
  connection.waitForFence(fence);
  connection.waitForFenceForAll(fence);
  EXPECT_EQ(asked(), before);

  // A fence beyond the latest known passed is asked after each time, and is not taken as passed.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(connection.isFencePassedForAll(fence + 1)) << i;
  EXPECT_EQ(asked(), before + 2);
}

TEST_F(AlternativeDevice, TheGpuCountIsTheVersionedRecordsAnswer) {
  driver.patches[command::kExchangeVersionedRecord] = [](auto, std::span<std::byte> out) {
    auto record = LoadUnaligned<service::VersionedRecord<48>>(out.data());
    record.gpuWord = 2 << service::kGpuCountShift;
    StoreUnaligned(out.data(), record);
  };
  device::AdapterInfo info;
  const auto adapter = device::AlternativeInterface().openAdapter(nullptr, info);
  ASSERT_TRUE(adapter);
  EXPECT_EQ(info.gpuCount, 2u);
  EXPECT_EQ(info.chipFamily, 19u);
}

/// The same device, where the kernel speaks the older numbering and sizes of the service.
class OlderLayoutDevice : public AlternativeDevice {
 protected:
  void SetUp() override {
    kernel.useOldServiceLayout(true);
    AlternativeDevice::SetUp();
  }
  void TearDown() override {
    AlternativeDevice::TearDown();
    kernel.useOldServiceLayout(false);
  }
};

TEST_F(OlderLayoutDevice, DrawsAndDescribesItsMemory) {
  attachWindow();
  const size_t from = driver.sent.size();
  checkEveryKindOfMemory();
  EXPECT_GT(driver.count(DispatchCommand(3)), 0u);
  EXPECT_EQ(driver.count(DispatchCommand(25)), 0u);
  escape::MemoryCounters counters{};
  EXPECT_TRUE(context->kernel().queryMemoryInfo(0xE7, counters));
  EXPECT_EQ(counters[2].total, uint64_t{512} << 20);
  EXPECT_TRUE(std::all_of(driver.sent.begin() + from, driver.sent.end(),
                          [](const auto& s) { return s.command != DispatchCommand(33); }));
  context->flush();
}

TEST_F(AlternativeDevice, ABufferWhoseMappingAnswersItsOwnHandleIsReleasedOnce) {
  // The kernel maps the buffer under the handle that it was allocated with.
  driver.answers[DispatchCommand(30)] = [](std::span<const std::byte> input, std::span<std::byte> out) {
    const auto map = LoadUnaligned<service::MapBody>(input.data() + sizeof(escape::EscapeRequestHeader));
    service::MapReplyNew reply{.handle = map.handle};
    reply.buffers[2] = {.address = 0x1000, .pitch = 64};
    StoreUnaligned(out.data(), reply);
    return std::optional<int>(service::kDoneAnswer);
  };
  auto buffer = context->kernel().allocateSideBuffer(escape::SideBufferClass::ColorTiles, 4096, 0);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->description.gpuAddress, 0x1000u);
  EXPECT_EQ(buffer->description.sidePitch, 64u * 16);
  const size_t releases = driver.count(DispatchCommand(4));
  context->kernel().releaseAllocation(std::move(buffer), 0);
  EXPECT_EQ(driver.count(DispatchCommand(4)), releases + 1);
}

TEST_F(AlternativeDevice, EveryKindOfMemoryIsDescribedAsItWasMade) { checkEveryKindOfMemory(); }

// The memory behind a window buffer is asked for with the surface request's last word at +40, where the kernel reads
// it; the tiling that the driver would like has no place in this request.
TEST_F(AlternativeDevice, TheMemoryBehindAWindowBufferIsAskedForWithTheRequestsLastWord) {
  KernelConnection& connection = context->kernel();
  const hw::TileModeWord tiled{.macro = 1, .micro = 1, .arrayMode = 8};
  const struct {
    escape::SurfaceType type;
    uint32_t usage, isBuffer, placement, fill;
  } kCases[] = {{escape::SurfaceType::Depth, service::usage::kScreenDepth, 4, 6, 0},
                {escape::SurfaceType::Overlay, service::usage::kScreenCompanion, 1, 4, 0xF81F}};
  for (const auto& c : kCases) {
    for (const uint32_t lastWord : {0u, 5u}) {
      const size_t from = driver.sent.size();
      auto surface = connection.createSurface({.type = c.type, .tiling = tiled, .flags = lastWord});
      ASSERT_TRUE(surface);
      EXPECT_EQ(surface->description.tiling.packed(), escape::kLinearLayoutWord);
      const auto asked = std::find_if(driver.sent.begin() + from, driver.sent.end(),
                                      [](const auto& s) { return s.command == DispatchCommand(25); });
      ASSERT_NE(asked, driver.sent.end());
      std::array<uint32_t, 12> words{};
      std::memcpy(words.data(), asked->input.data() + sizeof(escape::EscapeRequestHeader), sizeof words);
      const std::array<uint32_t, 12> expected{80,   c.usage, words[2], 0, c.isBuffer, c.placement,
                                              1280, 1024,    0,        0, lastWord,   c.fill};
      EXPECT_EQ(words, expected) << "surface type " << ToUnderlying(c.type);
      connection.releaseAllocation(std::move(surface), 0);
    }
  }
}

void AlternativeDevice::checkEveryKindOfMemory() {
  KernelConnection& connection = context->kernel();
  const uint64_t live = kernel.counter("liveAllocations");
  std::vector<device::KernelAllocationPtr> made;
  for (const escape::Pool pool : {escape::Pool::VisibleVideo, escape::Pool::HiddenVideo, escape::Pool::System,
                                  escape::Pool::SecondSystem, escape::Pool::ThirdSystem, escape::Pool::FourthSystem}) {
    auto allocation = connection.allocateInPool(pool, {.size = 8192, .alignment = 256});
    ASSERT_TRUE(allocation);
    EXPECT_EQ(allocation->description.size, 8192u);
    EXPECT_NE(allocation->description.gpuAddress, 0u);
    EXPECT_EQ(allocation->description.cpuAddress == nullptr, pool == escape::Pool::HiddenVideo);
    made.push_back(std::move(allocation));
  }
  EXPECT_FALSE(connection.createSubAllocation(*made[1], 0, 64));

  const device::AllocationDescription& whole = made[0]->description;
  auto range = connection.createSubAllocation(*made[0], 256, 4096);
  auto inner = connection.createSubAllocation(*range, 128, 64);
  ASSERT_TRUE(range && inner);
  EXPECT_EQ(inner->description.gpuAddress, whole.gpuAddress + 384);
  EXPECT_EQ(inner->description.cpuAddress, whole.cpuAddress + 384);
  EXPECT_EQ(inner->description.size, 64u);
  EXPECT_FALSE(connection.createSubAllocation(*made[0], 8192, 1));

  for (const auto bufferClass : {escape::SideBufferClass::ColorTiles, escape::SideBufferClass::DepthTiles,
                                 escape::SideBufferClass::HierarchicalDepth}) {
    auto buffer = connection.allocateSideBuffer(bufferClass, 4096, 0);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->description.sidePitch, 4096u * 16);
    EXPECT_EQ(buffer->description.cpuAddress, nullptr);
    const size_t releases = driver.count(DispatchCommand(4));
    connection.releaseAllocation(std::move(buffer), 0);
    EXPECT_EQ(driver.count(DispatchCommand(4)), releases + 2);
  }

  std::vector<std::byte> client(4096);
  auto wrapped = connection.createAdapterAllocation(client);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->description.cpuAddress, client.data());
  EXPECT_EQ(wrapped->description.size, client.size());

  auto screen = connection.createSurface({.type = escape::SurfaceType::Screen});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->description.pitch, 1280u);
  EXPECT_EQ(screen->description.rows, 1024u);
  EXPECT_EQ(screen->description.format, SurfaceFormat{34});
  EXPECT_EQ(screen->description.tiling.packed(), escape::kLinearLayoutWord);
  EXPECT_NE(screen->description.cpuAddress, nullptr);
  // Over memory that the kernel describes as a colour surface, a depth buffer keeps the format that it asked for.
  constexpr SurfaceFormat kDepthStencil{57}, kShortDepth{53};
  for (const auto type : {escape::SurfaceType::Depth, escape::SurfaceType::Overlay}) {
    const uint64_t before = kernel.counter("liveAllocations");
    auto surface = connection.createSurface({.type = type, .format = kDepthStencil});
    ASSERT_TRUE(surface);
    EXPECT_EQ(kernel.counter("liveAllocations"), before + 1);
    EXPECT_EQ(surface->description.pitch, 1280u);
    EXPECT_EQ(surface->description.format, type == escape::SurfaceType::Depth ? kDepthStencil : SurfaceFormat{34});
    connection.releaseAllocation(std::move(surface), 0);
    EXPECT_EQ(kernel.counter("liveAllocations"), before);
  }
  const auto compressedDepth = [](auto, std::span<std::byte> out) {
    StoreUnaligned(out.data() + sizeof(uint32_t), LoadUnaligned<uint32_t>(out.data() + sizeof(uint32_t)) | 0x900);
  };
  driver.patches[DispatchCommand(27)] = driver.patches[DispatchCommand(5)] = compressedDepth;
  EXPECT_EQ(connection.createSurface({.type = escape::SurfaceType::Screen})->description.format, kDepthStencil);
  auto depth = connection.createSurface({.type = escape::SurfaceType::Depth, .format = kShortDepth});
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->description.format, kDepthStencil) << "the kernel's word for memory that it describes as depth";
  connection.releaseAllocation(std::move(depth), 0);
  driver.patches.clear();

  // A parent released first keeps its kernel object until its last sub-allocation goes.
  const uint64_t withParent = kernel.counter("liveAllocations");
  connection.releaseAllocation(std::move(made[0]), 0);
  EXPECT_EQ(kernel.counter("liveAllocations"), withParent);
  connection.releaseAllocation(std::move(inner), 0);
  connection.releaseAllocation(std::move(range), 0);
  EXPECT_EQ(kernel.counter("liveAllocations"), withParent - 1);

  connection.releaseAllocation(std::move(wrapped), 0);
  connection.releaseAllocation(std::move(screen), 0);
  for (auto& allocation : made) connection.releaseAllocation(std::move(allocation), 0);
  EXPECT_EQ(kernel.counter("liveAllocations"), live);
}

TEST_F(AlternativeDevice, LostMemoryIsRestoredAndARefusedRestoreKeepsTheOldAddresses) {
  attachWindow();
  const Ref<device::HwResource> video = makeBuffer(4096, device::ResourcePool::Video);
  const uint64_t before = video->description().memory.gpuAddress();
  kernel.scriptServiceSubmitCode(6);
  context->flush();
  EXPECT_TRUE(video->refresh(*context));
  const uint64_t moved = video->description().memory.gpuAddress();
  EXPECT_NE(moved, before);

  driver.answers[DispatchCommand(28)] = [](auto, auto) { return std::optional(service::AnswerFor(1)); };
  KernelConnection& connection = context->kernel();
  auto allocation = connection.allocateInPool(escape::Pool::HiddenVideo, {.size = 4096});
  const uint64_t kept = allocation->description.gpuAddress;
  kernel.scriptServiceSubmitCode(6);
  context->flush();
  EXPECT_TRUE(connection.isAllocationLost(*allocation));
  connection.restoreAllocation(*allocation);
  EXPECT_EQ(allocation->description.gpuAddress, kept);
  EXPECT_TRUE(connection.isAllocationLost(*allocation));
  driver.answers.clear();
  connection.restoreAllocation(*allocation);
  EXPECT_FALSE(connection.isAllocationLost(*allocation));
  connection.releaseAllocation(std::move(allocation), 0);
}

}  // namespace
}  // namespace vek
