/*
 * Checks how the driver changes its answers and its drawing when its settings name a particular
 * application. The table test forks a process for each row, lets it open the driver and write its
 * answers into shared memory, and compares them in the parent with those of the first row. The
 * other tests fill in the options, open the driver in their own process and judge by pixels,
 * images and state read back. In both ways the options have to be complete before open() is
 * called.
 */
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/desktop.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

// Not a texture target, so an ordinary driver answers a query on it with GL_INVALID_ENUM and
// writes no value.
constexpr GLenum kNoSuchTarget = 0x1234;

/// What an application sees of the driver's strings and of texture residency.
struct Answers {
  // Fixed arrays, because the struct is filled in one process and read in another; a std::string
  // would keep a pointer into the child's own heap.
  char extensions[8192] = {};
  char renderer[256] = {};
  // Still -1 afterwards if the query wrote nothing.
  GLint residentForAnyTarget = -1;
  GLenum errorForAnyTarget = GL_NO_ERROR;
  GLint minFilter = 0;
};

// Keeps the blank it cuts at, and looks for it at index limit as well, so the result can be limit
// + 1 characters long: "ab cd ef" with a limit of 5 gives the six characters "ab cd ". A longer
// text with no blank in reach is cut to its first character.
std::string CutAtBlank(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t blank = text.rfind(' ', limit);
  return text.substr(0, blank == text.npos ? 1 : blank + 1);
}

// Removes the first occurrence and leaves the text alone if there is none. Callers include the
// trailing blank in the name, so the separator goes too and a longer name that starts the same
// does not match.
std::string Without(std::string text, const std::string& name) {
  if (const size_t at = text.find(name); at != text.npos) text.erase(at, name.size());
  return text;
}

using Derive = std::string (*)(const std::string& own);

