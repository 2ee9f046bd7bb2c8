// However many threads the GPU model draws with, every picture and every count of its work is the same.

#include <array>

#include "gl/scenes.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr const char* kWork[] = {"draws", "vertices", "primitives", "fragments", "samplesPassed", "faults"};

struct Drawn {
  Picture picture;
  std::array<uint64_t, std::size(kWork)> work{};
};

std::array<uint64_t, std::size(kWork)> Work() {
  std::array<uint64_t, std::size(kWork)> work;
  for (size_t i = 0; i < work.size(); ++i) work[i] = vekHostCounter(kWork[i]);
  return work;
}

class GpuThreads : public ManualGlTest {
 protected:
  GpuThreads() { options.accum = true; }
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

TEST_F(GpuThreads, DrawEverySceneAsOneThreadDoes) {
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
  EXPECT_GT(alone[0].work[3], 0u);
}

}  // namespace
}  // namespace vek::test
