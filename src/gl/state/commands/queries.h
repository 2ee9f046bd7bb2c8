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

/// While the GPU draws for the driver's own purpose, such as the selection, an application's query counts none of it:
/// the one that is open, or is begun meanwhile, counts again once `ResumeApplicationQueries` is called. The draws
/// that are pending must have been flushed.
void PauseApplicationQueries(GLStateRecord& state);
void ResumeApplicationQueries(GLStateRecord& state);

/// `T` is `GLint` or `GLuint`. A count that does not fit reads as the largest value.
template <class T>
void GetQueryObjectCore(GLStateRecord& state, GLuint name, GLenum pname, T* params);

}  // namespace vek::gl
