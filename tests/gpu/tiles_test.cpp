// The model's workers: a draw split into tiles meets its faults as the submitting thread alone does.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "draw_rig.h"
#include "gpu/pipeline/tiler.h"
#include "gpu/pipeline/worker_pool.h"

namespace vek::test {
namespace {

constexpr uint32_t kSide = 256;

/// Overlapping triangles over all of the target, more than the workers take in one run, each of its own colour.
std::vector<RigVertex> Overlapping(const DrawRig& rig) {
  std::vector<RigVertex> vertices;
  for (uint32_t i = 0; i < 9000; ++i) {
    const auto x = static_cast<float>(i * 37 % kSide), y = static_cast<float>(i * 101 % kSide);
    const Color color{static_cast<float>(i % 7) / 7, static_cast<float>(i % 11) / 11, 0.5f, 0.3f};
    for (const auto& [dx, dy] : {std::pair{-9.0f, -7.0f}, {12.0f, -3.0f}, {-2.0f, 14.0f}})
      vertices.push_back(rig.at(x + dx, y + dy, color));
  }
  return vertices;
}

/// Lines a third of a pixel long off the pixels' centres, more than one run of them: their boxes hold pixels that they
/// all but never cover, so that the tiler draws their runs alone.
std::vector<RigVertex> Slivers(const DrawRig& rig) {
  std::vector<RigVertex> vertices;
  for (uint32_t i = 0; i < 9000; ++i) {
    const float x = static_cast<float>(i * 37 % kSide) + 0.55f, y = static_cast<float>(i * 101 % kSide) + 0.6f;
    const Color color{0.2f, static_cast<float>(i % 5) / 5, 0.9f, 1};
    vertices.push_back(rig.at(x, y, color, 0.25f));
    vertices.push_back(rig.at(x + 0.33f, y + 0.1f, color, 0.25f));
  }
  return vertices;
}

struct Drawn {
  std::vector<uint32_t> colors, depths;
  uint64_t fragments = 0;
};

/// Blended and depth-tested, so that every pixel shows the order in which its fragments came. A GPU that first drew
/// the same into a target of `sideBefore` has tiles of another count and bins kept from that draw. With `slivers`, two
/// draws of them come between the clear and the triangles, the second alone from its first run.
Drawn DrawOverlapping(unsigned workers, uint32_t samples, uint32_t sideBefore = 0, bool slivers = false) {
  DrawRig rig;
  rig.gpu.setWorkerCount(workers);
  rig.submit();
  rig.loadPrograms();
  for (const uint32_t side : {sideBefore, kSide}) {
    if (side == 0) continue;
    rig.makeTargets(side, side, samples);
    const hw::RenderStateEntries& state = rig.layer.state;
    state.setDepthTestEnable(rig.context, true);
    state.setDepthFunc(rig.context, hw::HwCompare::LessEqual);
    using enum hw::HwBlendFactor;
    state.setBlendFunc(rig.context, SrcAlpha, OneMinusSrcAlpha, SrcAlpha, OneMinusSrcAlpha);
    state.setBlendEnable(rig.context, true);
    rig.fillTarget({0, 0, 0, 1}, 1);
    rig.gpu.counters().fragments = 0;
    for (int draw = 0; slivers && draw < 2; ++draw) rig.draw(hw::HwPrimitive::Lines, Slivers(rig));
    rig.draw(hw::HwPrimitive::Triangles, Overlapping(rig));
    rig.submit();
  }
  EXPECT_EQ(rig.faults.count(), 0u);
  return {rig.read(rig.targets.color.targets[0].surface), rig.read(rig.targets.depth.surface),
          rig.gpu.counters().fragments};
}

// Each triangle is of one colour, so that those which meet several tiles are shaded once for all of them; with
// several samples, only the blocks wholly inside take that fragment.
TEST(Tiles, ALongDrawLeavesWhatOneThreadLeaves) {
  for (const uint32_t samples : {1u, 4u}) {
    const Drawn alone = DrawOverlapping(1, samples);
    for (const unsigned workers : {3u, 8u}) {
      const Drawn shared = DrawOverlapping(workers, samples);
      EXPECT_TRUE(shared.colors == alone.colors) << workers << " workers, " << samples << " samples";
      EXPECT_TRUE(shared.depths == alone.depths) << workers << " workers, " << samples << " samples";
      EXPECT_EQ(shared.fragments, alone.fragments) << workers << " workers, " << samples << " samples";
    }
  }
}

TEST(Tiles, ADrawAfterOneIntoALargerTargetLeavesWhatItLeavesAlone) {
  const Drawn alone = DrawOverlapping(1, 1);
  for (const unsigned workers : {3u, 8u}) {
    const Drawn after = DrawOverlapping(workers, 1, 4 * kSide);
    EXPECT_TRUE(after.colors == alone.colors) << workers << " workers";
    EXPECT_TRUE(after.depths == alone.depths) << workers << " workers";
    EXPECT_EQ(after.fragments, alone.fragments) << workers << " workers";
  }
}

TEST(Tiles, LongDrawsThatShadeNextToNothingAndOneAfterThemLeaveWhatOneThreadLeaves) {
  const Drawn alone = DrawOverlapping(1, 1, 0, true);
  for (const unsigned workers : {3u, 8u}) {
    const Drawn after = DrawOverlapping(workers, 1, 0, true);
    EXPECT_TRUE(after.colors == alone.colors) << workers << " workers";
    EXPECT_TRUE(after.depths == alone.depths) << workers << " workers";
    EXPECT_EQ(after.fragments, alone.fragments) << workers << " workers";
  }
}

// Each run of the draw copies 12,288 vertices of one varying: at that width they fit the storage that the tiler keeps
// for the next draw, where copies as wide as every varying would not, and would be mapped again at each draw.
TEST(Tiles, ALongDrawOfFewVaryingsKeepsItsStorageForTheNextDraw) {
  DrawRig rig;
  rig.gpu.setWorkerCount(3);
  rig.submit();
  rig.loadPrograms();
  rig.makeTargets(kSide, kSide, 1);
  rig.draw(hw::HwPrimitive::Triangles, Overlapping(rig));
  rig.submit();
  EXPECT_EQ(rig.faults.count(), 0u);
  EXPECT_GT(rig.gpu.tilerMemory().bytes(), 0u);
  EXPECT_LE(rig.gpu.tilerMemory().bytes(), 2 * gpu::TilerMemory::kKeptBytes);
}

/// Rectangles whose corners agree, each shaded once for all of its tiles, across the target's tiles.
std::vector<RigVertex> Rectangles(const DrawRig& rig) {
  std::vector<RigVertex> vertices;
  for (uint32_t i = 0; i < 300; ++i) {
    const auto x = static_cast<float>(i * 37 % kSide), y = static_cast<float>(i * 101 % kSide);
    const Color value{static_cast<float>(i % 7) / 7, static_cast<float>(i % 11) / 11, 0.5f, 1};
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {70.0f, 0.0f}, {70.0f, 50.0f}, {0.0f, 50.0f}})
      vertices.push_back(rig.at(x + dx, y + dy, value));
  }
  return vertices;
}

