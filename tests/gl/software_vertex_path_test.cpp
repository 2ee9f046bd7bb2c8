// The processor's vertex path through the API: what its pictures show against values worked out here, with the GPU's
// own vertex stage as the other row.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gl/renderer_test.h"

namespace vek::test {

using context::SignatureOf;
using context::Slot;

namespace {

constexpr Renderer kRoads[] = {
    {"Gpu", "yolt", true},
    {"Processor", "yolt", true, "<SoftVAP>1</SoftVAP>"},
    {"ProcessorPrecompiled", "yolt", true, "<SoftVAP>1</SoftVAP><SvpOfflineCompile>1</SvpOfflineCompile>"}};

/// A vertex program that lifts each point by the red of a texel of unit 1 at the level that the coordinate's third
/// component gives, and pushes it back in depth by the blue: a blue of 1 takes it beyond the far plane.
constexpr const char* kDisplacedByATexel =
    "uniform sampler2D heights; void main() {"
    " vec4 t = texture2DLod(heights, gl_MultiTexCoord0.xy, gl_MultiTexCoord0.z);"
    " gl_Position = vec4(gl_Vertex.x, gl_Vertex.y + t.r, t.b * 2.0 - 0.5, 1.0); gl_FrontColor = vec4(t.gba, 1.0); }";

/// Texel (x, y) of level `level`, as RGBA bytes; the blue stays below a half, so that every such point is seen.
constexpr std::array<uint8_t, 4> DisplacementTexel(int level, int x, int y) {
  return {static_cast<uint8_t>(32 * (1 + x + 2 * y) + 64 * level), static_cast<uint8_t>(40 + 50 * x),
          static_cast<uint8_t>(20 + 30 * y + 20 * level), static_cast<uint8_t>(255 - 60 * level)};
}

/// A 4 x 4 texture with its two smaller levels on unit 1, sampled nearest, repeating along s and clamped along t.
void LoadDisplacementTexture() {
  GL_PROC(ActiveTexture)(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 7);
  for (int level = 0, side = 4; side >= 1; ++level, side /= 2) {
    std::vector<uint8_t> texels;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (const uint8_t c : DisplacementTexel(level, x, y)) texels.push_back(c);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
}

struct DisplacedPoint {
  int x, y;           ///< The pixel that the point starts on.
  float s, t, level;  ///< Where it samples.
  int texelLevel, texelX, texelY;
};

/// Texel centres, one of them repeated along s, one clamped along t, and one of level 1.
constexpr DisplacedPoint kDisplacedPoints[] = {{4, 2, 0.125f, 0.125f, 0, 0, 0, 0},
                                               {20, 6, 1.375f, 0.625f, 0, 0, 1, 2},
                                               {36, 4, 0.875f, 1.7f, 0, 0, 3, 3},
                                               {52, 8, 0.75f, 0.25f, 1, 1, 1, 0}};

void DrawDisplacedPoints(GLuint program) {
  LoadDisplacementTexture();
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "heights"), 1);
  glBegin(GL_POINTS);
  for (const DisplacedPoint& p : kDisplacedPoints) {
    glTexCoord3f(p.s, p.t, p.level);
    glVertex2f((static_cast<float>(p.x) + 0.5f) / 32 - 1, (static_cast<float>(p.y) + 0.5f) / 32 - 1);
  }
  glEnd();
}

/// Each point where its texel's red lifted it (1 is half the window), in its texel's other channels.
void ExpectDisplacedPoints() {
  for (const DisplacedPoint& p : kDisplacedPoints) {
    const std::array<uint8_t, 4> texel = DisplacementTexel(p.texelLevel, p.texelX, p.texelY);
    const int y = static_cast<int>(static_cast<float>(p.y) + 0.5f + static_cast<float>(texel[0]) / 255 * 32);
    EXPECT_PIXEL(p.x, y, {texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f, 1}, 2.0f / 255) << p.x;
    EXPECT_PIXEL(p.x, p.y, {0, 0, 0, 1}, 0) << p.x;
  }
}

class SoftwareVertices : public RendererTest {
 protected:
  bool onProcessor() const { return std::string_view(GetParam().settings).find("SoftVAP") != std::string_view::npos; }

  /// The whole window in one colour from `program`, or from the fixed stages when it is 0.
  static void FillWindow(float z = 0) {
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}}) glVertex3f(x, y, z);
    glEnd();
  }

  static GLuint Link(const char* vertex, const char* fragment) {
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(LinkShaders(program, vertex, fragment));
    GL_PROC(UseProgram)(program);
    return program;
  }
};

TEST_P(SoftwareVertices, FogWorkedOutAtTheVerticesReachesThePixels) {
  // Half way from the start to the end of linear fog: half the colour, half the fog's.
  constexpr float kFog[] = {0.2f, 0.9f, 0.5f, 1};
  glEnable(GL_FOG);
  glHint(GL_FOG_HINT, GL_FASTEST);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 1);
  glFogfv(GL_FOG_COLOR, kFog);
  glColor3f(1, 0, 0);
  FillWindow(-0.5f);
  EXPECT_PIXEL(32, 32, {0.6f, 0.45f, 0.25f, 1}, 3.0f / 255);
}

// GL asks for positions up to 2^32 to be drawn as they are, and floats reach far beyond: the clipper's new vertices
// must land on the planes, even where an edge's ends lie 1e30 apart.
TEST_P(SoftwareVertices, TrianglesReachingFarBeyondTheViewFillWhatTheyCover) {
  const struct {
    GLenum mode;
    std::vector<std::pair<int, int>> corners;
  } kWindowCovers[] = {{GL_TRIANGLES, {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}}},
                       {GL_QUADS, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}};
  for (const float extent : {1e5f, 1e8f, 4e9f, 1e18f, 1e30f}) {
    SCOPED_TRACE(testing::Message() << "corners at " << extent);
    glColor4fv(kGreen.data());
    for (const auto& [mode, corners] : kWindowCovers) {
      ClearTo(kBlack);
      glBegin(mode);
      for (const auto& [x, y] : corners) glVertex2f(x * extent, y * extent);
      glEnd();
      EXPECT_TRUE(IsFilled(readBuffer(), kGreen)) << (mode == GL_QUADS ? "a quad" : "two triangles");
    }
    // One corner far out along the diagonal: the half below it.
    ClearTo(kBlack);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(extent, extent);
    glEnd();
    const Picture wedge = readBuffer();
    EXPECT_TRUE(Shows(wedge, [&](int x, int y) { return x > y + 1 ? kGreen : x < y - 1 ? kBlack : wedge.at(x, y); }));
  }
}

