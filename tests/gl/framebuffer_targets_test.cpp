#include <cmath>
#include <functional>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kSide = 16;

/// A framebuffer object of one RGBA8 texture of `kSide` texels, cleared to `color`.
GLuint ColorFramebuffer(const Color& color) {
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  glClearColor(color[0], color[1], color[2], color[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  return framebuffer;
}

/// A framebuffer object with nothing attached.
GLuint EmptyFramebuffer() {
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  return framebuffer;
}

Color FromBytes(const GLubyte* bytes) {
  return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
}

/// A pixel of the read framebuffer, through glReadPixels.
Color ReadOnePixel(int x, int y) {
  GLubyte pixel[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return FromBytes(pixel);
}

/// A pixel of the read framebuffer, copied into a texture of its own with glCopyTexSubImage2D and read from there.
Color CopiedPixel(int x, int y) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, 4, 4);
  GLubyte texels[4 * 4 * 4] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glDeleteTextures(1, &texture);
  return FromBytes(texels);
}

struct TargetCase {
  const char* name;
  bool draws, reads;
  /// What a command that reads took from the read framebuffer.
  std::function<Color()> command;
};

/// Each command writes white into the middle of the draw framebuffer, or reads the red of the read framebuffer.
const TargetCase kCommands[] = {
    {"glRectf", true, false, [] { return glRectf(-0.5f, -0.5f, 0.5f, 0.5f), kWhite; }},
    {"glBegin", true, false,
     [] {
       glBegin(GL_QUADS);
       glVertex2f(-0.5f, -0.5f), glVertex2f(0.5f, -0.5f), glVertex2f(0.5f, 0.5f), glVertex2f(-0.5f, 0.5f);
       glEnd();
       return kWhite;
     }},
    {"glDrawArrays", true, false,
     [] {
       static const float kCorners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
       glVertexPointer(2, GL_FLOAT, 0, kCorners);
       glEnableClientState(GL_VERTEX_ARRAY);
       glDrawArrays(GL_QUADS, 0, 4);
       glDisableClientState(GL_VERTEX_ARRAY);
       return kWhite;
     }},
    {"glDrawPixels", true, false,
     [] {
       const std::vector<GLubyte> white(8 * 8 * 4, 255);
       glRasterPos2f(-0.5f, -0.5f);
       glDrawPixels(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
       return kWhite;
     }},
    {"glReadPixels", false, true, [] { return ReadOnePixel(8, 8); }},
    {"glCopyTexSubImage2D", false, true, [] { return CopiedPixel(0, 0); }},
    {"glCopyPixels", true, true, [] { return glCopyPixels(0, 0, 4, 4, GL_COLOR), kRed; }},
};

using FramebufferTargets = GlTest;

/// With different framebuffer objects bound for drawing and for reading, a command fails only where a framebuffer
/// that it uses is incomplete, and otherwise draws or reads as it would with both complete.
TEST_F(FramebufferTargets, ACommandNeedsOnlyTheFramebuffersItUsesToBeComplete) {
  const auto bind = GL_PROC(BindFramebufferEXT);
  const GLuint red = ColorFramebuffer(kRed);
  const GLuint empty = EmptyFramebuffer();
  glViewport(0, 0, kSide, kSide);
  glColor4f(1, 1, 1, 1);
  for (const bool drawIncomplete : {false, true}) {
    for (const TargetCase& c : kCommands) {
      SCOPED_TRACE(testing::Message() << c.name << (drawIncomplete ? ", draw incomplete" : ", read incomplete"));
      const GLuint drawn = drawIncomplete ? empty : ColorFramebuffer(kBlack);
      bind(GL_DRAW_FRAMEBUFFER_EXT, drawn);
      bind(GL_READ_FRAMEBUFFER_EXT, drawIncomplete ? red : empty);
      const bool fails = drawIncomplete ? c.draws : c.reads;
      if (fails) {
        c.command();
        EXPECT_EQ(glGetError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
        if (!drawIncomplete) {
          bind(GL_READ_FRAMEBUFFER_EXT, drawn);
          EXPECT_PIXEL(8, 8, kBlack);
        }
        continue;
      }
      const Color read = c.command();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      if (c.reads) {
        EXPECT_TRUE(IsColor(read, kRed));
      }
      if (c.draws) {
        bind(GL_READ_FRAMEBUFFER_EXT, drawn);
        EXPECT_PIXEL(8, 8, kWhite);
      }
    }
  }
  bind(GL_FRAMEBUFFER_EXT, 0);
  glViewport(0, 0, options.width, options.height);
}

/// Reads what the read framebuffer holds at the middle of its image, each command its own way.
struct ImageRead {
  const char* name;
  std::function<Color(GLuint texture)> read;
};

/// Draws into a renderbuffer of its own what the command moves there from the read framebuffer, and reads it back.
Color ThroughScratch(const std::function<void()>& move) {
  const auto bind = GL_PROC(BindFramebufferEXT);
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING_EXT, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING_EXT, &read);
  GLuint renderbuffer = 0, scratch = 0;
  GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, kSide, kSide);
  GL_PROC(GenFramebuffersEXT)(1, &scratch);
  bind(GL_DRAW_FRAMEBUFFER_EXT, scratch);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  move();
  bind(GL_READ_FRAMEBUFFER_EXT, scratch);
  const Color pixel = ReadOnePixel(8, 8);
  bind(GL_DRAW_FRAMEBUFFER_EXT, draw);
  bind(GL_READ_FRAMEBUFFER_EXT, read);
  GL_PROC(DeleteFramebuffersEXT)(1, &scratch);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
  return pixel;
}

const ImageRead kImageReads[] = {
    {"glReadPixels", [](GLuint) { return ReadOnePixel(8, 8); }},
    {"glCopyTexSubImage2D", [](GLuint) { return CopiedPixel(6, 6); }},
    {"glCopyPixels",
     [](GLuint) {
       return ThroughScratch([] {
         glRasterPos2f(-1, -1);
         glCopyPixels(0, 0, kSide, kSide, GL_COLOR);
       });
     }},
    {"glBlitFramebufferEXT, mirrored",
     [](GLuint) {
       return ThroughScratch([] {
         GL_PROC(BlitFramebufferEXT)(0, 0, kSide, kSide, kSide, kSide, 0, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
       });
     }},
    {"glBlitFramebufferEXT, linear",
     [](GLuint) {
       return ThroughScratch([] {
         GL_PROC(BlitFramebufferEXT)(0, 0, kSide / 2, kSide / 2, 0, 0, kSide, kSide, GL_COLOR_BUFFER_BIT, GL_LINEAR);
       });
     }},
    {"glGetTexImage",
     [](GLuint texture) {
       std::vector<GLubyte> texels(kSide * kSide * 4);
       glBindTexture(GL_TEXTURE_2D, texture);
       glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
       return FromBytes(&texels[(8 * kSide + 8) * 4]);
     }},
};

/// Framebuffer objects that share one texture image: one draws it, the other reads it, in frames after each other, so
/// that on linked GPUs that take turns at frames each GPU reads what it drew itself and what the other drew before.
TEST_F(FramebufferTargets, AnObjectBoundForReadingSeesWhatAnotherDrewIntoItsImages) {
  const auto bind = GL_PROC(BindFramebufferEXT);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLuint framebuffers[2] = {};
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  for (const GLuint framebuffer : framebuffers) {
    bind(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  }
  const auto [drawn, readerObject] = framebuffers;
  glViewport(0, 0, kSide, kSide);
  // The reader is bound before the draws, again after them, or in the next frame, with the drawing object still bound.
  enum class Reader { BoundBefore, BoundAgain, NextFrame };
  constexpr const char* kReaderNames[] = {"bound before", "bound again", "next frame"};
  int frame = 0;
  for (const ImageRead& c : kImageReads) {
    for (const Reader reader : {Reader::BoundBefore, Reader::BoundAgain, Reader::NextFrame}) {
      for (int turn = 0; turn < 2; ++turn, ++frame) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << kReaderNames[int(reader)] << ", frame " << turn);
        const Color color = {(frame % 5) / 4.0f, ((frame + 2) % 3) / 2.0f, 0.5f, 1};
        bind(GL_READ_FRAMEBUFFER_EXT, readerObject);
        bind(GL_DRAW_FRAMEBUFFER_EXT, drawn);
        glClearColor(color[0], color[1], color[2], color[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        if (reader == Reader::NextFrame) SwapBuffers(dc);
        if (reader != Reader::BoundBefore) bind(GL_READ_FRAMEBUFFER_EXT, readerObject);
        EXPECT_TRUE(IsColor(c.read(texture), color));
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        bind(GL_FRAMEBUFFER_EXT, 0);
        SwapBuffers(dc);
      }
    }
  }
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  glDeleteTextures(1, &texture);
  glViewport(0, 0, options.width, options.height);
}

/// A blit whose source reaches past the read framebuffer keeps the scale and offset of its rectangles, and leaves the
/// destination pixels whose source lies outside as they were.
TEST_F(FramebufferTargets, ABlitLeavesThePixelsWhoseSourceLiesOutsideTheReadFramebuffer) {
  constexpr int kSource = 8, kDestination = 32;
  std::vector<GLubyte> pattern(kSource * kSource * 4);
  for (int i = 0; i < kSource * kSource; ++i) {
    pattern[4 * i] = GLubyte(10 + 30 * (i % kSource));
    pattern[4 * i + 1] = GLubyte(10 + 30 * (i / kSource));
    pattern[4 * i + 3] = 255;
  }
  GLuint textures[2] = {}, framebuffers[2] = {};
  glGenTextures(2, textures);
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  const int sides[2] = {kSource, kDestination};
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sides[i], sides[i], 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 i == 0 ? pattern.data() : nullptr);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[i]);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures[i], 0);
  }
  struct Case {
    const char* name;
    int source[4], destination[4];
  } const cases[] = {
      {"past every side", {-4, -4, 12, 12}, {0, 0, 16, 16}},
      {"past every side, scaled", {-4, -2, 12, 10}, {0, 0, 32, 24}},
      {"past the right, mirrored", {4, 0, 12, 8}, {20, 4, 4, 12}},
      {"past the top, reversed", {0, 12, 8, 4}, {0, 0, 8, 16}},
      {"wholly outside", {8, 8, 16, 16}, {0, 0, 8, 8}},
  };
  const Color kUntouched = {0, 0, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int *from = c.source, *to = c.destination;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
    glViewport(0, 0, kDestination, kDestination);
    glClearColor(kUntouched[0], kUntouched[1], kUntouched[2], kUntouched[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, framebuffers[0]);
    GL_PROC(BlitFramebufferEXT)
    (from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, framebuffers[1]);
    EXPECT_TRUE(Shows(ReadPicture(kDestination, kDestination), [&](int x, int y) {
      const float u = (x + 0.5f - to[0]) / float(to[2] - to[0]), v = (y + 0.5f - to[1]) / float(to[3] - to[1]);
      if (u < 0 || u >= 1 || v < 0 || v >= 1) return kUntouched;
      const int sx = int(std::floor(from[0] + u * (from[2] - from[0])));
      const int sy = int(std::floor(from[1] + v * (from[3] - from[1])));
      if (sx < 0 || sx >= kSource || sy < 0 || sy >= kSource) return kUntouched;
      return Color{(10 + 30 * sx) / 255.0f, (10 + 30 * sy) / 255.0f, 0, 1};
    }));
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  glDeleteTextures(2, textures);
  glViewport(0, 0, options.width, options.height);
}

using FramebufferStencil = GlTest;

/// The stencil point takes only an image with stencil bits. One without them leaves the framebuffer incomplete, so that
/// draws are refused alike on every road; with them, the stencil test runs on what the point holds.
TEST_F(FramebufferStencil, ThePointTakesOnlyAnImageWithStencil) {
  const auto bind = GL_PROC(BindFramebufferEXT);
  const auto attachRenderbuffer = GL_PROC(FramebufferRenderbufferEXT);
  struct StencilCase {
    const char* name;
    GLenum format;
    bool texture;
    /// Attached at the depth point too.
    bool atDepthToo;
    bool complete;
  };
  // With no stencil image at all the test passes everywhere, as if there were no test.
  constexpr StencilCase kCases[] = {
      {"nothing", GL_NONE, false, false, true},
      {"DEPTH_COMPONENT16 renderbuffer", GL_DEPTH_COMPONENT16, false, false, false},
      {"DEPTH_COMPONENT24 renderbuffer at both points", GL_DEPTH_COMPONENT24, false, true, false},
      {"DEPTH_COMPONENT24 texture", GL_DEPTH_COMPONENT24, true, false, false},
      {"STENCIL_INDEX8 renderbuffer", GL_STENCIL_INDEX8_EXT, false, false, true},
      {"DEPTH24_STENCIL8 renderbuffer", GL_DEPTH24_STENCIL8_EXT, false, false, true},
      {"DEPTH24_STENCIL8 texture at both points", GL_DEPTH24_STENCIL8_EXT, true, true, true},
  };
  glViewport(0, 0, kSide, kSide);
  for (const StencilCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const GLuint framebuffer = ColorFramebuffer(kBlack);
    GLuint image = 0;
    const bool attaches = c.format != GL_NONE;
    if (attaches && c.texture) {
      glGenTextures(1, &image);
      glBindTexture(GL_TEXTURE_2D, image);
      const bool packed = c.format == GL_DEPTH24_STENCIL8_EXT;
      glTexImage2D(GL_TEXTURE_2D, 0, c.format, kSide, kSide, 0, packed ? GL_DEPTH_STENCIL_EXT : GL_DEPTH_COMPONENT,
                   packed ? GL_UNSIGNED_INT_24_8_EXT : GL_UNSIGNED_INT, nullptr);
    } else if (attaches) {
      GL_PROC(GenRenderbuffersEXT)(1, &image);
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, image);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.format, kSide, kSide);
    }
    for (const GLenum point : {GLenum{GL_STENCIL_ATTACHMENT_EXT}, GLenum{GL_DEPTH_ATTACHMENT_EXT}}) {
      if (!attaches || (point == GL_DEPTH_ATTACHMENT_EXT && !c.atDepthToo)) continue;
      if (c.texture)
        GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, image, 0);
      else
        attachRenderbuffer(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, image);
    }
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    const GLenum status = c.complete ? GL_FRAMEBUFFER_COMPLETE_EXT : GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT;
    for (const GLenum target : {GL_DRAW_FRAMEBUFFER_EXT, GL_READ_FRAMEBUFFER_EXT})
      EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(target), status);

    // Stencil 5 where the left half is drawn; then white where the stencil holds 5.
    glEnable(GL_STENCIL_TEST);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 5, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glRectf(-1, -1, 0, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 5, 0xFF);
    glColor4f(1, 1, 1, 1);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_STENCIL_TEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(c.complete ? GL_NO_ERROR : GL_INVALID_FRAMEBUFFER_OPERATION_EXT));

    // Without the stencil image the colour shows what was drawn.
    for (const GLenum point : {GL_STENCIL_ATTACHMENT_EXT, GL_DEPTH_ATTACHMENT_EXT})
      attachRenderbuffer(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, 0);
    EXPECT_TRUE(Shows(ReadPicture(kSide, kSide),
                      [&](int x, int) { return c.complete && (!attaches || x < kSide / 2) ? kWhite : kBlack; }));
    bind(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    if (c.texture)
      glDeleteTextures(1, &image);
    else if (image)
      GL_PROC(DeleteRenderbuffersEXT)(1, &image);
  }
  glViewport(0, 0, options.width, options.height);
}

