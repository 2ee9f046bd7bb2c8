// Draws through the vertex-shader tessellator: each triangle is a patch that the tessellator cuts up, and the vertex
// shader places every new vertex from its patch's corners and its barycentric coordinate.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/files.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

/// Pushes the middle of the edge between the second and third corners outwards along (1, 1), by `bulge` at its
/// middle, and shows 4 * w.y * w.z in red: both are 0 at the corners, so only the new vertices show them.
constexpr const char* kVertexShader = R"(
#extension GL_QELX_vertex_shader_tessellator : require
uniform __samplerVertexQELX corners;
uniform float bulge;
varying vec4 colour;
void main() {
  vec3 w = gl_BarycentricCoord;
  vec4 p = vertexFetchQELX(corners, gl_VertexIndex.x) * w.x + vertexFetchQELX(corners, gl_VertexIndex.y) * w.y +
           vertexFetchQELX(corners, gl_VertexIndex.z) * w.z;
  float lift = 4.0 * w.y * w.z;
  gl_Position = p + vec4(bulge * lift, bulge * lift, 0.0, 0.0);
  colour = vec4(lift, 1.0, 0.0, 1.0);
})";
constexpr const char* kFragmentShader = "varying vec4 colour; void main() { gl_FragColor = colour; }";

struct Point {
  double x, y;
};

class Tessellation : public RendererTest {
 protected:
  Tessellation() { options.privateSettings += "<TeskLogSWPuntCases>1</TeskLogSWPuntCases>"; }

  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (std::string_view(extensions).find("GL_QELX_vertex_shader_tessellator") == std::string_view::npos)
      GTEST_SKIP() << "no tessellator";
    program = GL_PROC(CreateProgram)();
    GL_PROC(BindAttribLocation)(program, 0, "corners");
    ASSERT_TRUE(LinkShaders(program, kVertexShader, kFragmentShader));
    GL_PROC(UseProgram)(program);
    glViewport(0, 0, kSize, kSize);
  }

  void TearDown() override {
    GL_PROC(DeleteProgram)(program);
    RendererTest::TearDown();
    // The context is gone, and with it the log of the draws that fell back to software.
    if (IsSkipped()) return;
    EXPECT_EQ(platform::OpenFile("C:\\punt-log.txt", "rb") != nullptr, !GetParam().isGpu);
  }

  /// Clears, and points attribute 0 at the corners for the draws that follow.
  void prepare(const std::vector<Point>& corners, GLenum tessellation, float factor, float bulge) {
    data.clear();
    for (const Point& p : corners) data.insert(data.end(), {float(p.x), float(p.y), 0, 1});
    GL_PROC(VertexAttribPointer)(0, 4, GL_FLOAT, GL_FALSE, 0, data.data());
    GL_PROC(EnableVertexAttribArray)(0);
    GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "bulge"), bulge);
    GL_PROC(TessellationModeQELX)(tessellation);
    GL_PROC(TessellationFactorQELX)(factor);
    ClearTo(kBlack);
  }

  /// Corners in normalised device coordinates. With `indices`, through three of them; null stands for those of the
  /// bound element buffer.
  Picture draw(GLenum mode, const std::vector<Point>& corners, GLenum tessellation, float factor, float bulge,
               std::optional<const GLushort*> indices = std::nullopt) {
    prepare(corners, tessellation, factor, bulge);
    if (indices) {
      glDrawElements(mode, 3, GL_UNSIGNED_SHORT, *indices);
    } else {
      glDrawArrays(mode, 0, static_cast<GLsizei>(corners.size()));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return ReadPicture(kSize, kSize);
  }

  static Point centreOf(int x, int y) { return {(x + 0.5) * 2 / kSize - 1, (y + 0.5) * 2 / kSize - 1}; }

  static constexpr int kSize = 64;
  GLuint program = 0;
  std::vector<float> data;
};

/// The patch of the tests: a right angle at (-1, -1), and the long edge from (1, -1) to (-1, 1).
const std::vector<Point> kPatch = {{-1, -1}, {1, -1}, {-1, 1}};

/// In pixels: positive inside a convex polygon that turns anticlockwise, negative outside, and never further from
/// the outline than the true distance.
double InsideBy(const std::vector<Point>& polygon, Point p) {
  double least = 1e9;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length < 1e-9) continue;
    least = std::min(least, ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length);
  }
  return least * 64 / 2;
}

struct OutlineCase {
  GLenum mode;
  float factor;
  /// Where the long edge's vertices lie along it, worked out by hand.
  std::vector<double> along;
};

