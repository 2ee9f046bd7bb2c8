/*
 * Checks the context's register image, its uploads and stream bindings, small value helpers, and
 * whole programs run through the interpreter and, in two tests, generated code. Tests on the
 * JitState fixture inspect a fresh context directly; the program tests assemble IL text, build or
 * run it, and compare results with values worked out by hand. JitHeap counts allocations globally
 * and can be told to make one fail, so tests reset it before they rely on its counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/half.h"
#include "il/codec.h"
#include "jit/interp/interpreter.h"
#include "jit/jit_operand.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitOperandWord;
using jit::JitResult;

// Every test gets its own compiled context. TearDown destroys it and then demands that nothing is
// left on the heap, so a test that allocates more must free it itself.
class JitState : public ::testing::Test {
 protected:
  void SetUp() override {
    JitHeap::Reset();
    descriptor_ = InterpreterDescriptor();
    ASSERT_EQ(jit::JitCompile(descriptor_), JitResult::Ok);
    context_ = descriptor_.result;
  }
  void TearDown() override {
    jit::JitDestroy(context_);
    EXPECT_EQ(JitHeap::live.load(), 0);
  }
  jit::JitState& state() { return context_->state; }

  jit::JitDescriptor descriptor_;
  jit::JitContext* context_ = nullptr;
};

TEST_F(JitState, OperandsLieWhereTheLayoutPutsThem) {
  const auto base = [&](uint32_t file) { return static_cast<uint32_t>(state().regTypeBase[file]); };
  // An immediate has no storage: it decodes to its own index, with no file base added.
  EXPECT_EQ(jit::JitDecodeOperand(state(), JitOperandWord::Make(jit::kImmediateFile, 7)), 7u);
  // An integer constant is stored once, not per lane: 3 registers of 16 bytes plus 2 components of
  // 4 bytes make 56.
  EXPECT_EQ(jit::JitDecodeOperand(state(), JitOperandWord::Make(jit::kConstIntFile, 3, 2)),
            base(jit::kConstIntFile) + 56);
  // A temporary holds four lanes for each component, so a component takes 16 bytes and a register
  // 64: 2 * 64 + 3 * 16.
  EXPECT_EQ(jit::JitDecodeOperand(state(), JitOperandWord::Make(jit::kTempFile, 2, 3)),
            base(jit::kTempFile) + 128 + 48);
  // The loop counter has a layout of its own: the constants' rule would give 20 here and the
  // temporaries' rule 80.
  EXPECT_EQ(jit::JitDecodeOperand(state(), JitOperandWord::Make(jit::kLoopCounterFile, 1, 1)),
            base(jit::kLoopCounterFile) + 36);
  // An index past the end is pulled back into the file and not refused: 300 becomes 252 in the
  // pool, and in file 7 an index of 5 becomes 0.
  EXPECT_EQ(jit::JitClampOperandIndex(state(), JitOperandWord::Make(jit::kConstantPoolFile, 300)).index(), 252u);
  EXPECT_EQ(jit::JitClampOperandIndex(state(), JitOperandWord::Make(7, 5)).index(), 0u);
  // Every area lies inside the image, in front of the run record.
  const auto* image = state().registerImage[0];
  EXPECT_LE(base(jit::kLiteralFile) + 16384, state().imageSize);
  EXPECT_GE(reinterpret_cast<const std::byte*>(state().runRecord[0]), image + state().imageSize);
}

TEST_F(JitState, ThePoolHoldsItsConstantsInEveryLane) {
  // An entry is 16 bytes, four lanes of 32 bits, counted from the start of the image: entry 72,
  // lane 1 lies at byte 1156. The bits are copied out, so one reader serves floats and integers
  // alike.
  const auto entry = [&](unsigned e, unsigned lane) {
    uint32_t bits;
    std::memcpy(&bits, state().registerImage[0] + 16 * e + 4 * lane, 4);
    return bits;
  };
  const struct {
    unsigned entry;
    uint32_t bits;
  } kEntries[] = {{72, std::bit_cast<uint32_t>(-1.0f)},
                  {78, std::bit_cast<uint32_t>(1.0f)},
                  {88, 0x7F7FFFFF},
                  {92, 0x7FC00000},
                  {117, 0x3B808081},
                  {147, 2},
                  {162, 65536},
                  {171, 4}};
  for (const auto& [e, bits] : kEntries) {
    for (unsigned lane = 0; lane < 4; ++lane) EXPECT_EQ(entry(e, lane), bits) << e;
  }
  // This entry differs from lane to lane, since each lane holds its own number. A fill that copied
  // one value into four lanes would pass the loop above and fail here.
  for (unsigned lane = 0; lane < 4; ++lane) EXPECT_EQ(entry(170, lane), lane);
  EXPECT_EQ(entry(164, 0), 0u);
}

TEST_F(JitState, UploadsCheckTheirRange) {
  const std::vector<std::array<float, 4>> one(1, {1, 2, 3, 4});
  // The last float register cannot be loaded, so the usable count is one less than the limit. One
  // constant fits at usable - 1 and is refused at usable.
  const uint32_t usable = state().limits.floatConstCount - 1;
  EXPECT_EQ(jit::JitLoadConstants({context_, 0, usable - 1, one}), JitResult::Ok);
  EXPECT_EQ(jit::JitLoadConstants({context_, 0, usable, one}), JitResult::Unsupported);
  const std::vector<std::array<int32_t, 4>> ints(2, {1, 2, 3, 4});
  // Integer constants have no such reserved register: two of them starting at count - 2 end
  // exactly at the limit, and one step further runs over it.
  EXPECT_EQ(jit::JitLoadConstants2({context_, state().limits.intConstCount - 2, ints}), JitResult::Ok);
  EXPECT_EQ(jit::JitLoadConstants2({context_, state().limits.intConstCount - 1, ints}), JitResult::Unsupported);
  // The second field takes 0 or 1 and the slot must be below 32. Each call breaks one of the two
  // rules.
  EXPECT_EQ(jit::JitBindInput({context_, 2, 0, {}}), JitResult::Unsupported);
  EXPECT_EQ(jit::JitBindInput({context_, 0, 32, {}}), JitResult::Unsupported);
}

TEST_F(JitState, StreamSlotsKeepTheOrderTheyWereEnabledIn) {
  // Slot 2 is enabled twice but listed once, so the list is 5, 2, 9.
  for (uint32_t slot : {5u, 2u, 9u, 2u}) jit::JitBindInput({context_, 0, slot, {.enabled = true}});
  EXPECT_EQ(state().activeInputCount, 3u);
  // A default binding disables the slot. The second call finds it already gone and must not take
  // another entry off the list; 2 and 9 move down and keep their order.
  jit::JitBindInput({context_, 0, 5, {}});
  jit::JitBindInput({context_, 0, 5, {}});
  ASSERT_EQ(state().activeInputCount, 2u);
  EXPECT_EQ(state().activeInputs[0], 2);
  EXPECT_EQ(state().activeInputs[1], 9);
  jit::JitResetBindings(*context_);
  EXPECT_EQ(state().activeInputCount, 0u);
}

TEST(JitValues, SmallFunctions) {
  // Neither a plain sign-bit test nor a comparison with zero gives these answers: the first would
  // call -0 negative, the second would not accept a NaN with its sign bit set.
  EXPECT_FALSE(jit::JitIsNegative(-0.0f));
  EXPECT_TRUE(jit::JitIsNegative(-1.0f));
  EXPECT_TRUE(jit::JitIsNegative(-std::nanf("")));
  // Inputs are clamped to 0..1 first. 0.5 * 255 is 127.5 and becomes 0x7F, so the fraction is
  // dropped here, whereas the color outputs of a program round it up to 128.
  EXPECT_EQ(jit::JitPackColor(1.5f, -0.2f, 0.5f, 1.0f), 0xFFFF007Fu);
  // Red lies in bits 16 to 23, green and blue below it. The top byte is the fourth component, and
  // 0x80 there comes back as 1, not as 128 / 255, so unpacking does not simply invert packing.
  EXPECT_EQ(jit::JitUnpackColor(0x80FF4000), (std::array<float, 4>{1.0f, 64 / 255.0f, 0.0f, 1.0f}));
  EXPECT_EQ(jit::HashBytes({}), 0u);
  const std::string text = "123456789";
  // This is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(jit::Crc32(0, std::as_bytes(std::span(text))), 0xCBF43926u);
  // The hash takes every byte: changing any one changes it.
  const uint32_t whole = jit::HashBytes(std::as_bytes(std::span(text)));
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] ^= 1;
    EXPECT_NE(jit::HashBytes(std::as_bytes(std::span(changed))), whole) << i;
  }
}

// Refused programs go to the GPU: every opcode either runs or makes the program fail to build with 2.
TEST(JitPrograms, EveryOpcodeRunsOrIsRefused) {
  for (const il::OpcodeInfo& info : il::AllOpcodes()) {
    // The rule below is about opcodes that compute something, so declarations, flow, comments,
    // data blocks and no-ops are left out of the comparison.
    if (info.kind == il::OpcodeKind::Declaration || info.kind == il::OpcodeKind::Flow) continue;
    if (info.opcode == il::Opcode::Comment || info.opcode == il::Opcode::DataBlock || info.opcode == il::Opcode::Nop)
      continue;
    const bool runs = jit::InterpreterRuns(info.opcode);
    // The expected answer comes from the opcode table, not from a list of names, so a new opcode
    // is held to the same rule: no noise, no doubles as source or result, no derivatives, and
    // nothing of the Other kind.
    const bool expected = info.opcode != il::Opcode::Noise && info.sourceType != il::DataType::Double &&
                          info.resultType != il::DataType::Double && info.kind != il::OpcodeKind::Derivative &&
                          info.kind != il::OpcodeKind::Other;
    // For textures the kind alone does not decide: of these opcodes only the filtered samples run.
    if (info.kind == il::OpcodeKind::Texture) {
      EXPECT_EQ(runs, il::IsFilteredSample(info.opcode)) << info.mnemonic;
    } else {
      EXPECT_EQ(runs, expected) << info.mnemonic;
    }
  }
  JitHeap::Reset();
  jit::JitDescriptor descriptor = InterpreterDescriptor();
  ASSERT_EQ(jit::JitCompile(descriptor), JitResult::Ok);
  // One refused opcode goes through a real build, to show that the refusal reaches the caller as
  // Unsupported with a null result.
  const il::Tokens tokens = il::Encode(AssembleIl("vertex; noise r0, v0; mov pos0, r0"));
  std::array<jit::JitVariantSignature, 4> signatures{};
  jit::JitVariantRequest request{.context = descriptor.result, .signatures = std::span(signatures), .tokens = tokens};
  EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Unsupported);
  EXPECT_EQ(request.result, nullptr);
  jit::JitDestroy(descriptor.result);
  EXPECT_EQ(JitHeap::live.load(), 0);
}

// A context whose n-th allocation fails answers 3 and keeps nothing.
TEST(JitPrograms, FailedAllocationsLeakNothing) {
  const il::Tokens tokens = il::Encode(AssembleIl("vertex; mul r0, v0, c0; mov pos0, r0"));
  // The code road allocates for the emitter, the fixed routines and the translation too.
  for (const Road road : {Road::Interpreter, Road::GeneratedCode})
    for (int failing = 0;; ++failing) {
      // Allocations are numbered from 0 and the one numbered failing is made to fail. Compile and
      // build share the count, so the loop walks through both.
      JitHeap::Reset(failing);
      jit::JitDescriptor descriptor = road == Road::GeneratedCode ? CodeDescriptor() : InterpreterDescriptor();
      JitResult result = jit::JitCompile(descriptor);
      jit::JitVariant* variant = nullptr;
      if (result == JitResult::Ok) {
        std::array<jit::JitVariantSignature, 4> signatures{};
        jit::JitVariantRequest request{
            .context = descriptor.result, .signatures = std::span(signatures), .tokens = tokens};
        result = jit::JitBuildVariant(request);
        variant = request.result;
        jit::JitReleaseVariant(*descriptor.result, variant);
        // The context is destroyed whether or not the build succeeded. When JitCompile itself
        // fails this block is skipped, and the check below expects it to have cleaned up after
        // itself.
        jit::JitDestroy(descriptor.result);
      }
      // Checked before the loop can end, so the last pass, in which no allocation fails, must come
      // out at zero too.
      EXPECT_EQ(JitHeap::live.load(), 0) << failing;
      // The run ended before it reached the failing number. With five allocations, 0 to 4 each
      // fail once, and at 5 the count of 5 stops the loop.
      if (JitHeap::calls <= failing) break;
      EXPECT_EQ(result, JitResult::OutOfMemory) << failing;
    }
  // The count runs on into the next test of the process, whose allocation at the last failing number would fail.
  JitHeap::Reset();
}

// The bytes are those of a single vertex, and format is an index into kVertexFetchFormats.
// expected lists all four components, including those that the format does not supply.
struct FetchCase {
  uint32_t format;
  std::vector<uint8_t> bytes;
  Vec4 expected;
};

// Writes the low byte first, so 0x3C00 becomes 0x00, 0x3C in the stream.
std::vector<uint8_t> Halves(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
  return bytes;
}

TEST(JitPrograms, InputFormatsConvertAsGlSays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Missing components read as 0, 0, 1 for y, z, w. Format 13 packs 10-bit fields from the low
  // end: the bytes form 0x00300801, which is 1 + (2 << 10) + (3 << 20), hence 1, 2, 3. Format 14
  // is signed and normalized: 0x201 is -511, and divided by 511 gives -1. Format 4 takes its first
  // component from the third byte.
  const FetchCase kCases[] = {
      {4, {0x10, 0x20, 0x30, 0x40}, {0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x40 / 255.0f}},
      {5, {1, 2, 3, 255}, {1, 2, 3, 255}},
      {8, {0, 255, 51, 102}, {0, 1, 0.2f, 0.4f}},
      {9, {0x00, 0x80, 0xFF, 0x7F}, {-1, 1, 0, 1}},
      {11, {0x00, 0x00, 0xFF, 0xFF}, {0, 1, 0, 1}},
      {13, {0x01, 0x08, 0x30, 0x00}, {1, 2, 3, 1}},
      {14, {0x01, 0x02, 0x00, 0x00}, {-1, 0, 0, 1}},
      {15, Halves({0x3C00, 0x7C01}), {1, nan, 0, 1}},
      {30, {0xFF}, {-1, 0, 0, 1}},
      {53, {0x80}, {-1, 0, 0, 1}},
      {59, {0xFF, 0, 51}, {1, 0, 0.2f, 1}},
      {37, Halves({0x8000}), {-32768, 0, 0, 1}},
      {45, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, {1, -1, 2, 1}},
      {68, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 1}},
  };
  for (const FetchCase& fetchCase : kCases) {
    JitHeap::Reset();
    const il::Program program = AssembleIl("vertex; mov pos0, v0");
    JitProgramRun run(program);
    // Rebuild the fetch of v0 with the format under test.
    const auto& format = jit::kVertexFetchFormats[fetchCase.format];
    // Guards the table itself: a case with too few or too many bytes would shift the vertices
    // after the first.
    ASSERT_EQ(format.bytes, fetchCase.bytes.size()) << fetchCase.format;
    std::vector<uint8_t> stream;
    // The same value is repeated for three vertices, so a conversion that is right only in the
    // first lane shows up.
    for (int vertex = 0; vertex < 3; ++vertex)
      stream.insert(stream.end(), fetchCase.bytes.begin(), fetchCase.bytes.end());
    jit::AttribFetch fetch{
        .stream = 0, .components = 15, .format = fetchCase.format, .dest = JitOperandWord::Make(jit::kVertexFile, 0)};
    jit::JitProgramSet set;
    set.slots[0].fetches = {&fetch, 1};
    set.slots[0].program = &run.stage();
    jit::JitContext& context = run.context();
    jit::JitBindInput(
        {&context,
         0,
         0,
         {.enabled = true, .base = reinterpret_cast<const std::byte*>(stream.data()), .stride = format.bytes}});
    std::vector<Vec4> out(8);
    jit::JitBindInput(
        {&context, 1, 0, {.enabled = true, .base = reinterpret_cast<std::byte*>(out.data()), .stride = 16}});
    // The state keeps only a pointer to set, which in turn refers to fetch, so both must live
    // until the batch has run.
    context.state.request = {.context = &context, .program = &set};
    context.state.vertexCount = 3;
    ASSERT_EQ(jit::RunVertexBatch(context.state), JitResult::Ok);
    for (int vertex = 0; vertex < 3; ++vertex) {
      for (int c = 0; c < 4; ++c) {
        const float got = out[vertex][c], want = fetchCase.expected[c];
        // The tolerance is relative, so an expected 0 must be met exactly. A NaN equals nothing
        // and is therefore only asked to be a NaN.
        EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : std::fabs(got - want) <= 1e-6f * std::fabs(want))
            << "format " << fetchCase.format << " component " << c << ": " << got << " for " << want;
      }
    }
  }
}

TEST(JitPrograms, ColorOutputsClampAndRound) {
  JitHeap::Reset();
  const il::Program program = AssembleIl("vertex; mov pos0, v0; mov pricolor0, v0");
  JitProgramRun run(program);
  run.setInput(0, {{-1.0f, 0.5f, 2.0f, 1.0f}});
  ASSERT_EQ(run.run(1), JitResult::Ok);
  const jit::JitStageProgram& stage = run.stage();
  ASSERT_EQ(stage.outputs.size(), 2u);
  EXPECT_EQ(stage.outputs[1].kind, jit::JitOutputKind::Color);
  // -1 clamps to 0 and 2 to 255; 0.5 gives 127.5, which rounds to 128.
  EXPECT_EQ(run.colorOutput({il::RegisterType::PriColor}, 0), (std::array<uint8_t, 4>{0, 128, 255, 255}));
}

// Beyond the far plane, behind the left one, and beyond a user plane, each in its own vertex.
TEST(JitPrograms, PositionsGetTheirClipCodes) {
  JitHeap::Reset();
  JitProgramRun run(AssembleIl("vertex; mov pos0, v0"));
  run.setInput(0, {{0, 0, 0, 1}, {0, 0, 2, 1}, {-3, 0, 0, 1}, {0, 0.5f, 0, 1}, {1.5f, 2.5f, -2, 1}});
  // A guard band of 2 on each side.
  jit::JitViewportRequest viewport{.context = &run.context(), .scales = {2, 2, 2, 2}, .planeCount = 2};
  // A vertex is outside where the plane's sum is negative. For y = 0.5 that is -0.5 + 0.25 =
  // -0.25, outside; for y = 0 it is 0.25, inside.
  viewport.planes[1] = {0, -1, 0, 0.25f};
  ASSERT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
  ASSERT_EQ(run.run(5), JitResult::Ok);
  // The last vertex, (1.5, 2.5, -2, 1), shows how frustum and guard bits differ: x is past 1 but
  // within the guard band of 2, so it sets only the right bit, while y is past both and sets the
  // top bit and its guard bit.
  const uint32_t kExpected[] = {
      0, jit::kClipFar, jit::kClipFrustumLeft | jit::kClipGuardLeft, jit::kClipUserPlane0 << 1,
      jit::kClipFrustumRight | jit::kClipFrustumTop | jit::kClipGuardTop | jit::kClipNear | jit::kClipUserPlane0 << 1};
  for (uint32_t vertex = 0; vertex < 5; ++vertex) EXPECT_EQ(run.clipCode(vertex), kExpected[vertex]) << vertex;
  // The first vertex is inside everything, so no bit is common to all five. The five vertices do
  // not fit in one batch of four lanes, so both totals must carry over from one batch to the next.
  EXPECT_EQ(run.context().state.clipAnd, 0u);
  EXPECT_EQ(run.context().state.clipOr, kExpected[1] | kExpected[2] | kExpected[3] | kExpected[4]);
}

// A loop reads its count from an integer constant that the caller loaded; one that the program defines itself keeps
// the program's value whatever was loaded.
TEST(JitPrograms, LoopsCountWithTheLoadedIntegerConstants) {
  for (const Road road : {Road::Interpreter, Road::GeneratedCode}) {
    JitProgramRun run(AssembleIl("vertex; def i1, 2, 0, 1, 0; mov r0, c2; loop i2; add r0, r0, c0; endloop;"
                                 " loop i1; add r0, r0, c1; endloop; mov pos0, r0"),
                      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}, 0, road);
    const std::vector<std::array<int32_t, 4>> loaded{{9, 0, 1, 0}, {3, 0, 1, 0}};
    // Loading starts at i1, so i1 is offered 9 and i2 gets 3. The program's own 2 must win for i1:
    // r0 starts at zero, gains c0 three times and c1 twice, and ends as (3, 2, 0, 0). With the
    // loaded 9, y would be 9.
    ASSERT_EQ(jit::JitLoadConstants2({&run.context(), 1, loaded}), JitResult::Ok);
    ASSERT_EQ(run.run(4), JitResult::Ok);
    for (uint32_t vertex = 0; vertex < 4; ++vertex)
      EXPECT_EQ(run.output(il::Register{il::RegisterType::Pos}, vertex), (Vec4{3, 2, 0, 0})) << int(road);
  }
}

}  // namespace
}  // namespace vek::test