// Each cut gives its new corners colours between those of the edge's ends. A polygon that several planes cut in turn
// takes corners of corners, so a colour rounded down at each cut grows darker with every plane, and the polygon meets
// its uncut neighbours at a seam.
TEST_P(SoftwareVertices, APolygonCutByPlaneAfterPlaneKeepsTheColorsBetweenItsCorners) {
  constexpr std::array<std::array<float, 2>, 3> kCorners = {{{-1.2f, -1.2f}, {1.2f, -1.0f}, {0.0f, 1.2f}}};
  constexpr std::array<Color, 3> kColors = {{{0.1f, 0.2f, 0.9f, 1}, {0.9f, 0.5f, 0.1f, 1}, {0.3f, 0.95f, 0.4f, 1}}};
  // Six planes across the left of the window, x >= -0.9 to x >= -0.4, each cutting what the one before it left.
  constexpr int kPlanes = 6;
  for (int k = 0; k < kPlanes; ++k) {
    const GLdouble plane[4] = {1, 0, 0, 0.9 - 0.1 * k};
    glClipPlane(GL_CLIP_PLANE0 + k, plane);
    glEnable(GL_CLIP_PLANE0 + k);
  }
  ClearTo(kBlack);
  glBegin(GL_TRIANGLES);
  for (int v = 0; v < 3; ++v) {
    glColor4fv(kColors[v].data());
    glVertex2fv(kCorners[v].data());
  }
  glEnd();
  const Picture picture = readBuffer();
  // The corners' colours at a pixel's centre, from its barycentric weights, where the pixel lies well inside.
  const auto expected = [&](int x, int y) -> std::optional<Color> {
    const float px = (static_cast<float>(x) + 0.5f) / 32 - 1, py = (static_cast<float>(y) + 0.5f) / 32 - 1;
    if (px < -0.4f + 2.0f / 32) return std::nullopt;
    const auto edge = [&](int a, int b) {
      const auto& [ax, ay] = kCorners[a];
      const auto& [bx, by] = kCorners[b];
      return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const float area = edge(0, 1) + edge(1, 2) + edge(2, 0);
    const std::array<float, 3> weights = {edge(1, 2) / area, edge(2, 0) / area, edge(0, 1) / area};
    if (std::ranges::any_of(weights, [](float w) { return w < 0.05f; })) return std::nullopt;
    Color color{};
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 4; ++c) color[c] += weights[v] * kColors[v][c];
    return color;
  };
  int checked = 0, wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (const std::optional<Color> want = expected(x, y)) {
        ++checked;
        const testing::AssertionResult near = IsColor(picture.at(x, y), *want, 3.0f / 255);
        if (!near && wrong++ == 0) ADD_FAILURE() << "first at " << x << ", " << y << ": " << near.message();
      }
  EXPECT_GT(checked, 500);
  EXPECT_EQ(wrong, 0) << "of " << checked;
}

TEST_P(SoftwareVertices, VaryingsOfALinkedProgramReachThePixels) {
  Link("varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy * 0.5 + 0.5; }",
       "varying vec2 p; void main() { gl_FragColor = vec4(p, 0.25, 1); }");
  FillWindow();
  for (const auto& [x, y] : {std::pair(8, 40), {40, 16}, {60, 60}})
    EXPECT_PIXEL(x, y, {(x + 0.5f) / 64, (y + 0.5f) / 64, 0.25f, 1}, 3.0f / 255) << x << ", " << y;
}

// Counted loops take their rounds from the program's integer constants, which the processor's road loads too.
TEST_P(SoftwareVertices, LoopsOfAVertexProgramRunTheirCountOfRounds) {
  Link(
      "void main() { gl_Position = gl_Vertex; vec4 c = vec4(0.0, 0.0, 0.0, 1.0);"
      " for (int i = 0; i < 5; ++i) c.r += 0.125; for (int i = 0; i < 3; ++i) c.g += 0.25; gl_FrontColor = c; }",
      "void main() { gl_FragColor = gl_Color; }");
  FillWindow();
  EXPECT_PIXEL(32, 32, {0.625f, 0.75f, 0, 1}, 3.0f / 255);
}

// Programs take the floor of a power of two to pick bits: a whole exponent must give the power itself.
TEST_P(SoftwareVertices, WholeExponentsGiveExactPowersOfTwo) {
  Link(
      "void main() { gl_Position = gl_Vertex; float e = gl_MultiTexCoord0.x;"
      " gl_FrontColor = vec4(floor(exp2(e)), floor(exp2(e - 1.0) * 2.0), floor(pow(2.0, e)), 255.0) / 255.0; }",
      "void main() { gl_FragColor = gl_Color; }");
  glBegin(GL_POINTS);
  for (int e = 0; e < 8; ++e) {
    glTexCoord1f(static_cast<float>(e));
    glVertex2f((static_cast<float>(e) + 0.5f) / 4 - 1, 0);
  }
  glEnd();
  for (int e = 0; e < 8; ++e) {
    const float power = static_cast<float>(1 << e) / 255;
    EXPECT_PIXEL(e * 8 + 4, 32, {power, power, power, 1}, 0.5f / 255) << "2^" << e;
  }
}

TEST_P(SoftwareVertices, AProgramThatTheProcessorCannotRunIsDrawnByTheGpu) {
  // Noise is left to the GPU; 0.001 of it cannot show.
  Link("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(0.25, 0.5, 0.75, 1) + 0.001 * noise4(gl_Vertex); }",
       "void main() { gl_FragColor = gl_Color; }");
  FillWindow();
  EXPECT_PIXEL(20, 30, {0.25f, 0.5f, 0.75f, 1}, 3.0f / 255);
}

TEST_P(SoftwareVertices, AnOffsetOutlineShowsOverItsOwnFace) {
  // A floor seen in perspective, filled in red, then outlined in green a little nearer.
  const auto floor = [] {
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair(-0.8f, -0.8f), {0.8f, -0.8f}, {0.8f, 0.8f}, {-0.8f, 0.8f}}) glVertex2f(x, y);
    glEnd();
  };
  glMatrixMode(GL_PROJECTION);
  glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 12);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -2.2f);
  glRotatef(-60, 1, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  glColor3f(1, 0, 0);
  floor();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glEnable(GL_POLYGON_OFFSET_LINE);
  glPolygonOffset(-1, -4);
  glColor3f(0, 1, 0);
  floor();
  // Along each side every pixel of the outline is green, and none red.
  const Picture picture = readBuffer();
  int green = 0, red = 0;
  for (int i = 0; i < 64 * 64; ++i) {
    const Color color = picture.at(i % 64, i / 64);
    green += color[1] > 0.5f;
    red += color[0] > 0.5f;
  }
  EXPECT_GT(green, 100);
  EXPECT_GT(red, 500);
  for (int y = 0; y < 64; ++y) {
    // The first and the last pixel of a row that the floor covers lie on its sides.
    int first = -1, last = -1;
    for (int x = 0; x < 64; ++x) {
      if (picture.at(x, y)[0] <= 0.5f && picture.at(x, y)[1] <= 0.5f) continue;
      if (first < 0) first = x;
      last = x;
    }
    // Rows that the window cuts show no side.
    if (first <= 0 || last >= 63) continue;
    EXPECT_GT(picture.at(first, y)[1], 0.5f) << first << ", " << y;
    EXPECT_GT(picture.at(last, y)[1], 0.5f) << last << ", " << y;
  }
}

