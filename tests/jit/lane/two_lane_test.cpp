// The two-lane generators, each run on a pair of lanes against what the interpreter computes. They need the
// packed-float instructions, which few processors still have: elsewhere these tests skip, and the build runs them
// under an emulator that has them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/half.h"
#include "jit/jit_context.h"
#include "jit/jit_fixture.h"
#include "jit/lane/code_road.h"
#include "jit/state.h"
#include "jit/x86/constant_pool.h"
#include "jit/x86/x86_fixture.h"

namespace vek::test {
namespace {

using namespace jit::x86;
using jit::LaneOperand;

/// Two lanes of two operands in, the same two operands out.
struct Pair {
  std::array<uint32_t, 2> a;
  std::array<uint32_t, 2> b;
};

using Snippet = void(__attribute__((ms_abi)) *)(std::byte* image, Pair* io, jit::JitRunRecord* record);
using Generate = std::function<void(jit::JitTranslator&, LaneOperand&, LaneOperand&)>;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t w) { return std::bit_cast<float>(w); }

class TwoLaneGenerators : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
    jit::JitDescriptor descriptor = InterpreterDescriptor();
    ASSERT_EQ(jit::JitCompile(descriptor), jit::JitResult::Ok);
    context_ = descriptor.result;
    jit::JitCodeRoad& road = *road_;
    ASSERT_EQ(JitInitEmitter(road.emitter, kFeatureTwoLane | kFeature64Bit, context_->callbacks, 0, nullptr),
              jit::JitResult::Ok);
    InitRegisterAllocator(road.registers, road.emitter, context_->state);
    ASSERT_EQ(InitLaneTranslator(road.translator, road.registers, road.emitter, context_->state, false),
              jit::JitResult::Ok);
  }
  void TearDown() override {
    if (road_->emitter.callbacks) JitDestroyEmitter(road_->emitter);
    if (context_) jit::JitDestroy(context_);
  }

  jit::JitTranslator& translator() { return road_->translator; }

  jit::JitState& state() { return context_->state; }

  /// Runs `generate` on the two operands loaded from `io`, and stores them back; the image is EBX's, `record` ESI's.
  Pair run(const Generate& generate, Pair io, jit::JitRunRecord* record = nullptr) {
    JitEmitter& e = road_->emitter;
    EXPECT_EQ(JitBeginEmit(e, 256, e.mainList, {}, nullptr), jit::JitResult::Ok);
    jit::ResetLaneRegisters(road_->registers);
    jit::JitTranslator& t = road_->translator;
    for (const Gpr r : {ebx, esi, edi}) JitEmitDst(e, Op::Push, Ptr(r));
    JitEmit(e, Op::MovLoad, Ptr(ebx), Ptr(ecx));
    JitEmit(e, Op::MovLoad, Ptr(edi), Ptr(edx));
    JitEmit(e, Op::MovLoad, Ptr(esi), Ptr(Gpr{8}));
    LaneOperand a = jit::ScratchLane(t), b = jit::ScratchLane(t);
    JitEmit(e, Op::MovqMmx, a.where, At(edi, 0));
    JitEmit(e, Op::MovqMmx, b.where, At(edi, 8));
    // The output stores take EDI.
    JitEmitDst(e, Op::Push, Ptr(edi));
    generate(t, a, b);
    JitEmitDst(e, Op::Pop, Ptr(edi));
    JitEmit(e, Op::MovqMmx, At(edi, 0), a.where);
    JitEmit(e, Op::MovqMmx, At(edi, 8), b.where);
    jit::FlushLaneRegisters(road_->registers);
    JitEmit(e, Op::Femms, kNoOperand);
    for (const Gpr r : {edi, esi, ebx}) JitEmitDst(e, Op::Pop, Ptr(r));
    JitEmit(e, Op::Ret, kNoOperand);
    EXPECT_EQ(e.status, EmitStatus::Ready);
    jit::JitBuffer code;
    EXPECT_EQ(jit::JitBufferInit(code, false, context_->callbacks), jit::JitResult::Ok);
    const uint32_t size = JitAssemble(code, e, e.mainList);
    const ExecutableCode runnable(std::span(reinterpret_cast<const uint8_t*>(code.data), size));
    jit::JitBufferRelease(code);
    EXPECT_TRUE(runnable);
    if (runnable) runnable.entry<Snippet>()(context_->state.registerImage[0], &io, record);
    return io;
  }

 private:
  jit::JitContext* context_ = nullptr;
  std::unique_ptr<jit::JitCodeRoad> road_ = std::make_unique<jit::JitCodeRoad>();
};

