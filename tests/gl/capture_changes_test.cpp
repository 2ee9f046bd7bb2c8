// Frames that the capture cache replays, and then one that changes how a primitive is drawn: the frame that changes
// shows what it asked for, and so do the frames after it.

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kBlocks = 32;  ///< Of 2 by 2 pixels, in each row and column of the window.
constexpr int kFrames = 8;
constexpr int kChangeFrame = 4;
/// The row of blocks whose primitive changes.
constexpr int kRow = 5;

/// The corners of a quad over each block, row by row.
std::vector<float> Corners() {
  std::vector<float> corners;
  for (int i = 0; i < kBlocks * kBlocks; ++i) {
    const float x = -1 + 2.0f * (i % kBlocks) / kBlocks, y = -1 + 2.0f * (i / kBlocks) / kBlocks, d = 2.0f / kBlocks;
    corners.insert(corners.end(), {x, y, 0, x + d, y, 0, x + d, y + d, 0, x, y + d, 0});
  }
  return corners;
}

struct AttributeCase {
  const char* name;
  bool lit;
  /// The calls of the changed row's primitive, with `quad` drawing the quad of one block.
  void (*emit)(const std::function<void(int block)>& quad);
  /// Which block of the changed row shows what: the others are green.
  Color (*block)(int block);
};

/// Each row is one glBegin of green quads, the colour and normal given before it. Once changed, one row's primitive
/// also sets an attribute between its vertices, which the recording holds nowhere in it: the vertices before that call
/// keep the values they were given, whether the replay takes the primitive over live or records it again.
using CapturedPrimitives = GlTest;

TEST_F(CapturedPrimitives, GainingAnAttributeKeepTheValuesOfTheVerticesBeforeIt) {
  const AttributeCase kCases[] = {
      {"a colour and a quad more at the end", false,
       [](const std::function<void(int)>& quad) {
         for (int b = 0; b < kBlocks; ++b) quad(b);
         glColor3f(1, 0, 0);
         quad(3);
       },
       [](int block) { return block == 3 ? kRed : kGreen; }},
      {"a colour for one quad in the middle", false,
       [](const std::function<void(int)>& quad) {
         for (int b = 0; b < kBlocks; ++b) {
           if (b == 9) glColor3f(1, 0, 0);
           if (b == 10) glColor3f(0, 1, 0);
           quad(b);
         }
       },
       [](int block) { return block == 9 ? kRed : kGreen; }},
      {"a colour from the middle on", false,
       [](const std::function<void(int)>& quad) {
         for (int b = 0; b < kBlocks; ++b) {
           if (b == 20) glColor3f(1, 0, 0);
           quad(b);
         }
       },
       [](int block) { return block >= 20 ? kRed : kGreen; }},
      {"a normal facing away for one quad", true,
       [](const std::function<void(int)>& quad) {
         for (int b = 0; b < kBlocks; ++b) {
           if (b == 9) glNormal3f(0, 0, -1);
           if (b == 10) glNormal3f(0, 0, 1);
           quad(b);
         }
       },
       [](int block) { return block == 9 ? kBlack : kGreen; }},
  };
  const std::vector<float> corners = Corners();
  glShadeModel(GL_FLAT);
  // A light whose diffuse colour is the current colour: a normal facing away leaves its quad black.
  const float none[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, toward[4] = {0, 0, 1, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_POSITION, toward);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glEnable(GL_LIGHT0);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  for (const AttributeCase& c : kCases) {
    if (c.lit) glEnable(GL_LIGHTING);
    for (const bool byValue : {false, true}) {
      for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(testing::Message() << c.name << (byValue ? ", by value" : ", by vector") << ", frame " << frame);
        const bool changed = frame >= kChangeFrame;
        ClearTo(kBlack);
        // The first row once more at the end: more vertices than a recording takes before it replays.
        for (int row = 0; row <= kBlocks; ++row) {
          const auto quad = [&](int block) {
            for (int v = 4 * (kBlocks * (row % kBlocks) + block), end = v + 4; v < end; ++v) {
              const float* p = &corners[3 * v];
              byValue ? glVertex3f(p[0], p[1], p[2]) : glVertex3fv(p);
            }
          };
          glNormal3f(0, 0, 1);
          glColor3f(0, 1, 0);
          glBegin(GL_QUADS);
          if (changed && row == kRow) {
            c.emit(quad);
          } else {
            for (int b = 0; b < kBlocks; ++b) quad(b);
          }
          glEnd();
        }
        ASSERT_TRUE(
            Shows(readBuffer(), [&](int x, int y) { return changed && y / 2 == kRow ? c.block(x / 2) : kGreen; }));
        SwapBuffers(dc);
      }
    }
    glDisable(GL_LIGHTING);
  }
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHT0);
}

