// Frames of array, indexed and multi-draws with the capture cache forced on, as an application sends them, against the
// same frames with the cache off.

#include <array>
#include <cstdint>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct CacheOption {
  const char* name;
  const char* settings;
};

constexpr CacheOption kCacheOptions[] = {
    {"Off", ""},
    // Every client page reads as changed.
    {"Forced", "<CaptureCacheForce>1</CaptureCacheForce><TeskSpare>20</TeskSpare>"},
};

/// How the squares of a frame are drawn: one call each, or one call for all.
enum class DrawForm {
  Arrays,
  Shorts,
  Ints,
  RangeOfShorts,
  MultiArrays,
  MultiShorts,
  /// glBegin and glEnd around each square, with its colour and corners read through pointers.
  BeginVectors,
  /// The same with values: one colour of three floats, then corners of two.
  BeginValues,
  /// One glBegin for all the squares, longer than one batch holds, with a colour of bytes at every corner.
  BeginOnce,
};

struct FormCase {
  const char* name;
  DrawForm form;
};

constexpr FormCase kForms[] = {{"glDrawArrays", DrawForm::Arrays},
                               {"glDrawElements of shorts", DrawForm::Shorts},
                               {"glDrawElements of ints", DrawForm::Ints},
                               {"glDrawRangeElements", DrawForm::RangeOfShorts},
                               {"glMultiDrawArrays", DrawForm::MultiArrays},
                               {"glMultiDrawElements", DrawForm::MultiShorts},
                               {"glBegin with vectors", DrawForm::BeginVectors},
                               {"glBegin with values", DrawForm::BeginValues},
                               {"one glBegin for all", DrawForm::BeginOnce}};

class CaptureCacheFrames : public ManualGlTest, public testing::WithParamInterface<CacheOption> {};

constexpr int kSquares = 32;

/// The indices of the corners of every square, in order, which stay where they are from frame to frame.
struct SquareIndices {
  SquareIndices() {
    for (int v = 0; v < 4 * kSquares * kSquares; ++v) shorts.push_back(static_cast<uint16_t>(v)), ints.push_back(v);
    for (int i = 0; i <= kSquares * kSquares; ++i) {
      firsts.push_back(4 * (i % (kSquares * kSquares)));
      counts.push_back(4);
      lists.push_back(shorts.data() + firsts.back());
    }
  }
  std::vector<uint16_t> shorts;
  std::vector<uint32_t> ints;
  std::vector<GLint> firsts;
  std::vector<GLsizei> counts;
  std::vector<const void*> lists;
};

