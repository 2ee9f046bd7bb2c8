#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <ranges>
#include <span>
#include <string>
#include <thread>
#include <tuple>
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
/// The texels of a texture made for `seed`.
std::vector<uint32_t> TexelsOf(int seed) {
  std::vector<uint32_t> texels(16);
  for (int i = 0; i < 16; ++i) texels[i] = TexelOf(seed, i);
  return texels;
}

/// A 4 x 4 texture sampled at its nearest texel, given `texels`, or the bound pixel buffer's from its start.
GLuint MakeTextureOf(const uint32_t* texels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

GLuint MakeTexture(int seed) { return MakeTextureOf(TexelsOf(seed).data()); }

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

/// The names that one kind of object's row made, for the newcomer to find.
struct SentNames {
  GLuint object = 0, texture = 0;
};

constexpr float kQuadCorners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
constexpr GLubyte kQuadIndices[] = {0, 1, 2, 3};
constexpr int kSentSeed = 5;

/// Draws a quad over the viewport from a vertex buffer, or from client memory if `buffer` is 0.
void DrawQuad(GLuint buffer, GLuint indices) {
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  glVertexPointer(2, GL_FLOAT, 0, buffer != 0 ? nullptr : kQuadCorners);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (indices != 0) {
    GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, indices);
    glDrawElements(GL_QUADS, 4, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(GL_QUADS, 0, 4);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
}

void SetColor(const Color& c) { glColor4f(c[0], c[1], c[2], c[3]); }

/// Draws the viewport with `texture`.
void DrawTextured(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_TEXTURE_2D);
}

/// Draws the viewport with the 4 x 4 `texture`, and checks what it sampled and what glGetTexImage reads.
void ExpectTextureReads(GLuint texture, const std::vector<uint32_t>& made) {
  DrawTextured(texture);
  EXPECT_EQ(Packed(ReadPixel(1, 1)), made[0]) << "drawn with the texture";
  std::vector<uint32_t> texels(16);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels, made) << "read with glGetTexImage";
}

/// A buffer given `bytes` through `target`, which is left unbound.
GLuint MakeBuffer(GLenum target, std::span<const std::byte> bytes) {
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(target, buffer);
  GL_PROC(BufferData)(target, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  GL_PROC(BindBuffer)(target, 0);
  return buffer;
}

/// Checks what glGetBufferSubData reads of `buffer` through `target`.
void ExpectBufferHolds(GLenum target, GLuint buffer, std::span<const std::byte> bytes) {
  std::vector<std::byte> read(bytes.size());
  GL_PROC(BindBuffer)(target, buffer);
  GL_PROC(GetBufferSubData)(target, 0, GLsizeiptr(read.size()), read.data());
  GL_PROC(BindBuffer)(target, 0);
  EXPECT_TRUE(std::ranges::equal(read, bytes)) << "read with glGetBufferSubData";
}

/// Checks the quad that the vertices of `buffer`, or those of client memory put in order by `indices`, draw.
void ExpectQuadDrawn(GLuint buffer, GLuint indices) {
  SetColor(Shade(kSentSeed));
  DrawQuad(buffer, indices);
  EXPECT_PIXEL(1, 1, Shade(kSentSeed)) << "drawn from the buffers";
}

/// An ARB fragment program, or a GLSL program when `glsl`, that colours fragments with the row's shade.
std::string ColorProgramText(bool glsl) {
  const Color c = Shade(kSentSeed);
  const std::string rgb = std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]);
  return glsl ? "void main() { gl_FragColor = vec4(" + rgb + ", 1.0); }\n"
              : "!!ARBfp1.0\nMOV result.color, {" + rgb + ", 1};\nEND\n";
}

/// Draws the viewport with the ARB fragment program or the GLSL program `program`.
void DrawWithProgram(GLuint program, bool glsl) {
  if (glsl) {
    GL_PROC(UseProgram)(program);
  } else {
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
  }
  glRectf(-1, -1, 1, 1);
  if (glsl) {
    GL_PROC(UseProgram)(0);
  } else {
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
  }
}

void ExpectProgramDraws(GLuint program, bool glsl) {
  DrawWithProgram(program, glsl);
  EXPECT_PIXEL(1, 1, Shade(kSentSeed)) << "drawn by the program";
}

/// A framebuffer that draws into `renderbuffer`, or into `texture` where that is given; it is left bound.
GLuint BindFramebufferOf(GLuint renderbuffer, GLuint texture) {
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  if (texture != 0) {
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  } else {
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  }
  return framebuffer;
}