// Whole values, halves of both signs, and values past 2^24 and 2^31, which are whole already.
constexpr float kValues[] = {2.75f, -2.25f, 3.0f, -3.0f, 0.0f, -0.5f, 0.5f, 1e9f, -1e9f, 3e9f, -3e9f, 16777218.0f};

TEST_F(TwoLaneGenerators, FractionAndFloorGiveTheInterpretersValues) {
  for (size_t i = 0; i + 1 < std::size(kValues); ++i) {
    const float x0 = kValues[i], x1 = kValues[i + 1];
    const Pair out = run([](jit::JitTranslator& t, LaneOperand& a, LaneOperand&) { t.generators.fraction(t, a); },
                         {{Bits(x0), Bits(x1)}, {}});
    EXPECT_EQ(Float(out.a[0]), x0 - std::floor(x0)) << x0;
    EXPECT_EQ(Float(out.a[1]), x1 - std::floor(x1)) << x1;
  }
}

TEST_F(TwoLaneGenerators, AddressLoadsFloorAndSaturate) {
  for (const bool rounds : {false, true}) {
    for (size_t i = 0; i + 1 < std::size(kValues); ++i) {
      const Pair out =
          run([rounds](jit::JitTranslator& t, LaneOperand& a, LaneOperand&) { t.generators.addressLoad(t, a, rounds); },
              {{Bits(kValues[i]), Bits(kValues[i + 1])}, {}});
      for (unsigned lane = 0; lane < 2; ++lane) {
        const double floor = std::floor(double{kValues[i + lane]} + (rounds ? 0.5 : 0.0));
        const auto want = static_cast<int32_t>(std::clamp(floor, -2147483648.0, 2147483647.0));
        EXPECT_EQ(static_cast<int32_t>(out.a[lane]), want) << kValues[i + lane] << " rounds " << rounds;
      }
    }
  }
}

TEST_F(TwoLaneGenerators, EveryRelationGivesItsMaskInEachLane) {
  using il::Relation;
  constexpr Relation kRelations[] = {Relation::Equal,     Relation::NotEqual, Relation::Less,
                                     Relation::LessEqual, Relation::Greater,  Relation::GreaterEqual};
  const auto holds = [](Relation r, float a, float b) {
    switch (r) {
      case Relation::Equal: return a == b;
      case Relation::NotEqual: return a != b;
      case Relation::Less: return a < b;
      case Relation::LessEqual: return a <= b;
      case Relation::Greater: return a > b;
      case Relation::GreaterEqual: return a >= b;
    }
    return false;
  };
  // Each pair of operands puts one lane on either side of the relation, or both on the same one; -0.0 equals 0.0.
  // A NaN on either side holds only for "not equal", as it does for the interpreter.
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr std::array<float, 2> kPairs[][2] = {{{1.0f, 2.0f}, {1.0f, 1.0f}},
                                                {{-1.0f, 0.0f}, {-2.0f, -0.0f}},
                                                {{5.0f, -5.0f}, {6.0f, -6.0f}},
                                                {{kNan, 1.0f}, {1.0f, kNan}}};
  for (const Relation relation : kRelations) {
    for (const auto& [a, b] : kPairs) {
      const Pair out = run([relation](jit::JitTranslator& t, LaneOperand& x,
                                      LaneOperand& y) { t.generators.compareMask(t, x, y, relation); },
                           {{Bits(a[0]), Bits(a[1])}, {Bits(b[0]), Bits(b[1])}});
      for (unsigned lane = 0; lane < 2; ++lane)
        EXPECT_EQ(out.a[lane], holds(relation, a[lane], b[lane]) ? 0xFFFFFFFFu : 0u)
            << static_cast<int>(relation) << " " << a[lane] << " " << b[lane];
    }
  }
}

