#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "vek/inspect.h"

#include "gl/perf_tool_fixture.h"

namespace vek::test {
namespace {

constexpr uint32_t kFullSet = 61093;
constexpr uint32_t kStatistics = 39;

class CounterServer : public PerfTool {
 protected:
  /// The sets and counts below are the newer generation's; the older one's has a test of its own.
  CounterServer() { options.adapter = "yolt"; }

  /// A tool that has had its handshake.
  ToolClient connect() {
    ToolClient tool(kCounterPort);
    EXPECT_TRUE(tool.connected());
    tool.sendHeader(kCounterHeader, 11);
    frame();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tool.receiveMessage(kCounterHeader)) << i;
    return tool;
  }

  /// The tool starts sampling and has the counters set up, at the next present.
  static void StartSampling(const ToolClient& tool) {
    tool.sendHeader(kCounterHeader, 3);
    tool.sendHeader(kCounterHeader, 8, {0, 0, 1});
  }

  /// The 30 frames of a batch, each drawing as `TrianglesOf` says.
  void drawBatch() const;

  /// Every message that arrives until none has come for a while.
  static std::vector<ToolMessage> Drain(const ToolClient& tool) {
    std::vector<ToolMessage> messages;
    while (auto message = tool.receiveMessage(kCounterHeader, 100ms)) messages.push_back(std::move(*message));
    return messages;
  }
};

struct SetCase {
  uint32_t value;
  const char* setName;
  uint32_t count;
  const char* first;
  const char* last;
};

constexpr SetCase kSets[] = {
    {1, "ISV", 17, "% Hardware Utilization", "TopZ Reject Rate"},
    {kFullSet, "Tovan", 20, "GRBM_GUI_ACTIVE", "TC_TOTAL_PIXELS"},
};

TEST_F(CounterServer, AFirstHeaderOfAnyCodeBringsTheHandshakeAndNothingElse) {
  openWith({.counterServer = kSets[0].value});
  frame();
  // A server keeps the set it was made with while its value stays non-zero.
  change({.counterServer = kFullSet});
  frame();
  {
    const ToolClient early(kCounterPort);
    early.sendHeader(kCounterHeader, 2);
    frame();
    const std::optional<ToolMessage> info = early.receiveMessage(kCounterHeader);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text(0, 64), "ISV");
  }
  for (const SetCase& set : kSets) {
    // A server made anew takes the set of the value it is made with.
    change({.counterServer = 0});
    frame();
    change({.counterServer = set.value});
    frame();
    ToolClient tool(kCounterPort);
    ASSERT_TRUE(tool.connected());
    tool.sendHeader(kCounterHeader, 2);
    frame();
    const std::vector<ToolMessage> messages = Drain(tool);
    ASSERT_EQ(messages.size(), 3u) << set.setName;

    const ToolMessage& info = messages[0];
    EXPECT_EQ(info.code, 7u);
    EXPECT_EQ(info.name, "counter info");
    EXPECT_EQ(info.fields, (std::array<uint32_t, 6>{19844, 1}));
    EXPECT_EQ(info.text(0, 64), set.setName);
    const auto entryText = [&](size_t i) {
      const auto* start = reinterpret_cast<const char*>(info.payload.data() + 64 + 76 * i);
      return std::string(start, strnlen(start, 64));
    };
    EXPECT_EQ(entryText(0), set.first);
    EXPECT_EQ(entryText(set.count - 1), set.last);
    EXPECT_EQ(entryText(set.count), "");
    EXPECT_EQ(info.word((64 + 64) / 4), 3u) << "value type";
    EXPECT_EQ(info.word((64 + 72) / 4), 0xFFFFFFFFu);
    EXPECT_EQ(info.word(19524 / 4), set.count);
    EXPECT_EQ(info.word(19532 / 4), set.count);

    EXPECT_EQ(messages[1].code, 12u);
    EXPECT_EQ(messages[1].name, "stat names");
    EXPECT_EQ(messages[1].fields, (std::array<uint32_t, 6>{kStatistics * 64, kStatistics}));
    EXPECT_EQ(messages[1].text(0, 64), "AGP Mem Total");
    EXPECT_EQ(messages[1].text(7, 64), "Depth Buffe");
    EXPECT_EQ(messages[1].text(38, 64), "System Memory SCL");
    EXPECT_EQ(messages[2].code, 13u);
    EXPECT_EQ(messages[2].fields, (std::array<uint32_t, 6>{kStatistics * 4, kStatistics}));
    for (uint32_t i = 0; i < kStatistics; ++i) EXPECT_EQ(messages[2].word(i), 3u);

    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(tool.receivesNothing()) << "nothing before sampling starts";
  }
}

