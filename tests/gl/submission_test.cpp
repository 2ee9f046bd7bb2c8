// What the application draws arrives, whatever the kernel and the GPU do meanwhile.
#include "support/gl_fixture.h"
#include "support/vertex_path.h"

namespace vek::test {
namespace {

using Submission = GlTest;
constexpr int kSide = 64;

void UsePixelCoordinates() { glOrtho(0, kSide, 0, kSide, -1, 1); }

void Fill(int x, int y, int width, int height, const Color& color) {
  glColor4fv(color.data());
  glRecti(x, y, x + width, y + height);
}

void DrawTexture(int x, int width) {
  glEnable(GL_TEXTURE_2D);
  Fill(x, 0, width, kSide, kWhite);
  glDisable(GL_TEXTURE_2D);
}

void DefineTexture(GLuint name, int side, GLuint rgba) {
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const std::vector<GLuint> texels(side * side, rgba);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

TEST_F(Submission, ManyDrawsAddUpAcrossFullStreams) {
  constexpr int kLayers = 3;
  ClearTo(kBlack);
  UsePixelCoordinates();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  const uint64_t submissions = vekHostCounter("submissions");
  for (int draw = 0; draw < kLayers * kSide * kSide; ++draw) {
    const int layer = draw / (kSide * kSide);
    glColorMask(layer == 0, layer == 1, layer == 2 && draw % 2 == 0, GL_FALSE);
    glDepthFunc(draw % 2 ? GL_LESS : GL_GREATER);
    Fill(draw % kSide, draw / kSide % kSide, 1, 1, {0.25f, 0.5f, 0.75f, 0});
  }
  // An answer comes once every call before it has run, wherever the calls run, and this one flushes nothing: what was
  // submitted by then went because its stream was full.
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_GT(vekHostCounter("submissions"), submissions + 1);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return Color{0.25f, 0.5f, x % 2 ? 0 : 0.75f, 1}; }));
}

TEST_F(Submission, ARepeatedDrawSendsNoStateEvenAfterRedundantCalls) {
  constexpr GLfloat kCorners[] = {-1, -1, 1, -1, 0, 1};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  glInterleavedArrays(GL_V2F, 0, nullptr);
  const auto cost = [](int draws, const std::function<void()>& between) {
    const uint64_t packets = vekHostCounter("packets"), allocations = vekHostCounter("allocationsMade");
    for (int i = 0; i < draws; ++i) between(), glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    return std::pair(vekHostCounter("packets") - packets, vekHostCounter("allocationsMade") - allocations);
  };
  const auto nothing = [] {};
  cost(100, nothing);
  const auto one = cost(1, nothing), many = cost(101, nothing);
  // The predicate, the primitive type, the index type, the instance count and the draw itself.
  EXPECT_LE(many.first - one.first, 100u * 5);
  EXPECT_EQ(many.second, 0u);
  EXPECT_EQ(cost(101, [] { glDisable(GL_BLEND), glDepthFunc(GL_GREATER), glDepthFunc(GL_LESS); }), many);
}

/// With streams run only when the driver waits for them, a glFinish that left anything unsent or unrun would show in
/// the counters and the picture. A frame goes as one stream, whether a finish ends it or a flush and a finish do.
TEST_F(Submission, AFinishSendsTheFrameOnceAndWaitsForAllOfIt) {
  struct Ending {
    const char* name;
    void (*end)();
  };
  constexpr Ending kEndings[] = {
      {"a finish", [] { glFinish(); }},
      {"a flush and a finish", [] { glFlush(), glFinish(); }},
      {"a finish with a state change before it", [] { glEnable(GL_BLEND), glDisable(GL_BLEND), glFinish(); }},
  };
  ClearTo(kBlack);
  UsePixelCoordinates();
  glFinish();
  vekDeferExecution(1);
  int column = 0;
  for (const Ending& ending : kEndings) {
    const uint64_t submissions = vekHostCounter("submissions");
    Fill(column++, 0, 1, kSide, kGreen);
    ending.end();
    EXPECT_EQ(vekHostCounter("submissions") - submissions, 1u) << ending.name;
    EXPECT_EQ(vekHostCounter("pendingSubmissions"), 0u) << ending.name;
  }
  vekDeferExecution(0);
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) { return x < column ? kGreen : kBlack; }));
}

