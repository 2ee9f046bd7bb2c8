// What one frame makes and a later frame reads. On linked GPUs that take turns at frames the later frame is drawn by
// the other GPU, which must have been given what the first one wrote; on one GPU these are plain GL.

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/screen.h"
#include "support/gl_fixture.h"
#include "support/roads.h"

namespace vek::test {
namespace {

constexpr Color kTeal = {0, 0.5f, 0.5f, 1};
constexpr Color kYellow = {1, 1, 0, 1};

/// A quad over the whole viewport, with texture coordinates from 0 to 1.
void TexturedRect(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

/// A quad of the vertex and colour arrays as they are set; then no arrays and no array buffer are bound.
void DrawArrayQuad() {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
}

GLuint NewTexture(int side) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

/// Something that one frame makes, and how a later frame draws it; what the drawing shows is `expected`.
struct MadeOnce {
  const char* name;
  std::function<void()> make;
  std::function<void()> draw;
  Color expected;
};

/// A teal quad whose positions and colours lie in a buffer object that was filled once.
MadeOnce StaticVertexBuffer(GLenum usage) {
  auto buffer = std::make_shared<GLuint>();
  return {"static vertex buffer",
          [=] {
            const float vertices[] = {-1, -1, 0, 0.5f, 0.5f, 1,  -1, 0, 0.5f, 0.5f,
                                      1,  1,  0, 0.5f, 0.5f, -1, 1,  0, 0.5f, 0.5f};
            GL_PROC(GenBuffers)(1, buffer.get());
            GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, *buffer);
            GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof vertices, vertices, usage);
            GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
          },
          [=] {
            GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, *buffer);
            glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), nullptr);
            glColorPointer(3, GL_FLOAT, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
            DrawArrayQuad();
          },
          kTeal};
}

/// A texture that one frame makes with `make`, which gives its name, and that a later frame draws on a rectangle.
MadeOnce SampledTexture(const char* name, const std::function<GLuint()>& make, const Color& expected = kTeal) {
  auto texture = std::make_shared<GLuint>();
  return {name, [=] { *texture = make(); }, [=] { TexturedRect(*texture); }, expected};
}

MadeOnce TextureFromPixelBuffer() {
  return SampledTexture("texture uploaded from a pixel buffer",
                        [] {
                          std::vector<uint8_t> texels(16 * 16 * 4);
                          for (size_t i = 0; i < texels.size(); i += 4)
                            texels[i + 1] = texels[i + 2] = 128, texels[i + 3] = 255;
                          GLuint buffer = 0;
                          GL_PROC(GenBuffers)(1, &buffer);
                          GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffer);
                          GL_PROC(BufferData)
                          (GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(texels.size()), texels.data(), GL_STREAM_DRAW);
                          const GLuint texture = NewTexture(16);
                          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                          GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
                          GL_PROC(DeleteBuffers)(1, &buffer);
                          return texture;
                        },
                        {0, 128 / 255.0f, 128 / 255.0f, 1});
}

/// Bytes of three channels, which the GPU itself spreads into the level's four.
MadeOnce TextureFromRgbBytes() {
  return SampledTexture("texture updated from RGB bytes",
                        [] {
                          std::vector<uint8_t> texels(16 * 16 * 3);
                          for (size_t i = 0; i < texels.size(); i += 3) texels[i + 1] = texels[i + 2] = 128;
                          const GLuint texture = NewTexture(16);
                          // A level that a draw has read lies on the GPU alone.
                          const std::vector<uint8_t> black(16 * 16 * 4, 0);
                          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
                          TexturedRect(texture);
                          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
                          return texture;
                        },
                        {0, 128 / 255.0f, 128 / 255.0f, 1});
}

/// Clears a texture of `side` by `side` texels to teal through a framebuffer object, and calls `attached` before the
/// object lets it go.
void ClearThroughAFramebuffer(
    GLuint texture, int side, const std::function<void()>& attached = [] {}) {
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, side, side);
  ClearTo(kTeal);
  attached();
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glViewport(0, 0, 64, 64);
}

MadeOnce RenderedTexture() {
  return SampledTexture("texture drawn into through a framebuffer object", [] {
    const GLuint texture = NewTexture(16);
    ClearThroughAFramebuffer(texture, 16);
    return texture;
  });
}

/// Levels generated from a 128 by 128 image drawn into through a framebuffer object, which the draw samples at its
/// second level; the first draw gives the texture its storage of one level, which the levels replace.
MadeOnce LevelsGeneratedFromARenderedTexture(bool whileAttached) {
  return SampledTexture(whileAttached ? "levels generated while the rendered texture is attached"
                                      : "levels generated from a rendered texture",
                        [=] {
                          const auto generate = [] { GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D); };
                          const GLuint texture = NewTexture(128);
                          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
                          if (whileAttached) {
                            ClearThroughAFramebuffer(texture, 128, generate);
                          } else {
                            ClearThroughAFramebuffer(texture, 128);
                            generate();
                          }
                          return texture;
                        });
}

/// Two textures drawn into in turn through one framebuffer object that stays bound: the first leaves it by being
/// replaced, not by an unbind.
MadeOnce TextureReplacedAtABoundAttachment() {
  return SampledTexture("texture drawn into and then replaced at the attachment of a bound framebuffer object", [] {
    const GLuint texture = NewTexture(16);
    const GLuint next = NewTexture(16);
    ClearThroughAFramebuffer(texture, 16, [next] {
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, next, 0);
      ClearTo(kBlue);
    });
    return texture;
  });
}

/// A depth texture cleared through a framebuffer object, sampled as luminance.
MadeOnce RenderedDepthTexture() {
  return SampledTexture(
      "depth texture drawn into through a framebuffer object",
      [] {
        const GLuint color = NewTexture(16);
        const GLuint depth = NewTexture(16);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 16, 16, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        ClearThroughAFramebuffer(color, 16, [depth] {
          GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth, 0);
          glClearDepth(0.25);
          glClear(GL_DEPTH_BUFFER_BIT);
          glClearDepth(1);
        });
        return depth;
      },
      {0.25f, 0.25f, 0.25f, 1});
}

MadeOnce TextureCopiedFromTheBackBuffer() {
  return SampledTexture("texture copied from the back buffer", [] {
    const GLuint texture = NewTexture(16);
    ClearTo(kTeal);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 16);
    return texture;
  });
}

/// A texture unpacked from a pixel buffer that glReadPixels filled from a framebuffer object's teal.
MadeOnce TextureFromReadPixels() {
  auto texture = std::make_shared<GLuint>();
  auto buffer = std::make_shared<GLuint>();
  return {"texture unpacked from what glReadPixels packed into a pixel buffer",
          [=] {
            const GLuint source = NewTexture(16);
            GLuint framebuffer = 0;
            GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
            GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
            GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, source, 0);
            glViewport(0, 0, 16, 16);
            ClearTo(kTeal);
            GL_PROC(GenBuffers)(1, buffer.get());
            GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, *buffer);
            GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, 16 * 16 * 4, nullptr, GL_STREAM_COPY);
            glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
            GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
            GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
            glDeleteTextures(1, &source);
            glViewport(0, 0, 64, 64);
            *texture = NewTexture(16);
          },
          [=] {
            GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, *buffer);
            glBindTexture(GL_TEXTURE_2D, *texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
            TexturedRect(*texture);
          },
          kTeal};
}

using FramesAcrossGpus = GlTest;

/// Where linked GPUs take turns at the frames, a test draws its picture on the first GPU and reads it on the second:
/// the fixture's first read presents once, and the read and all that the test draws after it are the second GPU's,
/// which finds what the first one drew. On a single GPU the read presents nothing.
TEST_F(FramesAcrossGpus, ATestReadsOnTheSecondGpuThePictureThatItDrewOnTheFirst) {
  const bool turns = FramesTakeTurns(options.adapter);
  struct Counts {
    uint64_t first, second, presents;
  };
  const auto counts = [] {
    glFinish();
    return Counts{vekHostCounter("gpu0:draws"), vekHostCounter("gpu1:draws"), vekHostCounter("presents")};
  };
  const Counts start = counts();
  ClearTo(kRed);
  glColor3f(0, 0.5f, 0.5f);
  glRectf(-1, -1, 1, 1);
  const Counts drawn = counts();
  EXPECT_PIXEL(16, 32, kTeal);
  const Counts read = counts();
  glColor3f(0, 1, 0);
  glRectf(0, -1, 1, 1);
  EXPECT_PIXEL(16, 32, kTeal);
  EXPECT_PIXEL(48, 32, kGreen);
  const Counts drawnAfter = counts();

  EXPECT_EQ(drawnAfter.presents - start.presents, turns ? 1u : 0u);
  if (turns) {
    // The present hands the first GPU's picture over, which is work of that GPU too.
    EXPECT_GT(drawn.first, start.first);
    EXPECT_EQ(drawn.second, start.second);
    EXPECT_EQ(drawnAfter.first, read.first);
    EXPECT_GT(drawnAfter.second, read.second);
  }
}