/// A back face that a user clip plane cuts, outlined or drawn as points, shows its back colour, as it does uncut and
/// filled: lit on both sides by the fixed stages, and from a program that writes both colours.
TEST_P(SoftwareVertices, ABackFaceCutByAClipPlaneShowsItsBackColorInEveryPolygonMode) {
  const char* kVertex =
      "void main() { gl_Position = ftransform(); gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;"
      " gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0); gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0); }";
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, kVertex, "void main() { gl_FragColor = gl_Color; }"));
  constexpr float kRed[] = {1, 0, 0, 1}, kGreen[] = {0, 1, 0, 1}, kNone[] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, kRed);
  glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, kGreen);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kWhite.data());
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kNone);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const double kPlane[] = {-1, 0, 0, 0.1};
  glClipPlane(GL_CLIP_PLANE0, kPlane);
  glPointSize(3);
  for (const bool fromProgram : {false, true}) {
    for (const GLenum mode : {GL_FILL, GL_LINE, GL_POINT}) {
      ClearTo(kBlack);
      if (fromProgram) {
        GL_PROC(UseProgram)(program);
        glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
      } else {
        glEnable(GL_LIGHTING), glEnable(GL_LIGHT0);
      }
      for (const bool cut : {false, true}) {
        cut ? glEnable(GL_CLIP_PLANE0) : glDisable(GL_CLIP_PLANE0);
        const float y = cut ? 0.1f : -0.7f;
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        glBegin(GL_QUADS);  // Clockwise: a back face.
        for (const auto& [dx, dy] : {std::pair(-0.5f, 0.f), {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.f}})
          glVertex2f(dx, y + dy);
        glEnd();
      }
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glDisable(GL_CLIP_PLANE0), glDisable(GL_LIGHTING), glDisable(GL_VERTEX_PROGRAM_TWO_SIDE);
      GL_PROC(UseProgram)(0);
      int red = 0, green[2] = {};
      const Picture picture = readBuffer();
      for (int i = 0; i < 64 * 64; ++i) {
        const Color color = picture.at(i % 64, i / 64);
        red += color[0] > 0.5f;
        green[i / 64 >= 32] += color[1] > 0.5f;
      }
      const std::string name =
          std::string(fromProgram ? "program, " : "fixed stages, ") + (mode == GL_FILL   ? "filled"
                                                                       : mode == GL_LINE ? "outlined"
                                                                                         : "as points");
      EXPECT_EQ(red, 0) << name;
      EXPECT_GT(green[0], 0) << name << ", uncut";
      EXPECT_GT(green[1], 0) << name << ", cut";
    }
  }
  glPointSize(1);
  GL_PROC(DeleteProgram)(program);
}

TEST_P(SoftwareVertices, PrimitivesLongerThanABatchLeaveNoGapAndNoOverlap) {
  // More vertices than a batch of 65,640 holds. Added up, every pixel that a shape covers shows a quarter once.
  constexpr int kVertices = 65'641 + 1'000;
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(0.25f, 0.25f, 0.25f, 0.25f);
  std::vector<float> strip, fan{0, 0};
  for (int i = 0; i < kVertices; ++i) {
    strip.insert(strip.end(), {-0.8f + 1.6f * static_cast<float>(i / 2) / (kVertices / 2), i % 2 ? 0.5f : -0.5f});
    const float angle = 2 * 3.14159265f * static_cast<float>(i) / (kVertices - 2);
    fan.insert(fan.end(), {0.7f * std::cos(angle), 0.7f * std::sin(angle)});
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto check = [&](const char* what, auto inside) {
    const Picture picture = readBuffer();
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Pixels on an edge may go either way.
        const std::optional<bool> in = inside((x + 0.5f) / 32 - 1, (y + 0.5f) / 32 - 1);
        if (!in) continue;
        const float expected = *in ? 0.25f : 0.0f;
        EXPECT_NEAR(picture.at(x, y)[0], expected, 2.0f / 255) << what << ' ' << x << ", " << y;
      }
    }
    glClear(GL_COLOR_BUFFER_BIT);
  };
  const float margin = 1.5f / 32;
  glVertexPointer(2, GL_FLOAT, 0, strip.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, kVertices);
  check("strip", [&](float x, float y) -> std::optional<bool> {
    const bool near = std::abs(std::abs(x) - 0.8f) < margin || std::abs(std::abs(y) - 0.5f) < margin;
    return near ? std::nullopt : std::optional(std::abs(x) < 0.8f && std::abs(y) < 0.5f);
  });
  const auto disk = [&](float x, float y) -> std::optional<bool> {
    const float r = std::hypot(x, y);
    return std::abs(r - 0.7f) < margin ? std::nullopt : std::optional(r < 0.7f);
  };
  glVertexPointer(2, GL_FLOAT, 0, fan.data());
  glDrawArrays(GL_TRIANGLE_FAN, 0, kVertices);
  check("fan", disk);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// The stipple counter starts at glBegin and runs on over the corners of a strip and of a loop, its closing side too,
// and past the part of a strip that the near plane or a user plane cuts away: it counts the pixels drawn.
TEST_P(SoftwareVertices, LineStippleRunsOnAcrossTheCornersOfAStripAndALoop) {
  struct Figure {
    const char* name;
    GLenum mode;
    std::vector<std::array<int, 3>> corners;  ///< Pixel centres, and a depth that may take a corner out of view.
    float nearest = 1;                        ///< The greatest depth drawn; a user plane keeps a smaller one.
  };
  // The third corner of the last two strips lies eight times as far as what is kept, beyond the near plane or a user
  // plane: their segments are cut a quarter of a pixel from a pixel's centre.
  const Figure figures[] = {
      {"strip", GL_LINE_STRIP, {{0, 5, 0}, {12, 5, 0}, {12, 40, 0}, {50, 40, 0}}},
      {"loop", GL_LINE_LOOP, {{2, 5, 0}, {30, 5, 0}, {30, 20, 0}, {2, 20, 0}}},
      {"near", GL_LINE_STRIP, {{2, 5, 0}, {20, 5, 0}, {42, 5, 8}, {60, 5, 0}, {60, 30, 0}}},
      {"plane", GL_LINE_STRIP, {{2, 9, 0}, {20, 9, 0}, {42, 9, 1}, {60, 9, 0}, {60, 30, 0}}, 0.125f}};
  constexpr std::pair<GLint, GLushort> kPatterns[] = {{1, 0x00FF}, {2, 0x0F13}};
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 64, 0, 64, -1, 1);
  glEnable(GL_LINE_STIPPLE);
  for (const auto& [factor, pattern] : kPatterns) {
    glLineStipple(factor, pattern);
    for (const Figure& figure : figures) {
      const GLdouble keepsNearer[] = {0, 0, -1, figure.nearest};
      glClipPlane(GL_CLIP_PLANE0, keepsNearer);
      if (figure.nearest < 1) glEnable(GL_CLIP_PLANE0);
      ClearTo(kBlack);
      glBegin(figure.mode);
      for (const auto& [x, y, z] : figure.corners)
        glVertex3f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, static_cast<float>(z));
      glEnd();
      glDisable(GL_CLIP_PLANE0);
      // Each side leaves out its last pixel; the counter counts the pixels drawn since glBegin.
      std::vector<std::array<int, 3>> path = figure.corners;
      if (figure.mode == GL_LINE_LOOP) path.push_back(path.front());
      std::vector<std::vector<bool>> lit(64, std::vector<bool>(64, false));
      int count = 0;
      for (size_t k = 0; k + 1 < path.size(); ++k) {
        const auto [x0, y0, z0] = path[k];
        const auto [x1, y1, z1] = path[k + 1];
        const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
        const int steps = std::abs(x1 - x0) + std::abs(y1 - y0);
        for (int i = 0; i < steps; ++i) {
          const float z =
              static_cast<float>(z0) + static_cast<float>(z1 - z0) * static_cast<float>(i) / static_cast<float>(steps);
          if (z <= figure.nearest && (pattern >> (count++ / factor % 16) & 1)) lit[y0 + i * dy][x0 + i * dx] = true;
        }
      }
      const Picture picture = readBuffer();
      EXPECT_TRUE(Shows(picture, [&](int x, int y) { return lit[y][x] ? kWhite : kBlack; }))
          << figure.name << " 0x" << std::hex << pattern;
    }
  }
}

