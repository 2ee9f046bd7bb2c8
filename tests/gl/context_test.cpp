#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "context/table/driver_exports.h"
#include "renderer_test.h"
#include "support/gl_fixture.h"
#include "support/own_process.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

using Context = GlTest;
using Loading = ManualGlTest;

GLint Get(GLenum name, int index = 0) {
  GLint values[4] = {-1, -1, -1, -1};
  glGetIntegerv(name, values);
  return values[index];
}

TEST_F(Context, AnswersAndKeepsItsOwnState) {
  // It counts the kernel contexts that loading the driver opened, which only a process of its own still shows.
  if (SharesItsProcess()) return runInNewProcess();
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).starts_with("2.1.7660"));
  EXPECT_EQ(Get(GL_VIEWPORT, 2), options.width);
  EXPECT_EQ(Get(GL_DRAW_BUFFER), GL_BACK);
  EXPECT_EQ(Get(GL_DEPTH_BITS), 24);
  const uint64_t atLoad = vekHostCounter("liveContexts");
  glDepthFunc(GL_GREATER);
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  EXPECT_EQ(buffer, 1u);

  const HGLRC second = wglCreateContext(dc);
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_GREATER) << "creating a context leaves the current one in place";
  ASSERT_TRUE(wglMakeCurrent(GetDC(createWindow(200, 0, 20, 10)), second));
  // Each opens a kernel context for every engine that the chip streams commands to.
  const uint64_t perContext = vekHostCounter("liveContexts") - atLoad;
  EXPECT_EQ(atLoad, 2 * perContext) << "the window is on the display that was opened at load";
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_LESS);
  EXPECT_EQ(Get(GL_VIEWPORT, 3), 10);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(wglDeleteContext(second));
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_GREATER) << "so does deleting one";
}

TEST_F(Context, SharedObjectsDrawAfterTheirMakerHasGone) {
  const HGLRC maker = wglCreateContext(dc), used = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, maker));
  ASSERT_TRUE(wglMakeCurrent(dc, used));
  glBindTexture(GL_TEXTURE_2D, 9);

  ASSERT_TRUE(wglMakeCurrent(dc, maker));
  const float square[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof(square), square, GL_STATIC_DRAW);
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, kGreen.data());

  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_FALSE(wglShareLists(context, used));
  ASSERT_TRUE(wglDeleteContext(maker));
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindTexture(GL_TEXTURE_2D, 1);
  glEnable(GL_TEXTURE_2D);
  glDrawArrays(GL_QUADS, 0, 4);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  EXPECT_TRUE(wglDeleteContext(used));
}

/// The four commands that manage the names of one kind of object, and where its names stop indexing an array.
struct NameKind {
  const char* name;
  void (*generate)(GLsizei, GLuint*);
  void (*bind)(GLuint);
  void (*remove)(GLsizei, const GLuint*);
  GLboolean (*isObject)(GLuint);
  GLuint directLimit;
};

TEST_F(Context, NamesFollowAModelAcrossTheDirectLimit) {
  static const auto bindBuffer = GL_PROC(BindBuffer);
  static const auto bindRenderbuffer = GL_PROC(BindRenderbufferEXT);
  static const auto bindFramebuffer = GL_PROC(BindFramebufferEXT);
  const NameKind kinds[] = {
      {"texture", glGenTextures, [](GLuint name) { glBindTexture(GL_TEXTURE_2D, name); }, glDeleteTextures, glIsTexture,
       2048},
      {"buffer", GL_PROC(GenBuffers), [](GLuint name) { bindBuffer(GL_ARRAY_BUFFER, name); }, GL_PROC(DeleteBuffers),
       GL_PROC(IsBuffer), 4096},
      {"renderbuffer", GL_PROC(GenRenderbuffersEXT), [](GLuint name) { bindRenderbuffer(GL_RENDERBUFFER_EXT, name); },
       GL_PROC(DeleteRenderbuffersEXT), GL_PROC(IsRenderbufferEXT), 32},
      {"framebuffer", GL_PROC(GenFramebuffersEXT), [](GLuint name) { bindFramebuffer(GL_FRAMEBUFFER_EXT, name); },
       GL_PROC(DeleteFramebuffersEXT), GL_PROC(IsFramebufferEXT), 16},
  };
  std::mt19937 random(11);
  for (const NameKind& kind : kinds) {
    // Names that glGen may not hand out, and those of objects: a generated name has no object until it is bound.
    std::set<GLuint> reserved, objects;
    const GLuint highest = kind.directLimit * 3 / 2;
    const auto agrees = [&](GLuint name) { return bool(kind.isObject(name)) == objects.contains(name); };
    for (int step = 0; step < 3000; ++step) {
      const GLuint name = 1 + random() % highest;
      switch (random() % 4) {
        case 0: {
          GLuint names[3] = {};
          const GLsizei count = 1 + random() % 3;
          kind.generate(count, names);
          for (GLsizei i = 0; i < count; ++i) ASSERT_TRUE(reserved.insert(names[i]).second) << kind.name << step;
          break;
        }
        case 1:
        case 2:
          kind.bind(name);
          reserved.insert(name), objects.insert(name);
          break;
        default: kind.remove(1, &name); reserved.erase(name), objects.erase(name);
      }
      ASSERT_TRUE(agrees(name)) << kind.name << " " << name << " at step " << step;
      if (step % 500 != 499) continue;
      for (GLuint each = 1; each <= highest + 16; ++each) ASSERT_TRUE(agrees(each)) << kind.name << " " << each;
    }
    kind.bind(0);
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(Context, EveryGenAndDeleteRefusesANegativeCount) {
  const struct {
    const char* name;
    void (*generate)(GLsizei, GLuint*);
    void (*remove)(GLsizei, const GLuint*);
  } kKinds[] = {
      {"texture", glGenTextures, glDeleteTextures},
      {"buffer", GL_PROC(GenBuffers), GL_PROC(DeleteBuffers)},
      {"query", GL_PROC(GenQueries), GL_PROC(DeleteQueries)},
      {"assembly program", GL_PROC(GenProgramsARB), GL_PROC(DeleteProgramsARB)},
      {"renderbuffer", GL_PROC(GenRenderbuffersEXT), GL_PROC(DeleteRenderbuffersEXT)},
      {"framebuffer", GL_PROC(GenFramebuffersEXT), GL_PROC(DeleteFramebuffersEXT)},
      {"performance monitor", GL_PROC(GenPerfMonitorsQEL), GL_PROC(DeletePerfMonitorsQEL)},
  };
  for (const auto& kind : kKinds) {
    GLuint names[2] = {7, 7};
    kind.generate(-1, names);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE}) << "glGen of " << kind.name;
    EXPECT_EQ(names[0], 7u) << kind.name;
    kind.generate(2, names);
    kind.remove(-2, names);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE}) << "glDelete of " << kind.name;
    kind.remove(2, names);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << kind.name;
  }
}

