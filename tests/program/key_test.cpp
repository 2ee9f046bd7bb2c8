/*
 * Drives GL commands through a test context and looks at the program keys that validation derives
 * from them. One group of checks asks which stages need another program after a command, the other
 * reads single key fields. Commands alone leave the keys as they were until validation runs, so
 * the fixture's accessors validate first.
 */
#include "gl/state/draw_state_commit.h"
#include "support/state_context.h"

namespace vek::test {
namespace {

class Keys : public StateContext {
 protected:
  // The reference points into the live state, so a later validation may change what it shows.
  const program::VertexProgramKey& vertex() { return validate(), programs().keys.vertex; }
  const program::FragmentProgramKey& fragment() { return validate(), programs().keys.fragment; }

  /// The stages that must choose their program again after the commands: "f", "v", both or neither.
  std::string stagesAffectedBy(void (*commands)()) {
    // Settles what earlier commands left and lets both stages choose, so that a mark found at the
    // end comes from the given commands alone.
    validate();
    gl::DrawStateCommit(programs().links).choosePrograms();
    commands();
    validate();
    return std::string(programs().stages.fragment.dirty.any(program::StageDirty::Program) ? "f" : "") +
           (programs().stages.vertex.dirty.any(program::StageDirty::Program) ? "v" : "");
  }
};

// State carries over from line to line, so the order matters. A light's fourth coordinate going
// from 0 to 1 turns a direction into a position, which changes the program, while other
// coordinates are only constants. The first texture translation makes that matrix matter; the
// second only changes its values, as the matrix mode is still GL_TEXTURE.
TEST_F(Keys, OnlyAChangeOfShapeAsksForAnotherProgram) {
  EXPECT_EQ(stagesAffectedBy([] { GL(Enable, GL_LIGHTING), GL(Disable, GL_LIGHTING); }), "");
  EXPECT_EQ(stagesAffectedBy([] { GL(Enable, GL_LIGHTING); }), "v");
  EXPECT_EQ(stagesAffectedBy([] { GL(Lightfv, GL_LIGHT0, GL_POSITION, Vec4{1, 2, 3, 0}.data()); }), "");
  EXPECT_EQ(stagesAffectedBy([] { GL(Lightfv, GL_LIGHT0, GL_POSITION, Vec4{1, 2, 3, 1}.data()); }), "v");
  EXPECT_EQ(stagesAffectedBy([] { GL(Translatef, 1.0f, 2.0f, 3.0f); }), "");
  EXPECT_EQ(stagesAffectedBy([] { GL(MatrixMode, GL_TEXTURE), GL(Translatef, 1.0f, 2.0f, 3.0f); }), "v");
  EXPECT_EQ(stagesAffectedBy([] { GL(Translatef, 1.0f, 2.0f, 3.0f); }), "");
  EXPECT_EQ(stagesAffectedBy([] { GL(TexEnvfv, GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, Vec4{1, 0, 0, 1}.data()); }), "");
  EXPECT_EQ(stagesAffectedBy([] { GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }), "f");
  EXPECT_EQ(stagesAffectedBy([] { GL(Enable, GL_FOG); }), "fv");
}

TEST_F(Keys, DerivedFieldsFollowAllOfTheirInputs) {
  GL(Enable, GL_FOG);
  // The default mode is exponential, where density 0 gives a factor of exp(0) = 1 and so no
  // visible fog. Linear fog ignores the density, so the next command brings fog back.
  GL(Fogf, GL_FOG_DENSITY, 0.0f);
  EXPECT_FALSE(fragment().fog);
  GL(Fogi, GL_FOG_MODE, GL_LINEAR);
  EXPECT_TRUE(fragment().fog && vertex().fog);

  GL(LightModeli, GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  GL(LightModeli, GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  EXPECT_FALSE(fragment().colorSum || fragment().options.twoSidedColor);
  GL(Enable, GL_LIGHTING);
  EXPECT_TRUE(fragment().colorSum && fragment().options.twoSidedColor);
  // A vertex program takes over from lighting, so the light model's two-sided setting no longer
  // counts.
  GL(Enable, GL_VERTEX_PROGRAM_ARB);
  EXPECT_FALSE(fragment().options.twoSidedColor);
}

TEST_F(Keys, ATexGenModeCountsOnlyWhileItIsEnabled) {
  GL(ActiveTexture, GL_TEXTURE5);
  GL(TexGeni, GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  EXPECT_EQ(vertex().units[5].texGen[1], program::TexGenMode::None);
  GL(Enable, GL_TEXTURE_GEN_T);
  EXPECT_EQ(vertex().units[5].texGen[1], program::TexGenMode::SphereMap);
}

TEST_F(Keys, DrawBuffersSayWhichOutputFeedsEachTarget) {
  using Outputs = std::array<uint8_t, context::kMaxColorAttachments>;
  // One output feeds both buffers here, hence 0 twice. The list below gives each buffer its own
  // output, 0 and 1; the remaining targets keep kOwnColorOutput.
  GL(DrawBuffer, GL_FRONT_AND_BACK);
  EXPECT_EQ(fragment().options.targetOutputs, (Outputs{0, 0, shader::kOwnColorOutput, shader::kOwnColorOutput}));
  GL(DrawBuffers, 2, std::array<GLenum, 2>{GL_BACK_LEFT, GL_FRONT_LEFT}.data());
  EXPECT_EQ(fragment().options.targetOutputs, (Outputs{0, 1, shader::kOwnColorOutput, shader::kOwnColorOutput}));
}

}  // namespace
}  // namespace vek::test