TEST_F(Submission, RefusalsLoseNoDraw) {
  ClearTo(kBlack);
  UsePixelCoordinates();
  int x = 0;
  for (const int answer : {VEK_ANSWER_NOT_TAKEN, VEK_ANSWER_TRY_AGAIN, VEK_ANSWER_DRAWABLE_MOVED}) {
    Fill(x++, 0, 1, kSide, kGreen);
    vekScriptSubmitAnswer(answer);
    glFlush();
  }
  EXPECT_TRUE(Shows(readBuffer(), [&](int column, int) { return column < x ? kGreen : kBlack; }));
}

/// The kernel turns away the stream that puts a new texture's texels in place and draws with it into a framebuffer
/// object and a pbuffer. Only the window's buffers are lost: the texture, the framebuffer object's texture and the
/// pbuffer keep what was drawn, and the window's next frame draws.
TEST_F(Submission, LostBuffersCostOnlyTheWindowsFrame) {
  constexpr int kTarget = 16;
  constexpr GLuint kTexels = 0xFF00FF00, kTexture = 1, kRendered = 2;
  const auto makeCurrent = Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB");
  const int attributes[] = {0};
  const HPBUFFERARB pbuffer =
      Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, kTarget, kTarget, attributes);
  const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
  const auto isLost = [&] {
    int lost = -1;
    Proc<PFNWGLQUERYPBUFFERARBPROC>("wglQueryPbufferARB")(pbuffer, WGL_PBUFFER_LOST_ARB, &lost);
    return lost;
  };
  DefineTexture(kRendered, kTarget, 0xFF0000FF);
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, kRendered, 0);
  ClearTo(kBlack);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  ClearTo(kRed);
  glFinish();

  // Each refused stream in turn: the one that draws to the framebuffer object, and the one that draws to the pbuffer.
  vekScriptSubmitAnswer(VEK_ANSWER_BUFFERS_LOST);
  DefineTexture(kTexture, 4, kTexels);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  glViewport(0, 0, kTarget, kTarget);
  glLoadIdentity();
  glOrtho(0, kTarget, 0, kTarget, -1, 1);
  glBindTexture(GL_TEXTURE_2D, kTexture);
  DrawTexture(0, kTarget / 2);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  glFinish();
  ASSERT_TRUE(makeCurrent(pbufferDc, pbufferDc, context));
  ClearTo(kBlue);
  glFinish();
  vekScriptSubmitAnswer(VEK_ANSWER_BUFFERS_LOST);
  DrawTexture(0, kTarget / 2);
  glFinish();
  EXPECT_TRUE(Shows(ReadPicture(kTarget, kTarget), [](int x, int) { return x < kTarget / 2 ? kGreen : kBlue; }))
      << "the pbuffer";
  EXPECT_EQ(isLost(), FALSE);
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  std::vector<GLuint> back(4 * 4);
  glBindTexture(GL_TEXTURE_2D, kTexture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, std::vector<GLuint>(back.size(), kTexels)) << "the texture";
  back.assign(kTarget * kTarget, 0);
  glBindTexture(GL_TEXTURE_2D, kRendered);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  for (int i = 0; i < kTarget * kTarget; ++i)
    ASSERT_EQ(back[i], i % kTarget < kTarget / 2 ? kTexels : 0xFF000000) << "the framebuffer object's texture, " << i;

  // The window's frame, with a texture that it is the first to use.
  constexpr GLuint kFirstUsedByTheWindow = 3;
  glViewport(0, 0, kSide, kSide);
  glLoadIdentity();
  UsePixelCoordinates();
  ClearTo(kBlack);
  DefineTexture(kFirstUsedByTheWindow, 4, kTexels);
  glFinish();
  vekScriptSubmitAnswer(VEK_ANSWER_BUFFERS_LOST);
  DrawTexture(0, kSide);
  SwapBuffers(dc);
  ClearTo(kBlue);
  DrawTexture(0, kSide / 2);
  SwapBuffers(dc);
  EXPECT_TRUE(Shows(readScreen(), [](int x, int) { return x < kSide / 2 ? kGreen : kBlue; }));
  back.assign(4 * 4, 0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, std::vector<GLuint>(back.size(), kTexels)) << "the texture that the window used first";
  EXPECT_TRUE(Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer));
}