TEST_F(Context, CopyingTakesOnlyTheMaskedGroups) {
  glDepthFunc(GL_GREATER);
  glShadeModel(GL_FLAT);
  glLineWidth(3);
  glLogicOp(GL_INVERT);
  // Each value that the source changed, its default, and the group that holds it.
  const struct {
    GLenum name;
    GLint changed, initial;
    GLbitfield group;
  } values[] = {{GL_DEPTH_FUNC, GL_GREATER, GL_LESS, GL_DEPTH_BUFFER_BIT},
                {GL_SHADE_MODEL, GL_FLAT, GL_SMOOTH, GL_LIGHTING_BIT},
                {GL_LINE_WIDTH, 3, 1, GL_LINE_BIT},
                {GL_LOGIC_OP_MODE, GL_INVERT, GL_COPY, GL_COLOR_BUFFER_BIT}};
  for (const GLbitfield mask : {GLbitfield{GL_DEPTH_BUFFER_BIT}, GLbitfield{GL_LINE_BIT | GL_COLOR_BUFFER_BIT},
                                GLbitfield{GL_ALL_ATTRIB_BITS}}) {
    const HGLRC copy = wglCreateContext(dc);
    ASSERT_TRUE(wglCopyContext(context, copy, mask));
    ASSERT_TRUE(wglMakeCurrent(dc, copy));
    for (const auto& value : values)
      EXPECT_EQ(Get(value.name), value.group & mask ? value.changed : value.initial) << value.name << " " << mask;
    EXPECT_FALSE(wglCopyContext(context, copy, mask)) << "a current context takes no copy";
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    wglDeleteContext(copy);
  }
}

// A copy reads the source's state and settles what it has pending, which would race with the calls of a thread that
// has the source current.
TEST_F(Context, CopyingFromAContextCurrentOnAnotherThreadIsRefusedUntilItIsReleased) {
  const HGLRC source = wglCreateContext(dc), destination = wglCreateContext(dc);
  std::mutex mutex;
  std::condition_variable changed;
  int stage = 0;
  const auto advance = [&](int to) {
    {
      const std::lock_guard lock(mutex);
      stage = to;
    }
    changed.notify_all();
  };
  const auto await = [&](int at) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stage >= at; });
  };
  std::thread drawing([&] {
    ASSERT_TRUE(wglMakeCurrent(dc, source));
    glDepthFunc(GL_GREATER);
    advance(1);
    await(2);
    wglMakeCurrent(nullptr, nullptr);
    advance(3);
  });
  await(1);
  SetLastError(0);
  EXPECT_FALSE(wglCopyContext(source, destination, GL_ALL_ATTRIB_BITS));
  EXPECT_EQ(GetLastError(), 170u);
  advance(2);
  await(3);
  drawing.join();
  EXPECT_TRUE(wglCopyContext(source, destination, GL_ALL_ATTRIB_BITS));
  ASSERT_TRUE(wglMakeCurrent(dc, destination));
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_GREATER);
  ASSERT_TRUE(wglMakeCurrent(dc, source)) << "the copy let go of its source";
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(source);
  wglDeleteContext(destination);
}

TEST_F(Context, IsCurrentOnOneThreadAtATime) {
  std::thread([&] { EXPECT_FALSE(wglMakeCurrent(dc, context)); }).join();
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  std::thread([&] {
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    glDepthFunc(GL_ALWAYS);
  }).join();
  ASSERT_TRUE(wglMakeCurrent(dc, context)) << "a thread that ends lets go of its context";
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_ALWAYS);
}

/// Rounds of objects that one thread makes and another draws, handed over in order.
class Handover {
 public:
  void offer(int round) {
    change([&] { offered_ = round; });
  }
  void finish(int round) {
    change([&] { finished_ = round; });
  }
  void awaitOffer(int round) {
    await([&] { return offered_ >= round; });
  }
  void awaitFinish(int round) {
    await([&] { return finished_ >= round; });
  }

