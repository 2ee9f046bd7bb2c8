#include <atomic>
#include <barrier>
#include <fstream>
#include <map>
#include <thread>

#include "context/table/slot.h"

#include "gl/perf_tool_fixture.h"

namespace vek::test {
namespace {

/// What the tool says after its first request and before its configuration: a second request and its options.
void Introduce(const ToolClient& tool, uint32_t frameInterval = 1, bool waitForTool = true) {
  tool.sendHeader(kLoggerRequestHeader, 3);
  std::array<std::byte, 12> options{};
  for (size_t i = 0; i < 6; ++i) options[i] = std::byte{1};
  options[6] = std::byte{waitForTool};
  for (size_t i = 0; i < 4; ++i) options[8 + i] = std::byte(frameInterval >> (8 * i));
  tool.send(options);
}

/// Reads the six messages that follow the first request.
std::vector<ToolMessage> ReadRegistration(const ToolClient& tool) {
  std::vector<ToolMessage> messages;
  for (int i = 0; i < 6; ++i)
    if (auto message = tool.receiveMessage(kLoggerHeader)) messages.push_back(std::move(*message));
  return messages;
}

TEST_F(PerfTool, WithoutTheMasterSwitchNoPortEverAccepts) {
  openWith({.master = 0, .apiLogger = 1, .counterServer = 61093});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(ToolClient(kLoggerPort).connected());
  change({.master = 1, .apiLogger = 1, .counterServer = 1});
  frame();
  EXPECT_FALSE(ToolClient(kLoggerPort).connected()) << "the master switch is read only at load";
}

TEST_F(PerfTool, TheLoggerListensExactlyWhileItsSwitchIsOn) {
  openWith({.apiLogger = 1});
  frame();
  ToolClient first(kLoggerPort);
  ASSERT_TRUE(first.connected());
  first.sendHeader(kLoggerRequestHeader, 2);
  frame();
  EXPECT_EQ(ReadRegistration(first).size(), 6u);

  change({.apiLogger = 0});
  frame();
  EXPECT_TRUE(first.closedByServer());
  EXPECT_FALSE(ToolClient(kLoggerPort).connected());

  change({.apiLogger = 1});
  frame();
  ToolClient second(kLoggerPort);
  ASSERT_TRUE(second.connected());
  second.sendHeader(kLoggerRequestHeader, 2);
  frame();
  EXPECT_EQ(ReadRegistration(second).size(), 6u);
}

TEST_F(PerfTool, APortHeldElsewhereIsTakenInTheFirstFrameAfterItsRelease) {
  HeldPort held(kLoggerPort);
  ASSERT_TRUE(held.held());
  openWith({.apiLogger = 1});
  for (int i = 0; i < 3; ++i) frame();
  held.release();
  frame();
  ToolClient tool(kLoggerPort);
  ASSERT_TRUE(tool.connected());
  tool.sendHeader(kLoggerRequestHeader, 2);
  frame();
  EXPECT_EQ(ReadRegistration(tool).size(), 6u);
}

TEST_F(PerfTool, TheFirstRequestBringsTheRegistration) {
  openWith({.apiLogger = 1});
  frame();
  ToolClient silent(kLoggerPort), tool(kLoggerPort);
  frame();
  tool.sendHeader(kLoggerRequestHeader, 5);
  frame();
  const std::vector<ToolMessage> messages = ReadRegistration(tool);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_TRUE(silent.receivesNothing());

  struct Expected {
    uint32_t code;
    const char* name;
    std::array<uint32_t, 6> fields;
  };
  constexpr Expected kMessages[] = {
      {0, "register", {}},
      {7, "OpenGL", {689}},
      {10, "pixel stat names", {}},
      {15, "config types", {432 * 4, 432}},
      {16, "config names", {432 * 64, 432, 102, 107}},
      {11, "burst sizes", {63 * 4, 63}},
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].code, kMessages[i].code) << i;
    EXPECT_EQ(messages[i].name, kMessages[i].name) << i;
    EXPECT_EQ(messages[i].fields, kMessages[i].fields) << kMessages[i].name;
  }

  static constexpr const char* kNames[] = {
#define CMD(slot, name, ...) "gl" #name,
#include "context/table/commands.def"
#undef CMD
  };
  for (size_t slot = 0; slot < kSlots; ++slot) EXPECT_EQ(messages[1].text(slot, 48), kNames[slot]) << slot;
  EXPECT_EQ(messages[1].text(513, 48), "glVertexAttrib2sv");

