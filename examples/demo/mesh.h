#pragma once

#include <vector>

#include "vector.h"
#include "vek/gl.h"

/// In the layout of GL_T2F_N3F_V3F.
struct Vertex {
  float s, t;
  Vector normal;
  Vector position;
};

/// Indexed triangles, counter-clockwise from outside.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<GLushort> indices;
};

Mesh MakeSphere();
Mesh MakeCube();
Mesh MakeKnot();

/// Records the mesh vertex by vertex, and returns the list's name.
GLuint CompileDisplayList(const Mesh& mesh);

/// A mesh in buffer objects.
class BufferedMesh {
 public:
  explicit BufferedMesh(const Mesh& mesh);
  void draw() const;

 private:
  GLuint buffers_[2] = {};
  GLsizei indexCount_;
};
