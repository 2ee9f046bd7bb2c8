/*
 * Clears the window or a framebuffer object, reads the result back and checks which pixels,
 * channels and depth or stencil bits changed. A typical test puts known contents in place, sets
 * masks or a scissor, clears again and compares the read words with values worked out by hand, or
 * with what a draw or a second route leaves. Some tests also watch host counters for fragments,
 * draws or allocations, because two routes can give the same picture. The fixtures derived from
 * ManualGlTest fill in the options first and then call open().
 */
#include "support/gl_fixture.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vek::test {
namespace {

using Clear = GlTest;

// Reads one pixel as a packed word: depth in the upper 24 bits, stencil in the lower 8. 0xFFFFFF5A
// is therefore depth 1 with stencil 0x5A, and 0x00000033 is depth 0 with stencil 0x33.
GLuint DepthAndStencilAt(int x, int y) {
  GLuint word = 0;
  PresentBeforeTheFirstRead();
  glReadPixels(x, y, 1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &word);
  return word;
}

TEST_F(Clear, ChangesOnlyTheScissoredPixelsAndTheUnmaskedChannels) {
  ClearTo(kBlue);
  glEnable(GL_SCISSOR_TEST);
  glScissor(5, 10, 20, 7);
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
  ClearTo({1, 1, 0, 1});
  // The box covers columns 5 to 24 and rows 10 to 16. There the clear writes red 1 and alpha 1,
  // its green 1 is masked off, and blue stays 1 from the first clear, which gives {1, 0, 1, 1}.
  const auto expected = [](int x, int y) { return x >= 5 && x < 25 && y >= 10 && y < 17 ? Color{1, 0, 1, 1} : kBlue; };
  EXPECT_TRUE(Shows(readBuffer(), expected, 0));
  SwapBuffers(dc);
  glFinish();
  EXPECT_TRUE(Shows(readScreen(), expected, 0));
  // The full clear accounts for 4096 fragments and the scissored one for 140. The bound is a lower
  // one since the counter also takes in whatever else was drawn.
  EXPECT_GE(vekHostCounter("fragments"), 64u * 64 + 20 * 7);
}

// A scissor box that ends at or before the window's left edge holds no pixel: neither a clear nor a draw may touch
// the first column.
TEST_F(Clear, AndDrawsLeaveAllAloneOutsideAScissorBoxThatEndsBeforeTheWindow) {
  struct Box {
    int x, y, width, height;
  };
  // The right edge is x + width: -2 + 2 = 0 and -1 + 1 = 0 end exactly at the window, -5 + 3 = -2
  // ends before it, and the second box has no width at all.
  constexpr Box kBoxes[] = {{-2, 43, 2, 6}, {0, 43, 0, 6}, {-5, 10, 3, 4}, {-1, 0, 1, 64}};
  for (const Box& box : kBoxes) {
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1);
    glClearStencil(0);
    // The scissor test is off here, so each box starts from a wholly blue window with depth 1 and
    // stencil 0. What an earlier box left cannot hide or cause a failure.
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x, box.y, box.width, box.height);
    glClearDepth(0);
    glClearStencil(0x5A);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ClearTo(kRed);
    glColor4f(0, 1, 0, 1);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_SCISSOR_TEST);
    const std::string where = "box " + std::to_string(box.x) + ", " + std::to_string(box.y) + ", " +
                              std::to_string(box.width) + " x " + std::to_string(box.height);
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << where;
    for (int y = 0; y < 64; y += 7) EXPECT_EQ(DepthAndStencilAt(0, y), 0xFFFFFF00) << where << ", row " << y;
  }
}

TEST_F(Clear, TruncatesTheColorToBytes) {
  ClearTo({1.5f, -0.2f, 0.5f, 1});
  // 0.5 * 255 is 127.5, which is cut to 127 and not rounded to 128. One step of a byte is about
  // 0.004, so the tolerance of 0.001 tells the two apart. The 1.5 and the -0.2 are clamped to 1
  // and 0.
  EXPECT_PIXEL(0, 0, {1, 0, 127 / 255.0f, 1}, 0.001f);
}

/// What a framebuffer object's one renderbuffer of `format` reads back at a pixel as floats, after `fill`.
std::array<float, 4> ReadRenderbufferAfter(GLenum format, const std::function<void()>& fill) {
  GLuint renderbuffer = 0, framebuffer = 0;
  GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, format, 4, 4);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT}) << format;
  // The viewport is set to the size of the renderbuffer so that a draw in `fill` covers it. It is
  // not put back, which is left to the caller.
  glViewport(0, 0, 4, 4);
  // Runs with the framebuffer object still bound, so both a clear and a draw land in the
  // renderbuffer.
  fill();
  std::array<float, 4> pixel{};
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
  return pixel;
}

