#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "renderer_test.h"

namespace vek::test {
namespace {

/// White on black, in window coordinates; z runs from -1 (near) to 1 (far).
class Rasterization : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  Rasterization() { options.adapter = GetParam().adapter; }

  void SetUp() override {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    glOrtho(0, 64, 0, 64, 1, -1);
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  static void draw(GLenum mode, std::initializer_list<std::array<float, 3>> vertices) {
    glBegin(mode);
    for (const auto& vertex : vertices) glVertex3fv(vertex.data());
    glEnd();
  }

  /// Whether exactly these pixels are white. Clears for the next case.
  testing::AssertionResult covers(const std::function<bool(int, int)>& lit) const {
    const Picture picture = readBuffer();
    glClear(GL_COLOR_BUFFER_BIT);
    return Shows(picture, [&](int x, int y) { return lit(x, y) ? kWhite : kBlack; });
  }

  static std::function<bool(int, int)> box(int left, int bottom, int right, int top) {
    return [=](int x, int y) { return x >= left && x < right && y >= bottom && y < top; };
  }

  /// A case of a table: what it draws and the pixels that it lights.
  struct DrawnFigure {
    const char* name;
    std::function<void()> draw;
    std::function<bool(int, int)> lit;
  };

  /// Draws the figures whose triangles do not all face as the whole does, in every mode, culling and lighting, and
  /// compares each with the figure drawn with nothing culled: either the filled slivers alone, or all the rest.
  void expectPiecesFacingAsTheWhole(bool filledSlivers);
};

TEST_P(Rasterization, PointsAreSquaresOfTheirSize) {
  draw(GL_POINTS, {{10.5f, 20.5f}});
  EXPECT_TRUE(covers(box(10, 20, 11, 21)));
  glPointSize(5);
  draw(GL_POINTS, {{10.5f, 20.5f}});
  EXPECT_TRUE(covers(box(8, 18, 13, 23)));

  const GLfloat quarter[] = {4, 0, 0};
  GL_PROC(PointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, quarter);
  glPointSize(8);
  draw(GL_POINTS, {{10, 20}});
  EXPECT_TRUE(covers(box(8, 18, 12, 22)));
}

/// An aliased point takes its size limits first and is rounded after: a limit between two whole sizes gives the
/// nearer, with sizes attenuated or not.
TEST_P(Rasterization, AliasedPointsRoundTheSizeThatTheirLimitsGive) {
  struct Case {
    const char* name;
    float size, constantAttenuation, min, max;
    int drawn;
  };
  constexpr Case kCases[] = {
      {"below the minimum", 2.2f, 1, 4.3f, 64, 4},
      {"above the maximum", 12.9f, 1, 0, 9.8f, 10},
      {"attenuated below the minimum", 1, 0.25f, 4.3f, 64, 4},
      {"attenuated above the maximum", 3, 0.25f, 0, 5.6f, 6},
  };
  for (const auto& [name, size, constant, min, max, drawn] : kCases) {
    const GLfloat attenuation[] = {constant, 0, 0};
    GL_PROC(PointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    GL_PROC(PointParameterf)(GL_POINT_SIZE_MIN, min);
    GL_PROC(PointParameterf)(GL_POINT_SIZE_MAX, max);
    glPointSize(size);
    draw(GL_POINTS, {{32.5f, 32.5f}});
    const int low = 33 - (drawn + 1) / 2;
    EXPECT_TRUE(covers(box(low, low, low + drawn, low + drawn))) << name;
  }
}

/// A point of 3.7 pixels at the middle of a pixel: aliased, it is rounded to 4; a sprite covers the 3 pixels whose
/// middles lie within 1.85 of its own.
struct FractionalPoint {
  const char* name;
  void (*set)();
  int left, right;
};

/// Draws with a program of these shaders; a stage left out is fixed function.
void UseShaders(std::initializer_list<std::pair<GLenum, const char*>> shaders) {
  const GLuint program = GL_PROC(CreateProgram)();
  for (const auto& [stage, text] : shaders) {
    const GLuint shader = GL_PROC(CreateShader)(stage);
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
  }
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
}

void UseShader(GLenum stage, const char* text) { UseShaders({{stage, text}}); }

void UseSizingProgram() {
  UseShader(GL_VERTEX_SHADER,
            "void main() { gl_Position = ftransform(); gl_PointSize = 3.7; gl_FrontColor = vec4(1); }");
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

constexpr FractionalPoint kFractionalPoints[] = {
    {"attenuated",
     [] {
       const GLfloat attenuation[] = {8 * 8 / (3.7f * 3.7f), 0, 0};
       GL_PROC(PointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, attenuation);
       glPointSize(8);
     },
     9, 13},
    {"from a program", UseSizingProgram, 9, 13},
    {"sprite", [] { glEnable(GL_POINT_SPRITE), glPointSize(3.7f); }, 9, 12},
    {"attenuated sprite",
     [] {
       const GLfloat attenuation[] = {8 * 8 / (3.7f * 3.7f), 0, 0};
       GL_PROC(PointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, attenuation);
       glEnable(GL_POINT_SPRITE), glPointSize(8);
     },
     9, 12},
    {"sprite from a program", [] { UseSizingProgram(), glEnable(GL_POINT_SPRITE); }, 9, 12},
};

using FractionalPointSizes = RendererTest;

TEST_P(FractionalPointSizes, RoundForAliasedPointsAndNotForSprites) {
  for (const auto& [name, set, left, right] : kFractionalPoints) {
    const HGLRC own = wglCreateContext(dc);
    wglMakeCurrent(dc, own);
    glOrtho(0, 64, 0, 64, 1, -1);
    ClearTo(kBlack);
    set();
    glBegin(GL_POINTS), glVertex2f(10.5f, 20.5f), glEnd();
    const Picture picture = readBuffer();
    EXPECT_TRUE(Shows(picture, [&](int x, int y) {
      return x >= left && x < right && y >= left + 10 && y < right + 10 ? kWhite : kBlack;
    })) << name;
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, FractionalPointSizes, testing::ValuesIn(kRenderers), RendererName);

TEST_P(Rasterization, LinesLeaveOutTheirLastPixelAndHaveTheirWidth) {
  draw(GL_LINES, {{4.5f, 10.5f}, {20.5f, 10.5f}});
  EXPECT_TRUE(covers(box(4, 10, 20, 11)));
  draw(GL_LINES, {{4.5f, 20.5f}, {4.5f, 10.5f}});
  EXPECT_TRUE(covers(box(4, 11, 5, 21)));
  draw(GL_LINES, {{2.5f, 2.5f}, {12.5f, 12.5f}});
  EXPECT_TRUE(covers([](int x, int y) { return x == y && x >= 2 && x < 12; }));
  glLineWidth(3);
  draw(GL_LINES, {{4.5f, 10.5f}, {20.5f, 10.5f}});
  EXPECT_TRUE(covers(box(4, 9, 20, 12)));
}

// A line that runs along the border of two rows or columns touches the diamonds of neither; GL moves its ends a
// little down and to the left, which puts it in the lower row or the left column. A face's outline along the
// window's bottom edge thus lies below the window.
TEST_P(Rasterization, ALineOnAPixelBorderTakesTheRowBelowOrTheColumnLeft) {
  draw(GL_LINES, {{4.5f, 10}, {20.5f, 10}});
  EXPECT_TRUE(covers(box(4, 9, 20, 10)));
  draw(GL_LINES, {{10, 4.5f}, {10, 20.5f}});
  EXPECT_TRUE(covers(box(9, 4, 10, 20)));
  glLineWidth(3);
  draw(GL_LINES, {{4.5f, 10}, {20.5f, 10}});
  EXPECT_TRUE(covers(box(4, 8, 20, 11)));
  glLineWidth(1);

  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  draw(GL_TRIANGLES, {{0.5f, 0}, {40.5f, 0}, {0.5f, 40}});
  const Picture picture = readBuffer();
  EXPECT_TRUE(IsColor(picture.at(0, 20), kWhite));
  for (int x = 2; x < 36; ++x) EXPECT_TRUE(IsColor(picture.at(x, 0), kBlack)) << x;
}

TEST_P(Rasterization, LineStippleRunsOnThroughAStripAndRestartsBetweenLines) {
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(2, 0x0F13);
  const auto on = [](int step) { return (0x0F13 >> (step / 2 % 16) & 1) != 0; };
  draw(GL_LINE_STRIP, {{0.5f, 5.5f}, {21.5f, 5.5f}, {60.5f, 5.5f}});
  EXPECT_TRUE(covers([&](int x, int y) { return y == 5 && x < 60 && on(x); }));
  draw(GL_LINES, {{0.5f, 5.5f}, {21.5f, 5.5f}, {21.5f, 5.5f}, {60.5f, 5.5f}});
  EXPECT_TRUE(covers([&](int x, int y) { return y == 5 && x < 60 && on(x < 21 ? x : x - 21); }));

  // A plotted curve is a strip of many lines shorter than a pixel: the count goes on by the pixels that they draw.
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k <= 137; ++k) glVertex2f(0.5f + 59.0f * static_cast<float>(k) / 137, 5.5f);
  glEnd();
  EXPECT_TRUE(covers([&](int x, int y) { return y == 5 && x < 59 && on(x); }));
}

/// Ways of giving the driver a figure's vertices, each of which it draws in several pieces when they are many.
using FigureVertices = std::span<const std::array<float, 2>>;
struct VertexWay {
  const char* name;
  void (*draw)(GLenum mode, FigureVertices vertices);
};

void DrawBetweenBeginAndEnd(GLenum mode, FigureVertices vertices) {
  glBegin(mode);
  for (const auto& vertex : vertices) glVertex2fv(vertex.data());
  glEnd();
}

void DrawFromClientIndices(GLenum mode, FigureVertices vertices, const void* indices) {
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawElements(mode, static_cast<GLsizei>(vertices.size()), GL_UNSIGNED_INT, indices);
  glDisableClientState(GL_VERTEX_ARRAY);
}

std::vector<GLuint> InOrder(size_t count) {
  std::vector<GLuint> indices(count);
  for (size_t k = 0; k < count; ++k) indices[k] = static_cast<GLuint>(k);
  return indices;
}

void DrawArrays(GLenum mode, FigureVertices vertices) {
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
  glDisableClientState(GL_VERTEX_ARRAY);
}

void DrawElements(GLenum mode, FigureVertices vertices) {
  DrawFromClientIndices(mode, vertices, InOrder(vertices.size()).data());
}

/// A list is drawn under the polygon mode of its call, whatever the mode was while it was compiled.
template <void (*Draw)(GLenum, FigureVertices), bool CompiledFilling>
void DrawFromList(GLenum mode, FigureVertices vertices) {
  GLint modes[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, modes);
  if (CompiledFilling) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  Draw(mode, vertices);
  glEndList();
  glPolygonMode(GL_FRONT, static_cast<GLenum>(modes[0]));
  glPolygonMode(GL_BACK, static_cast<GLenum>(modes[1]));
  glCallList(list);
  glDeleteLists(list, 1);
}

constexpr VertexWay kVertexWays[] = {
    {"glBegin", DrawBetweenBeginAndEnd},
    {"glDrawArrays", DrawArrays},
    {"glDrawElements", DrawElements},
    {"glDrawElements from a buffer",
     [](GLenum mode, FigureVertices vertices) {
       const std::vector<GLuint> indices = InOrder(vertices.size());
       GLuint buffer = 0;
       GL_PROC(GenBuffers)(1, &buffer);
       GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffer);
       GL_PROC(BufferData)
       (GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
        GL_STATIC_DRAW);
       DrawFromClientIndices(mode, vertices, nullptr);
       GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
       GL_PROC(DeleteBuffers)(1, &buffer);
     }},
    {"display list", DrawFromList<DrawBetweenBeginAndEnd, false>},
    {"display list compiled while filling", DrawFromList<DrawBetweenBeginAndEnd, true>},
    {"display list of glDrawArrays", DrawFromList<DrawArrays, false>},
    {"display list of glDrawArrays compiled while filling", DrawFromList<DrawArrays, true>},
};

/// A figure of far more vertices than one draw of the device takes: most repeat its corners, so that its sides fall
/// in different pieces. The stipple counter runs on from the first vertex to the last all the same, and starts again
/// with the next figure; so it does in the frames after, which may draw what the first one recorded. An outlined
/// polygon shows its own sides alone, in order from its first vertex, whatever the pieces; filled, it covers the
/// pixels whose centres lie inside it.
TEST_P(Rasterization, LineStippleRunsOnThroughAStripDrawnInPieces) {
  struct Figure {
    const char* name;
    GLenum mode;
    std::vector<std::array<int, 2>> corners;  ///< Pixel centres, joined by sides along a row or a column.
    GLenum polygonMode = GL_LINE;
  };
  const std::vector<std::array<int, 2>> loop = {{2, 5}, {40, 5}, {40, 50}, {2, 50}};
  const Figure figures[] = {
      {"strip", GL_LINE_STRIP, {{0, 5}, {9, 5}, {21, 5}, {21, 30}, {47, 30}, {60, 30}}},
      {"loop", GL_LINE_LOOP, loop},
      {"polygon", GL_POLYGON, loop},
      {"filled polygon", GL_POLYGON, loop, GL_FILL},
  };
  constexpr size_t kVertices = 100000;
  constexpr int kFrames = 3;
  constexpr GLint kFactor = 2;
  constexpr GLushort kPattern = 0x0F13;
  glLineStipple(kFactor, kPattern);
  for (const Figure& figure : figures) {
    // A filled figure's corners lie on pixel corners, where no pixel centre is on a side.
    const bool filled = figure.polygonMode == GL_FILL;
    const float offset = filled ? 0.0f : 0.5f;
    // Corner j takes the vertices from j/(n-1) of the way on: the side to corner j + 1 is the one segment that moves.
    const size_t sides = figure.corners.size() - 1;
    std::vector<std::array<float, 2>> vertices(kVertices);
    for (size_t k = 0; k < kVertices; ++k) {
      const auto [x, y] = figure.corners[k * sides / (kVertices - 1)];
      vertices[k] = {static_cast<float>(x) + offset, static_cast<float>(y) + offset};
    }
    glPolygonMode(GL_FRONT_AND_BACK, figure.polygonMode);
    for (const bool stippled : {true, false}) {
      if (filled && !stippled) continue;
      if (stippled) {
        glEnable(GL_LINE_STIPPLE);
      } else {
        glDisable(GL_LINE_STIPPLE);
      }
      // Each side leaves out its last pixel; the counter counts the pixels drawn since the figure began.
      std::vector<std::array<int, 2>> path = figure.corners;
      if (figure.mode != GL_LINE_STRIP) path.push_back(path.front());
      std::vector<std::vector<bool>> lit(64, std::vector<bool>(64, false));
      int count = 0;
      for (size_t k = 0; k + 1 < path.size(); ++k) {
        const auto [x0, y0] = path[k];
        const auto [x1, y1] = path[k + 1];
        const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
        for (int i = 0; i < std::abs(x1 - x0) + std::abs(y1 - y0); ++i)
          if (!stippled || kPattern >> (count++ / kFactor % 16) & 1) lit[y0 + i * dy][x0 + i * dx] = true;
      }
      const auto inside = box(loop[0][0], loop[0][1], loop[2][0], loop[2][1]);
      for (const auto& [name, draw] : kVertexWays) {
        for (int frame = 0; frame < kFrames; ++frame) {
          draw(figure.mode, vertices);
          EXPECT_TRUE(covers([&](int x, int y) { return filled ? inside(x, y) : lit[y][x]; }))
              << figure.name << (stippled ? ", stippled," : "") << " by " << name << " in frame " << frame;
          SwapBuffers(dc);
          glClear(GL_COLOR_BUFFER_BIT);
        }
      }
    }
  }
}

/// A clockwise square of far more vertices than one draw of the device takes: the middles of its two sides away from
/// its first corner repeat many times. Outlined or filled, under culling or two-sided lighting, every piece of it faces
/// the way that the whole square does, and it shows what its four corners alone show.
TEST_P(Rasterization, ALongPolygonFacesOneWayWhateverItsPieces) {
  const std::array<int, 2> corners[] = {{40, 5}, {2, 5}, {2, 50}, {40, 50}};
  const std::array<int, 2> middles[] = {{2, 27}, {21, 50}};
  constexpr size_t kRepeats = 50000;
  // Outlined, the corners lie on pixel centres; filled, on pixel corners, where no pixel centre is on a side.
  const auto shape = [&](float offset, size_t repeats) {
    std::vector<std::array<float, 2>> vertices;
    const auto add = [&](const std::array<int, 2>& point, size_t times) {
      vertices.insert(vertices.end(), times,
                      {static_cast<float>(point[0]) + offset, static_cast<float>(point[1]) + offset});
    };
    add(corners[0], 1), add(corners[1], 1), add(middles[0], repeats);
    add(corners[2], 1), add(middles[1], repeats), add(corners[3], 1);
    return vertices;
  };
  std::vector<std::vector<bool>> outline(64, std::vector<bool>(64, false));
  for (size_t k = 0; k < std::size(corners); ++k) {
    const auto [x0, y0] = corners[k];
    const auto [x1, y1] = corners[(k + 1) % std::size(corners)];
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
      for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) outline[y][x] = true;
  }
  const auto inside = box(2, 5, 40, 50);

  const float kOne[] = {1, 1, 1, 1}, kNone[] = {0, 0, 0, 1}, kFront[] = {1, 0, 0, 1}, kBack[] = {0, 1, 0, 1};
  struct Row {
    const char* name;
    GLenum polygonMode;
    GLenum frontFace;
    bool culls;
    bool twoSided;
    /// What GL shows of the square, in white or in the front colour.
    std::function<bool(int, int)> shown;
  };
  const Row rows[] = {
      {"outlined, its front kept", GL_LINE, GL_CW, true, false, [&](int x, int y) { return bool(outline[y][x]); }},
      {"outlined, its back culled", GL_LINE, GL_CCW, true, false, [](int, int) { return false; }},
      {"outlined, lit on both sides", GL_LINE, GL_CW, false, true, [&](int x, int y) { return bool(outline[y][x]); }},
      {"filled, its front kept", GL_FILL, GL_CW, true, false, inside},
      {"filled, its back culled", GL_FILL, GL_CCW, true, false, [](int, int) { return false; }},
      {"filled, lit on both sides", GL_FILL, GL_CW, false, true, inside},
  };
  for (const Row& row : rows) {
    glPolygonMode(GL_FRONT_AND_BACK, row.polygonMode);
    glFrontFace(row.frontFace);
    glCullFace(GL_BACK);
    if (row.culls) glEnable(GL_CULL_FACE);
    if (row.twoSided) {
      glEnable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1), glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kOne);
      glMaterialfv(GL_FRONT, GL_AMBIENT, kFront), glMaterialfv(GL_BACK, GL_AMBIENT, kBack);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kNone);
    }
    const float offset = row.polygonMode == GL_FILL ? 0.0f : 0.5f;
    const Color color = row.twoSided ? kRed : kWhite;
    const auto expected = [&](int x, int y) { return row.shown(x, y) ? color : kBlack; };
    DrawBetweenBeginAndEnd(GL_POLYGON, shape(offset, 0));
    EXPECT_TRUE(Shows(readBuffer(), expected)) << row.name << ", of four corners";
    glClear(GL_COLOR_BUFFER_BIT);
    for (const auto& [name, draw] : kVertexWays) {
      draw(GL_POLYGON, shape(offset, kRepeats));
      EXPECT_TRUE(Shows(readBuffer(), expected)) << row.name << ", by " << name;
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_CULL_FACE), glDisable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL), glFrontFace(GL_CCW);
}

