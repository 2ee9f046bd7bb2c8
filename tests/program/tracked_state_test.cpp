/*
 * Checks the values derived from GL state for programs to read, such as matrix products, light
 * products and half vectors. Each test changes state through GL calls and reads entries back
 * through value(), which validates first. Later changes build on earlier ones within a test, so
 * the expected numbers depend on the order of the calls.
 */
#include "support/state_context.h"

namespace vek::test {
namespace {

using enum shader::TrackedGroup;

class TrackedState : public StateContext {
 protected:
  // The comma operator makes validate() finish before the entry is read, so the value reflects the
  // latest GL calls.
  Vec4 value(uint32_t entry) { return validate(), programs().tracked.value(entry); }
};

TEST_F(TrackedState, EveryFormOfTheCombinedMatrixFollowsBothFactors) {
  const auto row = [&](shader::MatrixVariant variant, int r) {
    return value(shader::TrackedMatrixRow(ModelviewProjection, 0, variant, r));
  };
  GL(Translatef, 1.0f, 2.0f, 3.0f);
  EXPECT_TRUE(IsNear(row(shader::MatrixVariant::Inverse, 0), {1, 0, 0, -1}));

  GL(MatrixMode, GL_PROJECTION);
  // The product is now scale times translation, with rows {2,0,0,2}, {0,4,0,8}, {0,0,1,3} and
  // {0,0,0,1}. Row 3 of the transpose is therefore its last column, {2,8,3,1}.
  GL(Scalef, 2.0f, 4.0f, 1.0f);
  EXPECT_TRUE(IsNear(row(shader::MatrixVariant::Inverse, 0), {0.5f, 0, 0, -1}));
  EXPECT_TRUE(IsNear(row(shader::MatrixVariant::InverseTranspose, 3), {-1, -2, -3, 1}));
  EXPECT_TRUE(IsNear(row(shader::MatrixVariant::Transpose, 3), {2, 8, 3, 1}));
  EXPECT_TRUE(IsNear(row(shader::MatrixVariant::Plain, 1), {0, 4, 0, 8}));
}

TEST_F(TrackedState, DerivedValuesAreComputedAgainWhenAnyInputChanges) {
  const uint32_t product = shader::TrackedEntry(LightProduct, 2 * 1 + context::kFront, 1),
                 objectHalf = shader::TrackedEntry(ObjectHalfVector, 1);
  const float half = std::sqrt(0.5f);
  GL(Enable, GL_LIGHTING);
  GL(Lightfv, GL_LIGHT1, GL_DIFFUSE, Vec4{1, 0.5f, 0, 0}.data());
  GL(Lightfv, GL_LIGHT1, GL_POSITION, Vec4{3, 0, 0, 0}.data());
  // The default material diffuse of 0.8 scales the light's colour. Alpha is the material's 1, not
  // a product with the light's 0.
  EXPECT_TRUE(IsNear(value(product), {0.8f, 0.4f, 0, 1}));
  EXPECT_TRUE(IsNear(value(shader::TrackedEntry(SceneColor, context::kFront, 1)), {0.04f, 0.04f, 0.04f, 1}));
  EXPECT_NEAR(value(objectHalf)[0], half, 1e-6);

  GL(LightModelfv, GL_LIGHT_MODEL_AMBIENT, Vec4{1, 0, 0, 1}.data());
  GL(Lightfv, GL_LIGHT1, GL_DIFFUSE, Vec4{0, 0, 1, 0}.data());
  // The light keeps the eye-space position it was given before this turn. Going back to object
  // space turns the half vector by -90 degrees, so its x part of 0.707 ends up in -y.
  GL(Rotatef, 90.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(IsNear(value(product), {0, 0, 0.8f, 1}));
  EXPECT_TRUE(IsNear(value(shader::TrackedEntry(SceneColor, context::kFront, 1)), {0.2f, 0, 0, 1}));
  EXPECT_NEAR(value(objectHalf)[1], -half, 1e-6);

  GL(Scalef, 4.0f, 4.0f, 4.0f);
  EXPECT_NEAR(value(shader::TrackedEntry(NormalRescale))[0], 4, 1e-5);
  // Holds row 0 of the inverse modelview, which is column 0 of the normal matrix: the rotation
  // gives {0,1,0} and the scale divides it by 4.
  EXPECT_TRUE(IsNear(value(shader::TrackedEntry(NormalMatrix, 0, 0)), {0, 0.25f, 0, 0}));
}

TEST_F(TrackedState, DegenerateStateGivesFiniteValues) {
  GL(Enable, GL_LIGHTING);
  // Directly opposite the default viewer direction (0, 0, 1), so the two add up to a half vector
  // of length zero.
  GL(Lightfv, GL_LIGHT0, GL_POSITION, Vec4{0, 0, -1, 0}.data());
  GL(Lightfv, GL_LIGHT1, GL_POSITION, Vec4{0, 0, 0, 1}.data());
  GL(Fogf, GL_FOG_END, 0.0f);
  // Leaves the modelview without an inverse. It follows the light positions because they are
  // transformed when set, and would collapse to zero too.
  GL(Scalef, 0.0f, 0.0f, 0.0f);
  for (uint32_t entry = 0; entry < shader::kTrackedEntryCount; ++entry)
    ASSERT_TRUE(std::ranges::all_of(value(entry), [](float v) { return std::isfinite(v); })) << entry;
}

}  // namespace
}  // namespace vek::test