 private:
  template <class Change>
  void change(Change apply) {
    {
      const std::lock_guard lock(mutex_);
      apply();
    }
    changed_.notify_all();
  }
  template <class Done>
  void await(Done done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int offered_ = -1, finished_ = -1;
};

GLuint BuildSharedProgram() {
  const char* const sources[] = {"void main() { gl_Position = gl_Vertex; }",
                                 "uniform sampler2D image; uniform vec4 tint;"
                                 "void main() { gl_FragColor = texture2D(image, vec2(0.5)) * tint; }"};
  const GLuint program = GL_PROC(CreateProgram)();
  for (const GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    const GLuint shader = GL_PROC(CreateShader)(stage);
    GL_PROC(ShaderSource)(shader, 1, &sources[stage == GL_FRAGMENT_SHADER], nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
  }
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform4f)(GL_PROC(GetUniformLocation)(program, "tint"), 1, 1, 1, 1);
  return program;
}

/// Round r's texture holds this colour, exact in eight bits.
Color RoundColor(int round) {
  return {static_cast<float>(round * 37 % 256) / 255, static_cast<float>(255 - round * 11 % 256) / 255,
          static_cast<float>(round % 2), 1};
}

/// Draws the bound program over the whole target, from the square in buffer `name`.
void DrawSquare(GLuint name) {
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindTexture(GL_TEXTURE_2D, name);
  glDrawArrays(GL_QUADS, 0, 4);
}

// Each round, the making thread makes a texture and a buffer, the drawing thread draws with them in its own context and
// the shared program, and the maker deletes what the other has done with while it goes on drawing with it too.
TEST_F(Context, TwoThreadsShareObjectsCleanly) {
  constexpr int kRounds = 16;
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const GLuint program = BuildSharedProgram();
  const HDC otherDc = GetDC(createWindow(200, 0, 8, 8));
  Handover handover;

  std::thread drawing([&] {
    ASSERT_TRUE(wglMakeCurrent(otherDc, other));
    GL_PROC(UseProgram)(program);
    for (int round = 0; round < kRounds; ++round) {
      handover.awaitOffer(round);
      DrawSquare(1 + round);
      EXPECT_PIXEL(4, 4, RoundColor(round)) << round;
      handover.finish(round);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  });

  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  for (int round = 0; round < kRounds; ++round) {
    const GLuint name = 1 + round;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, RoundColor(round).data());
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kSquare, kSquare, GL_STATIC_DRAW);
    glFinish();
    handover.offer(round);

    DrawSquare(name);
    EXPECT_PIXEL(32, 32, RoundColor(round)) << round;
    if (round < 2) continue;
    handover.awaitFinish(round - 2);
    const GLuint done = name - 2;
    glDeleteTextures(1, &done);
    GL_PROC(DeleteBuffers)(1, &done);
  }
  drawing.join();
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_TRUE(glIsTexture(kRounds) && !glIsTexture(kRounds - 2));
}

/// What one thread does to a shared object while another has recorded, and not yet sent, a draw that uses it.
enum class Change { DeleteTexture, RelinkProgram, ShrinkRenderedTexture, NewBufferStorage, SameSizeBufferData };

/// Draws the bound program over the whole target from buffer `buffer`, sampling `texture`, and lets go of both.
void DrawSquareAndUnbind(GLuint texture, GLuint buffer) {
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_QUADS, 0, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
}

/// The drawing thread records a draw and stops short of sending it; the main thread then deletes, relinks or gives new
/// storage to what the draw used (of another size, or of the same size, which a buffer could otherwise take in place),
/// and finishes; only then does the drawing thread send its stream. The memory that the stream names must still be
/// there, and the draw shows the old object.
TEST_F(Context, AThreadThatChangesWhatAnotherHasRecordedLeavesItsPixels) {
  constexpr Change kChanges[] = {Change::DeleteTexture, Change::RelinkProgram, Change::ShrinkRenderedTexture,
                                 Change::NewBufferStorage, Change::SameSizeBufferData};
  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  constexpr float kNothing[16] = {};
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const GLuint relinked = BuildSharedProgram();
  const GLuint program = BuildSharedProgram();
  const HDC otherDc = GetDC(createWindow(200, 0, 8, 8));
  for (GLuint i = 0; i < std::size(kChanges); ++i) {
    glBindTexture(GL_TEXTURE_2D, 10 + i);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, RoundColor(int(i)).data());
    glBindTexture(GL_TEXTURE_2D, 20 + i);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 10 + i);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kSquare, kSquare, GL_STATIC_DRAW);
  }
  glFinish();
  Handover handover;

  std::thread drawing([&] {
    ASSERT_TRUE(wglMakeCurrent(otherDc, other));
    for (GLuint i = 0; i < std::size(kChanges); ++i) {
      handover.awaitOffer(2 * int(i));
      GL_PROC(UseProgram)(kChanges[i] == Change::RelinkProgram ? relinked : program);
      if (kChanges[i] == Change::ShrinkRenderedTexture) {
        GLuint framebuffer = 0;
        GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
        GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 20 + i, 0);
        glViewport(0, 0, 16, 16);
        DrawSquareAndUnbind(10 + i, 10 + i);
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
        glViewport(0, 0, 8, 8);
        DrawSquareAndUnbind(20 + i, 10 + i);
      } else {
        DrawSquareAndUnbind(10 + i, 10 + i);
      }
      GL_PROC(UseProgram)(0);
      handover.finish(2 * int(i));
      handover.awaitOffer(2 * int(i) + 1);
      glFinish();
      EXPECT_PIXEL(4, 4, RoundColor(int(i))) << "case " << i;
      handover.finish(2 * int(i) + 1);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  });

  for (GLuint i = 0; i < std::size(kChanges); ++i) {
    const GLuint name = 10 + i;
    handover.offer(2 * int(i));
    handover.awaitFinish(2 * int(i));
    switch (kChanges[i]) {
      case Change::DeleteTexture: glDeleteTextures(1, &name); break;
      case Change::RelinkProgram: {
        GLuint shaders[2] = {};
        GLsizei count = 0;
        GL_PROC(GetAttachedShaders)(relinked, 2, &count, shaders);
        const char* red = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";
        for (GLsizei n = 0; n < count; ++n) {
          GLint type = 0;
          GL_PROC(GetShaderiv)(shaders[n], GL_SHADER_TYPE, &type);
          if (type != GL_FRAGMENT_SHADER) continue;
          GL_PROC(ShaderSource)(shaders[n], 1, &red, nullptr);
          GL_PROC(CompileShader)(shaders[n]);
        }
        GL_PROC(LinkProgram)(relinked);
        break;
      }
      case Change::ShrinkRenderedTexture:
        glBindTexture(GL_TEXTURE_2D, 20 + i);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        break;
      case Change::NewBufferStorage:
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
        GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kNothing, kNothing, GL_STATIC_DRAW);
        break;
      case Change::SameSizeBufferData:
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
        GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kSquare, kNothing, GL_STATIC_DRAW);
        break;
    }
    glFinish();
    handover.offer(2 * int(i) + 1);
    handover.awaitFinish(2 * int(i) + 1);
  }
  drawing.join();
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
}

