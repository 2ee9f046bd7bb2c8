// Frames of array draws with the capture cache forced on, as an application sends them, against the same frames
// with the cache off.

#include <cstdint>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct CacheOption {
  const char* name;
  const char* settings;
};

constexpr CacheOption kCacheOptions[] = {
    {"Off", ""},
    // Every client page reads as changed.
    {"Forced", "<CaptureCacheForce>1</CaptureCacheForce><TeskSpare>20</TeskSpare>"},
};

class CaptureCacheFrames : public ManualGlTest, public testing::WithParamInterface<CacheOption> {};

/// A pixel in every cell of 2 by 2, one draw each, and the first once more: 4100 vertices a frame, more than a capture
/// may take before it moves on to a replay.
void DrawGrid(int frame) {
  constexpr int kSquares = 32;
  std::vector<float> corners;
  for (int i = 0; i < kSquares * kSquares; ++i) {
    const float x = -1 + 2.0f * (i % kSquares) / kSquares, y = -1 + 2.0f * (i / kSquares) / kSquares,
                d = 1.0f / kSquares;
    corners.insert(corners.end(), {x, y, 0, x + d, y, 0, x + d, y + d, 0, x, y + d, 0});
  }
  // The colour comes from an array, since calls between the draws are not recorded yet.
  const std::vector<uint32_t> colours(corners.size() / 3, frame / 3 % 2 ? 0xFF00FFFFu : 0xFF00FF00u);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // Positions of three floats and colours of four bytes, which the cache records.
  glVertexPointer(3, GL_FLOAT, 0, corners.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
  for (int i = 0; i < kSquares * kSquares; ++i) glDrawArrays(GL_TRIANGLE_FAN, 4 * i, 4);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_P(CaptureCacheFrames, DrawTheSamePicturesWithAndWithoutTheCache) {
  options.privateSettings = GetParam().settings;
  open();
  for (const bool clearEachFrame : {true, false}) {
    for (int frame = 0; frame < 24; ++frame) {
      SCOPED_TRACE(testing::Message() << (clearEachFrame ? "cleared" : "uncleared") << " frame " << frame);
      if (clearEachFrame || frame == 0) ClearTo(kBlue);
      DrawGrid(frame);
      const Colour square = {frame / 3 % 2 ? 1.0f : 0.0f, 1, 0, 1};
      const Picture picture = readBuffer();
      ASSERT_TRUE(Shows(picture, [&](int x, int y) { return x % 2 == 0 && y % 2 == 0 ? square : kBlue; }));
      SwapBuffers(dc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, CaptureCacheFrames, testing::ValuesIn(kCacheOptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