TEST_P(SoftwareVertices, ADrawBeyondTheFarPlaneReachesTheGpuOnlyWithoutTheProcessor) {
  glFinish();
  const uint64_t before = vekHostCounter("draws");
  glBegin(GL_TRIANGLES);
  for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {0, 1}}) glVertex3f(x, y, 2);
  glEnd();
  glFinish();
  EXPECT_EQ(vekHostCounter("draws") - before, onProcessor() ? 0u : 1u);
}

TEST_P(SoftwareVertices, AnIndexedMeshShowsTheVaryingsOfItsKeptTriangles) {
  // Sixteen columns of quads, each from its own four vertices after four that no index names. The odd columns turn
  // the other way and are culled, so the vertices of only every other group of four are used: the varyings of those
  // that are, one of them read from an attribute that only they need, reach the pixels.
  constexpr int kColumns = 16;
  Link(
      "varying vec4 c; void main() { gl_Position = gl_Vertex; c = vec4(gl_Vertex.xy * 0.5 + 0.5, "
      "gl_MultiTexCoord0.x, 1.0); }",
      "varying vec4 c; void main() { gl_FragColor = c; }");
  std::vector<float> positions, coords;
  std::vector<GLushort> indices;
  for (int k = 0; k < kColumns; ++k) {
    for (int filler = 0; filler < 4; ++filler) positions.insert(positions.end(), {0, 0, 5}), coords.push_back(1);
    const float left = -1 + 2.0f * k / kColumns, right = -1 + 2.0f * (k + 1) / kColumns;
    const auto first = static_cast<GLushort>(positions.size() / 3);
    for (const auto& [x, y] : {std::pair(left, -1.0f), {right, -1.0f}, {right, 1.0f}, {left, 1.0f}}) {
      positions.insert(positions.end(), {x, y, 0});
      coords.push_back((k + 0.5f) / kColumns);
    }
    const GLushort a = first, b = first + 1, c = first + 2, d = first + 3;
    if (k % 2)
      indices.insert(indices.end(), {a, c, b, a, d, c});
    else
      indices.insert(indices.end(), {a, b, c, a, c, d});
  }
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glTexCoordPointer(1, GL_FLOAT, 0, coords.data());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
  glDisableClientState(GL_VERTEX_ARRAY), glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  const Picture picture = readBuffer();
  for (int k = 0; k < kColumns; ++k) {
    for (const int x : {4 * k + 1, 4 * k + 2}) {
      for (const int y : {5, 33, 60}) {
        const Color want =
            k % 2 ? Color{0, 0, 0, 0} : Color{(x + 0.5f) / 64, (y + 0.5f) / 64, (k + 0.5f) / kColumns, 1};
        for (unsigned c = 0; c < 4; ++c)
          EXPECT_NEAR(picture.at(x, y)[c], want[c], 3.0f / 255) << "column " << k << " at " << x << ", " << y;
      }
    }
  }
}

TEST_P(SoftwareVertices, AVertexProgramMovesItsPointsByTheTexelsThatItReads) {
  const GLuint program = Link(kDisplacedByATexel, "void main() { gl_FragColor = gl_Color; }");
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  DrawDisplacedPoints(program);
  ExpectDisplacedPoints();

  // A texel whose blue is 1 takes the points beyond the far plane, where the processor drops them before the GPU.
  const uint8_t far[] = {0, 0, 255, 255};
  GL_PROC(ActiveTexture)(GL_TEXTURE1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, far);
  glFinish();
  const uint64_t before = vekHostCounter("draws");
  glBegin(GL_POINTS);
  glTexCoord3f(0.1f, 0.1f, 0), glVertex2f(0, 0);
  glEnd();
  glFinish();
  EXPECT_EQ(vekHostCounter("draws") - before, onProcessor() ? 0u : 1u);
}

/// A texel of each kind of format, given as floats that the format holds exactly where the picture can tell.
struct TexelFormatCase {
  GLenum internalFormat;
  GLenum format;
  std::array<float, 4> given;
  std::array<float, 4> sampled;
};

constexpr TexelFormatCase kTexelFormats[] = {
    {GL_LUMINANCE8, GL_LUMINANCE, {0.2f}, {0.2f, 0.2f, 0.2f, 1}},
    {GL_ALPHA8, GL_ALPHA, {0.6f}, {0, 0, 0, 0.6f}},
    {GL_INTENSITY8, GL_LUMINANCE, {0.4f}, {0.4f, 0.4f, 0.4f, 0.4f}},
    {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, {0.2f, 0.8f}, {0.2f, 0.2f, 0.2f, 0.8f}},
    {GL_RGB5, GL_RGB, {1, 0, 1}, {1, 0, 1, 1}},
    {GL_RGBA16, GL_RGBA, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.8f}},
    {GL_LUMINANCE16, GL_LUMINANCE, {0.6f}, {0.6f, 0.6f, 0.6f, 1}},
    {GL_RGBA16F_ARB, GL_RGBA, {0.25f, 0.5f, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}},
    {GL_RGBA32F_ARB, GL_RGBA, {0.1f, 0.3f, 0.7f, 0.9f}, {0.1f, 0.3f, 0.7f, 0.9f}},
    {GL_LUMINANCE32F_ARB, GL_LUMINANCE, {0.3f}, {0.3f, 0.3f, 0.3f, 1}},
};

