#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr GLenum kNoSuchTarget = 0x1234;

/// What an application sees of the driver's strings and of texture residency.
struct Answers {
  char extensions[8192] = {};
  char renderer[256] = {};
  GLint residentForAnyTarget = -1;
  GLenum errorForAnyTarget = GL_NO_ERROR;
  GLint minFilter = 0;
};

std::string CutAtBlank(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t blank = text.rfind(' ', limit);
  return text.substr(0, blank == text.npos ? 1 : blank + 1);
}

std::string Without(std::string text, const std::string& name) {
  if (const size_t at = text.find(name); at != text.npos) text.erase(at, name.size());
  return text;
}

using Derive = std::string (*)(const std::string& own);

const struct Row {
  const char* what;
  const char* executable;
  std::string settings;
  Derive extensions;
  Derive renderer;
  bool allResident = false;
} kRows[] = {
    {"no application", "", "", nullptr, nullptr},
    {"xsi", "xsi.exe", "<Capabilities>20000000</Capabilities>", nullptr, nullptr, true},
    {"xsi without its capability", "xsi.exe", "", nullptr, nullptr},
    {"glaze", "glaze.exe", "", [](const std::string& own) { return CutAtBlank(own, 256); }, nullptr},
    {"quake3", "quake3.exe", "",
     [](const std::string&) {
       return std::string("GL_ARB_multitexture GL_EXT_texture_env_add  GL_EXT_compiled_vertex_array GL_S3_s3tc ");
     },
     nullptr},
    {"3D ExerciZer", "3D ExerciZer.exe", "", [](const std::string& own) { return CutAtBlank(own, 1024); }, nullptr},
    {"etqw", "etqw.exe", "", [](const std::string& own) { return Without(own, "GL_EXT_packed_depth_stencil "); },
     nullptr},
    {"mohaa", "mohaa.exe", "", nullptr,
     [](const std::string& own) { return own.find("Ovalt") != own.npos ? own : std::string("Ovalt"); }},
    {"nwmain", "nwmain.exe", "", [](const std::string& own) { return "GL_EXT_vertex_shader " + own; }, nullptr},
    {"cityofheroes", "cityofheroes.exe", "",
     [](const std::string& own) { return Without("GL_EXT_vertex_shader " + own, "GL_ARB_texture_non_power_of_two "); },
     nullptr},
    {"nwmain with behaviours off", "nwmain.exe", "<BrevikAI>0</BrevikAI>", nullptr, nullptr},
    {"quake3 with behaviours off", "quake3.exe", "<BrevikAI>0</BrevikAI>", nullptr, nullptr},
    {"xsi with behaviours off", "xsi.exe", "<BrevikAI>0</BrevikAI><Capabilities>20000000</Capabilities>", nullptr,
     nullptr},
    {"etqw with detection off", "etqw.exe", "<Private><TeskAPDisable>1</TeskAPDisable></Private>", nullptr, nullptr},
};

class AppBehaviours : public ManualGlTest {
 protected:
  void ask(Answers& answers) {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::strncpy(answers.extensions, extensions ? extensions : "", sizeof answers.extensions - 1);
    std::strncpy(answers.renderer, renderer ? renderer : "", sizeof answers.renderer - 1);
    glGetError();
    glGetTexParameteriv(kNoSuchTarget, GL_TEXTURE_RESIDENT, &answers.residentForAnyTarget);
    answers.errorForAnyTarget = glGetError();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &answers.minFilter);
  }

  /// As the application of the row, in a process of its own: the driver reads its settings once.
  [[noreturn]] void runAs(const Row& row, Answers& answers) {
    const bool detected = *row.executable != 0;
    options.publicSettings = "<BrevikAI>1</BrevikAI>" + row.settings;
    if (detected)
      options.publicSettings += std::string("<Private><TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>") +
                                "<TeskAPOverwriteString>" + row.executable + "</TeskAPOverwriteString></Private>";
    open();
    ask(answers);
    std::fflush(stdout);
    _exit(HasFailure());
  }
};