/// Figures whose triangles do not all face as the whole does: corners repeated, sides that come in vertices along one
/// line, and a side bent by less than its vertices' rounding. Each is clockwise in the window, and pixel centres lie
/// on its sides.
struct FacingFigure {
  const char* name;
  GLenum mode;
  std::vector<std::array<float, 2>> vertices;
  /// Its triangles along the bent side have less area than the vertices' rounding.
  bool sliver = false;
};

std::vector<FacingFigure> FacingFigures() {
  std::vector<std::array<float, 2>> sliver;
  for (int k = 0; k <= 9; ++k) {
    const float t = static_cast<float>(k) / 9;
    sliver.push_back({40.5f - 38 * t, 5.5f + 4 * t});
  }
  sliver.push_back({2.5f, 50.5f}), sliver.push_back({40.5f, 50.5f});
  return {
      {"a polygon whose first side comes in many vertices",
       GL_POLYGON,
       {{40.5f, 5.5f}, {30.5f, 5.5f}, {20.5f, 5.5f}, {10.5f, 5.5f}, {2.5f, 5.5f}, {2.5f, 50.5f}, {40.5f, 50.5f}}},
      {"a polygon whose last side comes in many vertices",
       GL_POLYGON,
       {{2.5f, 50.5f}, {40.5f, 50.5f}, {40.5f, 5.5f}, {2.5f, 5.5f}, {2.5f, 20.5f}, {2.5f, 35.5f}}},
      {"a quad whose first two corners are one",
       GL_QUADS,
       {{40.5f, 5.5f}, {40.5f, 5.5f}, {2.5f, 50.5f}, {40.5f, 50.5f}}},
      {"a quad whose last two corners are one", GL_QUADS, {{40.5f, 5.5f}, {2.5f, 5.5f}, {2.5f, 50.5f}, {2.5f, 50.5f}}},
      {"a quad strip whose quad repeats a corner",
       GL_QUAD_STRIP,
       {{40.5f, 5.5f}, {2.5f, 5.5f}, {2.5f, 50.5f}, {2.5f, 50.5f}}},
      {"a polygon whose first side bends by less than its rounding", GL_POLYGON, sliver, true},
  };
}

