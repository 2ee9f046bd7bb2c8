// GL on the older generation: pictures that Vorn chips draw through their own compilers, layer and model, against
// values worked out here. Each test runs in a process of its own, which opens its chip's adapter.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/desktop.h"
#include "platform/screen.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct VornChip {
  const char* name;
  const char* adapter;
  const char* settings = "";
};

constexpr VornChip kChips[] = {{"base", "44:0"}, {"extended", "56:1"}, {"unified", "60:4"}};
/// Chips whose vertices the processor transforms: two that have no vertex unit, and one told to. A chip without a
/// vertex unit has only the processor, even where falling back to it is turned off.
constexpr VornChip kProcessedVertexChips[] = {{"family14", "29:0"},
                                              {"family15", "26:0"},
                                              {"baseSoftVAP", "44:0", "<SoftVAP>1</SoftVAP>"},
                                              {"family14NoFallback", "29:0", "<SoftVAPPunt>0</SoftVAPPunt>"}};

class VornDraws : public GlTest, public testing::WithParamInterface<VornChip> {
 protected:
  VornDraws() {
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().settings;
  }

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, options.width, 0, options.height, -1, 1);
    ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  static void ExpectBothFacesLit(bool separateSpecularAndFog);

  static void Quad(float x0, float y0, float x1, float y1, float z = 0) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z), glVertex3f(x1, y0, z), glVertex3f(x1, y1, z), glVertex3f(x0, y1, z);
    glEnd();
  }

  /// Loads a point-sampled texture of red `redStep` times x, green `greenStep` times y and blue 200 at each texel, so
  /// that a pixel tells which texel it shows.
  static void LoadRampTexture(GLenum target, int width, int height, int redStep, int greenStep) {
    std::vector<uint8_t> texels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        texels.insert(texels.end(), {uint8_t(redStep * x), uint8_t(greenStep * y), 200, 255});
    glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  /// Links and uses a GLSL program, which must draw on the chip; the log is the failure's message.
  static GLuint UseProgram(const char* vertex, const char* fragment) {
    const GLuint program = GL_PROC(CreateProgram)();
    for (const GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const GLuint shader = GL_PROC(CreateShader)(stage);
      const char* text = stage == GL_VERTEX_SHADER ? vertex : fragment;
      GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
      GL_PROC(CompileShader)(shader);
      GL_PROC(AttachShader)(program, shader);
    }
    GL_PROC(LinkProgram)(program);
    GLint linked = 0;
    GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
    char log[1024] = "";
    GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
    EXPECT_EQ(linked, 1) << log;
    GL_PROC(UseProgram)(program);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << log;
    EXPECT_EQ(std::string(log).find("software"), std::string::npos) << log;
    return program;
  }
};

TEST_P(VornDraws, ColorsAreInterpolatedOrTakenFromTheProvokingVertex) {
  // Red runs from 0 at x = 0 to 1 at x = 64 along the bottom edge; green is the same at every corner.
  const auto triangle = [] {
    glBegin(GL_TRIANGLES);
    glColor3f(0, 0.5f, 0), glVertex2f(0, 0);
    glColor3f(1, 0.5f, 0), glVertex2f(64, 0);
    glColor3f(0, 0.5f, 1), glVertex2f(0, 64);
    glEnd();
  };
  triangle();
  for (const int x : {4, 20, 36}) EXPECT_PIXEL(x, 2, {(x + 0.5f) / 64, 0.5f, 2.5f / 64, 1}) << x;
  glShadeModel(GL_FLAT);
  triangle();
  EXPECT_PIXEL(20, 2, {0, 0.5f, 1, 1}) << "the last vertex provokes a triangle";
}

/// The whole clear leaves its value to the first draw; the scissored one draws it.
TEST_P(VornDraws, DepthTestsAgainstWhatTheClearsLeftAndWhatEarlierDrawsWrote) {
  glEnable(GL_DEPTH_TEST);
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 8, 8);
  glClearDepth(1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColor3f(1, 0, 0);
  Quad(0, 0, 32, 32, 0.25f);  // window depth 0.375: behind the first clear, in front of the second
  glColor3f(0, 1, 0);
  Quad(16, 16, 48, 48, 0.75f);  // 0.125: in front
  glColor3f(0, 0, 1);
  Quad(8, 8, 56, 56, 0.625f);  // 0.1875: behind the green, in front of the first clear
  EXPECT_PIXEL(4, 4, {1, 0, 0, 1});
  EXPECT_PIXEL(12, 4, {0, 0, 0, 1});
  EXPECT_PIXEL(20, 20, {0, 1, 0, 1});
  EXPECT_PIXEL(10, 10, {0, 0, 1, 1});
  EXPECT_PIXEL(52, 52, {0, 0, 1, 1});
}

TEST_P(VornDraws, TheSecondaryColorAndFogReachEachPixel) {
  glEnable(GL_COLOR_SUM);
  glColor3f(0.5f, 0.25f, 0);
  GL_PROC(SecondaryColor3f)(0, 0.25f, 0.5f);
  Quad(0, 0, 32, 32);
  EXPECT_PIXEL(10, 10, {0.5f, 0.5f, 0.5f, 1});

  glDisable(GL_COLOR_SUM);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 2);
  const float fog[] = {0, 0, 1, 1};
  glFogfv(GL_FOG_COLOR, fog);
  glColor3f(1, 0, 0);
  Quad(32, 32, 64, 64, -1);  // one from the eye: half fogged
  EXPECT_PIXEL(40, 40, {0.5f, 0, 0.5f, 1});
}

TEST_P(VornDraws, ColorsAreClampedAtTheVertices) {
  glBegin(GL_TRIANGLES);
  glColor3f(2, 0, 0), glVertex2f(0, 0);
  glColor3f(2, 0, 0), glVertex2f(64, 0);
  glColor3f(0, 0, 0), glVertex2f(0, 64);
  glEnd();
  EXPECT_PIXEL(2, 32, {0.5f, 0, 0, 1}) << "halfway between 1 and 0, not between 2 and 0";
}

TEST_P(VornDraws, LightingAndBackFacesTakeTheirOwnColors) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float position[] = {0, 1, 1, 0}, specular[] = {0.5f, 0.5f, 0.5f, 1}, back[] = {0.2f, 0.9f, 0.1f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12);
  glMaterialfv(GL_BACK, GL_DIFFUSE, back);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glNormal3f(0, 0, 1);
  Quad(0, 0, 32, 32);
  // Ambient 0.2 × 0.2, diffuse 0.8 × cos 45°, specular 0.5 × cos^12 of the half angle, 22.5°.
  const float front = 0.04f + 0.8f * std::sqrt(0.5f) + 0.5f * std::pow(std::cos(std::numbers::pi_v<float> / 8), 12.0f);
  EXPECT_PIXEL(10, 10, {front, front, front, 1});

  // A clockwise quad shows its back, lit with the normal reversed: only the ambient light.
  glBegin(GL_QUADS);
  glVertex2f(32, 32), glVertex2f(32, 64), glVertex2f(64, 64), glVertex2f(64, 32);
  glEnd();
  EXPECT_PIXEL(40, 40, {0.04f, 0.04f, 0.04f, 1});
}

