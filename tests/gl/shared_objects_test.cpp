#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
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

uint32_t Packed(const Color& c) {
  const auto byte = [](float value) { return uint32_t(value * 255 + 0.5f); };
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | byte(c[3]) << 24;
}

uint32_t PackedShade(int n) { return Packed(Shade(n)); }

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

void FillLevel(int level, int side, GLenum internalFormat, const Color& color) {
  const std::vector<uint32_t> texels(side * side, Packed(color));
  glTexImage2D(GL_TEXTURE_2D, level, internalFormat, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

constexpr Color kOld = {1, 0, 0, 1}, kNew = {0, 1, 1, 1};

/// A texture of kSide texels in kOld, bound. With a level to sample, it has every level and samples that one alone.
GLuint MakeTexture(int sampledLevel, GLenum internalFormat = GL_RGBA8) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const bool mipmapped = sampledLevel >= 0;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, mipmapped ? float(sampledLevel) : 0);
  for (int level = 0; kSide >> level && (level == 0 || mipmapped); ++level)
    FillLevel(level, kSide >> level, internalFormat, kOld);
  return texture;
}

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
    const GLuint texture = MakeTexture(way.mipmapped ? 3 : -1);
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

/// A context that has named objects of its own is not joined to another, whatever kind they are, so that none of its
/// names comes to stand for the other's object.
TEST_F(Sharing, AContextWithNamesOfItsOwnKeepsThem) {
  const struct {
    const char* kind;
    std::function<GLuint()> make;
    std::function<GLboolean(GLuint)> isObject;
  } kKinds[] = {
      {"texture",
       [] {
         glBindTexture(GL_TEXTURE_2D, 1);
         return 1u;
       },
       glIsTexture},
      {"buffer",
       [] {
         GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
         return 1u;
       },
       GL_PROC(IsBuffer)},
      {"ARB program",
       [] {
         GLuint name = 0;
         GL_PROC(GenProgramsARB)(1, &name);
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, name);
         return name;
       },
       GL_PROC(IsProgramARB)},
      {"GLSL program", [] { return GL_PROC(CreateProgram)(); }, GL_PROC(IsProgram)},
  };
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.kind);
    const HGLRC joining = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, joining));
    const GLuint name = kind.make();
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    SetLastError(0);
    EXPECT_FALSE(wglShareLists(context, joining));
    EXPECT_EQ(GetLastError(), unsigned{ERROR_BUSY});
    ASSERT_TRUE(wglMakeCurrent(dc, joining));
    EXPECT_TRUE(kind.isObject(name));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(joining));
  }
}

/// A thread of its own with a context current on it that shares the fixture's lists: `run` does work there and waits
/// for it, so each side's calls follow the other's as an application's own sync orders them.
class OtherThread {
 public:
  OtherThread(HDC dc, HGLRC lists) : dc_(dc), context_(wglCreateContext(dc)) {
    EXPECT_TRUE(wglShareLists(lists, context_));
    thread_ = std::thread([this] { loop(); });
    run([] { glViewport(0, 0, 16, 16); });
  }
  ~OtherThread() {
    run([] { EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}); });
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    EXPECT_TRUE(wglDeleteContext(context_));
  }

  void run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    work_ = work;
    wake_.notify_all();
    wake_.wait(lock, [&] { return !work_; });
  }

 private:
  void loop() {
    EXPECT_TRUE(wglMakeCurrent(dc_, context_));
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || work_; });
      if (stop_) break;
      work_();
      work_ = nullptr;
      wake_.notify_all();
    }
    wglMakeCurrent(nullptr, nullptr);
  }

  HDC dc_;
  HGLRC context_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> work_;
  bool stop_ = false;
};