/// One kind of object: how its maker makes and fills it, how the maker first uses it after sending that, and how the
/// newcomer checks it.
struct SentObjectCase {
  const char* name;
  std::function<void(SentNames&)> make, firstUse, check;
  /// Private settings to open the driver with.
  const char* settings = "";
};

const std::span<const std::byte> kCornerBytes = std::as_bytes(std::span(kQuadCorners));
const std::span<const std::byte> kIndexBytes = std::as_bytes(std::span(kQuadIndices));
constexpr const char* kPixelHeap = "<SeparatePixelBufferHeap>1</SeparatePixelBufferHeap>";

const SentObjectCase kSentObjects[] = {
    // Its images wait in its system copy until the first draw that samples it.
    {"Texture", [](SentNames& n) { n.texture = MakeTexture(kSentSeed); }, [](SentNames& n) { DrawTextured(n.texture); },
     [](SentNames& n) { ExpectTextureReads(n.texture, TexelsOf(kSentSeed)); }},
    {"VertexBuffer",
     [](SentNames& n) {
       const float nothing[8] = {};
       n.object = MakeBuffer(GL_ARRAY_BUFFER, std::as_bytes(std::span(nothing)));
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, n.object);
       GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, sizeof kQuadCorners, kQuadCorners);
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
     },
     [](SentNames& n) { DrawQuad(n.object, 0); },
     [](SentNames& n) {
       ExpectQuadDrawn(n.object, 0);
       ExpectBufferHolds(GL_ARRAY_BUFFER, n.object, kCornerBytes);
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, n.object);
       const auto* mapped = static_cast<const float*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_ONLY));
       ASSERT_NE(mapped, nullptr);
       EXPECT_TRUE(std::equal(mapped, mapped + 8, kQuadCorners)) << "read through glMapBuffer";
       GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER);
       GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
     }},
    {"IndexBuffer", [](SentNames& n) { n.object = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, kIndexBytes); },
     [](SentNames& n) { DrawQuad(0, n.object); },
     [](SentNames& n) {
       ExpectQuadDrawn(0, n.object);
       ExpectBufferHolds(GL_ELEMENT_ARRAY_BUFFER, n.object, kIndexBytes);
     }},
    {"UnpackBuffer",
     [](SentNames& n) {
       const std::vector<uint32_t> texels = TexelsOf(kSentSeed);
       n.object = MakeBuffer(GL_PIXEL_UNPACK_BUFFER, std::as_bytes(std::span(texels)));
       GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, n.object);
       n.texture = MakeTextureOf(nullptr);
       GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
     },
     [](SentNames& n) { DrawTextured(n.texture); },
     [](SentNames& n) { ExpectTextureReads(n.texture, TexelsOf(kSentSeed)); }},
    // Where pixel buffers have memory of their own, a buffer filled for one kind of use moves at its first bind for
    // the other.
    {"VerticesMovedToPixels", [](SentNames& n) { n.object = MakeBuffer(GL_ARRAY_BUFFER, kCornerBytes); },
     [](SentNames& n) {
       GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, n.object);
       glRasterPos2f(-1, -1);
       glDrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
     },
     [](SentNames& n) { ExpectBufferHolds(GL_PIXEL_UNPACK_BUFFER, n.object, kCornerBytes); }, kPixelHeap},
    {"PixelsMovedToVertices", [](SentNames& n) { n.object = MakeBuffer(GL_PIXEL_UNPACK_BUFFER, kCornerBytes); },
     [](SentNames& n) { DrawQuad(n.object, 0); },
     [](SentNames& n) {
       ExpectQuadDrawn(n.object, 0);
       ExpectBufferHolds(GL_ARRAY_BUFFER, n.object, kCornerBytes);
     },
     kPixelHeap},
    {"DisplayList",
     [](SentNames& n) {
       n.texture = MakeTexture(kSentSeed);
       n.object = glGenLists(1);
       glNewList(n.object, GL_COMPILE);
       glBindTexture(GL_TEXTURE_2D, n.texture);
       glEnable(GL_TEXTURE_2D);
       glBegin(GL_QUADS);
       for (int i = 0; i < 4; ++i) {
         glTexCoord2f(0.1f, 0.1f);
         glVertex2f(kQuadCorners[2 * i], kQuadCorners[2 * i + 1]);
       }
       glEnd();
       glDisable(GL_TEXTURE_2D);
       glEndList();
     },
     [](SentNames& n) { glCallList(n.object); },
     [](SentNames& n) {
       glCallList(n.object);
       EXPECT_EQ(Packed(ReadPixel(1, 1)), TexelOf(kSentSeed, 0)) << "drawn by the list";
     }},
    {"ArbProgram",
     [](SentNames& n) {
       const std::string text = ColorProgramText(false);
       GL_PROC(GenProgramsARB)(1, &n.object);
       GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, n.object);
       GL_PROC(ProgramStringARB)
       (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
     },
     [](SentNames& n) { DrawWithProgram(n.object, false); }, [](SentNames& n) { ExpectProgramDraws(n.object, false); }},
    {"GlslProgram",
     [](SentNames& n) {
       const std::string text = ColorProgramText(true);
       const char* source = text.c_str();
       const GLuint shader = GL_PROC(CreateShader)(GL_FRAGMENT_SHADER);
       GL_PROC(ShaderSource)(shader, 1, &source, nullptr);
       GL_PROC(CompileShader)(shader);
       n.object = GL_PROC(CreateProgram)();
       GL_PROC(AttachShader)(n.object, shader);
       GL_PROC(LinkProgram)(n.object);
     },
     [](SentNames& n) { DrawWithProgram(n.object, true); }, [](SentNames& n) { ExpectProgramDraws(n.object, true); }},
    {"Renderbuffer",
     [](SentNames& n) {
       GL_PROC(GenRenderbuffersEXT)(1, &n.object);
       GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, n.object);
       GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
       n.texture = BindFramebufferOf(n.object, 0);
       ClearTo(Shade(kSentSeed));
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
     },
     [](SentNames& n) {
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, n.texture);
       ReadPixel(1, 1);
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
     },
     [](SentNames& n) {
       GLuint framebuffer = BindFramebufferOf(n.object, 0);
       EXPECT_PIXEL(1, 1, Shade(kSentSeed)) << "read from the renderbuffer";
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
       GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
     }},
    {"FramebufferTexture",
     [](SentNames& n) {
       n.texture = MakeTextureOf(nullptr);
       n.object = BindFramebufferOf(0, n.texture);
       ClearTo(Shade(kSentSeed));
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
     },
     [](SentNames& n) { DrawTextured(n.texture); },
     [](SentNames& n) { ExpectTextureReads(n.texture, std::vector(16, Packed(Shade(kSentSeed)))); }},
};

