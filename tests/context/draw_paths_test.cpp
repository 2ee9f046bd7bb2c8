// Every way to give the same vertices must give the same picture.

#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <set>

#include "canvas.h"
#include "config/settings.h"

namespace vek::test {
namespace {

using enum context::Slot;

struct Vertex {
  Pixel color;
  float x, y;
};
using Vertices = std::vector<Vertex>;

/// `count` vertices that suit the mode, each with a colour of its own. Polygons face the front and do not overlap.
Vertices ShapeOf(GLenum mode, int count) {
  Vertices vertices;
  for (int k = 0; k < count; ++k) {
    const float angle = 6.2f * k / count, along = 28.0f / count;
    Vertex vertex = {0xFF000080 | k << 8, 16.03f + 14 * std::cos(angle), 16.01f + 14 * std::sin(angle)};
    const auto place = [&](int column, bool high) { vertex.x = 2.1f + column * along, vertex.y = high ? 29.3f : 2.2f; };
    if (mode == GL_TRIANGLES) place(k / 3 * 3 + (k % 3 == 1 ? 3 : 0), k % 3 == 2);
    if (mode == GL_QUADS) place(k / 4 * 4 + (k % 4 == 1 || k % 4 == 2 ? 4 : 0), k % 4 >= 2);
    if (mode == GL_TRIANGLE_STRIP || mode == GL_QUAD_STRIP) place(k / 2 * 2, k % 2 == 0);
    vertices.push_back(vertex);
  }
  return vertices;
}

void Send(const Vertex& vertex) {
  Gl<Color4ubv>(reinterpret_cast<const GLubyte*>(&vertex.color));
  Gl<Vertex2f>(vertex.x, vertex.y);
}

/// Takes the primitives apart by the rules of GL: `draw(simple mode, vertex that gives the colour, corners)`.
template <class Draw>
void TakeApart(GLenum mode, const Vertices& v, Draw draw) {
  for (size_t k = 0; k < v.size(); ++k) {
    if (mode == GL_POINTS) draw(GL_POINTS, k, {k});
    if (mode == GL_LINES ? k % 2 == 1 : (mode == GL_LINE_STRIP || mode == GL_LINE_LOOP) && k > 0)
      draw(GL_LINES, k, {k - 1, k});
    if (mode == GL_LINE_LOOP && k + 1 == v.size()) draw(GL_LINES, 0, {k, 0});
    if (k < 2) continue;
    if (mode == GL_TRIANGLES && k % 3 == 2) draw(GL_TRIANGLES, k, {k - 2, k - 1, k});
    if (mode == GL_TRIANGLE_STRIP) draw(GL_TRIANGLES, k, {k % 2 ? k - 1 : k - 2, k % 2 ? k - 2 : k - 1, k});
    if (mode == GL_TRIANGLE_FAN || mode == GL_POLYGON) draw(GL_TRIANGLES, mode == GL_POLYGON ? 0 : k, {0, k - 1, k});
    if (mode == GL_QUADS && k % 4 == 3) draw(GL_TRIANGLES, k, {k - 3, k - 2, k, k - 2, k - 1, k});
    if (mode == GL_QUAD_STRIP && k % 2 == 1) draw(GL_TRIANGLES, k, {k - 3, k - 2, k, k - 3, k, k - 1});
  }
}

/// Draws each primitive alone in its flat colour.
void DrawOneByOne(GLenum mode, const Vertices& v) {
  TakeApart(mode, v, [&](GLenum simple, size_t colored, std::initializer_list<size_t> corners) {
    Gl<Begin>(simple);
    for (const size_t corner : corners) Send({v[colored].color, v[corner].x, v[corner].y});
    Gl<End>();
    Gl<Flush>();
  });
}

/// The pixels whose centres the points and the front-facing triangles cover, with the corners where the GPU puts them;
/// nothing for lines.
std::optional<uint64_t> Coverage(GLenum mode, const Vertices& v) {
  if (gl::RulesOf(mode).primitiveClass == gl::PrimitiveClass::Lines) return std::nullopt;
  uint64_t covered = 0;
  TakeApart(mode, v, [&](GLenum, size_t, std::initializer_list<size_t> corners) {
    const std::vector<size_t> c(corners);
    if (c.size() == 1) ++covered;
    for (size_t t = 0; t + 3 <= c.size(); t += 3) {
      // In the GPU's units of 1/256 pixel.
      const auto snap = [&](size_t k) { return std::pair(std::llrint(v[k].x * 256.0), std::llrint(v[k].y * 256.0)); };
      const auto a = snap(c[t]), b = snap(c[t + 1]), d = snap(c[t + 2]);
      // The triangles face the front, so the inside lies to the left of each edge. A centre on an edge belongs to the
      // triangle that lies to the right of it, or below it when the edge is level.
      const auto inside = [](std::pair<int64_t, int64_t> p, std::pair<int64_t, int64_t> q, int64_t x, int64_t y) {
        const int64_t dx = q.first - p.first, dy = q.second - p.second;
        const int64_t side = dx * (y - p.second) - dy * (x - p.first);
        return side > 0 || (side == 0 && (dy < 0 || (dy == 0 && dx < 0)));
      };
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const int64_t cx = x * 256 + 128, cy = y * 256 + 128;
          covered += inside(a, b, cx, cy) && inside(b, d, cx, cy) && inside(d, a, cx, cy);
        }
      }
    }
  });
  return covered;
}

