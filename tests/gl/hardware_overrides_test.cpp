#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

void Quad(float z, const Color& color, float size = 1) {
  glColor4fv(color.data());
  glBegin(GL_QUADS);
  glVertex3f(-size, -size, z);
  glVertex3f(size, -size, z);
  glVertex3f(size, size, z);
  glVertex3f(-size, size, z);
  glEnd();
}

/// The clears are held to a forced scissor too, so outside it the buffer keeps its first contents.
constexpr Color kUntouched = {0, 0, 0, 0};

/// An option group of vekogl.conf that forces one argument of a hardware-layer entry.
struct OverrideCase {
  const char* what;
  const char* settings;
  void (*draw)();
  Color centre;    ///< At the window's centre, as the forced state draws it.
  Color corner;    ///< At (2, 2).
  GLint (*ask)();  ///< What glGet must still answer as the application set it.
  GLint applicationValue;
  /// Settings that lift the override before the pixels are read: reading them back draws into a target of its own,
  /// and a forced viewport would hold that draw as well.
  const char* lifted = nullptr;
};

/// Applies settings to the running driver, as the performance tool does.
void ApplySettings(ScratchRoot& root, const std::string& privateSettings) {
  root.write("C:\\Windows\\update.conf", "<OpenGL><Private>" + privateSettings + "</Private></OpenGL>");
  Proc<void (*)(const char*)>("wglUpdateRuntimeConfigVEK")("C:\\Windows\\update.conf");
}

template <GLenum name>
GLint Get() {
  GLint value[4] = {};
  glGetIntegerv(name, value);
  return value[0];
}

GLint ViewportWidth() {
  GLint box[4] = {};
  glGetIntegerv(GL_VIEWPORT, box);
  return box[2];
}

/// Two texels, red then green, magnified across the window.
void TwoTexels(GLenum magFilter) {
  constexpr uint8_t kTexels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
}

GLint MagFilter() {
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
  return value;
}

const OverrideCase kCases[] = {
    {"depth function always", "<DepthFunc><Enable>1</Enable><Func>HWST_ALWAYS</Func></DepthFunc>",
     [] {
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_LESS);
       Quad(-0.5f, kRed);
       Quad(0.5f, kGreen);
     },
     kGreen, kGreen, Get<GL_DEPTH_FUNC>, GL_LESS},
    {"no culling", "<CullMode><Enable>1</Enable><Face>HWST_FACE_NONE</Face></CullMode>",
     [] {
       glEnable(GL_CULL_FACE);
       glCullFace(GL_FRONT);
       Quad(0, kGreen);
     },
     kGreen, kGreen, Get<GL_CULL_FACE_MODE>, GL_FRONT},
    {"filled polygons",
     "<PolygonMode><Enable>1</Enable><Face>HWST_FACE_FRONT_AND_BACK</Face>"
     "<Mode>HWST_POLYGON_MODE_FILL</Mode></PolygonMode>",
     [] {
       glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
       Quad(0, kGreen);
     },
     kGreen, kGreen, Get<GL_POLYGON_MODE>, GL_POINT},
    {"alpha test off", "<AlphaTest><Enable>1</Enable><State>HWCM_DISABLED</State></AlphaTest>",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_NEVER, 0);
       Quad(0, kGreen);
     },
     kGreen, kGreen, Get<GL_ALPHA_TEST_FUNC>, GL_NEVER},
    {"alpha function forced", "<AlphaFunc><Enable>1</Enable><Func>HWST_NEVER</Func></AlphaFunc>",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_ALWAYS, 0);
       Quad(0, kGreen);
     },
     kBlack, kBlack, Get<GL_ALPHA_TEST_FUNC>, GL_ALWAYS},
    {"scissor list",
     "<Scissor><Enable>1</Enable><Rectangle-0><X>0</X><Y>0</Y><Width>16</Width><Height>64</Height>"
     "</Rectangle-0></Scissor>",
     [] { Quad(0, kGreen); }, kUntouched, kGreen, Get<GL_SCISSOR_TEST>, GL_FALSE},
    {"viewport list",
     "<Viewport><Enable>1</Enable><Viewport-0><X>24</X><Y>0</Y><Width>16</Width><Height>64</Height><Near>0</Near>"
     "<Far>1</Far></Viewport-0></Viewport>",
     [] { Quad(0, kGreen); }, kGreen, kUntouched, ViewportWidth, 64, "<Viewport><Enable>0</Enable></Viewport>"},
    {"nearest magnification", "<Sampler><Enable>1</Enable><MagFilter>HWTX_MAG_NEAREST</MagFilter></Sampler>",
     [] { TwoTexels(GL_LINEAR); }, kGreen, kRed, MagFilter, GL_LINEAR},
};