// One application and how its answers should differ from the plain driver's. The first row must
// stay the one without an application, since the test takes its answers as the base that the
// others are derived from.
const struct Row {
  const char* what;
  // An empty name means that no application is forced on the driver.
  const char* executable;
  std::string settings;
  // Gets the plain driver's string and returns the expected one; null means that the string stays
  // the same. The same holds for renderer.
  Derive extensions;
  Derive renderer;
  // Expects the residency query to answer 1 without an error even for a target that does not
  // exist.
  bool allResident = false;
  std::string privateSettings;
} kRows[] = {
    {"no application", "", "", nullptr, nullptr},
    {"xsi", "xsi.exe", "<Capabilities>20000000</Capabilities>", nullptr, nullptr, true},
    {"xsi without its capability", "xsi.exe", "", nullptr, nullptr},
    {"glaze", "glaze.exe", "", [](const std::string& own) { return CutAtBlank(own, 256); }, nullptr},
    {"quake3", "quake3.exe", "",
     [](const std::string&) {
       // Replaces the whole string, whatever the driver supports. The two blanks in the middle are
       // part of what is compared.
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
    {"etqw with detection off", "etqw.exe", "", nullptr, nullptr, false, "<TeskAPDisable>1</TeskAPDisable>"},
};

class AppBehaviours : public ManualGlTest {
 protected:
  void ask(Answers& answers) {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Copying one byte less than the size leaves the last zero in place, so a string that is too
    // long is cut but still terminated.
    std::strncpy(answers.extensions, extensions ? extensions : "", sizeof answers.extensions - 1);
    std::strncpy(answers.renderer, renderer ? renderer : "", sizeof answers.renderer - 1);
    // Drops an error left from before, so that the one read below belongs to the residency query.
    glGetError();
    glGetTexParameteriv(kNoSuchTarget, GL_TEXTURE_RESIDENT, &answers.residentForAnyTarget);
    answers.errorForAnyTarget = glGetError();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &answers.minFilter);
  }

  /// As the application of the row, in a process of its own: the driver reads its settings once.
  [[noreturn]] void runAs(const Row& row, Answers& answers) {
    const bool detected = *row.executable != 0;
    // A row may bring a second BrevikAI of 0. It has to win over this 1, since the rows with
    // behaviours off expect the plain driver's answers.
    options.publicSettings = "<BrevikAI>1</BrevikAI>" + row.settings;
    // Private settings join the road's, which a second private section would lose.
    options.privateSettings = row.privateSettings;
    if (detected)
      options.privateSettings += std::string("<TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>") +
                                 "<TeskAPOverwriteString>" + row.executable + "</TeskAPOverwriteString>";
    open();
    ask(answers);
    // _exit does not flush stdio, so messages of failed checks could be lost without this.
    std::fflush(stdout);
    // Leaves without running destructors or the remaining tests, which the child inherited from
    // its parent. The result is 0 when no check failed and 1 otherwise.
    _exit(HasFailure());
  }
};

TEST_F(AppBehaviours, StringsAndResidencyByApplication) {
  const size_t count = std::size(kRows);
  // Shared pages carry the children's writes back; ordinary memory would be copied at the first
  // write after the fork.
  auto* answers = static_cast<Answers*>(
      mmap(nullptr, count * sizeof(Answers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(answers, MAP_FAILED);
  for (size_t i = 0; i < count; ++i) {
    // Set up before the fork, so a child that dies early leaves the defaults to compare.
    new (&answers[i]) Answers;
    const pid_t child = fork();
    if (child == 0) runAs(kRows[i], answers[i]);
    int status = -1;
    waitpid(child, &status, 0);
    // A zero status means a normal exit with code 0; a signal or a failed check in the child makes
    // it something else.
    EXPECT_EQ(status, 0) << kRows[i].what;
  }

  const Answers& own = answers[0];
  EXPECT_EQ(own.errorForAnyTarget, GLenum{GL_INVALID_ENUM});
  // CutAtBlank returns shorter strings whole, so without this length the cuts at 256 and 1024
  // would prove nothing.
  EXPECT_GT(std::strlen(own.extensions), 1024u);
  for (size_t i = 0; i < count; ++i) {
    const Row& row = kRows[i];
    const Answers& got = answers[i];
    EXPECT_EQ(got.extensions, row.extensions ? row.extensions(own.extensions) : std::string(own.extensions))
        << row.what;
    EXPECT_EQ(got.renderer, row.renderer ? row.renderer(own.renderer) : std::string(own.renderer)) << row.what;
    EXPECT_EQ(got.residentForAnyTarget, row.allResident ? 1 : own.residentForAnyTarget) << row.what;
    EXPECT_EQ(got.errorForAnyTarget, row.allResident ? GLenum{GL_NO_ERROR} : own.errorForAnyTarget) << row.what;
    // The initial filter of a texture: a valid query still gets its ordinary answer in each row.
    EXPECT_EQ(got.minFilter, GL_NEAREST_MIPMAP_LINEAR) << row.what;
  }
  munmap(answers, count * sizeof(Answers));
}

constexpr Color kNothing = {0, 0, 0, 0};

/// Clears, array and immediate draws, a bitmap, a pixel copy and a list: red over the left half, green over the right.
void DrawEverything() {
  glClearColor(1, 0, 0, 1);
  glNewList(1, GL_COMPILE);
  // Only recorded here, since GL_COMPILE does not execute; the red comes from the glCallList
  // below.
  glClear(GL_COLOR_BUFFER_BIT);
  glEndList();
  glCallList(1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Makes one unit one pixel of a 64 x 64 window, so the coordinates below are pixels.
  glOrtho(0, 64, 0, 64, -1, 1);
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex3f(32, 0, 0);
  glVertex3f(48, 0, 0);
  glVertex3f(48, 64, 0);
  glVertex3f(32, 64, 0);
  glEnd();
  // Read from client memory when glDrawArrays runs, so it has to outlive that call.
  const GLfloat quad[] = {48, 0, 64, 0, 64, 64, 48, 64};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, quad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  // A blue bitmap at the lower left, copied to the upper left.
  // Rows of one byte, each padded to four.
  GLubyte bits[8 * 4];
  std::memset(bits, 0xFF, sizeof bits);
  // Has to come before glRasterPos2i, which takes the current color along for the bitmap.
  glColor3f(0, 0, 1);
  glRasterPos2i(0, 0);
  glBitmap(8, 8, 0, 0, 0, 0, bits);
  glRasterPos2i(0, 56);
  glCopyPixels(0, 0, 8, 8, GL_COLOR);
  glFinish();
}

// Rows count from the bottom: (3, 60) is the copied bitmap and blue, (3, 30) is red and (40, 3) is
// green.
Color Expected(int x, int y) {
  if (x < 8 && (y < 8 || y >= 56)) return kBlue;
  return x < 32 ? kRed : kGreen;
}

class NoDrawCalls : public ManualGlTest {
 protected:
  void openWithBehaviours(bool on) {
    // The same application is named either way, so the two tests differ in BrevikAI alone.
    options.publicSettings = std::string("<BrevikAI>") + (on ? "1" : "0") +
                             "</BrevikAI><Private><TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>"
                             "<TeskAPOverwriteString>_no_draw_calls_.exe</TeskAPOverwriteString></Private>";
    open();
  }
};

TEST_F(NoDrawCalls, DrawNothingAndFailNothing) {
  openWithBehaviours(true);
  DrawEverything();
  // A fill that the scene does not contain, so a read that wrote anything would show.
  Picture untouched{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0x5A)};
  Picture read = untouched;
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, read.bytes.data());
  EXPECT_EQ(read, untouched) << "reading pixels is one of the commands that do nothing";
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// Naming the application is enough to keep the swap from showing the picture, though the back
// buffer holds the full scene and the swap reports success.
TEST_F(NoDrawCalls, WithBehavioursOffTheSceneIsDrawnButNotShown) {
  openWithBehaviours(false);
  DrawEverything();
  EXPECT_TRUE(Shows(readBuffer(), Expected));
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
}

/// A test in the process of one detected application, with behaviours on.
class DetectedAs : public ManualGlTest {
 protected:
  void openAs(const std::string& executable) {
    options.publicSettings =
        "<BrevikAI>1</BrevikAI><Private><TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>"
        "<TeskAPOverwriteString>" +
        executable + "</TeskAPOverwriteString></Private>";
    open();
  }

  static GLuint Compile(GLenum stage, const char* text) {
    const GLuint shader = GL_PROC(CreateShader)(stage);
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    GL_PROC(CompileShader)(shader);
    return shader;
  }
  static bool Compiled(GLuint shader) {
    // Stays 0 if the query fails, which then counts as not compiled.
    GLint status = 0;
    GL_PROC(GetShaderiv)(shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
  }
  static void LoadProgram(GLenum target, std::string_view text) {
    // Uses fixed names, 1 for the vertex and 2 for the fragment program, so loading a target again
    // replaces its text. The target is left enabled, which callers rely on.
    GL_PROC(BindProgramARB)(target, target == GL_VERTEX_PROGRAM_ARB ? 1 : 2);
    GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << text << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    glEnable(target);
  }
};

TEST_F(DetectedAs, QorluxMarkersCompileTheDriversShadersAndSumTexels) {
  openAs("qorlux.exe");
  for (const char* marker : {"VEK_VB2_COMPARE_PS", "VEK_VB2_COMPARE_PS16", "VEK_VB2_SUM_PS"})
    EXPECT_TRUE(Compiled(Compile(GL_FRAGMENT_SHADER, marker))) << marker;
  EXPECT_FALSE(Compiled(Compile(GL_FRAGMENT_SHADER, "VEK_VB2_SUM_PS "))) << "a marker with a blank is source text";
  // Clears what the failed compile may have left, for the check after the drawing.
  glGetError();

  // A 4 x 4 texture whose red byte counts the texels; each pixel of a 4 x 4 viewport sums its texel and the three
  // above and to the right of it, the edge repeated.
  constexpr int kSide = 4;
  uint8_t texels[kSide][kSide][4] = {};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) texels[y][x][0] = uint8_t(4 * (x + kSide * y)), texels[y][x][3] = 255;
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Nearest filtering keeps neighbouring texels from blending, and clamping to the edge matches
  // the std::min in the expected sum.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLuint program = GL_PROC(CreateProgram)();
  GL_PROC(AttachShader)(program, Compile(GL_FRAGMENT_SHADER, "VEK_VB2_SUM_PS"));
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
  // A step of 1 / 4 in texture coordinates is exactly one texel.
  GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "ufTextXInc"), 1.0f / kSide);
  GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "ufTextYInc"), 1.0f / kSide);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "texInput"), 0);
  glViewport(0, 0, kSide, kSide);
  glBegin(GL_QUADS);
  // Coordinates from 0 to 1 over four pixels put each pixel's centre on a texel's centre.
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const Picture picture = ReadPicture(kSide, kSide);
  EXPECT_TRUE(Shows(picture, [&](int x, int y) {
    const auto red = [&](int u, int v) { return texels[std::min(v, kSide - 1)][std::min(u, kSide - 1)][0]; };
    // Pixel (0, 0) gives 0 + 4 + 16 + 20 = 40; at (3, 3) all four reads repeat the last texel,
    // which gives 240.
    const int sum = red(x, y) + red(x + 1, y) + red(x, y + 1) + red(x + 1, y + 1);
    return Color{sum / 255.0f, 0, 0, 1};
  }));
}