struct Shapes {
  hw::HwPrimitive primitive;
  std::vector<RigVertex> (*make)(const DrawRig&);
};

/// Each texture lies a megabyte beyond memory, so every tile that samples it faults.
std::deque<std::string> FaultsOfStrayTextures(unsigned workers, const Shapes& shapes) {
  DrawRig rig;
  rig.gpu.setWorkerCount(workers);
  rig.submit();
  rig.loadPrograms();
  rig.makeTargets(kSide, kSide);
  testing::internal::CaptureStderr();
  for (const uint64_t beyond : {1u << 20, 2u << 20}) {
    hw::SurfaceDescription texture = rig.makeSurface({.width = 16, .height = 16});
    texture.memory = texture.memory.advanced(beyond);
    rig.bindTexture(texture, {});
    rig.draw(shapes.primitive, shapes.make(rig));
    rig.submit();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.gpu.counters().fragments, 0u) << workers << " workers";
  return rig.faults.messages();
}

TEST(Tiles, EachDrawsFaultIsRecordedOnceAndInOrder) {
  for (const Shapes& shapes :
       {Shapes{hw::HwPrimitive::Triangles, Overlapping}, Shapes{hw::HwPrimitive::Quads, Rectangles}}) {
    const std::deque<std::string> alone = FaultsOfStrayTextures(1, shapes);
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_NE(alone[0], alone[1]);
    for (const unsigned workers : {3u, 8u})
      EXPECT_EQ(FaultsOfStrayTextures(workers, shapes), alone) << workers << " workers";
  }
}

/// Whether every piece ran once, on a worker below the pool's size that was running nothing else. With `home`, the
/// pieces go to their homes, and the only other worker that may run one is the caller, worker 0.
bool RunsEachPieceOnce(gpu::WorkerPool& pool, unsigned count, const gpu::WorkerPool::Home& home = nullptr) {
  std::vector<std::atomic<unsigned>> runs(count);
  std::vector<std::atomic<bool>> busy(pool.size()), homes(pool.size());
  for (unsigned index = 0; home && index < count; ++index) homes[home(index) % pool.size()] = true;
  std::atomic<bool> fine = true;
  const auto piece = [&](unsigned worker, unsigned index) {
    if (worker >= pool.size() || busy[worker].exchange(true)) fine = false;
    if (home && worker != 0 && !homes[worker]) fine = false;
    ++runs[index];
    busy[worker] = false;
  };
  if (home)
    pool.runHomed(count, home, piece);
  else
    pool.run(count, piece);
  return fine && std::ranges::all_of(runs, [](const auto& n) { return n == 1; });
}