TEST_F(TwoLaneGenerators, ExponentAndLogarithmSplitsGiveTheInterpretersParts) {
  constexpr float kExponents[] = {2.5f, -2.5f, 0.0f, 200.0f, -200.0f, 126.75f};
  for (size_t i = 0; i + 1 < std::size(kExponents); ++i) {
    const Pair out =
        run([](jit::JitTranslator& t, LaneOperand& a, LaneOperand& b) { t.generators.exponentSplit(t, a, b); },
            {{Bits(kExponents[i]), Bits(kExponents[i + 1])}, {}});
    for (unsigned lane = 0; lane < 2; ++lane) {
      const float x = kExponents[i + lane], floor = std::floor(x);
      const int exponent = static_cast<int>(std::clamp(floor, -127.0f, 127.0f));
      EXPECT_EQ(out.a[lane], static_cast<uint32_t>(exponent + 127) << 23) << x;
      EXPECT_EQ(Float(out.b[lane]), x - floor) << x;
    }
  }
  // Magnitudes that are neither zero, denormal nor special, as the handler hands them on.
  constexpr float kMagnitudes[] = {8.0f, 0.75f, 3.0e-30f, 1.5e30f, 1.0f};
  for (size_t i = 0; i + 1 < std::size(kMagnitudes); ++i) {
    const Pair out =
        run([](jit::JitTranslator& t, LaneOperand& a, LaneOperand& b) { t.generators.logarithmSplit(t, a, b); },
            {{Bits(kMagnitudes[i]), Bits(kMagnitudes[i + 1])}, {}});
    for (unsigned lane = 0; lane < 2; ++lane) {
      int exponent = 0;
      const float mantissa = std::frexp(kMagnitudes[i + lane], &exponent);
      EXPECT_EQ(Float(out.a[lane]), static_cast<float>(exponent - 1)) << kMagnitudes[i + lane];
      EXPECT_EQ(Float(out.b[lane]), 2.0f * mantissa) << kMagnitudes[i + lane];
    }
  }
}

/// The value of component c of an element as the interpreter reads it, worked out from the format's rules.
float ElementValue(const jit::VertexFetchFormat& f, const std::byte* element, unsigned c) {
  if (c >= f.components) return c == 3 ? 1.0f : 0.0f;
  uint32_t word = 0;
  switch (f.element) {
    case jit::FetchElement::Float: std::memcpy(&word, element + 4 * c, 4); return Float(word);
    case jit::FetchElement::Half: {
      uint16_t half;
      std::memcpy(&half, element + 2 * c, 2);
      return HalfToFloat(half);
    }
    case jit::FetchElement::BgraColor: {
      constexpr unsigned kColorByte[] = {2, 1, 0, 3};
      return static_cast<float>(static_cast<uint8_t>(element[kColorByte[c]])) * (1.0f / 255.0f);
    }
    case jit::FetchElement::Packed1010: {
      std::memcpy(&word, element, 4);
      const uint32_t field = word >> (10 * c) & 0x3FF;
      if (!f.isSigned) return static_cast<float>(field);
      return static_cast<float>(static_cast<int32_t>(field << 22) >> 22) * (1.0f / 511.0f);
    }
    default: break;
  }
  std::memcpy(&word, element + f.width * c, f.width);
  const double range = f.width == 1 ? 255.0 : 65535.0;
  if (!f.isSigned) return static_cast<float>(f.normalized ? word / range : word);
  const double value = f.width == 1 ? static_cast<int8_t>(word) : static_cast<int16_t>(word);
  return static_cast<float>(f.normalized ? (2 * value + 1) / range : value);
}

