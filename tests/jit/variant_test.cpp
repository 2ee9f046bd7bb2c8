/*
 * Builds variants from token streams and checks how stages are cached, shared and released, which
 * programs are refused, and which inputs and outputs a stage lists. The object store is replaced
 * by static callbacks over one map, so a test can see what the JIT puts in, finds and removes.
 * Most tests run once for each road through a parameterized fixture; the split-stage test sets up
 * its own context on the code road. Variants are released before the context is destroyed, after
 * which the heap must be empty.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "il/codec.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitResult;

/// An object store as the draw path keeps one: blobs by key.
struct Store {
  // The map is static and its address serves as the store handle. The callbacks ignore the handle
  // they are given and use the map directly, so only one context at a time can work with it.
  static inline std::map<std::vector<uint32_t>, const void*> blobs;
  static inline int stores = 0;

  static void* Create(void*, uint32_t keyBytes, uint32_t) {
    EXPECT_EQ(keyBytes, 36u);
    blobs.clear();
    return &blobs;
  }
  static void Release(void*, void*, uint32_t) { blobs.clear(); }
  // A key is nine 32-bit words, the 36 bytes that Create expects. It is copied, so the caller's
  // array need not outlive the call.
  static std::vector<uint32_t> Key(const uint32_t* key) { return {key, key + 9}; }
  // Only the pointer is kept, so an entry is valid just as long as the stored object, and Find
  // returns that same object. stores counts every call, including one that replaces an entry.
  static void Put(void*, const void* data, size_t, const uint32_t* key) {
    ++stores;
    blobs[Key(key)] = data;
  }
  static void* Find(void*, const uint32_t* key) {
    // A null result means a miss. A lookup through the map's index operator would add an empty
    // entry and spoil the size checks.
    const auto found = blobs.find(Key(key));
    return found == blobs.end() ? nullptr : const_cast<void*>(found->second);
  }
  static void Remove(void*, const uint32_t* key) { blobs.erase(Key(key)); }
};

// On both roads: the code road translates a stage once, when it is read.
class JitVariants : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    JitHeap::Reset();
    Store::stores = 0;
    jit::JitDescriptor descriptor = GetParam() == Road::GeneratedCode ? CodeDescriptor() : InterpreterDescriptor();
    // The callbacks have to be in the descriptor before JitCompile, which takes its settings from
    // there.
    descriptor.callbacks.createObjectStore = Store::Create;
    descriptor.callbacks.releaseObjectStore = Store::Release;
    descriptor.callbacks.storeObject = Store::Put;
    descriptor.callbacks.lookupObject = Store::Find;
    descriptor.callbacks.removeObject = Store::Remove;
    ASSERT_EQ(jit::JitCompile(descriptor), JitResult::Ok);
    context_ = descriptor.result;
  }
  void TearDown() override {
    jit::JitDestroy(context_);
    EXPECT_EQ(JitHeap::live.load(), 0);
  }
  // A failed build is only recorded, and the result is returned all the same, so a caller that
  // needs a variant tests the pointer. The signatures are shared by the builds of a test.
  jit::JitVariant* build(const il::Tokens& tokens, uint32_t flags = 0) {
    jit::JitVariantRequest request{
        .context = context_, .signatures = std::span(signatures_), .flags = flags, .tokens = tokens};
    EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Ok);
    return request.result;
  }

  jit::JitContext* context_ = nullptr;
  std::array<jit::JitVariantSignature, 4> signatures_{};
};

TEST_P(JitVariants, TheSameProgramIsReadOnce) {
  const il::Tokens tokens = il::Encode(AssembleIl("vertex; mul r0, v0, c0; mov pos0, r0"));
  jit::JitVariant* first = build(tokens, 0);
  // The other flags value still leads to the same stage: the two variants are separate records
  // that point to one cached object.
  jit::JitVariant* second = build(tokens, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->stages[0], second->stages[0]);
  EXPECT_EQ(Store::stores, 1);
  EXPECT_EQ(context_->translation.counters.hits[0], 1u);
  EXPECT_EQ(context_->code.stagesBuilt, GetParam() == Road::GeneratedCode ? 1u : 0u);
  // Each slot's signature took the program's hashes.
  EXPECT_NE(signatures_[0], jit::JitVariantSignature{});
  EXPECT_EQ(signatures_[0], signatures_[1]);
  // The stage is shared, so the first release must leave it in the store for the second variant.
  // Only when the last user lets go does the entry disappear.
  jit::JitReleaseVariant(*context_, first);
  EXPECT_EQ(Store::blobs.size(), 1u);
  jit::JitReleaseVariant(*context_, second);
  EXPECT_TRUE(Store::blobs.empty());
}

// Split stages are cached each under its own key: a second build takes all three, and a program whose rest writes
// nothing is not split.
TEST(JitSplitVariants, EachStageIsCachedAndAProgramWithoutARestStaysWhole) {
  JitHeap::Reset();
  Store::stores = 0;
  jit::JitDescriptor descriptor = CodeDescriptor();
  descriptor.flags |= 0x4;
  descriptor.callbacks.createObjectStore = Store::Create;
  descriptor.callbacks.releaseObjectStore = Store::Release;
  descriptor.callbacks.storeObject = Store::Put;
  descriptor.callbacks.lookupObject = Store::Find;
  descriptor.callbacks.removeObject = Store::Remove;
  ASSERT_EQ(jit::JitCompile(descriptor), JitResult::Ok);
  jit::JitContext* context = descriptor.result;
  std::array<jit::JitVariantSignature, 4> signatures{};
  const auto build = [&](const char* text) {
    const il::Tokens tokens = il::Encode(AssembleIl(text));
    jit::JitVariantRequest request{.context = context, .signatures = std::span(signatures), .tokens = tokens};
    EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Ok) << text;
    return request.result;
  };
  // The position depends on r0 alone, and texcoord0 is the rest that makes a split worthwhile. The
  // build yields three stages, mask 7.
  const char* const kTwoParts = "vertex; dclv v0; mul r0, v0, c0; mov pos0, r0; add texcoord0, v0, c1";
  jit::JitVariant* first = build(kTwoParts);
  jit::JitVariant* second = build(kTwoParts);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->stageMask, 7u);
  for (unsigned s = 0; s < 3; ++s) {
    // Each stage is missed once by the first build and found once by the second, so three objects
    // are stored in all and both variants point to them.
    EXPECT_EQ(first->stages[s], second->stages[s]) << s;
    EXPECT_EQ(context->translation.counters.hits[s], 1u) << s;
    EXPECT_EQ(context->translation.counters.misses[s], 1u) << s;
  }
  // The two parts of the split must not share a key, or one would be taken for the other.
  EXPECT_NE(first->stages[1], first->stages[2]);
  EXPECT_EQ(Store::stores, 3);
  jit::JitVariant* whole = build("vertex; dclv v0; mul r0, v0, c0; mov pos0, r0");
  ASSERT_TRUE(whole);
  // pos0 is the only output here, so nothing is left for a second part: only bit 0 is set and the
  // other stage pointers stay null.
  EXPECT_EQ(whole->stageMask, 1u);
  EXPECT_EQ(whole->stages[1], nullptr);
  // Once known, such a program is not read again to find that out: the build makes the variant record alone.
  const int before = JitHeap::calls;
  jit::JitVariant* again = build("vertex; dclv v0; mul r0, v0, c0; mov pos0, r0");
  ASSERT_TRUE(again);
  EXPECT_EQ(JitHeap::calls - before, 1);
  EXPECT_EQ(again->stageMask, 1u);
  EXPECT_EQ(again->stages[0], whole->stages[0]);
  EXPECT_EQ(again->stages[1], nullptr);
  // The stages are shared in pairs, so the store is empty only after all four variants have gone.
  for (jit::JitVariant* variant : {first, second, whole, again}) jit::JitReleaseVariant(*context, variant);
  EXPECT_TRUE(Store::blobs.empty());
  jit::JitDestroy(context);
  EXPECT_EQ(JitHeap::live.load(), 0);
}

TEST_P(JitVariants, ProgramsThatCannotRunAreRefused) {
  // The first two fail by their opcode, the third by its destination: pcolor0 is refused as an
  // output, while pricolor0 is accepted in the test below.
  const char* const kRefused[] = {
      "vertex; noise r0, v0; mov pos0, r0",
      "vertex; dsx r0, v0; mov pos0, r0",
      "vertex; mov r0, v0; mov pcolor0, r0",
  };
  for (const char* text : kRefused) {
    const il::Tokens tokens = il::Encode(AssembleIl(text));
    jit::JitVariantRequest request{.context = context_, .signatures = std::span(signatures_), .tokens = tokens};
    EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Unsupported) << text;
    EXPECT_EQ(request.result, nullptr);
  }
  // These tokens do not form a program at all, which is answered with Failed and not with the
  // Unsupported of a readable program that cannot run.
  const il::Tokens garbage{1, 2, 3};
  jit::JitVariantRequest request{.context = context_, .signatures = std::span(signatures_), .tokens = garbage};
  EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Failed);
}

TEST_P(JitVariants, InputsAndOutputsAreListed) {
  const il::Tokens tokens =
      il::Encode(AssembleIl("vertex; mov pos0, v0; mov pricolor0.xy, v2.zw; mov texcoord3.x, v1.y"));
  jit::JitVariant* variant = build(tokens);
  const jit::JitStageProgram& stage = *variant->stages[0];
  std::vector<std::pair<uint32_t, uint32_t>> inputs;
  for (const jit::JitInputUse& use : stage.inputs) inputs.push_back({use.reg.index(), use.reg.component()});
  // The list is ordered by register, then component, and not by first use: the program reads v2
  // before v1. Only components that are read appear, so v1 contributes its y and v2 its z and w.
  EXPECT_EQ(inputs,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 2}, {2, 3}}));
  ASSERT_EQ(stage.outputs.size(), 3u);
  EXPECT_EQ(stage.outputs[0].kind, jit::JitOutputKind::Position);
  EXPECT_EQ(stage.outputs[1].kind, jit::JitOutputKind::Color);
  // This is a write mask, not a count: x and y are bits 0 and 1, which make 3.
  EXPECT_EQ(stage.outputs[1].components, 3);
  EXPECT_EQ(stage.outputs[2].kind, jit::JitOutputKind::Float);
  // A position takes 16 bytes and a color 4, as one byte per component. The texture coordinate
  // takes a full 16 although only its x is written.
  EXPECT_EQ(stage.outputStride, 16u + 4u + 16u);
  jit::JitReleaseVariant(*context_, variant);
}

// A linked program's varyings lie in the generic interpolators, whichever name their registers take.
TEST_P(JitVariants, VaryingsAreGenericOutputs) {
  for (const char* text : {"vertex; mov pos0, v0; mov interp2, v0", "vertex; mov pos0, v0; mov vout2, v0",
                           "vertex; mov pos0, v0; mov out2, v0"}) {
    jit::JitVariant* variant = build(il::Encode(AssembleIl(text)));
    ASSERT_TRUE(variant) << text;
    const jit::JitStageProgram& stage = *variant->stages[0];
    ASSERT_EQ(stage.outputs.size(), 2u) << text;
    EXPECT_EQ(stage.outputs[1].kind, jit::JitOutputKind::Float) << text;
    // Varying n has source index 21 + n, so all three spellings must arrive at 23.
    EXPECT_EQ(stage.outputs[1].source.index(), 21u + 2u) << text;
    jit::JitReleaseVariant(*context_, variant);
  }
}

// A component is fetched when a written component reads it; an input at a run-time index may be any declared one.
TEST_P(JitVariants, OnlyTheInputsThatAreReadAreFetched) {
  const auto inputsOf = [&](const char* text) {
    jit::JitVariant* variant = build(il::Encode(AssembleIl(text)));
    std::vector<std::pair<uint32_t, uint32_t>> inputs;
    for (const jit::JitInputUse& use : variant->stages[0]->inputs)
      inputs.push_back({use.reg.index(), use.reg.component()});
    // The uses belong to the stage, which the release may free, so they are copied out first.
    jit::JitReleaseVariant(*context_, variant);
    return inputs;
  };
  using Inputs = std::vector<std::pair<uint32_t, uint32_t>>;
  // Writing r0.xz through wzyx reads w for x and y for z, hence components 3 and 1 of v3. rcp
  // takes a single value, the last of its swizzle, which in xxyz is z, component 2 of v2.
  EXPECT_EQ(inputsOf("vertex; add r0.xz, v3.wzyx, c0; rcp r1, v2.xxyz; add pos0, r0, r1"),
            (Inputs{{2, 2}, {3, 1}, {3, 3}}));
  // The code road drops what reaches no output, and with it the inputs that only it reads.
  const Inputs dead = GetParam() == Road::GeneratedCode ? Inputs{{0, 0}, {0, 1}}
                                                        : Inputs{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
  // r1 is never used, so v2 matters only to the road that keeps dead instructions. The swizzle
  // xyxy needs just x and y of v0.
  EXPECT_EQ(inputsOf("vertex; mov r1, v2; mov pos0, v0.xyxy"), dead);
  // The index is not known until the program runs, so all four components of both declared inputs
  // are fetched. The declarations are what bounds the list.
  EXPECT_EQ(inputsOf("vertex; dclv v0; dclv v1; mova a0.x, c0.x; mov pos0, v[a0.x+0]"),
            (Inputs{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Roads, JitVariants, ::testing::Values(Road::Interpreter, Road::GeneratedCode),
                         [](const auto& info) {
                           // These names become part of the test names, where GoogleTest wants
                           // them unique and free of spaces and punctuation.
                           return info.param == Road::Interpreter ? "Interpreter" : "GeneratedCode";
                         });

}  // namespace
}  // namespace vek::test
