// Feedback of polygons that the view volume or the user's clip planes cut: each polygon that the application gives
// comes back as one polygon of the corners that clipping leaves, or as that polygon's edges or corners in the
// unfilled polygon modes. The answers come from clipping the polygon here, in every feedback type.

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

using Floats = std::vector<GLfloat>;
using Vec = std::array<double, 4>;

// Members are filled by position in braces, as Cut and At do, so their order matters.
// GiveFromArrays also points GL straight into an array of these, with sizeof(Corner) as the
// stride. The edge flag belongs to the side that runs from this corner to the next one.
struct Corner {
  Vec position;
  Vec color = {1, 1, 1, 1};
  Vec texture = {0, 0, 0, 1};
  bool edge = true;
};
using Polygon = std::vector<Corner>;

// Works on homogeneous coordinates before the division by w, so a colour or texture coordinate cut
// at t belongs to the position cut at the same t, in perspective too.
Vec Lerp(const Vec& from, const Vec& to, double t) {
  Vec value;
  for (int c = 0; c < 4; ++c) value[c] = from[c] + (to[c] - from[c]) * t;
  return value;
}

// A result of zero or more means the kept side. The plane's last coefficient multiplies w, so {-1,
// 0, 0, 0.1} keeps x <= 0.1 * w rather than x <= 0.1 for a corner whose w is not 1.
double Dot(const Vec& plane, const Vec& position) {
  return plane[0] * position[0] + plane[1] * position[1] + plane[2] * position[2] + plane[3] * position[3];
}

/// One step of cutting a convex polygon by a plane. A corner made where the outline leaves the kept side starts the
/// edge along the plane, which is a boundary; one made where it comes back goes on with the edge that was cut.
Polygon Cut(const Polygon& polygon, const Vec& plane) {
  Polygon kept;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Corner& from = polygon[i];
    // The remainder closes the outline: the last corner's side runs back to the first.
    const Corner& to = polygon[(i + 1) % polygon.size()];
    const double a = Dot(plane, from.position), b = Dot(plane, to.position);
    // A corner exactly on the plane counts as kept. The crossing on the side that starts here is
    // pushed after it, which keeps the result in outline order.
    if (a >= 0) kept.push_back(from);
    if ((a >= 0) == (b >= 0)) continue;
    // The signs of a and b differ here, so the divisor cannot be zero. For a side from x = -0.5 to
    // x = 0.5 and the plane x <= 0.1, a is 0.6 and b is -0.4, so t is 0.6 and the new corner lies
    // at x = 0.1.
    const double t = a / (a - b);
    // With a >= 0 the outline is leaving, so the new corner's side lies along the plane and is
    // drawn even if the side being cut was hidden. Otherwise the rest of the cut side follows and
    // keeps its flag.
    kept.push_back({Lerp(from.position, to.position, t), Lerp(from.color, to.color, t),
                    Lerp(from.texture, to.texture, t), a >= 0 || from.edge});
  }
  return kept;
}

/// The matrices are the identity, so that eye, clip and object coordinates are one.
Polygon Clip(Polygon polygon, const std::vector<Vec>& userPlanes) {
  // The user's planes cut first and the six sides of the view volume after them. The order can
  // change which corner comes first in the result, which Matches allows for.
  std::vector<Vec> planes = userPlanes;
  for (int axis = 0; axis < 3; ++axis)
    for (double sign : {1.0, -1.0}) {
      Vec plane = {0, 0, 0, 1};
      // With w's coefficient at 1, a sign of 1 gives x + w >= 0 and a sign of -1 gives w - x >= 0,
      // and likewise for y and z. Together they are GL's view volume, -w <= x, y, z <= w.
      plane[axis] = sign;
      planes.push_back(plane);
    }
  for (const Vec& plane : planes)
    if (polygon.size() >= 3) polygon = Cut(polygon, plane);
  // Fewer than three corners enclose nothing, so the result is made empty, and callers test for an
  // empty polygon to learn that clipping left nothing.
  return polygon.size() >= 3 ? polygon : Polygon{};
}

/// The fixture's window is 64 x 64 and the depth range 0 to 1.
Vec Window(const Vec& clip) {
  // A clip x of 0.5 with w = 1 gives 48, and a z of 0 gives a depth of 0.5. The fourth value stays
  // the clip w, undivided, because that is what GL_4D_COLOR_TEXTURE reports.
  return {(clip[0] / clip[3] + 1) * 32, (clip[1] / clip[3] + 1) * 32, (clip[2] / clip[3] + 1) / 2, clip[3]};
}

// The shoelace sum in window coordinates, positive for a counter-clockwise outline. Corners (32,
// 32), (48, 32), (32, 48) give -512 + 1280 - 512 = 256, twice the area of 128. The factor of two
// stays, since callers look at the sign alone. An empty polygon gives 0.
double DoubleArea(const Polygon& polygon) {
  double area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vec a = Window(polygon[i].position), b = Window(polygon[(i + 1) % polygon.size()].position);
    area += a[0] * b[1] - b[0] * a[1];
  }
  return area;
}

/// A record of the feedback buffer: its token and its vertices' values.
struct Record {
  GLfloat token;
  std::vector<Floats> vertices;
};

// The colour comes separately from the corner because under flat shading it is the provoking
// vertex's. Values are appended in the order of GL's feedback vertex: x, y, z, w, colour, texture
// coordinates, with those left out that the type lacks.
Floats VertexValues(GLenum type, const Corner& corner, const Vec& color) {
  const Vec window = Window(corner.position);
  Floats values = {float(window[0]), float(window[1])};
  if (type != GL_2D) values.push_back(float(window[2]));
  if (type == GL_4D_COLOR_TEXTURE) values.push_back(float(window[3]));
  if (type == GL_3D_COLOR || type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE)
    for (double c : color) values.push_back(float(c));
  if (type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE)
    for (double c : corner.texture) values.push_back(float(c));
  return values;
}

// Must agree with the number of values that VertexValues appends, or Parse would split the buffer
// at the wrong places: 11 is 3 + 4 + 4. The default stands for GL_4D_COLOR_TEXTURE, with 4 + 4 +
// 4.
size_t VertexSize(GLenum type) {
  switch (type) {
    case GL_2D: return 2;
    case GL_3D: return 3;
    case GL_3D_COLOR: return 7;
    case GL_3D_COLOR_TEXTURE: return 11;
    default: return 12;
  }
}

