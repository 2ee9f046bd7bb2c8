// What a context does when video and system memory are nearly used up: each call does its work or reports
// GL_OUT_OF_MEMORY, and the context draws as before once memory is back.
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ShortMemory = GlTest;
constexpr int kSide = 64;

void LeaveRoomFor(uint64_t bytes) {
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + bytes, vekHostCounter("systemBytesInUse") + bytes);
}

Color LeftHalfGreenOn(const Color& background, int x) { return x < kSide / 2 ? kGreen : background; }

// The first draws of a context, a clear and then a rectangle, with little or no memory left for what they need
// beside the window's own buffers.
TEST_F(ShortMemory, FirstDrawsShowOrRunOutOfMemoryAndDrawOnceMemoryIsBack) {
  const struct {
    const char* name;
    uint64_t room;
  } kRooms[] = {{"a megabyte", 1 << 20}, {"none", 0}};
  for (const auto& room : kRooms) {
    LeaveRoomFor(room.room);
    ClearTo(kBlue);
    const Picture cleared = readBuffer();
    if (const GLenum error = glGetError(); error != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(error, GLenum{GL_NO_ERROR}) << room.name;
      EXPECT_TRUE(IsFilled(cleared, kBlue)) << room.name;
    }
    glColor4fv(kGreen.data());
    glRectf(-1, -1, 0, 1);
    const Picture drawn = readBuffer();
    if (const GLenum error = glGetError(); error != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(error, GLenum{GL_NO_ERROR}) << room.name;
      EXPECT_TRUE(Shows(drawn, [](int x, int) { return LeftHalfGreenOn(kBlue, x); })) << room.name;
    }

    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    ClearTo(kBlack);
    glRectf(-1, -1, 0, 1);
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); })) << room.name;
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << room.name;
  }
}

}  // namespace
}  // namespace vek::test