TEST_F(AppBehaviours, StringsAndResidencyByApplication) {
  const size_t count = std::size(kRows);
  auto* answers = static_cast<Answers*>(
      mmap(nullptr, count * sizeof(Answers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(answers, MAP_FAILED);
  for (size_t i = 0; i < count; ++i) {
    new (&answers[i]) Answers;
    const pid_t child = fork();
    if (child == 0) runAs(kRows[i], answers[i]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << kRows[i].what;
  }

  const Answers& own = answers[0];
  EXPECT_EQ(own.errorForAnyTarget, GLenum{GL_INVALID_ENUM});
  EXPECT_GT(std::strlen(own.extensions), 1024u);
  for (size_t i = 0; i < count; ++i) {
    const Row& row = kRows[i];
    const Answers& got = answers[i];
    EXPECT_EQ(got.extensions, row.extensions ? row.extensions(own.extensions) : std::string(own.extensions))
        << row.what;
    EXPECT_EQ(got.renderer, row.renderer ? row.renderer(own.renderer) : std::string(own.renderer)) << row.what;
    EXPECT_EQ(got.residentForAnyTarget, row.allResident ? 1 : own.residentForAnyTarget) << row.what;
    EXPECT_EQ(got.errorForAnyTarget, row.allResident ? GLenum{GL_NO_ERROR} : own.errorForAnyTarget) << row.what;
    EXPECT_EQ(got.minFilter, GL_NEAREST_MIPMAP_LINEAR) << row.what;
  }
  munmap(answers, count * sizeof(Answers));
}

constexpr Colour kNothing = {0, 0, 0, 0};

/// Clears, array and immediate draws, a bitmap, a pixel copy and a list: red over the left half, green over the right.
void DrawEverything() {
  glClearColor(1, 0, 0, 1);
  glNewList(1, GL_COMPILE);
  glClear(GL_COLOR_BUFFER_BIT);
  glEndList();
  glCallList(1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 0, 64, -1, 1);
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex3f(32, 0, 0);
  glVertex3f(48, 0, 0);
  glVertex3f(48, 64, 0);
  glVertex3f(32, 64, 0);
  glEnd();
  const GLfloat quad[] = {48, 0, 64, 0, 64, 64, 48, 64};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, quad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  // A blue bitmap at the lower left, copied to the upper left.
  // Rows of one byte, each padded to four.
  GLubyte bits[8 * 4];
  std::memset(bits, 0xFF, sizeof bits);
  glColor3f(0, 0, 1);
  glRasterPos2i(0, 0);
  glBitmap(8, 8, 0, 0, 0, 0, bits);
  glRasterPos2i(0, 56);
  glCopyPixels(0, 0, 8, 8, GL_COLOR);
  glFinish();
}

Colour Expected(int x, int y) {
  if (x < 8 && (y < 8 || y >= 56)) return kBlue;
  return x < 32 ? kRed : kGreen;
}

class NoDrawCalls : public ManualGlTest {
 protected:
  void openWithBehaviours(bool on) {
    options.publicSettings = std::string("<BrevikAI>") + (on ? "1" : "0") +
                             "</BrevikAI><Private><TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>"
                             "<TeskAPOverwriteString>_no_draw_calls_.exe</TeskAPOverwriteString></Private>";
    open();
  }
};

TEST_F(NoDrawCalls, DrawNothingAndFailNothing) {
  openWithBehaviours(true);
  DrawEverything();
  Picture untouched{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0x5A)};
  Picture read = untouched;
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, read.bytes.data());
  EXPECT_EQ(read, untouched) << "reading pixels is one of the commands that do nothing";
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(NoDrawCalls, WithBehavioursOffTheSceneIsDrawnButNotShown) {
  openWithBehaviours(false);
  DrawEverything();
  EXPECT_TRUE(Shows(readBuffer(), Expected));
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
}

}  // namespace
}  // namespace vek::test
