/*
 * Generates the scene's shapes as indexed triangles and hands them to GL in two ways. AddGrid
 * bends a flat grid through a function of (s, t), and the sphere, cube and knot are all made with
 * it. A mesh is then either replayed into a display list or copied into buffer objects, so it can
 * be dropped afterwards.
 */
#include "mesh.h"

#include <numbers>

#include "extensions.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

/// Adds a grid of quads whose corners `surface` (s, t) gives, with s and t from 0 to 1.
template <class Surface>
void AddGrid(Mesh& mesh, int columns, int rows, Surface surface) {
  // Indices count on from the vertices already there, so grids can be appended: the cube's second
  // face starts at 4.
  const int first = static_cast<int>(mesh.vertices.size());
  for (int row = 0; row <= rows; ++row)
    for (int column = 0; column <= columns; ++column)
      mesh.vertices.push_back(surface(static_cast<float>(column) / columns, static_cast<float>(row) / rows));

  const int above = columns + 1;
  // The triangles are counter-clockwise if s runs right and t up as seen from outside. Indices
  // have 16 bits; the largest grid here, the knot, has 161 * 21 = 3381 vertices.
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      for (const int corner : {0, 1, above + 1, 0, above + 1, above})
        mesh.indices.push_back(static_cast<GLushort>(first + row * above + column + corner));
}

/// A trefoil.
Vector KnotCurve(float s) {
  const float angle = 2 * kPi * s;
  // While s goes from 0 to 1, the curve circles the z axis twice and its radius swings three times
  // between 0.4 and 1.
  const float radius = 0.7f + 0.3f * std::cos(3 * angle);
  return {radius * std::cos(2 * angle), radius * std::sin(2 * angle), 0.35f * std::sin(3 * angle)};
}

}  // namespace

Mesh MakeSphere() {
  Mesh mesh;
  AddGrid(mesh, 48, 24, [](float s, float t) {
    const float radius = std::sin(kPi * t);
    const Vector point{radius * std::sin(2 * kPi * s), -std::cos(kPi * t), radius * std::cos(2 * kPi * s)};
    return Vertex{s, t, point, point};
  });
  return mesh;
}

Mesh MakeCube() {
  Mesh mesh;
  for (const Vector axis : {Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}}) {
    for (const Vector normal : {axis, axis * -1}) {
      // Shifting the components gives a perpendicular: (1, 0, 0) yields up (0, 1, 0). As right
      // comes from the normal, it flips on the opposite face and keeps the winding outward.
      const Vector up{axis.z, axis.x, axis.y};
      const Vector right = Cross(up, normal);
      AddGrid(mesh, 1, 1, [&](float s, float t) {
        return Vertex{s, t, normal, normal + right * (2 * s - 1) + up * (2 * t - 1)};
      });
    }
  }
  return mesh;
}

Mesh MakeKnot() {
  Mesh mesh;
  AddGrid(mesh, 160, 20, [](float s, float t) {
    const Vector centre = KnotCurve(s);
    // A short step approximates the tangent; at s = 1 it runs past the end, which works because
    // the curve is periodic.
    const Vector along = Normalized(KnotCurve(s + 0.001f) - centre);
    const Vector side = Normalized(Cross(along, {0, 0, 1}));
    const Vector normal = side * std::cos(2 * kPi * t) + Cross(side, along) * std::sin(2 * kPi * t);
    return Vertex{s, t, normal, centre + normal * 0.2f};
  });
  return mesh;
}

GLuint CompileDisplayList(const Mesh& mesh) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (const GLushort index : mesh.indices) {
    const auto& [s, t, normal, position] = mesh.vertices[index];
    // glVertex3f emits a vertex with the current texture coordinates and normal, so these are set
    // before it.
    glTexCoord2f(s, t);
    glNormal3f(normal.x, normal.y, normal.z);
    glVertex3f(position.x, position.y, position.z);
  }
  glEnd();
  glEndList();
  return list;
}

BufferedMesh::BufferedMesh(const Mesh& mesh) : indexCount_(static_cast<GLsizei>(mesh.indices.size())) {
  glGenBuffers(2, buffers_);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glBufferData(GL_ARRAY_BUFFER, mesh.vertices.size() * sizeof(Vertex), mesh.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, mesh.indices.size() * sizeof(GLushort), mesh.indices.data(), GL_STATIC_DRAW);
}

void BufferedMesh::draw() const {
  // This saves the array state together with both buffer bindings, and the pop restores them.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
  // With a buffer bound, the null pointer means offset 0. The binding is captured here, so it must
  // come earlier.
  glInterleavedArrays(GL_T2F_N3F_V3F, 0, nullptr);
  glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
  glPopClientAttrib();
}