/// Both faces lit with their own materials, the specular term added in or kept apart as the secondary colour, then
/// fogged or not: each face's pixel is worked out here from the lighting formula of one directional light and an eye
/// at infinity. Without fog and the separate term, a chip that interpolates few colours carries the back face's colour
/// in the secondary one and lets the pixel program pick it by the facing.
void VornDraws::ExpectBothFacesLit(bool separateSpecularAndFog) {
  struct Material {
    std::array<float, 3> diffuse, specular;
    float shininess;
  };
  constexpr Material kFront{{0.8f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f}, 12},
      kBack{{0.2f, 0.9f, 0.1f}, {0.3f, 0.1f, 0.6f}, 4};
  constexpr std::array<float, 3> kFogColor{0.4f, 0, 0.8f};
  const float fogFactor = separateSpecularAndFog ? 0.75f : 1;  // linear from 0 to 2, half a unit from the eye
  const auto apply = [](GLenum face, const Material& m) {
    const float diffuse[] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], 1};
    const float specular[] = {m.specular[0], m.specular[1], m.specular[2], 1};
    glMaterialfv(face, GL_DIFFUSE, diffuse);
    glMaterialfv(face, GL_SPECULAR, specular);
    glMaterialf(face, GL_SHININESS, m.shininess);
  };
  // The light comes from 45° above the normal that a face is lit with, the half angle is 22.5°; the ambient term is
  // the default 0.2 of the material times the model's 0.2. A separate secondary colour is clamped apart.
  const auto expected = [&](const Material& m) {
    const float cosHalf = std::cos(std::numbers::pi_v<float> / 8);
    Color c{0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      const float primary = 0.04f + m.diffuse[i] * std::sqrt(0.5f);
      const float secondary = m.specular[i] * std::pow(cosHalf, m.shininess);
      const float lit =
          separateSpecularAndFog ? std::min(primary, 1.0f) + std::min(secondary, 1.0f) : primary + secondary;
      c[i] = fogFactor * std::min(lit, 1.0f) + (1 - fogFactor) * kFogColor[i];
    }
    return c;
  };

  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float position[] = {0, 1, 1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  apply(GL_FRONT, kFront);
  apply(GL_BACK, kBack);
  if (separateSpecularAndFog) {
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 2);
    const float fog[] = {kFogColor[0], kFogColor[1], kFogColor[2], 1};
    glFogfv(GL_FOG_COLOR, fog);
  }

  glNormal3f(0, 0, 1);
  Quad(0, 0, 32, 32, -0.5f);
  // A clockwise quad whose normal points away: its back is lit with the normal reversed, towards the eye.
  glNormal3f(0, 0, -1);
  glBegin(GL_QUADS);
  glVertex3f(32, 32, -0.5f), glVertex3f(32, 64, -0.5f), glVertex3f(64, 64, -0.5f), glVertex3f(64, 32, -0.5f);
  glEnd();
  EXPECT_PIXEL(10, 10, expected(kFront)) << "front";
  EXPECT_PIXEL(40, 40, expected(kBack)) << "back";
}

TEST_P(VornDraws, TwoSidedLightingWithASeparateSpecularColorIsFogged) { ExpectBothFacesLit(true); }

/// The processor's vertices reach the chip in the window; the pixel units still see each triangle's own facing.
class VornProcessedDraws : public VornDraws {};

TEST_P(VornProcessedDraws, TwoSidedLightingWithASeparateSpecularColorIsFogged) { ExpectBothFacesLit(true); }
TEST_P(VornProcessedDraws, TwoSidedLightingPicksEachFacesColor) { ExpectBothFacesLit(false); }

/// Every unit adds its texel. With seven or more coordinate sets the processor's vertices are wider than a stride
/// that the chip can fetch; such draws go elsewhere, and still show every unit.
TEST_P(VornProcessedDraws, EveryTextureUnitAddsItsTexel) {
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  ASSERT_EQ(units, 8);
  for (int unit = 0; unit < units; ++unit) {
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, unit + 1);
    const std::array<float, 4> texel = {1.f / 16, unit / 32.f, 0, 1};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, texel.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0, 0, 0);
    Quad(0, 0, 64, 64);
    // Units 0 to n add n + 1 sixteenths of red and 0 + 1 + ... + n thirty-seconds of green.
    const float red = (unit + 1) / 16.f, green = unit * (unit + 1) / 64.f;
    EXPECT_PIXEL(32, 32, {red, green, 0, 1}) << unit + 1 << " units";
  }
}

/// A context whose first draws come when memory is short, its own and one made beside it, draws them or says
/// GL_OUT_OF_MEMORY; the chip is never handed vertices that the processor had nowhere to write.
TEST_P(VornProcessedDraws, FirstDrawsWithMemoryShortShowOrRunOutOfMemory) {
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  const HGLRC beside = wglCreateContext(dc);
  ASSERT_TRUE(beside);
  for (const HGLRC drawing : {context, beside}) {
    ASSERT_TRUE(wglMakeCurrent(dc, drawing));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, options.width, 0, options.height, -1, 1);
    glFinish();
    vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + (1 << 20), vekHostCounter("systemBytesInUse") + (1 << 20));
    ClearTo({0, 0, 1, 1});
    glColor3f(0, 1, 0);
    Quad(0, 0, 32, 64);
    glFinish();
    const GLenum error = glGetError();
    vekSetMemoryBudget(kAmple, kAmple);
    if (error == GL_OUT_OF_MEMORY) continue;
    EXPECT_EQ(error, GLenum{GL_NO_ERROR});
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? kGreen : kBlue; }))
        << (drawing == context ? "the fixture's context" : "a context made beside it");
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(wglDeleteContext(beside));
}

/// A triangle that reaches past the window is clipped by the processor or left to the chip's guard band, as the state
/// that the chip was given allows; a read-back, which draws with the driver's own state in between, changes nothing
/// of that choice, so the same blended draw gives the same picture with or without one before it.
TEST_P(VornProcessedDraws, ADrawPastTheWindowBlendsAlikeWithOrWithoutAReadBackBeforeIt) {
  const auto draw = [&](bool readBack) {
    ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const bool second : {false, true}) {
      if (second && readBack) {
        uint8_t texel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
      }
      glBegin(GL_TRIANGLES);
      glColor4f(1, 0.2f, 0.1f, 0.9f), glVertex2f(-70, -50);
      glColor4f(0.1f, 1, 0.3f, 0.3f), glVertex2f(150, 10);
      glColor4f(0.2f, 0.3f, 1, 0.6f), glVertex2f(20, 130);
      glEnd();
    }
    glDisable(GL_BLEND);
    return readBuffer();
  };
  const Picture plain = draw(false);
  EXPECT_EQ(draw(true), plain);
  EXPECT_EQ(draw(false), plain);
}