class DrawPaths : public Canvas, public testing::WithParamInterface<GLenum> {
 protected:
  /// The arrays start with this many vertices that no draw uses.
  static constexpr int kSkipped = 5;

  void SetUp() override {
    Canvas::SetUp();
    Gl<ShadeModel>(GL_FLAT);
    Gl<Enable>(GL_CULL_FACE);
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<EnableClientState>(GL_COLOR_ARRAY);
  }

  template <class Index>
  static void DrawIndexed(GLenum type, int count, bool fromBuffer) {
    std::vector<Index> indices(count);
    std::iota(indices.begin(), indices.end(), kSkipped);
    if (fromBuffer) Upload(GL_ELEMENT_ARRAY_BUFFER, 2, indices);
    Gl<DrawElements>(GetParam(), count, type, fromBuffer ? nullptr : indices.data());
    Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  /// The indices as the second of three lists, of which the others are empty.
  static void MultiDrawIndexed(int count, bool fromBuffer) {
    std::vector<GLushort> indices(count + 1);
    std::iota(indices.begin() + 1, indices.end(), kSkipped);
    if (fromBuffer) Upload(GL_ELEMENT_ARRAY_BUFFER, 2, indices);
    const auto* const base = fromBuffer ? nullptr : reinterpret_cast<const std::byte*>(indices.data());
    const void* const lists[] = {base, base + sizeof(GLushort), base};
    const GLsizei counts[] = {0, count, 0};
    Gl<MultiDrawElements>(GetParam(), counts, GL_UNSIGNED_SHORT, lists, 3);
    Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  void expectAllPathsAgree(int count) {
    const GLenum mode = GetParam();
    Vertices vertices = ShapeOf(mode, count);
    // The same primitives, and not one more: a doubled one would not show.
    const uint64_t fragments = CountOf("fragments", [&] { DrawOneByOne(mode, vertices); });
    const Image expected = takeImage();
    ASSERT_GT(fragments, 8u);
    if (const auto covered = Coverage(mode, vertices)) {
      EXPECT_EQ(fragments, *covered);
    }
    vertices.insert(vertices.begin(), kSkipped, {kWhite, 0, 0});

    const auto between = [&](auto send) {
      Gl<Begin>(mode);
      for (int k = kSkipped; k < kSkipped + count; ++k) send(k);
      Gl<End>();
    };
    const GLint first = kSkipped;
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"vertices", [&] { between([&](int k) { Send(vertices[k]); }); }},
        {"elements", [&] { between([](int k) { Gl<ArrayElement>(k); }); }},
        {"mixed", [&] { between([&](int k) { k == kSkipped + 4 ? Send(vertices[k]) : Gl<ArrayElement>(k); }); }},
        {"arrays", [&] { Gl<DrawArrays>(mode, first, count); }},
        {"multi", [&] { Gl<MultiDrawArrays>(mode, &first, &count, 1); }},
        {"bytes", [&] { DrawIndexed<GLubyte>(GL_UNSIGNED_BYTE, count, false); }},
        {"shorts", [&] { DrawIndexed<GLushort>(GL_UNSIGNED_SHORT, count, false); }},
        {"ints", [&] { DrawIndexed<GLuint>(GL_UNSIGNED_INT, count, false); }},
        {"buffer bytes", [&] { DrawIndexed<GLubyte>(GL_UNSIGNED_BYTE, count, true); }},
        {"buffer shorts", [&] { DrawIndexed<GLushort>(GL_UNSIGNED_SHORT, count, true); }},
        {"buffer ints", [&] { DrawIndexed<GLuint>(GL_UNSIGNED_INT, count, true); }},
        {"multi elements", [&] { MultiDrawIndexed(count, false); }},
        {"buffer multi elements", [&] { MultiDrawIndexed(count, true); }},
    };
    Upload(GL_ARRAY_BUFFER, 1, vertices);
    for (const int arraysInBuffer : {0, 1, 2}) {
      const auto pointer = [&](bool inBuffer, size_t offset) {
        Gl<BindBuffer>(GL_ARRAY_BUFFER, inBuffer);
        return reinterpret_cast<const void*>((inBuffer ? 0 : reinterpret_cast<uintptr_t>(vertices.data())) + offset);
      };
      Gl<VertexPointer>(2, GL_FLOAT, sizeof(Vertex), pointer(arraysInBuffer > 0, offsetof(Vertex, x)));
      Gl<ColorPointer>(4, GL_UNSIGNED_BYTE, sizeof(Vertex), pointer(arraysInBuffer > 1, 0));
      for (const auto& [name, draw] : paths) {
        SCOPED_TRACE(testing::Message() << name << ", with " << arraysInBuffer << " arrays in a buffer");
        EXPECT_EQ(CountOf("fragments", draw), fragments);
        EXPECT_TRUE(takeImage() == expected);
      }
    }
  }
};