/// Blits what `mask` names from the framebuffer object bound for reading into the window.
void BlitIntoTheWindow(GLbitfield mask) {
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING_EXT, &read);
  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, 0);
  GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 4, 4, mask, GL_NEAREST);
  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, read);
}

/// An image at one of the two points gives the framebuffer that point's buffer alone, though a packed surface keeps
/// bits of both: the test of the other buffer passes every fragment, and its pixels are refused.
TEST_F(FramebufferStencil, AnImageAtOnePointGivesOnlyThatBuffer) {
  struct OnePointCase {
    const char* name;
    GLenum format;
    GLenum point;
    bool depth, stencil;
    /// Whether a blit may copy it into the window's buffer, whose format has both.
    bool blits;
  };
  constexpr OnePointCase kCases[] = {
      {"STENCIL_INDEX8 at the stencil point", GL_STENCIL_INDEX8_EXT, GL_STENCIL_ATTACHMENT_EXT, false, true, true},
      {"DEPTH24_STENCIL8 at the stencil point", GL_DEPTH24_STENCIL8_EXT, GL_STENCIL_ATTACHMENT_EXT, false, true, true},
      {"DEPTH24_STENCIL8 at the depth point", GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_ATTACHMENT_EXT, true, false, true},
      {"DEPTH_COMPONENT24 at the depth point", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT_EXT, true, false, false},
  };
  struct PixelCall {
    const char* name;
    bool needsDepth, needsStencil;
    void (*call)();
    bool blit = false;
  };
  static GLuint words[4];
  constexpr PixelCall kCalls[] = {
      {"read depth", true, false, [] { glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, words); }},
      {"read stencil", false, true, [] { glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, words); }},
      {"read both", true, true,
       [] { glReadPixels(0, 0, 1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, words); }},
      {"draw depth", true, false, [] { glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, words); }},
      {"draw stencil", false, true, [] { glDrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, words); }},
      {"copy depth", true, false, [] { glCopyPixels(0, 0, 1, 1, GL_DEPTH); }},
      {"copy stencil", false, true, [] { glCopyPixels(0, 0, 1, 1, GL_STENCIL); }},
      {"copy depth into a texture", true, false,
       [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 0, 0, 4, 4, 0); }},
      {"copy both into a texture", true, true,
       [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8_EXT, 0, 0, 4, 4, 0); }},
      {"blit depth", true, false, [] { BlitIntoTheWindow(GL_DEPTH_BUFFER_BIT); }, true},
      {"blit stencil", false, true, [] { BlitIntoTheWindow(GL_STENCIL_BUFFER_BIT); }, true},
  };
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glViewport(0, 0, kSide, kSide);
  for (const OnePointCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const GLuint framebuffer = ColorFramebuffer(kBlack);
    GLuint image = 0;
    GL_PROC(GenRenderbuffersEXT)(1, &image);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, image);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.format, kSide, kSide);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, c.point, GL_RENDERBUFFER_EXT, image);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});

    // Each test fails against what the clear left: the left half is drawn under the depth test, the right half under
    // the stencil test, and a half shows white only where its buffer is missing.
    glClearDepth(0.5);
    glClearStencil(3);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearDepth(1);
    glClearStencil(0);
    glDepthFunc(GL_LESS);
    glStencilFunc(GL_NOTEQUAL, 3, 0xFF);
    glColor4f(1, 1, 1, 1);
    for (const bool depthHalf : {true, false}) {
      const GLenum test = depthHalf ? GL_DEPTH_TEST : GL_STENCIL_TEST;
      glEnable(test);
      glRectf(depthHalf ? -1 : 0, -1, depthHalf ? 0 : 1, 1);
      glDisable(test);
    }
    glDepthFunc(GL_LESS);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    EXPECT_TRUE(Shows(ReadPicture(kSide, kSide),
                      [&](int x, int) { return (x < kSide / 2 ? c.depth : c.stencil) ? kBlack : kWhite; }));

    glBindTexture(GL_TEXTURE_2D, texture);
    for (const PixelCall& call : kCalls) {
      call.call();
      const bool refused =
          (call.needsDepth && !c.depth) || (call.needsStencil && !c.stencil) || (call.blit && !c.blits);
      EXPECT_EQ(glGetError(), refused ? GLenum{GL_INVALID_OPERATION} : GLenum{GL_NO_ERROR}) << call.name;
    }
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    GL_PROC(DeleteRenderbuffersEXT)(1, &image);
  }
  glDeleteTextures(1, &texture);
  glViewport(0, 0, options.width, options.height);
}

}  // namespace
}  // namespace vek::test