  // Switches 0, the log frame limits and sizes numbers, the texts from 102 on; nothing past the 108 items.
  const std::map<uint32_t, std::pair<uint32_t, const char*>> kItems = {{0, {0, "SuppressLog"}},
                                                                       {1, {2, "MaxLogFrame"}},
                                                                       {20, {2, "ClipScreenMode"}},
                                                                       {51, {2, "ForceZEnable"}},
                                                                       {80, {5, "ClearZBufferValue"}},
                                                                       {84, {0, "SkipDraw"}},
                                                                       {99, {5, "ClearZBufferValueRT"}},
                                                                       {102, {4, "OverwriteGAIDriverStr"}},
                                                                       {107, {4, "OverwriteCDDeviceTypeStr"}},
                                                                       {108, {0, ""}},
                                                                       {431, {0, ""}}};
  for (const auto& [item, expected] : kItems) {
    EXPECT_EQ(messages[3].word(item), expected.first) << item;
    EXPECT_EQ(messages[4].text(item, 64), expected.second) << item;
  }

  std::vector<uint32_t> bursts = {0, 5, 10, 20, 50, 100, 200, 500, 1000};
  for (const auto [first, last, step] : {std::array{1500, 10000, 500}, {15000, 100000, 5000}, {150000, 1000000, 50000}})
    for (int size = first; size <= last; size += step) bursts.push_back(static_cast<uint32_t>(size));
  ASSERT_EQ(bursts.size(), 63u);
  for (size_t i = 0; i < bursts.size(); ++i) EXPECT_EQ(messages[5].word(i), bursts[i]) << i;
}

/// One frame's "loggerData": its frame number and each slot's call count and nanoseconds.
struct FrameData {
  uint32_t frameNumber = 0;
  std::vector<std::pair<uint32_t, uint32_t>> records;
};

std::optional<FrameData> ReceiveFrameData(const ToolClient& tool, std::chrono::milliseconds wait = 1s) {
  const std::optional<ToolMessage> frame = tool.receiveMessage(kLoggerHeader, wait);
  if (!frame) return std::nullopt;
  EXPECT_EQ(frame->code, 14u);
  EXPECT_EQ(kLoggerHeader + frame->payload.size(), 5680u);
  if (frame->payload.size() != 5596) return std::nullopt;
  EXPECT_EQ(frame->word(56 / 4), 6u);
  EXPECT_EQ(frame->word(64 / 4), kSlots * 8);
  EXPECT_EQ(frame->word(68 / 4), kSlots);
  FrameData data{.frameNumber = frame->word(72 / 4)};
  for (size_t slot = 0; slot < kSlots; ++slot)
    data.records.emplace_back(frame->word(21 + 2 * slot), frame->word(22 + 2 * slot));
  return data;
}

/// Calls `enables` redundant glEnable and one glClear, and says what the trace should have counted.
std::vector<std::pair<uint32_t, uint32_t>> MakeCalls(int enables, bool counting) {
  for (int i = 0; i < enables; ++i) glEnable(GL_DITHER);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<std::pair<uint32_t, uint32_t>> expected(kSlots);
  if (counting) {
    expected[context::SlotIndex(context::Slot::Enable)].first = static_cast<uint32_t>(enables);
    expected[context::SlotIndex(context::Slot::Clear)].first = 1;
  }
  return expected;
}

class PerfToolFrames : public PerfTool, public testing::WithParamInterface<bool> {
 protected:
  PerfToolFrames() {
    options.privateSettings = GetParam()
                                  ? "<CallTraceEnable>1</CallTraceEnable><CallTraceCountCalls>1</CallTraceCountCalls>"
                                  : "<CallTraceEnable>1</CallTraceEnable>";
  }
};

TEST_P(PerfToolFrames, FromItsOptionsOnEachFrameBringsTheCallsOfThatFrame) {
  openWith({.apiLogger = 1});
  frame();
  ToolClient tool(kLoggerPort);
  tool.sendHeader(kLoggerRequestHeader, 2);
  MakeCalls(2, GetParam());
  frame();
  ASSERT_EQ(ReadRegistration(tool).size(), 6u);
  MakeCalls(2, GetParam());
  frame();
  EXPECT_TRUE(tool.receivesNothing()) << "before its options, a connection has no frame data";

  Introduce(tool);
  for (int enables = 1; enables <= 3; ++enables) {
    const auto expected = MakeCalls(enables, GetParam());
    frame();
    const std::optional<FrameData> data = ReceiveFrameData(tool);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->records, expected) << enables;
  }
}

