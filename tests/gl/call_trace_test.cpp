/*
 * Runs GL calls with the call trace switched on and compares the text it writes to disk with the
 * exact lines expected. Each test adds its switches to the private settings, opens the context,
 * makes its calls and reads the file back through log(). Some tests check the format of arguments,
 * errors, frame ranges and totals. The scene tests instead draw the same pictures in a child
 * process without the trace and in this one with it, and compare pixels and errors through shared
 * memory.
 */
#include <sys/mman.h>

#include <filesystem>
#include <regex>

#include "gl/scenes.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr char kLog[] = "vekogl_calls.txt";

class CallTrace : public ManualGlTest {
 protected:
  // The trace file has a relative name, so the process moves into the test's root before anything
  // is opened. start_ is initialised before this body runs and so still holds the earlier
  // directory.
  CallTrace() {
    std::filesystem::current_path(root.path());
    options.accum = true;
  }
  ~CallTrace() override { std::filesystem::current_path(start_); }

  // Each switch becomes an element set to 1, so "logRange" adds <logRange>1</logRange>; settings
  // with other values go in `more`. All of it must be in place before open().
  void openWith(std::initializer_list<std::string> switches, const std::string& more = "") {
    for (const std::string& name : switches) options.privateSettings += '<' + name + ">1</" + name + '>';
    options.privateSettings += more;
    open();
  }

  // With this file installed the log shows names such as GL_INVALID_ENUM; the test that leaves it
  // out expects plain numbers such as 1280.
  void installNames() {
    root.write("C:\\Windows\\vekogl_strings.conf", platform::ReadFile(VEK_SHARE_DIR "/vekogl_strings.conf").value());
  }

  /// The file as it is on disk, with addresses as PTR and times other than 0 as T.
  std::string log() const {
    // A file that is missing reads as empty, so tests that expect no file ask the file system
    // instead.
    const std::string text = platform::ReadFile(root.path() + '/' + kLog).value_or("");
    // At least eight digits are needed for an address, so the 0x0 of an empty mask stays as
    // printed. A time of 0 stays too, which tells untimed totals from timed ones.
    return std::regex_replace(std::regex_replace(text, std::regex("0x[0-9a-f]{8,}"), "PTR"),
                              std::regex("accTime=[1-9][0-9]*"), "accTime=T");
  }

 private:
  std::filesystem::path start_ = std::filesystem::current_path();
};

TEST_F(CallTrace, PrintsEachKindOfArgument) {
  installNames();
  // The expected text begins with glClearColor, so this line must be gone once the trace has
  // opened the file.
  root.write(root.path() + '/' + kLog, "from an earlier run\n");
  openWith({"CallTraceEnable", "CallTraceLogCalls"});
  const GLubyte red[] = {255, 0, 0};
  const GLfloat values[] = {1, 0.5f, -2, 3};
  const GLshort corner[] = {-1, 2};

  glClearColor(1.0f / 3, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The calls up to glEndList are compiled and the list is never run, so the unbalanced
  // glPushAttrib calls change no state.
  glNewList(1, GL_COMPILE);
  glColor3ubv(red);
  glColor3fv(values);
  glColor4fv(values);
  glColor3b(-1, 0, 1);
  glColor3d(1.0 / 3, 1e20, 0);
  glRectsv(corner, corner);
  glPushAttrib(0xFFFFF);
  // Bit 0 has a name and bit 31 has none: the remainder is printed as a signed number,
  // -2147483648.
  glPushAttrib(0x80000001);
  glPushAttrib(0);
  glDepthMask(2);
  GL_PROC(MultiTexCoord4fv)(GL_TEXTURE1, values);
  GL_PROC(ProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 0, 0, values + 4);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 0, 0, 0, 0, GL_RGBA, GL_FLOAT, values);
  glEndList();
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  SwapBuffers(dc);

  EXPECT_EQ(log(), R"(glClearColor(0.33333334, 0, 0, 1)
glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT)
glNewList(1, GL_COMPILE)
glColor3ubv([255, 0, 0])
glColor3fv(PTR)
glColor4fv([1, 0.5, -2, 3])
glColor3b(-1, 0, 1)
glColor3d(0.333333, 1e+20, 0)
glRectsv([-1, 2], [-1, 2])
glPushAttrib(GL_ALL_ATTRIB_BITS)
glPushAttrib(GL_CURRENT_BIT | -2147483648)
glPushAttrib(0x0)
glDepthMask(true)
glMultiTexCoord4fv(GL_TEXTURE1, [1, 0.5, -2, 3])
glProgramEnvParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 0, PTR)
glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 0, 0, 0, 0, GL_RGBA, GL_FLOAT, PTR)
glEndList()
glIsEnabled(GL_FOG) = false
swapBuffers() FrameNo.:0
)");
}