class HardwareOverrides : public ManualGlTest, public testing::WithParamInterface<OverrideCase> {};

TEST_P(HardwareOverrides, ForceTheLayerWhileGetsAnswerTheApplication) {
  const OverrideCase& c = GetParam();
  options.privateSettings = c.settings;
  open();
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  c.draw();
  if (c.lifted != nullptr) {
    // The context takes the new settings at its next draw, which an empty one is enough for.
    ApplySettings(root, c.lifted);
    glBegin(GL_POINTS);
    glEnd();
  }
  EXPECT_PIXEL(options.width / 2, options.height / 2, c.centre) << c.what;
  EXPECT_PIXEL(2, 2, c.corner) << c.what;
  EXPECT_EQ(c.ask(), c.applicationValue) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Groups, HardwareOverrides, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(ManualGlTest, CapsOverridesLowerWhatTheContextReports) {
  options.privateSettings =
      "<TextureCaps><Enable>1</Enable><MaxWidth>256</MaxWidth><MaxHeight>256</MaxHeight>"
      "</TextureCaps>";
  open();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  EXPECT_EQ(largest, 256);
}

TEST_F(ManualGlTest, AFixedOcclusionResultAnswersTheQuery) {
  options.privateSettings = "<OcclusionResult><Enable>1</Enable><Samples>1234</Samples></OcclusionResult>";
  open();
  GLuint query = 0;
  GL_PROC(GenQueries)(1, &query);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
  Quad(0, kGreen, 0.25f);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  GLuint samples = 0;
  GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, 1234u);
  EXPECT_PIXEL(options.width / 2, options.height / 2, kGreen);
}

/// The surface block's format masks, with every format's word left whole but that of RGBA8, which loses the bit that
/// lets it be drawn to.
TEST_F(ManualGlTest, AFormatThatLosesItsTargetBitLeavesTheFramebufferUnsupported) {
  const auto framebufferStatus = [] {
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 1, 0);
    const GLenum status = GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    return status;
  };
  std::string masks;
  for (const char* format : {"RGBA8", "BGRA8", "BGRX8", "RGBX8"}) {
    const std::string mask = std::string(format) == "RGBA8" ? "4294959103" : "4294967295";  // Bit 13 cleared.
    masks += std::string("<CM_SURF_FMT_") + format + ">" + mask + "</CM_SURF_FMT_" + format + ">";
  }
  options.privateSettings =
      "<SurfaceCaps><Enable>1</Enable><SurfaceFormats>" + masks + "</SurfaceFormats></SurfaceCaps>";
  open();
  EXPECT_EQ(framebufferStatus(), GLenum{GL_FRAMEBUFFER_UNSUPPORTED_EXT});
}

/// Settings applied while the application runs, as the performance tool applies them.
class OverrideUpdates : public ManualGlTest {
 protected:
  static constexpr const char* kForcedAlways = "<DepthFunc><Enable>1</Enable><Func>HWST_ALWAYS</Func></DepthFunc>";
  static constexpr const char* kNoneForced = "<DepthFunc><Enable>0</Enable></DepthFunc>";

  void apply(const std::string& privateSettings) { ApplySettings(root, privateSettings); }

  /// Runs `round` over and over on another thread, in a context of its own on a second window, while `changes` runs
  /// here; once they are done, it runs a last round, numbered -1. Gives how many rounds went wrong.
  int wrongRoundsWhile(const std::function<bool(int round)>& round, const std::function<void()>& changes) {
    const HWND second = createWindow(200, 30, options.width, options.height);
    const HDC secondDc = GetDC(second);
    const HGLRC other = wglCreateContext(secondDc);
    EXPECT_TRUE(other);
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    std::thread thread([&] {
      wglMakeCurrent(secondDc, other);
      for (int n = 0; !done; ++n) wrong += !round(n);
      wrong += !round(-1);
      wglMakeCurrent(nullptr, nullptr);
    });
    changes();
    done = true;
    thread.join();
    wglDeleteContext(other);
    vekDestroyWindow(second);
    return wrong;
  }

  /// Red in front of green under GL_LESS; green where the depth test is forced to pass.
  static void DrawDepthPair() {
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    Quad(-0.5f, kRed);
    Quad(0.5f, kGreen);
  }
};