TEST_P(SoftwareVertices, TexelsOfEachKindOfFormatReachTheVertices) {
  const GLuint program = Link(
      "uniform sampler2D image; uniform float far; void main() {"
      " gl_FrontColor = texture2DLod(image, vec2(0.5), 0.0); gl_Position = vec4(1.0 / 64.0, 1.0 / 64.0, far, 1.0); }",
      "void main() { gl_FragColor = gl_Color; }");
  const GLint far = GL_PROC(GetUniformLocation)(program, "far");
  glBindTexture(GL_TEXTURE_2D, 3);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const auto point = [] {
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
  };
  for (const TexelFormatCase& c : kTexelFormats) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.internalFormat);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 1, 1, 0, c.format, GL_FLOAT, c.given.data());
    GL_PROC(Uniform1f)(far, 0);
    point();
    EXPECT_PIXEL(32, 32, c.sampled, 2.0f / 255);
    // The processor lends the texture for the draw, or gives the draw up to the GPU, which would draw it; the draw is
    // indexed here.
    GL_PROC(Uniform1f)(far, 1.5f);
    glFinish();
    const uint64_t before = vekHostCounter("draws");
    const float origin[3] = {};
    const GLushort index = 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, origin);
    glDrawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, &index);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
    EXPECT_EQ(vekHostCounter("draws") - before, onProcessor() ? 0u : 1u);
  }
}

TEST_P(SoftwareVertices, AVertexProgramReadsTheFacesOfACubeAndTheSlicesOfAVolume) {
  // Face f and slice f are (f + 1) / 8 in red, with the face's axis sign in green.
  const auto texel = [](int f) { return std::array<float, 4>{(f + 1) / 8.0f, f % 2 ? 0.25f : 0.75f, 0.5f, 1}; };
  GL_PROC(ActiveTexture)(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 4);
  for (int f = 0; f < 6; ++f)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, texel(f).data());
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GL_PROC(ActiveTexture)(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_3D, 5);
  std::vector<float> slices;
  for (int f = 0; f < 4; ++f)
    for (const float c : texel(f)) slices.push_back(c);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 4, 0, GL_RGBA, GL_FLOAT, slices.data());
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);

  const GLuint program = Link(
      "uniform samplerCube faces; uniform sampler3D slices; void main() { gl_Position = gl_Vertex;"
      " gl_FrontColor = gl_MultiTexCoord0.w > 0.5 ? texture3DLod(slices, gl_MultiTexCoord0.xyz, 0.0)"
      "                                          : textureCubeLod(faces, gl_MultiTexCoord0.xyz, 0.0); }",
      "void main() { gl_FragColor = gl_Color; }");
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "faces"), 2);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "slices"), 3);
  constexpr float kAxes[6][3] = {{1, 0.2f, 0.1f},  {-1, 0.1f, 0.2f}, {0.2f, 1, 0.1f},
                                 {0.1f, -1, 0.2f}, {0.2f, 0.1f, 1},  {0.1f, 0.2f, -1}};
  glBegin(GL_POINTS);
  for (int f = 0; f < 6; ++f) {
    glTexCoord4f(kAxes[f][0], kAxes[f][1], kAxes[f][2], 0);
    glVertex2f((8.0f * static_cast<float>(f) + 4.5f) / 32 - 1, 10.5f / 32 - 1);
  }
  for (int f = 0; f < 4; ++f) {
    glTexCoord4f(0.5f, 0.5f, (static_cast<float>(f) + 0.5f) / 4, 1);
    glVertex2f((8.0f * static_cast<float>(f) + 4.5f) / 32 - 1, 40.5f / 32 - 1);
  }
  glEnd();
  for (int f = 0; f < 6; ++f) EXPECT_PIXEL(8 * f + 4, 10, texel(f), 2.0f / 255) << "face " << f;
  for (int f = 0; f < 4; ++f) EXPECT_PIXEL(8 * f + 4, 40, texel(f), 2.0f / 255) << "slice " << f;
}

/// A filtered lookup of a vertex program, between texels, and what GL's filters make of it.
struct FilteredLookup {
  GLenum minFilter, magFilter;
  float s, t, lod;
};

constexpr FilteredLookup kFilteredLookups[] = {
    {GL_NEAREST, GL_LINEAR, 0.375f, 0.5f, 0},                       // magnified: the four texels around
    {GL_LINEAR, GL_NEAREST, 0.6f, 0.4f, 1},                         // minified, one level
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 0.375f, 0.5f, 0.5f},      // between two levels, each filtered
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 0.375f, 0.625f, 0.75f},  // between two levels, nearest in each
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 0.625f, 0.625f, 0.75f},  // one level, filtered
};

