#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

constexpr int kRounds = 40;

/// The making thread (the caller) changes a shared object round after round and finishes each; meanwhile another thread
/// draws with it in `other` without pause, `draw` returning the round that a draw shows. A draw that begins after a
/// round has finished shows that round or a later one, however the draws before it met the changes half done. Tells
/// the draws that showed an older round.
std::vector<std::string> StaleDraws(HDC otherDc, HGLRC other, const std::function<void(int)>& change,
                                    const std::function<int()>& draw) {
  std::atomic<int> finished{-1};
  std::atomic<bool> stop{false};
  std::vector<std::string> stale;
  std::thread drawing([&] {
    ASSERT_TRUE(wglMakeCurrent(otherDc, other));
    glViewport(0, 0, 16, 16);
    for (int checked = -1; !stop;) {
      const int round = finished;
      if (round == checked) {
        draw();
        glFlush();
        continue;
      }
      if (const int shown = draw(); shown < round)
        stale.push_back("after round " + std::to_string(round) + ", round " + std::to_string(shown) + " shows");
      checked = round;
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  });
  for (int round = 0; round < kRounds; ++round) {
    change(round);
    glFinish();
    finished = round;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  drawing.join();
  return stale;
}

TEST_F(Sharing, ADrawAfterTheMakersFinishShowsTheTexelsThatItGave) {
  ASSERT_GE(options.width, kSide);
  ASSERT_GE(options.height, kSide);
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
    const std::vector<std::string> stale = StaleDraws(otherDc, other, way.change, [&] {
      // Bound again, as what another context changed is only sure to be seen then.
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, texture);
      TexturedSquare();
      return RoundOf(ReadPixel(8, 8), kRounds);
    });
    EXPECT_TRUE(stale.empty()) << way.name << ": " << stale.size() << " stale draws; the first " << stale.front();
    glDeleteTextures(1, &texture);
  }
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// Round n's fragment program or shader, which writes round n's colour.
std::string ArbFragmentText(int round) {
  const Color c = Shade(round);
  char text[160];
  std::snprintf(text, sizeof text, "!!ARBfp1.0\nMOV result.color, {%f, %f, %f, %f};\nEND\n", c[0], c[1], c[2], c[3]);
  return text;
}
std::string GlslFragmentText(int round) {
  const Color c = Shade(round);
  char text[160];
  std::snprintf(text, sizeof text, "void main() { gl_FragColor = vec4(%f, %f, %f, %f); }", c[0], c[1], c[2], c[3]);
  return text;
}

// The same with programs: each round the making thread gives an ARB fragment program new text and compiles a shader
// anew and relinks its program, and the other draws with both. The GPU must never run code that has not reached its
// memory, where the code of the other program may lie by then.
TEST_F(Sharing, ADrawAfterTheMakersFinishRunsTheProgramsThatItGave) {
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const HDC otherDc = GetDC(createWindow(200, 0, 16, 16));
  GLuint arb = 0;
  GL_PROC(GenProgramsARB)(1, &arb);
  const GLuint program = GL_PROC(CreateProgram)();
  const GLuint shader = GL_PROC(CreateShader)(GL_FRAGMENT_SHADER);
  GL_PROC(AttachShader)(program, shader);
  GL_PROC(DeleteShader)(shader);
  const auto change = [&](int round) {
    const std::string arbText = ArbFragmentText(round);
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, arb);
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(arbText.size()), arbText.data());
    const std::string glslText = GlslFragmentText(round);
    const char* source = glslText.c_str();
    GL_PROC(ShaderSource)(shader, 1, &source, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(LinkProgram)(program);
  };
  // The other thread draws from the start: there are programs to draw with.
  change(0);
  glFinish();
  const std::vector<std::string> stale = StaleDraws(otherDc, other, change, [&] {
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, arb);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    const int byArb = RoundOf(ReadPixel(8, 8), kRounds);
    GL_PROC(UseProgram)(program);
    glRectf(-1, -1, 1, 1);
    GL_PROC(UseProgram)(0);
    return std::min(byArb, RoundOf(ReadPixel(8, 8), kRounds));
  });
  EXPECT_TRUE(stale.empty()) << stale.size() << " stale draws; the first " << stale.front();
  GL_PROC(DeleteProgramsARB)(1, &arb);
  GL_PROC(DeleteProgram)(program);
  EXPECT_TRUE(wglDeleteContext(other));
}

}  // namespace
}  // namespace vek::test
