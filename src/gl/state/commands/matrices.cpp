/*
 * Implements the matrix commands on a set of stacks, of which glMatrixMode selects the current
 * one. Each command fetches that stack, changes its top and marks the stack in a bit set along
 * with the Transform group, so that later work can tell which matrices changed. Operations known
 * to have no effect skip the marking. Loaded and computed matrices carry a class that describes
 * their form. The lookups of the modelview matrix also serve code that needs eye space, whatever
 * the current mode is.
 */
#include "gl/state/commands/matrices.h"

#include <optional>

#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

constexpr int kModelviewEnumCount = 32;

// The table is indexed by the value of the kind, so its order must match that of MatrixKind.
int MaxDepth(context::MatrixKind kind) {
  constexpr int kDepths[] = {context::kMaxModelviewStackDepth, context::kMaxProjectionStackDepth,
                             context::kMaxTextureStackDepth, context::kMaxProgramMatrixStackDepth};
  return kDepths[static_cast<int>(kind)];
}

// Finds the stack an enum names, or nothing for an unknown one. GL_TEXTURE takes the unit that is
// active at the time of the call.
std::optional<context::MatrixId> MatrixOfMode(const GLStateRecord& state, GLenum mode) {
  switch (mode) {
    case GL_MODELVIEW: return context::MatrixId{context::MatrixKind::Modelview, 0};
    case GL_MODELVIEW1_ARB: return context::MatrixId{context::MatrixKind::Modelview, 1};
    case GL_PROJECTION: return context::MatrixId{context::MatrixKind::Projection, 0};
    case GL_TEXTURE: return context::MatrixId{context::MatrixKind::Texture, state.texture.activeUnit};
  }
  // The enums for modelview 0, 1 and 2 onwards are not consecutive, hence the separate cases.
  // GL_MODELVIEW2_ARB + 3 gives n = 3 and so index 5. A mode below the base wraps to a huge
  // unsigned value and fails the comparison.
  if (const GLenum n = mode - GL_MODELVIEW2_ARB; n < kModelviewEnumCount - 2)
    return context::MatrixId{context::MatrixKind::Modelview, static_cast<int>(n) + 2};
  if (const GLenum n = mode - GL_MATRIX0_ARB; n < context::kProgramMatrixCount)
    return context::MatrixId{context::MatrixKind::Program, static_cast<int>(n)};
  return std::nullopt;
}

context::MatrixStack* GetCurrentMatrixStack(GLStateRecord& state) {
  return GetMatrixStack(state, state.transform.matrices.current);
}

void MarkCurrentStackChanged(GLStateRecord& state) {
  context::MatrixState& matrices = state.transform.matrices;
  // One bit for each stack, so stack numbers must stay below 64.
  matrices.changed |= uint64_t{1} << context::MatrixStackNumber(matrices.current);
  MarkDirty(state, StateGroup::Transform);
}

/// The current stack, marked as changed; null when there is none, or when the operation would change nothing.
context::MatrixStack* StackToChange(GLStateRecord& state, bool isNeutral) {
  // The stack is looked up before the neutral case is tested, so a missing stack records its error
  // even for an operation that would change nothing.
  context::MatrixStack* stack = GetCurrentMatrixStack(state);
  if (!stack || isNeutral) return nullptr;
  MarkCurrentStackChanged(state);
  return stack;
}

void Multiply(GLStateRecord& state, const Matrix4& matrix) {
  if (context::MatrixStack* stack = StackToChange(state, matrix.isIdentity())) stack->multiply(matrix);
}

template <class T>
Matrix4 ReadMatrix(const T* m, bool transpose) {
  Matrix4 matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(m[i]);
  // The comparison follows the narrowing to float, so a double of 1.0000000001 counts as 1. It is
  // by bits, so a -0 in place of a 0 makes the matrix General.
  if (!SameBits(matrix.m, Matrix4{}.m)) matrix.kind = MatrixClass::General;
  return transpose ? Transposed(matrix) : matrix;
}

// Tests the sizes as floats, since the matrix is stored in floats. A width of 1e-60 is not zero as
// a double but is as a float, and 2 / width would overflow.
bool IsEmptyVolume(double width, double height, double depth) {
  return static_cast<float>(width) == 0 || static_cast<float>(height) == 0 || static_cast<float>(depth) == 0;
}

Matrix4 FromDoubles(const std::array<double, 16>& elements, MatrixClass kind) {
  Matrix4 matrix = ReadMatrix(elements.data(), false);
  // Replaces the class found by ReadMatrix, so the caller must pass one that holds for the
  // elements.
  matrix.kind = kind;
  return matrix;
}

}  // namespace

// Only texture stacks can be missing: a unit may be active that has no texture coordinates and so
// no matrix. Returns null after recording the error, so callers just stop.
context::MatrixStack* GetMatrixStack(GLStateRecord& state, context::MatrixId id) {
  if (id.kind != context::MatrixKind::Texture || id.index < context::kMaxTextureCoordUnits)
    return &state.transform.matrices.stack(id);
  RecordGLError(state, GL_INVALID_OPERATION);
  return nullptr;
}

// The reference is to the top of the stack itself, so it should be used before the next matrix
// command changes it.
const Matrix4& CurrentModelview(GLStateRecord& state) {
  return state.transform.matrices.stack({context::MatrixKind::Modelview, 0}).top();
}

// A plane is a row vector and is multiplied by the inverse, which keeps its product with a
// transformed point the same. With a modelview that moves by -5 in z, the plane (0, 0, 1, 0)
// becomes (0, 0, 1, 5), which is z = -5 in eye space.
Vec4 PlaneToEyeSpace(GLStateRecord& state, const Vec4& plane) {
  const Matrix4& modelview = CurrentModelview(state);
  return modelview.isIdentity() ? plane : plane * InvertMatrix4(modelview);
}

