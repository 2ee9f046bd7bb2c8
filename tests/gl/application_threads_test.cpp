#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/gl_fixture.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

/// Shade n, exact in eight bits and unlike its neighbours.
Color Shade(int n) {
  return {float((n * 53 + 40) % 256) / 255, float((n * 97 + 10) % 256) / 255, float((n * 29 + 200) % 256) / 255, 1};
}

uint32_t Packed(const Color& c) {
  const auto byte = [](float value) { return uint32_t(value * 255 + 0.5f); };
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | byte(c[3]) << 24;
}

/// Texel i of a texture made for `seed`.
uint32_t TexelOf(int seed, int i) { return Packed(Shade(seed * 16 + i)); }

/// A 4 x 4 texture whose texels tell its seed.
GLuint MakeTexture(int seed) {
  std::vector<uint32_t> texels(16);
  for (int i = 0; i < 16; ++i) texels[i] = TexelOf(seed, i);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

/// Threads: 2, 4 or 8.
class ThreadCount : public GlTest, public testing::WithParamInterface<int> {};

/// A context keeps making objects and flushing on its thread while others join its group, each on a thread of its own
/// that goes on to make objects too: every name is given once, and every object holds what its maker gave it.
TEST_P(ThreadCount, ContextsJoinTheGroupOfAThreadThatMakesObjects) {
  const int joiners = GetParam();
  const HDC otherDc = GetDC(createWindow(100, 100, 8, 8));
  const HGLRC source = wglCreateContext(otherDc);
  std::mutex madeLock;
  std::vector<std::pair<GLuint, int>> made;  // a texture and its maker
  const auto make = [&](int maker) {
    const GLuint texture = MakeTexture(maker);
    GLuint scratch = 0;
    glGenTextures(1, &scratch);
    glDeleteTextures(1, &scratch);
    glFlush();
    const std::lock_guard lock(madeLock);
    made.emplace_back(texture, maker);
  };
  std::atomic<bool> stop = false;
  std::thread sourceThread([&] {
    ASSERT_TRUE(wglMakeCurrent(otherDc, source));
    do make(0);
    while (!stop);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  });
  std::vector<HGLRC> others(joiners);
  std::vector<std::thread> joining;
  for (int t = 0; t < joiners; ++t) {
    others[t] = wglCreateContext(otherDc);
    ASSERT_TRUE(wglShareLists(source, others[t]));
    joining.emplace_back([&, t] {
      ASSERT_TRUE(wglMakeCurrent(otherDc, others[t]));
      for (int i = 0; i < 30; ++i) make(1 + t);
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      wglMakeCurrent(nullptr, nullptr);
    });
  }
  for (std::thread& thread : joining) thread.join();
  stop = true;
  sourceThread.join();

  ASSERT_TRUE(wglMakeCurrent(otherDc, source));
  std::vector<GLuint> names;
  for (const auto& [texture, maker] : made) names.push_back(texture);
  std::ranges::sort(names);
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end()) << "a name was given twice";
  int wrong = 0;
  for (const auto& [texture, maker] : made) {
    uint32_t texels[16] = {};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    wrong += texels[5] != TexelOf(maker, 5);
  }
  EXPECT_EQ(wrong, 0) << "of " << made.size() << " textures";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC other : others) EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_TRUE(wglDeleteContext(source));
}

INSTANTIATE_TEST_SUITE_P(, ThreadCount, testing::Values(2, 4, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
}  // namespace vek::test
