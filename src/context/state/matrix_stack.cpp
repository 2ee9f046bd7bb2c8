/*
 * Runs a matrix stack lazily: commands only record what is to be done to the top level, and
 * `resolve` does the arithmetic when the matrix is read. A level first takes its matrix from the
 * level below if it still inherits, then applies its one pending operation.
 */
#include "context/state/matrix_stack.h"

#include <algorithm>
#include <utility>

namespace vek::context {

MatrixStack::Level& MatrixStack::level(int index) {
  if (index >= std::ssize(levels_)) levels_.resize(index + 1);
  return levels_[index];
}

const Matrix4& MatrixStack::resolve(int index) {
  Level& entry = level(index);
  // The recursion goes only to lower levels, which `level` has already created, so the vector does
  // not grow and `entry` stays valid.
  if (std::exchange(entry.inherits, false)) entry.matrix = resolve(index - 1);

  const auto& a = entry.operand.m;
  switch (std::exchange(entry.pending, Pending::None)) {
    case Pending::None: break;
    case Pending::Multiply: entry.matrix = entry.matrix * entry.operand; break;
    case Pending::Translate: entry.matrix.translate(a[0], a[1], a[2]); break;
    case Pending::Scale: entry.matrix.scale(a[0], a[1], a[2]); break;
    case Pending::Rotate: entry.matrix = entry.matrix * RotationMatrix(a[0], a[1], a[2], a[3]); break;
    case Pending::LoadIdentity: entry.matrix = {}; break;
  }
  return entry.matrix;
}

MatrixStack::Level& MatrixStack::defer(Pending operation) {
  Level& entry = level(depth_ - 1);
  // A level has room for one operation, so an earlier one is worked out first: translate then
  // scale applies the translation here and leaves the scale pending.
  if (entry.pending != Pending::None) top();
  entry.pending = operation;
  return entry;
}

void MatrixStack::defer(Pending operation, const Vec4& arguments) {
  std::ranges::copy(arguments, defer(operation).operand.m.begin());
}

bool MatrixStack::push(int maxDepth) {
  if (depth_ >= maxDepth) return false;
  Level& entry = level(depth_++);
  // The slot may hold leftovers of a popped level; a stale operation would be applied on top of
  // the inherited matrix.
  entry.pending = Pending::None;
  entry.inherits = true;
  return true;
}

bool MatrixStack::pop() {
  if (depth_ == 1) return false;
  --depth_;
  return true;
}

bool MatrixStack::loadIdentity() {
  Level& entry = level(depth_ - 1);
  const bool wasInherited = std::exchange(entry.inherits, false);
  // Whatever was pending is dropped unapplied, since identity overrides it. False comes back only
  // when an identity was already waiting.
  return std::exchange(entry.pending, Pending::LoadIdentity) != Pending::LoadIdentity || wasInherited;
}

bool MatrixStack::load(const Matrix4& matrix) {
  Level& entry = level(depth_ - 1);
  const bool wasInherited = std::exchange(entry.inherits, false);
  const bool wasPending = std::exchange(entry.pending, Pending::None) != Pending::None;
  // The store stands first so that short-circuiting cannot skip it. An equal `entry.matrix` proves
  // nothing if the level was inheriting or had work pending, as the real top was then something
  // else.
  return StoreIfChanged(entry.matrix, matrix) || wasInherited || wasPending;
}

void MatrixStack::multiply(const Matrix4& matrix) { defer(Pending::Multiply).operand = matrix; }
void MatrixStack::translate(float x, float y, float z) { defer(Pending::Translate, {x, y, z, 0}); }
void MatrixStack::scale(float x, float y, float z) { defer(Pending::Scale, {x, y, z, 0}); }
void MatrixStack::rotate(float degrees, float x, float y, float z) { defer(Pending::Rotate, {degrees, x, y, z}); }

}  // namespace vek::context