/// One thread draws many copies of a square from a shared buffer, in one call, while another keeps giving the buffer
/// new storage of other sizes that holds the same squares. Each draw reads either storage whole, so every round leaves
/// the square's colour, and no storage goes while a draw still reads it.
TEST_F(Context, ABufferGivenNewStorageWhileAnotherThreadDrawsFromItKeepsTheDrawWhole) {
  constexpr int kRounds = 24;
  constexpr GLsizei kSquares = 40000;
  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  std::vector<float> squares;
  for (GLsizei n = 0; n < 3 * kSquares; ++n) squares.insert(squares.end(), std::begin(kSquare), std::end(kSquare));
  const auto bytesFor = [&](int step) { return GLsizeiptr((1 + step % 3) * kSquares * sizeof kSquare); };
  constexpr GLuint kName = 7;
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kName);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, bytesFor(0), squares.data(), GL_STATIC_DRAW);
  glFinish();
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const HDC otherDc = GetDC(createWindow(200, 0, 8, 8));
  std::atomic<bool> drawn{false};

  const auto drawRounds = [&] {
    ASSERT_TRUE(wglMakeCurrent(otherDc, other));
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kName);
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int round = 0; round < kRounds; ++round) {
      glClear(GL_COLOR_BUFFER_BIT);
      const Color color = RoundColor(round);
      glColor4f(color[0], color[1], color[2], color[3]);
      glDrawArrays(GL_QUADS, 0, 4 * kSquares);
      EXPECT_PIXEL(4, 4, color) << round;
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  };
  std::thread drawing([&] {
    drawRounds();
    drawn = true;
  });

  for (int step = 1; !drawn; ++step) {
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, bytesFor(step), squares.data(), GL_STATIC_DRAW);
    glFlush();
  }
  drawing.join();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
}

/// One row of the window, four bytes a pixel: each half of the shared buffer holds one, read as a square's colours.
constexpr GLsizei kRowPixels = 64;
constexpr GLintptr kHalfBytes = 4 * kRowPixels;

std::vector<uint8_t> RowOf(const Color& color) {
  std::vector<uint8_t> row;
  for (GLsizei i = 0; i < kRowPixels; ++i)
    for (const float channel : color) row.push_back(static_cast<uint8_t>(channel * 255 + 0.5f));
  return row;
}

/// A way to fill one half of the bound array buffer with a colour, and to have the GPU do the writing where it can.
struct ColorWrite {
  const char* name;
  void (*write)(GLintptr offset, const Color& color);
};

const ColorWrite kColorWrites[] = {
    {"glBufferSubData",
     [](GLintptr offset, const Color& color) {
       const std::vector<uint8_t> row = RowOf(color);
       GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, offset, kHalfBytes, row.data());
     }},
    {"a mapping",
     [](GLintptr offset, const Color& color) {
       const std::vector<uint8_t> row = RowOf(color);
       auto* const bytes = static_cast<uint8_t*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
       std::memcpy(bytes + offset, row.data(), row.size());
       GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER);
     }},
    // Bytes in the order that the framebuffer holds them, which the GPU copies into the buffer itself: read as a
    // colour array, they give red for blue.
    {"pixels read into it",
     [](GLintptr offset, const Color& color) {
       ClearTo({color[2], color[1], color[0], color[3]});
       GLint buffer = 0;
       glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, GLuint(buffer));
       PresentBeforeTheFirstRead();
       glReadPixels(0, 0, kRowPixels, 1, GL_BGRA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(offset));
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
     }},
};

/// The left square takes its colours from the first half of the bound buffer, the right one from the second.
void DrawHalves() {
  ClearTo(kBlack);
  for (const GLintptr half : {GLintptr{0}, kHalfBytes}) {
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(half));
    glDrawArrays(GL_QUADS, half ? 4 : 0, 4);
  }
}

/// Who rewrites their half of the buffer in a turn, in that order, and who then draws from it, in that order.
struct BufferTurn {
  std::vector<int> writers;
  std::array<int, 2> drawers;
};

