#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

/// Does its own glBegin check and flush, since naming the present mode is allowed anywhere.
GLint RenderModeCore(GLStateRecord& state, GLenum mode);

void SelectBufferCore(GLStateRecord& state, GLsizei size, GLuint* buffer);
void InitNamesCore(GLStateRecord& state);
void PushNameCore(GLStateRecord& state, GLuint name);
void LoadNameCore(GLStateRecord& state, GLuint name);
void PopNameCore(GLStateRecord& state);

void FeedbackBufferCore(GLStateRecord& state, GLsizei size, GLenum type, GLfloat* buffer);
void PassThroughCore(GLStateRecord& state, GLfloat token);

}  // namespace vek::gl