TEST_P(DrawPaths, AgreeOnOnePrimitiveBatch) { expectAllPathsAgree(14); }

TEST_P(DrawPaths, AgreeWhenTheDrawMustBeSplit) {
  useSmallLimits();
  expectAllPathsAgree(247);
}

TEST_P(DrawPaths, CombinedDrawsKeepTheirPrimitives) {
  // Draws of this mode among others of its class and of another, overlapping so that their order shows too.
  const GLenum mode = GetParam();
  const std::pair<GLenum, int> draws[] = {{mode, 13},           {mode, 101}, {mode, 100},        {mode, 8},
                                          {GL_TRIANGLE_FAN, 5}, {mode, 9},   {GL_LINE_STRIP, 4}, {mode, 6}};
  Vertices all;
  for (const auto& [drawMode, count] : draws) {
    const Vertices shape = ShapeOf(drawMode, count);
    all.insert(all.end(), shape.begin(), shape.end());
  }
  std::vector<GLuint> indices(all.size());
  std::iota(indices.begin(), indices.end(), 0);
  Gl<InterleavedArrays>(GL_C4UB_V2F, 0, all.data());

  const auto run = [&](auto draw) {
    const uint64_t fragments = CountOf("fragments", [&] {
      int first = 0;
      for (const auto& [drawMode, count] : draws) draw(drawMode, std::exchange(first, first + count), count);
    });
    return std::pair(fragments, takeImage());
  };
  const auto expected =
      run([&](GLenum m, int first, int count) { DrawOneByOne(m, Vertices(&all[first], &all[first] + count)); });
  const auto indexed = [&](GLenum m, int first, int count) {
    Gl<DrawElements>(m, count, GL_UNSIGNED_INT, &indices[first]);
  };
  for (const bool combining : {false, true}) {
    setCombining(combining);
    EXPECT_TRUE(run([](GLenum m, int first, int count) { Gl<DrawArrays>(m, first, count); }) == expected);
    EXPECT_TRUE(run(indexed) == expected);
  }
  // While a list is compiled every run has index lists of its own, and sizes do not limit combining.
  config::CurrentSettings.DedupListVertices = true;
  Gl<NewList>(1, GL_COMPILE_AND_EXECUTE);
  EXPECT_TRUE(run([](GLenum m, int first, int count) { Gl<DrawArrays>(m, first, count); }) == expected);
  EXPECT_TRUE(run(indexed) == expected);
  EXPECT_TRUE(run([&](GLenum m, int first, int count) {
                Gl<Begin>(m);
                for (int k = first; k < first + count; ++k) Send(all[k]);
                Gl<End>();
              }) == expected);
  Gl<EndList>();
  Gl<LockArraysEXT>(0, static_cast<GLsizei>(all.size()));
  EXPECT_TRUE(run(indexed) == expected);
  config::CurrentSettings.GatherIndexedArrays = true;
  EXPECT_TRUE(run(indexed) == expected);
}

