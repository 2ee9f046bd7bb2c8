#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/gl_fixture.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

using Sharing = GlTest;

/// Round n's colour, exact in eight bits and unlike its neighbours'.
Color Shade(int n) {
  return {float((n * 53 + 40) % 256) / 255, float((n * 97 + 10) % 256) / 255, float((n * 29 + 200) % 256) / 255, 1};
}

uint32_t PackedShade(int n) {
  const Color c = Shade(n);
  const auto byte = [](float value) { return uint32_t(value * 255 + 0.5f); };
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | 0xff000000u;
}

/// The round whose colour `color` is, or -1.
int RoundOf(const Color& color, int rounds) {
  for (int n = 0; n < rounds; ++n)
    if (IsColor(color, Shade(n))) return n;
  return -1;
}

/// Draws the bound texture over the whole target.
void TexturedSquare() {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
}

constexpr int kSide = 64;

/// A way for the making context to give the shared texture round n's texels.
struct TexelChange {
  const char* name;
  void (*change)(int round);
  /// The texture has every level, and the other thread samples level 3, which only the generation writes.
  bool mipmapped = false;
};

void ReplaceInStrips(int round) {
  const std::vector<uint32_t> texels(kSide * kSide / 4, PackedShade(round));
  for (int y = 0; y < kSide; y += kSide / 4)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, kSide, kSide / 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

constexpr TexelChange kTexelChanges[] = {
    {"glTexSubImage2D", ReplaceInStrips},
    {"glCopyTexSubImage2D",
     [](int round) {
       ClearTo(Shade(round));
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide, kSide);
     }},
    {"glGenerateMipmapEXT",
     [](int round) {
       ReplaceInStrips(round);
       GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
     },
     true},
};

// One thread gives a shared texture new texels round after round, finishing each, while another draws with it without
// pause. A draw that begins after a round has finished shows that round or a later one, however the draws before it
// met the changes half done.
TEST_F(Sharing, ADrawAfterTheMakersFinishShowsTheTexelsThatItGave) {
  ASSERT_GE(options.width, kSide);
  ASSERT_GE(options.height, kSide);
  constexpr int kRounds = 40;
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const HDC otherDc = GetDC(createWindow(200, 0, 16, 16));
  for (const TexelChange& way : kTexelChanges) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, way.mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, way.mipmapped ? 3 : 0);
    for (int level = 0; kSide >> level > 0 && (level == 0 || way.mipmapped); ++level) {
      const std::vector<uint32_t> texels((kSide >> level) * (kSide >> level), 0xff0000ffu);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, kSide >> level, kSide >> level, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texels.data());
    }
    glFinish();
    std::atomic<int> finished{-1};
    std::atomic<bool> stop{false};
    std::vector<std::string> stale;
    std::thread drawing([&] {
      ASSERT_TRUE(wglMakeCurrent(otherDc, other));
      glViewport(0, 0, 16, 16);
      glEnable(GL_TEXTURE_2D);
      for (int checked = -1; !stop;) {
        const int round = finished;
        // Bound again, as what another context changed is only sure to be seen then.
        glBindTexture(GL_TEXTURE_2D, texture);
        TexturedSquare();
        if (round == checked) {
          glFlush();
          continue;
        }
        const int shown = RoundOf(ReadPixel(8, 8), kRounds);
        if (shown < round)
          stale.push_back("after round " + std::to_string(round) + ", round " + std::to_string(shown) + " shows");
        checked = round;
      }
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      wglMakeCurrent(nullptr, nullptr);
    });
    for (int round = 0; round < kRounds; ++round) {
      way.change(round);
      glFinish();
      finished = round;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    drawing.join();
    EXPECT_TRUE(stale.empty()) << way.name << ": " << stale.size() << " stale draws; the first " << stale.front();
    glDeleteTextures(1, &texture);
  }
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