TEST_F(CallTrace, LogsWhileAnErrorIsPendingAndLeavesItPending) {
  root.write(root.path() + '/' + kLog, "kept\n");
  // With CallTraceToFile at 0 the text already in the file stays and the trace follows it.
  openWith({"CallTraceEnable", "CallTraceCheckErrors"}, "<CallTraceToFile>0</CallTraceToFile>");
  glEnable(GL_FOG);
  glEnable(0x1234);
  // This call is valid but is logged with 1280, because the error of glEnable(0x1234) has not been
  // read yet. The valid glEnable before it and the glLineWidth after glGetError leave no line.
  glLineWidth(2);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  glLineWidth(1);
  EXPECT_EQ(log(), "kept\nglEnable(4660)\nGL_ERROR : 1280\n\nglLineWidth(2)\nGL_ERROR : 1280\n\n");
}

/// Its parameter says whether calls are timed. Frames 2 and 3 of six are logged and every frame is counted: those
/// outside the range take the road that only counts, and the totals are timed only when timing is on.
class CallTraceRange : public CallTrace, public testing::WithParamInterface<bool> {};

TEST_P(CallTraceRange, LogsARangeOfFramesAndThenTheTotalsOfEveryFrame) {
  const bool timed = GetParam();
  openWith({"CallTraceEnable", "CallTraceLogCalls", "CallTraceCountCalls", "logRange"},
           std::string(timed ? "<CallTraceTimeCalls>1</CallTraceTimeCalls>" : "") +
               "<logRangeStart>2</logRangeStart><logRangeCount>2</logRangeCount>");
  // The stencil value is the frame number, so a logged call shows which frame it came from. Of the
  // six calls the total expected is 4, and it is in the file while the context is still current.
  for (GLint frame = 0; frame < 6; ++frame) {
    glClearStencil(frame);
    SwapBuffers(dc);
  }
  EXPECT_EQ(log(),
            std::string("glClearStencil(2)\nswapBuffers() FrameNo.:2\nglClearStencil(3)\nswapBuffers() FrameNo.:3\n"
                        "glClearStencil: count=4 accTime=") +
                (timed ? "T" : "0") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Timing, CallTraceRange, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Timed" : "Untimed"; });

TEST_F(CallTrace, CountsSilentlyUntilTheContextGoes) {
  openWith({"CallTraceEnable", "CallTraceCountCalls"});
  // A second context is used because the totals are written when a context is deleted, and the
  // fixture's own has to outlive that.
  const HGLRC second = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, second));
  const auto activeTexture = GL_PROC(ActiveTexture);
  activeTexture(GL_TEXTURE1);
  activeTexture(GL_TEXTURE0);
  glEnable(0x1234);
  SwapBuffers(dc);
  wglMakeCurrent(nullptr, nullptr);
  // Called with no context current, this is not counted: the total for glActiveTexture stays at 2.
  activeTexture(GL_TEXTURE1);
  EXPECT_FALSE(std::filesystem::exists(kLog));

  // The flush is the runtime's, when the context stopped being current.
  wglDeleteContext(second);
  EXPECT_EQ(log(), "glEnable: count=1 accTime=0\nglFlush: count=1 accTime=0\nglActiveTexture: count=2 accTime=0\n");
  wglMakeCurrent(dc, context);
}

/// Every scene drawn directly or from a display list, then the errors of commands that fail in a list and out of one.
struct Outcome {
  // 64 by 64 pixels of four bytes. The struct holds plain arrays and no pointers, so it can lie in
  // memory that two processes share.
  static constexpr size_t kPictureBytes = 64 * 64 * 4;
  uint8_t pictures[kMostScenes][kPictureBytes];
  GLenum errors[kMostScenes];
  GLenum misuse[6];
};

void DrawEveryScene(Outcome& outcome, HDC dc, bool fromList) {
  for (size_t i = 0; i < Scenes().size(); ++i) {
    const SceneOutcome drawn = DrawScene(Scenes()[i], dc, fromList);
    std::ranges::copy(drawn.picture.bytes, outcome.pictures[i]);
    outcome.errors[i] = drawn.error;
  }
}

