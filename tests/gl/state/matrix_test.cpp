/*
 * Checks the matrix stacks against a reference computed in double precision. Product and Rotation
 * build the expected matrices, RandomCommand issues a GL command and returns its matrix for the
 * caller to accumulate, and Read fetches the driver's result. The other tests cover stack depth,
 * the texture stack of each active unit, and positions and planes that are transformed when they
 * are specified. All matrices here are in column order, so the element at row r and column c has
 * index 4 * c + r.
 */
#include <numbers>
#include <random>

#include "support/state_context.h"

namespace vek::test {
namespace {

using Matrices = StateContext;
/// In column order.
using Exact = std::array<double, 16>;

constexpr Exact kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Element i lies in row i % 4 and column i / 4. For i = 12 the sum is left[4 * k] * right[12 + k],
// the x translation of the product.
Exact Product(const Exact& left, const Exact& right) {
  Exact product{};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) product[i] += left[4 * k + i % 4] * right[i / 4 * 4 + k];
  return product;
}

// The axis may have any length but zero, since it is divided by its length. Each line of the
// result is a column of the matrix.
Exact Rotation(double degrees, double x, double y, double z) {
  const double length = std::hypot(x, y, z), angle = degrees * std::numbers::pi / 180;
  const double s = std::sin(angle), c = std::cos(angle), t = 1 - c;
  x /= length, y /= length, z /= length;
  // clang-format off
  return {x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0,
          x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
          x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
          0,                 0,                 0,                 1};
  // clang-format on
}

Exact Read(GLenum pname) {
  Exact matrix;
  GL(GetDoublev, pname, matrix.data());
  return matrix;
}

/// Issues one command, and returns the matrix that it multiplies by.
Exact RandomCommand(std::mt19937& random) {
  // Magnitudes from 0.5 to 2 keep scales and extents away from zero, so each matrix below has an
  // inverse.
  const auto number = [&] { return std::uniform_real_distribution(0.5, 2.0)(random); };
  const double x = number(), y = -number(), z = number();
  switch (random() % 7) {
    case 0: GL(Translated, x, y, z); return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    case 1: GL(Scaled, x, y, z); return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    case 2: GL(Rotated, 100 * x, x, y, z); return Rotation(100 * x, x, y, z);
    case 3: GL(Rotated, 90 * y, 0.0, y, 0.0); return Rotation(90 * y, 0, y, 0);
    case 4:
      GL(Ortho, 0.0, x, y, 0.0, -1.0, z);
      // With left 0 and right x, the x translation is -(x + 0) / (x - 0) = -1; with bottom y and
      // top 0, the y translation is 1.
      return {2 / x, 0, 0, 0, 0, -2 / y, 0, 0, 0, 0, -2 / (z + 1), 0, -1, 1, -(z - 1) / (z + 1), 1};
    case 5: GL(Frustum, 0.0, x, y, 0.0, 1.0, 3.0); return {2 / x, 0, 0, 0, 0, -2 / y, 0, 0, 1, -1, -2, -1, 0, 0, -3, 0};
    default:
      // The command takes rows and the return value lists columns, so x is at index 1 in the one
      // and 4 in the other.
      GL(MultTransposeMatrixd, Exact{1, x, 0, 0, 0, 1, 0, y, 0, 0, 1, 0, 0, 0, z, 1}.data());
      return {1, 0, 0, 0, x, 1, 0, 0, 0, 0, 1, z, 0, y, 0, 1};
  }
}

TEST_F(Matrices, CommandsAndThePublishedInverseAgreeWithExactArithmetic) {
  std::mt19937 random(1);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    GL(LoadIdentity);
    Exact expected = kIdentity;
    // A round issues one to four commands. Each new matrix multiplies on the right, as GL does, so
    // the last command applies to a vertex first.
    for (int step = 0; step <= round % 4; ++step) expected = Product(expected, RandomCommand(random));
    validate();

    // The rows of the inverse that a program reads.
    Exact inverse;
    for (int r = 0; r < 4; ++r) {
      using shader::MatrixVariant, shader::TrackedGroup;
      const Vec4 row =
          programs().tracked.value(shader::TrackedMatrixRow(TrackedGroup::Modelview, 0, MatrixVariant::Inverse, r));
      for (int c = 0; c < 4; ++c) inverse[4 * c + r] = row[c];
    }
    // The inverse is multiplied by the expected matrix, not by the one read back, so an error in
    // the driver's matrix cannot cancel out here.
    const Exact actual = Read(GL_MODELVIEW_MATRIX), unit = Product(expected, inverse);
    for (int i = 0; i < 16; ++i) {
      ASSERT_NEAR(actual[i], expected[i], 1e-3);
      ASSERT_NEAR(unit[i], kIdentity[i], 1e-3);
    }
  }
}

