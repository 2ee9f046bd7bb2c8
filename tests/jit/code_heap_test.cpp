#include "jit/code_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "il/codec.h"
#include "jit/draw/program_builder.h"
#include "jit/jit_context.h"
#include "jit/run.h"
#include "jit/variant.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitCodeHeap;
using jit::JitCodePlace;
using jit::kNoCode;

constexpr jit::JitCallbacks kTestCallbacks{.allocate = JitHeap::Allocate,
                                           .allocateExecutable = JitHeap::Allocate,
                                           .free = JitHeap::Free,
                                           .freeExecutable = JitHeap::Free};

std::vector<std::byte> Routine(size_t size, uint8_t seed) {
  std::vector<std::byte> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = std::byte(seed + i * 13);
  return bytes;
}

/// A heap of the test's callbacks, whose blocks are plain memory: its routines are read, never run.
class CodeHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    JitHeap::Reset();
    liveBefore = JitHeap::live.load();
    heap.init(callbacks);
  }
  void TearDown() override {
    heap.release();
    EXPECT_EQ(JitHeap::live.load(), liveBefore);
  }

  /// Places the routine and checks that its bytes, and traps to its 64-byte end, are where the place says.
  JitCodePlace place(const std::vector<std::byte>& bytes) {
    const JitCodePlace at = heap.place(bytes);
    if (at < 0) return at;
    const std::span<const std::byte> placed = heap.routine(at);
    EXPECT_EQ(placed.size(), (bytes.size() + 63) / 64 * 64);
    EXPECT_EQ(placed.data(), heap.address(at));
    EXPECT_EQ(std::memcmp(placed.data(), bytes.data(), bytes.size()), 0);
    for (size_t i = bytes.size(); i < placed.size(); ++i) EXPECT_EQ(placed[i], std::byte{0xCC}) << i;
    return at;
  }

  jit::JitCallbacks callbacks = kTestCallbacks;
  JitCodeHeap heap;
  int liveBefore = 0;
};

// Routines take the first room that fits them, room given back serves the next routine that fits it, and no routine
// moves while others come and go.
TEST_F(CodeHeap, RoomGivenBackServesTheNextRoutineThatFits) {
  const JitCodePlace a = place(Routine(100, 1)), b = place(Routine(1, 2));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 128);
  const std::byte* bAddress = heap.address(b);
  heap.free(a);
  EXPECT_EQ(heap.routine(a).size(), 0u);
  EXPECT_EQ(place(Routine(64, 3)), 0);    // into the room that a left
  EXPECT_EQ(place(Routine(65, 4)), 192);  // the 64 bytes left there are too few
  EXPECT_EQ(place(Routine(40, 5)), 64);   // but not for this one
  EXPECT_EQ(heap.address(b), bAddress);
  EXPECT_EQ(heap.liveBytes(), 64u + 64 + 64 + 128);
  EXPECT_EQ(heap.routineCount(), 4u);
  // Places that hold no routine, or no longer, are ignored.
  heap.free(a + 1);
  heap.free(kNoCode);
  heap.free(JitCodePlace{7} << 32);
  EXPECT_EQ(heap.routineCount(), 4u);
  EXPECT_EQ(heap.address(kNoCode), nullptr);
}

// What a chunk cannot hold gets a chunk of its own, which goes back when its last routine does; the last chunk stays
// for the next routine.
TEST_F(CodeHeap, AChunkThatHoldsNothingGoesBackButTheLast) {
  const JitCodePlace small = place(Routine(10, 1));
  const uint64_t oneChunk = heap.chunkBytes();
  EXPECT_EQ(oneChunk, JitCodeHeap::kChunkBytes);
  // Two chunks' pages, less what the block around them takes, fill a chunk of their own to its end.
  const JitCodePlace large = place(Routine(JitCodeHeap::kChunkBytes + (64 << 10), 2));
  ASSERT_GE(large, 0);
  EXPECT_EQ(heap.chunkBytes(), 2 * oneChunk + (64 << 10));
  const JitCodePlace next = place(Routine(JitCodeHeap::kChunkBytes, 3));
  EXPECT_NE(next >> 32, small >> 32);
  EXPECT_NE(next >> 32, large >> 32);
  heap.free(large);
  heap.free(next);
  EXPECT_EQ(heap.chunkBytes(), oneChunk);
  heap.free(small);
  EXPECT_EQ(heap.chunkBytes(), oneChunk);
  EXPECT_EQ(heap.liveBytes(), 0u);
  EXPECT_EQ(place(Routine(10, 4)), small);
}

// A routine that finds no chunk and gets none is not placed, and the heap keeps what it had.
TEST_F(CodeHeap, WithoutMemoryARoutineIsRefusedAndNothingElseChanges) {
  const JitCodePlace kept = place(Routine(64, 1));
  for (int failing = 0; failing < 2; ++failing) {
    JitHeap::Reset(failing);
    EXPECT_EQ(heap.place(Routine(JitCodeHeap::kChunkBytes, 2)), kNoCode) << failing;
    JitHeap::Reset();
  }
  EXPECT_EQ(heap.routineCount(), 1u);
  EXPECT_EQ(heap.chunkBytes(), JitCodeHeap::kChunkBytes);
  EXPECT_EQ(std::memcmp(heap.address(kept), Routine(64, 1).data(), 64), 0);
}

std::string LifeProgram(int serial) {
  return "vertex; dclv v0; dclv v1; defliteral l0, " + std::to_string(serial) +
         ".0, 0.5, 0.25, 1.0; mul r0, v0, l0; add r0, r0, v1; mov pos0, r0; mul r1, v1, l0; mov pricolor0, r1";
}

