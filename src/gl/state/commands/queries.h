#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void GenQueriesCore(GLStateRecord& state, GLsizei count, GLuint* names);
void DeleteQueriesCore(GLStateRecord& state, GLsizei count, const GLuint* names);
bool IsQueryCore(GLStateRecord& state, GLuint name);
void BeginQueryCore(GLStateRecord& state, GLenum target, GLuint name);
void EndQueryCore(GLStateRecord& state, GLenum target);
void GetQueryivCore(GLStateRecord& state, GLenum target, GLenum pname, GLint* params);

/// `T` is `GLint` or `GLuint`. A count that does not fit reads as the largest value.
template <class T>
void GetQueryObjectCore(GLStateRecord& state, GLuint name, GLenum pname, T* params);

}  // namespace vek::gl
