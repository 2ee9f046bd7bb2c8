// Each piece of state that may send a draw to the software renderer: whether it does, and whether the GPU, where it
// keeps the draw, shows what the software renderer shows.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr size_t kPictureBytes = kSide * kSide * 4;

void Triangle() {
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0.5f, 0.25f), glVertex2f(-0.8f, -0.7f);
  glColor3f(0.25f, 1, 0.5f), glVertex2f(0.75f, -0.55f);
  glColor3f(0.5f, 0.25f, 1), glVertex2f(-0.1f, 0.8f);
  glEnd();
}

void Lines() {
  glColor3f(0.9f, 0.8f, 0.2f);
  glBegin(GL_LINES);
  glVertex2f(-0.8f, -0.6f), glVertex2f(0.7f, 0.3f);
  glVertex2f(-0.7f, 0.7f), glVertex2f(0.6f, -0.8f);
  glVertex2f(-0.9f, 0.1f), glVertex2f(0.9f, 0.15f);
  glEnd();
}

void Points() {
  glColor3f(0.3f, 0.9f, 0.9f);
  glBegin(GL_POINTS);
  for (int i = 0; i < 9; ++i) glVertex2f(-0.7f + 0.35f * static_cast<float>(i % 3), -0.6f + 0.55f * (i / 3.0f));
  glEnd();
}

/// A red square behind a green one at the same depth; offset decides which shows.
void OffsetSquares(GLenum mode, GLenum offset) {
  glEnable(GL_DEPTH_TEST), glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0), glRectf(-0.6f, -0.6f, 0.6f, 0.6f);
  glPolygonMode(GL_FRONT_AND_BACK, mode), glEnable(offset), glPolygonOffset(-1, -4);
  glLineWidth(2), glPointSize(3);
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex2f(-0.6f, -0.6f), glVertex2f(0.6f, -0.6f), glVertex2f(0.6f, 0.6f), glVertex2f(-0.6f, 0.6f);
  glEnd();
}

/// Front faces draw where the stencil holds 1, back faces where it holds 2.
void TwoSidedStencil() {
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF), glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(0, 0, 0, 0), glRectf(-1, -1, 0, 1);
  glStencilFunc(GL_ALWAYS, 2, 0xFF), glRectf(0, -1, 1, 1);
  glColorMask(1, 1, 1, 1), glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  GL_PROC(StencilFuncSeparate)(GL_FRONT, GL_EQUAL, 1, 0xFF);
  GL_PROC(StencilFuncSeparate)(GL_BACK, GL_EQUAL, 2, 0x0F);
  glColor3f(0.2f, 0.6f, 1), glRectf(-0.8f, -0.8f, 0.8f, 0.8f);  // counter-clockwise: front
  glColor3f(1, 0.6f, 0.2f), glRectf(0.8f, -0.4f, -0.8f, 0.4f);  // clockwise: back
}

void Smooth(GLenum capability) {
  glEnable(capability), glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Blended() {
  glColor4f(0.2f, 0.4f, 1, 1), glRectf(-0.7f, -0.7f, 0.3f, 0.3f);
  glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 0.5f, 0, 0.6f), glRectf(-0.3f, -0.3f, 0.7f, 0.7f);
}

/// An outline whose edge flags hide two of its sides.
void EdgeFlagOutline() {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE), glColor3f(0.8f, 0.9f, 0.3f);
  glBegin(GL_QUADS);
  glEdgeFlag(GL_TRUE), glVertex2f(-0.9f, -0.9f);
  glEdgeFlag(GL_FALSE), glVertex2f(0.9f, -0.9f);
  glEdgeFlag(GL_TRUE), glVertex2f(0.9f, 0.9f);
  glEdgeFlag(GL_FALSE), glVertex2f(-0.9f, 0.9f);
  glEnd();
}

/// One row of the table: the state, the drawing, and the mode that the driver leaves the GPU's own road for, as its
/// fallback log names it.
struct Row {
  const char* name;
  void (*draw)();
  const char* fallsBackTo = nullptr;
  /// By how many of 255 steps a pixel may differ between the renderers...
  int tolerance = 0;
  /// ...and how many pixels may differ by more, along the edges where rules of coverage part.
  int strays = 0;
  /// Where several samples make every line smooth.
  const char* multisampledFallsBackTo = fallsBackTo;
  /// Where the older generation, whose chips keep one stencil reference and mask for both faces, falls back where
  /// the newer one does not.
  const char* vornFallsBackTo = nullptr;
};