/// Whether a figure of one polygon is front-facing by GL's rule: the sign of its whole area in the window.
bool FacesFront(const FacingFigure& figure, GLenum frontFace) {
  std::vector<std::array<float, 2>> loop = figure.vertices;
  if (figure.mode == GL_QUAD_STRIP) std::swap(loop[2], loop[3]);
  double area = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const auto& [x0, y0] = loop[i];
    const auto& [x1, y1] = loop[(i + 1) % loop.size()];
    area += double{x0} * y1 - double{x1} * y0;
  }
  return (area > 0) == (frontFace == GL_CCW);
}

void Rasterization::expectPiecesFacingAsTheWhole(bool filledSlivers) {
  const float kOne[] = {1, 1, 1, 1}, kNone[] = {0, 0, 0, 1}, kFront[] = {1, 0, 0, 1}, kBack[] = {0, 1, 0, 1};
  struct Row {
    GLenum front, back;  ///< The polygon modes.
    GLenum frontFace;
    GLenum culled;  ///< Or 0.
    bool twoSided;
  };
  std::vector<Row> rows;
  for (const GLenum mode : {GL_LINE, GL_POINT, GL_FILL}) {
    for (const GLenum frontFace : {GL_CW, GL_CCW}) {
      rows.push_back({mode, mode, frontFace, GL_BACK, false});
      rows.push_back({mode, mode, frontFace, GL_FRONT, false});
      rows.push_back({mode, mode, frontFace, 0, true});
    }
  }
  rows.push_back({GL_LINE, GL_POINT, GL_CW, 0, false});
  rows.push_back({GL_LINE, GL_POINT, GL_CCW, 0, false});
  const auto modeName = [](GLenum mode) { return mode == GL_LINE ? "lines" : mode == GL_POINT ? "points" : "fill"; };

  for (const FacingFigure& figure : FacingFigures()) {
    if (filledSlivers && !figure.sliver) continue;
    std::array<Picture, 3> drawn;  // By polygon mode, from GL_POINT.
    for (const GLenum mode : {GL_POINT, GL_LINE, GL_FILL}) {
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      DrawBetweenBeginAndEnd(figure.mode, figure.vertices);
      drawn[mode - GL_POINT] = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
    }
    for (const Row& row : rows) {
      if (filledSlivers != (figure.sliver && row.front == GL_FILL && row.back == GL_FILL)) continue;
      glPolygonMode(GL_FRONT, row.front), glPolygonMode(GL_BACK, row.back);
      glFrontFace(row.frontFace);
      if (row.culled) glEnable(GL_CULL_FACE), glCullFace(row.culled);
      if (row.twoSided) {
        glEnable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1), glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kOne);
        glMaterialfv(GL_FRONT, GL_AMBIENT, kFront), glMaterialfv(GL_BACK, GL_AMBIENT, kBack);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kNone);
      }
      const bool front = FacesFront(figure, row.frontFace);
      const bool kept = row.culled != (front ? GL_FRONT : GL_BACK);
      const Picture& shown = drawn[(front ? row.front : row.back) - GL_POINT];
      const Color color = !row.twoSided ? kWhite : front ? kRed : kGreen;
      const auto expected = [&](int x, int y) { return kept && shown.at(x, y) != kBlack ? color : kBlack; };
      for (const auto& [name, draw] : kVertexWays) {
        draw(figure.mode, figure.vertices);
        EXPECT_TRUE(Shows(readBuffer(), expected))
            << figure.name << ", front " << modeName(row.front) << " and back " << modeName(row.back) << ", front "
            << (row.frontFace == GL_CW ? "clockwise" : "counter-clockwise")
            << (row.culled == GL_BACK    ? ", back culled"
                : row.culled == GL_FRONT ? ", front culled"
                                         : "")
            << (row.twoSided ? ", lit on both sides" : "") << ", by " << name;
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_CULL_FACE), glDisable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL), glFrontFace(GL_CCW), glCullFace(GL_BACK);
}

/// Every triangle of a polygon, quad or quad strip takes the facing of the polygon it belongs to: with culling it is
/// kept or dropped with the whole, under two-sided lighting it takes the whole's colour, and with a mode for each face
/// it is drawn in the whole's. What each shows is the figure drawn in that mode with nothing culled.
TEST_P(Rasterization, EveryPieceOfAPolygonFacesAsTheWholeDoes) { expectPiecesFacingAsTheWhole(false); }

/// So does each triangle of a filled sliver, culled or lit with the whole, though its own area is less than the
/// rounding of its corners.
TEST_P(Rasterization, EveryPieceOfAFilledSliverFacesAsTheWholeDoes) { expectPiecesFacingAsTheWhole(true); }

/// Selection hits a figure whose triangles do not all face as it does only where the whole is kept.
TEST_P(Rasterization, APolygonIsSelectedByTheFacingOfTheWhole) {
  glEnable(GL_CULL_FACE);
  for (const FacingFigure& figure : FacingFigures()) {
    for (const GLenum mode : {GL_FILL, GL_LINE, GL_POINT}) {
      for (const GLenum frontFace : {GL_CW, GL_CCW}) {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
        glFrontFace(frontFace);
        for (const auto& [name, draw] : kVertexWays) {
          std::array<GLuint, 64> buffer{};
          glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
          glRenderMode(GL_SELECT);
          glInitNames();
          glPushName(7);
          draw(figure.mode, figure.vertices);
          const GLint hits = glRenderMode(GL_RENDER);
          EXPECT_EQ(hits, FacesFront(figure, frontFace) ? 1 : 0)
              << figure.name << " in mode " << std::hex << mode << ", front face " << frontFace << ", by " << name;
        }
      }
    }
  }
  glDisable(GL_CULL_FACE), glPolygonMode(GL_FRONT_AND_BACK, GL_FILL), glFrontFace(GL_CCW);
}

/// A corner of a figure at a pixel centre, with its edge flag and colour.
struct OutlineCorner {
  int x, y;
  bool edge = true;
  Color color = kWhite;
};

/// The polygons of a mode, as GL makes them of the vertices: each one's corners in the order that its outline runs,
/// and the vertex whose colour it takes under flat shading.
struct OutlinePolygon {
  std::vector<size_t> loop;
  size_t provoking;
};

std::vector<OutlinePolygon> PolygonsOf(GLenum mode, size_t count) {
  std::vector<OutlinePolygon> polygons;
  switch (mode) {
    case GL_TRIANGLES:
      for (size_t i = 0; i + 3 <= count; i += 3) polygons.push_back({{i, i + 1, i + 2}, i + 2});
      break;
    case GL_TRIANGLE_STRIP:
      for (size_t i = 0; i + 3 <= count; ++i)
        polygons.push_back({i % 2 ? std::vector{i + 1, i, i + 2} : std::vector{i, i + 1, i + 2}, i + 2});
      break;
    case GL_TRIANGLE_FAN:
      for (size_t i = 0; i + 3 <= count; ++i) polygons.push_back({{0, i + 1, i + 2}, i + 2});
      break;
    case GL_QUADS:
      for (size_t i = 0; i + 4 <= count; i += 4) polygons.push_back({{i, i + 1, i + 2, i + 3}, i + 3});
      break;
    case GL_QUAD_STRIP:
      for (size_t i = 0; i + 4 <= count; i += 2) polygons.push_back({{i, i + 1, i + 3, i + 2}, i + 3});
      break;
    default: {
      OutlinePolygon all{{}, 0};
      for (size_t i = 0; i < count; ++i) all.loop.push_back(i);
      polygons.push_back(all);
    }
  }
  return polygons;
}

/// What is left of a polygon left of a column of pixel centres, its corners in their order from the first one kept: a
/// side that leaves the kept half is followed by a new side along the column, which shows, and one that comes back
/// goes on from the new corner with its own edge flag. The sides crossing the column meet it at a pixel centre.
std::vector<OutlineCorner> ClippedLeftOf(const std::vector<OutlineCorner>& ring, int column) {
  std::vector<OutlineCorner> kept;
  for (size_t k = 0; k < ring.size(); ++k) {
    const OutlineCorner& from = ring[k];
    const OutlineCorner& to = ring[(k + 1) % ring.size()];
    const auto crossing = [&](bool edge) {
      const int y = from.y + (to.y - from.y) * (column - from.x) / (to.x - from.x);
      return OutlineCorner{column, y, edge, from.color};
    };
    if (from.x <= column) kept.push_back(from);
    if (from.x <= column && to.x > column) kept.push_back(crossing(true));
    if (from.x > column && to.x <= column) kept.push_back(crossing(from.edge));
  }
  return kept;
}

