#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/matrix4.h"
#include "context/state/limits.h"

namespace vek::context {

enum class MatrixKind : uint8_t { Modelview, Projection, Texture, Program };

/// One matrix stack: its kind, and the vertex-blend unit, texture unit or program matrix within the kind.
struct MatrixId {
  MatrixKind kind = MatrixKind::Modelview;
  int index = 0;
};

/// A stack that does no arithmetic until somebody looks. Each level holds at most one operation that is yet to be
/// applied, and a push copies nothing, so a matrix that is replaced or popped unseen costs next to nothing.
class MatrixStack {
 public:
  int depth() const { return depth_; }
  const Matrix4& top() { return resolve(depth_ - 1); }

  /// Fail, and change nothing, when the stack holds `maxDepth` levels, or only one.
  bool push(int maxDepth);
  bool pop();

  /// Tell whether the top may have changed.
  bool loadIdentity();
  bool load(const Matrix4& matrix);

  void multiply(const Matrix4& matrix);
  void translate(float x, float y, float z);
  void scale(float x, float y, float z);
  void rotate(float degrees, float x, float y, float z);

 private:
  enum class Pending : uint8_t { None, Multiply, Translate, Scale, Rotate, LoadIdentity };

  struct Level {
    Matrix4 matrix;
    Pending pending = Pending::None;
    /// Pushed and not looked at since: `matrix` is still to be taken from the level below.
    bool inherits = false;
    /// The right factor, or in its first elements the arguments of the pending operation.
    Matrix4 operand;
  };

  Level& level(int index);
  const Matrix4& resolve(int index);
  Level& defer(Pending operation);
  void defer(Pending operation, const Vec4& arguments);

  /// Grows with use: most of a context's stacks are never touched.
  std::vector<Level> levels_;
  int depth_ = 1;
};

inline constexpr int kMatrixStackCount = 1 + kModelviewMatrixCount + kMaxTextureCoordUnits + kProgramMatrixCount;

/// Stacks are numbered projection, modelviews, texture matrices, program matrices.
constexpr int MatrixStackNumber(MatrixId id) {
  constexpr int kFirst[] = {1, 0, 1 + kModelviewMatrixCount, 1 + kModelviewMatrixCount + kMaxTextureCoordUnits};
  return kFirst[static_cast<int>(id.kind)] + id.index;
}

constexpr MatrixId MatrixIdOfStack(int number) {
  for (MatrixKind kind : {MatrixKind::Program, MatrixKind::Texture, MatrixKind::Modelview}) {
    const int first = MatrixStackNumber({kind, 0});
    if (number >= first) return {kind, number - first};
  }
  return {MatrixKind::Projection, 0};
}

struct MatrixState {
  MatrixStack& stack(MatrixId id) { return stacks[MatrixStackNumber(id)]; }

  /// What the matrix commands act on. For texture matrices the index follows the active unit, and so may name a unit
  /// that has no stack.
  MatrixId current;
  /// Bit n: the top of stack n may differ from what the programs were last given.
  uint64_t changed = 0;
  std::array<MatrixStack, kMatrixStackCount> stacks;
  std::array<Matrix4, kMatrixStackCount> published;
};

}  // namespace vek::context