void SubImage(int side) {
  const std::vector<uint32_t> texels(side * side, Packed(kNew));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

/// A way for the fixture's context to give a texture that the other context keeps bound new texels.
struct TextureChange {
  const char* name;
  void (*change)();
  /// The texture has every level, and level 2 is sampled.
  bool mipmapped = false;
  GLenum internalFormat = GL_RGBA8;
  /// The change defines the images anew: the other context takes them when it binds the texture again. A change of
  /// the images' texels reaches it at once.
  bool redefines = false;
};

const TextureChange kTextureChanges[] = {
    {"glTexSubImage2D", [] { SubImage(kSide); }},
    {"glTexSubImage2D of a compressed image", [] { SubImage(kSide); }, false, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
    {"glCopyTexSubImage2D",
     [] {
       ClearTo(kNew);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide, kSide);
     }},
    {"glGenerateMipmapEXT",
     [] {
       SubImage(kSide);
       GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
     },
     true},
    {"GL_GENERATE_MIPMAP",
     [] {
       glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
       SubImage(kSide);
     },
     true},
    {"glTexImage2D of the same size", [] { FillLevel(0, kSide, GL_RGBA8, kNew); }, false, GL_RGBA8, true},
    {"glTexImage2D of a new size", [] { FillLevel(0, kSide * 2, GL_RGBA8, kNew); }, false, GL_RGBA8, true},
    {"glTexImage2D of a new size, mipmapped",
     [] {
       for (int level = 0; kSide * 2 >> level; ++level) FillLevel(level, kSide * 2 >> level, GL_RGBA8, kNew);
     },
     true, GL_RGBA8, true},
};

/// Each change of the table, made by the current context while `other` keeps the texture bound.
void ExpectTheTextureKeptBoundSamplesItsNewTexels(OtherThread& other) {
  for (const TextureChange& way : kTextureChanges) {
    const GLuint texture = MakeTexture(way.mipmapped ? 2 : -1, way.internalFormat);
    glFinish();
    Color before{}, after{};
    other.run([&] {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, texture);
      TexturedSquare();
      before = ReadPixel(8, 8);
    });
    way.change();
    glFinish();
    other.run([&] {
      if (way.redefines) glBindTexture(GL_TEXTURE_2D, texture);
      TexturedSquare();
      after = ReadPixel(8, 8);
      glBindTexture(GL_TEXTURE_2D, 0);
    });
    EXPECT_TRUE(IsColor(before, kOld)) << way.name;
    EXPECT_TRUE(IsColor(after, kNew)) << way.name;
    glDeleteTextures(1, &texture);
  }
}

TEST_F(Sharing, ATextureKeptBoundElsewhereSamplesTheTexelsThatItWasGiven) {
  OtherThread other(GetDC(createWindow(200, 0, 16, 16)), context);
  ExpectTheTextureKeptBoundSamplesItsNewTexels(other);
}

/// Where the driver stores the textures that lose little by it in a compressed format.
class RecompressedSharing : public GlTest {
 protected:
  RecompressedSharing() { options.privateSettings = "<RecompressTextures>1</RecompressTextures>"; }
};

// A compressed copy of a texture is given up at its first change, and the images of the old format would stay in the
// storage that the other context samples.
TEST_F(RecompressedSharing, ATextureKeptBoundElsewhereSamplesTheTexelsThatItWasGiven) {
  OtherThread other(GetDC(createWindow(200, 0, 16, 16)), context);
  ExpectTheTextureKeptBoundSamplesItsNewTexels(other);
}

// Another context redefines, at a new size, the texture that a framebuffer object of this one draws into: bound again,
// the object draws into the new image, which the other context then samples.
TEST_F(Sharing, AFramebufferBoundAgainDrawsIntoTheImageThatAnotherContextRedefined) {
  OtherThread other(GetDC(createWindow(200, 0, 16, 16)), context);
  const GLuint texture = MakeTexture(-1);
  GLuint framebuffer = 0;
  glFinish();
  Color drawn{};
  other.run([&] {
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, kSide, kSide);
    ClearTo(kGreen);
    glFinish();
  });
  FillLevel(0, kSide * 2, GL_RGBA8, kOld);
  glFinish();
  other.run([&] {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    glViewport(0, 0, kSide * 2, kSide * 2);
    ClearTo(kBlue);
    glFinish();
    drawn = ReadPixel(kSide + 4, kSide + 4);
  });
  EXPECT_TRUE(IsColor(drawn, kBlue));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glViewport(0, 0, 16, 16);
  TexturedSquare();
  EXPECT_PIXEL(8, 8, kBlue);
  other.run([&] {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  });
  glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace vek::test