using ShadowedSubmission = ManualGlTest;

TEST_F(ShadowedSubmission, FramesAreRightAfterMemoryHasMoved) {
  options.privateSettings = "<HWStateShadow>1</HWStateShadow>";
  open();
  UsePixelCoordinates();
  DefineTexture(1, 16, 0xFF00FF00);
  DrawTexture(0, kSide);
  glFinish();
  ClearTo(kRed);
  vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
  SwapBuffers(dc);

  ClearTo(kBlue);
  DrawTexture(0, 32);
  SwapBuffers(dc);
  glFinish();
  EXPECT_TRUE(Shows(readScreen(), [](int x, int) { return x < 32 ? kGreen : kBlue; }));
}

TEST_F(Submission, RewritingLeavesEarlierDrawsAloneOnALateGpu) {
  vekDeferExecution(1);
  ClearTo(kBlack);
  UsePixelCoordinates();
  DefineTexture(1, 1, 0xFF0000FF);
  DrawTexture(0, 16);
  const GLuint green = 0xFF00FF00;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &green);
  DrawTexture(16, 16);

  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, 8 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const float x : {32, 48}) {
    const float corners[] = {x, 0, x + 16, 0, x + 16, kSide, x, kSide};
    GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, sizeof corners, corners);
    glColor4fv((x == 32 ? kBlue : kWhite).data());
    glDrawArrays(GL_QUADS, 0, 4);
  }
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return std::array{kRed, kGreen, kBlue, kWhite}[x / 16]; }));
}

// Each draw takes a block of its own from client arrays too large to share one. On a prompt GPU a block is filled
// again where it lies; on a late one, the draws that wait must still find their own vertices.
TEST_F(Submission, LargeClientArrayDrawsKeepTheirOwnVertices) {
  constexpr int kVertices = 60'000;
  UsePixelCoordinates();
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const int late : {1, 0}) {
    vekDeferExecution(late);
    ClearTo(kBlack);
    for (const int column : {0, 1, 2, 3}) {
      // One quad, and then quads of a single point, which draw nothing.
      const float x = 16.0f * column;
      std::vector<float> vertices(4 * kVertices, 0);
      for (int i = 0; i < kVertices; ++i) vertices[4 * i + 3] = 1;
      const float quad[] = {x, 0, x + 16, 0, x + 16, kSide, x, kSide};
      for (int i = 0; i < 4; ++i) std::copy_n(quad + 2 * i, 2, vertices.begin() + 4 * i);
      glVertexPointer(4, GL_FLOAT, 0, vertices.data());
      glColor4fv(std::array{kRed, kGreen, kBlue, kWhite}[column].data());
      glDrawArrays(GL_QUADS, 0, kVertices);
      std::fill(vertices.begin(), vertices.end(), 0.0f);
    }
    EXPECT_TRUE(Shows(readBuffer(),
                      [](int x, int) {
                        return std::array{kRed, kGreen, kBlue, kWhite}[x / 16];
                      }))
        << "late GPU " << late;
  }
  vekDeferExecution(0);
}

TEST_F(Submission, TexturesComeBackIntactWhenMemoryIsShort) {
  constexpr int kTextures = 8, kTextureSide = 256;
  constexpr uint64_t kTextureBytes = kTextureSide * kTextureSide * 4;
  // Where buffers live in the process's heap, the budget does not cover them.
  const bool buffersTakeKernelMemory = BuffersTakeKernelMemory();
  ClearTo(kBlack);
  UsePixelCoordinates();
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + 3 * kTextureBytes,
                     vekHostCounter("systemBytesInUse") + 8 * kTextureBytes);
  for (int name = 1; name <= kTextures; ++name) DefineTexture(name, kTextureSide, 0xFF000000 + 30 * name);
  for (int round = 0; round < 2; ++round) {
    for (int name = 1; name <= kTextures; ++name) {
      glBindTexture(GL_TEXTURE_2D, name);
      DrawTexture(8 * (name - 1), 8);
    }
  }
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return Color{30 * (x / 8 + 1) / 255.0f, 0, 0, 1}; }));

  if (!buffersTakeKernelMemory) return;
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, 1 << 28, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
}