/// The 39 statistics of one send: each its own message, in index order, carrying `frames` copies of its value.
std::vector<uint32_t> CheckStatistics(std::span<const ToolMessage> messages, uint32_t frames, uint32_t frameNumber) {
  std::vector<uint32_t> values;
  EXPECT_EQ(messages.size(), kStatistics);
  for (uint32_t i = 0; i < messages.size(); ++i) {
    const ToolMessage& stat = messages[i];
    EXPECT_EQ(stat.code, 10u);
    EXPECT_EQ(stat.name, "stat data");
    EXPECT_EQ(stat.fields, (std::array<uint32_t, 6>{frames * 4, i, frameNumber})) << i;
    values.push_back(stat.payload.empty() ? 0 : stat.word(0));
    for (uint32_t f = 0; f < stat.payload.size() / 4; ++f) EXPECT_EQ(stat.word(f), values.back()) << i;
  }
  return values;
}

TEST_F(CounterServer, TheReducedSetSendsOneZeroSampleThenStatisticsEveryThirtyFrames) {
  openWith({.counterServer = 1});
  frame();
  const ToolClient tool = connect();
  tool.sendHeader(kCounterHeader, 3);
  tool.sendHeader(kCounterHeader, 8, {4, 0, 1});
  tool.send(std::vector<std::byte>(4));
  frame();
  std::vector<ToolMessage> first = Drain(tool);
  ASSERT_EQ(first.size(), 1 + kStatistics);
  EXPECT_EQ(first[0].code, 6u);
  EXPECT_EQ(first[0].fields, (std::array<uint32_t, 6>{17 * 12, 17, 4, 0}));
  for (uint32_t i = 0; i < 17; ++i) {
    EXPECT_EQ(first[0].word(3 * i), 0u);
    EXPECT_EQ(first[0].word(3 * i + 1), i);
    EXPECT_EQ(first[0].word(3 * i + 2), 0u);
  }
  CheckStatistics(std::span(first).subspan(1), 1, 0);

  for (int batch = 0; batch < 2; ++batch) {
    for (int i = 0; i < 29; ++i) frame();
    EXPECT_TRUE(tool.receivesNothing(10ms));
    frame();
    const std::vector<ToolMessage> stats = Drain(tool);
    const std::vector<uint32_t> values = CheckStatistics(stats, 30, 30 * (batch + 1));
    EXPECT_GT(values[6], 0u) << "frame rate";
  }
}

TEST_F(CounterServer, AnotherToolThatLeavesLeavesTheSamplingOn) {
  openWith({.counterServer = 1});
  frame();
  const ToolClient first = connect();
  first.sendHeader(kCounterHeader, 3);
  frame();
  EXPECT_EQ(Drain(first).size(), 1 + kStatistics);
  std::optional<ToolClient> second = connect();
  second.reset();
  for (int i = 0; i < 29; ++i) frame();
  CheckStatistics(Drain(first), 30, 30);
}

/// Frame n draws n mod 3 + 1 triangles that each cover the whole window, in one draw.
uint32_t TrianglesOf(uint32_t frame) { return frame % 3 + 1; }