/// The stipple is a texture whose coordinate the rasteriser counts along each line: it runs on through a strip,
/// starts again with each separate line, and covers every row of a wide line alike.
TEST_P(VornDraws, StippledLinesRunOnThroughAStripAndRestartBetweenLines) {
  constexpr uint16_t kPattern = 0x0F13;
  const auto on = [](int step) { return (kPattern >> (step / 2 % 16) & 1) != 0; };
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(2, kPattern);
  const struct {
    GLenum mode;
    std::vector<std::array<float, 2>> ends;
    float width;
    int firstRow, lastRow;
    int restartsAt;  ///< The column where the second line's count starts; 0 when it runs on.
  } kCases[] = {
      {GL_LINE_STRIP, {{0.5f, 5.5f}, {21.5f, 5.5f}, {60.5f, 5.5f}}, 1, 5, 5, 0},
      {GL_LINES, {{0.5f, 5.5f}, {21.5f, 5.5f}, {21.5f, 5.5f}, {60.5f, 5.5f}}, 1, 5, 5, 21},
      {GL_LINE_STRIP, {{0.5f, 5.5f}, {21.5f, 5.5f}, {60.5f, 5.5f}}, 3, 4, 6, 0},
  };
  for (const auto& c : kCases) {
    ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT);
    glLineWidth(c.width);
    glBegin(c.mode);
    for (const auto& [x, y] : c.ends) glVertex2f(x, y);
    glEnd();
    const Picture picture = readBuffer();
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 64; ++x) {
        const int step = c.restartsAt != 0 && x >= c.restartsAt ? x - c.restartsAt : x;
        const bool lit = y >= c.firstRow && y <= c.lastRow && x < 60 && on(step);
        EXPECT_TRUE(IsColor(picture.at(x, y), lit ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1}))
            << c.mode << " width " << c.width << " at " << x << ", " << y;
      }
    }
  }
}

/// While the rasteriser makes the stipple's coordinates it interpolates every set in the window, so the vertices send
/// them divided by w: a stippled floor in perspective keeps, at each pixel it draws, the fog and texel that it has
/// unstippled.
TEST_P(VornDraws, AStippledFloorKeepsItsFogAndTexelsInPerspective) {
  const std::vector<GLubyte> everyOtherColumn(128, 0xAA);
  glPolygonStipple(everyOtherColumn.data());
  LoadRampTexture(GL_TEXTURE_2D, 16, 16, 16, 16);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 12);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -2.6f);
  glRotatef(-70, 1, 0, 0);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 1);
  glFogf(GL_FOG_END, 6);
  const auto floor = [] {
    ClearTo({0, 0, 1, 1}, GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair(0, 0), {1, 0}, {1, 1}, {0, 1}})
      glTexCoord2f(float(x), float(y)), glVertex2f(x ? 1.6f : -1.6f, y ? 1.6f : -1.6f);
    glEnd();
  };
  for (const bool textured : {false, true}) {
    textured ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    glDisable(GL_POLYGON_STIPPLE);
    floor();
    const Picture whole = readBuffer();
    glEnable(GL_POLYGON_STIPPLE);
    floor();
    const Picture stippled = readBuffer();
    int kept = 0, covered = 0;
    for (int y = 0; y < whole.height; ++y) {
      for (int x = 0; x < whole.width; ++x) {
        const Color clear{0, 0, 1, 1};
        if (IsColor(whole.at(x, y), clear)) continue;
        ++covered;
        const bool isKept = !IsColor(stippled.at(x, y), clear);
        kept += isKept;
        if (isKept) {
          EXPECT_TRUE(IsColor(stippled.at(x, y), whole.at(x, y))) << textured << " at " << x << ", " << y;
        }
      }
    }
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(2 * kept, covered) << textured;
  }
}

/// The pixel units take the facing beside the interpolated inputs: a counter-clockwise quad shows its front, a
/// clockwise one its back, and the varying beside the facing keeps its own values.
TEST_P(VornDraws, GlslProgramsReadTheFacingOfTheirPrimitive) {
  UseProgram("varying float u; void main() { gl_Position = ftransform(); u = gl_Vertex.x / 64.0; }",
             "varying float u; void main() {"
             "  gl_FragColor = gl_FrontFacing ? vec4(1.0, u, 0.25, 1.0) : vec4(0.0, u, 0.75, 1.0); }");
  Quad(0, 0, 32, 32);
  glBegin(GL_QUADS);
  glVertex2f(32, 32), glVertex2f(32, 64), glVertex2f(64, 64), glVertex2f(64, 32);
  glEnd();
  EXPECT_PIXEL(10, 10, {1, 10.5f / 64, 0.25f, 1});
  EXPECT_PIXEL(40, 40, {0, 40.5f / 64, 0.75f, 1});
}

/// Bytes of red 60 x, green 60 y and blue 200 in a 4 x 4 texture, point sampled under a triangle whose coordinates
/// are its window position over 64.
TEST_P(VornDraws, ATexturedTriangleShowsTheTexelUnderEachPixel) {
  LoadRampTexture(GL_TEXTURE_2D, 4, 4, 60, 60);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(64, 0);
  glTexCoord2f(0, 1), glVertex2f(0, 64);
  glEnd();
  for (const auto& [x, y] : {std::pair{2, 2}, {20, 5}, {50, 3}, {5, 50}, {30, 30}, {17, 40}})
    EXPECT_PIXEL(x, y, {60 * (x / 16) / 255.0f, 60 * (y / 16) / 255.0f, 200 / 255.0f, 1}) << x << ", " << y;
  EXPECT_PIXEL(40, 40, {0, 0, 0, 1}) << "outside the triangle";
}