// An image many times the size of the staging area, with plenty of memory and then with very little left above what is
// in use: each arrives whole, in the texture and on the screen, or its upload reports GL_OUT_OF_MEMORY.
TEST_F(Submission, LargeUploadsArriveWholeOrRunOutOfMemory) {
  constexpr int kTextureSide = 512;
  std::vector<GLuint> texels(kTextureSide * kTextureSide);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000 | static_cast<GLuint>(i * 2654435761u >> 8);
  UsePixelCoordinates();
  const struct {
    const char* name;
    uint64_t spare;
  } kBudgets[] = {{"ample", uint64_t{1} << 30}, {"tight", 64 << 10}, {"none", 0}};
  bool ranOut = false;
  for (const auto& budget : kBudgets) {
    glFinish();
    vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + budget.spare,
                       vekHostCounter("systemBytesInUse") + budget.spare);
    DefineTexture(1, kTextureSide, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTextureSide, kTextureSide, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ClearTo(kBlack);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (const auto& [s, t] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
      glTexCoord2i(s, t), glVertex2i(s * kSide, t * kSide);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    const Picture drawn = readBuffer();
    const GLenum drawError = glGetError();
    std::vector<GLuint> back(texels.size());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    const GLenum readError = glGetError();
    ranOut |= drawError == GL_OUT_OF_MEMORY || readError == GL_OUT_OF_MEMORY;
    if (drawError != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(drawError, GLenum{GL_NO_ERROR}) << budget.name;
      // Each pixel shows the texel at the centre of its 8 x 8 block.
      EXPECT_TRUE(Shows(drawn, [&](int x, int y) {
        const GLuint texel = texels[(8 * y + 4) * kTextureSide + 8 * x + 4];
        return Color{(texel & 0xFF) / 255.0f, (texel >> 8 & 0xFF) / 255.0f, (texel >> 16 & 0xFF) / 255.0f, 1};
      })) << budget.name;
    }
    if (readError != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(readError, GLenum{GL_NO_ERROR}) << budget.name;
      const auto wrong = std::mismatch(back.begin(), back.end(), texels.begin());
      EXPECT_TRUE(wrong.first == back.end()) << budget.name << ": texel " << wrong.first - back.begin() << " of "
                                             << back.size() << " is " << std::hex << *wrong.first;
    }
  }
  EXPECT_TRUE(ranOut);
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
}

/// On a chip whose layer tells state from work, a change of target splits a stream only where it holds work for the
/// old target: the state sent after a flush goes with the next draws.
class SubmissionOnYolt : public Submission {
 protected:
  SubmissionOnYolt() { options.adapter = "yolt"; }
};

/// A swap sends the frame's draws, if a finish has not, and its copy to the screen, and the next frame starts no
/// stream of state alone; each swap shows its own frame.
TEST_F(SubmissionOnYolt, ASwapAddsOnlyItsCopyToTheFrame) {
  struct Frame {
    const char* name;
    bool finishes;
  };
  constexpr Frame kFrames[] = {{"a swap after a finish", true}, {"a swap alone", false}};
  constexpr Color kColors[] = {kRed, kGreen, kBlue};
  UsePixelCoordinates();
  for (const Frame& frame : kFrames) {
    const auto draw = [&](const Color& color, bool swaps) {
      Fill(0, 0, kSide, kSide, color);
      if (frame.finishes) glFinish();
      if (swaps) SwapBuffers(dc);
    };
    // The first swap of the window may make its screen surfaces.
    draw(kWhite, true);
    const uint64_t swapped = CounterDuring("submissions", [&] {
      for (const Color& color : kColors) {
        draw(color, true);
        EXPECT_TRUE(Shows(readScreen(), [&](int, int) { return color; })) << frame.name;
      }
    });
    EXPECT_LE(swapped, 2 * std::size(kColors)) << frame.name;
  }
}

}  // namespace
}  // namespace vek::test