// The cleared pixel is compared with a drawn one and not with constants, because what the channels
// a format lacks read back as depends on the format. The color lies mostly outside 0 to 1, so a
// clamp on one of the two routes would show.
TEST_F(Clear, AFloatBufferOfAnyChannelsTakesTheColorAsADrawWritesIt) {
  constexpr GLfloat kColor[4] = {-2, 3, 40, 0.25f};
  const std::string program = "!!ARBfp1.0\nMOV result.color, {-2, 3, 40, 0.25};\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(program.size()), program.data());
  for (const GLenum format : {GL_RGBA16F_ARB, GL_RGB16F_ARB, GL_RGB32F_ARB, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB,
                              GL_ALPHA16F_ARB, GL_ALPHA32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_INTENSITY32F_ARB}) {
    const auto cleared = ReadRenderbufferAfter(format, [&] {
      glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
      glClear(GL_COLOR_BUFFER_BIT);
    });
    // The fragment program writes the same four constants as the clear color, so neither the
    // current color nor any texture has a part in the result.
    const auto drawn = ReadRenderbufferAfter(format, [] {
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
      glRecti(-1, -1, 1, 1);
      glDisable(GL_FRAGMENT_PROGRAM_ARB);
    });
    EXPECT_EQ(cleared, drawn) << std::hex << format;
  }
  // Undoes the 4 x 4 viewport that ReadRenderbufferAfter leaves behind.
  glViewport(0, 0, 64, 64);
}

// The parameter is the adapter string, which the test has to put into the options before it calls
// open().
class SeveralBuffers : public ManualGlTest, public testing::WithParamInterface<const char*> {};

TEST_P(SeveralBuffers, AreClearedAndDrawnToAcrossGapsInTheSelection) {
  options.adapter = GetParam();
  open();
  glDrawBuffer(GL_FRONT_AND_BACK);
  ClearTo(kGreen);
  glColor4fv(kBlue.data());
  // The rectangle covers clip x from 0 to 1, which is columns 32 to 63. Front and back now both
  // hold green on the left and blue on the right.
  glRectf(0, -1, 1, 1);

  // Output 0 goes nowhere and output 1 goes to the front buffer, so the selection begins with a
  // gap.
  const GLenum buffers[] = {GL_NONE, GL_FRONT_LEFT};
  GL_PROC(DrawBuffers)(2, buffers);
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Red alone is unmasked, so in the front buffer green becomes {1, 1, 0, 1} and blue becomes {1,
  // 0, 1, 1}. The back buffer is not selected and must keep its two halves.
  ClearTo(kRed);
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? kGreen : kBlue; }));
  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? Color{1, 1, 0, 1} : Color{1, 0, 1, 1}; }));

  // The outputs differ so that the gap can be seen: the front buffer sits in slot 1 and must turn
  // white. If the slots were closed up, it would take output 0 and turn black.
  const std::string_view program =
      "!!ARBfp1.0 OPTION VEK_draw_buffers; MOV result.color[0], 0; MOV result.color[1], 1; END";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, program.size(), program.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kWhite));
}

// The two generations describe a program's outputs differently.
INSTANTIATE_TEST_SUITE_P(Chips, SeveralBuffers, testing::Values("70:1", "81:2", "44:0", "56:1", "60:4"));

TEST_F(Clear, DepthAndStencilObeyTheirMasks) {
  glClearStencil(0x5A);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(63, 63), 0xFFFFFF5A) << "the first depth clear defines the stencil too";

  // Under the mask 0x0F the old high bits stay and the new low bits come in: (0x5A & 0xF0) | (0xFF
  // & 0x0F) = 0x5F. The depth mask keeps depth at 1 although the clear value is 0.
  glClearStencil(0xFF);
  glStencilMask(0x0F);
  glClearDepth(0);
  glDepthMask(GL_FALSE);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(0, 0), 0xFFFFFF5F);

  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glEnable(GL_SCISSOR_TEST);
  // The box holds pixels 0 to 8 each way, so (8, 8) is its last pixel and (8, 9) lies just
  // outside. By now the stencil is defined, so the depth clear must leave 0x5F and not bring in
  // the clear value 0xFF.
  glScissor(0, 0, 9, 9);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(8, 8), 0x0000005Fu);
  EXPECT_EQ(DepthAndStencilAt(8, 9), 0xFFFFFF5F);
}