/// Two contexts that share a buffer of vertex colours take turns to rewrite their own half of it, and flush, while
/// the GPU runs a stream only once somebody waits for it; then both draw from the whole buffer. Each draw shows both
/// halves as last written, whatever copy of the buffer a context had kept from its draws before, and although the
/// other context's write has only been flushed. Storage that the processor reads in place and storage of which it
/// keeps a copy are both taken.
TEST_F(Context, EachContextDrawsWhatEitherHasLastWrittenIntoASharedBuffer) {
  constexpr float kSquares[] = {-1, -1, 0, -1, 0, 1, -1, 1, 0, -1, 1, -1, 1, 1, 0, 1};
  constexpr int kLeft = 16, kRight = 48, kRow = 32;
  constexpr GLuint kName = 5;
  // One context alone, which the other draws after; or both, the later writer drawing first.
  const BufferTurn kTurns[] = {{{0}, {1, 0}}, {{1}, {0, 1}}, {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}};
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  struct Side {
    HDC dc;
    HGLRC context;
  };
  const Side sides[] = {{dc, context}, {GetDC(createWindow(200, 0, options.width, options.height)), other}};
  ASSERT_GE(options.width, kRowPixels);
  const auto drawsBoth = [&](const Side& drawer, const Color& left, const Color& right) {
    EXPECT_TRUE(wglMakeCurrent(drawer.dc, drawer.context));
    DrawHalves();
    if (testing::AssertionResult shown = IsColor(ReadPixel(kLeft, kRow), left); !shown) return shown << " on the left";
    return IsColor(ReadPixel(kRight, kRow), right) << " on the right";
  };
  for (const GLenum usage : {GLenum{GL_STATIC_DRAW}, GLenum{GL_STREAM_DRAW}}) {
    int round = 0;
    std::array<Color, 2> halves = {RoundColor(round), RoundColor(round)};
    for (const Side& side : sides) {
      ASSERT_TRUE(wglMakeCurrent(side.dc, side.context));
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
      glVertexPointer(2, GL_FLOAT, 0, kSquares);
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kName);
      if (&side == sides) {
        std::vector<uint8_t> bytes = RowOf(halves[0]);
        bytes.insert(bytes.end(), bytes.begin(), bytes.end());
        GL_PROC(BufferData)(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), usage);
        glFinish();
      }
      glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_COLOR_ARRAY);
      EXPECT_TRUE(drawsBoth(side, halves[0], halves[1])) << "the first draw, " << usage;
    }
    vekDeferExecution(1);
    for (const ColorWrite& write : kColorWrites) {
      for (const BufferTurn& turn : kTurns) {
        for (const int writer : turn.writers) {
          ASSERT_TRUE(wglMakeCurrent(sides[writer].dc, sides[writer].context));
          halves[writer] = RoundColor(++round);
          write.write(writer * kHalfBytes, halves[writer]);
          glFlush();
        }
        for (const int drawer : turn.drawers)
          EXPECT_TRUE(drawsBoth(sides[drawer], halves[0], halves[1]))
              << write.name << ", " << usage << ", round " << round << ": context " << drawer << " draws";
      }
    }
    vekDeferExecution(0);
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(wglDeleteContext(other));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// A context counts the samples of a draw over its whole window and flushes, then writes a buffer that the other
/// context has written and finished with, while the GPU runs a stream only once somebody waits for it. That the other
/// context's work is done says nothing of this one's: the count waits for its own stream.
TEST_F(Context, AQueryCountsItsOwnDrawAfterFindingAnotherContextsWriteDone) {
  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  const std::vector<uint8_t> row = RowOf(kRed);
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
  constexpr GLuint kName = 6;
  for (const GLenum usage : {GLenum{GL_STATIC_DRAW}, GLenum{GL_STREAM_DRAW}}) {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kName);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, GLsizeiptr(row.size()), row.data(), usage);
    glFinish();
    vekDeferExecution(1);

    ASSERT_TRUE(wglMakeCurrent(otherDc, other));
    GLuint query = 0;
    GL_PROC(GenQueries)(1, &query);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
    glVertexPointer(2, GL_FLOAT, 0, kSquare);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_QUADS, 0, 4);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    glFlush();
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kName);
    GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, GLsizeiptr(row.size()), row.data());
    GLuint samples = 0;
    GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &samples);
    EXPECT_EQ(samples, GLuint(options.width * options.height)) << usage;
    GL_PROC(DeleteQueries)(1, &query);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    vekDeferExecution(0);
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(wglDeleteContext(other));
}

/// Threads draw with a pool of textures, buffers and programs while they delete the textures, give them and the buffers
/// new storage, read the buffers back and relink the programs, in an order that each thread's seed decides: with
/// contexts that share one pool, and with contexts that each have a pool of their own, which no lock then keeps apart.
/// Whatever the order, nothing that a stream names has gone when it runs, and no draw finds a buffer mapped.
TEST_F(Context, ThreadsThatChangeObjectsAtRandomLeaveNoFault) {
  constexpr GLuint kPool = 3;
  constexpr int kSteps = 40;
  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1};
  struct Pool {
    GLuint programs[2];
  };
  const auto makePool = [&] {
    const Pool pool{{BuildSharedProgram(), BuildSharedProgram()}};
    GL_PROC(UseProgram)(0);
    for (GLuint k = 0; k < kPool; ++k) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 40 + k);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kSquare / 2, kSquare, GL_STATIC_DRAW);
    }
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    return pool;
  };
  const Pool sharedPool = makePool();
  glFinish();
  const struct {
    bool shared;
    int threads;
  } kRuns[] = {{true, 2}, {true, 5}, {true, 8}, {false, 8}};
  for (const auto& run : kRuns) {
    const int threads = run.threads;
    std::vector<HGLRC> contexts;
    std::vector<HDC> dcs;
    for (int t = 0; t < threads; ++t) {
      contexts.push_back(wglCreateContext(dc));
      if (run.shared) {
        ASSERT_TRUE(wglShareLists(context, contexts.back()));
      }
      dcs.push_back(GetDC(createWindow(200 + 10 * t, 0, 8, 8)));
    }
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        ASSERT_TRUE(wglMakeCurrent(dcs[t], contexts[t]));
        const Pool pool = run.shared ? sharedPool : makePool();
        std::mt19937 random(static_cast<uint32_t>(threads * 16 + t));
        for (int step = 0; step < kSteps; ++step) {
          const GLuint k = random() % kPool;
          const GLuint name = 40 + k;
          switch (random() % 6) {
            case 0: glDeleteTextures(1, &name); break;
            case 1:
              glBindTexture(GL_TEXTURE_2D, name);
              glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1 + int(random() % 3), 1, 0, GL_RGBA, GL_FLOAT, kSquare);
              glBindTexture(GL_TEXTURE_2D, 0);
              break;
            case 2:
              GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
              GL_PROC(BufferData)(GL_ARRAY_BUFFER, (1 + random() % 2) * sizeof kSquare / 2, kSquare, GL_STATIC_DRAW);
              GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
              break;
            case 3: {
              float read[8] = {};
              GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
              GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, sizeof read, read);
              GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
              break;
            }
            case 4: GL_PROC(LinkProgram)(pool.programs[k % 2]); break;
            default:
              GL_PROC(UseProgram)(pool.programs[k % 2]);
              DrawSquareAndUnbind(name, name);
              GL_PROC(UseProgram)(0);
              break;
          }
          EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "thread " << t << ", step " << step;
          if (random() % 8 == 0) glFlush();
        }
        glFinish();
        wglMakeCurrent(nullptr, nullptr);
      });
    }
    for (std::thread& thread : running) thread.join();
    for (const HGLRC made : contexts) EXPECT_TRUE(wglDeleteContext(made));
    EXPECT_EQ(vekHostCounter("faults"), 0u)
        << threads << (run.shared ? " sharing" : " apart") << ": " << vekHostFault(0);
  }
}