TEST_F(OverrideUpdates, ReachTheRunningContextAtItsNextDraw) {
  open();
  DrawDepthPair();
  EXPECT_PIXEL(options.width / 2, options.height / 2, kRed);
  apply(kForcedAlways);
  DrawDepthPair();
  EXPECT_PIXEL(options.width / 2, options.height / 2, kGreen) << "the added override";
  // The state that the override forced is sent again without it, though the application changed nothing.
  apply(kNoneForced);
  Quad(-0.5f, kRed);
  Quad(0.5f, kGreen);
  EXPECT_PIXEL(options.width / 2, options.height / 2, kRed) << "the removed override";
  EXPECT_EQ(Get<GL_DEPTH_FUNC>(), GL_LESS);
}

/// A texture drawn before the settings change keeps its parameters, yet takes the forced sampler words at once.
TEST_F(OverrideUpdates, ReachTexturesPreparedBefore) {
  open();
  TwoTexels(GL_LINEAR);
  EXPECT_FALSE(IsColor(ReadPixel(options.width / 2, options.height / 2), kGreen)) << "linear, before";
  apply("<Sampler><Enable>1</Enable><MagFilter>HWTX_MAG_NEAREST</MagFilter></Sampler>");
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  EXPECT_PIXEL(options.width / 2, options.height / 2, kGreen) << "nearest, after";
  EXPECT_PIXEL(2, 2, kRed);
}

/// A frame that changes a fragment program's constant: with the constant calls skipped, it sends fewer packets, and the
/// new value never reaches the program.
TEST_F(OverrideUpdates, ASkippedCallSendsNoPackets) {
  open();
  constexpr std::string_view kProgram = "!!ARBfp1.0\nMOV result.color, program.env[0];\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(kProgram.size()), kProgram.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  const auto packetsOfFrame = [](const Color& color) {
    glFinish();
    const uint64_t before = vekHostCounter("packets");
    GL_PROC(ProgramEnvParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, 0, color[0], color[1], color[2], color[3]);
    Quad(0, kWhite);
    glFinish();
    return vekHostCounter("packets") - before;
  };
  packetsOfFrame(kRed);
  const uint64_t sent = packetsOfFrame(kGreen);
  EXPECT_PIXEL(options.width / 2, options.height / 2, kGreen);
  apply("<PixelConstants><Enable>1</Enable><Skip>HWCM_ENABLED</Skip></PixelConstants>");
  packetsOfFrame(kGreen);
  const uint64_t skipped = packetsOfFrame(kBlue);
  EXPECT_LT(skipped, sent);
  EXPECT_FALSE(IsColor(ReadPixel(options.width / 2, options.height / 2), kBlue)) << "the skipped constant arrived";
}

/// Another thread draws all along while settings come and go; each of its frames shows one setting or the other.
TEST_F(OverrideUpdates, AContextDrawingOnAnotherThreadTakesThemCleanly) {
  open();
  const auto round = [&](int n) {
    DrawDepthPair();
    const Color centre = ReadPixel(options.width / 2, options.height / 2);
    return IsColor(centre, kRed) || (n >= 0 && IsColor(centre, kGreen));
  };
  const auto changes = [&] {
    for (int n = 0; n < 20; ++n) apply(n % 2 == 0 ? kForcedAlways : kNoneForced);
  };
  EXPECT_EQ(wrongRoundsWhile(round, changes), 0);
}

/// A forced filter whose name is rewritten, longer each time, while another thread sets its textures' filters: each
/// setting reads the name whole, so it stores what the application gave or the filter forced.
TEST_F(OverrideUpdates, AForcedFilterRenamedWhileAnotherThreadSetsFiltersIsReadWhole) {
  open();
  const auto round = [](int n) {
    glBindTexture(GL_TEXTURE_2D, 1);
    const GLint given = n % 2 == 0 ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, given);
    GLint stored = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &stored);
    return stored == given || stored == GL_NEAREST_MIPMAP_LINEAR;
  };
  // A name that no filter has, and grows past what its text held before, goes in turns with a filter's own.
  const auto changes = [&] {
    for (int n = 0; n < 40; ++n) {
      const std::string name = n % 2 == 0 ? "GL_NEAREST_MIPMAP_LINEAR" : "GL_UNKNOWN_" + std::string(32 * n, 'X');
      apply("<ForceMinFilter><Enable>1</Enable><Filter>" + name + "</Filter></ForceMinFilter>");
    }
  };
  EXPECT_EQ(wrongRoundsWhile(round, changes), 0);
}

}  // namespace
}  // namespace vek::test