// A depth clear defines the stencil too while it holds nothing, but another context bound to the window may have
// written it: the clear keeps what either context wrote there.
TEST_F(Clear, DepthKeepsTheStencilThatAnotherContextOfTheWindowWrote) {
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(other && wglMakeCurrent(dc, other));
  glClearStencil(0x5A);
  glClear(GL_STENCIL_BUFFER_BIT);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // This context never set a clear stencil, so its value is the default 0. A depth clear that
  // defined the stencil again would read back 00 in place of 5A.
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(4, 4), 0xFFFFFF5A) << "a depth clear after the other context's stencil clear";

  glClearStencil(0x33);
  glClear(GL_STENCIL_BUFFER_BIT);
  ASSERT_TRUE(wglMakeCurrent(dc, other));
  glClearDepth(0);
  // The clear stencil of `other` is still 0x5A, so a lost 0x33 would show up as 5A.
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(4, 4), 0x00000033u) << "the other context's depth clear after this one's stencil clear";
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(other);
}

// A depth clear of a framebuffer object keeps the stencil of its attachment, which an upload may have given it though
// this context never defined a stencil.
TEST_F(Clear, DepthKeepsTheStencilThatADepthStencilTextureWasGiven) {
  GLuint textures[2], framebuffer;
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  // The upper 24 bits are 0x400000, about a quarter of the depth range, and the lower 8 are
  // stencil 5. After the clear the depth must read 0xFFFFFF with the 5 still in place, whereas the
  // default clear stencil would give 0.
  const std::vector<GLuint> quarterAndFive(16 * 16, 0x40000005u);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8_EXT, 16, 16, 0, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT,
               quarterAndFive.data());
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures[0], 0);
  for (const GLenum attachment : {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, textures[1], 0);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(DepthAndStencilAt(4, 4), 0xFFFFFF05u);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glDeleteTextures(2, textures);
}

// A clear of colour, depth and stencil together leaves what clears of each leave one after another, whatever the
// masks and the scissor, and in one draw: where the companion of a chip without fast depth clears takes part, the
// draw that clears depth and stencil also writes the colour.
TEST_F(Clear, ColorDepthAndStencilTogetherLeaveWhatTheyLeaveApart) {
  constexpr int kSide = 64;
  // Each case departs from a plain full clear in one respect, so a failure names the state that
  // caused it.
  const struct {
    const char* name;
    bool scissor, colorMask, depthMask;
    GLuint stencilMask;
  } kCases[] = {{"everything", false, false, true, 0xFF},
                {"scissored", true, false, true, 0xFF},
                {"some channels", false, true, true, 0xFF},
                {"some stencil bits", false, false, true, 0x0F},
                {"no depth", false, false, false, 0xFF}};
  struct Left {
    Picture colors;
    std::vector<GLuint> words;
    uint64_t draws = 0;
  };
  // Sets the state back and clears everything to a first set of values, then clears to a second
  // set under the state of the case. Whatever the masks or the scissor protect must still show the
  // first set. With the stencil mask 0x0F, 0x81 and 0x3C leave 0x80 | 0x0C = 0x8C.
  const auto clear = [&](const auto& c, bool together) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    glClearDepth(0.75);
    glClearStencil(0x81);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(0.6f, 0.7f, 0.8f, 0.9f);
    glClearDepth(0.25);
    glClearStencil(0x3C);
    if (c.scissor) glEnable(GL_SCISSOR_TEST);
    // The box is set in each case but takes effect just where the scissor test was enabled above.
    glScissor(5, 9, 40, 31);
    if (c.colorMask) glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glDepthMask(c.depthMask ? GL_TRUE : GL_FALSE);
    glStencilMask(c.stencilMask);
    Left left;
    // The counter spans only the clears under test, since the preparing clear came before it. One
    // joint clear must count 1 and the two separate ones 2.
    left.draws = CounterDuring("draws", [&] {
      if (together) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return;
      }
      glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      glClear(GL_COLOR_BUFFER_BIT);
    });
    glDisable(GL_SCISSOR_TEST);
    left.colors = ReadPicture(kSide, kSide);
    left.words.resize(kSide * kSide);
    glReadPixels(0, 0, kSide, kSide, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, left.words.data());
    return left;
  };
  for (const auto& c : kCases) {
    const Left apart = clear(c, false), together = clear(c, true);
    EXPECT_EQ(together.colors, apart.colors) << c.name;
    EXPECT_EQ(together.words, apart.words) << c.name;
    EXPECT_EQ(together.draws, 1u) << c.name;
    EXPECT_EQ(apart.draws, 2u) << c.name;
  }
}

class ClearRoutes : public ManualGlTest, public testing::WithParamInterface<const char*> {};