TEST_F(Context, OutlivesItsWindowAndRefusesAnotherFormat) {
  const HWND other = createWindow(200, 0, 16, 16);
  vekDestroyWindow(window);
  glFlush();
  EXPECT_FALSE(SwapBuffers(dc));
  // From here on the fixture's window is the other one: a destroyed window's DC names no display.
  window = other;
  dc = GetDC(other);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(SwapBuffers(dc));

  pixelFormat = chooseFormat({WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, FALSE});
  const HWND single = createWindow(0, 0, 8, 8);
  EXPECT_FALSE(wglMakeCurrent(GetDC(single), context));
  vekDestroyWindow(single);
}

/// Calls that a program may go on making after its make-current failed: each must do nothing, and crash nothing.
void CallWithoutAContext() {
  const GLfloat corners[] = {-1, -1, 1, -1, 0, 1};
  EXPECT_EQ(glGetString(GL_EXTENSIONS), nullptr);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) glVertex2fv(corners + 2 * i);
  glEnd();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  glEndList();
  GLuint pixel = 0;
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  glFlush();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// A context's error stays until glGetError reads it, whatever is made current meanwhile: an error from the draws that
/// the context's release sends, short of memory, would otherwise be lost.
TEST_F(Context, KeepsItsErrorUntilItIsReadAcrossMakeCurrent) {
  const HWND otherWindow = createWindow(100, 0, 16, 16);
  const HGLRC other = wglCreateContext(GetDC(otherWindow));
  ASSERT_NE(other, nullptr);
  const struct {
    const char* between;
    std::function<bool()> makeCurrent;
  } kWays[] = {
      {"made current again", [&] { return wglMakeCurrent(dc, context) != FALSE; }},
      {"released", [&] { return wglMakeCurrent(nullptr, nullptr) != FALSE; }},
      {"another context current", [&] { return wglMakeCurrent(GetDC(otherWindow), other) != FALSE; }},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.between);
    glEnable(0x1234);
    glLineWidth(-1);
    ASSERT_TRUE(way.makeCurrent());
    // The other context's errors are its own.
    if (wglGetCurrentContext() == other) {
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM}) << "the first error";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  EXPECT_TRUE(wglDeleteContext(other));
}

using MakeCurrent = ManualGlTest;

