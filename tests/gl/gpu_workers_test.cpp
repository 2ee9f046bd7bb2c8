// However many threads the GPU model or the software renderer draws with, every picture and every count of the
// work is the same.

#include <array>

#include "gl/scenes.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr const char* kWork[] = {"draws",         "vertices", "primitives",  "fragments",
                                 "samplesPassed", "faults",   "blockCopies", "dmaPackets"};
constexpr size_t kBlockCopies = 6, kDmaPackets = 7;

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

struct Drawn {
  Picture picture;
  std::array<uint64_t, std::size(kWork)> work{};
};

std::array<uint64_t, std::size(kWork)> Work() {
  std::array<uint64_t, std::size(kWork)> work;
  for (size_t i = 0; i < work.size(); ++i) work[i] = vekHostCounter(kWork[i]);
  return work;
}

class GpuThreads : public ManualGlTest, public testing::WithParamInterface<Chip> {
 protected:
  GpuThreads() {
    options.accum = true;
    options.adapter = GetParam().adapter;
    if (GetParam().software) options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>";
  }
  ~GpuThreads() override { vekSetGpuWorkers(0); }

  std::vector<Drawn> drawScenes(unsigned workers) {
    vekSetGpuWorkers(workers);
    EXPECT_EQ(vekHostCounter("gpuWorkers"), workers);
    std::vector<Drawn> drawn;
    for (const Scene& scene : Scenes()) {
      const auto before = Work();
      Drawn& scenes = drawn.emplace_back();
      scenes.picture = DrawScene(scene, dc, false).picture;
      const auto after = Work();
      for (size_t i = 0; i < after.size(); ++i) scenes.work[i] = after[i] - before[i];
    }
    return drawn;
  }
};

TEST_P(GpuThreads, DrawEverySceneAsOneThreadDoes) {
  open();
  const std::vector<Drawn> alone = drawScenes(1);
  for (const unsigned workers : {3u, 8u}) {
    const std::vector<Drawn> shared = drawScenes(workers);
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const char* name = Scenes()[i].name;
      EXPECT_TRUE(shared[i].picture == alone[i].picture) << name << " with " << workers << " workers";
      for (size_t w = 0; w < std::size(kWork); ++w)
        EXPECT_EQ(shared[i].work[w], alone[i].work[w])
            << kWork[w] << " of " << name << " with " << workers << " workers";
    }
  }
  if (GetParam().software) return;
  EXPECT_GT(alone[0].work[3], 0u);
  // The scenes reach the roads that move elements as blocks of memory.
  const auto total = [&alone](size_t w) {
    uint64_t sum = 0;
    for (const Drawn& scene : alone) sum += scene.work[w];
    return sum;
  };
  EXPECT_GT(total(kBlockCopies), 0u);
  EXPECT_EQ(total(kDmaPackets) > 0, GetParam().hasCopyEngine);
}

INSTANTIATE_TEST_SUITE_P(Chips, GpuThreads, testing::ValuesIn(kChips), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
