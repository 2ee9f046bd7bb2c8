/*
 * Declares the work behind the GL calls for write masks, colour clamping, clear values, glClear
 * and glAccum, each on a given state record.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void ColorMaskCore(GLStateRecord& state, bool red, bool green, bool blue, bool alpha);
void DepthMaskCore(GLStateRecord& state, bool flag);
void IndexMaskCore(GLStateRecord& state, GLuint mask);
void ClampColorCore(GLStateRecord& state, GLenum target, GLenum clamp);

void ClearColorCore(GLStateRecord& state, float red, float green, float blue, float alpha);
void ClearIndexCore(GLStateRecord& state, float index);
void ClearDepthCore(GLStateRecord& state, double depth);
void ClearStencilCore(GLStateRecord& state, GLint value);
void ClearAccumCore(GLStateRecord& state, float red, float green, float blue, float alpha);

// Outside GL_RENDER mode this and `AccumCore` leave the buffers as they are.
void ClearCore(GLStateRecord& state, GLbitfield mask);
void AccumCore(GLStateRecord& state, GLenum op, float value);

}  // namespace vek::gl