/// The code that a context holds: its bytes, its chunks and its routines.
struct HeldCode {
  uint64_t live = 0, chunks = 0;
  uint32_t routines = 0;
  bool operator==(const HeldCode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HeldCode& held) {
  return out << held.routines << " routines of " << held.live << " bytes in chunks of " << held.chunks;
}

HeldCode HeldBy(const jit::JitContext& context) {
  const JitCodeHeap& heap = context.state.codeHeap;
  return {heap.liveBytes(), heap.chunkBytes(), heap.routineCount()};
}

/// One program's life in a context that outlives it: a split variant, the fetch code of its inputs and a chained
/// program of its own, each built and dropped. The answer is the code that the context held while they lived.
HeldCode LiveOnce(jit::JitContext& context, int serial) {
  const il::Tokens vertex = il::Encode(AssembleIl(LifeProgram(serial)));
  const il::Tokens chained = il::Encode(AssembleIl("geometry; mov pos0, v0; mov texcoord" + std::to_string(serial % 4) +
                                                   ", v" + std::to_string(1 + serial % 3)));
  std::array<jit::JitVariantSignature, 4> signatures{};
  jit::JitVariantRequest request{.context = &context, .signatures = signatures, .tokens = vertex};
  jit::JitVariantRequest chain{.context = &context, .signatures = signatures, .tokens = chained};
  EXPECT_EQ(jit::JitBuildVariant(request), jit::JitResult::Ok);
  EXPECT_EQ(jit::JitBuildVariant(chain), jit::JitResult::Ok);
  std::vector<jit::JitInputLayoutEntry> layout;
  for (const jit::JitInputUse& use : jit::LeadStage(*request.result).inputs)
    layout.push_back({use.usage, 0, static_cast<uint16_t>(use.reg.index()), use.reg});
  std::vector<jit::JitInputBinding> bindings(32, {true, 0, 0, 3});
  jit::JitFetchRequest fetch{.context = &context, .stageMask = 7, .bindings = bindings};
  fetch.layouts = {layout, layout, layout, {}};
  EXPECT_EQ(jit::JitBuildFetchCode(fetch), jit::JitResult::Ok);
  const HeldCode during = HeldBy(context);
  jit::JitReleaseFetchCode(context, fetch.result);
  jit::JitReleaseVariant(context, chain.result);
  jit::JitReleaseVariant(context, request.result);
  return during;
}

// GCC says that a sanitizer is on with a macro, clang with a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_LIVES_UNDER_A_SANITIZER
#endif
#endif

// Each life leaves exactly the code that the first lives left, so a sanitizer's run, which looks for what a life
// touches wrongly, takes fewer of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VEK_LIVES_UNDER_A_SANITIZER)
constexpr int kLives = 300, kFirstLives = 50;
#else
constexpr int kLives = 3000, kFirstLives = 500;
#endif

// Programs made and dropped 3,000 times in a context that outlives them: the code that it holds after the last 500
// lives is what it held after the first 500, and nothing is left of the programs.
TEST(CodeHeapLives, ProgramsOfAContextLeaveItTheCodeThatItHadBefore) {
  JitProgramRun host(AssembleIl("vertex; dclv v0; mov pos0, v0"), {}, jit::kCompileSplitStages, Road::GeneratedCode);
  jit::JitContext& context = host.context();
  const HeldCode before = HeldBy(context);
  ASSERT_GT(before.routines, 0u);
  HeldCode afterFirst;
  for (int life = 0; life < kLives; ++life) {
    // The vertex program's stages, its fetch routines and the chained program's stage and gather routines.
    ASSERT_GE(LiveOnce(context, life).routines, before.routines + 6) << life;
    if (life + 1 == kFirstLives) afterFirst = HeldBy(context);
  }
  EXPECT_EQ(afterFirst, before);
  EXPECT_EQ(HeldBy(context), afterFirst);
  EXPECT_EQ(context.translation.gatherCache.used, 0u);
}

// The compile manager's builder lives as long as the process and builds the code of every vertex program that any
// context compiles: 3,000 programs leave its contexts the code that they had after the first 500.
TEST(CodeHeapLives, TheBuilderOfEveryProgramKeepsNoneOfTheirCode) {
  jit::SoftVapProgramBuilder builder;
  std::array<HeldCode, 2> before, afterFirst;
  for (const auto set : {jit::SoftVapProgramBuilder::k32BitCode, jit::SoftVapProgramBuilder::k64BitCode}) {
    ASSERT_NE(builder.context(set), nullptr);
    before[set] = HeldBy(*builder.context(set));
  }
  for (int life = 0; life < kLives; ++life) {
    const std::string text =
        "vertex; dclv v0; defliteral l0, " + std::to_string(life) + ".0, 1.0, 1.0, 1.0; mul r0, v0, l0; mov pos0, r0";
    ASSERT_TRUE(builder.compile(il::Encode(AssembleIl(text)))) << life;
    if (life + 1 == kFirstLives)
      for (const auto set : {jit::SoftVapProgramBuilder::k32BitCode, jit::SoftVapProgramBuilder::k64BitCode})
        afterFirst[set] = HeldBy(*builder.context(set));
  }
  for (const auto set : {jit::SoftVapProgramBuilder::k32BitCode, jit::SoftVapProgramBuilder::k64BitCode}) {
    EXPECT_EQ(afterFirst[set], before[set]) << set;
    EXPECT_EQ(HeldBy(*builder.context(set)), afterFirst[set]) << set;
  }
}

}  // namespace
}  // namespace vek::test
