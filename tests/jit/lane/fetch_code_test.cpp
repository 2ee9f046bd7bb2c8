// The fetch routines against the interpreter's fetch: every format, one to nine vertices, from a stream whose last
// element ends where an inaccessible page begins, so that a read past it faults.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "il/codec.h"
#include "jit/jit_fixture.h"
#include "jit/run.h"
#include "support/guarded_pages.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

/// A context that copies input v0, in one format, to the position.
class FetchRun {
 public:
  FetchRun(Road road, uint32_t format) {
    jit::JitDescriptor descriptor = road == Road::Interpreter ? InterpreterDescriptor() : CodeDescriptor();
    if (road == Road::SseOnlyCode) descriptor.featureMask &= ~uint32_t{jit::x86::kFeatureSse2};
    EXPECT_EQ(jit::JitCompile(descriptor), jit::JitResult::Ok);
    context_ = descriptor.result;
    const il::Tokens tokens = il::Encode(AssembleIl("vertex; dclv v0; mov pos0, v0"));
    jit::JitVariantRequest request{.context = context_, .signatures = std::span(signatures_), .tokens = tokens};
    EXPECT_EQ(jit::JitBuildVariant(request), jit::JitResult::Ok);
    variant_ = request.result;
    std::vector<jit::JitInputLayoutEntry> layout;
    for (const jit::JitInputUse& use : variant_->stages[0]->inputs) layout.push_back({use.usage, 0, 0, use.reg});
    std::vector<jit::JitInputBinding> bindings{{true, 0, 0, format}};
    jit::JitFetchRequest fetch{.context = context_, .bindings = bindings};
    fetch.layouts[0] = layout;
    EXPECT_EQ(jit::JitBuildFetchCode(fetch), jit::JitResult::Ok);
    fetch_ = fetch.result;
    jit::JitFillProgramSet(set_, *variant_, *fetch_);
  }
  ~FetchRun() {
    jit::JitReleaseFetchCode(*context_, fetch_);
    jit::JitReleaseVariant(*context_, variant_);
    jit::JitDestroy(context_);
  }
  bool generated() const { return set_.slots[0].fetchCode >= 0 && variant_->stages[0]->codeOffset >= 0; }

  std::vector<Vec4> run(const std::byte* stream, uint32_t stride, uint32_t count) {
    EXPECT_EQ(jit::JitBindInput({context_, 0, 0, {.enabled = true, .base = stream, .stride = stride}}),
              jit::JitResult::Ok);
    std::vector<Vec4> out(count + 1, Vec4{7, 7, 7, 7});
    EXPECT_EQ(jit::JitBindInput(
                  {context_, 1, 0, {.enabled = true, .base = reinterpret_cast<std::byte*>(out.data()), .stride = 16}}),
              jit::JitResult::Ok);
    context_->state.request = {.context = context_, .program = &set_};
    context_->state.programSlot = 0;
    context_->state.vertexCount = count;
    context_->state.runFlags = 0;
    EXPECT_EQ(jit::RunVertexBatch(context_->state), jit::JitResult::Ok);
    return out;
  }

 private:
  jit::JitContext* context_ = nullptr;
  jit::JitVariant* variant_ = nullptr;
  jit::JitFetchResult* fetch_ = nullptr;
  jit::JitProgramSet set_;
  std::array<jit::JitVariantSignature, 4> signatures_{};
};

bool SameBits(const Vec4& a, const Vec4& b) {
  for (unsigned c = 0; c < 4; ++c) {
    const bool bothNan = std::isnan(a[c]) && std::isnan(b[c]);
    if (!bothNan && std::bit_cast<uint32_t>(a[c]) != std::bit_cast<uint32_t>(b[c])) return false;
  }
  return true;
}

TEST(FetchCode, EveryFormatGivesTheInterpretersValuesAndReadsNothingPastTheStream) {
  std::mt19937 random(11);
  const GuardedPages pages(64 * 1024);
  ASSERT_TRUE(pages);
  // Addresses need all 64 bits: a base or stride kept in 32 bits would miss the stream.
  EXPECT_GT(reinterpret_cast<uintptr_t>(pages.endingAtGuard(1)), uintptr_t{1} << 32);
  for (uint32_t format = 0; format < jit::kVertexFetchFormatCount; ++format) {
    const jit::VertexFetchFormat& info = jit::kVertexFetchFormats[format];
    if (!info.bytes) continue;
    FetchRun interpreted(Road::Interpreter, format), code(Road::GeneratedCode, format),
        sseOnly(Road::SseOnlyCode, format);
    // Without SSE2, only floats are fetched in generated code.
    EXPECT_TRUE(code.generated()) << "format " << format;
    EXPECT_EQ(sseOnly.generated(), info.element == jit::FetchElement::Float) << "format " << format;
    for (uint32_t count = 1; count <= 9; ++count) {
      for (uint32_t stride : {0u, uint32_t{info.bytes}, 2100u}) {
        const size_t bytes = size_t{stride} * (count - 1) + info.bytes;
        std::byte* stream = pages.endingAtGuard(bytes);
        for (size_t i = 0; i < bytes; ++i) stream[i] = static_cast<std::byte>(random());
        const std::vector<Vec4> want = interpreted.run(stream, stride, count);
        for (FetchRun* run : {&code, &sseOnly}) {
          const std::vector<Vec4> got = run->run(stream, stride, count);
          for (uint32_t vertex = 0; vertex <= count; ++vertex)
            ASSERT_TRUE(SameBits(got[vertex], want[vertex]))
                << (run == &sseOnly ? "without SSE2, " : "") << "format " << format << " count " << count << " stride "
                << stride << " vertex " << vertex << ": " << got[vertex][0] << " " << got[vertex][1] << " "
                << got[vertex][2] << " " << got[vertex][3] << " for " << want[vertex][0] << " " << want[vertex][1]
                << " " << want[vertex][2] << " " << want[vertex][3];
        }
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
