// However many threads the GPU model or the software renderer draws with, every picture and every count of the
// work is the same.

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "gl/scenes.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr const char* kWork[] = {"draws",         "vertices", "primitives",  "fragments",
                                 "samplesPassed", "faults",   "blockCopies", "dmaPackets"};
constexpr size_t kBlockCopies = 6, kDmaPackets = 7;
constexpr size_t kPictureBytes = 64 * 64 * 4;

/// A chip of each front end, and one with a copy engine: each takes its own roads for copies and clears. The last
/// draws everything with the software renderer, which shares its rows among the same threads.
struct Chip {
  const char* name;
  const char* adapter;
  bool hasCopyEngine;
  bool software = false;
};
constexpr Chip kChips[] = {
    {"yolt", "yolt", false}, {"copyEngine", "70:2", true}, {"vorn", "60:4", false}, {"software", "yolt", false, true}};

/// What a scene shows and costs, for each scene, as a process that draws them all leaves it in memory that it shares.
struct Drawn {
  uint8_t pictures[kMostScenes][kPictureBytes];
  std::array<uint64_t, std::size(kWork)> work[kMostScenes];
};

std::array<uint64_t, std::size(kWork)> Work() {
  std::array<uint64_t, std::size(kWork)> work;
  for (size_t i = 0; i < work.size(); ++i) work[i] = vekHostCounter(kWork[i]);
  return work;
}

constexpr unsigned kWorkers[] = {1, 3, 8};

class GpuThreads : public ManualGlTest, public testing::WithParamInterface<Chip> {
 protected:
  GpuThreads() {
    options.accum = true;
    options.adapter = GetParam().adapter;
    if (GetParam().software) options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>";
  }
  ~GpuThreads() override { vekSetGpuWorkers(0); }

  void drawScenes(unsigned workers, Drawn& drawn) {
    open();
    vekSetGpuWorkers(workers);
    EXPECT_EQ(vekHostCounter("gpuWorkers"), workers);
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const auto before = Work();
      std::ranges::copy(DrawScene(Scenes()[i], dc, false).picture.bytes, drawn.pictures[i]);
      const auto after = Work();
      for (size_t w = 0; w < after.size(); ++w) drawn.work[i][w] = after[w] - before[w];
    }
  }
};

/// Each count of threads draws in a process of its own, all at once.
TEST_P(GpuThreads, DrawEverySceneAsOneThreadDoes) {
  ASSERT_LE(Scenes().size(), kMostScenes);
  constexpr size_t kRuns = std::size(kWorkers);
  auto* drawn = static_cast<Drawn*>(
      mmap(nullptr, kRuns * sizeof(Drawn), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(drawn, MAP_FAILED);
  {
    ChildProcess three(root, [&] { drawScenes(kWorkers[1], drawn[1]); });
    ChildProcess eight(root, [&] { drawScenes(kWorkers[2], drawn[2]); });
    drawScenes(kWorkers[0], drawn[0]);
    EXPECT_EQ(three.finish(), 0);
    EXPECT_EQ(eight.finish(), 0);
  }
  const Drawn& alone = drawn[0];
  for (size_t run = 1; run < kRuns; ++run) {
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const char* name = Scenes()[i].name;
      EXPECT_EQ(std::memcmp(drawn[run].pictures[i], alone.pictures[i], kPictureBytes), 0)
          << name << " with " << kWorkers[run] << " workers";
      for (size_t w = 0; w < std::size(kWork); ++w)
        EXPECT_EQ(drawn[run].work[i][w], alone.work[i][w])
            << kWork[w] << " of " << name << " with " << kWorkers[run] << " workers";
    }
  }
  if (!GetParam().software) {
    EXPECT_GT(alone.work[0][3], 0u);
    // The scenes reach the roads that move elements as blocks of memory.
    const auto total = [&alone](size_t w) {
      uint64_t sum = 0;
      for (size_t i = 0; i < Scenes().size(); ++i) sum += alone.work[i][w];
      return sum;
    };
    EXPECT_GT(total(kBlockCopies), 0u);
    EXPECT_EQ(total(kDmaPackets) > 0, GetParam().hasCopyEngine);
  }
  munmap(drawn, kRuns * sizeof(Drawn));
}

INSTANTIATE_TEST_SUITE_P(Chips, GpuThreads, testing::ValuesIn(kChips), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
