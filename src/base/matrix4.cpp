/*
 * Multiplies, transposes, inverts and builds 4 x 4 matrices, using the class stored in `kind` to
 * skip work. The class is taken on trust and not checked against the elements, so whoever writes
 * through `at` must keep it no more special than the elements allow. `translate`, `scale` and
 * products lower it by taking the minimum. Inversion picks a routine by class; the cheaper
 * routines write only elements that can differ from the identity, and the caller's matrix is
 * written only on success.
 */
#include "base/matrix4.h"

#include <algorithm>
#include <cmath>

namespace vek {
namespace {

/// The determinant of what is left of `a` without one row and one column.
double Minor(const Matrix4& a, int row, int column) {
  // Row i holds the indexes other than i in ascending order, so leaving out row 1 and column 3
  // keeps rows 0, 2, 3 and columns 0, 1, 2.
  constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  const auto e = [&](int r, int c) -> double { return a.at(kOthers[row][r], kOthers[column][c]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

bool InvertGeneral(const Matrix4& a, Matrix4& inverse) {
  double cofactor[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) cofactor[r][c] = (r + c) % 2 ? -Minor(a, r, c) : Minor(a, r, c);
  double determinant = 0;
  for (int c = 0; c < 4; ++c) determinant += a.at(0, c) * cofactor[0][c];
  if (determinant == 0) return false;
  // The indexes of `cofactor` are swapped, since the inverse is the transposed cofactors over the
  // determinant.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inverse.at(r, c) = static_cast<float>(cofactor[c][r] / determinant);
  return true;
}

/// Inverts `a` as if its last row were (0, 0, 0, 1).
bool InvertAffine(const Matrix4& a, Matrix4& inverse) {
  double cofactor[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Wrapping indexes build the sign into each cofactor: r = 0, c = 1 gives a12 * a20 - a10 *
      // a22, the negated minor, so no alternating sign is applied.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cofactor[r][c] = double{a.at(r1, c1)} * a.at(r2, c2) - double{a.at(r1, c2)} * a.at(r2, c1);
    }
  }
  const double determinant = a.at(0, 0) * cofactor[0][0] + a.at(0, 1) * cofactor[0][1] + a.at(0, 2) * cofactor[0][2];
  if (determinant == 0) return false;
  for (int r = 0; r < 3; ++r) {
    double translation = 0;
    for (int c = 0; c < 3; ++c) {
      const double element = cofactor[c][r] / determinant;
      inverse.at(r, c) = static_cast<float>(element);
      // The new translation is the old one, negated and taken through the inverted 3 x 3, with
      // `element` not yet rounded to float.
      translation -= element * a.at(c, 3);
    }
    inverse.at(r, 3) = static_cast<float>(translation);
  }
  return true;
}

// Solves x' = s * x + t per axis: s = 2 and t = 6 give 0.5 and -3. A zero scale may leave
// `inverse` partly written; `TryInvertMatrix4` then discards it.
bool InvertScaleTranslate(const Matrix4& a, Matrix4& inverse) {
  for (int i = 0; i < 3; ++i) {
    if (a.at(i, i) == 0) return false;
    inverse.at(i, i) = 1 / a.at(i, i);
    inverse.at(i, 3) = -a.at(i, 3) / a.at(i, i);
  }
  return true;
}

}  // namespace

void Matrix4::translate(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) at(r, 3) += x * at(r, 0) + y * at(r, 1) + z * at(r, 2);
  kind = std::min(kind, MatrixClass::ScaleTranslate);
}

void Matrix4::scale(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) {
    at(r, 0) *= x;
    at(r, 1) *= y;
    at(r, 2) *= z;
  }
  kind = std::min(kind, MatrixClass::ScaleTranslate);
}

Vec4 operator*(const Matrix4& a, const Vec4& v) {
  Vec4 result;
  for (int r = 0; r < 4; ++r) result[r] = a.at(r, 0) * v[0] + a.at(r, 1) * v[1] + a.at(r, 2) * v[2] + a.at(r, 3) * v[3];
  return result;
}

Vec4 operator*(const Vec4& row, const Matrix4& matrix) { return Transposed(matrix) * row; }

Matrix4 operator*(const Matrix4& left, const Matrix4& right) {
  if (right.isIdentity()) return left;
  if (left.isIdentity()) return right;
  Matrix4 product;
  for (int c = 0; c < 4; ++c) std::ranges::copy(left * LoadVec4(&right.m[4 * c]), &product.m[4 * c]);
  product.kind = std::min(left.kind, right.kind);
  return product;
}

Matrix4 Transposed(const Matrix4& matrix) {
  if (matrix.isIdentity()) return matrix;
  // A translation ends up in the last row, which only `General` allows for.
  Matrix4 result{.kind = MatrixClass::General};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result.at(r, c) = matrix.at(c, r);
  return result;
}

float NormalRescaleFactor(const Matrix4& inverse) {
  const float squaredLength =
      inverse.at(2, 0) * inverse.at(2, 0) + inverse.at(2, 1) * inverse.at(2, 1) + inverse.at(2, 2) * inverse.at(2, 2);
  return squaredLength > 0 ? 1 / std::sqrt(squaredLength) : 1;
}

// The matrix is written column by column: 90 degrees about z makes the first line about (0, 1, 0,
// 0), which sends x to y. A zero axis is not normalised and leaves the cosine on the diagonal.
Matrix4 RotationMatrix(float degrees, float x, float y, float z) {
  const float squaredLength = x * x + y * y + z * z;
  if (squaredLength != 0 && squaredLength != 1) {
    const float scale = 1 / std::sqrt(squaredLength);
    x *= scale;
    y *= scale;
    z *= scale;
  }
  const double radians = double{degrees} * kRadiansPerDegree;
  const float s = static_cast<float>(std::sin(radians)), c = static_cast<float>(std::cos(radians)), t = 1 - c;
  // clang-format off
  return {{x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0,
           x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
           x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
           0,                 0,                 0,                 1}, MatrixClass::Affine};
  // clang-format on
}

bool TryInvertMatrix4(const Matrix4& matrix, Matrix4& inverse) {
  // A separate result lets `matrix` and `inverse` be the same object.
  Matrix4 result{.kind = matrix.kind};
  bool invertible = true;
  switch (matrix.kind) {
    case MatrixClass::General: invertible = InvertGeneral(matrix, result); break;
    case MatrixClass::Affine: invertible = InvertAffine(matrix, result); break;
    case MatrixClass::ScaleTranslate: invertible = InvertScaleTranslate(matrix, result); break;
    case MatrixClass::Identity: break;
  }
  if (invertible) inverse = result;
  return invertible;
}

Matrix4 InvertMatrix4(const Matrix4& matrix) {
  Matrix4 inverse;
  TryInvertMatrix4(matrix, inverse);
  return inverse;
}

Matrix4 InvertLinearPart(const Matrix4& matrix) {
  // The last row stays (0, 0, 0, 1), so even a `General` source yields an `Affine` matrix, while
  // more special classes are kept.
  Matrix4 linear{.kind = std::max(matrix.kind, MatrixClass::Affine)};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) linear.at(r, c) = matrix.at(r, c);
  return InvertMatrix4(linear);
}

}  // namespace vek