/// A pixel in every cell of 2 by 2, one draw each, and the first once more: 4100 vertices a frame, more than a capture
/// may take before it moves on to a replay.
void DrawGrid(int frame, DrawForm form, const SquareIndices& squares) {
  std::vector<float> corners;
  for (int i = 0; i < kSquares * kSquares; ++i) {
    const float x = -1 + 2.0f * (i % kSquares) / kSquares, y = -1 + 2.0f * (i / kSquares) / kSquares,
                d = 1.0f / kSquares;
    corners.insert(corners.end(), {x, y, 0, x + d, y, 0, x + d, y + d, 0, x, y + d, 0});
  }
  const std::vector<uint32_t> colors(corners.size() / 3, frame / 3 % 2 ? 0xFF00FFFFu : 0xFF00FF00u);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // Positions of three floats and colours of four bytes, which the cache records.
  glVertexPointer(3, GL_FLOAT, 0, corners.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
  using DrawRange = void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
  using MultiArrays = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
  using MultiElements = void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei);
  const auto glDrawRangeElements = Proc<DrawRange>("glDrawRangeElements");
  const auto glMultiDrawArrays = Proc<MultiArrays>("glMultiDrawArrays");
  const auto glMultiDrawElements = Proc<MultiElements>("glMultiDrawElements");
  const auto draws = static_cast<GLsizei>(squares.counts.size());
  const auto corner = [&](GLint vertex, bool vectors) {
    if (vectors) {
      glColor4ubv(reinterpret_cast<const GLubyte*>(&colors[vertex]));
      glVertex3fv(&corners[3 * vertex]);
    } else {
      glColor3ub(frame / 3 % 2 ? 255 : 0, 255, 0);
      glVertex3f(corners[3 * vertex], corners[3 * vertex + 1], corners[3 * vertex + 2]);
    }
  };
  for (GLsizei i = 0; i < draws; ++i) {
    const GLint first = squares.firsts[i];
    switch (form) {
      case DrawForm::Arrays: glDrawArrays(GL_TRIANGLE_FAN, first, 4); break;
      case DrawForm::Shorts: glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, &squares.shorts[first]); break;
      case DrawForm::Ints: glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_INT, &squares.ints[first]); break;
      case DrawForm::RangeOfShorts:
        glDrawRangeElements(GL_TRIANGLE_FAN, first, first + 3, 4, GL_UNSIGNED_SHORT, &squares.shorts[first]);
        break;
      case DrawForm::MultiArrays:
        if (i == 0) glMultiDrawArrays(GL_TRIANGLE_FAN, squares.firsts.data(), squares.counts.data(), draws);
        break;
      case DrawForm::MultiShorts:
        if (i == 0)
          glMultiDrawElements(GL_TRIANGLE_FAN, squares.counts.data(), GL_UNSIGNED_SHORT, squares.lists.data(), draws);
        break;
      case DrawForm::BeginVectors:
        glBegin(GL_TRIANGLE_FAN);
        for (GLint v = first; v < first + 4; ++v) corner(v, true);
        glEnd();
        break;
      case DrawForm::BeginValues:
        glBegin(GL_QUADS);
        glColor3f(frame / 3 % 2 ? 1.0f : 0.0f, 1, 0);
        for (GLint v = first; v < first + 4; ++v) glVertex2f(corners[3 * v], corners[3 * v + 1]);
        glEnd();
        break;
      case DrawForm::BeginOnce:
        if (i != 0) break;
        glBegin(GL_QUADS);
        for (GLsizei d = 0; d < draws; ++d)
          for (GLint v = squares.firsts[d]; v < squares.firsts[d] + 4; ++v) corner(v, false);
        glEnd();
        break;
    }
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_P(CaptureCacheFrames, DrawTheSamePicturesWithAndWithoutTheCache) {
  options.privateSettings = GetParam().settings;
  open();
  const SquareIndices squares;
  for (const FormCase& form : kForms) {
    for (const bool clearEachFrame : {true, false}) {
      for (int frame = 0; frame < 24; ++frame) {
        SCOPED_TRACE(testing::Message() << form.name << ", " << (clearEachFrame ? "cleared" : "uncleared") << " frame "
                                        << frame);
        if (clearEachFrame || frame == 0) ClearTo(kBlue);
        DrawGrid(frame, form.form, squares);
        const Color square = {frame / 3 % 2 ? 1.0f : 0.0f, 1, 0, 1};
        const Picture picture = readBuffer();
        ASSERT_TRUE(Shows(picture, [&](int x, int y) { return x % 2 == 0 && y % 2 == 0 ? square : kBlue; }));
        SwapBuffers(dc);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, CaptureCacheFrames, testing::ValuesIn(kCacheOptions),
                         [](const auto& info) { return std::string(info.param.name); });

/// One glBegin for more vertices than a batch holds, with an edge flag at each: the cache cannot record the flags, so
/// the recording ends where the batch splits the primitive, and the rest of it is drawn all the same.
TEST_F(GlTest, ALongPrimitiveWithEdgeFlagsIsDrawnWholeWhileTheCacheRecords) {
  glOrtho(0, 64, 0, 64, 1, -1);
  struct Piece {
    GLenum mode;
    std::vector<std::array<float, 2>> corners;  ///< Of each pixel, from its lower left.
  };
  const Piece pieces[] = {{GL_POINTS, {{0.5f, 0.5f}}},
                          {GL_TRIANGLES, {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}}};
  for (const Piece& piece : pieces) {
    ClearTo(kBlack);
    glBegin(piece.mode);
    for (int round = 0; round < 5; ++round) {
      for (int pixel = 0; pixel < 64 * 64; ++pixel) {
        for (const auto& [x, y] : piece.corners) {
          glEdgeFlag(GL_TRUE);
          glVertex2f(static_cast<float>(pixel % 64) + x, static_cast<float>(pixel / 64) + y);
        }
      }
    }
    glEnd();
    EXPECT_TRUE(IsFilled(readBuffer(), kWhite)) << piece.mode;
  }
}

}  // namespace
}  // namespace vek::test
