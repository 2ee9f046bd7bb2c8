/*
 * Tests the compiler through its outer calls, then the retry policy on its own. WordsOf flattens
 * an output into words, so that a compile in a fresh context can be compared with the same compile
 * in a used one. The table-driven retry tests fill a CompileRetryState with what an attempt did,
 * call onError once, and check which setting was given up, whether another attempt follows and,
 * after a failure, how many steps were counted.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "il/codec.h"
#include "sc/compiler_context.h"
#include "support/il_generator.h"
#include "test_compiler.h"

namespace vek::test {
namespace {

// The revision that divides a family belongs to that family: 71 changes between 40 and 41, 72
// between 60 and 61. A higher revision does not mean a higher class, since 72 goes from Yolt7 to
// Yolt6.
TEST(CompilerInterface, FamiliesAndRevisionsSelectTheDeviceClass) {
  EXPECT_EQ(MapChipFamilyToDeviceClass(71, 40), DeviceClass::Yolt6);
  EXPECT_EQ(MapChipFamilyToDeviceClass(71, 41), DeviceClass::Yolt7);
  EXPECT_EQ(MapChipFamilyToDeviceClass(72, 60), DeviceClass::Yolt7);
  EXPECT_EQ(MapChipFamilyToDeviceClass(72, 61), DeviceClass::Yolt6);
}

TEST(CompilerInterface, AnUnknownChipGivesAHandleThatCompilesNothing) {
  TestHost host;
  host.record.chipFamily = 4;
  // Creation succeeds for a chip without a class, so the caller learns of it only from the
  // compile; the handle must still be destroyed.
  ShaderCompilerHandle* handle = ShaderCompilerCreate(&host.record);
  ASSERT_NE(handle, nullptr);
  ShaderCompileOutput output;
  EXPECT_EQ(ShaderCompilerCompile(handle, {}, output), ShaderCompileResult::UnsupportedChip);
  EXPECT_EQ(ShaderCompilerCompile(nullptr, {}, output), ShaderCompileResult::InvalidHandle);
  EXPECT_EQ(ShaderCompilerDestroy(handle), ShaderCompileResult::Ok);
  // The host counts the blocks it has given out: none may be left after the destroy.
  EXPECT_EQ(host.liveBlocks, 0);

  host.record.read = nullptr;
  EXPECT_EQ(ShaderCompilerCreate(&host.record), nullptr);
}

/// All that a compile gives, as words: outputs are equal where their words are.
std::vector<uint32_t> WordsOf(sc::CompileError error, const ShaderCompileOutput& output) {
  // The code's length goes in front of its words, so code of another length differs even before
  // the words are compared.
  std::vector<uint32_t> words = {static_cast<uint32_t>(error), static_cast<uint32_t>(output.code.size())};
  words.insert(words.end(), output.code.begin(), output.code.end());
  for (const LiteralConstant& literal : output.literals) {
    words.insert(words.end(), {static_cast<uint32_t>(literal.kind), literal.slot});
    words.insert(words.end(), literal.bits.begin(), literal.bits.end());
  }
  for (const StateConstant& constant : output.stateConstants)
    words.insert(words.end(), {constant.slot, constant.channel, constant.state, constant.index});
  words.insert(words.end(), output.immediateBuffer.begin(), output.immediateBuffer.end());
  if (const auto* program = std::get_if<il::Program>(&output.record)) {
    const il::Tokens tokens = il::Encode(*program);
    words.insert(words.end(), tokens.begin(), tokens.end());
  }
  return words;
}

// A compile depends on its request alone: a program gives the same words in a context of its own and in one that
// compiled others before it, whatever the context keeps from one compile for the next.
TEST(CompilerInterface, ARequestCompilesToTheSameWordsWhateverWasCompiledBefore) {
  const IlGeneratorOptions kFamilies[] = {
      {.stage = il::Stage::Fragment, .statements = 16, .samples = true, .flowShapes = true},
      {.stage = il::Stage::Fragment, .statements = 16, .partlyWrittenVectors = true},
      {.stage = il::Stage::Vertex, .statements = 16, .relativeTemps = true},
  };
  // Three families with two seeds each give six programs; number 3 is the second family with seed
  // 1.
  std::vector<il::Tokens> programs;
  for (const IlGeneratorOptions& family : kFamilies)
    for (uint32_t seed = 0; seed < 2; ++seed) programs.push_back(il::Encode(GenerateIl(seed, family).program));

  const auto compile = [](sc::CompilerContext& context, const il::Tokens& tokens) {
    const ShaderCompileInput input = RequestFor(tokens);
    ShaderCompileOutput output;
    // The error goes into the words as well, so a program that fails must fail in the same way in
    // both contexts.
    const sc::CompileError error = context.compile(input, output);
    return WordsOf(error, output);
  };
  for (const DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Vorn3, DeviceClass::IlOutput}) {
    std::vector<std::vector<uint32_t>> alone;
    for (const il::Tokens& tokens : programs) {
      // Host and context are new for each program, so nothing can carry over into these reference
      // words.
      TestHost host(deviceClass);
      sc::CompilerContext context(host.record);
      alone.push_back(compile(context, tokens));
    }
    TestHost host(deviceClass);
    sc::CompilerContext shared(host.record);
    // Program 0 meets a shared context as empty as its own; from program 1 on, a difference would
    // come from what the earlier compiles left.
    for (size_t i = 0; i < programs.size(); ++i)
      EXPECT_EQ(compile(shared, programs[i]), alone[i]) << "program " << i << " on class " << int(deviceClass);
  }
}

TEST(CompilerInterface, RetriesGiveUpOneThingAfterAnotherAndThenStop) {
  TestGraph test;
  sc::CompileRetryState& state = test.context.retry;
  // One choice made for registers means that minimising them would change the attempt, so the
  // first error takes that step and leaves unrolling on.
  state.registerChoices = 1;
  state.onError(sc::CompileError::OutOfRegisters, true);
  EXPECT_TRUE(state.retry && state.minimiseRegisters && state.unrollLoops);
  // With three loops unrolled, a later step lowers the limit to 3 - 1 = 2, one loop fewer than
  // before.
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
  // The fields up to choices describe the failed attempt; from retry on they give the state
  // expected after onError.
  struct StepCase {
    sc::CompileError error;
    bool canSpill, minimised;
    int unrolled, hoisted, choices;
    bool retry, minimiseRegisters, unrollLoops, hoistInvariants, spillInputs;
    int retryCount;
  };
  using enum sc::CompileError;
  // In the first row, turning unrolling off is counted but changes nothing, and nothing further is
  // left to give up: count 1, no retry. Five hoisted instructions in the second row add a step
  // that does change something: count 2, hoisting off, retry. In the last row a program that is
  // too long goes straight to a lower unroll limit, without minimising registers.
  constexpr StepCase kCases[] = {
      {OutOfRegisters, false, true, 0, 0, 0, false, true, false, true, false, 1},
      {OutOfRegisters, false, true, 0, 5, 0, true, true, false, false, false, 2},
      {OutOfRegisters, true, true, 0, 0, 0, false, true, false, true, true, 4},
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
    // Three unrolled loops give a limit of 2; with none, the starting limit of 8 must stay.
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
  // Turning unrolling off uses up the last count, so hoisting stays on although five instructions
  // were hoisted and giving it up would have changed the program.
  state.onError(OutOfRegisters, false);
  EXPECT_FALSE(state.retry);
  EXPECT_TRUE(state.hoistInvariants);
}

// A long program whose spilled values do not fit the scratch, once minimising registers has failed too, goes on to
// share their slots where no input would go to memory; and a compile that succeeded with spills is run again without
// what raised its register pressure only where the attempt used some of it.
TEST(CompilerInterface, RetriesPassOverInputsThatStayAndSettingsThatWereNotUsed) {
  using enum sc::CompileError;
  struct InputCase {
    int spillableInputs;
    bool keepFetchOrder, spillInputs, shareSpillSlots;
    int retryCount;
  };
  // The count starts at 1. With no input to spill, that step is set and counted but passed over,
  // and the slots are shared next: 4, or 5 where the fetch order was not yet kept. With two
  // inputs, spilling them is a real change, so the policy stops at 3 with the slots unshared.
  constexpr InputCase kInputCases[] = {
      {0, true, true, true, 4},
      {0, false, true, true, 5},
      {2, true, true, false, 3},
  };
  for (const InputCase& c : kInputCases) {
    sc::CompileRetryState state{.retryCount = 1,
                                .minimiseRegisters = true,
                                .unrollLoops = true,
                                .keepFetchOrder = c.keepFetchOrder,
                                .spilledRanges = 8000,
                                .spillableInputs = c.spillableInputs};
    state.onError(OutOfRegisters, true);
    const auto text = testing::Message() << "inputs " << c.spillableInputs << ", fetch order " << c.keepFetchOrder;
    EXPECT_TRUE(state.retry) << text;
    EXPECT_EQ(state.spillInputs, c.spillInputs) << text;
    EXPECT_EQ(state.shareSpillSlots, c.shareSpillSlots) << text;
    EXPECT_EQ(state.retryCount, c.retryCount) << text;
  }

  struct SuccessCase {
    bool minimised;
    int choices;
    bool arrays;
    int moved;
    bool unroll;
    int unrolled;
    bool retry;
  };
  // Being allowed to do something is not enough. The first row may unroll and may keep arrays in
  // registers but did neither, and registers are minimised already, so there is no retry. The
  // second moved 3 arrays, the fourth made 5 choices without minimising, the fifth unrolled 2
  // loops: these are run again.
  constexpr SuccessCase kSuccessCases[] = {
      {true, 7, true, 0, true, 0, false},   {true, 0, true, 3, false, 0, true}, {false, 0, false, 0, false, 0, false},
      {false, 5, false, 0, false, 0, true}, {true, 0, false, 0, true, 2, true},
  };
  for (const SuccessCase& c : kSuccessCases) {
    // Forty spilled ranges make this a success with spills, the case in which another run is
    // considered.
    sc::CompileRetryState state{.minimiseRegisters = c.minimised,
                                .unrollLoops = c.unroll,
                                .arraysInRegisters = c.arrays,
                                .unrolledLoops = c.unrolled,
                                .spilledRanges = 40,
                                .arraysMovedToRegisters = c.moved,
                                .registerChoices = c.choices};
    state.onError(None, true);
    EXPECT_EQ(state.retry, c.retry) << "minimised " << c.minimised << ", choices " << c.choices << ", arrays "
                                    << c.arrays << ", moved " << c.moved << ", unrolled " << c.unrolled;
    EXPECT_EQ(state.lastSuccess.has_value(), c.retry);
  }
}

}  // namespace
}  // namespace vek::test
