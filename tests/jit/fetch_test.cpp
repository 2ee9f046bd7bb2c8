/*
 * Checks the vertex fetch against a plain decoder that works on one component at a time. For each
 * format that has a size, a fetch is built, and random bytes are then read through it for several
 * vertex counts and strides. Each run binds the bytes as stream 0 and the output array as stream
 * 1, puts the request and the vertex count into the context's state and runs the batch. Expected
 * then decodes the same bytes for the comparison, and the fetch is released before the next
 * format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/half.h"
#include "jit/jit_operand.h"
#include "jit/run.h"
#include "jit/variant.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitOperandWord;
using jit::JitResult;

/// Component c of an element, by GL's rules for each kind of component.
float Expected(const jit::VertexFetchFormat& format, const uint8_t* element, unsigned c) {
  // Components that the format lacks read as 0, and w as 1, so a format of two components gives
  // (x, y, 0, 1).
  if (c >= format.components) return c == 3 ? 1.0f : 0.0f;
  switch (format.element) {
    case jit::FetchElement::Float: {
      float value;
      std::memcpy(&value, element + 4 * c, 4);
      return value;
    }
    case jit::FetchElement::Half: return HalfToFloat(static_cast<uint16_t>(element[2 * c] | element[2 * c + 1] << 8));
    // The bytes lie in the order blue, green, red, alpha: component 0 reads byte 2, component 2
    // reads byte 0, and alpha stays at byte 3.
    case jit::FetchElement::BgraColor: return element[c == 3 ? 3 : 2 - c] / 255.0f;
    case jit::FetchElement::Packed1010: {
      uint32_t word;
      std::memcpy(&word, element, 4);
      const int32_t field = static_cast<int32_t>(word >> (10 * c) & 0x3FF);
      // Unsigned fields are not scaled, so 1023 reads as 1023.0.
      if (!format.isSigned) return static_cast<float>(field);
      // A field of 1023 stands for -1 and gives -1/511. The lowest, 512, stands for -512 and gives
      // slightly less than -1, with no clamp.
      return static_cast<float>(field >= 512 ? field - 1024 : field) / 511.0f;
    }
    case jit::FetchElement::Integer: {
      uint64_t raw = 0;
      for (unsigned b = 0; b < format.width; ++b) raw |= uint64_t{element[format.width * c + b]} << (8 * b);
      const unsigned bits = 8u * format.width;
      const double range = std::ldexp(1.0, static_cast<int>(bits)) - 1;
      if (!format.isSigned) return static_cast<float>(format.normalized ? static_cast<double>(raw) / range : raw);
      // A set top bit takes 2^bits off: the byte 255 becomes 255 - 256 = -1.
      const double value = raw >> (bits - 1) ? static_cast<double>(raw) - std::ldexp(1.0, static_cast<int>(bits)) : raw;
      // The signed normalized rule maps the byte 127 to 255/255 = 1 and -128 to -255/255 = -1, but
      // 0 to 1/255, so zero has no exact code.
      return static_cast<float>(format.normalized ? (2 * value + 1) / range : value);
    }
    case jit::FetchElement::None: break;
  }
  return 0;
}

bool Same(float got, float want) {
  // Random bytes can form a NaN, which equals nothing, not even itself. One NaN is taken for
  // another, whatever its bits.
  if (std::isnan(want)) return std::isnan(got);
  // The test for equality is needed for infinities, whose difference is NaN and would fail the
  // tolerance.
  return got == want || std::fabs(got - want) <= 2e-7f * std::fabs(want);
}

class JitFetch : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    if (GetParam() == Road::TwoLaneCode && !HasPackedFloats())
      GTEST_SKIP() << "this processor has no packed-float instructions";
  }
};

// Every format, one to nine vertices, with strides of 0, one element and 2,100 bytes, through the fetch that each
// road builds for a draw: the interpreter's, or the routine generated for the format.
TEST_P(JitFetch, EveryFormatReadsEveryVertex) {
  JitHeap::Reset();
  JitProgramRun run(AssembleIl("vertex; mov pos0, v0"), {}, 0, GetParam());
  jit::JitContext& context = run.context();
  std::vector<jit::JitInputLayoutEntry> layout;
  for (const jit::JitInputUse& use : run.stage().inputs)
    layout.push_back({use.usage, 0, static_cast<uint16_t>(use.reg.index()), use.reg});
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint32_t format = 0; format < jit::kVertexFetchFormatCount; ++format) {
    const jit::VertexFetchFormat& info = jit::kVertexFetchFormats[format];
    if (!info.bytes) continue;
    std::vector<jit::JitInputBinding> bindings(32);
    bindings[0] = {.enabled = true, .stream = 0, .offset = 0, .format = format};
    jit::JitFetchRequest request{.context = &context, .bindings = bindings};
    request.layouts[0] = layout;
    ASSERT_EQ(jit::JitBuildFetchCode(request), JitResult::Ok) << format;
    const jit::JitFetchStage& fetch = *request.result->stages[0];
    // On the road of this machine's processor every format has a routine of its own, or the test would only try
    // the interpreter.
    if (GetParam() == Road::GeneratedCode) {
      EXPECT_GE(fetch.codeOffset, 0) << format;
    }
    // The counts include multiples of two and four and the numbers between them, so a last group
    // of vertices may be only partly full.
    for (uint32_t count = 1; count <= 9; ++count) {
      for (uint32_t stride : {0u, uint32_t{info.bytes}, 2100u}) {
        // The extra element keeps a whole one in the stream when the stride is 0 and every vertex
        // reads the same bytes.
        std::vector<uint8_t> stream(size_t{stride} * count + info.bytes);
        for (uint8_t& byte : stream) byte = static_cast<uint8_t>(random());
        jit::JitProgramSet set;
        set.slots[0].fetches = {fetch.fetches.data(), fetch.fetches.size()};
        set.slots[0].minInputBytes = fetch.streamBytes;
        set.slots[0].fetchCode = fetch.codeOffset;
        set.slots[0].program = &run.stage();
        const jit::JitStreamSlot input{
            .enabled = true, .base = reinterpret_cast<const std::byte*>(stream.data()), .stride = stride};
        ASSERT_EQ(jit::JitBindInput({&context, 0, 0, input}), JitResult::Ok);
        std::vector<Vec4> out(count + 1, Vec4{7, 7, 7, 7});
        ASSERT_EQ(
            jit::JitBindInput(
                {&context, 1, 0, {.enabled = true, .base = reinterpret_cast<std::byte*>(out.data()), .stride = 16}}),
            JitResult::Ok);
        // The state keeps the address of the set, which must therefore live until the batch has
        // run.
        context.state.request = {.context = &context, .program = &set};
        context.state.vertexCount = count;
        ASSERT_EQ(jit::RunVertexBatch(context.state), JitResult::Ok);
        for (uint32_t vertex = 0; vertex < count; ++vertex) {
          for (unsigned c = 0; c < 4; ++c) {
            const float want = Expected(info, stream.data() + size_t{vertex} * stride, c);
            ASSERT_TRUE(Same(out[vertex][c], want))
                << "format " << format << " count " << count << " stride " << stride << " vertex " << vertex
                << " component " << c << ": " << out[vertex][c] << " for " << want;
          }
        }
        // Nothing is written past the last vertex.
        EXPECT_EQ(out[count], (Vec4{7, 7, 7, 7})) << format;
      }
    }
    jit::JitReleaseFetchCode(context, request.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, JitFetch, ::testing::Values(Road::Interpreter, Road::GeneratedCode, Road::SseOnlyCode),
                         RoadName);
// The two-lane road has a prefix of its own, so a test filter can choose or leave out its cases
// apart from the others.
INSTANTIATE_TEST_SUITE_P(TwoLaneContexts, JitFetch, ::testing::Values(Road::TwoLaneCode), RoadName);

}  // namespace
}  // namespace vek::test