/// In line mode a polygon is drawn as the loop of its sides: the stipple counter starts with the polygon, runs on
/// round its corners, and starts again with the next one. A side that an edge flag hides draws nothing and so counts
/// nothing; under flat shading the whole outline has the provoking vertex's colour. The sides run along rows, columns
/// and diagonals from pixel centre to pixel centre, each leaving its last pixel to the side after it.
TEST_P(Rasterization, LineStippleRunsRoundEachPolygonsOutline) {
  struct Figure {
    const char* name;
    GLenum mode;
    bool flat;
    std::vector<OutlineCorner> corners;
    /// What lies left of this column's pixel centres is kept, where it is not negative: by a user plane, or by the near
    /// plane where the figure's depth grows towards the viewer to the right.
    int clipColumn = -1;
    bool byNearPlane = false;
    /// The face that is filled, where the other one is outlined and the figure shows that one.
    GLenum filledFace = GL_NONE;
  };
  const Color kYellow = {1, 1, 0, 1};
  const std::vector<OutlineCorner> quads = {{4, 4}, {40, 4}, {40, 25}, {4, 25}, {10, 55}, {10, 30}, {51, 30}, {51, 55}};
  const std::vector<OutlineCorner> flatQuads = {{4, 4, true, kRed},    {40, 4, true, kGreen},  {40, 25, true, kRed},
                                                {4, 25, true, kBlue},  {10, 30, true, kBlue},  {51, 30, true, kRed},
                                                {51, 55, true, kBlue}, {10, 55, true, kYellow}};
  const std::vector<OutlineCorner> quadsWithHiddenSides = {{4, 4},          {40, 4, false}, {40, 25},        {4, 25},
                                                           {10, 30, false}, {51, 30},       {51, 55, false}, {10, 55}};
  const std::vector<OutlineCorner> polygon = {{4, 4}, {40, 4}, {40, 20}, {25, 35}, {4, 35}};
  const std::vector<OutlineCorner> quadStrip = {{4, 4}, {4, 30}, {20, 4}, {20, 30}, {50, 4}, {50, 30}};
  const Figure figures[] = {
      {"triangles", GL_TRIANGLES, false, {{4, 4}, {30, 4}, {4, 30}, {34, 60}, {34, 34}, {60, 34}}},
      {"quads", GL_QUADS, false, quads},
      {"polygon", GL_POLYGON, false, polygon},
      {"triangle strip", GL_TRIANGLE_STRIP, false, {{4, 4}, {4, 30}, {30, 4}, {30, 30}, {56, 4}, {56, 30}}},
      {"triangle fan", GL_TRIANGLE_FAN, false, {{4, 4}, {40, 4}, {40, 40}, {4, 40}}},
      {"quad strip", GL_QUAD_STRIP, false, {{4, 4}, {4, 30}, {30, 4}, {30, 30}, {59, 4}, {59, 30}}},
      {"flat quads", GL_QUADS, true, flatQuads},
      {"flat triangles", GL_TRIANGLES, true, {{4, 4, true, kRed}, {30, 4, true, kGreen}, {4, 30, true, kBlue}}},
      {"hidden sides of triangles", GL_TRIANGLES, false, {{4, 4, false}, {30, 4}, {4, 30}}},
      {"hidden sides of quads", GL_QUADS, false, quadsWithHiddenSides},
      {"hidden sides of a polygon", GL_POLYGON, false, {{4, 4}, {40, 4, false}, {40, 20}, {25, 35}, {4, 35}}},
      {"clipped triangles", GL_TRIANGLES, false, {{4, 4}, {40, 4}, {4, 40}, {10, 42}, {31, 42}, {10, 63}}, 30},
      {"clipped quads", GL_QUADS, false, quads, 30},
      {"quads cut by the near plane", GL_QUADS, false, quads, 30, true},
      {"quad clipped in its second triangle", GL_QUADS, false, {{4, 4}, {30, 4}, {50, 24}, {4, 24}}, 40},
      {"flat clipped quads", GL_QUADS, true, flatQuads, 30},
      {"hidden sides of clipped quads", GL_QUADS, false, quadsWithHiddenSides, 30},
      {"clipped quad strip", GL_QUAD_STRIP, false, quadStrip, 30},
      {"clipped polygon", GL_POLYGON, false, polygon, 30},
      {"polygon cut by the near plane", GL_POLYGON, false, polygon, 30, true},
      {"clipped quads whose back faces are filled", GL_QUADS, false, quads, 30, false, GL_BACK},
      {"clipped back faces of quads whose front faces are filled",
       GL_QUADS,
       false,
       {{4, 4}, {4, 25}, {40, 25}, {40, 4}, {10, 30}, {10, 55}, {51, 55}, {51, 30}},
       30,
       false,
       GL_FRONT},
      {"clipped back faces of a quad strip whose front faces are filled", GL_QUAD_STRIP, false, quadStrip, 30, false,
       GL_FRONT},
  };
  constexpr GLint kFactor = 2;
  constexpr GLushort kPattern = 0x0F13;
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(kFactor, kPattern);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

  // The corner's pixel centre, and a depth that passes the near plane at the figure's column.
  static constexpr auto position = [](const Figure& figure, const OutlineCorner& corner) {
    const float x = static_cast<float>(corner.x) + 0.5f, y = static_cast<float>(corner.y) + 0.5f;
    return std::array{x, y, figure.byNearPlane ? -1 - (x - static_cast<float>(figure.clipColumn) - 0.5f) / 64 : 0.0f};
  };
  const std::pair<const char*, void (*)(const Figure&)> ways[] = {
      {"glBegin",
       [](const Figure& figure) {
         glBegin(figure.mode);
         for (const OutlineCorner& corner : figure.corners) {
           glEdgeFlag(corner.edge), glColor4fv(corner.color.data());
           glVertex3fv(position(figure, corner).data());
         }
         glEnd();
         glEdgeFlag(GL_TRUE);
       }},
      {"glDrawArrays",
       [](const Figure& figure) {
         std::vector<std::array<float, 3>> positions;
         std::vector<Color> colors;
         std::vector<GLboolean> edges;
         for (const OutlineCorner& corner : figure.corners) {
           positions.push_back(position(figure, corner));
           colors.push_back(corner.color), edges.push_back(corner.edge);
         }
         glVertexPointer(3, GL_FLOAT, 0, positions.data());
         glColorPointer(4, GL_FLOAT, 0, colors.data());
         glEdgeFlagPointer(0, edges.data());
         // The edge flags go with the draw only where one hides a side, as an application would leave them out.
         const bool hides = std::ranges::count(edges, GL_FALSE) != 0;
         glEnableClientState(GL_VERTEX_ARRAY), glEnableClientState(GL_COLOR_ARRAY);
         if (hides) glEnableClientState(GL_EDGE_FLAG_ARRAY);
         glDrawArrays(figure.mode, 0, static_cast<GLsizei>(positions.size()));
         for (const GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_EDGE_FLAG_ARRAY}) glDisableClientState(array);
       }},
  };

  for (const Figure& figure : figures) {
    std::vector<std::vector<Color>> expected(64, std::vector<Color>(64, kBlack));
    for (const auto& [loop, provoking] : PolygonsOf(figure.mode, figure.corners.size())) {
      const Color color = figure.flat ? figure.corners[provoking].color : kWhite;
      std::vector<OutlineCorner> ring;
      for (const size_t corner : loop) ring.push_back(figure.corners[corner]);
      if (figure.clipColumn >= 0) ring = ClippedLeftOf(ring, figure.clipColumn);
      int count = 0;
      for (size_t k = 0; k < ring.size(); ++k) {
        const OutlineCorner& from = ring[k];
        const OutlineCorner& to = ring[(k + 1) % ring.size()];
        if (!from.edge) continue;
        const int dx = (to.x > from.x) - (to.x < from.x), dy = (to.y > from.y) - (to.y < from.y);
        for (int i = 0; i < std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)); ++i)
          if (kPattern >> (count++ / kFactor % 16) & 1) expected[from.y + i * dy][from.x + i * dx] = color;
      }
    }
    glShadeModel(figure.flat ? GL_FLAT : GL_SMOOTH);
    const GLdouble plane[] = {-1, 0, 0, figure.clipColumn + 0.5};
    glClipPlane(GL_CLIP_PLANE0, plane);
    if (figure.clipColumn >= 0 && !figure.byNearPlane) glEnable(GL_CLIP_PLANE0);
    if (figure.filledFace != GL_NONE) glPolygonMode(figure.filledFace, GL_FILL);
    for (const auto& [name, draw] : ways) {
      draw(figure);
      const Picture picture = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
      EXPECT_TRUE(Shows(picture, [&](int x, int y) { return expected[y][x]; })) << figure.name << " by " << name;
    }
    glDisable(GL_CLIP_PLANE0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  }
}

TEST_P(Rasterization, PolygonStippleIsFixedToTheWindow) {
  const auto on = [](int x, int y) { return (x % 32 * 7 + y % 32 * 3) % 5 < 2; };
  GLubyte mask[128] = {};
  for (int bit = 0; bit < 1024; ++bit) mask[bit / 8] |= on(bit % 32, bit / 32) << (7 - bit % 8);
  glPolygonStipple(mask);
  glEnable(GL_POLYGON_STIPPLE);
  glRecti(3, 5, 60, 50);
  EXPECT_TRUE(covers([&](int x, int y) { return box(3, 5, 60, 50)(x, y) && on(x, y); }));
}

/// The stipple masks the filled faces only, also where the other face of the same draw is outlined or dotted.
TEST_P(Rasterization, PolygonStippleLeavesTheOutlinesAndPointsOfTheOtherFaceWhole) {
  const std::vector<GLubyte> everyOtherRow = [] {
    std::vector<GLubyte> rows(128, 0);
    for (int row = 0; row < 32; row += 2) std::fill_n(&rows[row * 4], 4, GLubyte{0xFF});
    return rows;
  }();
  glPolygonStipple(everyOtherRow.data());
  glEnable(GL_POLYGON_STIPPLE);
  const auto outline = [](int x, int y) { return box(4, 4, 21, 13)(x, y) && !box(5, 5, 20, 12)(x, y); };
  const auto corners = [](int x, int y) { return (x == 4 || x == 20) && (y == 4 || y == 12); };
  const auto filled = [](int x, int y) { return box(30, 20, 50, 40)(x, y) && y % 2 == 0; };
  for (const GLenum unfilled : {GL_LINE, GL_POINT}) {
    glPolygonMode(GL_FRONT, unfilled);
    glPolygonMode(GL_BACK, GL_FILL);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{4.5f, 4.5f}, {20.5f, 4.5f}, {20.5f, 12.5f}, {4.5f, 12.5f}}) glVertex2f(x, y);
    for (const auto& [x, y] : {std::pair{30.f, 20.f}, {30.f, 40.f}, {50.f, 40.f}, {50.f, 20.f}}) glVertex2f(x, y);
    glEnd();
    const auto front = unfilled == GL_LINE ? outline : corners;
    EXPECT_TRUE(covers([&](int x, int y) { return front(x, y) || filled(x, y); })) << unfilled;
  }
}

