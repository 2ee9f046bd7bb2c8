#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void ScissorCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height);
void AlphaFuncCore(GLStateRecord& state, GLenum func, float ref);
void DepthFuncCore(GLStateRecord& state, GLenum func);
void LogicOpCore(GLStateRecord& state, GLenum opcode);
void SampleCoverageCore(GLStateRecord& state, float value, bool invert);

void StencilFuncSeparateCore(GLStateRecord& state, GLenum face, GLenum func, GLint ref, GLuint mask);
void StencilFuncSeparateVEKCore(GLStateRecord& state, GLenum frontFunc, GLenum backFunc, GLint ref, GLuint mask);
void StencilOpSeparateCore(GLStateRecord& state, GLenum face, GLenum fail, GLenum depthFail, GLenum depthPass);
void StencilMaskSeparateCore(GLStateRecord& state, GLenum face, GLuint mask);
/// Whether the framebuffer drawn into has a depth buffer, and a stencil buffer. Without one its test passes every
/// fragment and writes nothing, though an object's one depth and stencil surface may keep bits of both.
bool DrawsIntoDepthBuffer(const GLStateRecord& state);
bool DrawsIntoStencilBuffer(const GLStateRecord& state);
/// Cuts the requested stencil references, masks and clear value to the stencil bits of the framebuffer drawn to, and
/// sends what changed.
void CutStencilValues(GLStateRecord& state);

void BlendFuncSeparateCore(GLStateRecord& state, GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha);
void BlendEquationSeparateCore(GLStateRecord& state, GLenum rgb, GLenum alpha);
void BlendColorCore(GLStateRecord& state, float red, float green, float blue, float alpha);

/// Tells the fragment programs which fragments blending would ignore, for adaptive anti-aliasing.
void UpdateBlendProgramFlags(GLStateRecord& state);

}  // namespace vek::gl
