#pragma once

#include "context/fwd.h"
#include "context/state/texture_unit_group.h"
#include "vek/gl.h"

namespace vek::gl {

void ActiveTextureCore(GLStateRecord& state, GLenum texture);

void TexEnviCore(GLStateRecord& state, GLenum target, GLenum pname, GLint param);
void TexEnvfCore(GLStateRecord& state, GLenum target, GLenum pname, GLfloat param);
void TexEnvivCore(GLStateRecord& state, GLenum target, GLenum pname, const GLint* params);
void TexEnvfvCore(GLStateRecord& state, GLenum target, GLenum pname, const GLfloat* params);

/// Gives the active unit a saved environment, bump-map target and rotation, and LOD bias; its bindings stay.
void SetTexEnv(GLStateRecord& state, const context::TextureImageUnitState& saved);

void TexBumpParameterfvVEKCore(GLStateRecord& state, GLenum pname, const GLfloat* params);
void TexBumpParameterivVEKCore(GLStateRecord& state, GLenum pname, const GLint* params);

/// `T` is `GLfloat` or `GLint`.
template <class T>
void GetTexEnvCore(GLStateRecord& state, GLenum target, GLenum pname, T* params);
template <class T>
void GetTexBumpParameterVEKCore(GLStateRecord& state, GLenum pname, T* params);

}  // namespace vek::gl