/// Each thing is made on the first frame and drawn on that frame and the five after it, each over a red clear.
void ExpectWhatOneFrameMakesTheNextFramesDraw(HDC dc) {
  const MadeOnce cases[] = {StaticVertexBuffer(GL_STATIC_DRAW),
                            StaticVertexBuffer(GL_DYNAMIC_DRAW),
                            TextureFromPixelBuffer(),
                            TextureFromRgbBytes(),
                            RenderedTexture(),
                            LevelsGeneratedFromARenderedTexture(false),
                            LevelsGeneratedFromARenderedTexture(true),
                            TextureReplacedAtABoundAttachment(),
                            RenderedDepthTexture(),
                            TextureCopiedFromTheBackBuffer(),
                            TextureFromReadPixels()};
  for (const MadeOnce& c : cases) {
    c.make();
    for (int frame = 0; frame < 6; ++frame) {
      ClearTo(kRed);
      c.draw();
      EXPECT_PIXEL(32, 32, c.expected) << c.name << ", frame " << frame;
      SwapBuffers(dc);
    }
  }
}

/// A framebuffer object cleared just before a swap, and read after the window has changed its size at once.
void ExpectAFramebufferObjectToKeepItsPixelsOverASwapAndAResize(HDC dc, HWND window) {
  const GLuint texture = NewTexture(16);
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  for (int round = 0; round < 3; ++round) {
    const Color color = {0.25f * float(round), 0.5f, 0.75f, 1};
    ClearTo(color);
    SwapBuffers(dc);
    vekMoveWindow(window, 40, 30, 60 - 4 * round, 64);
    EXPECT_PIXEL(3, 3, color) << "round " << round;
    SwapBuffers(dc);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

/// An image given new storage at the attachment of a framebuffer object that stays bound over a swap takes the draws
/// after it: where linked GPUs take turns those are the other GPU's, and what reads it, through the object and as a
/// texture in the frame after, finds them.
void ExpectANewImageAtABoundAttachmentToTakeTheDrawsAfterASwap(HDC dc) {
  const struct {
    const char* name;
    int side;
    bool renderbuffer;
  } cases[] = {
      {"a texture defined again at another size", 32, false},
      {"a texture defined again at its size", 16, false},
      {"a renderbuffer given storage of another size", 32, true},
  };
  for (const auto& c : cases) {
    GLuint framebuffer = 0, image = 0;
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    if (c.renderbuffer) {
      GL_PROC(GenRenderbuffersEXT)(1, &image);
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, image);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 16);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, image);
    } else {
      image = NewTexture(16);
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, image, 0);
    }
    glViewport(0, 0, 16, 16);
    ClearTo(kBlue);
    SwapBuffers(dc);

    if (c.renderbuffer) {
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, c.side, c.side);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.side, c.side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glViewport(0, 0, c.side, c.side);
    ClearTo(kTeal);
    EXPECT_PIXEL(c.side / 2, c.side / 2, kTeal) << c.name;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    glViewport(0, 0, 64, 64);
    if (c.renderbuffer) {
      GL_PROC(DeleteRenderbuffersEXT)(1, &image);
      continue;
    }
    SwapBuffers(dc);
    ClearTo(kRed);
    TexturedRect(image);
    EXPECT_PIXEL(32, 32, kTeal) << c.name << ", sampled in the next frame";
    glDeleteTextures(1, &image);
  }
}

/// A query begun on one frame and ended on the next counts the samples of both, whichever GPU drew each.
void ExpectAnOcclusionQueryOverASwapToCountBothFrames(HDC dc) {
  GLuint query = 0;
  GL_PROC(GenQueries)(1, &query);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 64, 0, 64, -1, 1);
  for (int round = 0; round < 4; ++round) {
    ClearTo(kBlack);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
    glRecti(2, 3, 12, 13);
    SwapBuffers(dc);
    ClearTo(kBlack);
    glRecti(20, 20, 30, 25);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, 150u) << "round " << round;
    SwapBuffers(dc);
  }
  GL_PROC(DeleteQueries)(1, &query);
}

/// Each frame copies a band of four columns of its clear into one texture, the bands in turn, and draws the texture:
/// every band shows the last frame that copied into it, whichever GPU that was.
/// A texture that a framebuffer object drew into and let go twice, and then, in the same frame, a call that writes a
/// corner of it or reads it. The frames after, whichever GPU draws them, find in it the last draw and the corner.
void ExpectALetGoImageToHoldWhatTheCallsAfterItDid(HDC dc) {
  constexpr int kSide = 16, kCorner = 8;
  const auto drawInto = [](GLuint framebuffer, const Color& color) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    glViewport(0, 0, kSide, kSide);
    glColor4fv(color.data());
    glRectf(-1, -1, 1, 1);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, 64, 64);
  };
  const struct {
    const char* name;
    std::function<void(GLuint framebuffer)> call;
    bool yellowCorner;
  } cases[] = {
      {"nothing", [](GLuint) {}, false},
      {"glTexSubImage2D of a corner",
       [](GLuint) {
         std::vector<uint8_t> texels(kCorner * kCorner * 4, 255);
         for (size_t i = 2; i < texels.size(); i += 4) texels[i] = 0;
         glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCorner, kCorner, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
       },
       true},
      {"glCopyTexSubImage2D of a corner",
       [](GLuint) {
         ClearTo(kYellow);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kCorner, kCorner);
       },
       true},
      {"glGenerateMipmapEXT",
       [](GLuint) {
         GL_PROC(GenerateMipmapEXT)
         (GL_TEXTURE_2D);
       },
       false},
      {"glReadPixels of the framebuffer object",
       [](GLuint framebuffer) {
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
         EXPECT_PIXEL(kSide - 1, kSide - 1, kTeal) << "glReadPixels";
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
       },
       false},
      {"a blit from the framebuffer object",
       [](GLuint framebuffer) {
         GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, framebuffer);
         GL_PROC(BlitFramebufferEXT)(0, 0, kSide, kSide, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
         GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, 0);
         EXPECT_PIXEL(32, 32, kTeal) << "blit";
       },
       false},
  };
  for (const auto& c : cases) {
    // With room for its levels already, so that none of the calls moves the image into new storage.
    const GLuint texture = NewTexture(kSide);
    GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
    GLuint framebuffer = 0;
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    drawInto(framebuffer, kRed);
    ClearTo(kBlue);
    drawInto(framebuffer, kTeal);
    glBindTexture(GL_TEXTURE_2D, texture);
    c.call(framebuffer);
    for (int frame = 0; frame < 3; ++frame) {
      glBindTexture(GL_TEXTURE_2D, texture);
      std::vector<uint8_t> texels(kSide * kSide * 4);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      int wrong = 0;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const Color& want = c.yellowCorner && x < kCorner && y < kCorner ? kYellow : kTeal;
          const uint8_t* texel = &texels[(y * kSide + x) * 4];
          for (int channel = 0; channel < 4; ++channel)
            wrong += std::abs(texel[channel] - int(std::lround(want[channel] * 255))) > 2;
        }
      }
      EXPECT_EQ(wrong, 0) << c.name << ", frame " << frame;
      if (c.name == std::string_view("glGenerateMipmapEXT")) {
        std::vector<uint8_t> level(kSide * kSide);
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        EXPECT_EQ(level[0], 0) << c.name << ", frame " << frame;
        EXPECT_NEAR(level[kSide - 3], 128, 2) << c.name << ", frame " << frame;
      }
      ClearTo(kBlack);
      TexturedRect(texture);
      EXPECT_PIXEL(48, 48, kTeal) << c.name << ", frame " << frame;
      EXPECT_PIXEL(8, 8, c.yellowCorner ? kYellow : kTeal) << c.name << ", frame " << frame;
      SwapBuffers(dc);
    }
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    glDeleteTextures(1, &texture);
  }
}

void ExpectTextureBandsCopiedOnEachFrameToStay(HDC dc) {
  constexpr int kBands = 4, kBandWidth = 4, kSide = kBands * kBandWidth;
  const auto colorOf = [](int frame) { return Color{0.2f * float(frame % 5), 0.8f, 1 - 0.2f * float(frame % 5), 1}; };
  const GLuint texture = NewTexture(kSide);
  const std::vector<uint8_t> clear(kSide * kSide * 4, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, clear.data());
  for (int frame = 0; frame < 8; ++frame) {
    ClearTo(colorOf(frame));
    glBindTexture(GL_TEXTURE_2D, texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, frame % kBands * kBandWidth, 0, 0, 0, kBandWidth, kSide);
    ClearTo(kRed);
    TexturedRect(texture);
    for (int band = 0; band < kBands; ++band) {
      const int last = frame - (frame - band + kBands) % kBands;
      const Color expected = last < 0 ? Color{0, 0, 0, 0} : colorOf(last);
      EXPECT_PIXEL(band * 16 + 8, 32, expected) << "band " << band << ", frame " << frame;
    }
    SwapBuffers(dc);
  }
  glDeleteTextures(1, &texture);
}

/// A rectangle in the coordinates of the viewport, at a window depth of `depth`.
void DepthRect(float x0, float y0, float x1, float y1, float depth) {
  const float z = depth * 2 - 1;
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z), glVertex3f(x1, y0, z), glVertex3f(x1, y1, z), glVertex3f(x0, y1, z);
  glEnd();
}

/// A new image of `format` and its size, a texture's first level or a renderbuffer, attached at `points` of the bound
/// framebuffer object.
GLuint AttachNewImage(GLenum format, bool texture, int width, int height, std::initializer_list<GLenum> points) {
  GLuint image = 0;
  if (texture) {
    const bool depth = format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24;
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                 depth ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (const GLenum point : points)
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, image, 0);
  } else {
    GL_PROC(GenRenderbuffersEXT)(1, &image);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, image);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, format, width, height);
    for (const GLenum point : points)
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, image);
  }
  return image;
}