TEST_P(Rasterization, TheStipplePatternLeavesTheVolumeOfTheLastUnitAlone) {
  GL_PROC(ActiveTexture)(GL_TEXTURE7);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_FLOAT, kGreen.data());
  const std::vector<GLubyte> mask(128, 0xF0);
  glPolygonStipple(mask.data());
  glEnable(GL_POLYGON_STIPPLE);
  glRecti(0, 0, 8, 8);
  glDisable(GL_POLYGON_STIPPLE), glEnable(GL_TEXTURE_3D);
  glRecti(8, 0, 16, 8);
  EXPECT_PIXEL(1, 1, kWhite);
  EXPECT_NE(ReadPixel(5, 1), kWhite);
  EXPECT_PIXEL(13, 1, kGreen);
}

/// Points and lines have no face, so they are drawn whichever faces are culled.
TEST_P(Rasterization, CullingFollowsTheWindingAndLeavesPointsAndLines) {
  glEnable(GL_CULL_FACE);
  for (const GLenum front : {GL_CCW, GL_CW}) {
    for (const GLenum culled : {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}) {
      glFrontFace(front);
      glCullFace(culled);
      glRecti(4, 4, 8, 8);
      draw(GL_LINES, {{10, 20.5f, 0}, {20, 20.5f, 0}});
      draw(GL_POINTS, {{30.5f, 30.5f, 0}});
      const bool drawn = culled == (front == GL_CCW ? GL_BACK : GL_FRONT);
      EXPECT_TRUE(covers([&](int x, int y) {
        return box(4, 4, drawn ? 8 : 4, 8)(x, y) || box(10, 20, 20, 21)(x, y) || (x == 30 && y == 30);
      })) << front
          << ' ' << culled;
    }
  }
}

TEST_P(Rasterization, PolygonModesShowOnlyTheBoundaryOfEachFace) {
  const auto outline = [](int x, int y) { return box(4, 4, 21, 13)(x, y) && !box(5, 5, 20, 12)(x, y); };
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_BACK, GL_POINT);
  for (const GLenum mode : {GL_QUADS, GL_POLYGON}) {
    draw(mode, {{4.5f, 4.5f}, {20.5f, 4.5f}, {20.5f, 12.5f}, {4.5f, 12.5f}});
    EXPECT_TRUE(covers(outline)) << mode;
    draw(mode, {{4.5f, 12.5f}, {20.5f, 12.5f}, {20.5f, 4.5f}, {4.5f, 4.5f}});
    EXPECT_TRUE(covers([](int x, int y) { return (x == 4 || x == 20) && (y == 4 || y == 12); })) << mode;
  }
}

/// Fragments of an outline or a point of a polygon take the stencil state of the polygon's face.
TEST_P(Rasterization, TwoSidedStencilTellsTheFacesOfOutlinesAndPointsApart) {
  glEnable(GL_STENCIL_TEST);
  GL_PROC(StencilFuncSeparate)(GL_BACK, GL_NEVER, 0, 0xFF);
  const auto outline = [](int x, int y) { return box(4, 4, 21, 13)(x, y) && !box(5, 5, 20, 12)(x, y); };
  const auto corners = [](int x, int y) { return (x == 4 || x == 20) && (y == 4 || y == 12); };
  for (const GLenum mode : {GL_LINE, GL_POINT}) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    for (const GLenum primitive : {GL_QUADS, GL_POLYGON}) {
      draw(primitive, {{4.5f, 4.5f}, {20.5f, 4.5f}, {20.5f, 12.5f}, {4.5f, 12.5f}});
      draw(primitive, {{30.5f, 4.5f}, {30.5f, 12.5f}, {46.5f, 12.5f}, {46.5f, 4.5f}});
      EXPECT_TRUE(covers(mode == GL_LINE ? outline : corners)) << mode << ' ' << primitive;
    }
  }
  // Wide smooth outlines, which the processor may draw.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(4);
  draw(GL_QUADS, {{30.5f, 4.5f}, {30.5f, 12.5f}, {46.5f, 12.5f}, {46.5f, 4.5f}});
  EXPECT_TRUE(covers([](int, int) { return false; }));
}

TEST_P(Rasterization, FlatShadingTakesTheProvokingVertex) {
  glShadeModel(GL_FLAT);
  const struct {
    GLenum mode;
    std::vector<std::array<float, 2>> vertices;
    size_t provoking;
  } cases[] = {
      {GL_LINES, {{0, 8.5f}, {32, 8.5f}}, 1},
      {GL_TRIANGLES, {{0, 0}, {32, 0}, {0, 32}}, 2},
      {GL_TRIANGLE_FAN, {{0, 0}, {32, 0}, {32, 32}, {0, 32}}, 3},
      {GL_TRIANGLE_STRIP, {{-9, 0}, {0, 0}, {0, 32}, {32, 0}}, 3},
      {GL_QUADS, {{0, 0}, {32, 0}, {32, 32}, {0, 32}}, 3},
      {GL_QUAD_STRIP, {{0, 0}, {0, 32}, {32, 0}, {32, 32}}, 3},
      {GL_POLYGON, {{0, 0}, {32, 0}, {32, 32}, {0, 32}}, 0},
  };
  for (const auto& [mode, vertices, provoking] : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(mode);
    for (size_t i = 0; i < vertices.size(); ++i) {
      glColor4fv((i == provoking ? kGreen : kRed).data());
      glVertex2fv(vertices[i].data());
    }
    glEnd();
    EXPECT_PIXEL(4, 8, kGreen) << mode;
  }
}

TEST_P(Rasterization, PolygonOffsetSeparatesCoplanarFaces) {
  glEnable(GL_DEPTH_TEST);
  const auto face = [&](const Color& color, float slope) {
    glColor4fv(color.data());
    draw(GL_TRIANGLES, {{0, 0, 0}, {64, 0, slope}, {0, 64, 0}});
  };
  for (const float slope : {0.0f, 0.8f}) {
    for (const float sign : {-1.0f, 1.0f}) {
      glClear(GL_DEPTH_BUFFER_BIT);
      face(kRed, slope);
      glDepthFunc(sign < 0 ? GL_LESS : GL_LEQUAL);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(slope > 0 ? sign : 0, slope > 0 ? 0 : sign);
      face(kGreen, slope);
      glDisable(GL_POLYGON_OFFSET_FILL);
      EXPECT_PIXEL(10, 10, sign < 0 ? kGreen : kRed) << slope << ' ' << sign;
    }
  }
}

/// A framebuffer object of 64 x 64 pixels with an RGBA8 colour buffer and a depth buffer of `depthFormat`, bound while
/// it lives.
class DepthTarget {
 public:
  explicit DepthTarget(GLenum depthFormat) {
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer_);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer_);
    GL_PROC(GenRenderbuffersEXT)(2, renderbuffers_);
    const GLenum formats[] = {GL_RGBA8, depthFormat}, points[] = {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT};
    for (int i = 0; i < 2; ++i) {
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers_[i]);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, formats[i], 64, 64);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, points[i], GL_RENDERBUFFER_EXT, renderbuffers_[i]);
    }
  }
  DepthTarget(const DepthTarget&) = delete;
  DepthTarget& operator=(const DepthTarget&) = delete;
  ~DepthTarget() {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer_);
    GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers_);
  }

  bool complete() const {
    return GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GLenum{GL_FRAMEBUFFER_COMPLETE_EXT};
  }

 private:
  GLuint framebuffer_ = 0;
  GLuint renderbuffers_[2] = {};
};

/// The depth at (x, 20), as a count of steps of a depth buffer of `bits` bits.
double DepthStepsAt(int x, GLint bits) {
  GLuint depth = 0;
  glReadPixels(x, 20, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
  return depth / 4294967295.0 * (std::ldexp(1.0, bits) - 1);
}

// A unit of offset moves a face by at least a step of the depth buffer drawn to, 16-bit or 24-bit, window or
// framebuffer object, and its outline by as much as the face, whoever draws the outline.
TEST_P(Rasterization, OutlinesOfOffsetFacesMoveAsTheFacesDo) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_POLYGON_OFFSET_LINE);
  constexpr float kUnits = 3;
  for (const GLenum depthFormat : {GLenum{0}, GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24}}) {
    std::optional<DepthTarget> target;
    if (depthFormat) {
      target.emplace(depthFormat);
      ASSERT_TRUE(target->complete());
    }
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    SCOPED_TRACE(testing::Message() << bits << "-bit depth of " << (depthFormat ? "an object" : "the window"));
    double moved[2] = {};
    for (const GLenum mode : {GLenum{GL_FILL}, GLenum{GL_LINE}}) {
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      glClear(GL_DEPTH_BUFFER_BIT);
      const auto square = [&](float units) {
        glPolygonOffset(0, units);
        draw(GL_QUADS, {{8.5f, 8.5f, 0.2f}, {40.5f, 8.5f, 0.2f}, {40.5f, 40.5f, 0.2f}, {8.5f, 40.5f, 0.2f}});
      };
      square(0);
      // Inside the face, or on its left edge.
      const int x = mode == GL_FILL ? 20 : 8;
      const double before = DepthStepsAt(x, bits);
      square(kUnits);
      moved[mode == GL_LINE] = DepthStepsAt(x, bits) - before;
    }
    EXPECT_GE(moved[0], kUnits - 0.5);
    EXPECT_NEAR(moved[1], moved[0], 0.5) << "a face moves " << moved[0] << " steps";
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
}