// Walks the buffer token by token. In GL_2D a triangle takes eight values: the polygon token, a
// count of 3 and three pairs. The {-1} that FeedBack returns on overflow becomes one record
// without vertices, which equals no expected record, so the comparison fails instead of passing by
// accident.
std::vector<Record> Parse(const Floats& buffer, GLenum type) {
  std::vector<Record> records;
  for (size_t at = 0; at < buffer.size();) {
    Record record{buffer[at++], {}};
    size_t count = 1;
    // The count after a polygon token is itself stored as a float. If the buffer ends at the
    // token, the record stays without vertices.
    if (record.token == GL_POLYGON_TOKEN) count = at < buffer.size() ? size_t(buffer[at++]) : 0;
    // Line tokens have no count in the buffer; two vertices always follow.
    if (record.token == GL_LINE_TOKEN || record.token == GL_LINE_RESET_TOKEN) count = 2;
    // Stops before a vertex that the buffer does not hold completely. The record then comes out
    // short, and Same rejects it by its number of vertices.
    for (size_t k = 0; k < count && at + VertexSize(type) <= buffer.size(); ++k, at += VertexSize(type))
      record.vertices.emplace_back(buffer.begin() + at, buffer.begin() + at + VertexSize(type));
    records.push_back(record);
  }
  return records;
}

std::string Print(const std::vector<Record>& records) {
  std::string text;
  char number[32];
  for (const Record& record : records) {
    std::snprintf(number, sizeof number, "%g:", record.token);
    text += number;
    for (const Floats& vertex : record.vertices) {
      text += " (";
      for (float value : vertex) std::snprintf(number, sizeof number, " %g", value), text += number;
      text += " )";
    }
    text += "\n";
  }
  return text;
}

// The tolerance is absolute and the same for pixels, depths, colours and texture coordinates. It
// absorbs the difference between the doubles computed here and GL's floats. Sizes are compared
// first, so indexing `want` stays in range.
bool Near(const Floats& got, const Floats& want) {
  if (got.size() != want.size()) return false;
  for (size_t k = 0; k < got.size(); ++k)
    if (std::abs(got[k] - want[k]) > 2e-3f) return false;
  return true;
}

bool Same(const Record& got, const Record& want) {
  if (got.token != want.token || got.vertices.size() != want.vertices.size()) return false;
  for (size_t k = 0; k < got.vertices.size(); ++k)
    if (!Near(got.vertices[k], want.vertices[k])) return false;
  return true;
}

/// What one polygon gives. Where the outline starts is GL's choice, so the vertices of a filled polygon, and the
/// edges or corners of an unfilled one, may come in any rotation of the order of its outline.
struct Expected {
  // One polygon record when filled; otherwise one line or point record for each corner whose edge
  // flag is set.
  std::vector<Record> records;
  // Set for the unfilled modes, where the order of whole records may turn. In a filled polygon the
  // vertices turn inside its single record, which Matches handles without this flag.
  bool rotates;
};

// Rotating A B C by 1 gives B C A. The direction of the outline is kept, so a polygon fed back in
// reverse order does not match.
Record Rotated(const Record& record, size_t by) {
  Record rotated{record.token, {}};
  for (size_t k = 0; k < record.vertices.size(); ++k)
    rotated.vertices.push_back(record.vertices[(k + by) % record.vertices.size()]);
  return rotated;
}

/// Whether `got` holds each polygon of `want` in turn.
bool Matches(const std::vector<Record>& got, const std::vector<Expected>& want) {
  // Index of the first record not yet matched. Polygons must come in the order they were drawn;
  // turning is allowed within one polygon, not between polygons.
  size_t at = 0;
  for (const Expected& polygon : want) {
    const std::vector<Record>& records = polygon.records;
    // Without this the loops below would index past the end of `got` when records are missing.
    if (at + records.size() > got.size()) return false;
    bool found = false;
    if (records.size() == 1 && records[0].token == GL_POLYGON_TOKEN) {
      // Only a rotation that starts where the polygon given starts can match.
      const std::vector<Floats>& given = got[at].vertices;
      // Comparing the first vertex before building the rotated copy keeps this affordable for the
      // long polygons, where a full copy and comparison for every starting corner would be
      // quadratic in some hundred thousand vertices.
      for (size_t by = 0; by < records[0].vertices.size() && !found; ++by)
        found = !given.empty() && Near(given[0], records[0].vertices[by]) && Same(got[at], Rotated(records[0], by));
    } else {
      // Unfilled: the first edge of a polygon restarts the stipple, whichever edge that is.
      for (size_t by = 0; by < (polygon.rotates ? records.size() : 1) && !found; ++by) {
        // Starts afresh for each rotation; the first record that differs clears it and ends the
        // inner loop.
        found = true;
        for (size_t k = 0; k < records.size() && found; ++k) {
          Record record = records[(k + by) % records.size()];
          // Expect writes GL_LINE_TOKEN for every edge because it cannot know where GL starts.
          // Which edge bears the reset token is settled here, once a rotation is chosen.
          if (record.token == GL_LINE_TOKEN && k == 0) record.token = GL_LINE_RESET_TOKEN;
          found = Same(got[at + k], record);
        }
      }
    }
    if (!found) return false;
    at += records.size();
  }
  // Records left over after the last expected polygon are a failure too. With nothing expected,
  // this demands an empty buffer.
  return at == got.size();
}

// The table of cases fills primitive, corners and planes by position and leaves the rest at its
// defaults, which match GL's initial state. A cull of 0 means that face culling stays off.
struct Scene {
  GLenum primitive = GL_TRIANGLES;
  std::vector<Corner> corners;
  std::vector<Vec> planes;
  GLenum polygonMode = GL_FILL;
  GLenum cull = 0;
  GLenum frontFace = GL_CCW;
  GLenum shadeModel = GL_SMOOTH;
};