/// A framebuffer object of a 16 by 16 colour texture and a depth image, a renderbuffer or a texture, with stencil where
/// its format has it.
struct ColorAndDepthFramebuffer {
  static constexpr int kSide = 16;
  ColorAndDepthFramebuffer(GLenum depthFormat, bool texture) : texture(texture), color(NewTexture(kSide)) {
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color, 0);
    depth =
        depthFormat == GL_DEPTH24_STENCIL8_EXT
            ? AttachNewImage(depthFormat, texture, kSide, kSide, {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
            : AttachNewImage(depthFormat, texture, kSide, kSide, {GL_DEPTH_ATTACHMENT_EXT});
    complete = GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  }
  ~ColorAndDepthFramebuffer() {
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    texture ? glDeleteTextures(1, &depth) : GL_PROC(DeleteRenderbuffersEXT)(1, &depth);
    glDeleteTextures(1, &color);
  }
  void bind() const {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    glViewport(0, 0, kSide, kSide);
  }
  bool texture;
  GLuint color = 0, depth = 0, framebuffer = 0;
  bool complete = false;
};

/// Depth and stencil that one frame draws into a framebuffer object over two binds, and lets go, reach the GPU of the
/// next frame, whatever reads them there first. The left half is at 0.25 with stencil 1, the upper right quarter at
/// 0.75 with stencil 2, the lower right quarter keeps the clear, 1 and 0.
void ExpectLetGoDepthAndStencilToReachTheNextFrame(HDC dc) {
  constexpr int kSide = ColorAndDepthFramebuffer::kSide;
  struct Spot {
    int x, y;
    float depth;
    GLuint stencil;
  };
  static constexpr Spot kSpots[] = {{4, 8, 0.25f, 1}, {12, 12, 0.75f, 2}, {12, 4, 1.0f, 0}};
  // Depths of a spot, as read back from a framebuffer whose depth is bound for reading.
  const auto expectDepths = [&](const std::string& name) {
    for (const Spot& spot : kSpots) {
      float depth = -1;
      glReadPixels(spot.x, spot.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
      EXPECT_NEAR(depth, spot.depth, 1e-3) << name << " at " << spot.x << ", " << spot.y;
    }
  };
  const struct {
    const char* name;
    GLenum format;
    bool texture;
  } kImages[] = {{"depth and stencil renderbuffer", GL_DEPTH24_STENCIL8_EXT, false},
                 {"24-bit depth texture", GL_DEPTH_COMPONENT24, true},
                 {"16-bit depth texture", GL_DEPTH_COMPONENT16, true}};
  const struct {
    const char* name;
    std::function<void(const ColorAndDepthFramebuffer&, GLenum format, const std::string& name)> read;
    bool stencil, texture;
  } kReads[] = {
      {"a depth-tested draw",
       [](const ColorAndDepthFramebuffer& drawn, GLenum, const std::string& name) {
         drawn.bind();
         ClearTo(kBlack);
         glEnable(GL_DEPTH_TEST);
         glColor4fv(kGreen.data());
         DepthRect(-1, -1, 1, 1, 0.5f);
         glDisable(GL_DEPTH_TEST);
         for (const Spot& spot : kSpots) EXPECT_PIXEL(spot.x, spot.y, spot.depth > 0.5f ? kGreen : kBlack) << name;
       },
       false, false},
      {"glReadPixels of depth",
       [&](const ColorAndDepthFramebuffer& drawn, GLenum, const std::string& name) {
         drawn.bind();
         expectDepths(name);
       },
       false, false},
      {"a stencil test",
       [](const ColorAndDepthFramebuffer& drawn, GLenum, const std::string& name) {
         drawn.bind();
         ClearTo(kBlack);
         glEnable(GL_STENCIL_TEST);
         glStencilFunc(GL_EQUAL, 2, 0xFF);
         glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
         glColor4fv(kGreen.data());
         glRectf(-1, -1, 1, 1);
         glDisable(GL_STENCIL_TEST);
         for (const Spot& spot : kSpots) EXPECT_PIXEL(spot.x, spot.y, spot.stencil == 2 ? kGreen : kBlack) << name;
         GLuint stencil = 0xFF;
         glReadPixels(kSpots[0].x, kSpots[0].y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencil);
         EXPECT_EQ(stencil, 1u) << name;
       },
       true, false},
      {"a shadow sample in the window",
       [](const ColorAndDepthFramebuffer& drawn, GLenum, const std::string& name) {
         ClearTo(kRed);
         glColor3f(1, 1, 1);
         glBindTexture(GL_TEXTURE_2D, drawn.depth);
         glEnable(GL_TEXTURE_2D);
         // Each texel compared with 0.5.
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
         glBegin(GL_QUADS);
         for (const auto& [s, t] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
           glTexCoord3f(float(s), float(t), 0.5f), glVertex2i(s * 2 - 1, t * 2 - 1);
         glEnd();
         glDisable(GL_TEXTURE_2D);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
         // The window is 64 by 64: four pixels to a texel.
         for (const Spot& spot : kSpots)
           EXPECT_PIXEL(spot.x * 4 + 2, spot.y * 4 + 2, spot.depth >= 0.5f ? kWhite : kBlack) << name;
       },
       false, true},
      {"a blit of depth and stencil",
       [&](const ColorAndDepthFramebuffer& drawn, GLenum format, const std::string& name) {
         const ColorAndDepthFramebuffer copy(format, false);
         GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, drawn.framebuffer);
         GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, copy.framebuffer);
         const GLbitfield buffers =
             GL_DEPTH_BUFFER_BIT | (format == GL_DEPTH24_STENCIL8_EXT ? GL_STENCIL_BUFFER_BIT : 0);
         GL_PROC(BlitFramebufferEXT)(0, 0, kSide, kSide, 0, 0, kSide, kSide, buffers, GL_NEAREST);
         copy.bind();
         expectDepths(name);
       },
       false, false},
      {"glCopyPixels of depth",
       [&](const ColorAndDepthFramebuffer& drawn, GLenum format, const std::string& name) {
         const ColorAndDepthFramebuffer copy(format, false);
         copy.bind();
         glClear(GL_DEPTH_BUFFER_BIT);
         GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, drawn.framebuffer);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_ALWAYS);
         glRasterPos2f(-1, -1);
         glCopyPixels(0, 0, kSide, kSide, GL_DEPTH);
         glDepthFunc(GL_LESS);
         glDisable(GL_DEPTH_TEST);
         GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, copy.framebuffer);
         expectDepths(name);
       },
       false, false},
  };
  for (const auto& image : kImages) {
    for (const auto& read : kReads) {
      const bool stencil = image.format == GL_DEPTH24_STENCIL8_EXT;
      if ((read.stencil && !stencil) || (read.texture && !image.texture)) continue;
      const std::string name = std::string(image.name) + ", " + read.name;
      const ColorAndDepthFramebuffer drawn(image.format, image.texture);
      ASSERT_TRUE(drawn.complete) << name;
      drawn.bind();
      glClearDepth(1);
      glClearStencil(0);
      ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_STENCIL_TEST);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      DepthRect(-1, -1, 0, 1, 0.25f);
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      // Drawn again after another draw into the window, through the same binding.
      glViewport(0, 0, 64, 64);
      ClearTo(kBlue);
      drawn.bind();
      glStencilFunc(GL_ALWAYS, 2, 0xFF);
      DepthRect(0, 0, 1, 1, 0.75f);
      glDisable(GL_STENCIL_TEST);
      glDisable(GL_DEPTH_TEST);
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      glViewport(0, 0, 64, 64);
      SwapBuffers(dc);

      read.read(drawn, image.format, name);
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      glViewport(0, 0, 64, 64);
      SwapBuffers(dc);
    }
  }
}

TEST_F(FramesAcrossGpus, WhatOneFrameMakesTheNextFramesDraw) { ExpectWhatOneFrameMakesTheNextFramesDraw(dc); }

TEST_F(FramesAcrossGpus, TextureBandsCopiedOnEachFrameStay) { ExpectTextureBandsCopiedOnEachFrameToStay(dc); }

TEST_F(FramesAcrossGpus, AFramebufferObjectClearedBeforeASwapAndAResizeKeepsItsPixels) {
  ExpectAFramebufferObjectToKeepItsPixelsOverASwapAndAResize(dc, window);
}

TEST_F(FramesAcrossGpus, AnOcclusionQueryOverASwapCountsTheDrawsOfBothFrames) {
  ExpectAnOcclusionQueryOverASwapToCountBothFrames(dc);
}

TEST_F(FramesAcrossGpus, ANewImageAtABoundAttachmentTakesTheDrawsAfterASwap) {
  ExpectANewImageAtABoundAttachmentToTakeTheDrawsAfterASwap(dc);
}

TEST_F(FramesAcrossGpus, ALetGoImageHoldsWhatTheCallsAfterItDid) { ExpectALetGoImageToHoldWhatTheCallsAfterItDid(dc); }

TEST_F(FramesAcrossGpus, LetGoDepthAndStencilReachTheNextFrame) { ExpectLetGoDepthAndStencilToReachTheNextFrame(dc); }

/// A window that swaps by copy, on a board of two linked GPUs of either generation that take turns at its frames.
class LinkedGpuTurns : public GlTest, public testing::WithParamInterface<const char*> {
 protected:
  LinkedGpuTurns() {
    options.adapter = GetParam();
    options.privateSettings = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
    options.format = {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB};
  }
};

/// What the road's board shows above, on a board of each generation whose window the test swaps itself.
TEST_P(LinkedGpuTurns, WhatOneFrameMakesTheNextFramesDraw) { ExpectWhatOneFrameMakesTheNextFramesDraw(dc); }