// clang-format off
const Row kRows[] = {
    {"smooth points", [] { Smooth(GL_POINT_SMOOTH), glPointSize(6), Points(); }},
    {"smooth lines", [] { Smooth(GL_LINE_SMOOTH), Lines(); }, nullptr, 24},
    {"line stipple", [] { glEnable(GL_LINE_STIPPLE), glLineStipple(2, 0x33FF), Lines(); }},
    {"polygon stipple", [] {
       GLubyte pattern[128];
       for (int i = 0; i < 128; ++i) pattern[i] = (i / 4) % 2 ? 0xF0 : 0x0F;
       glEnable(GL_POLYGON_STIPPLE), glPolygonStipple(pattern), Triangle(); }},
    {"point sprite", [] { glEnable(GL_POINT_SPRITE), glPointSize(9), Points(); }},
    // The GPU leaves polygons jagged, and only the software renderer smooths their edges.
    {"polygon smooth", [] { Smooth(GL_POLYGON_SMOOTH), Triangle(); }, nullptr, 12},
    {"cull face", [] { glEnable(GL_CULL_FACE), glCullFace(GL_BACK), Triangle(), glRectf(0.9f, 0.9f, 0.1f, 0.1f); }},
    {"polygon offset fill", [] { OffsetSquares(GL_FILL, GL_POLYGON_OFFSET_FILL); }},
    {"polygon offset line", [] { OffsetSquares(GL_LINE, GL_POLYGON_OFFSET_LINE); }},
    {"polygon offset point", [] { OffsetSquares(GL_POINT, GL_POLYGON_OFFSET_POINT); }},
    {"wide points", [] { glPointSize(5), Points(); }},
    // With several samples, wide lines are smooth ones.
    {.name = "wide lines", .draw = [] { glLineWidth(4), Lines(); }, .multisampledFallsBackTo = "SoftVAP"},
    // Beyond the width that the settings name, the processor's vertex path widens smooth lines into quads.
    {"wide smooth lines", [] { Smooth(GL_LINE_SMOOTH), glLineWidth(5), Lines(); }, "SoftVAP", 24},
    // The GPU draws every side of a triangle's outline; the processor's vertex path hides the flagged ones.
    {"edge flags", EdgeFlagOutline, "SoftVAP"},
    {"alpha test", [] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_GREATER, 0.5f), Triangle(), glColor4f(1, 1, 1, 0.4f), glRectf(-1, -1, 1, 1); }},
    {.name = "two-sided stencil", .draw = TwoSidedStencil, .vornFallsBackTo = "FULL SW"},
    {"blending", Blended},
    {"logic op", [] { glRectf(-0.5f, -0.5f, 0.5f, 0.5f), glEnable(GL_COLOR_LOGIC_OP), glLogicOp(GL_XOR), Triangle(); }},
    {"multisample", [] { glEnable(GL_MULTISAMPLE), Triangle(); }},
};
// clang-format on

/// The window and settings that the table runs under.
struct Setup {
  const char* name;
  /// Lines for the driver's key of the registry.
  const char* registry = "";
  /// The software renderer takes one sample to a pixel, so with more the edges cannot agree.
  bool comparesPixels = true;
};

const Setup kSetups[] = {
    {"singleSample"},
    // Four samples to a pixel, with alpha-tested draws made once for each pair of samples.
    {"multisampled", "ACE = text:1\nAntiAlias = text:2\nAntiAliasSamples = text:4\nASTT = text:1\nASD = text:2\n",
     false},
};

class PuntConditions : public ManualGlTest, public testing::WithParamInterface<Setup> {
 protected:
  PuntConditions() { options.registry = GetParam().registry; }