/// A cube map enabled beside a 2D texture draws its face, whether or not the chip runs the program for it in
/// hardware: the unit never keeps the 2D texture of the draw before.
TEST_P(VornDraws, ACubeMapEnabledAfterA2DTextureShowsItsFace) {
  const auto texels = [](const Color& color) { return std::vector<Color>(4 * 4, color); };
  const auto draw = [](float z) {
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord3f(x - 0.5f, y - 0.5f, z);
      glVertex2f(16.0f * x, 16.0f * y);
    }
    glEnd();
  };
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_FLOAT, texels(kRed).data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  draw(1);
  EXPECT_PIXEL(8, 8, kRed);

  GLuint cube;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  for (int face = 0; face < 6; ++face)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_FLOAT,
                 texels(face == 4   ? kGreen
                        : face == 5 ? kBlue
                                    : Color{1, 1, 1, 1})
                     .data());
  glEnable(GL_TEXTURE_CUBE_MAP);
  for (const auto& [z, color] : {std::pair{1.0f, kGreen}, {-1.0f, kBlue}}) {
    draw(z);
    EXPECT_PIXEL(8, 8, color) << "looking along z " << z;
  }
  glDisable(GL_TEXTURE_CUBE_MAP);
  draw(1);
  EXPECT_PIXEL(8, 8, kRed);
  glDeleteTextures(1, &cube);
}

/// Nor can the pixel units make a cube lookup of an application's fragment program: it draws in software, with no
/// error.
TEST_P(VornDraws, AFragmentProgramsCubeLookupDrawsInSoftware) {
  constexpr std::string_view kText =
      "!!ARBfp1.0\nTEMP n;\nTEX n, fragment.texcoord[0], texture[0], CUBE;\nMOV result.color, n;\nEND\n";
  glBindTexture(GL_TEXTURE_CUBE_MAP, 1);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const Color kFaces[] = {kRed, kGreen, kBlue, Color{1, 1, 0, 1}, Color{0, 1, 1, 1}, Color{1, 0, 1, 1}};
  for (int face = 0; face < 6; ++face) {
    const std::vector<Color> texels(4 * 4, kFaces[face]);
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kText.size()), kText.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  constexpr float kDirections[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    glTexCoord3fv(kDirections[face]);
    glRectf(0, 0, 16, 16);
    EXPECT_PIXEL(8, 8, kFaces[face]) << "face " << face;
  }
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

/// A chain of dependent lookups longer than the older pixel units take is over a native limit only: the program loads
/// without an error and draws what it computes, in software where the unit cannot.
TEST_P(VornDraws, AFragmentProgramOfLongChainsOfDependentLookupsDraws) {
  const Color kHalf = {0.5f, 0.5f, 0.5f, 1};
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, kHalf.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  for (const int lookups : {3, 6, 12}) {
    // Each lookup reads where the one before it, moved by an ALU instruction, says.
    std::string text = "!!ARBfp1.0 TEMP t; MOV t, {0.5, 0.5, 0, 1};";
    for (int i = 0; i < lookups; ++i) text += " TEX t, t, texture[0], 2D; MUL t, t, {0.5, 1, 1, 1};";
    text += " MOV result.color, t; END";
    GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << lookups << " lookups";
    glRectf(0, 0, 16, 16);
    EXPECT_PIXEL(8, 8, {0.25f, 0.5f, 0.5f, 1}) << lookups << " lookups";
  }
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

/// The texture units read no sRGB texels, so such textures draw in software: decoded, and read back as stored.
TEST_P(VornDraws, SrgbTexelsAreDecoded) {
  const uint8_t stored[] = {188, 0, 255, 128};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  for (const GLenum format : {GL_SRGB8_ALPHA8, GL_SLUMINANCE8_ALPHA8, GL_RGBA8}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored);
    Quad(0, 0, 4, 4);
    const float red = format == GL_RGBA8 ? 188 / 255.0f : std::pow((188 / 255.0f + 0.055f) / 1.055f, 2.4f);
    const bool grey = format == GL_SLUMINANCE8_ALPHA8;
    EXPECT_PIXEL(2, 2, {red, grey ? red : 0, grey ? red : 1, 128 / 255.0f}) << std::hex << format;
    uint8_t read[4];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(read[0], stored[0]);
  }
}

/// The units take no coordinates in texels, so a rectangle texture's are scaled to its size on every class.
TEST_P(VornDraws, RectangleTexturesAreAddressedInTexels) {
  LoadRampTexture(GL_TEXTURE_RECTANGLE_ARB, 5, 3, 50, 100);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  // Each texel covers 8 x 8 pixels.
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{0, 0}, {5, 0}, {5, 3}, {0, 3}}) glTexCoord2i(x, y), glVertex2i(8 * x, 8 * y);
  glEnd();
  for (const auto& [x, y] : {std::pair{4, 4}, {12, 4}, {36, 4}, {4, 20}, {28, 12}, {20, 20}})
    EXPECT_PIXEL(x, y, {50 * (x / 8) / 255.0f, 100 * (y / 8) / 255.0f, 200 / 255.0f, 1}) << x << ", " << y;
}

/// Blocks of 16 bytes reach the texture through the processor where the chip draws into no format of their size.
TEST_P(VornDraws, TexturesOfSixteenByteBlocksShowTheirTexels) {
  // Both ends of each channel are exact in the blocks' own precision.
  const std::vector<uint8_t> texels = [] {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8 * 8; ++i) bytes.insert(bytes.end(), {255, 0, 255, 136});
    return bytes;
  }();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  for (const GLenum format : {GL_COMPRESSED_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    Quad(0, 0, 8, 8);
    EXPECT_PIXEL(3, 3, {1, 0, 1, 136 / 255.0f}) << std::hex << format;
  }
}

/// sRGB textures draw in software, which finds the depth that a fast clear left as the chip's own draws do.
TEST_P(VornDraws, ASoftwareDrawTestsAgainstTheDepthThatAFastClearLeft) {
  const auto drawSrgb = [](const std::array<uint8_t, 4>& texel) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
    glEnable(GL_TEXTURE_2D);
    Quad(0, 0, 8, 8);
    glDisable(GL_TEXTURE_2D);
  };
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_DEPTH_TEST);
  // At z = 0 the quads lie at depth 0.5, in front of the first clear and behind the second.
  drawSrgb({255, 0, 0, 255});
  EXPECT_PIXEL(2, 2, kRed) << "in front of a depth of 1";
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  drawSrgb({0, 0, 255, 255});
  for (const auto& [x, y] : {std::pair{2, 2}, {0, 0}, {7, 0}, {0, 7}, {7, 7}})
    EXPECT_PIXEL(x, y, kRed) << "behind a depth of 0.25 at " << x << ", " << y;
  glColor3f(0, 1, 0);
  Quad(0, 0, 8, 8, 0.9f);
  EXPECT_PIXEL(2, 2, kGreen) << "the chip's own draw in front of it";
}