TEST_P(LinkedGpuTurns, TextureBandsCopiedOnEachFrameStay) { ExpectTextureBandsCopiedOnEachFrameToStay(dc); }

TEST_P(LinkedGpuTurns, AFramebufferObjectClearedBeforeASwapAndAResizeKeepsItsPixels) {
  ExpectAFramebufferObjectToKeepItsPixelsOverASwapAndAResize(dc, window);
}

TEST_P(LinkedGpuTurns, AnOcclusionQueryOverASwapCountsTheDrawsOfBothFrames) {
  ExpectAnOcclusionQueryOverASwapToCountBothFrames(dc);
}

TEST_P(LinkedGpuTurns, ANewImageAtABoundAttachmentTakesTheDrawsAfterASwap) {
  ExpectANewImageAtABoundAttachmentToTakeTheDrawsAfterASwap(dc);
}

TEST_P(LinkedGpuTurns, ALetGoImageHoldsWhatTheCallsAfterItDid) { ExpectALetGoImageToHoldWhatTheCallsAfterItDid(dc); }

TEST_P(LinkedGpuTurns, LetGoDepthAndStencilReachTheNextFrame) { ExpectLetGoDepthAndStencilToReachTheNextFrame(dc); }

/// A multisampled window that swaps by copy, on linked GPUs that take turns at its frames.
/// A framebuffer object drawn between draws into the window, as a frame that renders into a texture now and then:
/// each time it is let go its image goes to the other GPU, and the waits between the GPUs around that copy take no
/// memory of their own, however often it happens.
TEST_P(LinkedGpuTurns, AnImageSharedAtEachUnbindTakesNoMemoryForTheWaits) {
  constexpr GLuint kFramebuffer = 1;
  const GLuint texture = NewTexture(32);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kFramebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  const auto switches = [&](int count) {
    for (int i = 0; i < count; ++i) {
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kFramebuffer);
      glViewport(0, 0, 32, 32);
      glColor4fv(kTeal.data());
      glRectf(-1, -1, 1, 1);
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      glViewport(0, 0, options.width, options.height);
      glColor4fv(kRed.data());
      glRectf(-1, -1, 0, 0);
    }
  };
  switches(2);
  glFinish();
  EXPECT_EQ(CounterDuring("allocationsMade",
                          [&] {
                            switches(40);
                            glFinish();
                          }),
            0u);
  ASSERT_TRUE(SwapBuffers(dc));
  ClearTo(kBlack);
  TexturedRect(texture);
  EXPECT_TRUE(IsFilled(readBuffer(), kTeal));
  glDeleteTextures(1, &texture);
}

class LinkedGpuMultisampledTurns : public LinkedGpuTurns {
 protected:
  LinkedGpuMultisampledTurns() {
    options.format.insert(options.format.end(), {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4});
  }
};

/// A frame draws a triangle over its clear; the frames after it, whichever GPU draws them, start from that picture,
/// and what they add lands on it.
TEST_P(LinkedGpuMultisampledTurns, TheNextFramesStartFromThePictureOfTheFirst) {
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  ASSERT_EQ(samples, 4);
  ClearTo({0, 0, 0.5f, 1});
  glColor3f(0.5f, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1, -1), glVertex2f(1, -0.8f), glVertex2f(-0.7f, 1);
  glEnd();
  const Picture drawn = readBuffer();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  for (int frame = 1; frame <= 4; ++frame) {
    SwapBuffers(dc);
    EXPECT_EQ(readBuffer(), drawn) << "frame " << frame;
  }
  glColor3f(0, 0.25f, 0);
  glRectf(-1, -1, 1, 1);
  const Picture added = readBuffer();
  EXPECT_TRUE(Shows(added, [&](int x, int y) {
    Color c = drawn.at(x, y);
    c[1] += 0.25f;
    return c;
  }));
  glDisable(GL_BLEND);
}

/// A window with an accumulation buffer that swaps by copy or by exchange: either way a swap leaves that buffer, and
/// the depth and stencil, as they were.
/// The adapter, the swap method, and the samples of each pixel (1 for none).
class LinkedGpuSwaps : public GlTest, public testing::WithParamInterface<std::tuple<const char*, int, int>> {
 protected:
  LinkedGpuSwaps() {
    options.adapter = std::get<0>(GetParam());
    options.privateSettings = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
    options.accum = true;
    options.format = {WGL_SWAP_METHOD_ARB, std::get<1>(GetParam())};
    if (const int samples = std::get<2>(GetParam()); samples > 1)
      options.format.insert(options.format.end(), {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, samples});
  }
};

/// The same windows, each covering its screen, which the display may flip to: the buffer that a frame reads there is
/// one of the screen's, which has a copy on each GPU.
class LinkedFullScreenSwaps : public LinkedGpuSwaps {
 protected:
  LinkedFullScreenSwaps() { options.x = options.y = 0; }
  void SetUp() override {
    platform::SetMonitors({{.bounds = {0, 0, options.width, options.height}, .deviceName = "covered"}});
    GlTest::SetUp();
  }
};

/// Each frame, whichever GPU draws it, returns what the first frame loaded and each frame since added once. The
/// colours are whole bytes, which the clears hold exactly.
void ExpectEachFrameToAccumulateOnce(HDC dc) {
  const auto byte = [](int value) { return (static_cast<float>(value) + 0.5f) / 255; };
  glClearAccum(0, 0, 0, 0);
  glClear(GL_ACCUM_BUFFER_BIT);
  ClearTo({byte(32), byte(64), byte(128), 1});
  glAccum(GL_LOAD, 1);
  for (int frame = 1; frame <= 4; ++frame) {
    SwapBuffers(dc);
    ClearTo({byte(32), 0, 0, 1});
    glAccum(GL_ACCUM, 1);
    ClearTo(kBlack);
    glAccum(GL_RETURN, 1);
    EXPECT_PIXEL(8, 8, {static_cast<float>(32 * (frame + 1)) / 255, 64.0f / 255, 128.0f / 255, 1}, 0.5f / 255)
        << "frame " << frame;
  }
}

TEST_P(LinkedGpuSwaps, EachFrameAccumulatesOnWhatTheFramesBeforeItLeft) { ExpectEachFrameToAccumulateOnce(dc); }

TEST_P(LinkedFullScreenSwaps, EachFrameAccumulatesOnWhatTheFramesBeforeItLeft) { ExpectEachFrameToAccumulateOnce(dc); }

/// Depth and stencil that a buffer region brings back as the first command of a frame to touch them hold there: the
/// frames before leave theirs to be brought over by that first command, which then keeps what the region wrote.
TEST_P(LinkedGpuSwaps, DepthAndStencilThatARegionBringsBackFirstInAFrameHoldThere) {
  const HANDLE region = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB")(
      dc, 0, WGL_DEPTH_BUFFER_BIT_ARB | WGL_STENCIL_BUFFER_BIT_ARB);
  glClearDepth(0.25);
  glClearStencil(5);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  ASSERT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, 0, 0, 64, 64));
  glClearDepth(1);
  glClearStencil(0);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SwapBuffers(dc);
  ASSERT_TRUE(Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB")(region, 0, 0, 64, 64, 0, 0));
  ClearTo(kBlue);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 5, 0xFF);
  // At a depth of 0.5 the rectangle lies behind the restored 0.25; at 0.05 it lies in front.
  glColor3f(1, 0, 0);
  glRectf(-1, -1, 1, 1);
  glColor3f(0, 1, 0);
  glTranslatef(0, 0, -0.9f);
  glRectf(-1, 0, 1, 1);
  EXPECT_TRUE(Shows(readBuffer(), [](int, int y) { return y < 32 ? kBlue : kGreen; }));
  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
}

/// Stencil indices drawn as pixels, which no test holds back, as the first command of a frame to touch the stencil: the
/// frames before leave theirs to be brought over by that command, which then keeps what it wrote and the rest of
/// theirs.
TEST_P(LinkedGpuSwaps, StencilIndicesDrawnFirstInAFrameHoldThere) {
  glClearStencil(1);
  glClear(GL_STENCIL_BUFFER_BIT);
  SwapBuffers(dc);
  const std::vector<GLubyte> sevens(32 * 64, 7);
  glRasterPos2f(-1, -1);
  glDrawPixels(32, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, sevens.data());
  ClearTo(kBlue);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 7, 0xFF);
  glColor3f(0, 1, 0);
  glRectf(-1, -1, 1, 1);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glColor3f(1, 0, 0);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? kGreen : kRed; }));
}

/// Depth and stencil in the order of the window's rows.
std::vector<GLuint> ReadDepthAndStencil() {
  std::vector<GLuint> words(64 * 64);
  glReadPixels(0, 0, 64, 64, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, words.data());
  return words;
}

