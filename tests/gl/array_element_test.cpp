// glArrayElement between glBegin and glEnd, as applications call it: element by element, with other calls between.
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ArrayElements = GlTest;
constexpr int kSide = 64, kCell = 8, kCells = kSide / kCell;

Color CellColor(int x, int y, float blue) { return {x * 0.125f, y * 0.125f, blue, 1}; }

/// Each cell of the window a quad, as x, y, r, g, b for each corner.
std::vector<float> CellQuads(float blue) {
  std::vector<float> vertices;
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x)
      for (const auto& [dx, dy] : {std::pair(0, 0), {1, 0}, {1, 1}, {0, 1}}) {
        const Color color = CellColor(x, y, blue);
        vertices.insert(vertices.end(),
                        {float((x + dx) * kCell), float((y + dy) * kCell), color[0], color[1], color[2]});
      }
  return vertices;
}

void ElementByElement() {
  glBegin(GL_QUADS);
  for (int i = 0; i < kCells * kCells * 4; ++i) {
    // A call of its own between elements turns each into a vertex at once.
    glNormal3f(0, 0, 1);
    glArrayElement(i);
  }
  glEnd();
}

TEST_F(ArrayElements, ARunFromABufferReadsItOnceAndSeesItsChangesAfterwards) {
  glOrtho(0, kSide, 0, kSide, -1, 1);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), nullptr);
  glColorPointer(3, GL_FLOAT, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  const struct {
    const char* name;
    GLenum listMode;
  } kWays[] = {{"drawn", 0}, {"compiled", GL_COMPILE}, {"compiled and drawn", GL_COMPILE_AND_EXECUTE}};
  for (const auto& way : kWays)
    for (const float blue : {0.25f, 0.75f}) {
      const std::vector<float> quads = CellQuads(blue);
      if (blue == 0.25f) {
        GL_PROC(BufferData)(GL_ARRAY_BUFFER, quads.size() * sizeof(float), quads.data(), GL_STATIC_DRAW);
      } else {
        GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, quads.size() * sizeof(float), quads.data());
      }
      ClearTo(kBlack);
      // Reading the buffer for each element took a copy of all of it each time: 512 new allocations for 256 elements
      // of two arrays, and minutes for a model of a hundred thousand. The draws themselves make a few.
      const uint64_t allocations = CounterDuring("allocationsMade", [&] {
        if (way.listMode) glNewList(1, way.listMode);
        ElementByElement();
        if (way.listMode) glEndList();
      });
      EXPECT_LT(allocations, 64u) << way.name;
      if (way.listMode == GL_COMPILE) glCallList(1);
      EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return CellColor(x / kCell, y / kCell, blue); }))
          << way.name << ", blue " << blue;
    }
}

}  // namespace
}  // namespace vek::test