/// The pixel units export no stencil, so stencil indices are drawn and copied through a colour view of the
/// depth-stencil surface; a stencil-tested draw shows where each value went.
TEST_P(VornDraws, DrawnAndCopiedStencilIndicesAreWhatAStencilTestSees) {
  ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const uint8_t kStencils[] = {1, 0x7F, 0x80, 0xFE};
  glEnable(GL_DEPTH_TEST);  // Stencil indices are written whatever the depth test says.
  GL_PROC(WindowPos2i)(4, 5);
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kStencils);
  GL_PROC(WindowPos2i)(20, 30);
  glCopyPixels(4, 5, 4, 1, GL_STENCIL);
  glDisable(GL_DEPTH_TEST);

  glEnable(GL_STENCIL_TEST);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (int i = 0; i < 4; ++i) {
    glStencilFunc(GL_EQUAL, kStencils[i], 0xFF);
    glColor3f(0, 1, 0);
    Quad(0, 0, 64, 64);
    for (const auto& [x, y] : {std::pair{4, 5}, {20, 30}})
      EXPECT_PIXEL(x + i, y, kGreen) << "stencil " << int{kStencils[i]} << " at " << x + i << ", " << y;
    ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT);
  }
  glStencilFunc(GL_EQUAL, 0, 0xFF);
  Quad(0, 0, 64, 64);
  EXPECT_PIXEL(8, 5, kGreen) << "beside the image";
  EXPECT_PIXEL(5, 5, kBlack) << "inside it";
}

/// A write mask of some bits keeps the others of what the clear left, for drawn and for copied indices alike.
TEST_P(VornDraws, APartialStencilWriteMaskKeepsTheOtherBits) {
  constexpr uint8_t kCleared = 0xA5, kMask = 0xF7;
  const uint8_t kStencils[] = {0x00, 0xFF, 0x3C, 0xC3};
  glClearStencil(kCleared);
  ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glStencilMask(kMask);
  GL_PROC(WindowPos2i)(4, 5);
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kStencils);
  GL_PROC(WindowPos2i)(20, 30);
  glCopyPixels(4, 5, 4, 1, GL_STENCIL);

  const auto masked = [&](uint8_t old, uint8_t value) {
    return static_cast<uint8_t>((old & ~kMask) | (value & kMask));
  };
  glEnable(GL_STENCIL_TEST);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (int i = 0; i < 4; ++i) {
    const uint8_t drawn = masked(kCleared, kStencils[i]);
    const uint8_t copied = masked(kCleared, drawn);
    for (const auto& [x, y, expected] : {std::tuple{4, 5, drawn}, {20, 30, copied}}) {
      glStencilFunc(GL_EQUAL, expected, 0xFF);
      glColor3f(0, 1, 0);
      Quad(0, 0, 64, 64);
      EXPECT_PIXEL(x + i, y, kGreen) << "stencil " << int{expected} << " at " << x + i << ", " << y;
      ClearTo({0, 0, 0, 1}, GL_COLOR_BUFFER_BIT);
    }
  }
}

/// Each level of two 16 x 16 chains has a value of its own, in red on unit 0 and in green on unit 1, which adds it. A
/// square of 16 pixels whose coordinates run from 0 to 1 is at level 0; the units' own biases move each to its level.
TEST_P(VornDraws, TwoUnitsWithDifferentBiasesPickDifferentLevels) {
  std::array<GLuint, 2> names{};
  glGenTextures(2, names.data());
  for (unsigned unit = 0; unit < 2; ++unit) {
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, names[unit]);
    for (int level = 0; level <= 4; ++level) {
      const int side = 16 >> level;
      const uint8_t value = static_cast<uint8_t>(60 * level);
      const std::array<uint8_t, 4> texel =
          unit == 0 ? std::array<uint8_t, 4>{value, 0, 0, 255} : std::array<uint8_t, 4>{0, value, 0, 255};
      std::vector<uint8_t> image;
      for (int i = 0; i < side * side; ++i) image.insert(image.end(), texel.begin(), texel.end());
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, unit == 0 ? GL_REPLACE : GL_ADD);
    glEnable(GL_TEXTURE_2D);
  }
  const struct {
    float bias0, bias1;
    int level0, level1;
  } kCases[] = {{0, 2, 0, 2}, {1, 3, 1, 3}, {3, 0, 3, 0}};
  for (const auto& c : kCases) {
    for (unsigned unit = 0; unit < 2; ++unit) {
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
      glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, unit == 0 ? c.bias0 : c.bias1);
    }
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      for (const GLenum unit : {GL_TEXTURE0, GL_TEXTURE1})
        GL_PROC(MultiTexCoord2f)(unit, static_cast<float>(x), static_cast<float>(y));
      glVertex2f(16.0f * static_cast<float>(x), 16.0f * static_cast<float>(y));
    }
    glEnd();
    EXPECT_PIXEL(8, 8, {60 * c.level0 / 255.0f, 60 * c.level1 / 255.0f, 0, 1}) << c.bias0 << ", " << c.bias1;
  }
  glDeleteTextures(2, names.data());
}

/// A texture 3000 texels wide, on the chips that have one, point sampled by 64 pixels: pixel x shows texel
/// floor(46.875 (x + 0.5)), on both sides of 2048.
TEST_P(VornDraws, TexturesWiderThan2048TexelsShowEveryColumn) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (largest < 3000) GTEST_SKIP() << "the chip's textures are at most " << largest << " texels wide";
  constexpr int kWidth = 3000;
  const auto value = [](int x) { return static_cast<uint8_t>((x ^ x >> 8) * 37); };
  std::vector<uint8_t> texels(2 * kWidth);
  for (int i = 0; i < 2 * kWidth; ++i) texels[i] = value(i % kWidth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, kWidth, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(64, 0);
  glTexCoord2f(1, 1), glVertex2f(64, 64);
  glTexCoord2f(0, 1), glVertex2f(0, 64);
  glEnd();
  for (const int x : {0, 1, 31, 43, 44, 50, 63}) {
    const float v = value(static_cast<int>(46.875f * (x + 0.5f))) / 255.0f;
    EXPECT_PIXEL(x, 10, {v, v, v, 1}) << x;
  }
}