TEST_P(Tessellation, NewVerticesOnTheEdgeMoveItsOutline) {
  constexpr double kBulge = 0.25;
  const OutlineCase cases[] = {
      {GL_DISCRETE_QELX, 1, {0, 1}},
      {GL_DISCRETE_QELX, 2.7f, {0, 0.5, 1}},
      {GL_DISCRETE_QELX, 6, {0, 1 / 6.0, 2 / 6.0, 0.5, 4 / 6.0, 5 / 6.0, 1}},
      {GL_DISCRETE_QELX,
       40,
       {0, 1 / 14.0, 2 / 14.0, 3 / 14.0, 4 / 14.0, 5 / 14.0, 6 / 14.0, 0.5, 8 / 14.0, 9 / 14.0, 10 / 14.0, 11 / 14.0,
        12 / 14.0, 13 / 14.0, 1}},
      // Continuously, the two segments beside the middle one grow from nothing up to the next odd factor.
      {GL_CONTINUOUS_QELX, 1.5f, {0, 1 / 6.0, 5 / 6.0, 1}},
      {GL_CONTINUOUS_QELX, 2.5f, {0, 0.3, 0.7, 1}},
      {GL_CONTINUOUS_QELX, 3, {0, 1 / 3.0, 2 / 3.0, 1}},
      {GL_CONTINUOUS_QELX, 4, {0, 0.25, 0.375, 0.625, 0.75, 1}},
      // Past the discrete limit, which holds only in the other mode.
      {GL_CONTINUOUS_QELX,
       14.5f,
       {0, 1 / 14.5, 2 / 14.5, 3 / 14.5, 4 / 14.5, 5 / 14.5, 6 / 14.5, 6.75 / 14.5, 7.75 / 14.5, 8.5 / 14.5, 9.5 / 14.5,
        10.5 / 14.5, 11.5 / 14.5, 12.5 / 14.5, 13.5 / 14.5, 1}},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << std::dec << ", factor " << c.factor);
    std::vector<Point> outline = {kPatch[0]};
    for (const double t : c.along) {
      const double lift = kBulge * 4 * t * (1 - t);
      outline.push_back({1 - 2 * t + lift, -1 + 2 * t + lift});
    }
    const Picture picture = draw(GL_TRIANGLES, kPatch, c.mode, c.factor, kBulge);
    EXPECT_TRUE(Shows(picture, [&](int x, int y) {
      const double inside = InsideBy(outline, centreOf(x, y));
      // Pixels that the outline passes close by may go either way.
      if (std::abs(inside) < 0.75) return picture.at(x, y);
      return inside > 0 ? Color{picture.at(x, y)[0], 1, 0, 1} : kBlack;
    }));
  }
}

/// 4 * w.y * w.z, interpolated over the small triangles of an edge of `n` equal segments.
double LiftBetweenVertices(Point p, int n) {
  const double u = (p.x + 1) / 2 * n, v = (p.y + 1) / 2 * n;
  const double a = std::floor(u), b = std::floor(v), fa = u - a, fb = v - b;
  const auto lift = [n](double i, double j) { return 4 * i * j / (n * n); };
  if (fa + fb <= 1) return lift(a, b) * (1 - fa - fb) + lift(a + 1, b) * fa + lift(a, b + 1) * fb;
  return lift(a + 1, b + 1) * (fa + fb - 1) + lift(a, b + 1) * (1 - fa) + lift(a + 1, b) * (1 - fb);
}

TEST_P(Tessellation, InsideThePatchEachNewVertexHasItsOwnValue) {
  for (const int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    const Picture picture = draw(GL_TRIANGLES, kPatch, GL_DISCRETE_QELX, static_cast<float>(factor), 0);
    EXPECT_TRUE(Shows(
        picture,
        [&](int x, int y) {
          const Point p = centreOf(x, y);
          if (InsideBy({kPatch[0], kPatch[1], kPatch[2]}, p) < 1) return picture.at(x, y);
          return Color{static_cast<float>(LiftBetweenVertices(p, factor)), 1, 0, 1};
        },
        3.0f / 255));
  }
}

TEST_P(Tessellation, IndexedPatchesTakeEachCornerFromTheList) {
  // The patch's corners lie apart, between vertices that would draw something else.
  const std::vector<Point> vertices = {kPatch[0], {0.5, 0.5}, kPatch[1], {0.5, 0.5}, kPatch[2]};
  const GLushort indices[] = {0, 2, 4};
  const Picture direct = draw(GL_TRIANGLES, kPatch, GL_DISCRETE_QELX, 3, 0.25f);
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  for (const bool fromBuffer : {false, true}) {
    SCOPED_TRACE(fromBuffer ? "from a buffer object" : "from the application's memory");
    GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, fromBuffer ? buffer : 0);
    if (fromBuffer) GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    const Picture indexed = draw(GL_TRIANGLES, vertices, GL_DISCRETE_QELX, 3, 0.25f, fromBuffer ? nullptr : indices);
    EXPECT_EQ(indexed, direct);
  }
  GL_PROC(DeleteBuffers)(1, &buffer);
}