/// The polygons of a draw, with the vertex whose colour flat shading gives them all.
std::vector<std::pair<Polygon, Vec>> PolygonsOf(const Scene& scene) {
  const std::vector<Corner>& v = scene.corners;
  std::vector<std::pair<Polygon, Vec>> polygons;
  // GL honours edge flags for separate triangles, quads and polygons alone. In strips every side
  // is a boundary whatever the corner says, so the flag is forced on.
  const auto strip = [](Corner corner) {
    corner.edge = true;
    return corner;
  };
  switch (scene.primitive) {
    case GL_TRIANGLES:
      // Corners left over after the last full triple are ignored, as GL ignores them. The last
      // vertex of a triangle provides its flat colour.
      for (size_t i = 0; i + 3 <= v.size(); i += 3) polygons.push_back({{v[i], v[i + 1], v[i + 2]}, v[i + 2].color});
      break;
    case GL_TRIANGLE_STRIP:
      // Odd triangles swap their first two corners so that all of the strip faces the same way.
      // With four corners, i = 0 gives 0 1 2 and i = 1 gives 2 1 3, and the flat colour comes from
      // corner i + 2 in both.
      for (size_t i = 0; i + 3 <= v.size(); ++i)
        polygons.push_back({i % 2 ? Polygon{strip(v[i + 1]), strip(v[i]), strip(v[i + 2])}
                                  : Polygon{strip(v[i]), strip(v[i + 1]), strip(v[i + 2])},
                            v[i + 2].color});
      break;
    case GL_QUADS:
      for (size_t i = 0; i + 4 <= v.size(); i += 4)
        polygons.push_back({{v[i], v[i + 1], v[i + 2], v[i + 3]}, v[i + 3].color});
      break;
    case GL_QUAD_STRIP:
      // Strip corners come in pairs across the strip, so the outline takes the second pair
      // reversed: six corners give the quads 0 1 3 2 and 2 3 5 4.
      for (size_t i = 0; i + 4 <= v.size(); i += 2)
        polygons.push_back({{strip(v[i]), strip(v[i + 1]), strip(v[i + 3]), strip(v[i + 2])}, v[i + 3].color});
      break;
    // Handles GL_POLYGON, the remaining primitive in use here. Its flat colour is the first
    // vertex's, unlike the other primitives, so at least one corner is required.
    default: polygons.push_back({v, v[0].color}); break;
  }
  return polygons;
}

std::vector<Expected> Expect(const Scene& scene, GLenum type) {
  std::vector<Expected> expected;
  for (const auto& [polygon, provoking] : PolygonsOf(scene)) {
    const Polygon kept = Clip(polygon, scene.planes);
    if (kept.empty()) continue;
    // Zero area counts as counter-clockwise. With a front face of GL_CW, a counter-clockwise
    // outline compares true with false and is therefore a back face.
    const bool front = (DoubleArea(kept) >= 0) == (scene.frontFace == GL_CCW);
    // A cull of 0 equals none of these constants, so nothing is dropped while culling is off.
    if (scene.cull == GL_FRONT_AND_BACK || scene.cull == (front ? GL_FRONT : GL_BACK)) continue;
    // The provoking colour is taken from the polygon before clipping, so it holds even where the
    // provoking corner itself was cut away.
    const auto values = [&](const Corner& corner) {
      return VertexValues(type, corner, scene.shadeModel == GL_FLAT ? provoking : corner.color);
    };
    Expected out{{}, scene.polygonMode != GL_FILL};
    if (scene.polygonMode == GL_FILL) {
      out.records.push_back({GL_POLYGON_TOKEN, {}});
      for (const Corner& corner : kept) out.records[0].vertices.push_back(values(corner));
    }
    for (size_t i = 0; i < kept.size() && scene.polygonMode != GL_FILL; ++i) {
      // The flag governs points as well as lines: in GL_POINT mode a corner that starts a hidden
      // edge gives no point.
      if (!kept[i].edge) continue;
      if (scene.polygonMode == GL_POINT) out.records.push_back({GL_POINT_TOKEN, {values(kept[i])}});
      if (scene.polygonMode == GL_LINE)
        out.records.push_back({GL_LINE_TOKEN, {values(kept[i]), values(kept[(i + 1) % kept.size()])}});
    }
    expected.push_back(out);
  }
  return expected;
}

/// What feedback of this type gives for `draw`.
Floats FeedBack(GLenum type, const std::function<void()>& draw, size_t size = 4096) {
  Floats buffer(size, -7);
  // GL needs the buffer before it enters feedback mode and refuses to change it while there.
  glFeedbackBuffer(GLsizei(buffer.size()), type, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode is what reports how many values were written, and the count is negative
  // if the buffer was too small.
  const GLint count = glRenderMode(GL_RENDER);
  return count < 0 ? Floats{-1} : Floats(buffer.begin(), buffer.begin() + count);
}

void GiveBetweenBeginAndEnd(const Scene& scene) {
  glBegin(scene.primitive);
  for (const Corner& corner : scene.corners) {
    // glVertex takes whatever flag, colour and texture coordinates are current, so these must be
    // set before it for each corner.
    glEdgeFlag(corner.edge);
    glColor4dv(corner.color.data());
    glTexCoord4dv(corner.texture.data());
    glVertex4dv(corner.position.data());
  }
  glEnd();
}

/// Under the scene's clip planes and state, which are undone afterwards.
void InSceneState(const Scene& scene, const std::function<void()>& draw) {
  for (size_t k = 0; k < scene.planes.size(); ++k) {
    // glClipPlane transforms the plane by the inverse of the modelview matrix. With the identity
    // the plane reaches GL just as Clip uses it.
    const double plane[] = {scene.planes[k][0], scene.planes[k][1], scene.planes[k][2], scene.planes[k][3]};
    glClipPlane(GLenum(GL_CLIP_PLANE0 + k), plane);
    glEnable(GLenum(GL_CLIP_PLANE0 + k));
  }
  glPolygonMode(GL_FRONT_AND_BACK, scene.polygonMode);
  // 0 is no valid face for glCullFace, so it is not passed on; culling then stays disabled.
  if (scene.cull) glEnable(GL_CULL_FACE), glCullFace(scene.cull);
  glFrontFace(scene.frontFace);
  glShadeModel(scene.shadeModel);
  draw();
  // The scenes of one test share a GL context, so anything left set would change the next one.
  for (size_t k = 0; k < scene.planes.size(); ++k) glDisable(GLenum(GL_CLIP_PLANE0 + k));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glShadeModel(GL_SMOOTH);
  // Immediate mode leaves the last corner's flag current. The long circle ends with corner 99999,
  // whose flag is false, and that would hide edges in a later draw that sets no flag.
  glEdgeFlag(GL_TRUE);
}

// The state is set before feedback mode is entered and undone after it is left. `give` chooses how
// the corners reach GL, and `size` must grow with the polygon, as the default of 4096 values suits
// the small scenes alone.
Floats FeedBack(const Scene& scene, GLenum type, void (*give)(const Scene&) = GiveBetweenBeginAndEnd,
                size_t size = 4096) {
  Floats got;
  InSceneState(scene, [&] {
    got = FeedBack(
        type, [&] { give(scene); }, size);
  });
  return got;
}

// Texture coordinates follow the position, with z doubled, so a corner cut from an edge has
// texture values that reveal a wrong interpolation.
Corner At(double x, double y, double z = 0, Vec color = {1, 1, 1, 1}, bool edge = true) {
  return {{x, y, z, 1}, color, {x, y, z * 2, 1}, edge};
}

// The alphas differ as well, so a cut between red and green changes all channels but blue.
constexpr Vec kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 0.5}, kBlue = {0, 0, 1, 1}, kGrey = {0.5, 0.5, 0.5, 0.25};
const Vec kLeftPart = {-1, 0, 0, 0.1};   // keeps x <= 0.1
const Vec kLowerPart = {0, -1, 0, 0.3};  // keeps y <= 0.3

