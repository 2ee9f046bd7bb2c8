// The two workstation draw commands. Both draw at once.
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

/// The position, the normal and the first texture coordinates each have an index list of their own; an array without
/// one follows the position's. The texture coordinates lie one component further apart than their array says.
void DrawElementsTRNCore(DriverContext& context, GLenum mode, GLsizei count, const GLuint* positionIndices,
                         const GLuint* normalIndices, const GLuint* texCoordIndices);

/// Draws the marked edges of the triangles that culling keeps. A triangle is four words: three indices into `vertices`,
/// of three floats each, and flags. The client arrays play no part.
void DrawWireTrianglesTRNCore(DriverContext& context, GLsizei triangleCount, const void* triangles, GLsizei vertexCount,
                              const GLfloat* vertices);

}  // namespace vek::gl
