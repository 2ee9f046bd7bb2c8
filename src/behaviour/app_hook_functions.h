#pragma once

#include "behaviour/behaviour_objects.h"
#include "context/fwd.h"
#include "vek/gl.h"

// The entries that the behaviours of single applications put in place of GL commands. Each has the arguments of its
// command after the context, and passes what it does not handle on to the context's base entries.

namespace vek::behaviour {

/// Three shaders of the driver's own, which a tool asks for by name in place of source text.
void CompareShaderSourceHook(gl::DriverContext& context, GLuint shader, GLsizei count, const GLchar* const* strings,
                             const GLint* lengths);
/// An image of the marker asks for the screen on the active unit.
void TexImage2DHookQorlux(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);

/// The element draws of a game on a GPU without vertex processing: each copies the client indices and vertices that
/// it reads, as the core's element draw does, which also validates, splits and reads buffers in place.
void DrawElementsHookQuake3(gl::DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);

/// Vertex programs start every texture coordinate that they write with w = 1.
void ProgramStringHookIl2(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);

/// For a game that expects separate specular colour off while its vertex programs run alone, blend weights as a
/// generic attribute, and repeated environment parameters to cost nothing.
class VertexBlendHookObject : public TableHookObject {
 public:
  bool separateSpecular = false;
  /// The driver offers blending itself, and programs pass unchanged.
  bool hasVertexBlend = false;
  ParameterCache parameters;
};

void LightModeliHookWow(gl::DriverContext& context, GLenum pname, GLint param);
void EnableHookWow(gl::DriverContext& context, GLenum cap);
void DisableHookWow(gl::DriverContext& context, GLenum cap);
void ProgramEnvParameter4fvHookWow(gl::DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void ProgramStringHookWow(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);

/// Builds the game's table and tells the object whether the driver has vertex blending.
void InstallVertexBlendHooks(gl::AppHookContext& hooks, VertexBlendHookObject* object);

}  // namespace vek::behaviour
