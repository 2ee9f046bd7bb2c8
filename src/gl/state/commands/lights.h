#pragma once

#include "context/fwd.h"
#include "context/state/lighting_group.h"
#include "vek/gl.h"

namespace vek::gl {

void LightfvCore(GLStateRecord& state, GLenum light, GLenum pname, const GLfloat* params);
void LightivCore(GLStateRecord& state, GLenum light, GLenum pname, const GLint* params);
void LightfCore(GLStateRecord& state, GLenum light, GLenum pname, GLfloat param);
/// `T` is `GLfloat` or `GLint`.
template <class T>
void GetLightCore(GLStateRecord& state, GLenum light, GLenum pname, T* params);

/// Sets a whole light whose position and direction are in eye space already, as a saved one's are.
void SetEyeLight(GLStateRecord& state, int index, const context::Light& light);

void LightModelfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params);
void LightModelivCore(GLStateRecord& state, GLenum pname, const GLint* params);
void LightModelfCore(GLStateRecord& state, GLenum pname, GLfloat param);

}  // namespace vek::gl