void MatrixModeCore(GLStateRecord& state, GLenum mode) {
  const std::optional<context::MatrixId> id = MatrixOfMode(state, mode);
  if (!id) return RecordGLError(state, GL_INVALID_ENUM);
  // The enum is a known one, but its matrix is beyond those provided, so the error differs from
  // that for an unknown mode. A texture unit without a matrix is accepted here and fails when a
  // command uses the stack.
  if (id->kind == context::MatrixKind::Modelview && id->index >= context::kModelviewMatrixCount)
    return RecordGLError(state, GL_INVALID_OPERATION);
  state.transform.matrixMode = mode;
  state.transform.matrices.current = *id;
}

void PushMatrixCore(GLStateRecord& state) {
  context::MatrixStack* stack = GetCurrentMatrixStack(state);
  // A push copies the top, so the current matrix keeps its value and nothing is marked as changed.
  if (stack && !stack->push(MaxDepth(state.transform.matrices.current.kind))) RecordGLError(state, GL_STACK_OVERFLOW);
}

void PopMatrixCore(GLStateRecord& state) {
  context::MatrixStack* stack = GetCurrentMatrixStack(state);
  if (!stack) return;
  if (!stack->pop()) return RecordGLError(state, GL_STACK_UNDERFLOW);
  MarkCurrentStackChanged(state);
}

void LoadIdentityCore(GLStateRecord& state) {
  context::MatrixStack* stack = GetCurrentMatrixStack(state);
  if (stack && stack->loadIdentity()) MarkCurrentStackChanged(state);
}

template <class T, bool Transpose>
void LoadMatrixCore(GLStateRecord& state, const T* m) {
  context::MatrixStack* stack = GetCurrentMatrixStack(state);
  // The stack is marked only if load reports a change.
  if (stack && stack->load(ReadMatrix(m, Transpose))) MarkCurrentStackChanged(state);
}

template <class T, bool Transpose>
void MultMatrixCore(GLStateRecord& state, const T* m) {
  Multiply(state, ReadMatrix(m, Transpose));
}

// The definitions are in this source file, so each element type and layout that callers use is
// instantiated here.
template void LoadMatrixCore<GLfloat, false>(GLStateRecord&, const GLfloat*);
template void LoadMatrixCore<GLfloat, true>(GLStateRecord&, const GLfloat*);
template void LoadMatrixCore<GLdouble, false>(GLStateRecord&, const GLdouble*);
template void LoadMatrixCore<GLdouble, true>(GLStateRecord&, const GLdouble*);
template void MultMatrixCore<GLfloat, false>(GLStateRecord&, const GLfloat*);
template void MultMatrixCore<GLfloat, true>(GLStateRecord&, const GLfloat*);
template void MultMatrixCore<GLdouble, false>(GLStateRecord&, const GLdouble*);
template void MultMatrixCore<GLdouble, true>(GLStateRecord&, const GLdouble*);

void TranslateCore(GLStateRecord& state, float x, float y, float z) {
  if (context::MatrixStack* stack = StackToChange(state, SameBits(Vec3{x, y, z}, Vec3{}))) stack->translate(x, y, z);
}

void ScaleCore(GLStateRecord& state, float x, float y, float z) {
  if (context::MatrixStack* stack = StackToChange(state, x == 1 && y == 1 && z == 1)) stack->scale(x, y, z);
}

void RotateCore(GLStateRecord& state, float degrees, float x, float y, float z) {
  // A turn by 0 degrees is neutral whatever the axis is.
  if (context::MatrixStack* stack = StackToChange(state, SameBits(degrees, 0.0f))) stack->rotate(degrees, x, y, z);
}

void FrustumCore(GLStateRecord& state, double left, double right, double bottom, double top, double zNear,
                 double zFar) {
  // Elements are listed column by column, so each row of text below is a column of the matrix.
  // With zNear 1 and zFar 3, depth is 2 and the z terms are -2 and -3: a point at z = -1 gets -1 /
  // 1 = -1, and one at z = -3 gets 3 / 3 = 1.
  const double width = right - left, height = top - bottom, depth = zFar - zNear;
  if (zNear <= 0 || zFar <= 0 || IsEmptyVolume(width, height, depth)) return RecordGLError(state, GL_INVALID_VALUE);
  // clang-format off
  Multiply(state, FromDoubles({2 * zNear / width,      0,                       0,                         0,
                               0,                      2 * zNear / height,      0,                         0,
                               (right + left) / width, (top + bottom) / height, -(zFar + zNear) / depth,   -1,
                               0,                      0,                       -2 * zFar * zNear / depth, 0},
                              MatrixClass::General));
  // clang-format on
}

void OrthoCore(GLStateRecord& state, double left, double right, double bottom, double top, double zNear, double zFar) {
  const double width = right - left, height = top - bottom, depth = zFar - zNear;
  // Unlike a frustum, the near and far values may be zero or negative, as long as they differ.
  // With left 0 and right 800, x is scaled by 0.0025 and moved by -1, so 0 goes to -1 and 800 to
  // 1.
  if (IsEmptyVolume(width, height, depth)) return RecordGLError(state, GL_INVALID_VALUE);
  // clang-format off
  Multiply(state, FromDoubles({2 / width,               0,                        0,                       0,
                               0,                       2 / height,               0,                       0,
                               0,                       0,                        -2 / depth,              0,
                               -(right + left) / width, -(top + bottom) / height, -(zFar + zNear) / depth, 1},
                              MatrixClass::ScaleTranslate));
  // clang-format on
}

}  // namespace vek::gl