TEST_P(Tessellation, StripsThatFollowEachOtherStayApart) {
  // Two quads, left and right, whose vertices follow each other in one array.
  const std::vector<Point> strips = {{-1, -1},   {-0.25, -1}, {-1, 1},   {-0.25, 1},
                                     {0.25, -1}, {1, -1},     {0.25, 1}, {1, 1}};
  prepare(strips, GL_DISCRETE_QELX, 2, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDrawArrays(GL_TRIANGLE_STRIP, 4, 4);
  const Picture picture = ReadPicture(kSize, kSize);
  EXPECT_TRUE(Shows(picture, [&](int x, int y) {
    return x >= 24 && x < 40 ? kBlack : Color{picture.at(x, y)[0], 1, 0, 1};
  }));
}

TEST_P(Tessellation, EveryPatchOfAStripFacesTheWayItsTriangleDoes) {
  glEnable(GL_CULL_FACE);
  const Picture picture = draw(GL_TRIANGLE_STRIP, {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}, GL_DISCRETE_QELX, 3, 0);
  EXPECT_TRUE(Shows(picture, [&](int x, int y) { return Color{picture.at(x, y)[0], 1, 0, 1}; }));
  // A tessellating program takes only triangles and their strips.
  glDrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

struct CornerCase {
  const char* name;
  const char* shader;
  /// Like the fixture's program without a bulge, or else nothing at all.
  bool drawsThePatch;
};

TEST_P(Tessellation, EachCornerReachesTheShaderThatReadsIt) {
  const CornerCase cases[] = {
      // Without the weights every vertex of a patch is the same, here the middle of its corners.
      {"without the weights", R"(
#extension GL_QELX_vertex_shader_tessellator : require
uniform __samplerVertexQELX corners;
varying vec4 colour;
void main() {
  colour = vec4(1.0);
  gl_Position = (vertexFetchQELX(corners, gl_VertexIndex.x) + vertexFetchQELX(corners, gl_VertexIndex.y) +
                 vertexFetchQELX(corners, gl_VertexIndex.z)) / 3.0;
})",
       false},
      // The first corner is where the patch has it anyway.
      {"without the first corner", R"(
#extension GL_QELX_vertex_shader_tessellator : require
uniform __samplerVertexQELX corners;
varying vec4 colour;
void main() {
  vec3 w = gl_BarycentricCoord;
  gl_Position = vec4(-1.0, -1.0, 0.0, 1.0) * w.x + vertexFetchQELX(corners, gl_VertexIndex.y) * w.y +
                vertexFetchQELX(corners, gl_VertexIndex.z) * w.z;
  colour = vec4(4.0 * w.y * w.z, 1.0, 0.0, 1.0);
})",
       true},
  };
  const Picture patch = draw(GL_TRIANGLES, kPatch, GL_DISCRETE_QELX, 3, 0);
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GLuint other = GL_PROC(CreateProgram)();
    ASSERT_TRUE(LinkShaders(other, c.shader, kFragmentShader));
    prepare(kPatch, GL_DISCRETE_QELX, 3, 0);
    GL_PROC(UseProgram)(other);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const Picture picture = ReadPicture(kSize, kSize);
    if (c.drawsThePatch) {
      EXPECT_EQ(picture, patch);
    } else {
      EXPECT_TRUE(Shows(picture, [](int, int) { return kBlack; }));
    }
    GL_PROC(UseProgram)(program);
    GL_PROC(DeleteProgram)(other);
  }
}

struct SamplerCase {
  const char* name;
  /// A second vertex shader, compiled on its own, or empty.
  std::string library;
  std::string main;
};

/// Two functions fetch through two samplers, and the function called first reads the sampler that is bound to the
/// second attribute: each sampler keeps its own corners, taken from the attribute that its name is bound to, also
/// when the functions lie in two shaders of the stage.
TEST_P(Tessellation, EachSamplerFetchesItsOwnAttribute) {
  const std::string extension = "#extension GL_QELX_vertex_shader_tessellator : require\n";
  const std::string tintAt = R"(
uniform __samplerVertexQELX tints;
vec4 tintAt(vec3 w) {
  return vertexFetchQELX(tints, gl_VertexIndex.x) * w.x + vertexFetchQELX(tints, gl_VertexIndex.y) * w.y +
         vertexFetchQELX(tints, gl_VertexIndex.z) * w.z;
})";
  const std::string placeAndMain = R"(