TEST_P(PerfToolFrames, EveryThirdFrameCarriesOnlyItsOwnCalls) {
  openWith({.apiLogger = 1});
  frame();
  ToolClient tool(kLoggerPort);
  tool.sendHeader(kLoggerRequestHeader, 2);
  Introduce(tool, 3);
  std::vector<uint32_t> framesWithData;
  for (int frameNumber = 1; frameNumber <= 10; ++frameNumber) {
    const auto expected = MakeCalls(frameNumber, GetParam());
    frame();
    if (frameNumber == 1) {
      ASSERT_EQ(ReadRegistration(tool).size(), 6u);
    }
    if (frameNumber % 3 != 0) {
      EXPECT_TRUE(tool.receivesNothing()) << frameNumber;
      continue;
    }
    const std::optional<FrameData> data = ReceiveFrameData(tool);
    ASSERT_TRUE(data) << frameNumber;
    framesWithData.push_back(data->frameNumber);
    EXPECT_EQ(data->records, expected) << frameNumber;
  }
  EXPECT_EQ(framesWithData, (std::vector<uint32_t>{3, 6, 9}));
}

/// A configuration block that sets the items given with their values.
std::vector<std::byte> ConfigBlock(std::initializer_list<std::pair<uint32_t, uint32_t>> items, size_t length = 676) {
  std::vector<std::byte> block(length);
  for (const auto& [item, value] : items) {
    block[item] = std::byte{1};
    // The switches from item 61 on have no value in a block of the usual length.
    for (size_t i = 0; i < 4 && 432 + 4 * item + i < length; ++i)
      block[432 + 4 * item + i] = std::byte(value >> (8 * i));
  }
  return block;
}

/// A tool that has come as far as its first configuration, which sets nothing.
class PerfToolConfiguration : public PerfTool {
 protected:
  void SetUp() override {
    openWith({.apiLogger = 1});
    if (IsSkipped() || HasFatalFailure()) return;
    connectTool();
  }
  void connectTool() {
    frame();
    tool.emplace(kLoggerPort);
    tool->sendHeader(kLoggerRequestHeader, 2);
    Introduce(*tool, 1, false);
    tool->sendHeader(kLoggerRequestHeader, 4, {676});
    tool->send(ConfigBlock({}));
    frame();
    ASSERT_EQ(ReadRegistration(*tool).size(), 6u);
  }
  /// Takes effect at the end of the frame that reads it.
  void configure(std::initializer_list<std::pair<uint32_t, uint32_t>> items) {
    tool->sendHeader(kLoggerRequestHeader, 12);
    tool->send(ConfigBlock(items));
    frame();
  }

  std::optional<ToolClient> tool;
};

/// The application's state: depth test with GL_LESS, no culling, counter-clockwise fronts, filled polygons.
/// Left, a near green square in front of a far red one, both counter-clockwise; right, a clockwise white square.
std::pair<Color, Color> DrawScene() {
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  const auto square = [](float left, float z, const Color& color, bool clockwise) {
    glColor4fv(color.data());
    glBegin(GL_QUADS);
    const float corners[4][2] = {{left, -0.8f}, {left + 0.8f, -0.8f}, {left + 0.8f, 0.8f}, {left, 0.8f}};
    for (int i = 0; i < 4; ++i) glVertex3f(corners[clockwise ? 3 - i : i][0], corners[clockwise ? 3 - i : i][1], z);
    glEnd();
  };
  square(-0.9f, -0.5f, kGreen, false);
  square(-0.9f, 0.5f, kRed, false);
  square(0.1f, 0, kWhite, true);
  return {ReadPixel(16, 32), ReadPixel(48, 32)};
}

struct ConfigCase {
  const char* what;
  uint32_t item;
  uint32_t value;
  Color left;
  Color right;
  /// Where nothing reaches the two pixels, not even the clear, which keep what the buffer held.
  bool untouched = false;
};

constexpr Color kBackground = kBlue;
constexpr ConfigCase kConfigCases[] = {
    {"SkipDraw", 84, 0, kBackground, kBackground},
    // Outlines leave the squares' middles empty.
    {"ForceFillMode", 55, 2, kBackground, kBackground},
    // Clockwise fronts make the white square the front face, and the front faces are culled.
    {"ForceCullMode", 54, 2, kGreen, kBackground},
    {"ForceZEnable", 51, 0, kRed, kWhite},
};

