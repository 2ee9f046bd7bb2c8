// The model's workers: a draw split into tiles meets its faults as the submitting thread alone does.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "draw_rig.h"
#include "gpu/pipeline/worker_pool.h"

namespace vek::test {
namespace {

/// Each texture lies a megabyte beyond memory, so every tile that samples it faults.
std::deque<std::string> FaultsOfStrayTextures(unsigned workers) {
  DrawRig rig;
  rig.gpu.setWorkerCount(workers);
  rig.submit();
  rig.loadPrograms();
  rig.makeTargets(256, 256);
  testing::internal::CaptureStderr();
  for (const uint64_t beyond : {1u << 20, 2u << 20}) {
    SurfaceDescription texture = rig.makeSurface({.width = 16, .height = 16});
    texture.memory = texture.memory.advanced(beyond);
    rig.bindTexture(texture, {});
    rig.draw(HwPrimitive::Quads, {rig.at(0, 0, {0, 0, 0, 1}), rig.at(256, 0, {1, 0, 0, 1}),
                                  rig.at(256, 256, {1, 1, 0, 1}), rig.at(0, 256, {0, 1, 0, 1})});
    rig.submit();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.gpu.counters().fragments, 0u) << workers << " workers";
  return rig.faults.messages();
}

TEST(Tiles, EachDrawsFaultIsRecordedOnceAndInOrder) {
  const std::deque<std::string> alone = FaultsOfStrayTextures(1);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(FaultsOfStrayTextures(8), alone);
}

/// Whether every piece ran once, on a worker below the pool's size that was running nothing else.
bool RunsEachPieceOnce(gpu::WorkerPool& pool, unsigned count) {
  std::vector<std::atomic<unsigned>> runs(count);
  std::vector<std::atomic<bool>> busy(pool.size());
  std::atomic<bool> fine = true;
  pool.run(count, [&](unsigned worker, unsigned index) {
    if (worker >= pool.size() || busy[worker].exchange(true)) fine = false;
    ++runs[index];
    busy[worker] = false;
  });
  return fine && std::ranges::all_of(runs, [](const auto& n) { return n == 1; });
}

TEST(WorkerPool, RunsEachPieceOnceAndAlsoInAForkedProcess) {
  gpu::WorkerPool pool(8);
  for (const unsigned count : {0u, 1u, 3u, 8u, 1000u}) EXPECT_TRUE(RunsEachPieceOnce(pool, count)) << count;
  // The child has none of the threads that the jobs above started.
  const pid_t child = fork();
  if (child == 0) _exit(RunsEachPieceOnce(pool, 100) ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vek::test