/// Runs one piece on each worker at once, so that every helper thread is past its start-up when it returns. A thread
/// that starts allocates, and the address sanitizer's allocator is not made ready for a fork: a child forked while a
/// helper held one of its locks waits for that lock for good.
void BringUpEveryWorker(gpu::WorkerPool& pool) {
  std::atomic<unsigned> arrived = 0;
  pool.run(pool.size(), [&](unsigned, unsigned) {
    ++arrived;
    while (arrived < pool.size()) std::this_thread::yield();
  });
}

/// Whether a process forked right after a job, while the helpers may still be settling, runs a job of its own.
bool AForkedProcessRunsAJob(gpu::WorkerPool& pool) {
  const pid_t child = fork();
  if (child == 0) _exit(RunsEachPieceOnce(pool, 100) ? 0 : 1);
  int status = -1;
  return waitpid(child, &status, 0) == child && status == 0;
}

TEST(WorkerPool, RunsEachPieceOnceAndAlsoInAForkedProcess) {
  constexpr unsigned kCounts[] = {0, 1, 3, 8, 1000};
  gpu::WorkerPool pool(8);
  // The helpers are made as the jobs grow.
  for (const unsigned count : kCounts) EXPECT_TRUE(RunsEachPieceOnce(pool, count)) << count;
  BringUpEveryWorker(pool);
  // The child has none of the threads that the jobs started, and finds whatever lock they held at the fork held.
  for (int round = 0; round < 4; ++round) {
    for (const unsigned count : kCounts) {
      EXPECT_TRUE(RunsEachPieceOnce(pool, count)) << count;
      EXPECT_TRUE(AForkedProcessRunsAJob(pool)) << "after " << count << " pieces";
    }
  }
}

TEST(WorkerPool, AJobWithHomesRunsEachPieceOnceAndWakesOnlyItsHomes) {
  const std::vector<std::pair<const char*, gpu::WorkerPool::Home>> homes = {
      {"each its own", [](unsigned index) { return index; }},
      {"two to each", [](unsigned index) { return index / 2; }},
      {"all on the caller", [](unsigned) { return 0u; }},
      {"two helpers", [](unsigned index) { return index % 2 == 0 ? 2u : 13u; }},
  };
  gpu::WorkerPool pool(6);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, home] : homes) {
      for (const unsigned count : {0u, 1u, 5u, 24u, 1000u}) {
        EXPECT_TRUE(RunsEachPieceOnce(pool, count, home)) << name << ", " << count << " pieces";
        // A plain job between them is shared by every worker again.
        EXPECT_TRUE(RunsEachPieceOnce(pool, count)) << "after " << name << ", " << count;
      }
    }
  }
  BringUpEveryWorker(pool);
  const pid_t child = fork();
  if (child == 0) _exit(RunsEachPieceOnce(pool, 100, homes[1].second) ? 0 : 1);
  int status = -1;
  EXPECT_TRUE(waitpid(child, &status, 0) == child && status == 0);
}

/// Whether a job of one piece for each worker that it wants has all of them inside at once, which only a job that
/// woke every one of them can have: each piece waits for the others, giving up after a few seconds.
bool HasEveryWorkerInsideAtOnce(gpu::WorkerPool& pool, unsigned count, const gpu::WorkerPool::Home& home = nullptr) {
  std::atomic<unsigned> inside = 0;
  std::atomic<bool> fine = true;
  const auto piece = [&](unsigned, unsigned) {
    ++inside;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (inside < count && fine)
      if (std::chrono::steady_clock::now() > until) fine = false;
  };
  if (home)
    pool.runHomed(count, home, piece);
  else
    pool.run(count, piece);
  return fine;
}

TEST(WorkerPool, AJobWakesEveryWorkerThatItWants) {
  for (const unsigned size : {2u, 3u, 5u, 8u, 11u, 16u}) {
    gpu::WorkerPool pool(size);
    for (int round = 0; round < 4; ++round) {
      // Jobs that follow at once find the helpers still looking for one; after a pause they have gone to sleep.
      if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(HasEveryWorkerInsideAtOnce(pool, size)) << size << " workers";
      EXPECT_TRUE(HasEveryWorkerInsideAtOnce(pool, size, [](unsigned index) { return index; })) << size << " homes";
      // Every other worker is home to a piece: the helpers that are woken are not those of the first places.
      const unsigned odd = size / 2;
      EXPECT_TRUE(
          HasEveryWorkerInsideAtOnce(pool, odd + 1, [odd](unsigned index) { return index < odd ? 2 * index + 1 : 0; }))
          << size << " odd homes";
    }
  }
}

}  // namespace
}  // namespace vek::test