// Two vertices of an odd stride, each element at offset 4, the second ending where the buffer does: every format
// of the set reads what the interpreter reads, a component that it lacks as 0.0 (w as 1.0), and broadcasts too.
// Without a division normalised integers are products with the inverse, within one unit in the last place; every
// other value is exact, with halves' denormals, infinities and NaNs, and 10-bit fields of either sign.
TEST_F(TwoLaneGenerators, FetchesGiveTheInterpretersValues) {
  constexpr uint32_t kStride = 21, kOffset = 4;
  constexpr std::array<uint32_t, 4> kElements[][2] = {
      // Floats.
      {{0x3FC00000, 0xC0000000, 0x40500000, 0x3A83126F}, {0xC0E00000, 0x3E000000, 0x41100000, 0xE0AD78EC}},
      // Bytes.
      {{0x281E140A, 0, 0, 0}, {0x018000FF, 0, 0, 0}},
      // Shorts: the extremes of both signs, -1 and 1, and one in between.
      {{0x7FFF8000, 0x04D2FFFF, 0, 0}, {0xFFFE0000, 0x40000001, 0, 0}},
      // Halves: 1.0, -2.0, a negative denormal, infinity; a NaN, both zeros, the largest denormal.
      {{0xC0003C00, 0x7C008001, 0, 0}, {0x00007E00, 0x03FF8000, 0, 0}},
      // 10-bit fields: all ones, the lowest and the highest signed values; and small ones.
      {{0x1FF803FF, 0, 0, 0}, {0x15500005, 0, 0, 0}},
  };
  const auto elementsOf = [&](const jit::VertexFetchFormat& f) -> const auto& {
    switch (f.element) {
      case jit::FetchElement::Float: return kElements[0];
      case jit::FetchElement::Half: return kElements[3];
      case jit::FetchElement::Packed1010: return kElements[4];
      default: return kElements[f.width == 1 ? 1 : 2];
    }
  };
  const jit::JitOperandWord dest = jit::JitOperandWord::Make(jit::kVertexFile, 1);
  for (uint32_t format = 0; format <= 16; ++format) {
    const jit::VertexFetchFormat& f = jit::kVertexFetchFormats[format];
    ASSERT_NE(translator().generators.fetch[format], nullptr) << format;
    std::vector<std::byte> buffer(kStride + kOffset + f.bytes);
    for (unsigned v = 0; v < 2; ++v)
      std::memcpy(buffer.data() + v * kStride + kOffset, elementsOf(f)[v].data(), f.bytes);
    jit::JitRunRecord record{};
    record.inputs[2] = buffer.data();
    record.inputStride[2] = kStride;
    const jit::AttribFetch input{.stream = 2, .components = 0xF, .offset = kOffset, .format = format, .dest = dest};
    std::fill_n(state().registerImage[0] + JitDecodeOperand(state(), dest), 64, std::byte{0xCD});
    // The fetch has every register to itself, as in a fetch routine.
    run(
        [&](jit::JitTranslator& t, LaneOperand& a, LaneOperand& b) {
          jit::Release(t, a);
          jit::Release(t, b);
          t.generators.fetch[format](t, input);
        },
        {}, &record);
    const bool estimated = f.element == jit::FetchElement::Integer && f.normalized;
    for (unsigned v = 0; v < 2; ++v) {
      for (unsigned c = 0; c < 4; ++c) {
        const float want = ElementValue(f, buffer.data() + v * kStride + kOffset, c);
        float got;
        std::memcpy(&got, state().registerImage[0] + JitDecodeOperand(state(), dest.withComponent(c)) + 4 * v, 4);
        const bool same = std::isnan(want) ? std::isnan(got)
                          : estimated      ? std::fabs(got - want) <= std::fabs(want) * 0x1p-23f
                                           : Bits(got) == Bits(want);
        EXPECT_TRUE(same) << "format " << format << " vertex " << v << " component " << c << ": " << got << ", want "
                          << want;
      }
    }
  }
  // A constant component in both lanes.
  const int32_t one = static_cast<int32_t>(JitDecodeOperand(
      state(), jit::JitOperandWord::Make(jit::kConstantPoolFile, static_cast<uint32_t>(PoolEntry::One))));
  const Pair out = run(
      [one](jit::JitTranslator& t, LaneOperand& a, LaneOperand&) { t.generators.scalarBroadcast(t, a, At(ebx, one)); },
      {});
  EXPECT_EQ(out.a[0], Bits(1.0f));
  EXPECT_EQ(out.a[1], Bits(1.0f));
}