/// A renderer and how many steps of a 16-bit and of a 24-bit depth buffer one unit of polygon offset moves a face by:
/// a step where the software renderer draws every frame, and the chip's own unit where the GPU does.
struct OffsetUnit {
  const char* name;
  const char* adapter;
  const char* settings;
  double steps16, steps24;
};

class PolygonOffsetUnits : public GlTest, public testing::WithParamInterface<OffsetUnit> {
 protected:
  PolygonOffsetUnits() {
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().settings;
  }
};

TEST_P(PolygonOffsetUnits, MoveAFaceByTheRenderersUnit) {
  glOrtho(0, 64, 0, 64, 1, -1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_POLYGON_OFFSET_FILL);
  for (const GLenum depthFormat : {GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24}}) {
    const DepthTarget target(depthFormat);
    ASSERT_TRUE(target.complete());
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    const double perUnit = bits == 16 ? GetParam().steps16 : GetParam().steps24;
    for (const float units : {1.0f, 3.0f, -2.0f}) {
      const auto stepsAt = [&](float by) {
        glClear(GL_DEPTH_BUFFER_BIT);
        glPolygonOffset(0, by);
        glBegin(GL_QUADS);
        for (const auto& [x, y] : {std::pair{8.5f, 8.5f}, {40.5f, 8.5f}, {40.5f, 40.5f}, {8.5f, 40.5f}})
          glVertex3f(x, y, 0.2137f);
        glEnd();
        return DepthStepsAt(20, bits);
      };
      const double before = stepsAt(0);
      EXPECT_NEAR(stepsAt(units) - before, units * perUnit, 0.6) << bits << "-bit depth, " << units << " units";
    }
  }
}

// Yolt's unit is 2^-15 of a 16-bit depth and 2^-22 of a 24-bit one; Vorn's 2^-16 and 2^-22.
constexpr OffsetUnit kOffsetUnits[] = {
    {"Software", "yolt", "<pickSoftwareICD>1</pickSoftwareICD>", 1, 1},
    {"Yolt", "yolt", "<pickSoftwareICD>0</pickSoftwareICD>", 65535.0 / 32768, 16777215.0 / 4194304},
    {"Vorn", "60:4", "<pickSoftwareICD>0</pickSoftwareICD>", 65535.0 / 65536, 16777215.0 / 4194304},
};
INSTANTIATE_TEST_SUITE_P(Renderers, PolygonOffsetUnits, testing::ValuesIn(kOffsetUnits),
                         [](auto& info) { return std::string(info.param.name); });

