// What the settings of the vertex paths change, seen in the picture and in the GPU's counts.
#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kSide = 32;

class VertexSettings : public ManualGlTest {
 protected:
  VertexSettings() { options.width = options.height = kSide; }

  void open() {
    ManualGlTest::open();
    glOrtho(0, kSide, 0, kSide, -1, 1);
    ClearTo(kBlack);
  }

  /// By how much a counter of the GPU grows through `draw`.
  template <class Draw>
  static uint64_t CountOf(const char* counter, Draw draw) {
    glFinish();
    const uint64_t before = vekHostCounter(counter);
    draw();
    glFinish();
    return vekHostCounter(counter) - before;
  }
};

using SamplePasses = VertexSettings;

TEST_F(SamplePasses, AlphaTestedDrawsRunOncePerGroupOfSamples) {
  options.registry = "ACE = text:1\nAntiAlias = text:2\nAntiAliasSamples = text:4\nASTT = text:1\nASD = text:2\n";
  open();
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  ASSERT_EQ(samples, 4);
  const auto drawQuad = [](float alpha) {
    return CountOf("draws", [alpha] {
      glColor4f(0, 1, 0, alpha);
      glBegin(GL_QUADS);
      for (const auto& [x, y] : {std::pair{4, 4}, {28, 4}, {28, 28}, {4, 28}}) glVertex2i(x, y);
      glEnd();
    });
  };
  const auto isGreen = [] {
    const Color got = ReadPixel(16, 16);
    return IsColor({got[0], got[1], got[2], 1}, kGreen);
  };
  EXPECT_EQ(drawQuad(1), 1u);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  // Four samples in groups of two.
  ClearTo(kBlack);
  EXPECT_EQ(drawQuad(0.25f), 2u);
  EXPECT_PIXEL(16, 16, kBlack);
  EXPECT_EQ(drawQuad(0.75f), 2u);
  EXPECT_TRUE(isGreen());
  EXPECT_PIXEL(2, 2, kBlack);
  // Blending covers the edges by itself.
  glEnable(GL_BLEND);
  EXPECT_EQ(drawQuad(0.75f), 1u);
}

using QuadsAsTriangles = VertexSettings;

TEST_F(QuadsAsTriangles, FlatQuadsTakeTheColorsOfBothHalves) {
  options.privateSettings = "<QuadsAsTriangles>1</QuadsAsTriangles>";
  open();
  glShadeModel(GL_FLAT);
  // Cut from the first corner, (2, 2), to the third, (30, 30): each half has the colour of its last corner.
  const float corners[][2] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}};
  const Color colors[] = {kWhite, kWhite, kRed, kGreen};
  glBegin(GL_QUADS);
  for (int k = 0; k < 4; ++k) {
    glColor4fv(colors[k].data());
    glVertex2fv(corners[k]);
  }
  glEnd();
  const Picture picture = readBuffer();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The pixels on the cut may go to either half.
      const bool inside = x >= 2 && x < 30 && y >= 2 && y < 30;
      if (x == y) continue;
      EXPECT_TRUE(IsColor(picture.at(x, y), !inside ? kBlack : x > y ? kRed : kGreen)) << x << ", " << y;
    }
  }
}

using EdgeFlags = VertexSettings;

TEST_F(EdgeFlags, OnlyTheMarkedEdgesOfAnOutlineAreDrawn) {
  open();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  const float corners[] = {4.5f, 4.5f, 27.5f, 4.5f, 27.5f, 27.5f, 4.5f, 27.5f};
  // The edge that starts at a corner is drawn when the corner's flag is set.
  const struct {
    GLboolean flags[4];
  } cases[] = {{{GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}},
               {{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}},
               {{GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE}}};
  const int middles[][2] = {{16, 4}, {27, 16}, {16, 27}, {4, 16}};
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const auto& [flags] : cases) {
    const auto expectEdges = [&](const char* how) {
      for (int edge = 0; edge < 4; ++edge)
        EXPECT_PIXEL(middles[edge][0], middles[edge][1], flags[edge] ? kWhite : kBlack) << how << " edge " << edge;
      ClearTo(kBlack);
    };
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) glEdgeFlag(flags[k]), glVertex2fv(&corners[2 * k]);
    glEnd();
    expectEdges("between glBegin and glEnd");
    glEdgeFlagPointer(0, flags);
    glEnableClientState(GL_EDGE_FLAG_ARRAY);
    glDrawArrays(GL_QUADS, 0, 4);
    expectEdges("from arrays");
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
  }
  glEdgeFlag(GL_TRUE);
}

/// A circle of more corners than a block of the vertex stream holds: its pieces share the first corner, and the edges
/// from there to where each piece ends lie across the inside.
void DrawLongCircle(bool withFlags) {
  constexpr int kCorners = 70000;
  glBegin(GL_POLYGON);
  if (withFlags) glEdgeFlag(GL_TRUE);
  for (int k = 0; k < kCorners; ++k) {
    const double angle = 6.283185307179586 * k / kCorners;
    glVertex2d(kSide / 2.0 + (kSide / 2.0 - 2.5) * std::cos(angle),
               kSide / 2.0 + (kSide / 2.0 - 2.5) * std::sin(angle));
  }
  glEnd();
}

TEST_F(EdgeFlags, APolygonTooLongForOneBlockIsOutlinedWithoutTheEdgesWhereItIsCut) {
  open();
  // Compiled while polygons are filled, and called while they are outlined.
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  DrawLongCircle(false);
  glEndList();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  const struct {
    const char* name;
    void (*draw)(GLuint list);
  } kDraws[] = {{"without edge flags", [](GLuint) { DrawLongCircle(false); }},
                {"with edge flags", [](GLuint) { DrawLongCircle(true); }},
                {"from a list", [](GLuint list) { glCallList(list); }}};
  for (const auto& draw : kDraws) {
    ClearTo(kBlack);
    draw.draw(list);
    const Picture picture = readBuffer();
    EXPECT_TRUE(Shows(picture, [&](int x, int y) {
      return std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) < kSide / 2.0 - 4.5 ? kBlack : picture.at(x, y);
    })) << draw.name;
    EXPECT_PIXEL(kSide - 3, kSide / 2, kWhite) << draw.name;
  }
  glDeleteLists(list, 1);
}

using OverlappedFloats = VertexSettings;

TEST_F(OverlappedFloats, OnlyTheFirstVertexOfEachThreeIsRead) {
  options.privateSettings = "<OverlappedFloatArrays>1</OverlappedFloatArrays>";
  open();
  // Positions of three floats one float apart: vertex k starts at word k. Words 0, 3 and 6 start the points that
  // count; the two vertices after each become (0, 0, 0).
  const float words[] = {5, 7, 0, 20, 9, 0, 12, 25, 0, 0, 0};
  glVertexPointer(3, GL_FLOAT, sizeof(float), words);
  glEnableClientState(GL_VERTEX_ARRAY);
  glTranslatef(0.5f, 0.5f, 0);
  glDrawArrays(GL_POINTS, 0, 9);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    const bool lit = (x == 5 && y == 7) || (x == 20 && y == 9) || (x == 12 && y == 25) || (x == 0 && y == 0);
    return lit ? kWhite : kBlack;
  }));
}

}  // namespace
}  // namespace vek::test
