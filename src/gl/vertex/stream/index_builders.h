// The index lists that make one draw of several. Each writer takes `vertexAt(k)`, the number of a draw's k-th vertex,
// and returns the end of what it wrote. Winding and the last vertex, which gives a flat primitive its colour, are kept.
#pragma once

#include <cstdint>

#include "gl/vertex/primitive_modes.h"

namespace vek::gl {

/// The most indices that `WriteStripJoin` writes.
inline constexpr uint32_t kMaxJoinIndices = 3;

/// Whether `WriteAsList` knows the mode.
constexpr bool HasListForm(GLenum mode) { return mode >= GL_LINES && mode <= GL_QUADS; }
constexpr GLenum ListFormOf(GLenum mode) { return mode <= GL_LINE_STRIP ? GL_LINES : GL_TRIANGLES; }

constexpr uint32_t ListIndexCount(GLenum mode, uint32_t count) {
  switch (mode) {
    case GL_LINE_LOOP: return 2 * count;
    case GL_LINE_STRIP: return 2 * (count - 1);
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return 3 * (count - 2);
    case GL_QUADS: return count / 4 * 6;
    default: return count;
  }
}

template <class Index, class VertexAt, class... Positions>
Index* WriteVertices(Index* out, VertexAt vertexAt, Positions... positions) {
  ((*out++ = static_cast<Index>(vertexAt(positions))), ...);
  return out;
}

template <class Index, class VertexAt>
Index* WriteInOrder(Index* out, uint32_t count, VertexAt vertexAt) {
  for (uint32_t k = 0; k < count; ++k) out[k] = static_cast<Index>(vertexAt(k));
  return out + count;
}

/// Writes the draw as GL_LINES or GL_TRIANGLES.
template <class Index, class VertexAt>
Index* WriteAsList(Index* out, GLenum mode, uint32_t count, VertexAt vertexAt) {
  switch (mode) {
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
      for (uint32_t k = 1; k < count; ++k) out = WriteVertices(out, vertexAt, k - 1, k);
      return mode == GL_LINE_LOOP ? WriteVertices(out, vertexAt, count - 1, 0u) : out;
    case GL_TRIANGLE_STRIP:
      for (uint32_t k = 2; k < count; ++k) out = WriteVertices(out, vertexAt, k - 2 + k % 2, k - 1 - k % 2, k);
      return out;
    case GL_TRIANGLE_FAN:
      for (uint32_t k = 2; k < count; ++k) out = WriteVertices(out, vertexAt, 0u, k - 1, k);
      return out;
    case GL_QUADS:
      for (uint32_t k = 0; k < count; k += 4) out = WriteVertices(out, vertexAt, k, k + 1, k + 3, k + 1, k + 2, k + 3);
      return out;
    default: return WriteInOrder(out, count, vertexAt);
  }
}

/// Cuts each quad along the diagonal from its first vertex. Flat shading then colours the halves differently.
template <class Index, class VertexAt>
Index* WriteQuadsAsFans(Index* out, uint32_t count, VertexAt vertexAt) {
  for (uint32_t k = 0; k < count; k += 4) out = WriteVertices(out, vertexAt, k, k + 1, k + 2, k, k + 2, k + 3);
  return out;
}

/// Writes the triangles without area that lead from the strip of `written` indices that ends at `out` to one that
/// starts with `next`, at an even position.
template <class Index>
Index* WriteStripJoin(Index* out, uint32_t written, uint32_t next) {
  const Index last = out[-1];
  for (uint32_t k = 0; k <= written % 2; ++k) *out++ = last;
  *out++ = static_cast<Index>(next);
  return out;
}

}  // namespace vek::gl
