// What the settings of the vertex paths change, seen in the picture and in the GPU's counts.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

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

/// Outlines a long circle three ways; none shows the edges along which it was cut.
void ExpectLongCirclesOutlinedWhole() {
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
    const Picture picture = ReadPicture(kSide, kSide);
    EXPECT_TRUE(Shows(picture, [&](int x, int y) {
      return std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) < kSide / 2.0 - 4.5 ? kBlack : picture.at(x, y);
    })) << draw.name;
    EXPECT_PIXEL(kSide - 3, kSide / 2, kWhite) << draw.name;
  }
  glDeleteLists(list, 1);
}

TEST_F(EdgeFlags, APolygonTooLongForOneBlockIsOutlinedWithoutTheEdgesWhereItIsCut) {
  open();
  ExpectLongCirclesOutlinedWhole();
}

// The GPU draws every side of the polygons that it is given, so the settings that leave the application's edge flags
// to it must still leave the driver's own to the processor.
TEST_F(EdgeFlags, APolygonCutByTheDriverHidesItsCutsWhereTheApplicationsFlagsAreLeftToTheGpu) {
  options.privateSettings = "<EdgeFlagPunt>0</EdgeFlagPunt>";
  open();
  ExpectLongCirclesOutlinedWhole();
}

/// A corner of an outline in window coordinates, with the flag of the edge that starts at it.
struct FlaggedCorner {
  double x, y;
  bool flag;
};

/// What clipping gives a polygon: where an edge leaves the kept side a new corner starts an edge along the cut, which
/// is always shown; where it comes back, the corner goes on with the flag of the edge that was cut.
/// `side` 1 keeps x up to `cut`, -1 from there on.
std::vector<FlaggedCorner> KeepSide(const std::vector<FlaggedCorner>& polygon, double cut, double side) {
  std::vector<FlaggedCorner> kept;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const FlaggedCorner& here = polygon[i];
    const FlaggedCorner& next = polygon[(i + 1) % polygon.size()];
    const bool keepsHere = (cut - here.x) * side >= 0, keepsNext = (cut - next.x) * side >= 0;
    if (keepsHere) kept.push_back(here);
    if (keepsHere == keepsNext) continue;
    const double t = (cut - here.x) / (next.x - here.x);
    kept.push_back({cut, here.y + (next.y - here.y) * t, keepsHere ? true : here.flag});
  }
  return kept;
}