/// The unified class runs flow control in the program: a loop whose pixels leave and skip rounds after different
/// numbers of them, and a discard, each taken differently by the pixels of one quad.
TEST_P(VornDraws, FragmentProgramsWithLoopsAndDiscardsDrawOnTheUnifiedClass) {
  if (std::string_view(GetParam().name) != "unified") GTEST_SKIP() << "below the unified class loops do not run";
  const char* vertex = "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_Vertex; }";
  const char* fragment =
      "uniform int rounds; void main() { vec2 p = gl_TexCoord[0].xy; int n = int(p.x) - 4 * int(p.x / 4.0); float sum "
      "= 0.0;"
      "  for (int i = 0; i < rounds; ++i) { if (i > n) break; if (i == 1) continue; sum += 0.25; }"
      "  if (int(p.y) - 2 * int(p.y / 2.0) == 1 && n == 2) discard;"
      "  gl_FragColor = vec4(sum, float(n) / 4.0, 0.5, 1.0); }";
  const GLuint program = GL_PROC(CreateProgram)();
  for (const GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    const GLuint shader = GL_PROC(CreateShader)(stage);
    const char* text = stage == GL_VERTEX_SHADER ? vertex : fragment;
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
  }
  GL_PROC(LinkProgram)(program);
  char log[512] = "";
  GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "rounds"), 3);
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << log;
  EXPECT_EQ(std::string(log).find("software"), std::string::npos) << log;
  Quad(0, 0, 16, 16);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int n = x % 4;
      // Rounds 0 and 2 add, round 1 continues; round n + 1 breaks, and there are three.
      const int added = (n >= 0 ? 1 : 0) + (n >= 2 ? 1 : 0);
      const Color expected =
          y % 2 == 1 && n == 2 ? Color{0, 0, 0, 1} : Color{0.25f * static_cast<float>(added), n / 4.0f, 0.5f, 1};
      EXPECT_PIXEL(x, y, expected) << x << ", " << y;
    }
  }
}

/// A lookup with gradients takes the level that they give, a texel of the level a pixel apart: gradients of 1, 2
/// and 4 texels pick the red, green and blue levels of a texture whose levels each hold one colour.
TEST_P(VornDraws, LookupsWithGradientsSampleTheLevelThatTheGradientsGiveOnTheUnifiedClass) {
  if (std::string_view(GetParam().name) != "unified") GTEST_SKIP() << "below the unified class gradients are not given";
  constexpr Color kLevels[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int level = 0, size = 4; size > 0; ++level, size /= 2) {
    const std::vector<Color> texels(static_cast<size_t>(size * size), kLevels[std::min(level, 2)]);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const GLuint program =
      UseProgram("void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_Vertex / 64.0; }",
                 "#extension GL_VEK_shader_texture_lod : require\n"
                 "uniform sampler2D image; uniform float g; void main() {"
                 "  gl_FragColor = texture2DGradARB(image, gl_TexCoord[0].xy, vec2(g, 0.0), vec2(0.0, g)); }");
  for (int level = 0; level < 3; ++level) {
    GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "g"), static_cast<float>(1 << level) / 4);
    Quad(0, 0, 16, 16);
    EXPECT_PIXEL(5, 6, kLevels[level]) << "level " << level;
  }
}

/// Each varying, of every width, and each built-in one carries its own linear function of the window position, which
/// the pixels must show at their centres. One uniform weight per group picks what a draw shows, so that every
/// component of every varying is read back. With both colours the vertex unit's twelve outputs hold seven texture
/// sets: six varyings beside a texture coordinate.
TEST_P(VornDraws, GlslVaryingsOfEveryWidthReachEachPixelBesideTheBuiltInOnes) {
  const char* vertex =
      "varying float a; varying vec2 b; varying vec3 c; varying vec4 d; varying float e; varying vec2 f;"
      "void main() { gl_Position = ftransform(); float u = gl_Vertex.x / 64.0; float v = gl_Vertex.y / 64.0;"
      "  a = u; b = vec2(v, 1.0 - u); c = vec3(0.25, 0.5 * u, 1.0 - v); d = vec4(u, v, 0.5 * v, 1.0 - 0.5 * u);"
      "  e = 1.0 - v; f = vec2(0.75 * u, 0.125);"
      "  gl_FrontColor = vec4(v, u, 0.75, 1.0 - 0.25 * v); gl_FrontSecondaryColor = vec4(1.0 - u, 0.5, v, 1.0);"
      "  gl_TexCoord[0] = vec4(0.5 * u, v, 0.25, 0.75); }";
  const char* fragment =
      "varying float a; varying vec2 b; varying vec3 c; varying vec4 d; varying float e; varying vec2 f;"
      "uniform float w[7]; void main() {"
      "  gl_FragColor = w[0] * vec4(a, b, 1.0) + w[1] * vec4(c, e) + w[2] * d + w[3] * vec4(f, 0.5, 1.0)"
      "    + w[4] * gl_Color + w[5] * vec4(gl_SecondaryColor.rgb, 1.0) + w[6] * gl_TexCoord[0]; }";
  const GLuint program = UseProgram(vertex, fragment);
  using Expected = Color (*)(float u, float v);
  constexpr Expected kGroups[] = {
      [](float u, float v) {
        return Color{u, v, 1 - u, 1};
      },
      [](float u, float v) {
        return Color{0.25f, 0.5f * u, 1 - v, 1 - v};
      },
      [](float u, float v) {
        return Color{u, v, 0.5f * v, 1 - 0.5f * u};
      },
      [](float u, float) {
        return Color{0.75f * u, 0.125f, 0.5f, 1};
      },
      [](float u, float v) {
        return Color{v, u, 0.75f, 1 - 0.25f * v};
      },
      [](float u, float v) {
        return Color{1 - u, 0.5f, v, 1};
      },
      [](float u, float v) {
        return Color{0.5f * u, v, 0.25f, 0.75f};
      },
  };
  const GLint weights = GL_PROC(GetUniformLocation)(program, "w");
  for (size_t group = 0; group < std::size(kGroups); ++group) {
    std::array<float, std::size(kGroups)> w{};
    w[group] = 1;
    GL_PROC(Uniform1fv)(weights, static_cast<GLsizei>(w.size()), w.data());
    Quad(0, 0, 64, 64);
    for (const int x : {1, 22, 47, 62})
      for (const int y : {2, 33, 60})
        EXPECT_PIXEL(x, y, kGroups[group]((x + 0.5f) / 64, (y + 0.5f) / 64))
            << "group " << group << " at " << x << ", " << y;
  }
}

/// The compiler may number the inputs in another order than the attributes' own; each must still read its array.
TEST_P(VornDraws, GlslProgramsReadEachBuiltInAttributeFromItsOwnArray) {
  const char* vertex =
      "uniform float w[4]; varying vec4 v; void main() { gl_Position = ftransform();"
      "  v = w[0] * vec4(gl_Normal, 1.0) + w[1] * gl_MultiTexCoord0 + w[2] * gl_Color + w[3] * gl_MultiTexCoord1; }";
  const char* fragment = "varying vec4 v; void main() { gl_FragColor = v; }";
  const GLuint program = UseProgram(vertex, fragment);
  constexpr Color kExpected[] = {
      {0.25f, 0.5f, 0.75f, 1}, {0.125f, 0.375f, 0.625f, 0.875f}, {0.5f, 0.25f, 0, 1}, {0.75f, 0.5f, 0.25f, 0.5f}};
  const GLint weights = GL_PROC(GetUniformLocation)(program, "w");
  for (size_t group = 0; group < std::size(kExpected); ++group) {
    std::array<float, 4> w{};
    w[group] = 1;
    GL_PROC(Uniform1fv)(weights, 4, w.data());
    glNormal3f(0.25f, 0.5f, 0.75f);
    glTexCoord4f(0.125f, 0.375f, 0.625f, 0.875f);
    glColor3f(0.5f, 0.25f, 0);
    GL_PROC(MultiTexCoord4f)(GL_TEXTURE1, 0.75f, 0.5f, 0.25f, 0.5f);
    Quad(0, 0, 64, 64);
    EXPECT_PIXEL(20, 20, kExpected[group]) << group;
  }
}

