#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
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

struct StripsCase {
  const char* name;
  int threads;
  /// Side by side; thread t draws into window t % windows.
  int windows;
  std::string privateSettings;
};

/// Windows drawn in the display's shared buffers, as GDI draws them.
const std::string kSharedBuffers = "<SharedBufferMode0>0</SharedBufferMode0><SharedBufferMode1>0</SharedBufferMode1>";

class DrawingThreads : public GlTest, public testing::WithParamInterface<StripsCase> {
 protected:
  DrawingThreads() { options.privateSettings = GetParam().privateSettings; }
};

/// Contexts that share nothing are current at once, each on a thread of its own, and in each round every one clears
/// its strip of rows and draws over the left half of it: every window ends with each of its strips as its last round
/// left it. The contexts of one window draw into it together; windows in the display's shared buffers draw into those
/// together.
TEST_P(DrawingThreads, ContextsOfTheirOwnDrawTheirStripsAtOnce) {
  constexpr int kSide = 64, kRounds = 4;
  const StripsCase& strips = GetParam();
  const int threads = strips.threads, strip = kSide / threads;
  std::vector<HDC> windowDcs;
  for (int w = 0; w < strips.windows; ++w) windowDcs.push_back(GetDC(createWindow(200 + 80 * w, 100, kSide, kSide)));
  const auto windowOf = [&](int t) { return windowDcs[t % strips.windows]; };
  const auto clearColor = [](int round, int t) { return Shade(round * 16 + t); };
  const auto drawColor = [](int round, int t) { return Shade(round * 16 + 8 + t); };
  std::vector<HGLRC> own(threads);
  for (int t = 0; t < threads; ++t) own[t] = wglCreateContext(windowOf(t));
  std::barrier roundDone(threads);
  std::vector<std::thread> drawing;
  for (int t = 0; t < threads; ++t)
    drawing.emplace_back([&, t] {
      // Every thread goes on to the end, so that none waits at a round for one that left.
      EXPECT_TRUE(wglMakeCurrent(windowOf(t), own[t]));
      roundDone.arrive_and_wait();
      glViewport(0, 0, kSide, kSide);
      glScissor(0, t * strip, kSide, strip);
      glEnable(GL_SCISSOR_TEST);
      for (int round = 0; round < kRounds; ++round) {
        const Color clear = clearColor(round, t), draw = drawColor(round, t);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(draw[0], draw[1], draw[2], draw[3]);
        glRectf(-1, -1, 0, 1);
        glFlush();
        roundDone.arrive_and_wait();
      }
      glFinish();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "on thread " << t;
      wglMakeCurrent(nullptr, nullptr);
    });
  for (std::thread& thread : drawing) thread.join();

  for (int t = 0; t < threads; ++t) {
    ASSERT_TRUE(wglMakeCurrent(windowOf(t), own[t]));
    for (const int y : {t * strip, (t + 1) * strip - 1}) {
      EXPECT_TRUE(IsColor(ReadPixel(kSide / 4, y), drawColor(kRounds - 1, t))) << "drawn half of strip " << t;
      EXPECT_TRUE(IsColor(ReadPixel(kSide * 3 / 4, y), clearColor(kRounds - 1, t))) << "cleared half of strip " << t;
    }
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC c : own) EXPECT_TRUE(wglDeleteContext(c));
}

INSTANTIATE_TEST_SUITE_P(, DrawingThreads,
                         testing::Values(StripsCase{"OneWindow2Threads", 2, 1}, StripsCase{"OneWindow4Threads", 4, 1},
                                         StripsCase{"OneWindow8Threads", 8, 1},
                                         StripsCase{"TwoWindowsInSharedBuffers", 2, 2, kSharedBuffers}),
                         [](const auto& info) { return std::string(info.param.name); });

using WindowCompany = GlTest;

