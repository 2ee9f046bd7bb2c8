/*
 * Checks how a program stage picks its source, fills its constant registers and caches its
 * programs. The fixture loads hand-made compile results into the default ARB program, so no shader
 * text is involved. After a load it notes the change and refreshes readiness; the tests then
 * validate before they look at the stage, because source and draw blocks follow from validation.
 */
#include "context/names/object_lock.h"
#include "gl/driver_context.h"
#include "gl/state/draw_state_commit.h"
#include "program/stage_selection.h"
#include "support/state_context.h"

namespace vek::test {

using program::ProgramCache;
using shader::ParameterKind;

namespace {

constexpr program::ProgramStage kStage = program::ProgramStage::Fragment;

class ProgramCore : public StateContext {
 protected:
  program::StageState& stage() { return programs().stages[kStage]; }
  program::ProgramObject& defaultProgram() { return *stage().bound(program::ProgramSource::Arb); }
  bool drawsAreBlocked() { return validate(), root->driver->drawBlocks.any(gl::DrawBlock::InvalidProgram); }

  /// As a program that is too long for the hardware, so that it needs no code.
  void load(program::ProgramObject& program, std::vector<shader::ConstantRecord> constants = {}) {
    shader::CompiledProgram compiled;
    compiled.status = shader::ProgramStatus::TooManyAluInstructions;
    // The constants take registers 0, 1, 2 and so on, so the highest is the count less one, or -1
    // without any. The count must be read before the list is moved away below.
    compiled.highestConstantRegister = static_cast<int>(constants.size()) - 1;
    compiled.constants = std::move(constants);
    ASSERT_TRUE(program.load(*root, std::move(compiled)));
    program::NoteProgramChanged(programs(), program);
    program::RefreshProgramReadiness(programs());
  }
};

TEST_F(ProgramCore, TheStrongestEnabledSourceDrawsOrBlocksDrawing) {
  GL(Enable, GL_FRAGMENT_SHADER_VEK);
  GL(Enable, GL_FRAGMENT_PROGRAM_ARB);
  EXPECT_TRUE(drawsAreBlocked());
  load(defaultProgram());
  EXPECT_FALSE(drawsAreBlocked());
  EXPECT_EQ(stage().source, program::ProgramSource::Arb);

  // The other enabled source has nothing loaded, and drawing is blocked instead of falling back to
  // the fixed function. That returns only once both are disabled.
  GL(Disable, GL_FRAGMENT_PROGRAM_ARB);
  EXPECT_TRUE(drawsAreBlocked());
  GL(Disable, GL_FRAGMENT_SHADER_VEK);
  EXPECT_FALSE(drawsAreBlocked());
  EXPECT_EQ(stage().source, program::ProgramSource::FixedFunction);
}

TEST_F(ProgramCore, ConstantsFollowTheirParametersAndTheState) {
  const Vec4 literal = {1, 2, 3, 4}, local = {5, 6, 7, 8}, environment = {9, 10, 11, 12}, fog = {0, 1, 0, 1};
  const auto constants = [&] {
    validate();
    gl::DrawStateCommit(programs().links).commitStageConstants();
    return std::vector(stage().constants.values().begin(), stage().constants.values().end());
  };
  GL(Enable, GL_FRAGMENT_PROGRAM_ARB);
  // The fields are kind, index and register. A state index below the first tracked code names an
  // environment parameter, here 255; from that code on it names tracked GL state, here the fog
  // colour.
  load(defaultProgram(),
       {{ParameterKind::Literal, 0, 0, literal},
        {ParameterKind::Local, 7, 1},
        {ParameterKind::State, 255, 2},
        {ParameterKind::State, shader::kFirstTrackedBindingCode + shader::TrackedEntry(shader::TrackedGroup::Fog), 3}});
  EXPECT_EQ(constants(), (std::vector<Vec4>{literal, {}, {}, {}}));

  EXPECT_TRUE(SetProgramLocalParams(programs(), kStage, 7, 1, local.data()));
  EXPECT_TRUE(SetProgramEnvParams(programs(), kStage, program::ProgramSource::Arb, 255, 1, environment.data()));
  // Index 255 is the last, so two parameters from there run past the end. In the next call 7 +
  // UINT32_MAX wraps to 6 in 32 bits, so a plain sum would pass the range check. The constants
  // below show that neither call wrote anything.
  EXPECT_FALSE(SetProgramEnvParams(programs(), kStage, program::ProgramSource::Arb, 255, 2, local.data()));
  EXPECT_FALSE(SetProgramLocalParams(programs(), kStage, 7, UINT32_MAX, literal.data()));
  EXPECT_EQ(constants(), (std::vector<Vec4>{literal, local, environment, {}}));
  GL(Fogfv, GL_FOG_COLOR, fog.data());
  EXPECT_EQ(constants()[3], fog);

  // Local parameters belong to the program object and outlive its code: the new code finds the old
  // value of parameter 7, now in register 0.
  load(defaultProgram(), {{ParameterKind::Local, 7, 0}});
  EXPECT_EQ(constants()[0], local);
}

TEST_F(ProgramCore, TheCacheForgetsWhatWasUsedLongestAgo) {
  const context::NamespaceSection section(*root->names);
  ProgramCache cache;
  // Inserts one key more than the limit and looks up key 0 in each round, which keeps it recent.
  // Key 1 is then the one unused for longest. The size ends below the limit, so a full cache drops
  // more than one entry at once.
  for (uint32_t key = 0; key <= ProgramCache::kLimit; ++key) {
    cache.insert(key, program::CreateInternalProgram(*root, kStage));
    ASSERT_TRUE(cache.find(0u));
  }
  EXPECT_LT(cache.size(), ProgramCache::kLimit);
  EXPECT_FALSE(cache.find(1u));
  EXPECT_TRUE(cache.find(uint32_t{ProgramCache::kLimit}));
}

TEST_F(ProgramCore, VariantsDoNotOutliveTheCodeThatTheyWereMadeFrom) {
  const context::NamespaceSection section(*root->names);
  ProgramCache& variants = stage().variants;
  load(defaultProgram());
  variants.insert(1, program::CreateInternalProgram(*root, kStage, &defaultProgram()));
  EXPECT_TRUE(variants.find(1, &defaultProgram()));
  // The program that a variant was made from is part of its key, so the number alone finds
  // nothing.
  EXPECT_FALSE(variants.find(1));

  // The object stays the same while its code is replaced, so its address can't reveal stale
  // variants; loading has to remove them, as the size of zero shows.
  load(defaultProgram());
  EXPECT_FALSE(variants.find(1, &defaultProgram()));
  EXPECT_EQ(variants.size(), 0u);
}

}  // namespace
}  // namespace vek::test