/// A frame clears depth and stencil, which may take their companions alone, and draws the left half nearer with
/// another stencil; each frame after it gives a strip of that half the values of the clear. A swap leaves depth and
/// stencil as they were, however the window swaps: each frame, whichever GPU draws it, finds what the frames before
/// left, whether its first command reads them, draws a rectangle or a bitmap tested by them after a clear of the
/// colour alone, or clears a corner of them. A draw between the two depths passes the test where the values are those
/// of the clear.
TEST_P(LinkedGpuSwaps, TheNextFramesKeepTheDepthAndStencilOfTheFirst) {
  glClearDepth(0.75);
  glClearStencil(0x81);
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0x3C, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColor3f(1, 1, 1);
  glRectf(-1, -1, 0, 1);
  std::vector<GLuint> expected = ReadDepthAndStencil();
  ASSERT_EQ(expected[32 * 64 + 16], 0x8000003Cu);
  ASSERT_EQ(expected[32 * 64 + 48], 0xBFFFFF81u);

  // The values of the clear, within a box.
  const auto clearBox = [&](int x, int y, int width, int height) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glDisable(GL_SCISSOR_TEST);
    for (int row = y; row < y + height; ++row) std::fill_n(expected.begin() + row * 64 + x, width, 0xBFFFFF81u);
  };
  // At a depth of 0.625, and only where the stencil is that of the clear.
  glDepthMask(GL_FALSE);
  glStencilFunc(GL_EQUAL, 0x81, 0xFF);
  glTranslatef(0, 0, 0.25f);
  const std::vector<GLubyte> ones(64 * 64 / 8, 0xFF);
  const auto draw = [&](bool bitmap) {
    ClearTo(kRed);
    glColor3f(0, 1, 0);
    if (bitmap) {
      glRasterPos2f(-1, -1);
      glBitmap(64, 64, 0, 0, 0, 0, ones.data());
    } else {
      glRectf(-1, -1, 1, 1);
    }
    return Shows(readBuffer(), [&](int x, int y) { return expected[y * 64 + x] == 0xBFFFFF81u ? kGreen : kRed; });
  };
  enum class First { Read, Draw, Clear, Bitmap };
  constexpr First kFirsts[] = {First::Read, First::Draw, First::Clear, First::Bitmap};
  constexpr const char* kNames[] = {"a read", "a draw", "a clear of a corner", "a bitmap"};
  for (int frame = 1; frame <= 8; ++frame) {
    const First first = kFirsts[(frame - 1) % 4];
    const std::string name = "frame " + std::to_string(frame) + ", first " + kNames[(frame - 1) % 4];
    SwapBuffers(dc);
    if (first == First::Draw || first == First::Bitmap) {
      EXPECT_TRUE(draw(first == First::Bitmap)) << name;
    } else if (first == First::Clear) {
      clearBox(0, 0, 8, 8);
    }
    EXPECT_EQ(ReadDepthAndStencil(), expected) << name;
    EXPECT_TRUE(draw(false)) << name;
    clearBox(4 * (frame - 1), 56, 4, 8);
  }
}

/// One context draws two windows in turn, each frame swapping both and clearing the other's depth and stencil before it
/// comes back: the first window still finds the depth and stencil that it drew, whichever GPU draws its frame.
TEST_P(LinkedGpuSwaps, AWindowKeepsItsDepthAndStencilWhileTheContextDrawsAnother) {
  const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
  glClearDepth(0.75);
  glClearStencil(0x81);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0x3C, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glEnable(GL_DEPTH_TEST);
  glRectf(-1, -1, 0, 1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  const std::vector<GLuint> expected = ReadDepthAndStencil();
  ASSERT_EQ(expected[32 * 64 + 16], 0x8000003Cu);
  ASSERT_EQ(expected[32 * 64 + 48], 0xBFFFFF81u);
  for (int frame = 1; frame <= 4; ++frame) {
    SwapBuffers(dc);
    ASSERT_TRUE(wglMakeCurrent(otherDc, context));
    SwapBuffers(otherDc);
    glClearDepth(0.5);
    glClearStencil(0x07);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(ReadDepthAndStencil()[32 * 64 + 16], 0x80000007u) << "the other window, frame " << frame;
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(ReadDepthAndStencil(), expected) << "frame " << frame;
  }
}

/// Each frame, whichever GPU draws it, is what the front buffer holds after the swap, whether the front was chosen
/// before the swap or after it: a read of the front gives it, and a corner drawn there shows on the screen beside it.
TEST_P(LinkedGpuSwaps, TheFrontBufferHoldsEachFrameThatTheSwapShowed) {
  for (const bool frontBeforeTheSwap : {false, true}) {
    for (int frame = 1; frame <= 4; ++frame) {
      const Color color = frame % 2 ? Color{0, 0.5f, 0.5f, 1} : Color{0.5f, 0, 0.25f, 1};
      const std::string name = std::string(frontBeforeTheSwap ? "chosen before" : "chosen after") +
                               " the swap, frame " + std::to_string(frame);
      glDrawBuffer(GL_BACK);
      ClearTo(color);
      if (frontBeforeTheSwap) glDrawBuffer(GL_FRONT);
      SwapBuffers(dc);
      glDrawBuffer(GL_FRONT), glReadBuffer(GL_FRONT);
      EXPECT_PIXEL(40, 40, color) << name;
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, 8, 8);
      ClearTo(kWhite);
      glDisable(GL_SCISSOR_TEST);
      glFlush();
      EXPECT_PIXEL(40, 40, color) << name;
      EXPECT_PIXEL(4, 4, kWhite) << name;
      EXPECT_TRUE(Shows(readScreen(), [&](int x, int y) { return x < 8 && y < 8 ? kWhite : color; })) << name;
      glReadBuffer(GL_BACK);
    }
  }
}

/// A window that has drawn to its front before and after a swap only reads the front, drawing on to the back: each
/// way of reading it gives the frame that the swap showed, on whichever GPU draws the next frame.
TEST_P(LinkedGpuSwaps, AReadOfTheFrontGivesTheFrameThatTheSwapShowed) {
  struct FrontRead {
    const char* name;
    /// The colour of the front at (40, 40), with the front chosen for reading and the back for drawing.
    std::function<Color()> read;
  };
  const FrontRead reads[] = {
      {"glReadPixels", [] { return ReadPixel(40, 40); }},
      {"glCopyPixels",
       [] {
         glRasterPos2f(-1, -1);
         glCopyPixels(40, 40, 8, 8, GL_COLOR);
         glReadBuffer(GL_BACK);
         const Color color = ReadPixel(4, 4);
         glReadBuffer(GL_FRONT);
         return color;
       }},
      {"glCopyTexSubImage2D",
       [] {
         GLuint texture = 0;
         glGenTextures(1, &texture);
         glBindTexture(GL_TEXTURE_2D, texture);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 40, 40, 8, 8);
         std::array<float, 8 * 8 * 4> texels{};
         glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
         glDeleteTextures(1, &texture);
         return Color{texels[0], texels[1], texels[2], texels[3]};
       }},
  };
  glDrawBuffer(GL_FRONT);
  ClearTo(kWhite);
  glFlush();
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_FRONT);
  for (const FrontRead& read : reads) {
    // Four frames apart, so that a GPU's older frame differs from the one that the swap showed.
    for (int frame = 1; frame <= 4; ++frame) {
      const Color color = {0.25f * static_cast<float>(frame), 0.5f, 1 - 0.25f * static_cast<float>(frame), 1};
      ClearTo(color);
      SwapBuffers(dc);
      EXPECT_TRUE(IsColor(read.read(), color)) << read.name << ", frame " << frame;
    }
  }
}

/// What another context of the share group has the GPU write into an object of both, and how this one draws it.
struct GpuWrite {
  const char* name;
  /// Where the other context's window is current; it writes `color` over its clear.
  std::function<void(GLuint object, const Color& color)> write;
  std::function<void(GLuint object)> draw;
};

const GpuWrite kGpuWrites[] = {
    // A row read into the buffer, in the order in which the framebuffer holds it, gives the square's colours.
    {"pixels read into a vertex buffer",
     [](GLuint buffer, const Color& color) {
       ClearTo({color[2], color[1], color[0], color[3]});
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, buffer);
       glReadPixels(0, 0, 64, 1, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
     },
     [](GLuint buffer) {
       constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
       glVertexPointer(2, GL_FLOAT, 0, kSquare);
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
       glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
       DrawArrayQuad();
     }},
    {"a texture copied from the back buffer",
     [](GLuint texture, const Color& color) {
       ClearTo(color);
       glBindTexture(GL_TEXTURE_2D, texture);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 16);
     },
     [](GLuint texture) { TexturedRect(texture); }},
    // The framebuffer object stays bound over the flush: nothing but the flush sends what was drawn into it.
    {"a texture drawn into as a framebuffer object's image",
     [](GLuint texture, const Color& color) {
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, texture);
       GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
       ClearTo(color);
     },
     [](GLuint texture) { TexturedRect(texture); }},
};

/// Two contexts share a buffer and textures. This one's window has presented once, so its frames are on the second
/// GPU, while the other's window stays on the first. The other context has the GPU write into an object and flushes,
/// while the GPU runs a stream only once somebody waits for it; this one then draws what was written.
TEST_P(LinkedGpuTurns, AContextDrawsWhatAnotherHasWrittenOnTheOtherGpu) {
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, 64 * 4, nullptr, GL_STATIC_DRAW);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  const GLuint objects[] = {buffer, NewTexture(16), NewTexture(16)};
  SwapBuffers(dc);
  glFinish();

  vekDeferExecution(1);
  for (int round = 0; round < 4; ++round) {
    const Color color = {0.25f * float(round), 0.5f, 1 - 0.25f * float(round), 1};
    for (size_t i = 0; i < std::size(kGpuWrites); ++i) {
      ASSERT_TRUE(wglMakeCurrent(otherDc, other));
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      kGpuWrites[i].write(objects[i], color);
      glFlush();
      ASSERT_TRUE(wglMakeCurrent(dc, context));
      ClearTo(kBlack);
      kGpuWrites[i].draw(objects[i]);
      EXPECT_PIXEL(8, 8, color) << kGpuWrites[i].name << ", round " << round;
    }
  }
  vekDeferExecution(0);
  EXPECT_TRUE(wglDeleteContext(other));
  GL_PROC(DeleteBuffers)(1, &buffer);
  glDeleteTextures(2, &objects[1]);
}

