/*
 * Makes GL and WGL functions that must be fetched from the driver callable by their usual names.
 * An object holds a name and a pointer, which stays null until the first call looks it up; later
 * calls go straight through it. The first call needs a current context, since wglGetProcAddress
 * returns null without one.
 */
#pragma once

#include <stdexcept>
#include <string>

#include "vek/gl.h"
#include "vek/wgl.h"

/// A function beyond OpenGL 1.1, which is looked up when it is first called.
template <class Pointer>
class Extension {
 public:
  constexpr explicit Extension(const char* name) : name_(name) {}

  // Arguments are deduced by value, so a null pointer has to be passed as nullptr: a literal 0
  // would arrive as an int, which does not convert to a pointer.
  template <class... Arguments>
  auto operator()(Arguments... arguments) {
    if (!function_) function_ = reinterpret_cast<Pointer>(wglGetProcAddress(name_));
    if (!function_) throw std::runtime_error(std::string("the driver has no ") + name_);
    return function_(arguments...);
  }

 private:
  const char* name_;
  Pointer function_ = nullptr;
};

// The name is both variable and lookup string; inline makes all source files share one object, and
// so one lookup.
#define EXTENSION(Pointer, name) inline Extension<Pointer> name(#name)
EXTENSION(PFNWGLCHOOSEPIXELFORMATARBPROC, wglChoosePixelFormatARB);
EXTENSION(PFNGLACTIVETEXTUREPROC, glActiveTexture);
EXTENSION(PFNGLGENBUFFERSPROC, glGenBuffers);
EXTENSION(PFNGLBINDBUFFERPROC, glBindBuffer);
EXTENSION(PFNGLBUFFERDATAPROC, glBufferData);
EXTENSION(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT);
EXTENSION(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT);
EXTENSION(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT);
EXTENSION(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT);
EXTENSION(PFNGLCREATESHADERPROC, glCreateShader);
EXTENSION(PFNGLSHADERSOURCEPROC, glShaderSource);
EXTENSION(PFNGLCOMPILESHADERPROC, glCompileShader);
EXTENSION(PFNGLCREATEPROGRAMPROC, glCreateProgram);
EXTENSION(PFNGLATTACHSHADERPROC, glAttachShader);
EXTENSION(PFNGLLINKPROGRAMPROC, glLinkProgram);
EXTENSION(PFNGLGETPROGRAMIVPROC, glGetProgramiv);
EXTENSION(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog);
EXTENSION(PFNGLUSEPROGRAMPROC, glUseProgram);
EXTENSION(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation);
EXTENSION(PFNGLUNIFORM1IPROC, glUniform1i);
EXTENSION(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv);
#undef EXTENSION