TEST_F(DetectedAs, QorluxLooksOnlyAtWholeMarkersInClientMemory) {
  openAs("qorlux.exe");
  // 8 x 1 texels of four bytes hold the 32 bytes of the marker.
  char marker[32] = "VEK_VB2_PRIMARY_SURFACE_TEXTURE";
  char nearly[32];
  std::memcpy(nearly, marker, sizeof nearly);
  // Overwrites the terminating zero, the 32nd byte, so the 31 letters still match and just the
  // last byte differs.
  nearly[31] = '!';
  const auto upload = [](const char* bytes) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    // Starts as zeros, so an image that cannot be read back compares as different.
    char back[32] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    return std::memcmp(back, bytes, sizeof back) == 0;
  };
  glBindTexture(GL_TEXTURE_2D, 1);
  EXPECT_TRUE(upload(nearly)) << "an ordinary image";
  EXPECT_FALSE(upload(marker)) << "the marker asks for the screen in place of its bytes";
  // A row length equal to the width describes the same bytes; just the state differs from the
  // default.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 8);
  EXPECT_TRUE(upload(marker)) << "with other unpack state the bytes are not looked at";
  // Back to the default, so that the unpack buffer is the sole difference in the next step.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof marker, marker, GL_STATIC_DRAW);
  // With an unpack buffer bound the pointer is an offset, so null means its first byte.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  char back[32] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(std::memcmp(back, marker, sizeof back), 0) << "an unpack buffer serves as it is";
}

