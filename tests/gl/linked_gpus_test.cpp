// A board of two linked GPUs draws what a board of one draws. Each run draws in a process of its own, which opens its
// adapter.

#include <cstring>

#include "gl/renderer_test.h"
#include "gl/scene_runs.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;

using LinkedGpus = SceneRuns;

TEST_F(LinkedGpus, DrawEverySceneAsOneGpuDoes) {
  ScenePictures pictures(2);
  EXPECT_EQ(drawInChild([](GlOptions& o) { o.adapter = "yolt"; }, pictures.run(0)), 0);
  EXPECT_EQ(drawInChild([](GlOptions& o) { o.adapter = "yolt*2"; }, pictures.run(1)), 0);
  for (size_t i = 0; i < Scenes().size(); ++i) {
    const uint8_t* one = pictures.picture(0, i);
    const uint8_t* two = pictures.picture(1, i);
    // What the GPUs draw is the same to the byte. The processor draws some scenes on either board, but with linked
    // GPUs the processor's vertex path is not taken and the software renderer draws them, as another renderer would.
    if (Scenes()[i].inSoftware) {
      EXPECT_TRUE(Agree(one, two, kSide, Scenes()[i].tolerance)) << Scenes()[i].name;
    } else {
      EXPECT_EQ(std::memcmp(one, two, ScenePictures::kPictureBytes), 0) << Scenes()[i].name;
    }
  }
}

}  // namespace
}  // namespace vek::test