/// White points on the block of 8 by 8 pixels from (40, 40), in many array draws: enough vertices that a frame which
/// draws them is replayed.
class ManyPoints {
 public:
  ManyPoints() {
    for (int i = 0; i < 6144; ++i) points_.insert(points_.end(), {40.5f + i % 8, 40.5f + i / 8 % 8, 0});
  }
  void draw() const {
    glColor3f(1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points_.data());
    for (int d = 0; d < 32; ++d) glDrawArrays(GL_POINTS, d * 192, 192);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  /// What the window shows where nothing else is drawn.
  static Color at(int x, int y) { return x >= 40 && x < 48 && y >= 40 && y < 48 ? kWhite : kBlack; }

 private:
  std::vector<float> points_;
};

/// Array draws that read the current colour, each given its colour just before it, in a frame of enough vertices to be
/// replayed. Once the first draw's colour changes, the replay finds its place again at the second draw, which must
/// still take the red given before it, not the blue that the call after it gives an immediate-mode quad.
TEST_F(CapturedPrimitives, ArrayDrawsAfterAChangedColorTakeTheColorsGivenBeforeThem) {
  glOrtho(0, 64, 0, 64, -1, 1);
  // Squares of 8 by 8 pixels on the left edge, one above the other, and a block of many points.
  const auto square = [](float y) { return std::vector<float>{0, y, 0, 8, y, 0, 8, y + 8, 0, 0, y + 8, 0}; };
  const std::vector<float> first = square(0), second = square(8), third = square(16);
  const ManyPoints points;
  const GLubyte red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255}, white[3] = {255, 255, 255};
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const bool changed = frame >= 5 && frame % 2 == 1;
    ClearTo(kBlack);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor3ubv(changed ? green : red);
    glVertexPointer(3, GL_FLOAT, 0, first.data());
    glDrawArrays(GL_QUADS, 0, 4);
    glColor3ubv(red);
    glVertexPointer(3, GL_FLOAT, 0, second.data());
    glDrawArrays(GL_QUADS, 0, 4);
    glColor3ubv(blue);
    glBegin(GL_QUADS);
    glVertex2f(8, 8), glVertex2f(10, 8), glVertex2f(10, 16), glVertex2f(8, 16);
    glEnd();
    glColor3ubv(white);
    glPushMatrix();
    glTranslatef(0, 8, 0);  // The third square lies from y = 24 on.
    glVertexPointer(3, GL_FLOAT, 0, third.data());
    glDrawArrays(GL_QUADS, 0, 4);
    glPopMatrix();
    points.draw();
    ASSERT_TRUE(Shows(readBuffer(), [&](int x, int y) {
      if (x < 8 && y < 8) return changed ? kGreen : kRed;
      if (x < 8 && y < 16) return kRed;
      if (x < 10 && y >= 8 && y < 16) return kBlue;
      if (x < 8 && y >= 24 && y < 32) return kWhite;
      return ManyPoints::at(x, y);
    }));
    SwapBuffers(dc);
  }
}

/// A primitive given its colour by a vector once, before its first vertex, in a frame of enough vertices to be
/// replayed: a strip of two triangles, and points on every pixel of the lowest 40 rows, more of them than the replay
/// takes again before it looks for its place in the recording. When the colour changes, every vertex of the primitive
/// takes the new one. Each in a context of its own, whose cache has seen only its frames.
struct PrimitiveCase {
  const char* name;
  GLenum mode;
  int vertices;
  /// The position of each vertex, and whether the primitive covers a pixel.
  std::array<float, 3> (*vertex)(int i);
  bool (*covers)(int x, int y);
};

const PrimitiveCase kPrimitiveCases[] = {
    {"strip", GL_TRIANGLE_STRIP, 4,
     [](int i) {
       return std::array<float, 3>{8.0f * (i % 2), 8.0f * (i / 2), 0};
     },
     [](int x, int y) { return x < 8 && y < 8; }},
    {"longPoints", GL_POINTS, 64 * 40,
     [](int i) {
       return std::array<float, 3>{0.5f + i % 64, 0.5f + i / 64, 0};
     },
     [](int, int y) { return y < 40; }},
};

class ChangedColorBeforeAPrimitive : public GlTest, public testing::WithParamInterface<PrimitiveCase> {};