uniform __samplerVertexQELX corners;
varying vec4 colour;
vec4 placeAt(vec3 w) {
  return vertexFetchQELX(corners, gl_VertexIndex.x) * w.x + vertexFetchQELX(corners, gl_VertexIndex.y) * w.y +
         vertexFetchQELX(corners, gl_VertexIndex.z) * w.z;
}
void main() {
  vec3 w = gl_BarycentricCoord;
  colour = tintAt(w);
  gl_Position = placeAt(w);
})";
  const SamplerCase cases[] = {
      {"in one shader", "", extension + tintAt + placeAndMain},
      {"in two shaders", extension + tintAt, extension + "vec4 tintAt(vec3 w);" + placeAndMain},
  };
  // Each corner of the patch takes one primary colour, so the colour shows the weights of the corners.
  const float tints[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  for (const SamplerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GLuint other = GL_PROC(CreateProgram)();
    GL_PROC(BindAttribLocation)(other, 0, "corners");
    GL_PROC(BindAttribLocation)(other, 1, "tints");
    if (!c.library.empty()) {
      const GLuint library = GL_PROC(CreateShader)(GL_VERTEX_SHADER);
      const char* text = c.library.c_str();
      GL_PROC(ShaderSource)(library, 1, &text, nullptr);
      GL_PROC(CompileShader)(library);
      GL_PROC(AttachShader)(other, library);
      GL_PROC(DeleteShader)(library);
    }
    ASSERT_TRUE(LinkShaders(other, c.main, kFragmentShader));
    prepare(kPatch, GL_DISCRETE_QELX, 3, 0);
    GL_PROC(VertexAttribPointer)(1, 4, GL_FLOAT, GL_FALSE, 0, tints);
    GL_PROC(EnableVertexAttribArray)(1);
    GL_PROC(UseProgram)(other);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const Picture picture = ReadPicture(kSize, kSize);
    EXPECT_TRUE(Shows(
        picture,
        [&](int x, int y) {
          const Point p = centreOf(x, y);
          const double inside = InsideBy(kPatch, p);
          if (std::abs(inside) < 1) return picture.at(x, y);
          if (inside < 0) return kBlack;
          const float second = static_cast<float>((p.x + 1) / 2), third = static_cast<float>((p.y + 1) / 2);
          return Color{1 - second - third, second, third, 1};
        },
        3.0f / 255));
    GL_PROC(DisableVertexAttribArray)(1);
    GL_PROC(UseProgram)(program);
    GL_PROC(DeleteProgram)(other);
  }
}

INSTANTIATE_TEST_SUITE_P(Gl, Tessellation, testing::ValuesIn(kRenderers), RendererName);

// With no software vertex path to take, the setting leaves tessellated draws to the GPU.
constexpr Renderer kSoftwareVertexPath[] = {{"Gpu", "yolt", true, "<SoftVAP>1</SoftVAP>"}};
INSTANTIATE_TEST_SUITE_P(SoftwareVertexPath, Tessellation, testing::ValuesIn(kSoftwareVertexPath), RendererName);

// A workstation board combines draws, but not those whose patches the tessellator takes from the draw's own vertices.
const std::string kCombiningBoard = WorkstationBoardSettings();
const Renderer kCombiningRenderers[] = {{"Gpu", "yolt", true, kCombiningBoard.c_str()}};
INSTANTIATE_TEST_SUITE_P(CombiningBoard, Tessellation, testing::ValuesIn(kCombiningRenderers), RendererName);

/// A chip of each kind of vertex unit: the later chips and the first of the middle class cut patches up, the others
/// of the middle class do not, though they take the same code.
struct TessellatorChip {
  const char* name;
  const char* adapter;
  bool hasTessellator;
};
constexpr TessellatorChip kTessellatorChips[] = {{"yolt", "yolt", true},
                                                 {"middle", "71:21", true},
                                                 {"middleWithout", "71:0", false},
                                                 {"smallWithout", "75:0", false}};

class TessellatorOffer : public GlTest, public testing::WithParamInterface<TessellatorChip> {
 protected:
  TessellatorOffer() { options.adapter = GetParam().adapter; }
};

/// A shader that requires the tessellator compiles only where the extension string offers it.
TEST_P(TessellatorOffer, ShadersMayRequireItOnlyWhereTheContextOffersIt) {
  const std::string_view extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  EXPECT_EQ(extensions.find("GL_QELX_vertex_shader_tessellator") != extensions.npos, GetParam().hasTessellator);
  const char* text =
      "#extension GL_QELX_vertex_shader_tessellator : require\n"
      "void main() { gl_Position = vec4(gl_BarycentricCoord, 1.0); }";
  const GLuint shader = GL_PROC(CreateShader)(GL_VERTEX_SHADER);
  GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
  GL_PROC(CompileShader)(shader);
  GLint compiled = 0;
  GL_PROC(GetShaderiv)(shader, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled == GL_TRUE, GetParam().hasTessellator);
  GL_PROC(DeleteShader)(shader);
}

INSTANTIATE_TEST_SUITE_P(Chips, TessellatorOffer, testing::ValuesIn(kTessellatorChips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
