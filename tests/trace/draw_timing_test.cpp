#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/bits.h"
#include "context/headless.h"
#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "platform/clock.h"
#include "support/scratch_root.h"
#include "trace/servers/draw_stats.h"
#include "trace/servers/perf_tool.h"

namespace vek::test {
namespace {

using context::Slot;

uint64_t NowNs() {
  return static_cast<uint64_t>(double(static_cast<uint64_t>(platform::ReadPerformanceCounter())) * 1e9 /
                               double(platform::GetPerformanceFrequency()));
}

class DrawTiming : public Headless {
 protected:
  void SetUp() override {
    // Every draw takes the software renderer's road, which is the one that the timing is for.
    displaySettings.pickSoftwareICD = true;
    Headless::SetUp();
    if (HasFatalFailure()) return;
    config::LiveSettings.DrawStatsEnable = config::LiveSettings.DrawStatsTimeDraws = true;
    root = &Use(create());
  }
  void TearDown() override {
    trace::ShutdownPerfServers();
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    Headless::TearDown();
  }

  void endFrame() { trace::PerfServerFrame(*root->hw, *root->driver, *root->state); }

  context::ContextRoot* root = nullptr;
};

TEST_F(DrawTiming, ASoftwareFallbackDrawMakesOneEntryForItsFrame) {
  endFrame();
  ASSERT_NE(trace::DrawStats(), nullptr);
  const int64_t before = platform::ReadPerformanceCounter();
  root->driver->emission.drawArrays(ToUnderlying(hw::HwPrimitive::Lines), 0);
  const int64_t after = platform::ReadPerformanceCounter();
  ASSERT_EQ(root->punt->mode, context::PuntMode::FullSoftware);
  ASSERT_EQ(trace::DrawStats()->entries().size(), 1u);
  EXPECT_EQ(trace::DrawStats()->entries()[0].mode, ToUnderlying(hw::HwPrimitive::Lines));
  // A duration, not the time at which the draw began.
  EXPECT_LE(trace::DrawStats()->entries()[0].ns, static_cast<uint64_t>(after - before));

  endFrame();
  EXPECT_TRUE(trace::DrawStats()->entries().empty());
  EXPECT_EQ(trace::DrawStats()->frameNumber(), 2u);
}

/// Contexts that draw on threads of their own at once each time their own draws: no entry is lost, and none takes
/// another draw's mode, count or start.
TEST_F(DrawTiming, DrawsOfThreadsAtOnceEachMakeAnEntryOfTheirOwn) {
  constexpr struct {
    GLenum mode;
    GLsizei count;
  } kDrawers[] = {{GL_POINTS, 5}, {GL_LINES, 6}, {GL_TRIANGLES, 9}, {GL_QUADS, 8}};
  constexpr int kDraws = 40;
  std::vector<context::ContextRoot*> roots;
  for (size_t i = 0; i < std::size(kDrawers); ++i) roots.push_back(&create());
  endFrame();
  ASSERT_NE(trace::DrawStats(), nullptr);

  const std::vector<float> positions(2 * 9, 0.5f);
  std::atomic<int> ready = 0;
  const uint64_t before = NowNs();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(kDrawers); ++i) {
    threads.emplace_back([&, i] {
      Use(*roots[i]);
      // A target to draw into: a context without a surface draws nothing.
      Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
      Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 1);
      Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
      Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
      Gl<Slot::Viewport>(0, 0, 8, 8);
      Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
      Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, positions.data());
      // All at once, so that the draws of the threads overlap.
      ready.fetch_add(1);
      while (ready.load() < int(std::size(kDrawers))) std::this_thread::yield();
      for (int draw = 0; draw < kDraws; ++draw) {
        Gl<Slot::DrawArrays>(kDrawers[i].mode, 0, kDrawers[i].count);
        // Drawn now, each on its own: a context gathers its draws until it flushes them.
        Gl<Slot::Flush>();
      }
      EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
      EXPECT_EQ(roots[i]->punt->mode, context::PuntMode::FullSoftware);
      wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  const uint64_t elapsed = NowNs() - before;

  std::map<std::pair<uint32_t, uint32_t>, int> seen;
  int starts = 0;
  for (const trace::TimingEntry& entry : trace::DrawStats()->entries()) {
    ++seen[{entry.mode, entry.count}];
    starts += entry.ns > elapsed;
  }
  EXPECT_EQ(starts, 0) << "entries that hold their draw's start, not its length";
  std::map<std::pair<uint32_t, uint32_t>, int> drawn;
  for (const auto& drawer : kDrawers) drawn[{drawer.mode, uint32_t(drawer.count)}] = kDraws;
  EXPECT_EQ(seen, drawn);
  EXPECT_EQ(trace::DrawStats()->entries().size(), std::size(kDrawers) * kDraws);
}

/// On one thread, each end completes the draw that its thread began last and has not ended, in place; an end with
/// nothing open, or whose draw began in a frame that has ended, completes nothing.
TEST(DrawStatsRecord, EachEndCompletesItsOwnBeginOnOneThread) {
  ScratchRoot scratch;
  struct Expected {
    uint32_t mode;
    bool ended;
  };
  // 'B' begins a draw whose mode is its place in the order, 'E' ends one and 'F' ends the frame.
  const struct {
    std::string_view order;
    std::vector<Expected> entries;
  } kCases[] = {
      {"BEBE", {{0, true}, {2, true}}},
      {"E", {}},
      {"B", {{0, false}}},
      {"BEE", {{0, true}}},
      {"BEEBE", {{0, true}, {3, true}}},
      {"BBEE", {{0, true}, {1, true}}},
      {"BBE", {{0, false}, {1, true}}},
      {"BFBEE", {{2, true}}},
      {"BEFBBE", {{3, false}, {4, true}}},
  };
  for (const auto& c : kCases) {
    trace::DrawStatsRecord record;
    const uint64_t before = NowNs();
    for (size_t i = 0; i < c.order.size(); ++i) {
      if (c.order[i] == 'B') record.begin(uint32_t(i), uint32_t(100 + i));
      if (c.order[i] == 'E') record.end();
      if (c.order[i] == 'F') record.endFrame();
    }
    const uint64_t elapsed = NowNs() - before;
    const auto entries = record.entries();
    ASSERT_EQ(entries.size(), c.entries.size()) << c.order;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].mode, c.entries[i].mode) << c.order << " entry " << i;
      EXPECT_EQ(entries[i].count, 100 + c.entries[i].mode) << c.order << " entry " << i;
      if (c.entries[i].ended) {
        EXPECT_LE(entries[i].ns, elapsed) << c.order << " entry " << i << " holds a length";
      } else {
        EXPECT_GE(entries[i].ns, before) << c.order << " entry " << i << " holds its start";
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