TEST_F(DetectedAs, QorluxMarkerImageShowsTheScreenOnItsUnit) {
  openAs("qorlux.exe");
  ClearTo(kGreen);
  ASSERT_TRUE(SwapBuffers(dc));
  // The back buffer turns black after the swap, so green read from it later has to come from the
  // screen.
  ClearTo(kBlack);

  char marker[32] = "VEK_VB2_PRIMARY_SURFACE_TEXTURE";
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, marker);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  // The middle of the window, where the screen shows it green; the screen's first row is its top.
  const platform::Rect screen = platform::Monitors()[0].bounds;
  const float width = float(screen.right - screen.left), height = float(screen.bottom - screen.top);
  // Covers the middle 32 of the window's 64 pixels, as a fraction of the screen. A window at x =
  // 100 on a screen 1000 wide would give 0.116 to 0.148.
  const float left = float(options.x + 16) / width, right = float(options.x + 48) / width;
  const float top = float(options.y + 16) / height, bottom = float(options.y + 48) / height;
  const auto drawQuad = [&] {
    glBegin(GL_QUADS);
    // The lower corners take the larger coordinate, because t grows downwards on the screen image.
    glTexCoord2f(left, bottom), glVertex2f(-1, -1);
    glTexCoord2f(right, bottom), glVertex2f(1, -1);
    glTexCoord2f(right, top), glVertex2f(1, 1);
    glTexCoord2f(left, top), glVertex2f(-1, 1);
    glEnd();
  };
  drawQuad();
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));

  // An ordinary image gives the unit its texture back.
  const uint32_t red[8] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF,
                           0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
  // The same coordinates now fall inside an ordinary texture of one color, so the quad is red
  // wherever it samples.
  drawQuad();
  EXPECT_TRUE(IsFilled(readBuffer(), kRed));
}

TEST_F(DetectedAs, Il2TexCoordsStartWithWOfOne) {
  openAs("il2.exe");
  // Green on the right half of a two-texel texture; x of 0.75 lands there only if it is divided by a w of 1.
  const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  constexpr std::string_view kVertex =
      "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.texcoord[2].xyz, {0.75, 0.5, 0.0, 0.0};\nEND\n";
  LoadProgram(GL_VERTEX_PROGRAM_ARB, kVertex);
  // TXP divides by w, which the vertex program does not write itself.
  LoadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTXP result.color, fragment.texcoord[2], texture[0], 2D;\nEND\n");
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));

  // GL adds no terminating zero to a program string, so the zeros here end it.
  char text[512] = {};
  GL_PROC(GetProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text);
  // substr(10) drops the header "!!ARBvp1.0". The added line stands right behind the header, ahead
  // of the program's own instructions, so a program that writes w itself still has the last word.
  EXPECT_EQ(std::string(text),
            "!!ARBvp1.0\nMOV result.texcoord[2].w, {0.0, 0.0, 0.0, 1.0};" + std::string(kVertex.substr(10)));
}

TEST_F(DetectedAs, WowBlendWeightsAndSeparateSpecular) {
  openAs("wow.exe");
  LoadProgram(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.weight;\nEND\n");
  // Sets generic attribute 1 to green, which the program above has to find in vertex.weight.
  GL_PROC(VertexAttrib4f)(1, 0, 1, 0, 1);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  glDisable(GL_VERTEX_PROGRAM_ARB);

  GLint control = 0;
  // Set while the vertex program is off. The queries below show that enabling it changes the
  // reported value but keeps the stored choice, which returns once it is disabled.
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
  EXPECT_EQ(control, GL_SINGLE_COLOR);
  glDisable(GL_VERTEX_PROGRAM_ARB);
  glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
  EXPECT_EQ(control, GL_SEPARATE_SPECULAR_COLOR);

  // A fragment program leaves the choice alone.
  LoadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n");
  // LoadProgram has already enabled the fragment program, so both are on here.
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
  EXPECT_EQ(control, GL_SEPARATE_SPECULAR_COLOR);
}

}  // namespace
}  // namespace vek::test
