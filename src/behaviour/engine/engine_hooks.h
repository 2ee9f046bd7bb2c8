#pragma once

#include <string_view>

#include "context/fwd.h"
#include "vek/gl.h"

// The entries of the engine's games. Each keeps the engine's view in its `EngineHookObject` and changes GL state only
// through the commands' own entries, so that queries answer what the application set.

namespace vek::behaviour {

void EngineDrawElementsHook(gl::DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
void EngineDisableHook(gl::DriverContext& context, GLenum cap);
/// The queries of a program answer for the one that the engine bound, not for the variant drawn in its place.
void EngineGetProgramHook(gl::DriverContext& context, GLenum target, GLenum pname, GLint* params);
void EngineGetProgramStringHook(gl::DriverContext& context, GLenum target, GLenum pname, void* text);
void EngineEnableHook(gl::DriverContext& context, GLenum cap);
void EngineClearHook(gl::DriverContext& context, GLbitfield mask);
void EngineDepthFuncHook(gl::DriverContext& context, GLenum func);
void EngineStencilOpHook(gl::DriverContext& context, GLenum fail, GLenum zfail, GLenum zpass);
void EngineStencilOpSeparateHook(gl::DriverContext& context, GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
void EngineClearColorHook(gl::DriverContext& context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void EngineProgramStringHook(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length,
                             const void* text);
void EngineBindProgramHook(gl::DriverContext& context, GLenum target, GLuint name);
void EngineLocalParameterHook(gl::DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void EngineLocalParameter4fHook(gl::DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y,
                                GLfloat z, GLfloat w);
void EngineEnvParameterHook(gl::DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void EngineEnvParameter4fHook(gl::DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w);
void EngineTexImage2DHook(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void EngineCompressedTexImage2DHook(gl::DriverContext& context, GLenum target, GLint level, GLenum internalFormat,
                                    GLsizei width, GLsizei height, GLint border, GLsizei size, const void* data);
void EngineCopyTexImage2DHook(gl::DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint x,
                              GLint y, GLsizei width, GLsizei height, GLint border);
void EngineCopyTexSubImage2DHook(gl::DriverContext& context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint x, GLint y, GLsizei width, GLsizei height);
void EngineBindTextureHook(gl::DriverContext& context, GLenum target, GLuint name);

// The second and third games recognise their own programs and upload their textures a little differently.
void ProgramStringHookQuake4(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length,
                             const void* text);
void TexImage2DHookQuake4(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void ProgramStringHookPrey(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);
void BindProgramHookPrey(gl::DriverContext& context, GLenum target, GLuint name);
void LocalParameterHookPrey(gl::DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void LocalParameter4fHookPrey(gl::DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w);
void TexImage2DHookPrey(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);

// The fourth game's own entries.
void ProgramStringHookEtqw(gl::DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);
void BindProgramHookEtqw(gl::DriverContext& context, GLenum target, GLuint name);
void LocalParametersHookEtqw(gl::DriverContext& context, GLenum target, GLuint index, GLsizei count,
                             const GLfloat* values);
void BindTextureHookEtqw(gl::DriverContext& context, GLenum target, GLuint name);
void TexImage2DHookEtqw(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void CopyTexImage2DHookEtqw(gl::DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint x,
                            GLint y, GLsizei width, GLsizei height, GLint border);
void CopyTexSubImage2DHookEtqw(gl::DriverContext& context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLint x, GLint y, GLsizei width, GLsizei height);
/// The first colour clear of a single-sampled frame is dropped until the game first sets a line stipple.
void ClearHookEtqw(gl::DriverContext& context, GLbitfield mask);
void LineStippleHookEtqw(gl::DriverContext& context, GLint factor, GLushort pattern);
/// Once the game has set a line stipple, its draws are left to the core as they are.
void DrawElementsHookEtqw(gl::DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);

class EngineHookObject;

/// An assembly text as the application gave it: not ended by a zero, so only `length` bytes are read.
std::string_view ProgramText(GLsizei length, const void* text);
/// Where the draw lies in the engine's frame: its depth pass after the colour clear, the shadows, and what follows.
void FollowFramePhase(EngineHookObject& object);
/// Depth-fail volumes drawn as depth-pass ones over the saved depth tiles, while the chip saves them; the next other
/// draw puts the engine's state back.
void DrawShadowVolumesDepthPass(EngineHookObject& object);

}  // namespace vek::behaviour
