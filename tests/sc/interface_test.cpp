#include <gtest/gtest.h>

#include "test_compiler.h"

namespace vek::test {
namespace {

TEST(CompilerInterface, FamiliesAndRevisionsSelectTheDeviceClass) {
  EXPECT_EQ(MapChipFamilyToDeviceClass(71, 40), DeviceClass::Yolt6);
  EXPECT_EQ(MapChipFamilyToDeviceClass(71, 41), DeviceClass::Yolt7);
  EXPECT_EQ(MapChipFamilyToDeviceClass(72, 60), DeviceClass::Yolt7);
  EXPECT_EQ(MapChipFamilyToDeviceClass(72, 61), DeviceClass::Yolt6);
}

TEST(CompilerInterface, AnUnknownChipGivesAHandleThatCompilesNothing) {
  TestHost host;
  host.record.chipFamily = 4;
  ShaderCompilerHandle* handle = ShaderCompilerCreate(&host.record);
  ASSERT_NE(handle, nullptr);
  ShaderCompileOutput output;
  EXPECT_EQ(ShaderCompilerCompile(handle, {}, output), ShaderCompileResult::UnsupportedChip);
  EXPECT_EQ(ShaderCompilerCompile(nullptr, {}, output), ShaderCompileResult::InvalidHandle);
  EXPECT_EQ(ShaderCompilerDestroy(handle), ShaderCompileResult::Ok);
  EXPECT_EQ(host.liveBlocks, 0);

  host.record.read = nullptr;
  EXPECT_EQ(ShaderCompilerCreate(&host.record), nullptr);
}

TEST(CompilerInterface, RetriesGiveUpOneThingAfterAnotherAndThenStop) {
  TestGraph test;
  sc::CompileRetryState& state = test.context.retry;
  state.registerChoices = 1;
  state.onError(sc::CompileError::OutOfRegisters, true);
  EXPECT_TRUE(state.retry && state.minimiseRegisters && state.unrollLoops);
  state.unrolledLoops = 3;
  state.onError(sc::CompileError::OutOfRegisters, true);
  EXPECT_EQ(state.unrollLimit, 2);
  while (state.retry) state.onError(sc::CompileError::OutOfRegisters, true);
  EXPECT_TRUE(state.spillInputs && !state.unrollLoops);

  state = {.retryCount = sc::CompileRetryState::kMaxRetries};
  state.onError(sc::CompileError::OutOfRegisters, true);
  EXPECT_FALSE(state.retry);
}

// A step that changes nothing that the failed attempt did would only repeat it: turning unrolling off where nothing
// was unrolled, or minimising registers where the scheduler made no choice for registers. The policy takes such a
// step on the way to the next one, and counts it.
TEST(CompilerInterface, RetriesPassOverAStepThatWouldRepeatTheAttempt) {
  struct StepCase {
    sc::CompileError error;
    bool canSpill, minimised;
    int unrolled, hoisted, choices;
    bool retry, minimiseRegisters, unrollLoops, hoistInvariants, spillInputs;
    int retryCount;
  };
  using enum sc::CompileError;
  constexpr StepCase kCases[] = {
      {OutOfRegisters, false, true, 0, 0, 0, false, true, false, true, false, 1},
      {OutOfRegisters, false, true, 0, 5, 0, true, true, false, false, false, 2},
      {OutOfRegisters, true, true, 0, 0, 0, true, true, false, true, true, 2},
      {OutOfRegisters, false, true, 2, 0, 0, true, true, true, true, false, 1},
      {OutOfRegisters, false, false, 0, 0, 0, false, true, false, true, false, 2},
      {OutOfRegisters, false, false, 0, 5, 0, true, true, false, false, false, 3},
      {OutOfRegisters, false, false, 0, 0, 4, true, true, true, true, false, 1},
      {ProgramTooLong, false, true, 0, 0, 0, false, true, false, true, false, 1},
      {ProgramTooLong, true, false, 3, 0, 0, true, false, true, true, false, 1},
  };
  for (const StepCase& c : kCases) {
    sc::CompileRetryState state{.minimiseRegisters = c.minimised,
                                .unrollLoops = true,
                                .unrolledLoops = c.unrolled,
                                .hoistedInstructions = c.hoisted,
                                .unrollLimit = 8,
                                .registerChoices = c.choices};
    state.onError(c.error, c.canSpill);
    const auto text = testing::Message() << "error " << static_cast<int>(c.error) << ", spills " << c.canSpill
                                         << ", minimised " << c.minimised << ", unrolled " << c.unrolled << ", hoisted "
                                         << c.hoisted << ", choices " << c.choices;
    EXPECT_EQ(state.retry, c.retry) << text;
    EXPECT_EQ(state.minimiseRegisters, c.minimiseRegisters) << text;
    EXPECT_EQ(state.unrollLoops, c.unrollLoops) << text;
    EXPECT_EQ(state.unrollLimit, c.unrolled > 0 ? c.unrolled - 1 : 8) << text;
    EXPECT_EQ(state.hoistInvariants, c.hoistInvariants) << text;
    EXPECT_EQ(state.spillInputs, c.spillInputs) << text;
    EXPECT_EQ(state.retryCount, c.retryCount) << text;
  }

  // The step that would repeat the attempt is the last one that the limit allows.
  sc::CompileRetryState state{.retryCount = sc::CompileRetryState::kMaxRetries - 1,
                              .minimiseRegisters = true,
                              .unrollLoops = true,
                              .hoistedInstructions = 5};
  state.onError(OutOfRegisters, false);
  EXPECT_FALSE(state.retry);
  EXPECT_TRUE(state.hoistInvariants);
}

}  // namespace
}  // namespace vek::test