/// A context draws a texture through a framebuffer object on the first GPU and lets it go, and then shares its objects
/// with a new context, whose window's frames are on the second GPU: that one draws the texture as it was drawn. The
/// source is current on the sharing thread, or was drawn with on another thread that finished and then let it go or
/// still holds it current while the share is made.
TEST_P(LinkedGpuTurns, AContextThatBeginsToShareHandsOnWhatItDrew) {
  enum class Source { Here, LetGoOnAnotherThread, HeldOnAnotherThread };
  for (const Source source : {Source::Here, Source::LetGoOnAnotherThread, Source::HeldOnAnotherThread}) {
    SCOPED_TRACE(static_cast<int>(source));
    const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
    const HGLRC first = wglCreateContext(otherDc), joining = wglCreateContext(dc);
    SwapBuffers(dc);
    glFinish();
    GLuint texture = 0;
    std::promise<void> drawn, shared;
    const auto draw = [&] {
      ASSERT_TRUE(wglMakeCurrent(otherDc, first));
      texture = NewTexture(16);
      ClearThroughAFramebuffer(texture, 16);
      if (source == Source::Here) return;
      glFinish();
      if (source == Source::HeldOnAnotherThread) {
        drawn.set_value();
        shared.get_future().wait();
      }
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    };
    std::thread drawer;
    if (source == Source::Here) {
      draw();
    } else {
      drawer = std::thread(draw);
      if (source == Source::HeldOnAnotherThread) {
        drawn.get_future().wait();
      } else {
        drawer.join();
      }
    }
    EXPECT_TRUE(wglShareLists(first, joining));
    EXPECT_TRUE(wglMakeCurrent(dc, joining));
    ClearTo(kBlack);
    TexturedRect(texture);
    EXPECT_PIXEL(8, 8, kTeal);
    if (source == Source::HeldOnAnotherThread) shared.set_value();
    if (drawer.joinable()) drawer.join();
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(joining));
    EXPECT_TRUE(wglDeleteContext(first));
    // Back to the first GPU's turn for the next case.
    SwapBuffers(dc);
  }
}

/// A framebuffer object, bound while it lives, that draws into an RGBA8 and a 24-bit depth renderbuffer.
struct ColorAndDepthRenderbuffers {
  ColorAndDepthRenderbuffers(int width, int height) {
    GL_PROC(GenRenderbuffersEXT)(2, renderbuffers.data());
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    for (const auto& [renderbuffer, format, point] :
         {std::tuple{renderbuffers[0], GL_RGBA8, GL_COLOR_ATTACHMENT0_EXT},
          std::tuple{renderbuffers[1], GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT_EXT}}) {
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, format, width, height);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, renderbuffer);
    }
  }
  ~ColorAndDepthRenderbuffers() {
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers.data());
  }
  std::array<GLuint, 2> renderbuffers{};
  GLuint framebuffer = 0;
};

/// A depth renderbuffer drawn on one frame holds its depths on the next, which the other GPU draws: they read back, and
/// a draw at the same depth fails the test over them. Its widths include odd ones past 2048, as no texture of some
/// chips is laid out.
TEST_P(LinkedGpuTurns, ADepthRenderbufferKeepsItsDepthsOnTheNextFrame) {
  for (const int width : {64, 2049, 4065}) {
    constexpr int kHeight = 8;
    const int left = width - 40;
    const ColorAndDepthRenderbuffers drawn(width, kHeight);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT}) << width;
    glViewport(0, 0, width, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, kHeight, -1, 1);
    glClearDepth(1);
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor4fv(kGreen.data());
    glRecti(left, 0, width, kHeight);
    SwapBuffers(dc);

    std::vector<float> depth(static_cast<size_t>(width));
    glReadPixels(0, kHeight - 1, width, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glColor4fv(kRed.data());
    glRecti(0, 0, width, kHeight);
    glDisable(GL_DEPTH_TEST);
    for (const int x : {0, left - 1, left, width - 1}) {
      EXPECT_NEAR(depth[static_cast<size_t>(x)], x >= left ? 0.5f : 1.0f, 1e-4) << width << " at " << x;
      EXPECT_PIXEL(x, kHeight / 2, x >= left ? kGreen : kRed) << width << " at " << x;
    }
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, options.width, options.height);
    SwapBuffers(dc);
  }
}

/// A framebuffer object, bound while it lives, that draws into one image: a renderbuffer, or a texture's first level.
/// One that holds depth alone draws and reads no colour.
struct OneImageFramebuffer {
  OneImageFramebuffer(GLenum format, bool texture, int width, int height) : texture(texture) {
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    const bool depth = format == GL_DEPTH_COMPONENT24;
    image = AttachNewImage(format, texture, width, height,
                           {GLenum(depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT)});
    if (depth) {
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
  }
  ~OneImageFramebuffer() {
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    texture ? glDeleteTextures(1, &image) : GL_PROC(DeleteRenderbuffersEXT)(1, &image);
  }
  bool texture;
  GLuint image = 0;
  GLuint framebuffer = 0;
};

/// With no memory left to carry what a framebuffer object drew to the other GPU, the point where it would go says so:
/// not as the framebuffer object lets it go, but as the other GPU's frame begins. Once memory is back, the image
/// reaches the other GPU the next time, and the other GPU's frame shows it.
TEST_P(LinkedGpuTurns, AnImageWithNoRoomToReachTheOtherGpuRunsOutOfMemory) {
  // The service interface tells of the first GPU only, which then holds every image alone.
  if (std::string_view(CurrentRoad().settings).find("<AlternativeKernelInterface>1") != std::string_view::npos)
    GTEST_SKIP() << "one GPU";
  // Each image has a width of its own, so that none finds the memory that carried the one before still there.
  constexpr struct {
    const char* name;
    GLenum format;
    bool texture;
    int width;
  } kImages[] = {{"depth renderbuffer", GL_DEPTH_COMPONENT24, false, 1000},
                 {"colour renderbuffer", GL_RGBA8, false, 1100},
                 {"colour texture", GL_RGBA8, true, 1200}};
  constexpr int kHeight = 40;
  for (const auto& image : kImages) {
    const OneImageFramebuffer drawn(image.format, image.texture, image.width, kHeight);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT})
        << image.name;
    for (const bool room : {false, true}) {
      glViewport(0, 0, image.width, kHeight);
      ClearTo(room ? kGreen : kRed, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glFinish();
      vekSetMemoryBudget(room ? uint64_t{1} << 40 : vekHostCounter("videoBytesInUse"),
                         room ? uint64_t{1} << 40 : vekHostCounter("systemBytesInUse"));
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << image.name << ", room " << room;
      SwapBuffers(dc);
      EXPECT_EQ(glGetError(), room ? GLenum{GL_NO_ERROR} : GLenum{GL_OUT_OF_MEMORY}) << image.name << ", room " << room;
      vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
      if (room && image.texture) {
        // The frame is the other GPU's, which draws the texture as it was drawn once memory was back.
        glViewport(0, 0, options.width, options.height);
        ClearTo(kBlack);
        TexturedRect(drawn.image);
        EXPECT_PIXEL(8, 8, kGreen) << image.name;
      }
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, drawn.framebuffer);
    }
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  glViewport(0, 0, options.width, options.height);
}

/// A thread that makes a context current once and keeps it so until it ends. `run` gives it a job and returns once the
/// job has run and the context has finished.
class ContextThread {
 public:
  ContextThread(HDC dc, HGLRC context) : thread_([this, dc, context] { serve(dc, context); }) {}
  ~ContextThread() {
    post({});
    thread_.join();
  }
  void run(std::function<void()> job) {
    const int ticket = post(std::move(job));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= ticket; });
  }

 private:
  int post(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
    changed_.notify_all();
    return ++posted_;
  }
  void serve(HDC dc, HGLRC context) {
    const bool current = wglMakeCurrent(dc, context);
    EXPECT_TRUE(current);
    for (int served = 0;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return posted_ > served; });
        job = std::move(job_);
        ++served;
      }
      if (!job) break;
      if (current) job(), glFinish();
      const std::lock_guard lock(mutex_);
      done_ = served;
      changed_.notify_all();
    }
    wglMakeCurrent(nullptr, nullptr);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  int posted_ = 0, done_ = 0;
  std::thread thread_;
};