struct Case {
  const char* name;
  Scene scene;
};

// In the first case the plane x <= 0.1 cuts two sides and leaves (-0.5, -0.5), (0.1, -0.5), (0.1,
// -0.1), (-0.5, 0.5): one polygon of four corners when filled, four line records when outlined.
// The second corner is 0.6 of the way from red to green, so its colour is (0.4, 0.6, 0, 0.7).
const Case kCases[] = {
    {"a triangle cut by one plane",
     {GL_TRIANGLES, {At(-0.5, -0.5, 0, kRed), At(0.5, -0.5, 0, kGreen), At(-0.5, 0.5, 0, kBlue)}, {kLeftPart}}},
    {"a triangle cut by two planes",
     {GL_TRIANGLES,
      {At(-0.5, -0.5, 0, kRed), At(0.5, -0.5, 0.5, kGreen), At(-0.5, 0.5, -0.5, kBlue)},
      {kLeftPart, kLowerPart}}},
    {"a triangle cut by the near plane",
     {GL_TRIANGLES, {At(-0.5, -0.5, -2, kRed), At(0.5, -0.5, 0.5, kGreen), At(0, 0.5, 0, kBlue)}}},
    {"a triangle behind the far plane and a whole one",
     {GL_TRIANGLES,
      {At(-0.5, -0.5, 1.5), At(0.5, -0.5, 1.5), At(0, 0.5, 1.5), At(-0.5, -0.5, 0, kRed), At(0.5, -0.5, 0, kGreen),
       At(0, 0.5, 0, kBlue)}}},
    {"a clockwise triangle beside a counter-clockwise one, both cut",
     {GL_TRIANGLES,
      {At(-0.9, -0.5, 0, kRed), At(-0.2, 0.5, 0, kGreen), At(0.1, -0.5, 0, kBlue), At(-0.3, -0.5, 0, kGrey),
       At(0.5, -0.5, 0, kGreen), At(0.1, 0.5, 0, kRed)},
      {kLeftPart}}},
    {"a perspective triangle cut by a plane",
     {GL_TRIANGLES,
      {{{-1, -1, 0, 2}, kRed, {0, 0, 0, 1}},
       {{0.5, -0.5, 0.25, 1}, kGreen, {1, 0, 0, 1}},
       {{-0.25, 1.5, 0, 1.5}, kBlue, {0, 1, 0, 2}}},
      {kLeftPart}}},
    {"a quad cut by one plane",
     {GL_QUADS,
      {At(-0.5, -0.5, 0, kRed), At(0.5, -0.5, 0, kGreen), At(0.5, 0.5, 0, kBlue), At(-0.5, 0.5, 0, kGrey)},
      {kLowerPart}}},
    {"a quad cut at a corner by two planes",
     {GL_QUADS,
      {At(-0.5, -0.5, 0, kRed), At(1.5, -0.5, 0.5, kGreen), At(1.5, 0.5, 0, kBlue), At(-0.5, 0.5, -0.5, kGrey)},
      {kLeftPart, {-1, -1, 0, 0.45}}}},
    {"a quad cut by a plane and the right side of the view",
     {GL_QUADS,
      {At(-0.5, -0.5, 0, kRed), At(1.5, -0.5, 0.5, kGreen), At(1.5, 0.5, 0, kBlue), At(-0.5, 0.5, -0.5, kGrey)},
      {{0, -1, 0, 0.25}}}},
    {"a whole quad", {GL_QUADS, {At(-0.5, -0.5), At(0.5, -0.5), At(0.5, 0.5), At(-0.5, 0.5)}}},
    {"a polygon cut by the near plane and a plane",
     {GL_POLYGON,
      {At(-0.6, -0.6, -1.5, kRed), At(0.2, -0.7, -0.5, kGreen), At(0.7, 0, 0.5, kBlue), At(0.3, 0.6, 0, kGrey),
       At(-0.6, 0.4, -0.9, kRed)},
      {kLowerPart}}},
    {"a polygon with a hidden edge, cut",
     {GL_POLYGON,
      {At(-0.5, -0.5, 0, kRed, false), At(0.5, -0.5, 0, kGreen), At(0.5, 0.5, 0, kBlue, false),
       At(-0.5, 0.5, 0, kGrey)},
      {kLeftPart, kLowerPart}}},
    {"a quad strip cut by a plane",
     {GL_QUAD_STRIP,
      {At(-0.5, -0.5, 0, kRed), At(-0.5, 0.5, 0, kGreen), At(0, -0.5, 0, kBlue), At(0, 0.5, 0, kGrey),
       At(0.5, -0.5, 0, kRed), At(0.5, 0.5, 0, kGreen)},
      {{-1, 0, 0, 0.25}}}},
    {"a triangle strip cut by a plane",
     {GL_TRIANGLE_STRIP,
      {At(-0.5, -0.5, 0, kRed), At(-0.5, 0.5, 0, kGreen), At(0.5, -0.5, 0, kBlue), At(0.5, 0.5, 0, kGrey)},
      {{0, -1, 0, 0.2}}}},
};