namespace vek::test {
namespace {

/// What the other context maps while this one draws, and when this one's arrays last changed.
struct MappingCase {
  const char* name;
  GLenum target;
  /// This context draws once before the other maps the buffer, and sets its arrays again only after that.
  bool drawsBefore;
};

constexpr MappingCase kMappingCases[] = {
    {"the vertex buffer, drawn from before", GL_ARRAY_BUFFER, true},
    {"the vertex buffer, arrays set while it is mapped", GL_ARRAY_BUFFER, false},
    {"the index buffer, drawn from before", GL_ELEMENT_ARRAY_BUFFER, true},
};

// GL refuses a draw that reads a buffer while it is mapped, whichever context mapped it, and draws again once it is
// unmapped. Over several frames, so that the capture cache records the draws and replays them.
TEST_F(Sharing, ADrawFromABufferThatAnotherContextMappedIsRefusedUntilItIsUnmapped) {
  OtherThread other(GetDC(createWindow(200, 0, 16, 16)), context);
  const float square[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  const uint16_t indices[] = {0, 1, 2, 3};
  glViewport(0, 0, 16, 16);
  glColor3f(0, 1, 0);
  for (const MappingCase& c : kMappingCases) {
    GLuint buffers[2] = {};
    GL_PROC(GenBuffers)(2, buffers);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffers[0]);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof square, square, GL_STATIC_DRAW);
    GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    const GLuint mapped = c.target == GL_ARRAY_BUFFER ? buffers[0] : buffers[1];
    const auto setArrays = [] {
      glVertexPointer(2, GL_FLOAT, 0, nullptr);
      glEnableClientState(GL_VERTEX_ARRAY);
    };
    const auto drawn = [&](GLenum expected, const char* when) {
      for (const bool elements : {false, true}) {
        ClearTo(kBlack);
        if (elements)
          glDrawElements(GL_QUADS, 4, GL_UNSIGNED_SHORT, nullptr);
        else
          glDrawArrays(GL_QUADS, 0, 4);
        const bool reads = elements || c.target == GL_ARRAY_BUFFER;
        const GLenum error = reads ? expected : GLenum{GL_NO_ERROR};
        EXPECT_EQ(glGetError(), error) << c.name << ", " << (elements ? "glDrawElements " : "glDrawArrays ") << when;
        EXPECT_PIXEL(8, 8, error == GL_NO_ERROR ? kGreen : kBlack) << c.name << ", " << when;
      }
    };
    if (c.drawsBefore) setArrays();
    for (int frame = 0; frame < 4; ++frame) {
      if (c.drawsBefore || frame > 0) drawn(GL_NO_ERROR, "before the map");
      other.run([&] {
        GL_PROC(BindBuffer)(c.target, mapped);
        EXPECT_NE(GL_PROC(MapBuffer)(c.target, GL_WRITE_ONLY), nullptr);
      });
      if (!c.drawsBefore && frame == 0) setArrays();
      drawn(GL_INVALID_OPERATION, "while it is mapped");
      other.run([&] { EXPECT_TRUE(GL_PROC(UnmapBuffer)(c.target)); });
      drawn(GL_NO_ERROR, "after the unmap");
      SwapBuffers(dc);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    GL_PROC(DeleteBuffers)(2, buffers);
  }
}

/// A program of one fragment shader, linked; the shader goes with the program.
GLuint FragmentProgram(const char* source) {
  const GLuint shader = GL_PROC(CreateShader)(GL_FRAGMENT_SHADER);
  GL_PROC(ShaderSource)(shader, 1, &source, nullptr);
  GL_PROC(CompileShader)(shader);
  const GLuint program = GL_PROC(CreateProgram)();
  GL_PROC(AttachShader)(program, shader);
  GL_PROC(LinkProgram)(program);
  GL_PROC(DeleteShader)(shader);
  return program;
}

/// Another context deletes the program and the texture that this one has in use: both live on here until this context
/// lets them go, its draws still run the program on the texels, and the program's name still answers here.
TEST_F(Sharing, AProgramAndTextureDeletedElsewhereDrawOnWhileInUse) {
  OtherThread other(GetDC(createWindow(200, 0, 16, 16)), context);
  const Color texel = Shade(3);
  GLuint texture = 0, program = 0;
  other.run([&] {
    const std::vector<uint32_t> texels(4, Packed(texel));
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    program = FragmentProgram(
        "uniform sampler2D t; uniform vec4 k;\n"
        "void main() { gl_FragColor = texture2D(t, gl_TexCoord[0].xy) * k; }\n");
    glFinish();
  });
  GL_PROC(UseProgram)(program);
  glBindTexture(GL_TEXTURE_2D, texture);
  const auto draw = [&] {
    GL_PROC(Uniform4f)(GL_PROC(GetUniformLocation)(program, "k"), 1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    TexturedSquare();
    return ReadPixel(4, 4);
  };
  EXPECT_TRUE(IsColor(draw(), texel)) << "before the delete";
  // Bound again just before the other thread deletes them, with nothing here waiting for the bind to take effect.
  GL_PROC(UseProgram)(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  GL_PROC(UseProgram)(program);
  glBindTexture(GL_TEXTURE_2D, texture);
  other.run([&] {
    glDeleteTextures(1, &texture);
    GL_PROC(DeleteProgram)(program);
    glFinish();
  });
  EXPECT_TRUE(IsColor(draw(), texel)) << "after the delete";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  GL_PROC(UseProgram)(0);
  EXPECT_FALSE(GL_PROC(IsProgram)(program)) << "once let go";
}

}  // namespace
}  // namespace vek::test