/// Runs `first` on a thread of its own up to its call of `handOver`, which it makes once, then `second` on another
/// thread to its end, and then the rest of `first`.
void TakeTurns(const std::function<void(const std::function<void()>& handOver)>& first,
               const std::function<void()>& second) {
  std::promise<void> firstWaits, secondDone;
  std::thread firstThread([&] {
    first([&] {
      firstWaits.set_value();
      secondDone.get_future().wait();
    });
  });
  firstWaits.get_future().wait();
  std::thread secondThread([&] {
    second();
    secondDone.set_value();
  });
  secondThread.join();
  firstThread.join();
}

/// A context draws the left half of a window while it is the only one there, and flushes nothing; another context
/// then joins it on a thread of its own, draws the right half and finishes, and only after that does the first one
/// flush. Whichever order their work reaches the window in, each half holds what was drawn into it.
TEST_F(WindowCompany, AContextThatDrewAloneFlushesAfterANewcomerOnAnotherThreadDrewBesideIt) {
  constexpr int kSide = 64;
  const HDC windowDc = GetDC(createWindow(200, 100, kSide, kSide));
  const HGLRC first = wglCreateContext(windowDc), second = wglCreateContext(windowDc);
  const Color left = Shade(1), right = Shade(2);
  TakeTurns(
      [&](const std::function<void()>& handOver) {
        EXPECT_TRUE(wglMakeCurrent(windowDc, first));
        ClearTo(kBlack);
        glFinish();
        glColor4f(left[0], left[1], left[2], left[3]);
        glRectf(-1, -1, 0, 1);
        // The next call sends the rectangle on to be drawn, but nothing to the GPU.
        glColor4f(1, 1, 1, 1);
        handOver();
        glFlush();
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        wglMakeCurrent(nullptr, nullptr);
      },
      [&] {
        EXPECT_TRUE(wglMakeCurrent(windowDc, second));
        glColor4f(right[0], right[1], right[2], right[3]);
        glRectf(0, -1, 1, 1);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        wglMakeCurrent(nullptr, nullptr);
      });

  ASSERT_TRUE(wglMakeCurrent(windowDc, first));
  for (const int y : {0, kSide - 1}) {
    EXPECT_PIXEL(kSide / 4, y, left) << "the first context's half, row " << y;
    EXPECT_PIXEL(kSide * 3 / 4, y, right) << "the newcomer's half, row " << y;
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC c : {first, second}) EXPECT_TRUE(wglDeleteContext(c));
}

/// How the maker of a texture sends what it did before its first draw with it: glFinish, or SwapBuffers.
class SentTexture : public GlTest, public testing::WithParamInterface<bool> {};

/// A context makes a texture, finishes or swaps, and only then draws with it for the first time, which puts the
/// texture's upload in its stream; before it flushes again, a context on another thread joins its group and reads the
/// texture, by drawing with it and by glGetTexImage. What filled the texture was sent, so the newcomer sees its
/// texels, whatever the first context's stream still holds.
TEST_P(SentTexture, ANewcomerOnAnotherThreadSeesItBeforeItsMakerFlushesItsFirstDraw) {
  const bool swaps = GetParam();
  constexpr int kSide = 8, kSeed = 3;
  const HDC makerDc = GetDC(createWindow(200, 100, kSide, kSide));
  const HDC newcomerDc = GetDC(createWindow(300, 100, kSide, kSide));
  const HGLRC maker = wglCreateContext(makerDc), newcomer = wglCreateContext(newcomerDc);
  GLuint texture = 0;
  TakeTurns(
      [&](const std::function<void()>& handOver) {
        EXPECT_TRUE(wglMakeCurrent(makerDc, maker));
        texture = MakeTexture(kSeed);
        glEnable(GL_TEXTURE_2D);
        if (swaps) {
          EXPECT_TRUE(SwapBuffers(makerDc));
        } else {
          glFinish();
        }
        glRectf(-1, -1, 1, 1);
        // The next calls send the rectangle on to be drawn, but nothing to the GPU.
        glColor4f(1, 1, 1, 1);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        handOver();
        glFinish();
        wglMakeCurrent(nullptr, nullptr);
      },
      [&] {
        EXPECT_TRUE(wglShareLists(maker, newcomer));
        EXPECT_TRUE(wglMakeCurrent(newcomerDc, newcomer));
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
        glRectf(-1, -1, 1, 1);
        EXPECT_PIXEL(1, 1, Shade(kSeed * 16)) << "drawn with the texture";
        std::vector<uint32_t> texels(16), made(16);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        for (int i = 0; i < 16; ++i) made[i] = TexelOf(kSeed, i);
        EXPECT_EQ(texels, made) << "read with glGetTexImage";
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        wglMakeCurrent(nullptr, nullptr);
      });
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC c : {maker, newcomer}) EXPECT_TRUE(wglDeleteContext(c));
}