void DrawTriangles(uint32_t count) {
  glBegin(GL_TRIANGLES);
  for (uint32_t i = 0; i < count; ++i) {
    glVertex2f(-1, -1);
    glVertex2f(3, -1);
    glVertex2f(-1, 3);
  }
  glEnd();
}

void CounterServer::drawBatch() const {
  for (uint32_t n = 1; n <= 30; ++n) {
    DrawTriangles(TrianglesOf(n));
    frame();
  }
}

/// What counter n counts in a frame, by n modulo 4: draws, vertices, primitives or fragments. Each present copies the
/// back buffer with one rectangle over the window: a draw of four vertices, two triangles and the window's pixels.
uint32_t Expected(uint32_t select, uint32_t triangles, uint32_t pixels) {
  const uint32_t counts[] = {1 + 1, 3 * triangles + 4, triangles + 2, (triangles + 1) * pixels};
  return counts[select % 4];
}

constexpr uint32_t kNewerSelects[] = {1,   0,  109, 108, 106, 49,  35,  37, 7,  120,
                                      134, 11, 120, 134, 20,  223, 203, 29, 26, 29};
constexpr uint32_t kOlderSelects[] = {0, 9, 11, 12, 8, 11, 39, 6, 8, 18, 24, 6, 7};

/// Batch `batch` of "counter data": for each counter of the set, its group, its index and what it counted in each
/// frame, the frames drawing as `TrianglesOf` says.
void CheckFrameCounts(const ToolMessage& data, std::span<const uint32_t> selects, uint32_t batch) {
  const auto count = static_cast<uint32_t>(selects.size());
  EXPECT_EQ(data.code, 6u);
  EXPECT_EQ(data.fields, (std::array<uint32_t, 6>{32 * count * 4, count, 30 * 4, 30 * batch}));
  for (uint32_t c = 0; c < count; ++c) {
    EXPECT_EQ(data.word(32 * c), 0u) << "group";
    EXPECT_EQ(data.word(32 * c + 1), c) << "index in the group";
    // The first frame of the first batch began when the counters were set up, within that present.
    const uint32_t first = batch == 1 ? 1 : 0;
    if (batch == 1) {
      EXPECT_EQ(data.word(32 * c + 2), 0u) << c;
    }
    // Frame 30 + f draws as frame f does.
    for (uint32_t f = first; f < 30; ++f)
      EXPECT_EQ(data.word(32 * c + 2 + f), Expected(selects[c], TrianglesOf(f), 64 * 64)) << c << " frame " << f;
  }
}