TEST_P(SoftwareVertices, AVertexProgramFiltersTheTexelsThatItReads) {
  // Level 0 is 4 x 4 and level 1 is 2 x 2; red and green grow with x and y, blue tells the levels apart.
  const auto texel = [](int level, int x, int y) {
    return std::array<float, 4>{(x + 1) / 5.0f, (y + 1) / 5.0f, level ? 0.75f : 0.25f, 1};
  };
  glBindTexture(GL_TEXTURE_2D, 6);
  for (int level = 0, side = 4; level < 2; ++level, side /= 2) {
    std::vector<float> texels;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (const float c : texel(level, x, y)) texels.push_back(c);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  Link(
      "uniform sampler2D image; void main() { gl_Position = gl_Vertex;"
      " gl_FrontColor = texture2DLod(image, gl_MultiTexCoord0.xy, gl_MultiTexCoord0.z); }",
      "void main() { gl_FragColor = gl_Color; }");

  // Nearest or linear within a level, of the coordinate in its texels.
  const auto sample = [&](int level, bool linear, float s, float t) {
    const int side = 4 >> level;
    const auto at = [&](int x, int y) { return texel(level, std::clamp(x, 0, side - 1), std::clamp(y, 0, side - 1)); };
    std::array<float, 4> sum{};
    if (!linear) return at(static_cast<int>(s * side), static_cast<int>(t * side));
    const float u = s * side - 0.5f, v = t * side - 0.5f;
    const int x = static_cast<int>(std::floor(u)), y = static_cast<int>(std::floor(v));
    const float a = u - x, b = v - y;
    for (int c = 0; c < 4; ++c)
      sum[c] = (1 - a) * (1 - b) * at(x, y)[c] + a * (1 - b) * at(x + 1, y)[c] + (1 - a) * b * at(x, y + 1)[c] +
               a * b * at(x + 1, y + 1)[c];
    return sum;
  };
  for (const FilteredLookup& c : kFilteredLookups) {
    SCOPED_TRACE(testing::Message() << "filters 0x" << std::hex << c.minFilter << " 0x" << c.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(c.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(c.magFilter));
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_POINTS);
    glTexCoord3f(c.s, c.t, c.lod);
    glVertex2f(0.5f / 32, 0.5f / 32);
    glEnd();
    std::array<float, 4> expected;
    if (c.lod <= 0) {
      expected = sample(0, c.magFilter == GL_LINEAR, c.s, c.t);
    } else if (c.minFilter == GL_LINEAR || c.minFilter == GL_NEAREST) {
      expected = sample(0, c.minFilter == GL_LINEAR, c.s, c.t);
    } else {
      const bool linear = c.minFilter == GL_LINEAR_MIPMAP_LINEAR || c.minFilter == GL_LINEAR_MIPMAP_NEAREST;
      if (c.minFilter == GL_LINEAR_MIPMAP_NEAREST || c.minFilter == GL_NEAREST_MIPMAP_NEAREST) {
        expected = sample(c.lod > 0.5f ? 1 : 0, linear, c.s, c.t);
      } else {
        const float between = std::min(c.lod, 1.0f);
        const std::array<float, 4> low = sample(0, linear, c.s, c.t), high = sample(1, linear, c.s, c.t);
        for (int i = 0; i < 4; ++i) expected[i] = (1 - between) * low[i] + between * high[i];
      }
    }
    EXPECT_PIXEL(32, 32, {expected[0], expected[1], expected[2], expected[3]}, 2.0f / 255);
  }
}

/// A lookup outside the texture, below 0 on either axis or beyond 1, under one wrap mode.
struct WrappedLookup {
  GLenum wrap;
  float s, t;
};

constexpr WrappedLookup kWrappedLookups[] = {
    {GL_REPEAT, -0.3f, 1.7f},          {GL_REPEAT, 2.95f, -1.05f},        {GL_MIRRORED_REPEAT, -0.3f, 1.7f},
    {GL_MIRRORED_REPEAT, 1.3f, -0.6f}, {GL_CLAMP_TO_BORDER, -0.1f, 0.5f}, {GL_CLAMP_TO_BORDER, 0.5f, 0.5f},
    {GL_CLAMP_TO_EDGE, -0.3f, 1.7f},
};

TEST_P(SoftwareVertices, AVertexProgramWrapsTheCoordinatesOutsideItsTexture) {
  constexpr int kWidth = 5, kHeight = 3;
  const auto texel = [](int x, int y) {
    return std::array<float, 4>{(x + 1) / 8.0f, (y + 1) / 4.0f, (x + y) % 2 ? 0.25f : 0.75f, 1};
  };
  constexpr std::array<float, 4> kBorder = {0.5f, 0, 1, 1};
  std::vector<float> texels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (const float c : texel(x, y)) texels.push_back(c);
  glBindTexture(GL_TEXTURE_2D, 6);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder.data());
  Link(
      "uniform sampler2D image; void main() { gl_Position = gl_Vertex;"
      " gl_FrontColor = texture2DLod(image, gl_MultiTexCoord0.xy, 0.0); }",
      "void main() { gl_FragColor = gl_Color; }");

  // The texel that covers the coordinate counts from the one below it, also under 0; then the mode folds it in.
  const auto fold = [](GLenum wrap, float c, int size, bool& border) {
    const int i = static_cast<int>(std::floor(c * static_cast<float>(size)));
    switch (wrap) {
      case GL_REPEAT: return (i % size + size) % size;
      case GL_MIRRORED_REPEAT: {
        const int period = ((i % (2 * size)) + 2 * size) % (2 * size);
        return period < size ? period : 2 * size - 1 - period;
      }
      case GL_CLAMP_TO_BORDER: border |= i < 0 || i >= size; return i;
      default: return std::clamp(i, 0, size - 1);
    }
  };
  for (const WrappedLookup& c : kWrappedLookups) {
    SCOPED_TRACE(testing::Message() << "wrap 0x" << std::hex << c.wrap << " at " << c.s << ", " << c.t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(c.wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(c.wrap));
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_POINTS);
    glTexCoord2f(c.s, c.t);
    glVertex2f(0.5f / 32, 0.5f / 32);
    glEnd();
    bool border = false;
    const int x = fold(c.wrap, c.s, kWidth, border), y = fold(c.wrap, c.t, kHeight, border);
    const std::array<float, 4> expected = border ? kBorder : texel(x, y);
    EXPECT_PIXEL(32, 32, {expected[0], expected[1], expected[2], expected[3]}, 2.0f / 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, SoftwareVertices, testing::ValuesIn(kRoads), RendererName);

/// Primitives of every type that cross one plane each: near, far, the four sides beyond the guard band, and two user
/// planes, smooth and flat, textured, from arrays and from indices. The processor clips them with its generated
/// routines and, in a process of its own, with its portable functions; the pictures must be the same to the bit.
class ClipRoutines : public ManualGlTest {
 protected:
  static constexpr GLenum kModes[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,  GL_LINE_LOOP,
                                      GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
  static constexpr const char* kPlanes[] = {"near", "far", "left", "right", "bottom", "top", "user0", "user1"};
  static constexpr int kDraws = 2 * 2;  // smooth and flat, from arrays and from indices
  static constexpr size_t kPictureBytes = 64 * 64 * 4;
  static constexpr size_t kPictures = std::size(kModes) * std::size(kPlanes) * kDraws;

  /// Six vertices of a ring about the window's centre in clip coordinates, their w from 0.5 to 2; two of them beyond
  /// `plane` (the user planes cut the ring itself) and one on it.
  static std::vector<float> Positions(size_t plane) {
    std::vector<float> positions;
    for (int v = 0; v < 6; ++v) {
      const float angle = 1.047f * static_cast<float>(v) + 0.3f, w = 0.5f + 0.3f * static_cast<float>(v);
      std::array<float, 4> p = {0.8f * std::cos(angle), 0.8f * std::sin(angle), 0.1f * static_cast<float>(v - 3), 1};
      if (v == 1 || v == 4) {
        constexpr std::array<std::array<float, 4>, 6> kBeyond = {
            {{0, 0, -3, 0}, {0, 0, 3, 0}, {-900, 0, 0, 0}, {900, 0, 0, 0}, {0, -900, 0, 0}, {0, 900, 0, 0}}};
        if (plane < kBeyond.size())
          for (int c = 0; c < 4; ++c) p[c] += kBeyond[plane][c];
      }
      if (v == 2 && plane < 2) p[2] = plane == 0 ? -1 : 1;  // on the plane, which is inside it
      for (const float c : p) positions.push_back(c * w);
      positions.back() = w;
    }
    return positions;
  }

  static void LoadTexture() {
    std::vector<uint8_t> texels;
    for (int t = 0; t < 16; ++t)
      texels.insert(texels.end(), {static_cast<uint8_t>(255 - 16 * t), static_cast<uint8_t>(40 + 13 * t),
                                   static_cast<uint8_t>((t % 4) * 80), 255});
    glBindTexture(GL_TEXTURE_2D, 3);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
  }

  /// Every case into `pictures`, one after the other.
  static void DrawAll(uint8_t* pictures) {
    LoadTexture();
    constexpr GLdouble kUserPlanes[2][4] = {{1, 0.4, 0, 0.1}, {-0.3, -1, 0.2, 0.25}};
    glClipPlane(GL_CLIP_PLANE0, kUserPlanes[0]);
    glClipPlane(GL_CLIP_PLANE1, kUserPlanes[1]);
    glPointSize(3);
    const std::vector<float> colors = {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 1, 1, 1, 0, 0.2f, 0, 1, 1, 1, 1, 0, 1, 0.7f};
    const std::vector<float> coordinates = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, -0.25f, 1.25f, 0.5f};
    constexpr GLushort kIndices[] = {5, 0, 1, 2, 4, 3, 1, 5, 2};
    glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors.data());
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates.data());
    for (size_t plane = 0; plane < std::size(kPlanes); ++plane) {
      const std::vector<float> positions = Positions(plane);
      glVertexPointer(4, GL_FLOAT, 0, positions.data());
      if (plane >= 6) glEnable(GL_CLIP_PLANE0 + static_cast<GLenum>(plane - 6));
      for (const GLenum mode : kModes)
        for (int draw = 0; draw < kDraws; ++draw) {
          glShadeModel(draw % 2 ? GL_FLAT : GL_SMOOTH);
          ClearTo(kBlack);
          if (draw < 2)
            glDrawArrays(mode, 0, 6);
          else
            glDrawElements(mode, static_cast<GLsizei>(std::size(kIndices)), GL_UNSIGNED_SHORT, kIndices);
          glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pictures);
          pictures += kPictureBytes;
        }
      if (plane >= 6) glDisable(GL_CLIP_PLANE0 + static_cast<GLenum>(plane - 6));
    }
    glDisableClientState(GL_VERTEX_ARRAY), glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
};