TEST_F(PerfToolConfiguration, ForcesTheStateWhileTheApplicationKeepsItsOwn) {
  const auto [left, right] = DrawScene();
  EXPECT_TRUE(IsColor(left, kGreen));
  EXPECT_TRUE(IsColor(right, kWhite));
  for (const ConfigCase& c : kConfigCases) {
    configure({{c.item, c.value}});
    const auto [forcedLeft, forcedRight] = DrawScene();
    EXPECT_TRUE(IsColor(forcedLeft, c.left)) << c.what;
    EXPECT_TRUE(IsColor(forcedRight, c.right)) << c.what;

    GLint modes[2] = {}, cullMode = 0, frontFace = 0;
    GLboolean depthTest = GL_FALSE, culling = GL_TRUE;
    glGetIntegerv(GL_POLYGON_MODE, modes);
    glGetIntegerv(GL_CULL_FACE_MODE, &cullMode);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    glGetBooleanv(GL_DEPTH_TEST, &depthTest);
    glGetBooleanv(GL_CULL_FACE, &culling);
    EXPECT_EQ(modes[0], GL_FILL) << c.what;
    EXPECT_EQ(modes[1], GL_FILL) << c.what;
    EXPECT_EQ(cullMode, GL_BACK) << c.what;
    EXPECT_EQ(frontFace, GL_CCW) << c.what;
    EXPECT_EQ(depthTest, GL_TRUE) << c.what;
    EXPECT_EQ(culling, GL_FALSE) << c.what;

    configure({});
    const auto [plainLeft, plainRight] = DrawScene();
    EXPECT_TRUE(IsColor(plainLeft, kGreen)) << "after " << c.what;
    EXPECT_TRUE(IsColor(plainRight, kWhite)) << "after " << c.what;
  }
}

TEST_F(PerfToolConfiguration, OverridesEndWithTheConnectionThatSentThem) {
  // A screen clip of one pixel leaves the whole picture but that pixel untouched.
  const ConfigCase kCases[] = {
      {"SkipDraw", 84, 0, kBackground, kBackground},
      {.what = "ClipScreenMode", .item = 20, .value = 0, .untouched = true},
      {"ForceZEnable", 51, 0, kRed, kWhite},
  };
  for (const ConfigCase& c : kCases) {
    if (!tool) connectTool();
    configure({{c.item, c.value}});
    const Color heldLeft = ReadPixel(16, 32), heldRight = ReadPixel(48, 32);
    const auto [forcedLeft, forcedRight] = DrawScene();
    EXPECT_TRUE(IsColor(forcedLeft, c.untouched ? heldLeft : c.left)) << c.what;
    EXPECT_TRUE(IsColor(forcedRight, c.untouched ? heldRight : c.right)) << c.what;

    tool.reset();
    frame();
    const auto [left, right] = DrawScene();
    EXPECT_TRUE(IsColor(left, kGreen)) << "after closing on " << c.what;
    EXPECT_TRUE(IsColor(right, kWhite)) << "after closing on " << c.what;
  }

  // The logger switched off closes its connections, with what they set.
  connectTool();
  configure({{84, 0}});
  change({.apiLogger = 0});
  frame();
  const auto [left, right] = DrawScene();
  EXPECT_TRUE(IsColor(left, kGreen)) << "after the logger went";
  EXPECT_TRUE(IsColor(right, kWhite)) << "after the logger went";
}

/// The tool's settings reach the display from the presenting thread while other threads make contexts on it, which
/// copy what the settings derive. Each picture must still show the configuration of the frame before it.
TEST_F(PerfToolConfiguration, SettingsFromTheToolMeetContextsMadeOnOtherThreads) {
  constexpr int kMakers = 3;
  std::atomic<bool> done = false;
  const auto make = [&](int which) {
    const HWND own = createWindow(40 + 80 * which, 200, options.width, options.height);
    const HDC ownDc = GetDC(own);
    while (!done.load()) {
      const HGLRC ownContext = wglCreateContext(ownDc);
      ASSERT_TRUE(ownContext && wglMakeCurrent(ownDc, ownContext)) << which;
      ClearTo({0, 0.25f * which, 0, 1});
      glFinish();
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(ownContext);
    }
    vekDestroyWindow(own);
  };
  std::vector<std::thread> makers;
  for (int which = 0; which < kMakers; ++which) makers.emplace_back(make, which);
  for (int round = 0; round < 12; ++round) {
    configure({{84, 0}});
    const auto [skippedLeft, skippedRight] = DrawScene();
    EXPECT_TRUE(IsColor(skippedLeft, kBackground)) << round;
    EXPECT_TRUE(IsColor(skippedRight, kBackground)) << round;
    // Every other round the tool leaves and comes back, which applies the settings as it goes and as it comes.
    if (round % 2 == 1) {
      tool.reset();
      connectTool();
    } else {
      configure({});
    }
    const auto [left, right] = DrawScene();
    EXPECT_TRUE(IsColor(left, kGreen)) << round;
    EXPECT_TRUE(IsColor(right, kWhite)) << round;
  }
  done = true;
  for (std::thread& maker : makers) maker.join();
}