/// One kind of object, whose maker sends what it did before its first use by glFinish or by SwapBuffers.
class SentObject : public ManualGlTest, public testing::WithParamInterface<std::tuple<SentObjectCase, bool>> {
 protected:
  void SetUp() override {
    options.privateSettings = std::get<0>(GetParam()).settings;
    open();
  }
};

/// A context, still alone, makes and fills an object, finishes or swaps, and only then uses it for the first time,
/// which may put an upload of it in its stream; before it flushes again, a context on another thread joins its group
/// and reads the object. What filled it was sent, so the newcomer finds it, whatever the first context's stream
/// still holds.
TEST_P(SentObject, ANewcomerOnAnotherThreadSeesItBeforeItsMakerFlushesItsFirstUse) {
  const auto& [row, swaps] = GetParam();
  constexpr int kSide = 8;
  const HDC makerDc = GetDC(createWindow(200, 100, kSide, kSide));
  const HDC newcomerDc = GetDC(createWindow(300, 100, kSide, kSide));
  const HGLRC maker = wglCreateContext(makerDc), newcomer = wglCreateContext(newcomerDc);
  SentNames names;
  TakeTurns(
      [&](const std::function<void()>& handOver) {
        EXPECT_TRUE(wglMakeCurrent(makerDc, maker));
        row.make(names);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "made";
        if (swaps) {
          EXPECT_TRUE(SwapBuffers(makerDc));
        } else {
          glFinish();
        }
        row.firstUse(names);
        // The next calls send the first use on to be done, but nothing to the GPU.
        glColor4f(1, 1, 1, 1);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "first used";
        handOver();
        glFinish();
        wglMakeCurrent(nullptr, nullptr);
      },
      [&] {
        EXPECT_TRUE(wglShareLists(maker, newcomer));
        EXPECT_TRUE(wglMakeCurrent(newcomerDc, newcomer));
        ClearTo(kBlack);
        row.check(names);
        glColor4f(1, 1, 1, 1);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        wglMakeCurrent(nullptr, nullptr);
      });
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC c : {maker, newcomer}) EXPECT_TRUE(wglDeleteContext(c));
}

INSTANTIATE_TEST_SUITE_P(, SentObject, testing::Combine(testing::ValuesIn(kSentObjects), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Swapped" : "Finished");
                         });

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