  /// Draws a row in a context of its own, so that no state passes from one row to the next.
  void draw(const Row& row, uint8_t* picture) {
    const HGLRC own = wglCreateContext(dc);
    EXPECT_TRUE(wglMakeCurrent(dc, own));
    ClearTo({0, 0, 0, 0}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    row.draw();
    std::ranges::copy(ReadPicture(kSide, kSide).bytes, picture);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << row.name;
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
  }

  /// The driver reads its settings once, so this runs in a process of its own.
  [[noreturn]] void drawInSoftware(uint8_t* pictures) {
    options.privateSettings = std::string(kLogFallbacks) + "<pickSoftwareICD>1</pickSoftwareICD>";
    open();
    for (const Row& row : kRows) {
      draw(row, pictures), pictures += kPictureBytes;
      EXPECT_TRUE(FellBack(root)) << row.name;
    }
    std::fflush(stdout);
    _exit(HasFailure());
  }
};

TEST_P(PuntConditions, TheGpuDrawsWhatItCanAndTheSoftwareRendererTheRest) {
  const size_t size = std::size(kRows) * kPictureBytes;
  auto* software =
      static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const pid_t child = fork();
  if (child == 0) drawInSoftware(software);
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);

  options.privateSettings = kLogFallbacks;
  open();
  FellBack(root);
  const bool onVorn =
      std::string_view(reinterpret_cast<const char*>(glGetString(GL_RENDERER))).find("Vorn") != std::string_view::npos;
  std::vector<uint8_t> hardware(kPictureBytes);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    draw(row, hardware.data());
    const std::string log = TakeFallbackLog(root);
    const char* fallsBackTo = GetParam().comparesPixels ? row.fallsBackTo : row.multisampledFallsBackTo;
    if (onVorn && row.vornFallsBackTo) fallsBackTo = row.vornFallsBackTo;
    EXPECT_EQ(!log.empty(), fallsBackTo != nullptr) << row.name << '\n' << log;
    if (fallsBackTo) {
      EXPECT_NE(log.find(std::string("Mode: ") + fallsBackTo), std::string::npos) << row.name << '\n' << log;
    }
    if (GetParam().comparesPixels) {
      EXPECT_TRUE(Agree(hardware.data(), software + i * kPictureBytes, kSide, row.tolerance)) << row.name;
    }
  }
  munmap(software, size);
}

INSTANTIATE_TEST_SUITE_P(Setups, PuntConditions, testing::ValuesIn(kSetups),
                         [](auto& info) { return info.param.name; });

/// The log's name comes from the settings, and the log is written only on the drives below the root folder or in the
/// current folder.
class FallbackLogNames : public ManualGlTest {};

TEST_F(FallbackLogNames, LeadNowhereOutsideTheDrivesAndTheCurrentFolder) {
  const std::string outside = root.path() + "-outside.txt";
  const struct {
    std::string name;
    const char* writes;  ///< The path that the log goes to: a drive path, or one in the current folder.
  } kNames[] = {
      {"C:\\falls back.txt", "C:\\falls back.txt"},
      {outside, "C:\\punt-log.txt"},
      {"C:\\logs\\..\\..\\..\\punts.txt", "C:\\punt-log.txt"},
      {"punts.txt", "punts.txt"},
      {"./logs/../../punts.txt", "C:\\punt-log.txt"},
      {"\\punts.txt", "C:\\punt-log.txt"},
  };
  for (const auto& name : kNames) {
    ChildProcess child(root, [&] {
      // The current folder lies below the root folder, so that a name that leads out of it is seen.
      const std::string current = root.path() + "/current";
      ASSERT_TRUE(std::filesystem::create_directory(current) && chdir(current.c_str()) == 0);
      options.privateSettings = std::string(kLogFallbacks) + "<pickSoftwareICD>1</pickSoftwareICD>" +
                                "<TeskPuntLogFileName>" + name.name + "</TeskPuntLogFileName>";
      open();
      glRectf(-1, -1, 1, 1);
      glFinish();
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context);
      context = nullptr;
      const std::string log = platform::ReadFile(name.writes).value_or("");
      EXPECT_NE(log.find("Mode: FULL SW"), std::string::npos) << name.name << " writes " << name.writes;
      EXPECT_FALSE(std::filesystem::exists(outside)) << name.name;
      EXPECT_FALSE(std::filesystem::exists(root.path() + "/punts.txt")) << name.name;
    });
    EXPECT_EQ(child.finish(), 0) << name.name;
    std::filesystem::remove(outside);
  }
}

}  // namespace
}  // namespace vek::test