INSTANTIATE_TEST_SUITE_P(, SentTexture, testing::Bool(),
                         [](const auto& info) { return info.param ? "Swapped" : "Finished"; });

/// The capture cache weighs the memory of the group's lists at its frames, while other threads compile lists into it.
class CapturingThreads : public ManualGlTest {
 protected:
  void SetUp() override {
    options.privateSettings = "<CaptureCacheForce>1</CaptureCacheForce>";
    open();
  }
};

/// Loader threads compile display lists in contexts that share with the drawing one, frame after frame of the drawing
/// thread; each list draws the texture that its loader made for it.
TEST_F(CapturingThreads, ListsCompiledOnOtherThreadsDrawInTheFramesOfTheCache) {
  constexpr int kLoaders = 4, kLists = 12;
  std::vector<HGLRC> loaders(kLoaders);
  std::vector<HDC> loaderDcs(kLoaders);
  for (int l = 0; l < kLoaders; ++l) {
    loaderDcs[l] = GetDC(createWindow(100 + 20 * l, 100, 8, 8));
    loaders[l] = wglCreateContext(loaderDcs[l]);
    ASSERT_TRUE(wglShareLists(context, loaders[l]));
  }
  std::mutex madeLock;
  std::condition_variable ready;
  std::vector<std::pair<GLuint, int>> made;  // a list and the seed of its texture
  std::vector<std::thread> loading;
  for (int l = 0; l < kLoaders; ++l)
    loading.emplace_back([&, l] {
      ASSERT_TRUE(wglMakeCurrent(loaderDcs[l], loaders[l]));
      for (int i = 0; i < kLists; ++i) {
        const int seed = l * kLists + i;
        const GLuint texture = MakeTexture(seed);
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        constexpr float kCorners[][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& [x, y] : kCorners) {
          // Texel (0, 0) over the whole target.
          glTexCoord2f(x > 0 ? 0.25f : 0, y > 0 ? 0.25f : 0);
          glVertex2f(x, y);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glEndList();
        glFinish();
        {
          const std::lock_guard lock(madeLock);
          made.emplace_back(list, seed);
        }
        ready.notify_all();
      }
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      wglMakeCurrent(nullptr, nullptr);
    });

  std::vector<std::string> wrong;
  for (size_t drawn = 0; drawn < size_t{kLoaders * kLists}; ++drawn) {
    std::pair<GLuint, int> next;
    {
      std::unique_lock lock(madeLock);
      ready.wait(lock, [&] { return made.size() > drawn; });
      next = made[drawn];
    }
    ClearTo(kBlack);
    glCallList(next.first);
    if (!IsColor(ReadPixel(1, 1), Shade(next.second * 16)))
      wrong.push_back("list of seed " + std::to_string(next.second));
    SwapBuffers(dc);
  }
  for (std::thread& thread : loading) thread.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " lists drew wrong, the first the " << wrong.front();
  for (const HGLRC loader : loaders) EXPECT_TRUE(wglDeleteContext(loader));
}

}  // namespace
}  // namespace vek::test
