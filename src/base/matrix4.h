#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"

namespace vek {

/// The single-precision factor by which angles in degrees, as GL takes them, become radians.
inline constexpr float kRadiansPerDegree = 0.0174532924f;

/// What is known about a matrix, from least to most special. A product has the lesser class of its factors.
enum class MatrixClass : uint32_t { General, Affine, ScaleTranslate, Identity };

/// A 4 x 4 matrix in GL's column order. Its class lets products and inverses skip work.
struct Matrix4 {
  std::array<float, 16> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MatrixClass kind = MatrixClass::Identity;

  float at(int row, int column) const { return m[4 * column + row]; }
  float& at(int row, int column) { return m[4 * column + row]; }
  Vec4 row(int r) const { return {at(r, 0), at(r, 1), at(r, 2), at(r, 3)}; }
  bool isIdentity() const { return kind == MatrixClass::Identity; }

  /// In place, from the right, as glTranslate and glScale do.
  void translate(float x, float y, float z);
  void scale(float x, float y, float z);
};

Matrix4 operator*(const Matrix4& left, const Matrix4& right);
Vec4 operator*(const Matrix4& matrix, const Vec4& column);
Vec4 operator*(const Vec4& row, const Matrix4& matrix);

Matrix4 Transposed(const Matrix4& matrix);
Matrix4 RotationMatrix(float degrees, float x, float y, float z);

/// Leaves `inverse` alone and returns false when the determinant is exactly 0.
bool TryInvertMatrix4(const Matrix4& matrix, Matrix4& inverse);

/// The inverse, or the identity for a singular matrix.
Matrix4 InvertMatrix4(const Matrix4& matrix);

/// The inverse of the upper left 3 x 3 in an otherwise identity matrix; the identity when that part is singular.
Matrix4 InvertLinearPart(const Matrix4& matrix);

/// What GL_RESCALE_NORMAL multiplies a normal by, given the inverse of the modelview matrix: one over the length of
/// the first three entries of its third row, or 1 where they are all zero.
float NormalRescaleFactor(const Matrix4& inverse);

}  // namespace vek
