#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gl/table/driver_exports.h"
#include "support/gl_fixture.h"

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
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).starts_with("2.1.7660"));
  EXPECT_EQ(Get(GL_VIEWPORT, 2), options.width);
  EXPECT_EQ(Get(GL_DRAW_BUFFER), GL_BACK);
  EXPECT_EQ(Get(GL_DEPTH_BITS), 24);
  EXPECT_EQ(vekHostCounter("liveContexts"), 2u) << "the window is on the display that was opened at load";
  glDepthFunc(GL_GREATER);
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  EXPECT_EQ(buffer, 1u);

  const HGLRC second = wglCreateContext(dc);
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_GREATER) << "creating a context leaves the current one in place";
  ASSERT_TRUE(wglMakeCurrent(GetDC(createWindow(200, 0, 20, 10)), second));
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
}

TEST_F(Context, CopyingTakesOnlyTheMaskedGroups) {
  glDepthFunc(GL_GREATER);
  glShadeModel(GL_FLAT);
  const HGLRC copy = wglCreateContext(dc);
  ASSERT_TRUE(wglCopyContext(context, copy, GL_DEPTH_BUFFER_BIT));
  ASSERT_TRUE(wglMakeCurrent(dc, copy));
  EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_GREATER);
  EXPECT_EQ(Get(GL_SHADE_MODEL), GL_SMOOTH);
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
Colour RoundColour(int round) {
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
      EXPECT_PIXEL(4, 4, RoundColour(round)) << round;
      handover.finish(round);
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    wglMakeCurrent(nullptr, nullptr);
  });

  constexpr float kSquare[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  for (int round = 0; round < kRounds; ++round) {
    const GLuint name = 1 + round;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, RoundColour(round).data());
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, name);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kSquare, kSquare, GL_STATIC_DRAW);
    glFinish();
    handover.offer(round);

    DrawSquare(name);
    EXPECT_PIXEL(32, 32, RoundColour(round)) << round;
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

TEST_F(Context, OutlivesItsWindowAndRefusesAnotherFormat) {
  const HWND other = createWindow(200, 0, 16, 16);
  vekDestroyWindow(window);
  glFlush();
  EXPECT_FALSE(SwapBuffers(dc));
  ASSERT_TRUE(wglMakeCurrent(GetDC(other), context));
  EXPECT_TRUE(SwapBuffers(GetDC(other)));

  pixelFormat = chooseFormat({WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, FALSE});
  EXPECT_FALSE(wglMakeCurrent(GetDC(createWindow(0, 0, 8, 8)), context));
}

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

TEST_F(Loading, SettingsReachTheExportsAndTheLog) {
  options.privateSettings = "<SelectLog>1</SelectLog>";
  options.registry = "OGLFullSceneAAScale = dword:2\n";
  open();
  EXPECT_EQ(Get(GL_SAMPLES), 2);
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

TEST_F(Loading, ATeardownGivesEverythingBack) {
  options.privateSettings = "<OGL_ENABLE_PM4CAPTURE>1</OGL_ENABLE_PM4CAPTURE>";
  open();
  ClearTo(kRed);
  SwapBuffers(dc);
  wglCreateContext(dc);
  wglMakeCurrent(nullptr, nullptr);
  void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"))(driver, LoaderReason::ProcessDetach, nullptr);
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