TEST_F(EdgeFlags, TheEdgesThatClippingMakesAreShownInOutlinesAndTheirCornersAsPoints) {
  open();
  // Window coordinates, in a viewport whose right side lies inside the window. (A cut along the left side lies on the
  // border of the viewport's first column, which GL leaves to either column: only this side's shows for certain.)
  glViewport(0, 0, kSide - 8, kSide);
  glLoadIdentity();
  glOrtho(0, kSide - 8, 0, kSide, -1, 1);
  const struct Shape {
    const char* name;
    GLenum mode;
    std::vector<std::array<double, 2>> corners;
  } kShapes[] = {{"polygon", GL_POLYGON, {{28, 10.5}, {9.5, 10.5}, {9.5, 20.5}, {17.5, 27.5}, {28, 20.5}}},
                 {"triangle", GL_TRIANGLES, {{28, 6.5}, {7.5, 12.5}, {22.5, 26.5}}}};
  enum class Cut { Viewport, Near, UserPlane };
  const struct {
    const char* name;
    Cut cut;
  } kCuts[] = {{"the viewport's side", Cut::Viewport}, {"the near plane", Cut::Near}, {"a user plane", Cut::UserPlane}};
  // Flags by corner, repeated for shapes of more corners; "none" never calls glEdgeFlag.
  const struct {
    const char* name;
    std::array<bool, 2> flags;
    bool given;
  } kFlags[] = {{"none", {true, true}, false},
                {"all", {true, true}, true},
                {"alternate", {false, true}, true},
                {"no edge", {false, false}, true}};
  enum class Way { Immediate, Arrays, List };
  const struct {
    const char* name;
    Way way;
  } kWays[] = {{"immediate", Way::Immediate}, {"arrays", Way::Arrays}, {"list", Way::List}};
  const double kCutX = 16.5;
  const GLdouble kUserPlane[] = {1, 0, 0, -kCutX};

  for (const GLenum fill : {GL_LINE, GL_POINT}) {
    glPolygonMode(GL_FRONT_AND_BACK, fill);
    for (const Shape& shape : kShapes) {
      for (const auto& cut : kCuts) {
        // The near plane cuts where z reaches 1.
        const auto depth = [&](double x) { return cut.cut == Cut::Near ? (kCutX - x) / 10 + 1 : 0.0; };
        for (const auto& flags : kFlags) {
          std::vector<FlaggedCorner> polygon;
          std::vector<GLfloat> positions;
          std::vector<GLboolean> edgeFlags;
          for (size_t k = 0; k < shape.corners.size(); ++k) {
            const auto [x, y] = shape.corners[k];
            polygon.push_back({x, y, flags.flags[k % 2]});
            positions.insert(positions.end(), {float(x), float(y), float(depth(x))});
            edgeFlags.push_back(flags.flags[k % 2] ? GL_TRUE : GL_FALSE);
          }
          std::vector<FlaggedCorner> expected = KeepSide(polygon, kSide - 8, 1);
          if (cut.cut != Cut::Viewport) expected = KeepSide(expected, kCutX, -1);
          const auto drawImmediate = [&] {
            glBegin(shape.mode);
            for (size_t k = 0; k < edgeFlags.size(); ++k) {
              if (flags.given) glEdgeFlag(edgeFlags[k]);
              glVertex3fv(&positions[3 * k]);
            }
            glEnd();
          };
          for (const auto& way : kWays) {
            const std::string what = std::string(fill == GL_LINE ? "outlined " : "as points ") + shape.name +
                                     " cut by " + cut.name + ", edge flags " + flags.name + ", " + way.name;
            ClearTo(kBlack);
            if (cut.cut == Cut::UserPlane) glClipPlane(GL_CLIP_PLANE0, kUserPlane), glEnable(GL_CLIP_PLANE0);
            if (way.way == Way::Immediate) drawImmediate();
            if (way.way == Way::Arrays) {
              glVertexPointer(3, GL_FLOAT, 0, positions.data());
              glEnableClientState(GL_VERTEX_ARRAY);
              glEdgeFlagPointer(0, edgeFlags.data());
              if (flags.given) glEnableClientState(GL_EDGE_FLAG_ARRAY);
              glDrawArrays(shape.mode, 0, GLsizei(edgeFlags.size()));
              glDisableClientState(GL_EDGE_FLAG_ARRAY);
              glDisableClientState(GL_VERTEX_ARRAY);
            }
            if (way.way == Way::List) {
              const GLuint list = glGenLists(1);
              glNewList(list, GL_COMPILE);
              drawImmediate();
              glEndList();
              glCallList(list);
              glDeleteLists(list, 1);
            }
            glDisable(GL_CLIP_PLANE0);
            glEdgeFlag(GL_TRUE);

            // What may be lit: pixels whose centres lie within a pixel of a shown edge or corner. What must be:
            // one pixel beside the middle of each shown edge, or beside each shown corner.
            std::vector<std::array<double, 4>> shown;
            for (size_t i = 0; i < expected.size(); ++i) {
              const FlaggedCorner& a = expected[i];
              const FlaggedCorner& b = fill == GL_LINE ? expected[(i + 1) % expected.size()] : a;
              if (a.flag) shown.push_back({a.x, a.y, b.x, b.y});
            }
            const auto distance = [](const std::array<double, 4>& s, double x, double y) {
              const double dx = s[2] - s[0], dy = s[3] - s[1], length = dx * dx + dy * dy;
              const double t = length == 0 ? 0 : std::clamp(((x - s[0]) * dx + (y - s[1]) * dy) / length, 0.0, 1.0);
              return std::max(std::abs(s[0] + dx * t - x), std::abs(s[1] + dy * t - y));
            };
            const Picture picture = readBuffer();
            const auto lit = [&](int x, int y) { return !IsColor(picture.at(x, y), kBlack); };
            for (int y = 0; y < kSide; ++y) {
              for (int x = 0; x < kSide; ++x) {
                bool near = false;
                for (const auto& s : shown) near = near || distance(s, x + 0.5, y + 0.5) <= 1.0;
                EXPECT_TRUE(near || !lit(x, y)) << what << ": pixel " << x << ", " << y << " is lit";
              }
            }
            for (const auto& s : shown) {
              const double mx = (s[0] + s[2]) / 2, my = (s[1] + s[3]) / 2;
              // A point on the viewport's side is centred on the border of its last column, and may go to either.
              if (fill == GL_POINT && mx == kSide - 8) continue;
              bool found = false;
              for (int y = int(my) - 1; y <= int(my) + 1; ++y) {
                for (int x = int(mx) - 1; x <= int(mx) + 1; ++x) {
                  const bool beside = std::abs(x + 0.5 - mx) <= 0.75 && std::abs(y + 0.5 - my) <= 0.75;
                  found = found || (beside && x >= 0 && y >= 0 && x < kSide && y < kSide && lit(x, y));
                }
              }
              EXPECT_TRUE(found) << what << ": nothing drawn at " << mx << ", " << my;
            }
          }
        }
      }
    }
  }
}

