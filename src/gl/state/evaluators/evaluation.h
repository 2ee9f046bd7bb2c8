#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

// Evaluated values go the way of the application's own glColor, glVertex and so on. The current values stay.

void EvalCoord1Core(DriverContext& context, float u);
void EvalCoord2Core(DriverContext& context, float u, float v);
void EvalPoint1Core(DriverContext& context, GLint i);
void EvalPoint2Core(DriverContext& context, GLint i, GLint j);
void EvalMesh1Core(DriverContext& context, GLenum mode, GLint i1, GLint i2);
void EvalMesh2Core(DriverContext& context, GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);

}  // namespace vek::gl