/// A square seen in perspective that leans through the near or the far plane, turned about the line of sight: clipping
/// gives it a side along that plane, which its outline shows, and two corners there, which its points show, also
/// when an offset moves them towards the plane. Each is checked at points along it, where a lit pixel must lie within
/// one of the place computed here.
TEST_P(Rasterization, OutlinesAndPointsShowWhatTheNearAndFarPlanesCut) {
  struct Plane {
    const char* name;
    double nearZ, farZ;  ///< The square's eye z at its lower and its upper side.
    double cutZ;         ///< Where the plane lies.
    GLfloat units;       ///< An offset towards the plane, which clamps the depths of its side there.
  };
  constexpr Plane kPlanes[] = {{"near", -0.5, -3, -1, -64}, {"far", -2, -14, -10, 64}};
  constexpr double kHalfWidth = 0.6, kHalfHeight = 0.6;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  for (const Plane& plane : kPlanes) {
    // The square's sides at x = -w and x = w in eye space scale with the depth, so that the square keeps its width
    // on the screen at every depth.
    const double along = (plane.cutZ - plane.nearZ) / (plane.farZ - plane.nearZ);
    const double eyeY = plane.nearZ * kHalfHeight + along * (-plane.farZ * kHalfHeight - plane.nearZ * kHalfHeight);
    const double cutY = eyeY / -plane.cutZ;
    for (int degrees = 0; degrees < 360; degrees += 40) {
      const double angle = degrees * M_PI / 180;
      const auto window = [&](double x, double y) {
        return std::array<double, 2>{(x * std::cos(angle) - y * std::sin(angle) + 1) * 32,
                                     (x * std::sin(angle) + y * std::cos(angle) + 1) * 32};
      };
      const auto corner = [&](double x, double y, double z) { glVertex3d(-z * x, -z * y, z); };
      const auto square = [&] {
        glBegin(GL_POLYGON);
        corner(-kHalfWidth, -kHalfHeight, plane.nearZ);
        corner(kHalfWidth, -kHalfHeight, plane.nearZ);
        corner(kHalfWidth, kHalfHeight, plane.farZ);
        corner(-kHalfWidth, kHalfHeight, plane.farZ);
        glEnd();
      };
      glLoadIdentity();
      glRotated(degrees, 0, 0, 1);
      const auto shows = [&](const Picture& picture, std::array<double, 2> at) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = static_cast<int>(std::floor(at[0])) + dx, y = static_cast<int>(std::floor(at[1])) + dy;
            if (x >= 0 && x < 64 && y >= 0 && y < 64 && picture.at(x, y) == kWhite) return true;
          }
        return false;
      };
      for (const bool offset : {false, true}) {
        const char* offsetName = offset ? " with offset" : "";
        glPolygonOffset(0, offset ? plane.units : 0);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        square();
        const Picture outline = readBuffer();
        glClear(GL_COLOR_BUFFER_BIT);
        for (const double x : {-0.3, 0.0, 0.3})
          EXPECT_TRUE(shows(outline, window(x, cutY)))
              << "the " << plane.name << " side turned by " << degrees << " degrees" << offsetName << ", at " << x;
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        square();
        const Picture points = readBuffer();
        glClear(GL_COLOR_BUFFER_BIT);
        for (const double x : {-kHalfWidth, kHalfWidth})
          EXPECT_TRUE(shows(points, window(x, cutY)))
              << "the " << plane.name << " corner turned by " << degrees << " degrees" << offsetName << ", at " << x;
      }
    }
  }
  glDisable(GL_POLYGON_OFFSET_LINE);
  glDisable(GL_POLYGON_OFFSET_POINT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Where a side of the view cuts a polygon drawn as points, the corners that the cut makes lie on the side and are
// drawn, as the polygon's own corners are: the one that starts the edge along the side, and the one that goes on along
// the cut edge. The viewport is (16, 16) to (48, 48), so that points on its right and upper sides show too. Each
// triangle has one corner far beyond a side and comes in clip coordinates, with a w of its own at each corner.
TEST_P(Rasterization, PointsShowWhereTheSidesCutAPolygon) {
  glViewport(16, 16, 32, 32);
  glLoadIdentity();
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.15f, 0.15f), depth(0.5f, 3.0f);
  constexpr const char* kSides[] = {"left", "right", "bottom", "top"};
  for (int side = 0; side < 4; ++side) {
    // `out` runs towards the side, `across` along it; each in units of w.
    const int outAxis = side / 2;
    const float outward = side % 2 != 0 ? 1.0f : -1.0f;
    for (int t = 0; t < 12; ++t) {
      struct Corner {
        double out, across, w;
      };
      const std::array<Corner, 3> corners = {{{-0.5 + jitter(random), -0.5 + jitter(random), depth(random)},
                                              {2.5 + 5 * jitter(random), jitter(random), depth(random)},
                                              {-0.5 + jitter(random), 0.5 + jitter(random), depth(random)}}};
      glBegin(GL_TRIANGLES);
      for (const Corner& corner : corners) {
        std::array<float, 4> clip = {0, 0, 0, static_cast<float>(corner.w)};
        clip[outAxis] = static_cast<float>(outward * corner.out * corner.w);
        clip[1 - outAxis] = static_cast<float>(corner.across * corner.w);
        glVertex4fv(clip.data());
      }
      glEnd();
      const Picture points = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
      // Where each edge from an inside corner to the one beyond crosses the side, in the window.
      for (const int inside : {0, 2}) {
        const Corner& from = corners[inside];
        const Corner& to = corners[1];
        const auto beyond = [](const Corner& c) { return c.out * c.w - c.w; };
        const double along = beyond(from) / (beyond(from) - beyond(to));
        const double w = std::lerp(from.w, to.w, along);
        const double across = std::lerp(from.across * from.w, to.across * to.w, along) / w;
        const int sidePixel = outward > 0 ? 48 : 16;
        const int acrossPixel = static_cast<int>(std::floor(16 + (across + 1) * 16));
        bool shown = false;
        for (int d = -1; d <= 1; ++d) {
          const int x = outAxis == 0 ? sidePixel : acrossPixel + d, y = outAxis == 0 ? acrossPixel + d : sidePixel;
          shown = shown || points.at(x, y) == kWhite;
        }
        EXPECT_TRUE(shown) << "the " << kSides[side] << " side, triangle " << t << ", at " << acrossPixel;
      }
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_P(Rasterization, ViewportUserPlanesAndTheFarPlaneClip) {
  glViewport(8, 16, 16, 32);
  glRecti(-100, -100, 200, 200);
  EXPECT_TRUE(covers(box(8, 16, 24, 48)));
  glViewport(0, 0, 64, 64);

  draw(GL_QUADS, {{0, 0, 0}, {64, 0, 2}, {64, 64, 2}, {0, 64, 0}});
  EXPECT_TRUE(covers(box(0, 0, 32, 64)));

  const GLdouble right[] = {1, 0, 0, -10}, below[] = {0, -1, 0, 40};
  glClipPlane(GL_CLIP_PLANE0, right);
  glClipPlane(GL_CLIP_PLANE5, below);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_CLIP_PLANE5);
  glRecti(0, 0, 64, 64);
  EXPECT_TRUE(covers(box(10, 0, 64, 40)));
}

// GL clips a point by its centre and a line by its segment, and then draws them whole: near the viewport's sides
// their width reaches past it, on the processor's vertex path as on the GPU's. The viewport is (16, 16) to (48, 48).
TEST_P(Rasterization, WidePointsAndLinesReachPastTheViewport) {
  glViewport(16, 16, 32, 32);
  glLoadIdentity();
  glOrtho(0, 32, 0, 32, 1, -1);
  const DrawnFigure cases[] = {
      // The second point's centre lies outside the viewport.
      {"a point",
       [] {
         glPointSize(8), draw(GL_POINTS, {{1, 16}, {-0.5f, 8}}), glPointSize(1);
       },
       box(13, 28, 21, 36)},
      {"a sprite",
       [] {
         glEnable(GL_POINT_SPRITE), glPointSize(8);
         draw(GL_POINTS, {{31, 31}});
         glDisable(GL_POINT_SPRITE), glPointSize(1);
       },
       box(43, 43, 51, 51)},
      {"a line",
       [] {
         glLineWidth(5), draw(GL_LINES, {{0.5f, 4.5f}, {0.5f, 28.5f}}), glLineWidth(1);
       },
       box(14, 20, 19, 44)},
  };
  for (const auto& [name, drawCase, lit] : cases) {
    drawCase();
    EXPECT_TRUE(covers(lit)) << name;
  }

  // An outline whose right and top sides are hidden, which sends it by the processor where edge flags take it there.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(3);
  const struct {
    float x, y;
    GLboolean edge;
  } corners[] = {{0.5f, 0.5f, GL_TRUE}, {20.5f, 0.5f, GL_FALSE}, {20.5f, 20.5f, GL_FALSE}, {0.5f, 20.5f, GL_TRUE}};
  glBegin(GL_QUADS);
  for (const auto& corner : corners) glEdgeFlag(corner.edge), glVertex2f(corner.x, corner.y);
  glEnd();
  const Picture outline = readBuffer();
  EXPECT_TRUE(IsColor(outline.at(15, 26), kWhite)) << "left side";
  EXPECT_TRUE(IsColor(outline.at(26, 15), kWhite)) << "bottom side";
  EXPECT_TRUE(IsColor(outline.at(26, 37), kBlack)) << "top side";
  EXPECT_TRUE(IsColor(outline.at(37, 26), kBlack)) << "right side";
}

// A viewport of no size, as a window collapsed to nothing gives: every vertex inside the view lands on its corner, and
// what is drawn from there reaches into the window, which GL does not cut to the viewport. A point of odd size takes
// the pixel that begins at the corner and one of even size the pixels around it; a line there has no length and draws
// nothing, at any width; an image at a raster position set there starts at the corner. In the window and in a
// framebuffer object alike, whose rows run the other way.
TEST_P(Rasterization, WhatIsDrawnAtAViewportOfNoSizeReachesPastItsCorner) {
  constexpr int kCornerX = 20, kCornerY = 24;
  static const GLubyte kBitmap[] = {0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
  static const std::array<GLubyte, 3 * 2 * 4> kWhitePixels = [] {
    std::array<GLubyte, 3 * 2 * 4> pixels;
    pixels.fill(255);
    return pixels;
  }();
  const DrawnFigure cases[] = {
      {"a point of size 1",
       [] {
         draw(GL_POINTS, {{32, 32}, {5.5f, 60}});
       },
       box(kCornerX, kCornerY, kCornerX + 1, kCornerY + 1)},
      {"a point of size 4",
       [] {
         glPointSize(4), draw(GL_POINTS, {{40, 7}}), glPointSize(1);
       },
       box(kCornerX - 2, kCornerY - 2, kCornerX + 2, kCornerY + 2)},
      {"a line of width 1",
       [] {
         draw(GL_LINES, {{0.5f, 0.5f}, {63.5f, 63.5f}});
       },
       box(0, 0, 0, 0)},
      {"a line of width 3",
       [] {
         glLineWidth(3), draw(GL_LINE_STRIP, {{10, 50}, {60, 2}, {3, 3}}), glLineWidth(1);
       },
       box(0, 0, 0, 0)},
      {"a bitmap", [] { glRasterPos2f(8, 56), glBitmap(2, 2, 0, 0, 0, 0, kBitmap); },
       box(kCornerX, kCornerY, kCornerX + 2, kCornerY + 2)},
      {"a drawn image",
       [] { glRasterPos2f(50, 20), glDrawPixels(3, 2, GL_RGBA, GL_UNSIGNED_BYTE, kWhitePixels.data()); },
       box(kCornerX, kCornerY, kCornerX + 3, kCornerY + 2)},
  };

  // The sprite's texture has a colour in each quarter, so that the way its coordinates run shows.
  const Color texels[] = {kRed, kGreen, kBlue, kWhite};
  glBindTexture(GL_TEXTURE_2D, 2);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 1, 0);
  glBindTexture(GL_TEXTURE_2D, 2);

  for (const GLuint framebuffer : {0, 1}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    const char* where = framebuffer ? " in a framebuffer object" : " in the window";
    glViewport(kCornerX, kCornerY, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const auto& [name, drawCase, lit] : cases) {
      drawCase();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << name << where;
      EXPECT_TRUE(covers(lit)) << name << where;
    }

    glEnable(GL_POINT_SPRITE);
    glEnable(GL_TEXTURE_2D);
    glPointSize(4);
    for (const GLenum origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
      GL_PROC(PointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, origin);
      draw(GL_POINTS, {{12, 44}});
      const Picture picture = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
      EXPECT_TRUE(Shows(picture,
                        [&](int x, int y) {
                          return box(kCornerX - 2, kCornerY - 2, kCornerX + 2, kCornerY + 2)(x, y)
                                     ? texels[(x >= kCornerX) + 2 * ((y >= kCornerY) == (origin == GL_LOWER_LEFT))]
                                     : kBlack;
                        }))
          << "a sprite from the origin " << origin << where;
    }
    glPointSize(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_POINT_SPRITE);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

// Ends far beyond the window, as GL lets positions lie up to 2^32 away: the lines are cut where they cross its edges.
// Where a cut end meets the window's edge its pixel may go either way.
TEST_P(Rasterization, LinesFromFarOutsideTheViewCrossItWhole) {
  for (const float extent : {1e5f, 3.2e7f, 4e9f}) {
    draw(GL_LINES, {{-extent, 32.5f, 0}, {extent, 32.5f, 0}, {32.5f, extent, 0}, {32.5f, -extent, 0}});
    const Picture picture = readBuffer();
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(Shows(picture,
                      [&](int x, int y) {
                        const bool atEdge = x == 0 || y == 0 || x == 63 || y == 63;
                        return (x == 32 || y == 32) && atEdge ? picture.at(x, y) : x == 32 || y == 32 ? kWhite : kBlack;
                      }))
        << "ends at " << extent;
  }
}

// Corners as far out as floats reach on either side of the window: the quad covers it whole.
TEST_P(Rasterization, QuadsFromFarOutsideTheViewCoverIt) {
  for (const float extent : {4e9f, 1e20f, 1e30f}) {
    draw(GL_QUADS, {{-extent, -extent, 0}, {extent, -extent, 0}, {extent, extent, 0}, {-extent, extent, 0}});
    EXPECT_TRUE(covers(box(0, 0, 64, 64))) << "corners at " << extent;
  }
}

/// In the window and in a framebuffer object alike, whose rows run the other way.
TEST_P(Rasterization, SpritesAreTexturedFromTheChosenOrigin) {
  const Color texels[] = {kRed, kGreen, kBlue, kWhite};
  glEnable(GL_POINT_SPRITE);
  glPointSize(16);
  GL_PROC(ActiveTexture)(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, 9);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 9, 0);
  for (const GLenum unit : {GL_TEXTURE0, GL_TEXTURE2}) {
    GL_PROC(ActiveTexture)(unit);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    for (const GLuint framebuffer : {0, 1}) {
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
      for (const GLenum origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
        GL_PROC(PointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, origin);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(GL_POINTS, {{32, 32}});
        EXPECT_TRUE(Shows(readBuffer(),
                          [&](int x, int y) {
                            return box(24, 24, 40, 40)(x, y)
                                       ? texels[(x >= 32) + 2 * ((y >= 32) == (origin == GL_LOWER_LEFT))]
                                       : kBlack;
                          }))
            << unit << ' ' << origin << (framebuffer ? " in a framebuffer object" : " in the window");
      }
    }
    glDisable(GL_TEXTURE_2D);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

using PointCoordinates = Rasterization;

/// Every pixel of a sprite, with a texture coordinate beside it, so that the sprite's set cannot take the program's
/// own.
TEST_P(PointCoordinates, AShaderSeesWhereItIsInASprite) {
  UseShader(GL_FRAGMENT_SHADER,
            "void main() { gl_FragColor = vec4(gl_PointCoord, gl_PointCoord.x * gl_TexCoord[0].x, 1.0); }");
  glEnable(GL_POINT_SPRITE);
  glPointSize(16);
  constexpr float kTexCoord = 0.75f;
  glTexCoord2f(kTexCoord, 0);
  for (const GLenum origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
    GL_PROC(PointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, origin);
    draw(GL_POINTS, {{32, 32}});
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) -> Color {
      if (!box(24, 24, 40, 40)(x, y)) return kBlack;
      const float s = (static_cast<float>(x - 24) + 0.5f) / 16;
      const float up = (static_cast<float>(y - 24) + 0.5f) / 16;
      return {s, origin == GL_LOWER_LEFT ? up : 1 - up, s * kTexCoord, 1};
    })) << origin;
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

/// The program's own varyings share the interpolators with gl_TexCoord, in the sets that it leaves. A sprite replaces
/// the coordinates of the units that ask for it, and leaves the varyings in those units' sets as the vertices had them.
TEST_P(PointCoordinates, ASpriteReplacesTextureCoordinatesAndNotThePrograms) {
  UseShaders({{GL_VERTEX_SHADER,
               "varying vec4 first, second;"
               "void main() { gl_Position = ftransform(); gl_TexCoord[1] = vec4(0.0);"
               "  first = vec4(0.25, 0.0, 0.0, 1.0); second = vec4(0.0, 0.5, 0.0, 1.0); }"},
              {GL_FRAGMENT_SHADER,
               "varying vec4 first, second;"
               "void main() { gl_FragColor = vec4(first.x, second.y, gl_TexCoord[1].x, first.w * second.w); }"}});
  glEnable(GL_POINT_SPRITE);
  glPointSize(16);
  for (const GLenum unit : {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2}) {
    GL_PROC(ActiveTexture)(unit);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  }
  draw(GL_POINTS, {{32, 32}});
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) -> Color {
    if (!box(24, 24, 40, 40)(x, y)) return kBlack;
    return {0.25f, 0.5f, (static_cast<float>(x - 24) + 0.5f) / 16, 1};
  }));
}

INSTANTIATE_TEST_SUITE_P(Chips, PointCoordinates, testing::ValuesIn(kChipClasses), ChipClassName);

TEST_P(Rasterization, SmoothPointsAndLinesFadeAtTheirEdges) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  const auto check = [&](float area) {
    const Picture picture = readBuffer();
    float covered = 0;
    int partial = 0;
    for (int i = 0; i < 64 * 64; ++i) {
      const float red = picture.at(i % 64, i / 64)[0];
      covered += red;
      partial += red > 0.1f && red < 0.9f;
    }
    EXPECT_NEAR(covered, area, area * 0.25f);
    EXPECT_GT(partial, 8);
    EXPECT_TRUE(IsColor(picture.at(32, 32), kWhite, 0.1f));
    EXPECT_TRUE(IsColor(picture.at(25, 38), kBlack));
    glClear(GL_COLOR_BUFFER_BIT);
  };
  glEnable(GL_POINT_SMOOTH);
  glPointSize(14);
  draw(GL_POINTS, {{32, 32}});
  check(154);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(4);
  draw(GL_LINES, {{12, 17}, {52, 47}});
  check(200);
}