TEST_P(ChangedColorBeforeAPrimitive, ReachesEveryVertexOfIt) {
  const PrimitiveCase& c = GetParam();
  glOrtho(0, 64, 0, 64, -1, 1);
  const ManyPoints points;
  std::vector<std::array<float, 3>> vertices;
  for (int i = 0; i < c.vertices; ++i) vertices.push_back(c.vertex(i));
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const Color color = frame < 6 ? kBlue : Color{1, 0, 1, 1};
    ClearTo(kBlack);
    glBegin(c.mode);
    glColor3fv(color.data());
    for (const auto& vertex : vertices) glVertex3fv(vertex.data());
    glEnd();
    points.draw();
    ASSERT_TRUE(Shows(readBuffer(), [&](int x, int y) { return c.covers(x, y) ? color : ManyPoints::at(x, y); }));
    SwapBuffers(dc);
  }
}

INSTANTIATE_TEST_SUITE_P(, ChangedColorBeforeAPrimitive, testing::ValuesIn(kPrimitiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// Points of a multi-draw, then the strip of the test above, whose recorded vertices a display list ends the block of:
/// they lie at its very end, at a size that is no whole number of the units in which the replay writes what it
/// changed in the recording. The changed strip is drawn changed all the same.
TEST_F(CapturedPrimitives, AChangedStripAtTheEndOfItsRecordedBlockIsDrawnChanged) {
  glOrtho(0, 64, 0, 64, -1, 1);
  const ManyPoints points;
  std::vector<float> grid;
  for (int i = 0; i < 64; ++i) grid.insert(grid.end(), {8.5f + i % 8, 0.5f + i / 8, 0});
  std::vector<GLubyte> colors(4 * 64, 255);
  const float strip[4][3] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}};
  const float square[4][3] = {{16, 0, 0}, {24, 0, 0}, {24, 8, 0}, {16, 8, 0}};
  const GLubyte green[3] = {0, 255, 0};
  GLint firsts[8];
  GLsizei counts[8];
  for (int r = 0; r < 8; ++r) firsts[r] = 8 * r, counts[r] = 8;
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_QUADS);
  glColor3ubv(green);
  for (const auto& corner : square) glVertex3fv(corner);
  glEnd();
  glEndList();
  const auto glMultiDrawArrays = Proc<void (*)(GLenum, const GLint*, const GLsizei*, GLsizei)>("glMultiDrawArrays");
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const Color color = frame < 6 ? kBlue : Color{1, 0, 1, 1};
    ClearTo(kBlack);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, grid.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    glMultiDrawArrays(GL_POINTS, firsts, counts, 8);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBegin(GL_TRIANGLE_STRIP);
    glColor3fv(color.data());
    for (const auto& corner : strip) glVertex3fv(corner);
    glEnd();
    glCallList(list);
    points.draw();
    ASSERT_TRUE(Shows(readBuffer(), [&](int x, int y) {
      if (x < 8 && y < 8) return color;
      if (x < 16 && y < 8) return kWhite;
      if (x < 24 && y < 8) return kGreen;
      return ManyPoints::at(x, y);
    }));
    SwapBuffers(dc);
  }
}

/// A frame of immediate-mode points whose colours the application rewrites in place now and then, with the cache on
/// wherever the road allows it: the replay writes the changed colours over those it recorded, and the frames after,
/// which linked GPUs draw in turn, read them on either GPU only once they were carried there.
class ForcedCapture : public GlTest {
 protected:
  ForcedCapture() {
    options.privateSettings = "<CaptureCacheForce>1</CaptureCacheForce>";
    // A window that swaps by exchange, whose frames linked GPUs draw in turn.
    options.format = {WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB};
  }
};

TEST_F(ForcedCapture, RecordedVerticesRewrittenByTheReplayReachEveryGpuThatDrawsThem) {
  glOrtho(0, 64, 0, 64, -1, 1);
  const GLubyte palette[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  std::vector<GLubyte> colors(4 * 64);
  for (int i = 0; i < 64; ++i) std::copy_n(palette[i % 3], 4, &colors[4 * i]);
  const ManyPoints points;
  std::vector<float> corners;
  for (int i = 0; i < 64; ++i) corners.insert(corners.end(), {0.5f + i % 8, 0.5f + i / 8, 0});
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    // One point takes another colour every third frame, from the sixth on.
    if (frame >= 6 && frame % 3 == 0) std::copy_n(palette[frame / 3 % 3], 4, &colors[4 * (frame % 64)]);
    ClearTo(kBlack);
    glBegin(GL_POINTS);
    for (int i = 0; i < 64; ++i) {
      glColor4ubv(&colors[4 * i]);
      glVertex3fv(&corners[3 * i]);
    }
    glEnd();
    points.draw();
    SwapBuffers(dc);
    ASSERT_TRUE(Shows(readScreen(), [&](int x, int y) {
      if (x < 8 && y < 8) {
        const GLubyte* c = &colors[4 * (8 * y + x)];
        return Color{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1};
      }
      return ManyPoints::at(x, y);
    }));
  }
  EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);
}

}  // namespace
}  // namespace vek::test