TEST_F(ClipRoutines, GiveThePicturesOfThePortableClipperToTheBit) {
  auto* portable = static_cast<uint8_t*>(
      mmap(nullptr, kPictures * kPictureBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  // The driver reads its settings once, so the portable clipper draws in a process of its own.
  const pid_t child = fork();
  if (child == 0) {
    options.privateSettings = "<SoftVAP>1</SoftVAP><SvpClipRoutines>0</SvpClipRoutines>";
    open();
    DrawAll(portable);
    std::fflush(stdout);
    _exit(HasFailure());
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  options.privateSettings = "<SoftVAP>1</SoftVAP>";
  open();
  std::vector<uint8_t> routines(kPictures * kPictureBytes);
  DrawAll(routines.data());
  for (size_t i = 0; i < kPictures; ++i) {
    const uint8_t* own = routines.data() + i * kPictureBytes;
    const size_t plane = i / (std::size(kModes) * kDraws), mode = i / kDraws % std::size(kModes);
    const auto covered = std::count_if(own, own + kPictureBytes, [](uint8_t b) { return b != 0 && b != 255; });
    EXPECT_GT(covered, 20) << kPlanes[plane] << ", mode " << kModes[mode] << ", draw " << i % kDraws;
    EXPECT_EQ(std::memcmp(own, portable + i * kPictureBytes, kPictureBytes), 0)
        << kPlanes[plane] << ", mode " << kModes[mode] << ", draw " << i % kDraws;
  }
  munmap(portable, kPictures * kPictureBytes);
}

using LoadBalance = ManualGlTest;

/// Eight triangles at depth `z`, a square from `x` on: 24 vertices, as many as the balance weighs. They are drawn
/// from arrays by indices 8 to 31, after 8 vertices that no index names.
void TwentyFourVertices(float x, float z) {
  constexpr float kHalves[2][3][2] = {{{0, 0}, {0.1f, 0}, {0.1f, 0.8f}}, {{0, 0}, {0.1f, 0.8f}, {0, 0.8f}}};
  std::vector<float> positions(3 * 8, 5.0f), colors(3 * 8, 1.0f);
  std::vector<GLushort> indices;
  for (int k = 0; k < 8; ++k) {
    for (const auto& [u, v] : kHalves[k % 2]) {
      indices.push_back(static_cast<GLushort>(positions.size() / 3));
      positions.insert(positions.end(), {x + 0.1f * (k / 2) + u, v - 0.4f, z});
      colors.insert(colors.end(), {0.2f + 0.1f * k, 0.5f, 0.9f - 0.1f * k});
    }
  }
  glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glColorPointer(3, GL_FLOAT, 0, colors.data());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
  glDisableClientState(GL_VERTEX_ARRAY), glDisableClientState(GL_COLOR_ARRAY);
}

TEST_F(LoadBalance, ALaggingGpuLeavesTheTrianglesToTheProcessor) {
  options.privateSettings = "<LoadBalance>1</LoadBalance>";
  root.write("c:\\tmp\\lbthreshold.txt", "1");
  open();
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const uint64_t before = vekHostCounter("draws");
  const auto draws = [&] { return vekHostCounter("draws") - before; };

  // Streams that the GPU has not run put it more than one submission behind: from the third draw on the processor
  // takes them, and the one beyond the far plane reaches the GPU not at all.
  vekDeferExecution(1);
  for (int i = 0; i < 2; ++i) TwentyFourVertices(-0.9f, 0), glFlush();
  TwentyFourVertices(-0.9f, 2), glFlush();
  TwentyFourVertices(0.1f, 0), glFlush();
  vekDeferExecution(0);
  glFinish();
  EXPECT_EQ(draws(), 3u);

  // Caught up, the GPU takes them again, the one beyond the far plane too.
  TwentyFourVertices(-0.9f, 2);
  glFinish();
  EXPECT_EQ(draws(), 4u);

  // The square that the processor drew is the one that the GPU drew.
  const Picture picture = readBuffer();
  for (int y = 20; y < 44; ++y) {
    for (int x = 0; x < 12; ++x)
      EXPECT_TRUE(IsColor(picture.at(x + 35, y), picture.at(x + 3, y), 2.0f / 255)) << x << ", " << y;
  }
}

/// Two triangles of a square from `x` on, drawn from arrays after a batch's worth of triangles beyond the far plane:
/// the square's vertices are the second batch's, which the processor numbers from 0 and the GPU's streams from 65,640.
void SquareAfterABatch(float x) {
  constexpr int kBatch = 65'640;
  std::vector<float> positions(3 * kBatch, 2.0f), colors(3 * kBatch, 1.0f);
  constexpr float kCorners[6][2] = {{0, 0}, {0.4f, 0}, {0.4f, 0.4f}, {0, 0}, {0.4f, 0.4f}, {0, 0.4f}};
  for (int k = 0; k < 6; ++k) {
    positions.insert(positions.end(), {x + kCorners[k][0], 0.5f + kCorners[k][1], 0});
    colors.insert(colors.end(), {0.1f + 0.15f * k, 0.8f - 0.1f * k, 0.3f});
  }
  // From a buffer object, which the driver draws in one piece; the processor's read of it waits for the GPU, so a new
  // command stream starts inside the draw, and the draw must keep its vertex road across it.
  positions.insert(positions.end(), colors.begin(), colors.end());
  GLuint buffer = 0;
  const auto bind = Proc<SignatureOf<Slot::BindBuffer>*>("glBindBuffer");
  Proc<SignatureOf<Slot::GenBuffers>*>("glGenBuffers")(1, &buffer);
  bind(GL_ARRAY_BUFFER, buffer);
  Proc<SignatureOf<Slot::BufferData>*>("glBufferData")(
      GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glColorPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(colors.size() * sizeof(float)));
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(colors.size() / 3));
  glDisableClientState(GL_VERTEX_ARRAY), glDisableClientState(GL_COLOR_ARRAY);
  bind(GL_ARRAY_BUFFER, 0);
  Proc<SignatureOf<Slot::DeleteBuffers>*>("glDeleteBuffers")(1, &buffer);
}

TEST_F(LoadBalance, TheGpuTransformsTheSurvivingTrianglesFromItsOwnStreams) {
  options.privateSettings = "<LoadBalance>1</LoadBalance>";
  root.write("c:\\tmp\\lbthreshold.txt", "1");
  open();
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const uint64_t before = vekHostCounter("draws");

  // Behind by two submissions, the GPU leaves the long draw to the processor. Its first batch lies beyond the far
  // plane and reaches the GPU not at all; of the second, the GPU draws the two triangles, numbered as its streams
  // number them.
  vekDeferExecution(1);
  for (int i = 0; i < 2; ++i) TwentyFourVertices(-0.9f, 2), glFlush();
  SquareAfterABatch(-0.9f), glFlush();
  vekDeferExecution(0);
  glFinish();
  EXPECT_EQ(vekHostCounter("draws") - before, 3u);

  // Caught up, the GPU draws the same square whole.
  SquareAfterABatch(0.1f);
  glFinish();
  const Picture picture = readBuffer();
  int covered = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 32; ++x) {
      covered += picture.at(x + 32, y) != picture.at(0, 0);
      EXPECT_TRUE(IsColor(picture.at(x, y), picture.at(x + 32, y), 2.0f / 255)) << x << ", " << y;
    }
  }
  EXPECT_GT(covered, 100);
}