/// The ways of failing to make a context current: a window of another format, a context current on another thread, a
/// context that is gone, and a window whose buffers do not fit, each from a thread with a context and from one
/// without, each with its code for GetLastError. A thread left without a context draws nowhere.
TEST_F(MakeCurrent, CallsAfterItFailsDoNothing) {
  // The memory in use must be this test's alone: blocks that earlier tests left for reuse would make up the shortage.
  open();
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  const HGLRC other = wglCreateContext(dc);
  ASSERT_NE(other, nullptr);
  const HGLRC gone = wglCreateContext(dc);
  ASSERT_TRUE(wglDeleteContext(gone));
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, done = false;
  std::thread holder([&, otherDc = GetDC(createWindow(100, 0, 16, 16))] {
    EXPECT_TRUE(wglMakeCurrent(otherDc, other));
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
    wglMakeCurrent(nullptr, nullptr);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  const int fixtureFormat =
      std::exchange(pixelFormat, chooseFormat({WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, FALSE}));
  const HWND single = createWindow(0, 0, 8, 8);
  pixelFormat = fixtureFormat;
  const HWND roomy = createWindow(200, 0, 96, 80);
  const struct {
    const char* way;
    HDC dc;
    HGLRC context;
    bool shortOfMemory;
    unsigned code;
  } kWays[] = {
      {"a window of another format", GetDC(single), context, false, ERROR_INVALID_PIXEL_FORMAT},
      {"a context current on another thread", dc, other, false, ERROR_BUSY},
      {"a context that is gone", dc, gone, false, ERROR_INVALID_HANDLE},
      {"a window whose buffers do not fit", GetDC(roomy), context, true, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const bool fromCurrent : {false, true}) {
    for (const auto& way : kWays) {
      SCOPED_TRACE(testing::Message() << way.way << (fromCurrent ? ", from a current context" : ""));
      ASSERT_TRUE(wglMakeCurrent(dc, context));
      ClearTo(kGreen);
      glFinish();
      if (!fromCurrent) {
        ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
      }
      // No room in any heap: a budget of the bytes in use would leave room in the heap that holds less than its share.
      if (way.shortOfMemory) vekSetMemoryBudget(0, 0);
      SetLastError(0);
      EXPECT_FALSE(wglMakeCurrent(way.dc, way.context));
      EXPECT_EQ(GetLastError(), way.code);
      vekSetMemoryBudget(kAmple, kAmple);
      // A refusal before the driver is asked leaves the thread's context current.
      if (fromCurrent && wglGetCurrentContext()) continue;
      EXPECT_EQ(wglGetCurrentContext(), nullptr);
      CallWithoutAContext();
      ASSERT_TRUE(wglMakeCurrent(dc, context));
      EXPECT_TRUE(IsColor(ReadPixel(0, 0), kGreen)) << "the calls reached no context";
    }
  }
  {
    const std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
  holder.join();
  EXPECT_TRUE(wglDeleteContext(other));
  vekDestroyWindow(single);
  vekDestroyWindow(roomy);
}

// The fixture throws rather than let a test go on drawing with no context.
TEST_F(MakeCurrent, AFixtureWhoseContextCannotBeMadeCurrentStopsItsTest) {
  vekSetMemoryBudget(0, 0);
  EXPECT_THROW(open(), std::runtime_error);
}

/// The road's chip, or one that places every vertex on the processor, whose path the context must have to draw at all.
struct FirstContextChip {
  const char* name;
  const char* adapter;  // null for the road's
};
constexpr FirstContextChip kFirstContextChips[] = {{"road", nullptr}, {"vorn26", "26:0"}};

class FirstContext : public ManualGlTest, public testing::WithParamInterface<FirstContextChip> {
 protected:
  FirstContext() {
    if (GetParam().adapter) options.adapter = GetParam().adapter;
  }
};

// The first context opens the adapter. Where that finds no memory the create says so (on an adapter that opens with
// none of the kernel's, making the context current says it), and once memory is back the context draws.
TEST_P(FirstContext, ThatFindsNoMemorySaysSoAndDrawsOnceMemoryIsBack) {
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  configure();
  const HWND first = vekCreateWindow(options.windowClass.c_str(), 0, 0, 1, 1);
  const PIXELFORMATDESCRIPTOR wanted{.nSize = sizeof wanted,
                                     .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                     .cColorBits = 32,
                                     .cAlphaBits = 8,
                                     .cDepthBits = 24,
                                     .cStencilBits = 8};
  pixelFormat = ChoosePixelFormat(GetDC(first), &wanted);
  vekDestroyWindow(first);
  window = createWindow(options.x, options.y, options.width, options.height);
  dc = GetDC(window);

  vekSetMemoryBudget(4096, 4096);
  SetLastError(0);
  context = wglCreateContext(dc);
  EXPECT_FALSE(context && wglMakeCurrent(dc, context));
  EXPECT_EQ(GetLastError(), unsigned{ERROR_NOT_ENOUGH_MEMORY});
  vekSetMemoryBudget(kAmple, kAmple);
  if (!context) context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr) << GetLastError();
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  ClearTo(kGreen);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
}

INSTANTIATE_TEST_SUITE_P(Chips, FirstContext, testing::ValuesIn(kFirstContextChips),
                         [](auto& info) { return std::string(info.param.name); });

TEST_F(Context, CyclesOfCreationLeaveNoGpuMemory) {
  const auto cycle = [&] {
    const HWND other = createWindow(200, 0, 100, 100);
    const HGLRC second = wglCreateContext(dc);
    EXPECT_TRUE(wglMakeCurrent(GetDC(other), second) && SwapBuffers(GetDC(other)) && wglDeleteContext(second));
    vekDestroyWindow(other);
    wglMakeCurrent(dc, context);
    glFinish();
    return std::pair(vekHostCounter("liveAllocations"), vekHostCounter("liveContexts"));
  };
  const auto first = cycle();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(), first);
}

/// On each class of chip, a context that is made, draws with objects of its own and is deleted gives back all the
/// video memory and every allocation that it took.
class ContextCycles : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  ContextCycles() { options.adapter = GetParam().adapter; }

  /// A texture, a buffer and a query, each deleted once it has drawn.
  static void DrawWithEachKindOfObject() {
    constexpr float kTriangle[] = {-1, -1, 1, -1, 0, 1};
    const uint8_t texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0, buffer = 0, query = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_TEXTURE_2D);
    GL_PROC(GenBuffers)(1, &buffer);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    GL_PROC(GenQueries)(1, &query);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &samples);
    GL_PROC(DeleteQueries)(1, &query);
    GL_PROC(DeleteBuffers)(1, &buffer);
    glDeleteTextures(1, &texture);
  }

  /// Makes a context that draws with each kind of object and is deleted; gives the video memory and the allocations
  /// in use after it.
  std::pair<uint64_t, uint64_t> cycle() {
    const HGLRC own = wglCreateContext(dc);
    EXPECT_TRUE(wglMakeCurrent(dc, own));
    DrawWithEachKindOfObject();
    EXPECT_TRUE(wglMakeCurrent(dc, context) && wglDeleteContext(own));
    glFinish();
    return std::pair(vekHostCounter("videoBytesInUse"), vekHostCounter("liveAllocations"));
  }
};

TEST_P(ContextCycles, GiveBackTheirVideoMemory) {
  constexpr int kCycles = 400;
  const auto first = cycle();
  for (int i = 2; i < kCycles; ++i) cycle();
  EXPECT_EQ(cycle(), first) << "after " << kCycles << " cycles";
}

// A context that read pixels back and then sits idle, released or still current on another thread, may never submit
// again: what other contexts give back must not wait for it.
TEST_P(ContextCycles, GiveBackTheirVideoMemoryWhileAContextThatReadBackIdles) {
  const auto readBack = [](HDC target, HGLRC reader) {
    EXPECT_TRUE(wglMakeCurrent(target, reader));
    ClearTo(kGreen);
    EXPECT_PIXEL(0, 0, kGreen);
  };
  constexpr int kCycles = 12;
  const HWND otherWindow = createWindow(200, 0, 16, 16);
  const HDC other = GetDC(otherWindow);
  for (const bool onAnotherThread : {false, true}) {
    const HGLRC reader = wglCreateContext(other);
    std::mutex lock;
    std::condition_variable changed;
    bool read = false, cycled = false;
    std::thread idling;
    if (onAnotherThread) {
      idling = std::thread([&] {
        readBack(other, reader);
        std::unique_lock hold(lock);
        read = true;
        changed.notify_all();
        changed.wait(hold, [&] { return cycled; });
        wglMakeCurrent(nullptr, nullptr);
      });
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return read; });
    } else {
      readBack(other, reader);
      ASSERT_TRUE(wglMakeCurrent(dc, context));
    }
    const auto first = cycle();
    for (int i = 2; i < kCycles; ++i) cycle();
    EXPECT_EQ(cycle(), first) << (onAnotherThread ? "current on another thread" : "released") << ", after " << kCycles
                              << " cycles";
    if (idling.joinable()) {
      {
        const std::lock_guard hold(lock);
        cycled = true;
      }
      changed.notify_all();
      idling.join();
    }
    EXPECT_TRUE(wglDeleteContext(reader));
  }
  vekDestroyWindow(otherWindow);
}

