#pragma once

#include "base/matrix4.h"
#include "context/fwd.h"
#include "context/state/matrix_stack.h"
#include "vek/gl.h"

namespace vek::gl {

void MatrixModeCore(GLStateRecord& state, GLenum mode);
void PushMatrixCore(GLStateRecord& state);
void PopMatrixCore(GLStateRecord& state);
void LoadIdentityCore(GLStateRecord& state);

/// `T` is `GLfloat` or `GLdouble`.
template <class T, bool Transpose = false>
void LoadMatrixCore(GLStateRecord& state, const T* m);
template <class T, bool Transpose = false>
void MultMatrixCore(GLStateRecord& state, const T* m);

void TranslateCore(GLStateRecord& state, float x, float y, float z);
void ScaleCore(GLStateRecord& state, float x, float y, float z);
void RotateCore(GLStateRecord& state, float degrees, float x, float y, float z);
void FrustumCore(GLStateRecord& state, double left, double right, double bottom, double top, double zNear, double zFar);
void OrthoCore(GLStateRecord& state, double left, double right, double bottom, double top, double zNear, double zFar);

/// Null, with GL_INVALID_OPERATION recorded, for the texture matrix of a unit that has none.
context::MatrixStack* GetMatrixStack(GLStateRecord& state, context::MatrixId id);

/// The top of modelview stack 0, whether or not it has been published.
const Matrix4& CurrentModelview(GLStateRecord& state);

/// Carries a plane from object space into eye space.
Vec4 PlaneToEyeSpace(GLStateRecord& state, const Vec4& plane);

}  // namespace vek::gl