/// The variations of state that each scene is fed back under.
struct Variation {
  const char* name;
  GLenum polygonMode = GL_FILL;
  GLenum cull = 0;
  GLenum frontFace = GL_CCW;
  GLenum shadeModel = GL_SMOOTH;
};

// Calling clockwise the front turns the counter-clockwise scenes into back faces, which culling
// then removes, so an empty buffer is the right answer for them. The clockwise triangle among the
// cases is the one that must remain.
constexpr Variation kVariations[] = {
    {"filled"},
    {"outlined", GL_LINE},
    {"as points", GL_POINT},
    {"culled at the back", GL_FILL, GL_BACK},
    {"clockwise, culled at the back", GL_LINE, GL_BACK, GL_CW},
    {"culled at the front", GL_FILL, GL_FRONT},
    {"flat shaded", GL_FILL, 0, GL_CCW, GL_FLAT},
    {"flat shaded and outlined", GL_LINE, 0, GL_CCW, GL_FLAT},
};

constexpr GLenum kTypes[] = {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE};

using FeedbackPolygons = GlTest;

// Runs 14 scenes under 8 variations in 5 feedback types, 560 comparisons in one test. The failure
// message therefore names all three.
TEST_F(FeedbackPolygons, AClippedPolygonIsOnePolygonOfTheCornersThatClippingLeaves) {
  for (const Case& c : kCases)
    for (const Variation& variation : kVariations)
      for (GLenum type : kTypes) {
        Scene scene = c.scene;
        scene.polygonMode = variation.polygonMode;
        scene.cull = variation.cull;
        scene.frontFace = variation.frontFace;
        scene.shadeModel = variation.shadeModel;
        const std::vector<Record> got = Parse(FeedBack(scene, type), type);
        const std::vector<Expected> want = Expect(scene, type);
        // Flattened for the message alone. Its edges print with GL_LINE_TOKEN throughout, since
        // Matches places the reset token while comparing.
        std::vector<Record> wanted;
        for (const Expected& polygon : want)
          wanted.insert(wanted.end(), polygon.records.begin(), polygon.records.end());
        EXPECT_TRUE(Matches(got, want)) << c.name << ", " << variation.name << ", feedback type 0x" << std::hex << type
                                        << "\ngot:\n"
                                        << Print(got) << "want (in some rotation):\n"
                                        << Print(wanted);
      }
  // GL keeps an error until it is read, so one check at the end covers every draw above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

/// Window x or y of a coordinate under the identity matrices.
float W(float c) { return (c + 1) * 32; }

/// The records besides polygons, and what lighting and the raster position give them, against GL's rules.
TEST_F(FeedbackPolygons, OtherRecordsCarryWhatGlGivesThem) {
  // Vertices given by x and y have z = 0, which is why the depths expected of these draws are 0.5.
  const auto lines = [](GLenum mode, std::initializer_list<std::pair<float, float>> points) {
    glBegin(mode);
    for (const auto& [x, y] : points) glVertex2f(x, y);
    glEnd();
  };
  // Static, so the lambdas below that capture nothing can still name it. Two by two RGBA pixels of
  // one byte a channel need just these 16 bytes.
  static const GLubyte kPixels[16] = {};
  const float kOne[] = {1, 1, 1, 1}, kNone[] = {0, 0, 0, 1}, kFront[] = {1, 0, 0, 1}, kBack[] = {0, 0, 1, 1};
  // The expected values are the raw buffer, compared in place: unlike Matches, these rows allow no
  // other starting corner.
  struct Row {
    const char* name;
    GLenum type;
    std::function<void()> draw;
    Floats want;
  };
  const Row rows[] = {
      {"a draw of pixels gives the raster position with its colour and texture coordinates",
       GL_3D_COLOR_TEXTURE,
       [] {
         // glRasterPos takes the current colour and texture coordinates at the moment of the call,
         // so both are set before it. The z of 0.5 becomes the depth (0.5 + 1) / 2 = 0.75.
         glColor4f(0.25f, 0.5f, 0.75f, 1), glTexCoord4f(1, 2, 3, 4), glRasterPos3f(0, 0, 0.5f);
         glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kPixels);
       },
       {GL_DRAW_PIXEL_TOKEN, 32, 32, 0.75f, 0.25f, 0.5f, 0.75f, 1, 1, 2, 3, 4}},
      {"the raster position's colour is clamped as a vertex's is, after glRasterPos and glWindowPos",
       GL_3D_COLOR,
       [] {
         // A bitmap of no size draws nothing yet still records the raster position, which makes it
         // a cheap probe. The colour (2, -1, 0.5, 1.5) must come back as (1, 0, 0.5, 1).
         glColor4f(2, -1, 0.5f, 1.5f), glRasterPos2f(0, 0), glBitmap(0, 0, 0, 0, 0, 0, nullptr);
         // glWindowPos sets window coordinates directly, so 10 and 12 come back untransformed,
         // with depth 0. White is restored at the end for the rows that follow.
         GL_PROC(WindowPos2f)(10, 12), glBitmap(0, 0, 0, 0, 0, 0, nullptr), glColor4f(1, 1, 1, 1);
       },
       {GL_BITMAP_TOKEN, 32, 32, 0.5f, 1, 0, 0.5f, 1, GL_BITMAP_TOKEN, 10, 12, 0, 1, 0, 0.5f, 1}},
      {"pixels at a raster position outside the view give nothing, a pass-through still does",
       GL_2D,
       [] {
         // A raster position that is clipped becomes invalid, and pixel draws, bitmaps and copies
         // are then dropped. glPassThrough does not depend on it.
         glRasterPos2f(3, 3), glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kPixels);
         glBitmap(0, 0, 0, 0, 1, 1, nullptr), glCopyPixels(0, 0, 1, 1, GL_COLOR), glPassThrough(2);
       },
       {GL_PASS_THROUGH_TOKEN, 2}},
      {"wide and smooth lines and points give their vertices",
       GL_2D,
       [&] {
         // Width and smoothing affect rasterization, which feedback replaces, so the vertices must
         // come back unwidened: 0.5 gives 48 and 0.25 gives 40.
         glLineWidth(5), glPointSize(7), glEnable(GL_LINE_SMOOTH), glEnable(GL_POINT_SMOOTH);
         lines(GL_LINES, {{0, 0}, {0.5f, 0}}), lines(GL_POINTS, {{0.25f, 0.25f}});
         glLineWidth(1), glPointSize(1), glDisable(GL_LINE_SMOOTH), glDisable(GL_POINT_SMOOTH);
       },
       {GL_LINE_RESET_TOKEN, 32, 32, 48, 32, GL_POINT_TOKEN, 40, 40}},
      {"the stipple restarts at each separate line and each strip or loop",
       GL_2D,
       [&] {
         glEnable(GL_LINE_STIPPLE), glLineStipple(2, 0xF0F0);
         // Two separate lines give two reset tokens. The loop below gives one reset and two plain
         // lines, the last returning to its start; the strip gives one reset and one plain line.
         lines(GL_LINES, {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}});
         lines(GL_LINE_LOOP, {{0, 0}, {0.5f, 0}, {0, 0.5f}});
         lines(GL_LINE_STRIP, {{0, 0}, {0.5f, 0}, {0, 0.5f}});
         glDisable(GL_LINE_STIPPLE);
       },
       {GL_LINE_RESET_TOKEN, 32, 32, 48, 32, GL_LINE_RESET_TOKEN, 32, 48, 48, 48, GL_LINE_RESET_TOKEN, 32, 32, 48, 32,
        GL_LINE_TOKEN,       48, 32, 32, 48, GL_LINE_TOKEN,       32, 48, 32, 32, GL_LINE_RESET_TOKEN, 32, 32, 48, 32,
        GL_LINE_TOKEN,       48, 32, 32, 48}},
      {"the back of a lit two-sided quad cut by the view's left side takes the back colour, front and outlined",
       GL_3D_COLOR,
       [&] {
         // No light is enabled, so the colour is the material's ambient times the model's ambient
         // of one: red for the front, blue for the back. Alpha comes from the diffuse material,
         // which is why that is set to black with an alpha of 1.
         glEnable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1), glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kOne);
         glMaterialfv(GL_FRONT, GL_AMBIENT, kFront), glMaterialfv(GL_BACK, GL_AMBIENT, kBack);
         glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kNone), glPolygonMode(GL_BACK, GL_LINE);
         // The first quad is clockwise, a back face, and comes out as five lines; the second has
         // the same corners reversed and comes out filled. The side x = -1 cuts the edge from (-2,
         // 0) to (0, 0.5) halfway, at y = 0.25, and the edge from (0.5, -0.5) to (-2, 0) at t =
         // 0.6, where y is -0.2.
         lines(GL_QUADS, {{-2, 0}, {0, 0.5f}, {0.5f, 0}, {0.5f, -0.5f}, {-2, 0}, {0.5f, -0.5f}, {0.5f, 0}, {0, 0.5f}});
         glDisable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0), glPolygonMode(GL_BACK, GL_FILL);
       },
       {GL_LINE_RESET_TOKEN,
        0,
        W(0.25f),
        0.5f,
        0,
        0,
        1,
        1,
        32,
        48,
        0.5f,
        0,
        0,
        1,
        1,
        GL_LINE_TOKEN,
        32,
        48,
        0.5f,
        0,
        0,
        1,
        1,
        48,
        32,
        0.5f,
        0,
        0,
        1,
        1,
        GL_LINE_TOKEN,
        48,
        32,
        0.5f,
        0,
        0,
        1,
        1,
        48,
        16,
        0.5f,
        0,
        0,
        1,
        1,
        GL_LINE_TOKEN,
        48,
        16,
        0.5f,
        0,
        0,
        1,
        1,
        0,
        W(-0.2f),
        0.5f,
        0,
        0,
        1,
        1,
        GL_LINE_TOKEN,
        0,
        W(-0.2f),
        0.5f,
        0,
        0,
        1,
        1,
        0,
        W(0.25f),
        0.5f,
        0,
        0,
        1,
        1,
        GL_POLYGON_TOKEN,
        5,
        0,
        W(-0.2f),
        0.5f,
        1,
        0,
        0,
        1,
        48,
        16,
        0.5f,
        1,
        0,
        0,
        1,
        48,
        32,
        0.5f,
        1,
        0,
        0,
        1,
        32,
        48,
        0.5f,
        1,
        0,
        0,
        1,
        0,
        W(0.25f),
        0.5f,
        1,
        0,
        0,
        1}},
      {"texture coordinates that texgen and the texture matrix make are cut with the line",
       GL_3D_COLOR_TEXTURE,
       [&] {
         const float plane[] = {1, 0, 0, 0};
         // Texgen makes s equal to x, and the texture matrix then doubles s, t and r. The line's
         // ends have s = -6 and s = 1, and the cut at x = -1 lies 4/7 of the way along, so s is -6
         // + 7 * 4/7 = -2 there.
         glMatrixMode(GL_TEXTURE), glScalef(2, 2, 2), glMatrixMode(GL_MODELVIEW);
         glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR), glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
         glEnable(GL_TEXTURE_GEN_S), glColor4f(1, 1, 1, 1), glTexCoord4f(0, 1, 0, 1);
         lines(GL_LINES, {{-3, 0}, {0.5f, 0}});
         // The matrix mode must end at GL_MODELVIEW, or later matrix calls would change the
         // texture matrix.
         glDisable(GL_TEXTURE_GEN_S), glMatrixMode(GL_TEXTURE), glLoadIdentity(), glMatrixMode(GL_MODELVIEW);
       },
       {GL_LINE_RESET_TOKEN, 0, 32, 0.5f, 1, 1, 1, 1, -2, 2, 0, 1, 48, 32, 0.5f, 1, 1, 1, 1, 1, 2, 0, 1}},
  };
  // The rows run in order in one context, so each row's lambda has to undo the modes it switches
  // on.
  for (const Row& row : rows) {
    const Floats got = FeedBack(row.type, row.draw);
    bool same = got.size() == row.want.size();
    for (size_t k = 0; same && k < got.size(); ++k) same = std::abs(got[k] - row.want[k]) <= 2e-3f;
    std::string text;
    for (float value : got) text += std::to_string(value) + " ";
    EXPECT_TRUE(same) << row.name << "\ngot " << text;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

/// The scene's corners from client arrays, drawn in order or through indices.
template <bool Indexed>
void GiveFromArrays(const Scene& scene) {
  // Edge flags need an array of their own, since Corner holds a C++ bool and GL reads GLboolean.
  // It is tightly packed, hence the stride of 0 below.
  std::vector<GLboolean> edges;
  std::vector<GLuint> indices;
  for (const Corner& corner : scene.corners) {
    edges.push_back(corner.edge ? GL_TRUE : GL_FALSE);
    // The size before the push is the new index, giving 0, 1, 2 and so on, so the indexed draw
    // visits the corners in the same order as the plain one.
    indices.push_back(GLuint(indices.size()));
  }
  const GLsizei stride = sizeof(Corner);
  // The pointers lead into the scene's own corners, which must not be empty. GL reads client
  // memory during the draw call, so the scene and the local vectors need to live until then.
  glVertexPointer(4, GL_DOUBLE, stride, scene.corners[0].position.data());
  glColorPointer(4, GL_DOUBLE, stride, scene.corners[0].color.data());
  glTexCoordPointer(4, GL_DOUBLE, stride, scene.corners[0].texture.data());
  glEdgeFlagPointer(0, edges.data());
  for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
    glEnableClientState(array);
  if (Indexed) {
    glDrawElements(scene.primitive, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
  } else {
    glDrawArrays(scene.primitive, 0, GLsizei(scene.corners.size()));
  }
  // Turned off again because `edges` and `indices` die on return, and a later draw from arrays
  // must not read through a stale pointer.
  for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
    glDisableClientState(array);
}

void GiveFromList(const Scene& scene) {
  const GLuint list = glGenLists(1);
  // GL_COMPILE records without executing, so the polygon reaches the feedback buffer once, by
  // glCallList, and not a second time while the list is being built.
  glNewList(list, GL_COMPILE);
  GiveBetweenBeginAndEnd(scene);
  glEndList();
  glCallList(list);
  glDeleteLists(list, 1);
}

struct Way {
  const char* name;
  void (*give)(const Scene&);
};

constexpr Way kWays[] = {
    {"glBegin", GiveBetweenBeginAndEnd},
    {"glDrawArrays", GiveFromArrays<false>},
    {"glDrawElements", GiveFromArrays<true>},
    {"a display list", GiveFromList},
};

// Polygons of far more vertices than one draw of the device takes.

/// A circle that the right side of the view cuts.
Case LongCircle() {
  constexpr size_t kVertices = 100000;
  Scene circle{GL_POLYGON};
  for (size_t k = 0; k < kVertices; ++k) {
    // The circle has its centre at x = 0.4 and a radius of 0.8, so it reaches x = 1.2 and the side
    // x = 1 cuts it. The other sides of the view leave it alone.
    const double angle = 2 * M_PI * double(k) / kVertices, x = 0.4 + 0.8 * std::cos(angle);
    const double y = 0.8 * std::sin(angle);
    // The colour changes steadily around the outline, and every third corner starts a hidden edge,
    // so a piece that is lost, repeated or out of order shows up in the values.
    circle.corners.push_back(
        At(x, y, 0.3 * x - 0.2 * y, {double(k) / kVertices, 0.5, 1 - double(k) / kVertices, 1}, k % 3 != 0));
  }
  return {"a long circle cut by the right side of the view", circle};
}

/// A clockwise square whose first side comes in so many vertices that the first piece that the driver could draw of
/// it is a line with no area, which faces the way that the whole does not.
Case LongSquare() {
  Scene square{GL_POLYGON};
  constexpr size_t kFirstSide = 80000;
  for (size_t k = 0; k < kFirstSide; ++k) {
    // Runs from x = 0.5 towards -0.5 without reaching it; the corner at -0.5 is the first one that
    // the loop below adds. Going left along the bottom and then up makes the square clockwise.
    const double x = 0.5 - double(k) / kFirstSide;
    square.corners.push_back(At(x, -0.5, 0.4 * x + 0.1, kRed));
  }
  for (const auto& [x, y] : {std::pair{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}})
    square.corners.push_back(At(x, y, 0.4 * x + 0.1 + 0.3 * y, kBlue));
  return {"a long clockwise square whose first side comes in many vertices", square};
}

// The tests take an index into this table as their parameter and derive their names from its
// strings, so two entries must not reduce to the same name.
constexpr Variation kLongVariations[] = {
    {"filled"},
    {"outlined", GL_LINE},
    {"culled at the back", GL_FILL, GL_BACK},
    {"outlined, culled at the back", GL_LINE, GL_BACK},
    {"clockwise, culled at the back", GL_FILL, GL_BACK, GL_CW},
    {"clockwise, outlined, culled at the back", GL_LINE, GL_BACK, GL_CW},
    {"flat shaded and outlined", GL_LINE, 0, GL_CCW, GL_FLAT},
};

Scene Varied(Scene scene, const Variation& variation) {
  scene.polygonMode = variation.polygonMode;
  scene.cull = variation.cull;
  scene.frontFace = variation.frontFace;
  scene.shadeModel = variation.shadeModel;
  return scene;
}

/// The long polygons, made once for all the tests that take them: 0 is the circle, 1 the square.
const Case& LongPolygon(int which) {
  // Built on the first call and kept until the program ends, so the references handed out stay
  // valid.
  static const Case kCircle = LongCircle(), kSquare = LongSquare();
  return which == 0 ? kCircle : kSquare;
}

// The parameter is a pair of indices: the long polygon, then the entry of kLongVariations.
class LongFeedbackPolygons : public GlTest, public testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  const Case& LongCase() const { return LongPolygon(std::get<0>(GetParam())); }
};

/// However many pieces the driver draws a polygon in, feedback gives it as one polygon, clipped as one, or as the
/// sides of that one polygon; its facing is the whole polygon's.
TEST_P(LongFeedbackPolygons, ALongPolygonIsFedBackAsOnePolygon) {
  const Case& c = LongCase();
  const Variation& variation = kLongVariations[std::get<1>(GetParam())];
  const Scene scene = Varied(c.scene, variation);
  for (GLenum type : {GL_3D_COLOR, GL_4D_COLOR_TEXTURE}) {
    // Worked out once per type, because all ways of giving the corners must lead to the same
    // answer.
    const std::vector<Expected> want = Expect(scene, type);
    for (const Way& way : kWays) {
      // The largest output is an outline in GL_4D_COLOR_TEXTURE, where each side takes a token and
      // two vertices of 12 values, 25 in all. 26 per corner leaves room for that.
      const std::vector<Record> got = Parse(FeedBack(scene, type, way.give, 26 * scene.corners.size()), type);
      size_t polygons = 0, lines = 0;
      for (const Record& record : got) (record.token == GL_POLYGON_TOKEN ? polygons : lines) += 1;
      EXPECT_TRUE(Matches(got, want)) << c.name << ", " << variation.name << ", by " << way.name << ", feedback type 0x"
                                      << std::hex << type << ": " << std::dec << polygons << " polygons and " << lines
                                      << " other records, where GL gives "
                                      << (want.empty() ? 0 : want[0].records.size()) << " records";
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

/// The hit of a long polygon: none where the whole polygon is culled, otherwise one whose depths are the least and
/// the greatest of the polygon as clipping leaves it.
class LongFeedbackPolygonsInSelection : public GlTest, public testing::WithParamInterface<int> {};

TEST_P(LongFeedbackPolygonsInSelection, ALongPolygonMakesTheHitOfOnePolygon) {
  const Case& c = LongPolygon(0);
  const Variation& variation = kLongVariations[GetParam()];
  const Scene scene = Varied(c.scene, variation);
  // Stays empty when the polygon is culled, which then stands for no hit at all.
  std::vector<GLuint> want;
  for (const auto& [polygon, provoking] : PolygonsOf(scene)) {
    const Polygon kept = Clip(polygon, scene.planes);
    const bool front = (DoubleArea(kept) >= 0) == (scene.frontFace == GL_CCW);
    if (kept.empty() || scene.cull == (front ? GL_FRONT : GL_BACK)) continue;
    // Starts at the opposite ends of the depth range, so the first corner replaces both.
    double least = 1, greatest = 0;
    for (const Corner& corner : kept) {
      least = std::min(least, Window(corner.position)[2]);
      greatest = std::max(greatest, Window(corner.position)[2]);
    }
    // Selection reports depths scaled to the full range of a 32-bit unsigned integer. A float
    // could not hold such values exactly, hence the double.
    const auto depth = [](double z) { return GLuint(std::lround(z * 4294967295.0)); };
    // The layout of a hit record: the number of names on the stack, the least depth, the greatest
    // depth, then the names, here the single 7 pushed below.
    want = {1, depth(least), depth(greatest), 7};
  }
  for (const Way& way : kWays) {
    std::vector<GLuint> buffer(64, 0);
    GLint hits = 0;
    InSceneState(scene, [&] {
      glSelectBuffer(GLsizei(buffer.size()), buffer.data());
      glRenderMode(GL_SELECT);
      // GL ignores name stack calls outside selection mode, so these come after
      // glRenderMode(GL_SELECT). glPushName needs the stack that glInitNames empties.
      glInitNames();
      glPushName(7);
      way.give(scene);
      hits = glRenderMode(GL_RENDER);
    });
    // With one name a hit takes four values. No hits, or the negative count that reports an
    // overflow, give an empty list.
    const std::vector<GLuint> got(buffer.begin(), buffer.begin() + (hits > 0 ? 4 * hits : 0));
    bool same = got.size() == want.size();
    // The depths at 1 and 2 may differ by 1e-5 of the range, about 42950 steps; the name count and
    // the name must be exact. Converting to double first keeps the unsigned difference from
    // wrapping.
    for (size_t k = 0; same && k < got.size(); ++k)
      same = std::abs(double(got[k]) - double(want[k])) <= (k == 1 || k == 2 ? 4294967295.0 * 1e-5 : 0);
    EXPECT_TRUE(same) << c.name << ", " << variation.name << ", by " << way.name << ": " << hits << " hits"
                      << (got.size() >= 4 ? ", depths " + std::to_string(got[1]) + " to " + std::to_string(got[2])
                                          : std::string())
                      << ", where GL gives " << want.size() / 4 << " hits"
                      << (want.size() >= 4 ? ", depths " + std::to_string(want[1]) + " to " + std::to_string(want[2])
                                           : std::string());
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

/// A variation's name as a test's: "clockwise, outlined, culled at the back" is ClockwiseOutlinedCulledAtTheBack.
std::string TestName(const char* text) {
  std::string name;
  bool upper = true;
  for (; *text; ++text) {
    // std::isalnum is undefined for negative values, which a plain char can hold.
    const unsigned char c = static_cast<unsigned char>(*text);
    // Test names may not hold spaces or commas, so those are dropped and the next letter is raised
    // to mark where a word begins.
    if (!std::isalnum(c)) {
      upper = true;
    } else {
      name += upper ? char(std::toupper(c)) : char(c);
      upper = false;
    }
  }
  return name;
}

// Each of the two polygons meets each of the seven variations, 14 tests, with names such as
// Square_ClockwiseCulledAtTheBack.
INSTANTIATE_TEST_SUITE_P(, LongFeedbackPolygons,
                         testing::Combine(testing::Values(0, 1), testing::Range(0, int(std::size(kLongVariations)))),
                         [](const auto& info) {
                           return (std::get<0>(info.param) == 0 ? "Circle_" : "Square_") +
                                  TestName(kLongVariations[std::get<1>(info.param)].name);
                         });
INSTANTIATE_TEST_SUITE_P(, LongFeedbackPolygonsInSelection, testing::Range(0, int(std::size(kLongVariations))),
                         [](const auto& info) { return "Circle_" + TestName(kLongVariations[info.param].name); });

TEST_F(FeedbackPolygons, TheRasterColorIsClampedUnlessVertexColorsAreNot) {
  // Sets the raster position anew on each call, so the second reading is made under the changed
  // clamping and does not return the colour stored by the first.
  const auto rasterColor = [] {
    GLfloat color[4];
    glColor4f(2, -1, 0.5f, 1.5f), glRasterPos2f(0, 0), glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
    return std::vector<GLfloat>(color, color + 4);
  };
  EXPECT_EQ(rasterColor(), (std::vector<GLfloat>{1, 0, 0.5f, 1}));
  GL_PROC(ClampColor)(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
  EXPECT_EQ(rasterColor(), (std::vector<GLfloat>{2, -1, 0.5f, 1.5f}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vek::test