INSTANTIATE_TEST_SUITE_P(Chips, ContextCycles, testing::ValuesIn(kChipClasses), ChipClassName);

TEST_F(Loading, TheControlPanelsSceneScaleForcesSamples) {
  options.registry = "OGLFullSceneAAScale = dword:2\n";
  open();
  EXPECT_EQ(Get(GL_SAMPLES), 2);
}

TEST_F(Loading, SettingsReachTheExportsAndTheLog) {
  options.privateSettings = "<SelectLog>1</SelectLog>";
  open();
  EXPECT_TRUE(platform::ReadFile("C:\\select_log.txt").value_or("").starts_with("ICD Trace: TESK\t"));

  void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
  const auto number = reinterpret_cast<uint32_t (*)(const char*, uint32_t*)>(dlsym(driver, "vekQD"));
  const auto text = reinterpret_cast<uint32_t (*)(const char*, char*)>(dlsym(driver, "vekQDS"));
  uint32_t value = 0;
  char version[16] = {};
  EXPECT_EQ(number("zap3", &value), 3u);
  EXPECT_EQ(value, 200000u);
  EXPECT_EQ(number("ace", &value) + number(nullptr, &value), 0u);
  EXPECT_EQ(text("TeskVersion", version), 3u);
  EXPECT_STREQ(version, "7660");
}

TEST_F(Loading, TheFileWinsOverTheControlPanel) {
  options.registry = "ACE = text:1\nAntiAlias = text:2\nAntiAliasSamples = text:2\n";
  options.publicSettings = "<OGLFullSceneAAScale>5</OGLFullSceneAAScale>";
  open();
  EXPECT_EQ(Get(GL_SAMPLES), 4);
}

/// Where stereo formats are asked for or not, and whether they are offered.
struct Source {
  const char* name;
  const char* registry = "";
  const char* file = "";
  const char* counterFile = "";
  const char* profile = "";
  bool offersStereo = false;
};

constexpr const char* kOn = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
constexpr const char* kOff = "<VisualEnhancements_Capabilities>0</VisualEnhancements_Capabilities>";
const Source kSources[] = {
    {.name = "registry", .registry = "VisualEnhancements_Capabilities = dword:4\n", .offersStereo = true},
    {.name = "fileOverRegistry", .registry = "VisualEnhancements_Capabilities = dword:4\n", .file = kOff},
    {.name = "counterFileOverFile", .file = kOff, .counterFile = kOn, .offersStereo = true},
    {.name = "profileOverAll",
     .registry = "VisualEnhancements_Capabilities = dword:4\n",
     .file = kOn,
     .counterFile = kOn,
     .profile = "<OpenGLVisEnhCaps>0</OpenGLVisEnhCaps>"},
    {.name = "profile", .profile = "<OpenGLVisEnhCaps>4</OpenGLVisEnhCaps>", .offersStereo = true},
};

class SettingSources : public ManualGlTest, public testing::WithParamInterface<Source> {};

TEST_P(SettingSources, EachWinsOverTheOneBefore) {
  const Source& source = GetParam();
  options.registry = source.registry;
  options.publicSettings = source.file;
  if (*source.counterFile)
    root.write("C:\\Windows\\System32\\vekogl_perfcount.conf",
               std::string("<OpenGL>") + source.counterFile + "</OpenGL>");
  if (*source.profile)
    root.write("C:\\Windows\\vekogl.xml",
               std::string("<PROFILES><gl_tests>") + source.profile + "</gl_tests></PROFILES>");
  open();
  PIXELFORMATDESCRIPTOR descriptor{};
  bool stereo = false;
  for (int format = 1, count = 1; format <= count; ++format) {
    count = DescribePixelFormat(dc, format, sizeof descriptor, &descriptor);
    stereo |= (descriptor.dwFlags & PFD_STEREO) != 0;
  }
  EXPECT_EQ(stereo, source.offersStereo);
}

INSTANTIATE_TEST_SUITE_P(, SettingSources, testing::ValuesIn(kSources), [](auto& info) { return info.param.name; });

TEST_F(Loading, ATeardownGivesEverythingBack) {
  options.privateSettings = "<OGL_ENABLE_PM4CAPTURE>1</OGL_ENABLE_PM4CAPTURE>";
  open();
  ClearTo(kRed);
  SwapBuffers(dc);
  wglCreateContext(dc);
  wglMakeCurrent(nullptr, nullptr);
  void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"))(driver, context::LoaderReason::ProcessDetach, nullptr);
  EXPECT_EQ(vekHostCounter("liveContexts"), 0u);
  EXPECT_EQ(vekHostCounter("liveAllocations"), 0u);
  EXPECT_FALSE(wglMakeCurrent(dc, context));
}

TEST_F(Loading, TheDriverCanOfferNoFormats) {
  options.privateSettings = "<pickSoftwareMicrosoft>1</pickSoftwareMicrosoft>";
  configure();
  PIXELFORMATDESCRIPTOR descriptor{};
  DescribePixelFormat(GetDC(nullptr), 1, sizeof descriptor, &descriptor);
  EXPECT_TRUE(descriptor.dwFlags & PFD_GENERIC_FORMAT);
}

}  // namespace
}  // namespace vek::test