/// A pbuffer drawn each frame and bound as a texture of the window: by a context that a thread of its own keeps current
/// from the pbuffer's first use on, by the window's own context, and by one of its own made current each frame. The
/// first draws every frame on the GPU that it began on, and each binding brings its latest picture over. Drawn by the
/// window's context, each frame's pbuffer image lies on that frame's GPU; the other GPU gets it when the context leaves
/// the pbuffer, and never puts its own older copy over it.
TEST_P(LinkedGpuTurns, APbufferDrawnEachFrameIsTheTextureOfThatFrame) {
  const int attributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
                            0};
  const HPBUFFERARB pbuffer =
      Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 16, 16, attributes);
  ASSERT_NE(pbuffer, nullptr);
  const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
  const HGLRC own = wglCreateContext(pbufferDc), kept = wglCreateContext(pbufferDc);
  const GLuint texture = NewTexture(16);
  {
    ContextThread apart(pbufferDc, kept);
    const struct {
      const char* name;
      HGLRC drawing;
      ContextThread* thread;
    } kDrawers[] = {{"its own context, kept current on a thread of its own", kept, &apart},
                    {"the window's context", context, nullptr},
                    {"its own context", own, nullptr}};
    for (size_t d = 0; d < std::size(kDrawers); ++d) {
      for (int frame = 0; frame < 4; ++frame) {
        const Color color = {0.25f * float(frame), 0.5f * float(d), 0.5f, 1};
        const auto paint = [&] {
          glViewport(0, 0, 16, 16);
          ClearTo(color);
        };
        if (kDrawers[d].thread) {
          kDrawers[d].thread->run(paint);
        } else {
          ASSERT_TRUE(wglMakeCurrent(pbufferDc, kDrawers[d].drawing));
          paint();
          ASSERT_TRUE(wglMakeCurrent(dc, context));
        }
        glViewport(0, 0, 64, 64);
        glBindTexture(GL_TEXTURE_2D, texture);
        ASSERT_TRUE(Proc<PFNWGLBINDTEXIMAGEARBPROC>("wglBindTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
        ClearTo(kBlack);
        TexturedRect(texture);
        EXPECT_PIXEL(40, 40, color) << kDrawers[d].name << ", frame " << frame;
        ASSERT_TRUE(Proc<PFNWGLRELEASETEXIMAGEARBPROC>("wglReleaseTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
        SwapBuffers(dc);
      }
    }
  }
  EXPECT_TRUE(wglDeleteContext(own));
  EXPECT_TRUE(wglDeleteContext(kept));
  Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, pbufferDc);
  Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  glDeleteTextures(1, &texture);
}

/// A pbuffer drawn on one frame's GPU and read, over frames of both GPUs, while the window is drawn: the context's
/// leaving gives the picture to both GPUs, and a read on either takes its own copy, which neither GPU writes again.
TEST_P(LinkedGpuTurns, APbufferReadWhileTheWindowIsDrawnShowsWhatWasDrawnToIt) {
  const auto makeCurrent = Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB");
  const HPBUFFERARB pbuffer = Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 16, 16, nullptr);
  ASSERT_NE(pbuffer, nullptr);
  const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
  ASSERT_TRUE(makeCurrent(pbufferDc, pbufferDc, context));
  glViewport(0, 0, 16, 16);
  ClearTo(kGreen);
  ASSERT_TRUE(makeCurrent(dc, pbufferDc, context));
  for (int frame = 0; frame < 3; ++frame) {
    ClearTo(kRed);
    EXPECT_PIXEL(15, 15, kGreen) << "frame " << frame;
    SwapBuffers(dc);
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, pbufferDc);
  Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
}

/// Two contexts are current on one window, each on a thread of its own: one swaps frame after frame, whichever GPU's
/// turn it is, and finishes each, while the other reads the front. Each read gives the frame that the last finished
/// swap showed, or a later one, never an older one that a GPU kept.
TEST_P(LinkedGpuTurns, AFrontReadOnOneThreadWhileAnotherSwapsGivesTheFrameShown) {
  constexpr int kFrames = 400;
  const auto colorOf = [](int frame) {
    const auto level = [](int step) { return static_cast<float>(step * 8 + 4) / 255; };
    return Color{level(frame % 32), level(frame / 32 % 8), level(frame / 256), 1};
  };
  ClearTo(colorOf(0));
  SwapBuffers(dc);
  glFinish();
  const HGLRC other = wglCreateContext(dc);
  std::atomic<int> finished = 0;
  std::thread swapper([&] {
    EXPECT_TRUE(wglMakeCurrent(dc, other));
    for (int frame = 1; frame <= kFrames; ++frame) {
      ClearTo(colorOf(frame));
      SwapBuffers(dc);
      glFinish();
      finished = frame;
    }
    wglMakeCurrent(nullptr, nullptr);
  });
  glReadBuffer(GL_FRONT);
  int reads = 0, behind = 0;
  for (int before = 0; before < kFrames; ++reads) {
    before = finished;
    const Color read = ReadPixel(8, 8);
    int frame = 0;
    while (frame <= kFrames && !IsColor(read, colorOf(frame))) ++frame;
    EXPECT_LE(frame, kFrames) << "a read gave a colour that no frame had: " << testing::PrintToString(read);
    behind += frame < before;
  }
  swapper.join();
  EXPECT_EQ(behind, 0) << "of " << reads << " reads gave a frame older than the last one finished";
  EXPECT_PIXEL(8, 8, colorOf(kFrames));
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(wglDeleteContext(other));
}

/// A board that keeps the commands of a display list's first draw, which later calls run where they lie in GPU memory.
class LinkedWorkstationGpus : public LinkedGpuTurns {
 protected:
  LinkedWorkstationGpus() { options.privateSettings += WorkstationBoardSettings(); }
};

/// A list compiled once is called on frames of both GPUs: each GPU runs the kept commands from its own memory, which
/// must hold them as well as the other's does.
TEST_P(LinkedWorkstationGpus, EachFrameDrawsTheDisplayListThatTheFirstKept) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glColor4fv(kTeal.data());
  glBegin(GL_QUADS);
  glVertex2f(-1, -1), glVertex2f(1, -1), glVertex2f(1, 1), glVertex2f(-1, 1);
  glEnd();
  glEndList();
  for (int frame = 0; frame < 4; ++frame) {
    ClearTo(kBlack);
    glCallList(list);
    EXPECT_PIXEL(8, 8, kTeal) << "frame " << frame;
    SwapBuffers(dc);
  }
  glDeleteLists(list, 1);
}

/// Pixel buffers in system memory, where one copy serves both GPUs.
class LinkedGpusSharingPixelBuffers : public LinkedGpuTurns {
 protected:
  LinkedGpusSharingPixelBuffers() { options.privateSettings += "<SeparatePixelBufferHeap>1</SeparatePixelBufferHeap>"; }
};

/// Each frame writes two colours into one pixel buffer in turn, each unpacked into a texture of its own, while the GPUs
/// are still behind: every GPU unpacks into its copy of a texture, so each must unpack after the write before it and
/// before the write after it. The first write of a frame is by glBufferSubData, the second through a mapping on every
/// other frame. Two later frames, one on each GPU, draw every texture in a column of its own.
TEST_P(LinkedGpusSharingPixelBuffers, EachUnpackReadsTheWriteBeforeIt) {
  constexpr int kTextures = 8;
  const auto colorOf = [](int texture) { return Color{0.125f * float(texture), 0.5f, 1 - 0.125f * float(texture), 1}; };
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffer);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, 16 * 16 * 4, nullptr, GL_STREAM_DRAW);
  GLuint textures[kTextures];
  for (GLuint& texture : textures) texture = NewTexture(16);
  glFinish();

  vekDeferExecution(1);
  for (int texture = 0; texture < kTextures; ++texture) {
    const Color color = colorOf(texture);
    std::vector<uint8_t> texels(16 * 16 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(std::lround(color[i % 4] * 255));
    if (texture % 4 != 3) {
      GL_PROC(BufferSubData)(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(texels.size()), texels.data());
    } else {
      void* mapped = GL_PROC(MapBuffer)(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
      ASSERT_NE(mapped, nullptr);
      std::memcpy(mapped, texels.data(), texels.size());
      GL_PROC(UnmapBuffer)(GL_PIXEL_UNPACK_BUFFER);
    }
    glBindTexture(GL_TEXTURE_2D, textures[texture]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (texture % 2 == 1) {
      ClearTo(kBlack);
      SwapBuffers(dc);
    }
  }
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);

  for (int round = 0; round < 2; ++round) {
    ClearTo(kRed);
    for (int texture = 0; texture < kTextures; ++texture) {
      glViewport(texture * 8, 0, 8, 64);
      TexturedRect(textures[texture]);
    }
    glViewport(0, 0, 64, 64);
    for (int texture = 0; texture < kTextures; ++texture)
      EXPECT_PIXEL(texture * 8 + 4, 32, colorOf(texture)) << "texture " << texture << ", round " << round;
    SwapBuffers(dc);
  }
  vekDeferExecution(0);
  glDeleteTextures(kTextures, textures);
  GL_PROC(DeleteBuffers)(1, &buffer);
}

struct WindowSize {
  int width, height;
  /// Where the window lies on a screen of this size, where a row gives one.
  int x = 0, y = 0, screenWidth = 0, screenHeight = 0;
};

/// A window that swaps by copy, with an accumulation buffer, whose width or height lies about 2048 or 4096, where some
/// chips' textures end or take only even sides: the adapter and the window's size.
class LinkedWideWindows : public GlTest, public testing::WithParamInterface<std::tuple<const char*, WindowSize>> {
 protected:
  LinkedWideWindows() {
    options.adapter = std::get<0>(GetParam());
    options.privateSettings = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
    options.format = {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB};
    options.accum = true;
    const WindowSize& size = std::get<1>(GetParam());
    options.width = size.width;
    options.height = size.height;
    options.x = size.x;
    options.y = size.y;
  }
  void SetUp() override {
    // One screen holds the whole window, so that the screen shows every pixel of it.
    const WindowSize& size = std::get<1>(GetParam());
    const bool placed = size.screenWidth != 0;
    platform::SetMonitors({{.bounds = {0, 0, placed ? size.screenWidth : 4096, placed ? size.screenHeight : 4096},
                            .deviceName = "large"}});
    GlTest::SetUp();
  }

  /// Whole bytes that change every 512 pixels across and up, with a white last column and row: a piece of the buffer
  /// that went to the other GPU from the wrong place, or not at all, shows.
  Color at(int x, int y) const {
    if (x == options.width - 1 || y == options.height - 1) return kWhite;
    const int across = x / kBand, up = y / kBand;
    return {static_cast<float>(across * 29 % 255) / 255, static_cast<float>(up * 37 % 255) / 255,
            static_cast<float>((across + up) * 53 % 255) / 255, 1};
  }
  void draw() const {
    glEnable(GL_SCISSOR_TEST);
    for (int x = 0; x < options.width; x += kBand) {
      for (int y = 0; y < options.height; y += kBand) {
        glScissor(x, y, kBand, kBand);
        ClearTo(at(x, y));
      }
    }
    glScissor(options.width - 1, 0, 1, options.height);
    ClearTo(kWhite);
    glScissor(0, options.height - 1, options.width, 1);
    ClearTo(kWhite);
    glDisable(GL_SCISSOR_TEST);
  }
  testing::AssertionResult isShownBy(const Picture& picture, int x = 0, int y = 0) const {
    return Shows(picture, [&](int column, int row) { return at(x + column, y + row); });
  }

  static constexpr int kBand = 512;
};

/// A frame drawn on the first GPU reaches the second whole, however far across or up: the front that a read or a copy
/// takes, the back that the swap keeps, the accumulation buffer, and the screen that the second GPU's frame goes to.
TEST_P(LinkedWideWindows, TheNextFrameHasEveryPixelOfTheFirst) {
  const int width = options.width, height = options.height;
  draw();
  glAccum(GL_LOAD, 1);
  ASSERT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(isShownBy(readScreen())) << "the screen";
  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(isShownBy(readBuffer())) << "the front";
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(isShownBy(readBuffer())) << "the back";

  // The far corner of the front, copied to the lower left of the back and into a texture.
  constexpr int kCorner = 64;
  glReadBuffer(GL_FRONT);
  GL_PROC(WindowPos2i)(0, 0);
  glCopyPixels(width - kCorner, height - kCorner, kCorner, kCorner, GL_COLOR);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kCorner, kCorner, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width - kCorner, height - kCorner, kCorner, kCorner);
  Picture texels{kCorner, kCorner, std::vector<uint8_t>(kCorner * kCorner * 4)};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.bytes.data());
  glDeleteTextures(1, &texture);
  EXPECT_TRUE(isShownBy(texels, width - kCorner, height - kCorner)) << "glCopyTexSubImage2D";
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(isShownBy(ReadPicture(kCorner, kCorner), width - kCorner, height - kCorner)) << "glCopyPixels";

  ClearTo(kBlack);
  glAccum(GL_RETURN, 1);
  EXPECT_TRUE(isShownBy(readBuffer())) << "the accumulation buffer";
  ASSERT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(isShownBy(readScreen())) << "the screen after the second frame";
}