TEST_F(Matrices, EachStackHasItsDepthAndGivesBackWhatWasPushed) {
  const std::tuple<GLenum, GLenum, int> stacks[] = {{GL_MODELVIEW, GL_MODELVIEW_MATRIX, 32},
                                                    {GL_PROJECTION, GL_PROJECTION_MATRIX, 10},
                                                    {GL_TEXTURE, GL_TEXTURE_MATRIX, 10},
                                                    {GL_MATRIX0_ARB + 31, GL_CURRENT_MATRIX_ARB, 16}};
  for (const auto& [mode, pname, depth] : stacks) {
    SCOPED_TRACE(mode);
    GL(MatrixMode, mode);
    // The stack starts with one entry, so depth - 1 pushes fill it. Translating after each push
    // gives every level its own x translation, equal to the number of pushes so far.
    for (int level = 1; level < depth; ++level) {
      GL(PushMatrix);
      GL(Translatef, 1.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(TakeError(), GL_NO_ERROR);
    GL(PushMatrix);
    EXPECT_EQ(TakeError(), GL_STACK_OVERFLOW);
    // Starting at depth - 1 also shows that the refused push left the top matrix alone.
    for (int level = depth - 1; level > 0; --level) {
      EXPECT_EQ(Read(pname)[12], level);
      GL(PopMatrix);
    }
    EXPECT_EQ(TakeError(), GL_NO_ERROR);
    GL(PopMatrix);
    EXPECT_EQ(TakeError(), GL_STACK_UNDERFLOW);
    EXPECT_EQ(Read(pname), kIdentity);
  }
}

TEST_F(Matrices, TheTextureStackFollowsTheActiveUnit) {
  GL(MatrixMode, GL_TEXTURE);
  GL(ActiveTexture, GL_TEXTURE3);
  GL(Scalef, 2.0f, 1.0f, 1.0f);
  EXPECT_EQ(Read(GL_TEXTURE_MATRIX)[0], 2);
  GL(ActiveTexture, GL_TEXTURE0);
  EXPECT_EQ(Read(GL_TEXTURE_MATRIX), kIdentity);

  // This unit has no texture matrix but can still be selected. Had the selection failed, its
  // GL_INVALID_ENUM would be the error reported below.
  GL(ActiveTexture, GL_TEXTURE0 + context::kMaxTextureCoordUnits);
  GL(LoadIdentity);
  EXPECT_EQ(TakeError(), GL_INVALID_OPERATION);
}

TEST_F(Matrices, LightsAndPlanesEnterEyeSpaceOnceOnly) {
  GL(Translatef, 0.0f, 0.0f, -5.0f);
  GL(Lightfv, GL_LIGHT2, GL_POSITION, Vec4{1, 2, 3, 1}.data());
  GL(TexGenfv, GL_T, GL_EYE_PLANE, Vec4{0, 0, 1, 0}.data());
  GL(ClipPlane, GL_CLIP_PLANE1, std::array{0.0, 0.0, 2.0, 1.0}.data());
  // What every later make-current does.
  gl::ApplyAllStateGroups(state());

  Vec4 light, texGen;
  std::array<double, 4> clip;
  GL(GetLightfv, GL_LIGHT2, GL_POSITION, light.data());
  GL(GetTexGenfv, GL_T, GL_EYE_PLANE, texGen.data());
  GL(GetClipPlane, GL_CLIP_PLANE1, clip.data());
  // The light moves from z = 3 to -2. Planes go through the inverse, where object z is eye z + 5:
  // z becomes z + 5, and 2z + 1 becomes 2z + 11. A second transformation would give -7, 10 and 21.
  EXPECT_EQ(light, (Vec4{1, 2, -2, 1}));
  EXPECT_EQ(texGen, (Vec4{0, 0, 1, 5}));
  EXPECT_EQ(clip, (std::array{0.0, 0.0, 2.0, 11.0}));
  // The tracked values that programs read must match the queried ones, in eye space as well.
  EXPECT_EQ(
      programs().tracked.value(shader::TrackedEntry(shader::TrackedGroup::Light, 2, shader::LightEntry::Position)),
      light);
  EXPECT_EQ(programs().tracked.value(shader::TrackedEntry(shader::TrackedGroup::TexGenEye, 0, 1)), texGen);
}

}  // namespace
}  // namespace vek::test