// Four component pairs from the image, stored as each vertex's floats or as its colour bytes, a stride apart.
TEST_F(TwoLaneGenerators, OutputsReachEachVertexOfThePair) {
  const jit::JitOperandWord source = jit::JitOperandWord::Make(jit::kVertexFile, 2);
  constexpr std::array<float, 2> kFloats[4] = {{1.5f, 10.7f}, {-2.0f, 255.5f}, {3.25f, 0.5f}, {1e20f, 128.49f}};
  // Colour values come already scaled to [0, 255] plus a half.
  constexpr std::array<float, 2> kColors[4] = {{1.5f, 10.7f}, {20.2f, 255.5f}, {3.25f, 0.5f}, {254.9f, 128.49f}};
  constexpr uint32_t kStride = 36, kOffset = 8;
  for (const bool color : {false, true}) {
    const auto& kPairs = color ? kColors : kFloats;
    for (unsigned c = 0; c < 4; ++c)
      std::memcpy(state().registerImage[0] + JitDecodeOperand(state(), source.withComponent(c)), kPairs[c].data(), 8);
    std::vector<std::byte> vertices(2 * kStride, std::byte{0xEE});
    jit::JitRunRecord record{};
    record.outputs[3] = vertices.data();
    record.outputStride[3] = kStride;
    const jit::JitOutputRecord output{.stream = 3, .components = 0xF, .offset = kOffset};
    run(
        [&](jit::JitTranslator& t, LaneOperand&, LaneOperand&) {
          std::array<LaneOperand, 4> xyzw;
          for (unsigned c = 0; c < 4; ++c) {
            xyzw[c] = jit::ScratchLane(t);
            const auto at = static_cast<int32_t>(JitDecodeOperand(state(), source.withComponent(c)));
            JitEmit(t.e(), Op::MovqMmx, xyzw[c].where, At(ebx, at));
          }
          (color ? t.generators.colorOutput : t.generators.vectorOutput)(t, output, xyzw);
          for (const LaneOperand& v : xyzw) jit::Release(t, v);
        },
        {}, &record);
    for (unsigned v = 0; v < 2; ++v) {
      const std::byte* at = vertices.data() + v * kStride + kOffset;
      for (unsigned c = 0; c < 4; ++c) {
        if (color) {
          EXPECT_EQ(static_cast<uint8_t>(at[c]), static_cast<uint8_t>(kPairs[c][v])) << v << " " << c;
        } else {
          float got;
          std::memcpy(&got, at + 4 * c, 4);
          EXPECT_EQ(got, kPairs[c][v]) << v << " " << c;
        }
      }
      // Nothing before the element, nor past it.
      EXPECT_EQ(at[-1], std::byte{0xEE});
      EXPECT_EQ(at[color ? 4 : 16], std::byte{0xEE});
    }
  }
}

// The reciprocals come from the packed-float estimates, refined: each lane within about 22 bits of the quotient. The
// root is the magnitude's, with the value's sign.
TEST_F(TwoLaneGenerators, ReciprocalsAreRefinedInEachLane) {
  constexpr float kValues[] = {3.0f, -0.125f, 7.0e-30f, 1.5e30f, 1.0f, -9.0f, 65537.0f, 0.3f};
  for (const bool root : {false, true}) {
    for (size_t i = 0; i + 1 < std::size(kValues); ++i) {
      const Pair out =
          run([root](jit::JitTranslator& t, LaneOperand& a,
                     LaneOperand&) { (root ? t.generators.reciprocalSqrt : t.generators.reciprocal)(t, a); },
              {{Bits(kValues[i]), Bits(kValues[i + 1])}, {}});
      for (unsigned lane = 0; lane < 2; ++lane) {
        const double x = kValues[i + lane], want = root ? std::copysign(1.0 / std::sqrt(std::fabs(x)), x) : 1.0 / x;
        EXPECT_NEAR(Float(out.a[lane]), want, std::fabs(want) * 2.5e-7) << x << (root ? " root" : "");
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