class VornAccumulation : public VornDraws {
 protected:
  VornAccumulation() { options.accum = true; }
};

/// The accumulation buffer is read back as the colour unit wrote it.
TEST_P(VornAccumulation, GivesBackTheWeightedSumOfWhatItTook) {
  ClearTo({0.4f, 0.2f, 0.6f, 1}, GL_COLOR_BUFFER_BIT);
  glAccum(GL_LOAD, 1);
  ClearTo({0.2f, 0.6f, 0.2f, 1}, GL_COLOR_BUFFER_BIT);
  glAccum(GL_ACCUM, 0.5f);
  ClearTo({0, 0, 0, 0}, GL_COLOR_BUFFER_BIT);
  glAccum(GL_RETURN, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_PIXEL(3, 3, {0.5f, 0.5f, 0.7f, 1});
}

/// The buffer holds GL's range of -1 to 1 on a chip whose targets keep no negative fixed-point values: each sum passes
/// below 0 on the way, and what is returned is worked out here.
TEST_P(VornAccumulation, HoldsNegativeValues) {
  constexpr Color kColor{0.4f, 0.2f, 0.6f, 1};
  const struct {
    const char* name;
    void (*operations)();
    Color returned;  ///< Of the colour buffer cleared to kColour; below 0 reads 0.
  } kCases[] = {
      {"cleared, taken in and turned round",
       [] {
         glClearAccum(-0.5f, 0.25f, -0.25f, 0.5f), glClear(GL_ACCUM_BUFFER_BIT);
         glAccum(GL_ACCUM, 0.5f);  // -0.3, 0.35, 0.05, 1
         glAccum(GL_MULT, -1);     // 0.3, -0.35, -0.05, -1
         glAccum(GL_ADD, 0.4f);    // 0.7, 0.05, 0.35, -0.6
         glAccum(GL_RETURN, 1);
       },
       {0.7f, 0.05f, 0.35f, 0}},
      {"loaded below 0",
       [] {
         glAccum(GL_LOAD, -0.5f);  // -0.2, -0.1, -0.3, -0.5
         glAccum(GL_ADD, 0.5f);    // 0.3, 0.4, 0.2, 0
         glAccum(GL_RETURN, 2);
       },
       {0.6f, 0.8f, 0.4f, 0}},
  };
  for (const auto& c : kCases) {
    ClearTo(kColor, GL_COLOR_BUFFER_BIT);
    c.operations();
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name;
    EXPECT_PIXEL(3, 3, c.returned) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, VornAccumulation, testing::ValuesIn(kChips),
                         [](auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Chips, VornDraws, testing::ValuesIn(kChips), [](auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Chips, VornProcessedDraws, testing::ValuesIn(kProcessedVertexChips),
                         [](auto& info) { return info.param.name; });

/// The chips of each pixel unit: family 14 compiles for the extended class but has the base class's unit.
constexpr VornChip kPixelUnitChips[] = {{"family14", "29:0"}, {"family14b", "65:0"}, {"family15", "26:0"},
                                        {"base", "44:0"},     {"extended", "56:1"},  {"unified", "60:4"}};

class VornProgramLimits : public GlTest, public testing::WithParamInterface<VornChip> {
 protected:
  VornProgramLimits() { options.adapter = GetParam().adapter; }
};

/// A fragment program that keeps `temporaries` temporaries live at once: t[0] is the coordinate v, each t[i] is
/// t[i - 1] / 2 + v, and the colour is their sum scaled by program.local[0].
std::string ProgramOfTemporaries(int temporaries) {
  const auto t = [](int i) { return "t" + std::to_string(i); };
  std::string text = "!!ARBfp1.0\nATTRIB v = fragment.texcoord[0];\nTEMP sum;\n";
  for (int i = 0; i < temporaries - 1; ++i) text += "TEMP " + t(i) + ";\n";
  text += "MOV t0, v;\n";
  for (int i = 1; i < temporaries - 1; ++i) text += "MAD " + t(i) + ", " + t(i - 1) + ", 0.5, v;\n";
  int i = temporaries - 2;
  text += "MOV sum, " + t(i--) + ";\n";
  for (; i >= 1; i -= 2) text += "MAD sum, " + t(i) + ", " + t(i - 1) + ", sum;\n";
  if (i == 0) text += "ADD sum, sum, t0;\n";
  return text + "MUL result.color, sum, program.local[0];\nEND\n";
}

/// The sum that program forms in one channel. The products of its pairs are those of the program.
float SumOfTemporaries(int temporaries, float v) {
  std::vector<float> t(static_cast<size_t>(temporaries - 1), v);
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 0.5f + v;
  size_t i = t.size() - 1;
  float sum = t[i];
  for (; i >= 2; i -= 2) sum += t[i - 1] * t[i - 2];
  if (i == 1) sum += t[0];
  return sum;
}

// A program that the unit's native temporaries hold loads and draws on the unit; one temporary more is refused at
// its load, which leaves the program before it drawing.
TEST_P(VornProgramLimits, AFragmentProgramLoadsWithinTheNativeTemporariesAndIsRefusedBeyondThem) {
  GLint native = 0;
  GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, &native);
  ASSERT_GT(native, 8);
  const Color v = {0.5f, 0.375f, 0.25f, 0.125f};
  const float scale = 0.75f / SumOfTemporaries(native, v[0]);
  Color drawn;
  for (int c = 0; c < 4; ++c) drawn[c] = SumOfTemporaries(native, v[c]) * scale;
  glTexCoord4fv(v.data());
  GL_PROC(ProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, 0, scale, scale, scale, scale);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  for (const int temporaries : {native, native + 1}) {
    const std::string text = ProgramOfTemporaries(temporaries);
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    const GLenum error = glGetError();
    GLint position = 0, underLimits = 0, used = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    const std::string message = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    if (temporaries <= native) {
      EXPECT_EQ(error, GLenum{GL_NO_ERROR}) << temporaries << ": " << message;
      GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &underLimits);
      GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEMPORARIES_ARB, &used);
      EXPECT_EQ(underLimits, 1) << temporaries;
      EXPECT_LE(used, native) << temporaries;
    } else {
      EXPECT_EQ(error, GLenum{GL_INVALID_OPERATION}) << temporaries;
      EXPECT_EQ(position, 0) << temporaries;
      EXPECT_FALSE(message.empty()) << temporaries;
    }
    ClearTo(kBlack);
    glRectf(-1, -1, 1, 1);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << temporaries;
    EXPECT_PIXEL(20, 20, drawn, 2.f / 255) << temporaries;
  }
}

// A program that is long for the older units, though within what the stage takes, loads without an error and draws:
// on the unit where it fits, in software where it does not.
TEST_P(VornProgramLimits, ALongFragmentProgramLoadsAndDrawsOnTheUnitOrInSoftware) {
  GLint most = 0;
  GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, &most);
  const int steps = std::min(200, most - 2);
  ASSERT_GE(steps, 16);
  std::string text = "!!ARBfp1.0\nTEMP r;\nMOV r, {0, 0, 0, 0};\n";
  for (int i = 0; i < steps; ++i) text += "MAD r, r, {0.5, 0.5, 0.5, 0.5}, fragment.color;\n";
  text += "MOV result.color, r;\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  // r approaches twice the colour: r = c * (2 - 2^(1 - steps)).
  const Color color = {0.25f, 0.125f, 0.375f, 0.5f};
  ClearTo(kBlack);
  glColor4fv(color.data());
  glRectf(-1, -1, 1, 1);
  EXPECT_PIXEL(20, 20, (Color{0.5f, 0.25f, 0.75f, 1}), 2.f / 255);
}