/// A vertex program that the older generation's unit refuses: it runs every round of its loops, and the rounds of
/// two loops bounded at draw time would outlast what it runs for one vertex.
constexpr const char* kLoopsBoundAtDrawTime =
    "uniform int n; uniform int m; void main() { vec4 c = vec4(0.0);"
    " for (int i = 0; i < n; ++i) for (int j = 0; j < m; ++j) c += vec4(0.125, 0.25, 0.0625, 0.125);"
    " gl_Position = gl_Vertex; gl_FrontColor = c; }";

struct RefusedRow {
  const char* name;
  const char* settings;
  /// The mode that the fallback log names.
  const char* mode;
  /// The GPU draws the pixels of the processor's vertices; the software renderer draws its own.
  uint64_t gpuDraws;
};

class RefusedVertexPrograms : public ManualGlTest, public testing::WithParamInterface<RefusedRow> {
 protected:
  /// Opens the context on the older generation under the row's settings, with `vertexShader` in use.
  GLuint openWith(const char* vertexShader) {
    options.adapter = "44:0";
    options.privateSettings = std::string(kLogFallbacks) + GetParam().settings;
    open();
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(LinkShaders(program, vertexShader, "void main() { gl_FragColor = gl_Color; }"));
    GL_PROC(UseProgram)(program);
    return program;
  }

  /// Covers the window, and answers the GPU draws that it took.
  static uint64_t drawQuad() {
    glFinish();
    const uint64_t before = vekHostCounter("draws");
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}}) glVertex2f(x, y);
    glEnd();
    glFinish();
    return vekHostCounter("draws") - before;
  }

  /// Closes the context, which writes the fallback log, and says whether the log names `mode`.
  bool closeAndLogNames(const char* mode) {
    wglMakeCurrent(nullptr, nullptr), wglDeleteContext(context), context = nullptr;
    return TakeFallbackLog(root).find(std::string("Mode: ") + mode + "\n") != std::string::npos;
  }
};

TEST_P(RefusedVertexPrograms, DrawWithTheProcessorsVerticesWhereTheSettingsAllow) {
  const GLuint program = openWith(kLoopsBoundAtDrawTime);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "n"), 3);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "m"), 2);
  EXPECT_EQ(drawQuad(), GetParam().gpuDraws);
  EXPECT_PIXEL(20, 30, {0.75f, 1, 0.375f, 0.75f}, 3.0f / 255);
  EXPECT_TRUE(closeAndLogNames(GetParam().mode));
}

/// Refused by the unit, and left alone by the processor's vertex path, which has no noise.
constexpr const char* kNoise =
    "void main() { gl_Position = gl_Vertex;"
    " gl_FrontColor = vec4(0.75, 1.0, 0.375, 0.75) + 0.001 * noise4(gl_Vertex); }";

TEST_P(RefusedVertexPrograms, ThoseThatThePathCannotRunAreDrawnByTheSoftwareRenderer) {
  openWith(kNoise);
  drawQuad();
  // The noise moves the colour by less than a step.
  EXPECT_PIXEL(20, 30, {0.75f, 1, 0.375f, 0.75f}, 3.0f / 255);
  EXPECT_TRUE(closeAndLogNames("SW TCL"));
}

TEST_P(RefusedVertexPrograms, AProgramThatSamplesATextureMovesItsPointsByItsTexels) {
  const GLuint program = openWith(kDisplacedByATexel);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  DrawDisplacedPoints(program);
  ExpectDisplacedPoints();
  EXPECT_TRUE(closeAndLogNames(GetParam().mode));
}

TEST_P(RefusedVertexPrograms, AProgramThatSamplesATextureThatTheProcessorCannotReadIsDrawnByTheSoftwareRenderer) {
  // Depth texels, which read as luminance.
  const GLuint program = openWith(
      "uniform sampler2D depths; void main() { gl_Position = gl_Vertex;"
      " gl_FrontColor = texture2DLod(depths, vec2(0.5), 0.0); }");
  glBindTexture(GL_TEXTURE_2D, 2);
  const float depth = 0.5f;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // Unfiltered, so that the pixels have nothing that the GPU cannot draw.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "depths"), 0);
  drawQuad();
  EXPECT_PIXEL(20, 30, {0.5f, 0.5f, 0.5f, 1}, 3.0f / 255);
  EXPECT_TRUE(closeAndLogNames("SW TCL"));
}

constexpr RefusedRow kRefusedRows[] = {
    {"onTheVertexPath", "<HWVSLimitedPunt>1</HWVSLimitedPunt>", "SoftVAP", 1},
    {"byDefault", "", "SW TCL", 0},
    {"withoutTheVertexPath", "<HWVSLimitedPunt>1</HWVSLimitedPunt><SoftVAPPunt>0</SoftVAPPunt>", "SW TCL", 0},
};

std::string RefusedRowName(const testing::TestParamInfo<RefusedRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Settings, RefusedVertexPrograms, testing::ValuesIn(kRefusedRows), RefusedRowName);

}  // namespace
}  // namespace vek::test
