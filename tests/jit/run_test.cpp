/*
 * Runs the JIT's run and entry-block calls on an interpreter context and checks what they refuse,
 * copy and write. Two tests compile a context from a descriptor, use it, destroy it and then
 * expect JitHeap to hold no live allocation, so whatever a test creates must be released before
 * that count. The packed-output test fills the run state by hand and calls RunVertexBatch
 * directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitResult;

// The address of entered doubles as the section handle: Register hands it out and Enter expects it
// back. The counters are static, so a test must zero them before each use.
struct Profile {
  static inline int entered = 0, left = 0;
  static void* Register(void*, const char* name) {
    EXPECT_STREQ(name, "JIT_IF");
    return &entered;
  }
  static void Enter(void*, void* section) {
    EXPECT_EQ(section, &entered);
    ++entered;
  }
  static void Leave(void*, void*) { ++left; }
};

TEST(JitRun, RequestsOutOfRangeAreRefusedBeforeTheSection) {
  for (const bool hooks : {false, true}) {
    JitHeap::Reset();
    Profile::entered = Profile::left = 0;
    jit::JitDescriptor descriptor = InterpreterDescriptor();
    if (hooks) {
      descriptor.callbacks.registerSection = Profile::Register;
      descriptor.callbacks.enterSection = Profile::Enter;
      descriptor.callbacks.leaveSection = Profile::Leave;
    }
    ASSERT_EQ(jit::JitCompile(descriptor), JitResult::Ok);
    jit::JitContext& context = *descriptor.result;
    EXPECT_EQ(context.profile.registered, hooks);
    // One field is wrong at a time: the second request is built anew, so operation is back at its
    // default when flags is 512.
    jit::JitRunRequest request{.context = &context, .operation = 13};
    EXPECT_EQ(jit::JitRun(request), JitResult::Unsupported);
    request = {.context = &context, .flags = 512};
    EXPECT_EQ(jit::JitRun(request), JitResult::Unsupported);
    EXPECT_EQ(Profile::entered, 0);
    // This call does enter the section, once, which shows that the hooks work and that the zero
    // above comes from the refusal.
    jit::JitResetBindings(context);
    EXPECT_EQ(Profile::entered, hooks ? 1 : 0);
    EXPECT_EQ(Profile::left, Profile::entered);
    EXPECT_EQ(context.callbacks.activeSections, 0u);
    jit::JitDestroy(&context);
    EXPECT_EQ(JitHeap::live.load(), 0);
  }
}

TEST(JitRun, EntryBlocksCopyTheirEntries) {
  JitHeap::Reset();
  jit::JitDescriptor descriptor = InterpreterDescriptor();
  ASSERT_EQ(jit::JitCompile(descriptor), JitResult::Ok);
  const std::array<uint32_t, 4> entries[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  for (const uint32_t extra : {0u, 276u}) {
    jit::JitEntryBlockRequest request{.context = descriptor.result, .entries = entries, .extraBytes = extra};
    ASSERT_EQ(jit::JitCreateEntryBlock(request), JitResult::Ok);
    ASSERT_EQ(request.result->entryCount, 2u);
    EXPECT_EQ(request.result->entries[1], entries[1]);
    // Without extra bytes the pointer stays null; with 276 it must be set.
    EXPECT_EQ(request.result->extra == nullptr, extra == 0);
    jit::JitFreeEntryBlock(*descriptor.result, request.result);
  }
  jit::JitDestroy(descriptor.result);
  EXPECT_EQ(JitHeap::live.load(), 0);
}

// Six vertices: a whole batch and a partial one, whose padding lanes write nothing.
TEST(JitRun, PackedOutputsAndBoundsCoverTheValidLanesOnly) {
  JitHeap::Reset();
  JitProgramRun run(AssembleIl("vertex; mov pos0, v0; mov texcoord0, v0.yxwz"));
  std::vector<Vec4> positions;
  for (int v = 0; v < 6; ++v) positions.push_back({float(v), float(-v), float(v) / 8, 1});
  run.setInput(0, positions);
  jit::JitContext& context = run.context();
  jit::JitState& state = context.state;
  const uint32_t stride = run.stage().outputStride;
  ASSERT_EQ(stride, 32u);
  // Eight floats for each of six vertices, plus one more vertex of 99s. The first padding lane
  // would write at packed[48], which is checked below.
  std::vector<float> packed(8 * 7, 99.0f);
  jit::JitBindInput(
      {&context,
       0,
       0,
       {.enabled = true, .base = reinterpret_cast<const std::byte*>(positions.data()), .stride = sizeof(Vec4)}});
  // The second field selects the direction: 0 bound the vertex input above, 1 binds the output.
  jit::JitBindInput(
      {&context, 1, 0, {.enabled = true, .base = reinterpret_cast<std::byte*>(packed.data()), .stride = stride}});
  jit::JitProgramSet set;
  set.slots[0].program = &run.stage();
  jit::AttribFetch fetch{.components = 15, .format = 3, .dest = jit::JitOperandWord::Make(jit::kVertexFile, 0)};
  set.slots[0].fetches = {&fetch, 1};
  state.request = {.context = &context, .program = &set};
  state.vertexCount = 6;
  state.runFlags = jit::kRunPackedOutput | jit::kRunGatherBounds;
  ASSERT_EQ(jit::RunVertexBatch(state), JitResult::Ok);
  for (int v = 0; v < 6; ++v) {
    const Vec4& p = positions[v];
    EXPECT_EQ(std::memcmp(&packed[8 * v], p.data(), 16), 0) << v;
    const float swizzled[] = {p[1], p[0], p[3], p[2]};
    EXPECT_EQ(std::memcmp(&packed[8 * v + 4], swizzled, 16), 0) << v;
  }
  EXPECT_EQ(packed[8 * 6], 99.0f);
  // Three minima, then three maxima. Vertex 5 is (5, -5, 0.625, 1), so it sets the lowest y and
  // the highest x and z, while vertex 0 sets the rest.
  EXPECT_EQ(state.bounds, (std::array<float, 6>{0, -5, 0, 5, 0, 5.0f / 8}));
}

}  // namespace
}  // namespace vek::test
