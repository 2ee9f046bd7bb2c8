#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

// The entries of the engine's games. Each keeps the engine's view in its `EngineHookObject` and changes GL state only
// through the commands' own entries, so that queries answer what the application set.

namespace vek {

void EngineDrawElementsHook(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
void EngineDisableHook(DriverContext& context, GLenum cap);
/// The queries of a program answer for the one that the engine bound, not for the variant drawn in its place.
void EngineGetProgramHook(DriverContext& context, GLenum target, GLenum pname, GLint* params);
void EngineGetProgramStringHook(DriverContext& context, GLenum target, GLenum pname, void* text);
void EngineEnableHook(DriverContext& context, GLenum cap);
void EngineClearHook(DriverContext& context, GLbitfield mask);
void EngineDepthFuncHook(DriverContext& context, GLenum func);
void EngineStencilOpHook(DriverContext& context, GLenum fail, GLenum zfail, GLenum zpass);
void EngineStencilOpSeparateHook(DriverContext& context, GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
void EngineClearColorHook(DriverContext& context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void EngineProgramStringHook(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);
void EngineBindProgramHook(DriverContext& context, GLenum target, GLuint name);
void EngineLocalParameterHook(DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void EngineLocalParameter4fHook(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                GLfloat w);
void EngineEnvParameterHook(DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void EngineEnvParameter4fHook(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w);
void EngineTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void EngineCompressedTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLenum internalFormat,
                                    GLsizei width, GLsizei height, GLint border, GLsizei size, const void* data);
void EngineCopyTexImage2DHook(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint x,
                              GLint y, GLsizei width, GLsizei height, GLint border);
void EngineCopyTexSubImage2DHook(DriverContext& context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint x, GLint y, GLsizei width, GLsizei height);
void EngineBindTextureHook(DriverContext& context, GLenum target, GLuint name);

// The second and third games recognise their own programs and upload their textures a little differently.
void ProgramStringHookQuake4(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);
void TexImage2DHookQuake4(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void ProgramStringHookPrey(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text);
void BindProgramHookPrey(DriverContext& context, GLenum target, GLuint name);
void LocalParameterHookPrey(DriverContext& context, GLenum target, GLuint index, const GLfloat* values);
void LocalParameter4fHookPrey(DriverContext& context, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                              GLfloat w);
void TexImage2DHookPrey(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);

}  // namespace vek