/// The same sizes of window, each covering its own screen and swapping by exchange, so that their frames flip where the
/// display can show them.
class LinkedWideScreens : public LinkedWideWindows {
 protected:
  LinkedWideScreens() {
    options.format = {};
    options.accum = false;
  }
  void SetUp() override {
    platform::SetMonitors({{.bounds = {0, 0, options.width, options.height}, .deviceName = "covered"}});
    GlTest::SetUp();
  }
};

/// Each frame shows, whichever GPU drew it: a mark that moves from frame to frame over the picture. A mark drawn into
/// the front after the swap shows at the next flush, whichever GPU's turn it is.
TEST_P(LinkedWideScreens, ShowEveryFrame) {
  for (int frame = 0; frame < 4; ++frame) {
    draw();
    glEnable(GL_SCISSOR_TEST);
    glScissor(frame * 8, 0, 8, 8);
    ClearTo(kRed);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(SwapBuffers(dc));
    platform::StepVerticalBlank(1);
    glFinish();
    const auto marked = [&](int x, int y) { return x / 8 == frame && y < 8 ? kRed : at(x, y); };
    EXPECT_TRUE(Shows(readScreen(), marked)) << "frame " << frame;

    glDrawBuffer(GL_FRONT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(frame * 8, 8, 8, 8);
    ClearTo(kGreen);
    glDisable(GL_SCISSOR_TEST);
    glFlush();
    glDrawBuffer(GL_BACK);
    EXPECT_TRUE(Shows(readScreen(), [&](int x, int y) { return x / 8 == frame && y / 8 == 1 ? kGreen : marked(x, y); }))
        << "drawn into the front, frame " << frame;
  }
}

std::string WideWindowName(const testing::TestParamInfo<std::tuple<const char*, WindowSize>>& info) {
  const std::string adapter = std::get<0>(info.param);
  const WindowSize size = std::get<1>(info.param);
  const auto pair = [](int a, int b) { return std::to_string(a) + "x" + std::to_string(b); };
  return (adapter.starts_with("yolt") ? std::string("Yolt")
          : adapter.starts_with("44") ? "EarlyVorn"
                                      : "Vorn") +
         pair(size.width, size.height) +
         (size.screenWidth != 0 ? "At" + pair(size.x, size.y) + "On" + pair(size.screenWidth, size.screenHeight) : "");
}

INSTANTIATE_TEST_SUITE_P(, LinkedGpusSharingPixelBuffers, testing::Values("yolt*2", "60:4*2"), [](const auto& info) {
  return std::string(info.param).starts_with("yolt") ? "Yolt" : "Vorn";
});

INSTANTIATE_TEST_SUITE_P(, LinkedGpuTurns, testing::Values("yolt*2", "60:4*2"), [](const auto& info) {
  return std::string(info.param).starts_with("yolt") ? "Yolt" : "Vorn";
});

INSTANTIATE_TEST_SUITE_P(, LinkedGpuMultisampledTurns, testing::Values("yolt*2", "60:4*2"), [](const auto& info) {
  return std::string(info.param).starts_with("yolt") ? "Yolt" : "Vorn";
});

INSTANTIATE_TEST_SUITE_P(, LinkedWorkstationGpus, testing::Values("yolt*2", "60:4*2"), [](const auto& info) {
  return std::string(info.param).starts_with("yolt") ? "Yolt" : "Vorn";
});

std::string SwapCaseName(const testing::TestParamInfo<std::tuple<const char*, int, int>>& info) {
  return std::string(std::string(std::get<0>(info.param)).starts_with("yolt") ? "Yolt" : "Vorn") +
         (std::get<1>(info.param) == WGL_SWAP_COPY_ARB ? "Copy" : "Exchange") +
         (std::get<2>(info.param) > 1 ? "Multisampled" : "");
}

INSTANTIATE_TEST_SUITE_P(, LinkedGpuSwaps,
                         testing::Combine(testing::Values("yolt*2", "60:4*2"),
                                          testing::Values(WGL_SWAP_COPY_ARB, WGL_SWAP_EXCHANGE_ARB),
                                          testing::Values(1, 4)),
                         SwapCaseName);

INSTANTIATE_TEST_SUITE_P(, LinkedFullScreenSwaps,
                         testing::Combine(testing::Values("yolt*2", "60:4*2"),
                                          testing::Values(WGL_SWAP_COPY_ARB, WGL_SWAP_EXCHANGE_ARB),
                                          testing::Values(1, 4)),
                         SwapCaseName);

/// Sizes about 2048 and 4096 on each linked board. Vorn's depth buffer, which every window here has, reaches 4064
/// pixels across, so its widest window is that one; a window wider is refused.
std::vector<std::tuple<const char*, WindowSize>> WideWindowCases() {
  constexpr WindowSize kSizes[] = {{2047, 300}, {2048, 300}, {2049, 300}, {4064, 300}, {4095, 300}, {4096, 300},
                                   {300, 2047}, {300, 2048}, {300, 2049}, {300, 4095}, {300, 4096}};
  constexpr int kWidestVornDepth = 4064;
  std::vector<std::tuple<const char*, WindowSize>> cases;
  for (const char* adapter : {"44:0*2", "60:4*2", "yolt*2"}) {
    for (const WindowSize size : kSizes) {
      if (std::string_view(adapter).starts_with("yolt") || size.width <= kWidestVornDepth)
        cases.emplace_back(adapter, size);
    }
  }
  return cases;
}

/// The same sizes, and windows on a screen wider than the chips draw into, past 4096: Vorn's targets end at 4096, so
/// that the processor writes such a screen. Yolt's reach it, and take windows wider than 4096.
std::vector<std::tuple<const char*, WindowSize>> PlacedWindowCases() {
  std::vector<std::tuple<const char*, WindowSize>> cases = WideWindowCases();
  for (const char* adapter : {"44:0*2", "60:4*2", "yolt*2"}) {
    cases.emplace_back(adapter, WindowSize{256, 128, 4100, 500, 8192, 2048});
  }
  cases.emplace_back("yolt*2", WindowSize{5000, 300, 0, 0, 8192, 2048});
  return cases;
}

/// The same sizes, and one wider than 4096 on Yolt.
std::vector<std::tuple<const char*, WindowSize>> CoveredScreenCases() {
  std::vector<std::tuple<const char*, WindowSize>> cases = WideWindowCases();
  cases.emplace_back("yolt*2", WindowSize{5000, 300});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, LinkedWideWindows, testing::ValuesIn(PlacedWindowCases()), WideWindowName);

INSTANTIATE_TEST_SUITE_P(, LinkedWideScreens, testing::ValuesIn(CoveredScreenCases()), WideWindowName);

}  // namespace
}  // namespace vek::test
