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

}  // namespace
}  // namespace vek::test