// A whole depth buffer is cleared through its companion; a scissor that is not the window's own rectangle makes the
// same clear a draw. Both are the GPU's work, and leave the same words behind.
TEST_P(ClearRoutes, FastAndDrawnReadBackAlike) {
  options.adapter = GetParam();
  open();
  constexpr int kSide = 64;
  const auto clearAndRead = [&](bool scissored) {
    glColor3f(1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glRectf(-1, -1, 0, 0);
    glDisable(GL_DEPTH_TEST);
    glClearDepth(0.25);
    glClearStencil(0x3C);
    if (scissored) glEnable(GL_SCISSOR_TEST);
    // The box of 65 x 65 reaches past the window, so no pixel is cut off even with the test on,
    // and both routes have the same 4096 pixels to clear.
    glScissor(0, 0, kSide + 1, kSide + 1);
    const uint64_t fragments = vekHostCounter("fragments");
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    std::vector<GLuint> words(kSide * kSide);
    PresentBeforeTheFirstRead();
    glReadPixels(0, 0, kSide, kSide, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, words.data());
    EXPECT_GE(vekHostCounter("fragments") - fragments, uint64_t{kSide} * kSide) << "scissored " << scissored;
    glDisable(GL_SCISSOR_TEST);
    return words;
  };
  const std::vector<GLuint> fast = clearAndRead(false);
  const std::vector<GLuint> drawn = clearAndRead(true);
  EXPECT_EQ(fast, drawn);
  // 0.25 * 16777215 + 0.5 is 4194304.25, which is cut to 4194304, or 0x400000. The check allows a
  // difference of one step in either direction.
  const GLuint depth = static_cast<GLuint>(0.25 * 0xFFFFFF + 0.5);
  EXPECT_NEAR(static_cast<double>(fast[0] >> 8), depth, 1);
  EXPECT_EQ(fast[0] & 0xFF, 0x3Cu);
  EXPECT_EQ(std::count(fast.begin(), fast.end(), fast[0]), kSide * kSide);
}

INSTANTIATE_TEST_SUITE_P(Chips, ClearRoutes, testing::Values("70:1", "81:2", "44:0", "56:1", "60:4"));

TEST_F(Clear, IgnoresAndKeepsThePerFragmentState) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // The viewport takes in the left 32 columns. It bounds the draws below, but the clear has to
  // cover all 64 columns.
  glViewport(0, 0, 32, 64);
  const auto add = [](const Color& color) {
    glColor4fv(color.data());
    glRectf(-1, -1, 1, 1);
  };
  add(kGreen);
  // With blending applied, blue over green would give {0, 1, 1, 1} on the left; the clear has to
  // replace the color instead.
  ClearTo(kBlue);
  EXPECT_PIXEL(0, 0, kBlue);
  // Shows that the clear left the state alone: red is still added to blue, giving {1, 0, 1, 1},
  // and still stops at column 32.
  add(kRed);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? Color{1, 0, 1, 1} : kBlue; }));
}

TEST_F(Clear, RepeatedTakesNoMoreMemory) {
  const auto frames = [&] {
    for (int frame = 0; frame < 20; ++frame) {
      ClearTo(kRed, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      readBuffer();
      SwapBuffers(dc);
    }
    glFinish();
    return vekHostCounter("liveAllocations");
  };
  // The first round of 20 frames lets buffers that are made on first use come into being. A second
  // round must then end with the same count, so memory kept per frame would show.
  const uint64_t allocations = frames();
  EXPECT_EQ(frames(), allocations);
}

using Accumulation = ManualGlTest;

TEST_F(Accumulation, FollowsTheFormulas) {
  options.accum = true;
  open();
  glClearAccum(0.25f, 0, 0, 0);
  glClear(GL_ACCUM_BUFFER_BIT);
  ClearTo(kGreen);
  glAccum(GL_ACCUM, 0.5f);  // (0.25, 0.5, 0, 0.5)

  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 64, 20);
  // The accumulation operations obey the scissor too, so the load replaces the values in rows 0 to
  // 19, and the rows above keep those of the first step.
  ClearTo(kBlue);
  glAccum(GL_LOAD, -1);  // (0, 0, -1, -1) in the lowest rows
  glDisable(GL_SCISSOR_TEST);

  // The upper rows go to (-0.125, -0.25, 0, -0.25) and, after the addition, to (0.125, 0, 0.25,
  // 0). The lower ones go to (0, 0, 0.5, 0.5) and then to (0.25, 0.25, 0.75, 0.75).
  glAccum(GL_MULT, -0.5f);
  glAccum(GL_ADD, 0.25f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  // Scaled by 1.2, the rows give (0.15, 0, 0.3) and (0.3, 0.3, 0.9). Alpha is masked off, so it
  // keeps the 1 of the earlier clears instead of 0 or 0.9.
  glAccum(GL_RETURN, 1.2f);
  EXPECT_TRUE(Shows(readBuffer(), [](int, int y) {
    return y < 20 ? Color{0.3f, 0.3f, 0.9f, 1} : Color{0.15f, 0, 0.3f, 1};
  }));
}

}  // namespace
}  // namespace vek::test