/// Each connection's blocks are as long as it announced itself, whatever another tool announced since.
TEST_F(PerfToolConfiguration, EachToolsBlocksKeepTheLengthThatItAnnounced) {
  ToolClient other(kLoggerPort);
  other.sendHeader(kLoggerRequestHeader, 2);
  Introduce(other, 1, false);
  other.sendHeader(kLoggerRequestHeader, 4, {100});
  other.send(std::vector<std::byte>(100));
  frame();
  ASSERT_EQ(ReadRegistration(other).size(), 6u);

  configure({{84, 0}});
  const auto [left, right] = DrawScene();
  EXPECT_TRUE(IsColor(left, kBackground)) << "the first tool's block skips the draws";
  EXPECT_TRUE(IsColor(right, kBackground));
  EXPECT_FALSE(tool->closedByServer(50ms));

  // The other tool's short block sets nothing it cannot hold, and puts the first tool's draws back.
  other.sendHeader(kLoggerRequestHeader, 12);
  other.send(std::vector<std::byte>(100));
  frame();
  const auto [otherLeft, otherRight] = DrawScene();
  EXPECT_TRUE(IsColor(otherLeft, kGreen));
  EXPECT_TRUE(IsColor(otherRight, kWhite));
  EXPECT_FALSE(other.closedByServer(50ms));
}

/// Kilobytes that the process has resident.
size_t ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

/// The servers are the process's, whichever context presents and from whichever thread.
TEST_F(PerfTool, FourContextsOnWorkerThreadsShareTheServers) {
  options.privateSettings = "<zap0>1</zap0>";
  openWith({.apiLogger = 1, .counterServer = 61093});
  // The worker thread presents, and makes the servers there.
  for (int i = 0; i < 3; ++i) frame();
  glFinish();
  const ToolClient logger(kLoggerPort);
  logger.sendHeader(kLoggerRequestHeader, 2);
  Introduce(logger, 1, false);
  // A block of the usual length that sets nothing: the logger waits for an announced block, and closes a connection
  // whose block never comes. This tool then never reads the data that the logger sends it each frame.
  logger.sendHeader(kLoggerRequestHeader, 4, {676});
  logger.send(std::vector<std::byte>(676));
  const ToolClient counters(kCounterPort);
  counters.sendHeader(kCounterHeader, 11);
  counters.sendHeader(kCounterHeader, 3);
  counters.sendHeader(kCounterHeader, 8, {0, 0, 1});
  wglMakeCurrent(nullptr, nullptr);

  // Every context presents its first frames before the memory is taken, and all of them go on presenting together
  // after it, as many frames again as it takes a leak of a frame's buffers to show.
  constexpr int kContexts = 4, kSettlingFrames = 40, kFrames = 400;
  size_t settledKilobytes = 0;
  std::barrier settled(kContexts, [&]() noexcept { settledKilobytes = ResidentKilobytes(); });
  const auto present = [&](int which) {
    const HWND own = createWindow(40 + 80 * which, 200, options.width, options.height);
    const HDC ownDc = GetDC(own);
    const HGLRC ownContext = wglCreateContext(ownDc);
    const bool current = ownContext && wglMakeCurrent(ownDc, ownContext);
    EXPECT_TRUE(current) << which;
    if (!current) return settled.arrive_and_drop();
    for (int frame = 0; frame < kSettlingFrames + kFrames; ++frame) {
      if (frame == kSettlingFrames) settled.arrive_and_wait();
      ClearTo({0, 0.25f * which, 0, 1});
      SwapBuffers(ownDc);
    }
    // What a swap leaves in the back buffer is undefined; a clear after the last one is each context's own.
    ClearTo({0, 0.25f * which, 0, 1});
    EXPECT_PIXEL(3, 3, {0, 0.25f * which, 0, 1});
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(ownContext);
    vekDestroyWindow(own);
  };
  std::vector<std::thread> threads;
  for (int which = 0; which < kContexts; ++which) threads.emplace_back(present, which);
  for (std::thread& thread : threads) thread.join();
  wglMakeCurrent(dc, context);
  // The servers' buffers are reused frame after frame; the process must not grow with the frames.
  ASSERT_NE(settledKilobytes, 0u);
  EXPECT_LT(ResidentKilobytes(), settledKilobytes + 256 * 1024);
  logger.receive(1 << 20, 10ms);
  counters.receive(1 << 20, 10ms);
}

INSTANTIATE_TEST_SUITE_P(Counting, PerfToolFrames, testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace vek::test
