#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "context/headless.h"
#include "support/allocation_count.h"
#include "support/perf_tool_client.h"
#include "trace/servers/perf_message.h"
#include "trace/servers/perf_server_base.h"
#include "trace/servers/perf_tool.h"
#include "trace/servers/settings_handoff.h"

namespace vek::test {

using context::ContextRoot;

namespace {

constexpr uint16_t kLoggerPort = 30500;
constexpr uint16_t kCounterPort = 40500;
constexpr size_t kRegistrationMessages = 6;
constexpr size_t kFrameMessage = 5680;

/// Both servers, as the tool's switches make them, served by the present of a context without a window.
class PerfTool : public Headless {
 protected:
  void SetUp() override {
    UseOwnPorts();
    Headless::SetUp();
    if (HasFatalFailure()) return;
    writeSwitches("activateGLapi = dword:1\nactivateGLhw = dword:61093\n");
    trace::ReadPerfServerSwitch();
    root = &Use(create());
  }
  void TearDown() override {
    trace::ShutdownPerfServers();
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    Headless::TearDown();
  }

  void writeSwitches(const std::string& values) const {
    scratch.writeRegistry("[HKLM\\SOFTWARE\\VEK\\Developer Tools\\Tools\\Mervat]\nactivateGLMervat = dword:1\n" +
                          values);
    // A file changed just now is read again at every look, since its time may not yet show a second change.
    const std::filesystem::path registry = scratch.path() + "/registry.txt";
    std::filesystem::last_write_time(registry, std::filesystem::last_write_time(registry) - 10s);
  }

  void frame(ContextRoot& presenting) { trace::PerfServerFrame(*presenting.hw, *presenting.driver, *presenting.state); }
  void frame() { frame(*root); }

