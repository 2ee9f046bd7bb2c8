// The commands that describe and enable the client arrays. All but `ClientActiveTextureCore` are called outside glBegin
// and glEnd.
#pragma once

#include <optional>

#include "context/fwd.h"
#include "context/state/attribute.h"
#include "vek/gl.h"

namespace vek::gl {

/// A pointer command of a conventional array; `TexCoord0` means the client's active unit. Arrays of a fixed size or
/// type are given that. The commands of GL_EXT_vertex_array also bring a count.
void ArrayPointerCore(DriverContext& context, context::Attribute array, GLint size, GLenum type, GLsizei stride,
                      const void* pointer, const GLsizei* count = nullptr);
void VertexAttribPointerCore(DriverContext& context, GLuint index, GLint size, GLenum type, GLboolean normalized,
                             GLsizei stride, const void* pointer);
void InterleavedArraysCore(DriverContext& context, GLenum format, GLsizei stride, const void* pointer);

/// Whether a pointer command of `array` takes this format; otherwise it records an error and changes nothing.
/// `TexCoord0` stands for every unit and `Generic0` for every generic array.
bool ArrayFormatAccepted(context::Attribute array, GLint size, GLenum type, GLsizei stride);

/// The array that glEnableClientState names; `TexCoord0` for the client's active unit.
std::optional<context::Attribute> ClientStateArray(GLenum array);
void SetClientStateCore(DriverContext& context, GLenum array, bool enabled);
void SetVertexAttribArrayCore(DriverContext& context, GLuint index, bool enabled);
void ClientActiveTextureCore(DriverContext& context, GLenum texture);

void LockArraysCore(DriverContext& context, GLint first, GLsizei count);
void UnlockArraysCore(DriverContext& context);

}  // namespace vek::gl