/// The ordinary path, without the capture cache: a captured frame stages every vertex it draws, shared or not.
class CompiledLists : public Canvas {
 protected:
  void SetUp() override {
    const WithoutCaptureCache withoutCache;
    Canvas::SetUp();
  }
};

TEST_F(CompiledLists, RunsWithSharedCornersDrawAsTheyDoOutsideAList) {
  config::CurrentSettings.DedupListVertices = true;
  Gl<ShadeModel>(GL_FLAT);
  // Each corner has the colour of its place, so that a corner that two primitives share is one vertex twice.
  std::set<std::pair<int, int>> places;
  int corners = 0;
  const auto corner = [&](int x, int y) {
    Gl<Color3f>(x / 32.0f, y / 32.0f, 0.5f);
    Gl<Vertex2f>(float(x), float(y));
    places.emplace(x, y);
    ++corners;
  };
  const auto grid = [&](int bottom) {
    Gl<Begin>(GL_TRIANGLES);
    for (int x = 0; x < 32; x += 4) {
      for (int y = bottom; y < bottom + 12; y += 4) {
        for (const auto& [dx, dy] : {std::pair{0, 0}, {4, 0}, {4, 4}, {0, 0}, {4, 4}, {0, 4}}) corner(x + dx, y + dy);
      }
    }
    Gl<End>();
  };
  // Three runs, the second of another class, so that each packs down to where the one before it ends.
  const auto scene = [&] {
    Gl<Finish>();
    const uint32_t before = context->emission.vertices.used();
    const uint64_t fragments = CountOf("fragments", [&] {
      grid(0);
      Gl<Begin>(GL_LINES);
      for (int k = 0; k < 15; ++k) corner(2 * k + 1, 14 + k % 2 * 3), corner(2 * k + 3, 14 + (k + 1) % 2 * 3);
      Gl<End>();
      grid(20);
    });
    return std::pair(fragments, context->emission.vertices.used() - before);
  };
  const auto [fragments, all] = scene();
  const Image expected = takeImage();
  Gl<NewList>(1, GL_COMPILE_AND_EXECUTE);
  const auto [compiledFragments, compiled] = scene();
  Gl<EndList>();
  EXPECT_EQ(compiledFragments, fragments);
  EXPECT_TRUE(takeImage() == expected);
  // Every repeat here is close enough to be found.
  EXPECT_EQ(compiled * corners, all * places.size() * 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawPaths, testing::Range<GLenum>(GL_POINTS, GL_POLYGON + 1));

}  // namespace
}  // namespace vek::test
