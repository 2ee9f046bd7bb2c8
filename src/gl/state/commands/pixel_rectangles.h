#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void ReadPixelsCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* pixels);
void DrawPixelsCore(GLStateRecord& state, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    const void* pixels);
void CopyPixelsCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
void BitmapCore(GLStateRecord& state, GLsizei width, GLsizei height, float xOrigin, float yOrigin, float xMove,
                float yMove, const GLubyte* bitmap);

struct CachedBitmap;

/// glBitmap from a display list that holds the bitmap as a texture, after the entry's checks. False when the software
/// path has to draw it from its bits instead.
bool DrawListBitmap(GLStateRecord& state, const CachedBitmap& bitmap, float xOrigin, float yOrigin, float xMove,
                    float yMove);

}  // namespace vek::gl
