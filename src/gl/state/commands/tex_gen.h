#pragma once

#include "context/fwd.h"
#include "context/state/texture_unit_group.h"
#include "vek/gl.h"

namespace vek::gl {

// `T` is `GLfloat`, `GLdouble` or `GLint`.

template <class T>
void TexGenCore(GLStateRecord& state, GLenum coord, GLenum pname, T mode);
template <class T>
void TexGenvCore(GLStateRecord& state, GLenum coord, GLenum pname, const T* params);
template <class T>
void GetTexGenCore(GLStateRecord& state, GLenum coord, GLenum pname, T* params);

/// Sets the whole state of one coordinate, with an eye plane that is in eye space already, as a saved one is.
void SetTexGen(GLStateRecord& state, int unit, int coordinate, const context::TexGenState& texGen);

/// Tells the programs the mode of a coordinate, or that its generation is off, by the applied enable.
void PublishTexGenMode(GLStateRecord& state, int unit, int coordinate);

}  // namespace vek::gl