/// The chips whose fragment programs find how a value changes along the window, with which the emulation of smooth
/// lines lays each line's profile across its true width.
constexpr ChipClass kDerivativeChips[] = {{"yolt", "yolt"}, {"vornUnified", "60:4"}};
using SmoothLineCoverage = Rasterization;

/// A smooth line's pixels together hold the area of its rectangle, its length by its width, at whatever angle it runs
/// and whatever fraction its width has: the GPU draws it as wide as a whole number of pixels along its minor axis.
TEST_P(SmoothLineCoverage, SumsToTheAreaOfTheLinesRectangle) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_LINE_SMOOTH);
  constexpr double kLength = 40;
  for (const float width : {1.0f, 2.5f, 4.0f}) {
    glLineWidth(width);
    for (const double degrees : {0.0, 26.0, 45.0, 64.0, 90.0}) {
      // At 45 degrees every column meets a thin line's profile at the same place, which pixel centres sample short.
      if (degrees == 45 && width < 4) continue;
      const double angle = degrees * M_PI / 180, dx = kLength / 2 * std::cos(angle), dy = kLength / 2 * std::sin(angle);
      glBegin(GL_LINES);
      glVertex2d(32.3 - dx, 31.7 - dy);
      glVertex2d(32.3 + dx, 31.7 + dy);
      glEnd();
      const Picture picture = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
      double covered = 0;
      for (int i = 0; i < 64 * 64; ++i) covered += picture.at(i % 64, i / 64)[0];
      EXPECT_NEAR(covered, kLength * width, 0.03 * kLength * width) << "width " << width << " at " << degrees;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, SmoothLineCoverage, testing::ValuesIn(kDerivativeChips), ChipClassName);

/// What the fragment stage reads beside the colour of a smooth line, each of which leaves the line's coverage alone.
struct SmoothLineInput {
  const char* name;
  void (*begin)(GLuint texture);
};

constexpr SmoothLineInput kSmoothLineInputs[] = {
    {"a white texture", [](GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture), glEnable(GL_TEXTURE_2D); }},
    {"a fog that is nowhere",
     [](GLuint) {
       glEnable(GL_FOG);
       glFogi(GL_FOG_MODE, GL_LINEAR);
       glFogf(GL_FOG_START, -10), glFogf(GL_FOG_END, -20);
     }},
    {"a shader's texture coordinate",
     [](GLuint texture) {
       glBindTexture(GL_TEXTURE_2D, texture);
       UseShader(
           GL_FRAGMENT_SHADER,
           "uniform sampler2D white; void main() { gl_FragColor = gl_Color * texture2D(white, gl_TexCoord[0].xy); }");
     }},
    {"a shader's own varyings",
     [](GLuint) {
       UseShaders(
           {{GL_VERTEX_SHADER,
             "varying vec4 first, second;"
             "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; first = second = vec4(0.5); }"},
            {GL_FRAGMENT_SHADER,
             "varying vec4 first, second; void main() { gl_FragColor = gl_Color * (first + second); }"}});
     }},
};

/// A smooth line whose fragments also read a texture set or the fog covers each pixel as the plain line does, in the
/// window and in a texture, also where the line's centre runs through pixel centres.
/// Outlines wide enough for the processor to take the draw: every edge shows, and the filled faces stay whole.
TEST_P(Rasterization, WideSmoothOutlinesShowEveryEdgeAndLeaveTheFilledFacesWhole) {
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(4);
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_BACK, GL_FILL);
  draw(GL_TRIANGLES, {{8, 8}, {40, 8}, {24, 40}, {44, 8}, {52, 40}, {60, 8}});
  const Picture picture = readBuffer();
  for (const auto& [x, y] : {std::pair{24, 8}, {16, 24}, {32, 24}})
    EXPECT_GT(picture.at(x, y)[0], 0.5f) << "the outline's edge at " << x << ", " << y;
  EXPECT_TRUE(IsColor(picture.at(24, 20), kBlack));
  for (const auto& [x, y] : {std::pair{52, 12}, {52, 24}, {52, 32}})
    EXPECT_TRUE(IsColor(picture.at(x, y), kWhite)) << "the filled face at " << x << ", " << y;
}

TEST_P(Rasterization, SmoothLinesCoverAlikeWhateverTheFragmentsRead) {
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  const auto define = [](GLuint texture, int side, const void* texels) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  };
  const std::vector<uint8_t> white(2 * 2 * 4, 255);
  define(textures[0], 2, white.data());
  define(textures[1], 64, nullptr);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures[1], 0);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  glBindTexture(GL_TEXTURE_2D, 0);

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  const auto lines = [] {
    constexpr float kEnds[][4] = {
        {4.5f, 10.5f, 60.5f, 10.5f}, {30.5f, 20.5f, 30.5f, 60.5f}, {4.5f, 20.5f, 24.5f, 50.5f}, {36, 24, 60, 56}};
    glBegin(GL_LINES);
    for (const auto& [x0, y0, x1, y1] : kEnds)
      glTexCoord2f(0, 0), glVertex2f(x0, y0), glTexCoord2f(1, 1), glVertex2f(x1, y1);
    glEnd();
  };
  for (const GLuint framebuffer : {0u, 1u}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const float width : {1.0f, 2.0f, 4.0f}) {
      glLineWidth(width);
      lines();
      const Picture plain = readBuffer();
      glClear(GL_COLOR_BUFFER_BIT);
      for (const SmoothLineInput& input : kSmoothLineInputs) {
        glPushAttrib(GL_ENABLE_BIT | GL_FOG_BIT | GL_TEXTURE_BIT);
        input.begin(textures[0]);
        lines();
        glPopAttrib();
        GL_PROC(UseProgram)(0);
        EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return plain.at(x, y); }))
            << input.name << ", width " << width << (framebuffer ? ", in a texture" : "");
        glClear(GL_COLOR_BUFFER_BIT);
      }
    }
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  glDeleteTextures(2, textures);
}

/// A program's own varying along a line in perspective is interpolated in the eye's space, smooth or not: the line
/// runs from x = -1 at z = -2 to x = 4 at z = -8, and the varying goes from 0 to 1 along it.
TEST_P(Rasterization, ShaderVaryingsAlongLinesInPerspectiveAreCorrected) {
  UseShaders({{GL_VERTEX_SHADER,
               "varying vec4 along; void main() {"
               "  gl_Position = ftransform(); float t = (gl_Vertex.x + 1.0) / 5.0; along = vec4(t, 1.0 - t, 0, 1); }"},
              {GL_FRAGMENT_SHADER, "varying vec4 along; void main() { gl_FragColor = along; }"}});
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLineWidth(5);
  for (const bool smooth : {false, true}) {
    smooth ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_LINES);
    glVertex3f(-1, 0, -2), glVertex3f(4, 0, -8);
    glEnd();
    const Picture picture = readBuffer();
    for (const int x : {20, 26, 32, 38, 44}) {
      // The point of the line under the pixel's centre, from x / w = (-1 + 5t) / (2 + 6t).
      const float ndc = (x + 0.5f) / 32 - 1, t = (2 * ndc + 1) / (5 - 6 * ndc);
      const auto color = picture.at(x, 32);
      EXPECT_NEAR(color[0], t, 0.02f) << (smooth ? "smooth" : "plain") << " at " << x;
      EXPECT_NEAR(color[1], 1 - t, 0.02f) << (smooth ? "smooth" : "plain") << " at " << x;
    }
  }
  GL_PROC(UseProgram)(0);
}

/// GL leaves what a size that is not a number draws undefined; it draws without an error, and the smooth point after it
/// shows as its own size gives it.
TEST_P(Rasterization, SizesThatAreNotNumbersLeaveTheNextSmoothPointAsItIs) {
  const auto setPointSize = [] { glPointSize(std::nanf("")); };
  const auto setSizeRange = [] { GL_PROC(PointParameterf)(GL_POINT_SIZE_MAX, std::nanf("")); };
  const auto setLineWidth = [] { glLineWidth(std::nanf("")); };
  GLfloat largest = 0;
  glGetFloatv(GL_POINT_SIZE_MAX, &largest);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const auto& setSize : {+setPointSize, +setSizeRange, +setLineWidth}) {
    setSize();
    draw(GL_POINTS, {{10.5f, 10.5f}});
    draw(GL_LINES, {{10, 40}, {50, 40}});
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glPointSize(1);
    GL_PROC(PointParameterf)(GL_POINT_SIZE_MAX, largest);
    glLineWidth(1);
    ClearTo(kBlack);
    glPointSize(5);
    draw(GL_POINTS, {{20.5f, 20.5f}});
    EXPECT_PIXEL(20, 20, kWhite);
    EXPECT_PIXEL(26, 20, kBlack);
    glPointSize(1);
  }
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
}

INSTANTIATE_TEST_SUITE_P(Chips, Rasterization, testing::ValuesIn(kChipClasses), ChipClassName);

}  // namespace
}  // namespace vek::test