  ContextRoot* root = nullptr;
};

/// Sends a tool's first requests: with `announced`, up to its configuration's announcement.
void Introduce(const ToolClient& tool, std::optional<uint32_t> announced = std::nullopt) {
  tool.sendHeader(kLoggerRequestHeader, 2);
  tool.sendHeader(kLoggerRequestHeader, 3);
  std::vector<std::byte> options(12, std::byte{1});
  options[7] = options[9] = options[10] = options[11] = std::byte{0};
  tool.send(options);
  if (announced) tool.sendHeader(kLoggerRequestHeader, 4, {*announced});
}

TEST_F(PerfTool, WithNoToolConnectedAFrameAllocatesNothing) {
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(ToolClient(kLoggerPort).connected());
  ASSERT_TRUE(ToolClient(kCounterPort).connected());
  // The connections above are taken and closed again.
  for (int i = 0; i < 3; ++i) frame();
  const uint64_t before = AllocationCount();
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_EQ(AllocationCount(), before);
  // The API logger, made after the counter server, names its last connection's file.
  EXPECT_EQ(trace::LoggerMutexRecord::instance().logName(), "c:\\xjLoggerServer15.txt");
}

TEST_F(PerfTool, OnlyThisMachineReachesTheServersUnlessRemoteToolsAreAccepted) {
  // 127.0.0.2 stands for another machine: it reaches what listens on every address, not the loopback one.
  frame();
  EXPECT_TRUE(ToolClient(kLoggerPort).connected());
  EXPECT_FALSE(ToolClient(kLoggerPort, 0, 2).connected());
  EXPECT_FALSE(ToolClient(kCounterPort, 0, 2).connected());

  writeSwitches("activateGLapi = dword:0\nactivateGLhw = dword:0\n");
  frame();
  writeSwitches("activateGLapi = dword:1\nactivateGLhw = dword:1\nacceptRemoteTools = dword:1\n");
  frame();
  EXPECT_TRUE(ToolClient(kLoggerPort, 0, 2).connected());
  EXPECT_TRUE(ToolClient(kCounterPort, 0, 2).connected());
}

/// Reads a stream of the API logger's messages: whole ones, and how many bytes are left of a last one that broke off.
struct LoggerStream {
  size_t messages = 0;
  size_t brokenOff = 0;
};

LoggerStream ReadStream(const ToolClient& tool) {
  std::vector<std::byte> bytes;
  while (true) {
    const std::vector<std::byte> part = tool.receive(1 << 16, 200ms);
    if (part.empty()) break;
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  LoggerStream stream;
  size_t at = 0;
  while (bytes.size() - at >= kLoggerHeader) {
    uint32_t code = 0, length = 0;
    std::memcpy(&code, bytes.data() + at + 56, 4);
    std::memcpy(&length, bytes.data() + at + 60, 4);
    const size_t whole = kLoggerHeader + (code == 7 ? size_t{length} * 48 : length);
    if (bytes.size() - at < whole) break;
    at += whole;
    ++stream.messages;
  }
  stream.brokenOff = bytes.size() - at;
  return stream;
}

/// Reads whatever the server sends until it stops.
void Discard(const ToolClient& tool) {
  while (!tool.receive(1 << 16, 100ms).empty()) {
  }
}

TEST_F(PerfTool, HostilePeersNeitherStopTheFramesNorReachTheOtherConnections) {
  frame();
  const ToolClient good(kLoggerPort);
  Introduce(good, 676);
  good.send(std::vector<std::byte>(676));
  frame();
  ASSERT_EQ(ReadStream(good).messages, kRegistrationMessages + 1);
  const auto goodFrame = [&] {
    const auto start = std::chrono::steady_clock::now();
    frame();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(good.receive(kFrameMessage).size(), kFrameMessage);
  };

  // A poll takes one connection; the logger keeps the state of sixteen.
  std::vector<ToolClient> fillers;
  for (int i = 0; i < 15; ++i) {
    fillers.emplace_back(kLoggerPort);
    goodFrame();
  }
  const ToolClient extra(kLoggerPort);
  goodFrame();
  EXPECT_TRUE(extra.closedByServer());
  fillers.erase(fillers.begin() + 11, fillers.end());
  goodFrame();

  TakeLargestAllocation();
  const ToolClient huge(kLoggerPort), shortBlock(kLoggerPort), stalled(kLoggerPort, 4096);
  Introduce(huge, 1u << 30);
  Introduce(shortBlock, 676);
  shortBlock.send(std::vector<std::byte>(100));
  Introduce(stalled);
  {
    const ToolClient leaving(kLoggerPort);
    Introduce(leaving, 676);
  }
  // Loopback buffers take a few megabytes before a send to the tool that never reads has to wait.
  for (int i = 0; i < 1500; ++i) goodFrame();
  EXPECT_LT(TakeLargestAllocation(), uint64_t{1} << 20) << "the announcement is not allocated";
  EXPECT_TRUE(huge.closedByServer());
  EXPECT_TRUE(shortBlock.closedByServer());
  // What reached the tool that never read is whole messages, the last perhaps cut short by the close; the close
  // itself shows only behind them.
  const LoggerStream stalledStream = ReadStream(stalled);
  EXPECT_TRUE(stalled.closedByServer()) << "the stalled tool is still connected";
  EXPECT_GE(stalledStream.messages, kRegistrationMessages);
  EXPECT_TRUE(good.receivesNothing());
}

/// Each configuration block replaces every override, so a frame that brings many changes the settings once.
TEST_F(PerfTool, ABurstOfConfigurationsHandsOffOneChange) {
  frame();
  const ToolClient tool(kLoggerPort);
  Introduce(tool, 676);
  tool.send(std::vector<std::byte>(676));
  frame();
  Discard(tool);
  const auto allocationsOfAFrameWith = [&](int blocks) {
    std::vector<std::byte> block(676);
    block[84] = std::byte{1};
    for (int i = 0; i < blocks; ++i) {
      tool.sendHeader(kLoggerRequestHeader, 12);
      tool.send(block);
    }
    const uint64_t before = AllocationCount();
    frame();
    const uint64_t made = AllocationCount() - before;
    trace::ApplyHandedOffSettings(*root->driver);
    Discard(tool);
    return made;
  };
  for (int i = 0; i < 3; ++i) allocationsOfAFrameWith(1);
  const uint64_t one = allocationsOfAFrameWith(1);
  EXPECT_EQ(allocationsOfAFrameWith(40), one);
  EXPECT_FALSE(tool.closedByServer(50ms));
}

TEST_F(PerfTool, AnnouncedPayloadsOfTheCounterServerAreReadAndDroppedInPieces) {
  frame();
  const ToolClient tool(kCounterPort), other(kCounterPort);
  tool.sendHeader(kCounterHeader, 1);
  other.sendHeader(kCounterHeader, 1);
  frame();
  Discard(tool);
  Discard(other);
  TakeLargestAllocation();
  tool.sendHeader(kCounterHeader, 2, {1u << 30});
  tool.send(std::vector<std::byte>(10000));
  frame();
  EXPECT_TRUE(tool.closedByServer());
  EXPECT_LT(TakeLargestAllocation(), uint64_t{1} << 20);
  // A payload that comes whole is dropped and the connection goes on.
  other.sendHeader(kCounterHeader, 2, {10000});
  other.send(std::vector<std::byte>(10000));
  other.sendHeader(kCounterHeader, 3);
  frame();
  EXPECT_TRUE(other.receiveMessage(kCounterHeader)) << "the zero sample of the sampling that code 3 started";
}

/// A tool that sends whatever it is given until the server closes, never failing the test itself.
struct SlowTool {
  platform::Socket socket;

  explicit SlowTool(uint16_t port) : socket(platform::Socket::Connect(port)) {}
  bool send(std::span<const std::byte> bytes) const {
    while (!bytes.empty()) {
      if (socket.waitWritable(1s) != platform::SocketWait::Ready) return false;
      const std::optional<size_t> sent = socket.send(bytes);
      if (!sent) return false;
      bytes = bytes.subspan(*sent);
    }
    return true;
  }
  bool sendHeader(size_t length, uint32_t code, uint32_t announced = 0) const {
    trace::PerfMessageHeader header = trace::PerfMessageHeader::Named("request", code);
    header.fields[0] = announced;
    std::vector<std::byte> bytes(length);
    trace::EncodeHeader(header, bytes);
    return send(bytes);
  }
  /// Whether the server has closed, reading what it sent before.
  bool closed() const {
    std::array<std::byte, 1 << 16> bytes;
    while (socket.waitReadable(1s) == platform::SocketWait::Ready) {
      const std::optional<size_t> got = socket.receive(bytes);
      if (!got || *got == 0) return true;
    }
    return false;
  }
};

struct SlowCase {
  const char* what;
  uint16_t port;
  /// Brings the tool, past its first message, to where it announces its payload.
  bool (*announce)(const SlowTool& tool);
  bool trickles;  ///< Or stops after its announcement.
};

const SlowCase kSlowCases[] = {
    {"counter payload sent a byte at a time", kCounterPort,
     [](const SlowTool& tool) {
       return tool.sendHeader(kCounterHeader, 1) && tool.sendHeader(kCounterHeader, 2, 1000);
     },
     true},
    {"counter payload of 4 GiB that never comes", kCounterPort,
     [](const SlowTool& tool) {
       return tool.sendHeader(kCounterHeader, 1) && tool.sendHeader(kCounterHeader, 2, 0xFFFFFFFF);
     },
     false},
    {"logger configuration sent a byte at a time", kLoggerPort,
     [](const SlowTool& tool) {
       std::vector<std::byte> options(12, std::byte{1});
       return tool.sendHeader(kLoggerRequestHeader, 2) && tool.sendHeader(kLoggerRequestHeader, 3) &&
              tool.send(options) && tool.sendHeader(kLoggerRequestHeader, 4, 676);
     },
     true},
};

TEST_F(PerfTool, ASlowToolHoldsNoFrameLongerThanTheBoundAndIsClosed) {
  // Generous beside the bound, and far below the seconds that a tool sending a byte every 40 ms used to hold a frame.
  constexpr auto kMostPerFrame = 4 * trace::PerfServerBase::kFrameBound;
  for (const SlowCase& c : kSlowCases) {
    frame();
    const SlowTool tool(c.port);
    ASSERT_TRUE(c.announce(tool)) << c.what;
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
      const std::byte byte{7};
      for (int sent = 0; c.trickles && !stop && sent < 250 && tool.send({&byte, 1}); ++sent)
        std::this_thread::sleep_for(40ms);
    });
    auto longest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      frame();
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(longest, kMostPerFrame) << c.what;
    EXPECT_TRUE(tool.closed()) << c.what;
    stop = true;
    trickle.join();
  }
}

TEST_F(PerfTool, DestroyingTheSampledContextStopsItsSampling) {
  ContextRoot& sampled = Use(create());
  frame(sampled);
  const ToolClient tool(kCounterPort);
  tool.sendHeader(kCounterHeader, 1);
  tool.sendHeader(kCounterHeader, 3);
  tool.sendHeader(kCounterHeader, 8, {0, 0, 1});
  for (int i = 0; i < 5; ++i) frame(sampled);
  destroy(sampled);
  Use(*root);
  for (int i = 0; i < 40; ++i) frame();
  // The batch at frame 30 has no counters left to send, only the statistics.
  Discard(tool);
  EXPECT_FALSE(tool.closedByServer());
}

}  // namespace
}  // namespace vek::test
