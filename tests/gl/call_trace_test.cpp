#include <filesystem>
#include <regex>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr char kLog[] = "vekogl_calls.txt";

class CallTrace : public ManualGlTest {
 protected:
  CallTrace() { std::filesystem::current_path(root.path()); }
  ~CallTrace() override { std::filesystem::current_path(start_); }

  void openWith(std::initializer_list<std::string> switches, const std::string& more = "") {
    for (const std::string& name : switches) options.privateSettings += '<' + name + ">1</" + name + '>';
    options.privateSettings += more;
    open();
  }

  void installNames() {
    root.write("C:\\Windows\\vekogl_strings.conf", platform::ReadFile(VEK_SHARE_DIR "/vekogl_strings.conf").value());
  }

  /// The file as it is on disk, with addresses as PTR and times other than 0 as T.
  std::string log() const {
    const std::string text = platform::ReadFile(root.path() + '/' + kLog).value_or("");
    return std::regex_replace(std::regex_replace(text, std::regex("0x[0-9a-f]{8,}"), "PTR"),
                              std::regex("accTime=[1-9][0-9]*"), "accTime=T");
  }

 private:
  std::filesystem::path start_ = std::filesystem::current_path();
};

TEST_F(CallTrace, PrintsEachKindOfArgument) {
  installNames();
  root.write(root.path() + '/' + kLog, "from an earlier run\n");
  openWith({"CallTraceEnable", "CallTraceLogCalls"});
  const GLubyte red[] = {255, 0, 0};
  const GLfloat values[] = {1, 0.5f, -2, 3};
  const GLshort corner[] = {-1, 2};

  glClearColor(1.0f / 3, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glNewList(1, GL_COMPILE);
  glColor3ubv(red);
  glColor3fv(values);
  glColor4fv(values);
  glColor3b(-1, 0, 1);
  glColor3d(1.0 / 3, 1e20, 0);
  glRectsv(corner, corner);
  glPushAttrib(0xFFFFF);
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
  openWith({"CallTraceEnable", "CallTraceCheckErrors"}, "<CallTraceToFile>0</CallTraceToFile>");
  glEnable(GL_FOG);
  glEnable(0x1234);
  glLineWidth(2);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  glLineWidth(1);
  EXPECT_EQ(log(), "kept\nglEnable(4660)\nGL_ERROR : 1280\n\nglLineWidth(2)\nGL_ERROR : 1280\n\n");
}

TEST_F(CallTrace, LogsARangeOfFramesAndThenTheTotals) {
  openWith({"CallTraceEnable", "CallTraceLogCalls", "CallTraceCountCalls", "CallTraceTimeCalls", "logRange"},
           "<logRangeStart>2</logRangeStart><logRangeCount>2</logRangeCount>");
  for (GLint frame = 0; frame < 6; ++frame) {
    glClearStencil(frame);
    SwapBuffers(dc);
  }
  EXPECT_EQ(log(),
            "glClearStencil(2)\nswapBuffers() FrameNo.:2\nglClearStencil(3)\nswapBuffers() FrameNo.:3\n"
            "glClearStencil: count=4 accTime=T\n");
}

TEST_F(CallTrace, CountsSilentlyUntilTheContextGoes) {
  openWith({"CallTraceEnable", "CallTraceCountCalls"});
  const HGLRC second = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, second));
  const auto activeTexture = GL_PROC(ActiveTexture);
  activeTexture(GL_TEXTURE1);
  activeTexture(GL_TEXTURE0);
  glEnable(0x1234);
  SwapBuffers(dc);
  wglMakeCurrent(nullptr, nullptr);
  activeTexture(GL_TEXTURE1);
  EXPECT_FALSE(std::filesystem::exists(kLog));

  // The flush is the runtime's, when the context stopped being current.
  wglDeleteContext(second);
  EXPECT_EQ(log(), "glEnable: count=1 accTime=0\nglFlush: count=1 accTime=0\nglActiveTexture: count=2 accTime=0\n");
  wglMakeCurrent(dc, context);
}

TEST_F(CallTrace, TheOtherSwitchesDoNothingWithoutTheMainOne) {
  openWith({"CallTraceLogCalls", "CallTraceCountCalls"});
  glLineWidth(2);
  SwapBuffers(dc);
  EXPECT_FALSE(std::filesystem::exists(kLog));
}

}  // namespace
}  // namespace vek::test