INSTANTIATE_TEST_SUITE_P(Chips, VornProgramLimits, testing::ValuesIn(kPixelUnitChips),
                         [](auto& info) { return info.param.name; });

/// A 16 x 16 window's target keeps the macro tiles of its padded layout, which a texture of its own size would not
/// have; glReadPixels reads it through such a texture, which must take the tiling that the target has.
class VornSmallWindows : public GlTest, public testing::WithParamInterface<VornChip> {
 protected:
  VornSmallWindows() {
    options.adapter = GetParam().adapter;
    options.width = options.height = 16;
  }
};

TEST_P(VornSmallWindows, ReadBackWhatTheClearAndADrawLeft) {
  const Color clear = {0.5f, 0.25f, 0.75f, 1};
  ClearTo(clear);
  EXPECT_PIXEL(3, 5, clear);
  glColor3f(1, 0, 0);
  glRectf(-1, -1, 0, 1);
  for (const int y : {0, 8, 15}) {
    EXPECT_PIXEL(2, y, {1, 0, 0, 1}) << y;
    EXPECT_PIXEL(12, y, clear) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, VornSmallWindows, testing::ValuesIn(kChips),
                         [](auto& info) { return info.param.name; });

/// With the banks and channels that the kernel reports, multisampled renderbuffers on a chip of families 9-12 take
/// the large layouts that follow them: their bases hold addresses in units of 64 bytes, and their samples lie in the
/// bits that each pixel leaves free. Drawn with a depth test and resolved, they show what was drawn.
class VornLargeLayouts : public GlTest, public testing::WithParamInterface<int> {
 protected:
  VornLargeLayouts() {
    options.adapter = "60:4";
    // Four channels, eight banks: the address equations of two and four samples.
    constexpr unsigned kMemoryIndex = 0x1C, kMemoryA = 0x200008, kMemoryB = 0x200009;
    options.registerAnswers = {{kMemoryIndex, kMemoryA, 2u << 24 | 1u << 8 | 2u << 13},
                               {kMemoryIndex, kMemoryB, 1u | 2u << 5 | 1u << 15 | 3u << 10}};
  }
};

TEST_P(VornLargeLayouts, MultisampledRenderbuffersDrawTestAndResolve) {
  constexpr int kSide = 64;
  GLuint framebuffers[2], renderbuffers[3];
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  GL_PROC(GenRenderbuffersEXT)(3, renderbuffers);
  const auto storage = [&](GLuint renderbuffer, int samples, GLenum format) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
    GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, samples, format, kSide, kSide);
  };
  storage(renderbuffers[0], GetParam(), GL_RGBA8);
  storage(renderbuffers[1], GetParam(), GL_DEPTH24_STENCIL8_EXT);
  storage(renderbuffers[2], 0, GL_RGBA8);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[0]);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[0]);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffers[1]);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  GLint samples = 0;
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[0]);
  GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES_EXT, &samples);
  EXPECT_EQ(samples, GetParam());

  glViewport(0, 0, kSide, kSide);
  ClearTo({0, 0, 1, 1}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // A near quad over the left half, then a far one over all of it, which shows only on the right.
  glColor3f(0, 1, 0);
  glRectf(-1, -1, 0, 1);
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex3f(x, y, 0.5f);
  glEnd();
  glDisable(GL_DEPTH_TEST);

  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers[1]);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[2]);
  GL_PROC(BlitFramebufferEXT)(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
  EXPECT_TRUE(Shows(ReadPicture(kSide, kSide), [](int x, int) {
    return x < kSide / 2 ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1};
  }));
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  GL_PROC(DeleteRenderbuffersEXT)(3, renderbuffers);
}

INSTANTIATE_TEST_SUITE_P(Samples, VornLargeLayouts, testing::Values(2, 4));

/// A window that covers its screen flips between its buffers, which the chip draws tiled, and the screen shows each
/// frame as it was drawn from the blank after the swap on.
class VornFullScreenWindows : public GlTest, public testing::WithParamInterface<VornChip> {
 protected:
  VornFullScreenWindows() {
    options.adapter = GetParam().adapter;
    platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
    options.x = options.y = 0;
    options.width = 256;
  }
};

TEST_P(VornFullScreenWindows, ShowEachFrameThatTheySwapTo) {
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, options.width, 0, options.height, -1, 1);
  const uint64_t flips = vekHostCounter("flips");
  for (const float blue : {0.0f, 0.5f, 1.0f}) {
    // Every pixel of the frame differs from its neighbours, so a picture read in the wrong order shows.
    glBegin(GL_QUADS);
    glColor3f(0, 0, blue), glVertex2f(0, 0);
    glColor3f(1, 0, blue), glVertex2f(256, 0);
    glColor3f(1, 1, blue), glVertex2f(256, 64);
    glColor3f(0, 1, blue), glVertex2f(0, 64);
    glEnd();
    const Picture drawn = readBuffer();
    ASSERT_TRUE(SwapBuffers(dc));
    platform::StepVerticalBlank(1);
    EXPECT_EQ(readScreen(), drawn) << blue;
  }
  EXPECT_GE(vekHostCounter("flips") - flips, 3u);
}

INSTANTIATE_TEST_SUITE_P(Chips, VornFullScreenWindows, testing::ValuesIn(kChips),
                         [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
