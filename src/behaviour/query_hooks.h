#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::behaviour {

/// The short extension string that an old engine expects; every other name is the driver's.
const GLubyte* GetStringHookQuake3(gl::DriverContext& context, GLenum name);
/// A renderer name with the word that the game looks for, whatever the board.
const GLubyte* GetStringHookMohaa(gl::DriverContext& context, GLenum name);
/// Every texture is resident, for any target; other parameters are answered as always.
void GetTexParameterfvHookXsi(gl::DriverContext& context, GLenum target, GLenum pname, GLfloat* params);
void GetTexParameterivHookXsi(gl::DriverContext& context, GLenum target, GLenum pname, GLint* params);

inline constexpr char kQuake3Extensions[] =
    "GL_ARB_multitexture GL_EXT_texture_env_add  GL_EXT_compiled_vertex_array GL_S3_s3tc ";
inline constexpr char kMohaaRenderer[] = "Ovalt";

}  // namespace vek::behaviour