TEST_F(CounterServer, TheFullSetSendsEachFramesCountsEveryThirtyFrames) {
  openWith({.counterServer = kFullSet});
  frame();
  const ToolClient tool = connect();
  StartSampling(tool);
  frame();
  ASSERT_EQ(Drain(tool).size(), 1 + kStatistics) << "the zero sample and the statistics";

  std::vector<uint32_t> textures;
  for (uint32_t batch = 1; batch <= 2; ++batch) {
    drawBatch();
    const std::vector<ToolMessage> messages = Drain(tool);
    ASSERT_EQ(messages.size(), 1 + kStatistics);
    CheckFrameCounts(messages[0], kNewerSelects, batch);
    const std::vector<uint32_t> stats = CheckStatistics(std::span(messages).subspan(1), 30, 30 * batch);
    EXPECT_GT(stats[6], 0u) << "frame rate";
    textures.push_back(stats[19]);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  EXPECT_GE(textures[1], textures[0] + 64 * 64 * 4) << "Texture 2D";
}

/// A context's samples live in its own command stream. A tool that stops while only another thread's context presents
/// leaves them to the sampled context, which draws on meanwhile, and whose frames count right when the tool starts
/// again.
TEST_F(CounterServer, AToolThatStopsWhileAnotherThreadPresentsLeavesTheSamplesToTheirContext) {
  openWith({.counterServer = kFullSet});
  frame();
  const ToolClient tool = connect();
  StartSampling(tool);
  frame();
  Drain(tool);
  for (uint32_t n = 1; n <= 3; ++n) {
    DrawTriangles(n);
    frame();
  }

  std::atomic<int> presents = 0;
  std::atomic<bool> done = false;
  std::thread other([&] {
    const HWND own = createWindow(200, 200, options.width, options.height);
    const HDC ownDc = GetDC(own);
    const HGLRC ownContext = wglCreateContext(ownDc);
    if (ownContext && wglMakeCurrent(ownDc, ownContext)) {
      for (; !done; ++presents) {
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(ownDc);
      }
      wglMakeCurrent(nullptr, nullptr);
    }
    wglDeleteContext(ownContext);
    vekDestroyWindow(own);
    done = true;
  });
  while (presents == 0 && !done) std::this_thread::yield();
  tool.sendHeader(kCounterHeader, 4);
  // The other context's presents take the stop; this one draws all the while, and presents nothing.
  for (const int until = presents + 5; presents < until && !done;) {
    DrawTriangles(1);
    glFlush();
  }
  EXPECT_FALSE(done) << "the other thread's context did not present";
  done = true;
  other.join();

  StartSampling(tool);
  frame();
  ASSERT_EQ(Drain(tool).size(), 1 + kStatistics) << "the zero sample and the statistics";
  drawBatch();
  const std::vector<ToolMessage> messages = Drain(tool);
  ASSERT_EQ(messages.size(), 1 + kStatistics);
  CheckFrameCounts(messages[0], kNewerSelects, 1);
}

/// Its counters count the draws, vertices, primitives and pixels of each frame as the newer generation's do.
TEST_F(CounterServer, TheOlderGenerationSamplesItsOwnSet) {
  options.adapter = "60:4";
  openWith({.counterServer = kFullSet});
  frame();
  ToolClient tool(kCounterPort);
  tool.sendHeader(kCounterHeader, 1);
  frame();
  const std::vector<ToolMessage> handshake = Drain(tool);
  ASSERT_EQ(handshake.size(), 3u);
  EXPECT_EQ(handshake[0].text(0, 64), "Dorvix");
  StartSampling(tool);
  frame();
  Drain(tool);
  drawBatch();
  const std::vector<ToolMessage> batch = Drain(tool);
  ASSERT_EQ(batch.size(), 1 + kStatistics);
  CheckFrameCounts(batch[0], kOlderSelects, 1);
}

TEST_F(CounterServer, DataGoesToTheFirstSlotAloneWhileItIsOpen) {
  openWith({.counterServer = 1});
  frame();
  std::optional<ToolClient> first = connect();
  first->sendHeader(kCounterHeader, 3);
  frame();
  EXPECT_EQ(Drain(*first).size(), 1 + kStatistics);
  for (int i = 0; i < 10; ++i) frame();

  // Starting again counts from frame 0 once more.
  first->sendHeader(kCounterHeader, 3);
  frame();
  EXPECT_EQ(Drain(*first).size(), 1 + kStatistics);
  const ToolClient second = connect();
  for (int i = 0; i < 28; ++i) frame();
  EXPECT_TRUE(first->receivesNothing(10ms));
  frame();
  CheckStatistics(Drain(*first), 30, 30);
  EXPECT_TRUE(second.receivesNothing());

  // Its close stops the sampling: a tool in the same slot gets its handshake and no data.
  first.reset();
  frame();
  std::optional<ToolClient> third = connect();
  for (int i = 0; i < 31; ++i) frame();
  EXPECT_TRUE(third->receivesNothing());

  // Data for a closed first slot goes nowhere, not to whatever took the number of its socket.
  third.reset();
  frame();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  second.sendHeader(kCounterHeader, 3);
  for (int i = 0; i < 31; ++i) frame();
  EXPECT_TRUE(second.receivesNothing());
  pollfd request{pipeEnds[0], POLLIN, 0};
  EXPECT_EQ(poll(&request, 1, 0), 0) << "the pipe received data";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

/// The host's own counts of a frame, in the order of `Expected`: draws, vertices, primitives and fragments.
using HostCounts = std::array<uint64_t, 4>;

HostCounts ReadHostCounts() {
  glFinish();
  return {vekHostCounter("draws"), vekHostCounter("vertices"), vekHostCounter("primitives"),
          vekHostCounter("fragments")};
}

/// The example client of the performance tools' page, run as a user runs it while the application draws.
class ExampleClient {
 public:
  ExampleClient() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string python = "python3", script = VEK_EXAMPLES_DIR "/perf_counters.py";
    char* arguments[] = {python.data(), script.data(), nullptr};
    EXPECT_EQ(posix_spawnp(&child_, "python3", &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = ends[0];
  }
  ~ExampleClient() {
    if (child_ > 0 && !finished_) {
      kill(child_, SIGTERM);
      waitpid(child_, nullptr, 0);
    }
    close(output_);
  }

  /// Takes what it printed so far; true once it has ended, with its exit status.
  bool finished(int& status) {
    readOutput();
    if (!finished_ && waitpid(child_, &status_, WNOHANG) == child_) {
      finished_ = true;
      readOutput();
    }
    status = status_;
    return finished_;
  }
  const std::string& printed() const { return printed_; }

 private:
  void readOutput() {
    pollfd request{output_, POLLIN, 0};
    char buffer[4096];
    while (poll(&request, 1, 0) > 0) {
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) break;
      printed_.append(buffer, static_cast<size_t>(got));
    }
  }

  pid_t child_ = 0;
  int output_ = -1;
  bool finished_ = false;
  int status_ = -1;
  std::string printed_;
};

TEST_F(CounterServer, TheExampleClientPrintsEachFramesCountsAsTheHostCountsThem) {
  openWith({.counterServer = kFullSet});
  frame();
  ExampleClient client;
  // Each present draws a different number of triangles, so that a frame's counts name it among the frames near it.
  std::vector<HostCounts> presents;
  int status = -1;
  // The client is a process of its own, which a busy machine may start late, so the frames go on until it ends. It
  // gives up by itself a minute after the server last answered it; the bound of frames is longer, for one that hangs.
  for (int n = 0; n < 30000 && !client.finished(status); ++n) {
    const HostCounts before = ReadHostCounts();
    DrawTriangles(static_cast<uint32_t>(n % 97 + 1));
    frame();
    const HostCounts after = ReadHostCounts();
    presents.push_back({after[0] - before[0], after[1] - before[1], after[2] - before[2], after[3] - before[3]});
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(client.finished(status)) << client.printed();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.printed();

  // "frame N<tab>NAME=VALUE<tab>...", after a first line that names the set.
  std::istringstream lines(client.printed());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "counter set Tovan: 20 counters");
  std::vector<std::vector<uint64_t>> frames;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, '\t');
    EXPECT_EQ(field, "frame " + std::to_string(frames.size()));
    std::vector<uint64_t>& values = frames.emplace_back();
    while (std::getline(fields, field, '\t')) values.push_back(std::stoull(field.substr(field.find('=') + 1)));
    EXPECT_EQ(values.size(), std::size(kNewerSelects));
  }
  ASSERT_EQ(frames.size(), 30u);

  // Frame 0 is the present that set the counters up, and counts nothing; the others are presents one after another.
  const auto matchesFrom = [&](size_t first) {
    for (size_t f = 1; f < frames.size(); ++f)
      for (size_t c = 0; c < std::size(kNewerSelects); ++c)
        if (frames[f][c] != presents[first + f][kNewerSelects[c] % 4]) return false;
    return true;
  };
  EXPECT_TRUE(std::ranges::all_of(frames[0], [](uint64_t value) { return value == 0; }));
  bool found = false;
  for (size_t first = 0; first + frames.size() <= presents.size() && !found; ++first) found = matchesFrom(first);
  EXPECT_TRUE(found) << "no run of presents counted as the client printed";
}

}  // namespace
}  // namespace vek::test