/// A side along a user plane that cuts a face tilted in depth: the side is whole though rounding puts its ends on
/// either side of the plane.
TEST_F(EdgeFlags, ASideAlongAUserPlaneIsDrawnWholeWhereverTheFaceLies) {
  open();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.8, 1.8, -1.8, 1.8, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -3.5f);
  glRotatef(30, 1, 0.5f, 0.2f);
  const GLdouble kPlane[] = {1, 0, 0, 0.7};  // keeps x >= -0.7
  glClipPlane(GL_CLIP_PLANE0, kPlane);
  glEnable(GL_CLIP_PLANE0);
  // Where the object's point (x, y, z) lands in the window.
  std::array<double, 16> modelview, projection;
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
  glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
  const auto window = [&](std::array<double, 3> p) {
    std::array<double, 4> eye{}, clip{};
    for (int r = 0; r < 4; ++r)
      eye[r] = modelview[r] * p[0] + modelview[4 + r] * p[1] + modelview[8 + r] * p[2] + modelview[12 + r];
    for (int r = 0; r < 4; ++r)
      clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                projection[12 + r] * eye[3];
    return std::array<double, 2>{(clip[0] / clip[3] + 1) * kSide / 2, (clip[1] / clip[3] + 1) * kSide / 2};
  };
  // Faces of a box, each cut along x = -0.7, in both windings.
  const struct {
    const char* name;
    std::array<std::array<float, 3>, 4> corners;
    std::array<std::array<double, 3>, 2> cut;
  } kFaces[] = {{"bottom", {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}}, {{{-0.7, -1, -1}, {-0.7, -1, 1}}}},
                {"back", {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}, {{{-0.7, -1, -1}, {-0.7, 1, -1}}}},
                {"top", {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}, {{{-0.7, 1, -1}, {-0.7, 1, 1}}}}};
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  for (const auto& face : kFaces) {
    for (const GLenum mode : {GL_QUADS, GL_POLYGON}) {
      for (const bool reversed : {false, true}) {
        ClearTo(kBlack);
        glColor3f(1, 1, 1);
        glBegin(mode);
        for (int k = 0; k < 4; ++k) glVertex3fv(face.corners[reversed ? 3 - k : k].data());
        glEnd();
        const Picture picture = readBuffer();
        // Every point of the cut, but its ends, has a lit pixel beside it.
        const auto a = window(face.cut[0]), b = window(face.cut[1]);
        int missing = 0;
        for (int step = 2; step <= 38; ++step) {
          const double t = step / 40.0;
          const int x = static_cast<int>(a[0] + (b[0] - a[0]) * t), y = static_cast<int>(a[1] + (b[1] - a[1]) * t);
          bool lit = false;
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) lit |= picture.at(x + dx, y + dy)[0] > 0.5f;
          missing += !lit;
        }
        EXPECT_EQ(missing, 0) << face.name << (mode == GL_QUADS ? ", quad" : ", polygon")
                              << (reversed ? ", reversed" : "");
      }
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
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