/// Extension slots that fail, as they are compiled and as the list runs.
void Misuse(Outcome& outcome, HDC dc) {
  // A new context starts with no error pending, so what the scenes did cannot reach these results.
  const HGLRC own = wglCreateContext(dc);
  wglMakeCurrent(dc, own);
  GLenum* error = outcome.misuse;
  glNewList(2, GL_COMPILE);
  // The sum is 0x88A8, which is also the value of GL_PROGRAM_PARAMETERS_ARB, hence that name in
  // the expected log. The blend equation below comes to 33030, which is printed as a number.
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + 1000);
  GL_PROC(BlendEquation)(GL_FUNC_ADD + 0x100);
  glEndList();
  *error++ = glGetError();
  // Both compiled commands fail here, but GL keeps the first error until it is read: the first
  // glGetError gives GL_INVALID_ENUM and the second gives 0.
  glCallList(2);
  *error++ = glGetError();
  *error++ = glGetError();
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + 1000);
  *error++ = glGetError();
  GL_PROC(GenQueries)(-1, nullptr);
  *error++ = glGetError();
  *error++ = glGetError();
  // Releasing the context causes the glFlush() that ends the expected text. No context is current
  // afterwards, so the scenes must be drawn before this function is called.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(own);
}

/// The scenes drawn directly, or each from a display list: two tests, so that each takes half as long.
class CallTraceScenes : public CallTrace, public testing::WithParamInterface<bool> {};

TEST_P(CallTraceScenes, DrawAndFailAsWithoutTheTrace) {
  const bool fromList = GetParam();
  // The mapping is shared so that what the child writes to runs[1] can be read here; runs[0] is
  // for the traced run.
  auto* runs = static_cast<Outcome*>(
      mmap(nullptr, 2 * sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(runs, MAP_FAILED);
  // DrawEveryScene does not check its index against the arrays, so their size is checked before
  // either process draws.
  ASSERT_LE(Scenes().size(), std::size(runs->errors));
  // Started before openWith adds the switches, so the child opens its context without the trace.
  ChildProcess untraced(root, [&] {
    open();
    DrawEveryScene(runs[1], dc, fromList);
    Misuse(runs[1], dc);
  });

  installNames();
  openWith({"CallTraceEnable", "CallTraceLogCalls", "CallTraceCheckErrors", "CallTraceCountCalls"});
  DrawEveryScene(runs[0], dc, fromList);
  Misuse(runs[0], dc);
  // The child must have ended before runs[1] is read.
  EXPECT_EQ(untraced.finish(), 0);
  for (size_t i = 0; i < Scenes().size(); ++i) {
    EXPECT_EQ(std::memcmp(runs[0].pictures[i], runs[1].pictures[i], Outcome::kPictureBytes), 0) << Scenes()[i].name;
    EXPECT_EQ(runs[0].errors[i], runs[1].errors[i]) << Scenes()[i].name;
    // Equal errors alone would also pass if a scene failed in the same way in both runs.
    EXPECT_EQ(runs[0].errors[i], GLenum{GL_NO_ERROR}) << Scenes()[i].name;
  }
  EXPECT_TRUE(std::ranges::equal(runs[0].misuse, runs[1].misuse));
  EXPECT_EQ(runs[0].misuse[1], GLenum{GL_INVALID_ENUM});
  EXPECT_EQ(runs[0].misuse[4], GLenum{GL_INVALID_VALUE});
  const std::string text = log();
  constexpr std::string_view kMisuseText = R"(glNewList(2, GL_COMPILE)
glActiveTexture(GL_PROGRAM_PARAMETERS_ARB)
glBlendEquation(33030)
glEndList()
glGetError() = 0
glCallList(2)
GL_ERROR : GL_INVALID_ENUM

glGetError() = GL_INVALID_ENUM
glGetError() = 0
glActiveTexture(GL_PROGRAM_PARAMETERS_ARB)
GL_ERROR : GL_INVALID_ENUM

glGetError() = GL_INVALID_ENUM
glGenQueries(-1, (nil))
GL_ERROR : GL_INVALID_VALUE

glGetError() = GL_INVALID_VALUE
glGetError() = 0
glFlush()
)";
  // The lines of the scenes come first, so the comparison starts at the list of Misuse. If that is
  // not found, the minimum turns npos into the text's size and substr gives an empty string
  // instead of throwing.
  EXPECT_EQ(text.substr(std::min(text.find("glNewList(2"), text.size()), kMisuseText.size()), kMisuseText);
  munmap(runs, 2 * sizeof(Outcome));
}

INSTANTIATE_TEST_SUITE_P(Lists, CallTraceScenes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "FromLists" : "Direct"; });

TEST_F(CallTrace, TheOtherSwitchesDoNothingWithoutTheMainOne) {
  openWith({"CallTraceLogCalls", "CallTraceCountCalls"});
  glLineWidth(2);
  SwapBuffers(dc);
  EXPECT_FALSE(std::filesystem::exists(kLog));
}

}  // namespace
}  // namespace vek::test
