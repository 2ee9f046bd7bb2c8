// The fixed routines, run on tables of cases against plain computations, and the frame that they share.
#include "jit/x86/fixed_routines.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "jit/draw/descriptor.h"
#include "jit/jit_fixture.h"
#include "jit/state.h"
#include "jit/x86/x86_fixture.h"

namespace vek::jit::x86 {
namespace {

using Routine = void(__attribute__((ms_abi)) *)(void* block);

/// A state with the fixed routines built into its code heap by a 64-bit SSE2 emitter, each copied to pages that run.
class RoutineFixture {
 public:
  // The build result is stored instead of checked here, since a constructor cannot use gtest's
  // ASSERT macros. Each test that runs a routine checks its pointer first.
  RoutineFixture() : emitter_(true) {
    state_.callbacks = &callbacks_;
    state_.codeHeap.init(callbacks_);
    result_ = BuildFixedRoutines(state_, emitter_.emitter());
    for (uint32_t slot = 0; slot < kFixedSlotCount; ++slot) {
      const std::span<const std::byte> bytes = state_.codeHeap.routine(state_.fixedRoutines[slot]);
      // A slot without bytes leaves its code_ entry null, so routine() returns nullptr for it and
      // a test stops at its ASSERT_NE instead of jumping to nothing.
      if (!bytes.empty())
        code_[slot] =
            std::make_unique<ExecutableCode>(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
  }
  // The heap goes back through callbacks_, which still exists while this body runs. The runnable
  // copies belong to code_ and are destroyed afterwards without touching the heap.
  ~RoutineFixture() { state_.codeHeap.release(); }

  JitResult result() const { return result_; }
  JitState& state() { return state_; }
  // The pointer is borrowed from the fixture's copy, so it must not be called after the fixture
  // has gone.
  Routine routine(uint32_t slot) const { return code_[slot] ? code_[slot]->entry<Routine>() : nullptr; }

 private:
  // Declared before state_, which keeps its address: members are destroyed in reverse order, so
  // the callbacks outlast the state that points at them.
  JitCallbacks callbacks_{.allocate = test::JitHeap::Allocate,
                          .allocateExecutable = test::JitHeap::Allocate,
                          .free = test::JitHeap::Free,
                          .freeExecutable = test::JitHeap::Free};
  JitState state_;
  EmitterFixture emitter_;
  JitResult result_ = JitResult::Ok;
  std::array<std::unique_ptr<ExecutableCode>, kFixedSlotCount> code_;
};

// Works out by hand which slots each feature set should fill, then builds with an emitter for
// those features and compares. The lists must be in ascending slot order, because the built slots
// are gathered that way and vector equality is sensitive to order.
TEST(FixedRoutines, EachProcessorGetsTheRoutinesItCanRun) {
  struct Processor {
    uint32_t features;
    std::vector<uint32_t> built;
  };
  // With the two-lane features alone, only the line and point runs and the facing slot are
  // expected. The facing slot is expected for no other processor in the table.
  std::vector<uint32_t> primitives;
  for (uint32_t slot = kLineSlots; slot < kStateSaveSlot; ++slot) primitives.push_back(slot);
  primitives.push_back(kFacingSlot);
  std::vector<uint32_t> sse, sse2;
  for (uint32_t slot = 0; slot < kStateSaveSlot; ++slot) sse.push_back(slot);
  // Copied before the Vec4 lerp slot is added to the SSE list. The loop that completes the SSE2
  // list already passes over that slot, so a later copy would hold it twice.
  sse2 = sse;
  sse.push_back(kVec4LerpSlot);
  for (uint32_t slot = kStateSaveSlot; slot < kFacingSlot; ++slot) sse2.push_back(slot);
  const Processor kProcessors[] = {{kFeatureTwoLane, primitives},
                                   {kFeatureSse, sse},
                                   {kFeatureSse | kFeatureSse2, sse2},
                                   {kFeatureSse | kFeatureSse2 | kFeature64Bit, sse2}};
  for (const Processor& p : kProcessors) {
    JitCallbacks callbacks{.allocate = test::JitHeap::Allocate,
                           .allocateExecutable = test::JitHeap::Allocate,
                           .free = test::JitHeap::Free,
                           .freeExecutable = test::JitHeap::Free};
    // Each processor gets a fresh emitter and state, so a slot filled for one feature set cannot
    // count for the next.
    JitEmitter e;
    ASSERT_EQ(JitInitEmitter(e, p.features, callbacks, 0, nullptr), JitResult::Ok);
    JitState state;
    state.callbacks = &callbacks;
    state.codeHeap.init(callbacks);
    // Building fewer routines is not a failure: a processor without SSE must still get Ok, with
    // kNoRoutine in the slots it lacks.
    EXPECT_EQ(BuildFixedRoutines(state, e), JitResult::Ok);
    std::vector<uint32_t> built;
    for (uint32_t slot = 0; slot < kFixedSlotCount; ++slot)
      if (state.fixedRoutines[slot] != kNoRoutine) built.push_back(slot);
    EXPECT_EQ(built, p.built) << "features " << p.features;
    state.codeHeap.release();
    JitDestroyEmitter(e);
  }
}

TEST(FixedRoutines, TheLocalAreaKeepsTheFrameAligned) {
  struct Frame {
    uint32_t pushed, local, area;
  };
  // The area is the wanted size grown until pushes and area together are a multiple of 16. With 20
  // bytes pushed and 0x124 (292) wanted, 312 rounds up to 320, and 320 - 20 is 300, or 0x12C. With
  // 40 pushed and 8 wanted the sum is 48 already, so the area stays 8.
  constexpr Frame kFrames[] = {{20, 0x124, 0x12C}, {0, 0x124, 0x130}, {8, 0, 8}, {0, 0, 0}, {16, 8, 16}, {40, 8, 8}};
  for (const Frame& f : kFrames) {
    EXPECT_EQ(LocalAreaSize(f.pushed, f.local), f.area) << f.pushed << " pushed, " << f.local << " wanted";
    EXPECT_EQ((f.pushed + f.area) % 16, 0u);
  }
}

TEST(FixedRoutines, IndexRangesAreUnsignedAndExact) {
  RoutineFixture f;
  // A constant seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The short lists have zero to seven entries, with the smallest and largest at varying places.
  // Those with the top bit set catch signed comparison, which would order 0x80000000 below 3.
  std::vector<std::vector<uint32_t>> lists = {
      {},
      {5},
      {9, 3},
      {4, 8, 1},
      {7, 7, 7, 7},
      {10, 2, 30, 4, 50},
      {6, 5, 4, 3, 2, 1, 0},
      {0x80000000u, 3},
      {0xFFFFFFFFu, 0, 0x7FFFFFFFu},
      {0x80000001u, 0x90000000u, 0xFFFFFFF0u, 0x80000000u, 0x80000002u},
  };
  // The lengths are 8, 21, 34 and so on up to 138. As 13 is odd, they leave every remainder when
  // divided by 2, 4 or 8, so a scan that takes several indices at a time meets each possible tail.
  for (int n = 8; n < 140; n += 13) {
    std::vector<uint32_t> list(static_cast<size_t>(n));
    // Values below 60000 fit in 16 bits, so these lists run at both widths.
    for (uint32_t& i : list) i = random() % 60000;
    lists.push_back(list);
  }
  for (const uint32_t size : {2u, 4u}) {
    const Routine scan = f.routine(size == 2 ? kIndexRange16Slot : kIndexRange32Slot);
    ASSERT_NE(scan, nullptr);
    for (const std::vector<uint32_t>& list : lists) {
      // An index above 0xFFFF would be cut when copied to 16 bits, while the expected values come
      // from the uncut list, so such lists run only at 32 bits.
      if (size == 2 && std::any_of(list.begin(), list.end(), [](uint32_t i) { return i > 0xFFFF; })) continue;
      std::vector<uint16_t> shorts(list.begin(), list.end());
      // Neither result for an empty list is 1, so a routine that returned without writing would be
      // noticed.
      uint32_t minimum = 1, maximum = 1;
      IndexRangeParams params{&minimum, &maximum, size == 2 ? static_cast<const void*>(shorts.data()) : list.data(),
                              static_cast<uint32_t>(list.size())};
      scan(&params);
      // An empty list must give an inverted range, the largest minimum and a maximum of 0, which
      // any real index would then narrow correctly.
      const uint32_t expectedMin = list.empty() ? 0xFFFFFFFFu : *std::min_element(list.begin(), list.end());
      const uint32_t expectedMax = list.empty() ? 0u : *std::max_element(list.begin(), list.end());
      EXPECT_EQ(minimum, expectedMin) << list.size() << " indices of " << size << " bytes";
      EXPECT_EQ(maximum, expectedMax) << list.size() << " indices of " << size << " bytes";
    }
  }
}

TEST(FixedRoutines, TheStateSaveWritesTheProcessorsArea) {
  RoutineFixture f;
  const Routine save = f.routine(kStateSaveSlot);
  ASSERT_NE(save, nullptr);
  // The save covers 512 bytes and needs a 16-byte boundary, as FXSAVE does. The 64 bytes after it
  // are there to show a write past the end.
  alignas(16) std::array<std::byte, 512 + 64> area;
  std::memset(area.data(), 0xAB, area.size());
  StateSaveParams params{area.data()};
  save(&params);
  uint32_t mxcsr;
  // MXCSR sits at byte 24 of the FXSAVE layout. Comparing it with the live register shows that the
  // area holds real processor state and not just changed bytes.
  std::memcpy(&mxcsr, area.data() + 24, 4);
  EXPECT_EQ(mxcsr, _mm_getcsr());
  // The bytes past the area must still hold the 0xAB that filled the whole array before the call.
  for (size_t i = 512; i < area.size(); ++i) ASSERT_EQ(area[i], std::byte{0xAB}) << "byte " << i;
}

TEST(FixedRoutines, RoutinesStartOnTheirOwnBoundaries) {
  JitCallbacks callbacks{.allocate = test::JitHeap::Allocate,
                         .allocateExecutable = test::JitHeap::Allocate,
                         .free = test::JitHeap::Free,
                         .freeExecutable = test::JitHeap::Free};
  JitState state;
  state.callbacks = &callbacks;
  state.codeHeap.init(callbacks);
  const std::byte one{0xC3};
  // Places are offsets rounded up to 64. The first one-byte routine is at 0, the second would
  // start at 1 and moves to 64, and the next would start at 65 and moves to 128.
  EXPECT_EQ(AppendCode(state, {&one, 1}), 0);
  const JitCodePlace second = AppendCode(state, {&one, 1});
  EXPECT_EQ(second, 64);
  // More code than a chunk holds leaves every routine where it was placed.
  std::vector<std::byte> big(5000);
  // Since 7 is odd, the low byte of i * 7 takes all 256 values before it repeats, so code copied
  // to a slightly wrong offset would not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = std::byte(i * 7);
  const JitCodePlace at = AppendCode(state, big);
  EXPECT_EQ(at, 128);
  // The address is taken before another 100000 bytes are appended. It must be unchanged
  // afterwards, so growth may add chunks but may not move one that holds code.
  const std::byte* before = state.codeHeap.address(at);
  for (int i = 0; i < 20; ++i) AppendCode(state, big);
  EXPECT_EQ(state.codeHeap.address(at), before);
  EXPECT_EQ(*state.codeHeap.address(second), one);
  EXPECT_EQ(std::memcmp(state.codeHeap.address(at), big.data(), big.size()), 0);
  EXPECT_FALSE(state.codeFailed);
  // With the test heap reset to 0, the 1 MiB append must return -1 and set codeFailed, which was
  // still false just before. The plain reset that follows comes before the remaining checks, so
  // later tests do not inherit this setting.
  test::JitHeap::Reset(0);
  EXPECT_EQ(AppendCode(state, std::vector<std::byte>(1 << 20)), -1);
  test::JitHeap::Reset();
  EXPECT_TRUE(state.codeFailed);
  state.codeHeap.release();
}

/// The clipper's own functions, which the clip routines stand in for on the code road.
class ClipperFunctions {
 public:
  // The initializer fills the clipper's table of functions. parameter() then calls the entry for a
  // plane, giving the reference value that a generated routine must reproduce.
  ClipperFunctions() : clipper_(std::make_unique<JitClipper>()) { JitInitClipper(*clipper_); }
  float parameter(uint32_t plane, const std::array<float, 4>& inside, const std::array<float, 4>& outside,
                  const std::array<float, 4>& factors) const {
    return clipper_->planeParameter[plane](inside.data(), outside.data(), factors.data());
  }

 private:
  std::unique_ptr<JitClipper> clipper_;
};

/// The viewport block of a window whose guard band is twice its size, laid out as the clipper keeps it.
alignas(16) constexpr std::array<float, 12> kViewportBlock = {-0.5f, 0.5f, -0.5f, 0.5f, 2.0f,  2.0f,
                                                              2.0f,  2.0f, -0.0f, 0.0f, -0.0f, 0.0f};

// Splits the clipper's twelve floats into the three groups of four that the routines read: the
// guard values, the plane factors and the signs.
JitClipConstants ClipConstantsOf(const std::array<float, 12>& block) {
  JitClipConstants constants;
  for (unsigned i = 0; i < 4; ++i) {
    constants.guard[i] = block[i];
    constants.planeFactors[i] = block[4 + i];
    // The signs are taken as bits because only the sign bit of these zeros matters: -0.0f becomes
    // 0x80000000 and 0.0f becomes 0, while a conversion by value would make both 0.
    constants.signs[i] = std::bit_cast<uint32_t>(block[8 + i]);
  }
  return constants;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

/// Positions for the edges and codes below: inside, on each plane, beyond each, w near 0 and of either sign, and
/// infinities and NaNs (one with a payload of its own, so that which NaN goes on shows).
const std::array<float, 4> kPositions[] = {
    {0.25f, -0.5f, 0.1f, 1.0f},        {1.0f, 1.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, -1.0f, 1.0f},       {3.0f, -2.5f, 1.5f, 1.0f},
    {-7.0f, 5.0f, 9.0f, 3.0f},         {2.0f, -6.0f, -9.0f, 1.5f},
    {4.0f, 0.0f, 0.0f, 2.0f},          {-4.0f, 4.0f, 2.0f, 2.0f},
    {1e-30f, -1e-30f, 1e-30f, 1e-38f}, {0.5f, 0.5f, 0.5f, -1e-7f},
    {0.0f, -0.0f, -0.0f, 0.0f},        {kInf, 0.0f, 0.5f, 1.0f},
    {0.0f, -kInf, kInf, 1.0f},         {0.0f, 0.0f, 0.0f, kInf},
    {kNan, 0.5f, 0.5f, 1.0f},          {0.5f, 0.5f, std::bit_cast<float>(0x7FC01234u), 1.0f},
    {0.5f, -0.5f, 0.2f, -kNan},
};

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, and a NaN equals itself
// only when its sign and payload match too.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST(ClipRoutines, PlaneParametersAreTheClippersToTheBit) {
  RoutineFixture f;
  const ClipperFunctions clipper;
  const JitClipConstants constants = ClipConstantsOf(kViewportBlock);
  for (uint32_t plane = 0; plane < 6; ++plane) {
    const Routine routine = f.routine(kPlaneSlots + plane);
    ASSERT_NE(routine, nullptr) << "plane " << plane;
    // Every ordered pair is tried, a position with itself included, so edges of no length and
    // edges that run from a NaN or an infinity are covered as well as ordinary ones.
    for (const auto& a : kPositions)
      for (const auto& b : kPositions) {
        // The start value would show up in the comparison if a routine left its output unwritten.
        float t = -99.0f;
        PlaneParams params{a.data(), b.data(), constants.planeFactors.data(), &t};
        routine(&params);
        EXPECT_EQ(Bits(t), Bits(clipper.parameter(plane, a, b, constants.planeFactors)))
            << "plane " << plane << ": " << testing::PrintToString(a) << " to " << testing::PrintToString(b);
      }
  }
}

TEST(ClipRoutines, LerpsAreTheClippersToTheBit) {
  RoutineFixture f;
  const Routine color = f.routine(kColorLerpSlot), vec4 = f.routine(kVec4LerpSlot);
  ASSERT_NE(color, nullptr);
  ASSERT_NE(vec4, nullptr);
  constexpr uint32_t kColors[] = {0x00000000, 0xFFFFFFFF, 0x10FF8000, 0xF000FF7F, 0x80808080, 0x7F817E82, 0x01020304};
  constexpr float kParameters[] = {0.0f,  1.0f,   0.5f, 0.25f, 1.0f / 3, 0.999999f,
                                   1e-9f, -0.25f, 1.5f, kInf,  -kInf,    kNan};
  // Runs the generated color lerp on one case. The result word starts with a recognizable pattern,
  // so a routine that fails to store shows it.
  const auto generated = [&](uint32_t a, uint32_t b, float t) {
    uint32_t result = 0xDEADBEEF;
    ColorLerpParams params{a, b, t, &result};
    color(&params);
    return result;
  };
  for (const uint32_t a : kColors)
    for (const uint32_t b : kColors)
      for (const float t : kParameters)
        EXPECT_EQ(generated(a, b, t), JitLerpPackedColor(a, b, t)) << std::hex << a << " to " << b << " at " << t;
  // Each channel, alpha too, as a fraction of 255 lerped and rounded back to a byte.
  constexpr struct {
    uint32_t a, b;
    float t;
    uint32_t expected;
  } kLerps[] = {
      {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080},  {0xFF000000, 0x00FFFFFF, 0.25f, 0xBF404040},
      {0x10204080, 0xF0E0C0A0, 0.25f, 0x48506088}, {0x00000000, 0x80808080, 1.5f, 0xC0C0C0C0},
      {0x80FF4000, 0x00000000, -0.5f, 0xC0FF6000}, {0x12345678, 0x9ABCDEF0, kNan, 0x00000000},
  };
  // The loop above shows only that both versions agree, so these cases pin the values themselves.
  // From 0xFF000000 to 0x00FFFFFF at 0.25, alpha is 191.25, which rounds to 0xBF, and the others
  // are 63.75, which rounds to 0x40. At -0.5, 0xFF going to 0 reaches 382.5 and is held at 0xFF. A
  // NaN parameter gives 0 in every channel.
  for (const auto& [a, b, t, expected] : kLerps) {
    EXPECT_EQ(JitLerpPackedColor(a, b, t), expected) << std::hex << a << " to " << b << " at " << t;
    EXPECT_EQ(generated(a, b, t), expected) << std::hex << a << " to " << b << " at " << t;
  }
  for (const auto& a : kPositions)
    for (const auto& b : kPositions)
      for (const float t : kParameters) {
        std::array<float, 4> result{}, expected{};
        Vec4LerpParams params{result.data(), a.data(), b.data(), t};
        vec4(&params);
        JitLerpVertex(expected.data(), a.data(), b.data(), t);
        // Lanes are compared by bits, so the generated lerp must agree with JitLerpVertex on which
        // NaN comes through and on the sign of zero.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(result[i]), Bits(expected[i])) << "t " << t << ", lane " << i;
      }
}

TEST(ClipRoutines, ClipCodesAreTheClippersAndKeepTheBitsAlreadySet) {
  RoutineFixture f;
  const Routine routine = f.routine(kClipCodeSlot);
  ASSERT_NE(routine, nullptr);
  // The window's own band, and one whose band is wider than the window.
  std::array<float, 12> narrow = kViewportBlock;
  // Only the first four floats, the guard values, change from 0.5 to 1 in size. The factors and
  // signs stay as they were, so a difference in the codes comes from the guard test alone.
  for (unsigned i = 0; i < 4; ++i) narrow[i] = i % 2 ? 1.0f : -1.0f;
  for (const auto& block : {kViewportBlock, narrow}) {
    const JitClipConstants constants = ClipConstantsOf(block);
    for (const auto& p : kPositions) {
      // The routine must OR its bits into the word. The start values include 0, a single bit, and
      // a run of low bits that can overlap the new code, so both overwriting and adding would
      // fail.
      for (const uint32_t before : {0u, 0x800u, 0x3Fu}) {
        uint32_t code = before;
        ClipCodeParams params{&code, p.data(), &constants};
        routine(&params);
        EXPECT_EQ(code, before | JitComputeClipCode(p.data(), block))
            << testing::PrintToString(p) << ", before " << before << ", guard " << block[0];
      }
    }
  }
  // A point on a side is inside it; one just past every side is outside all of them.
  const JitClipConstants constants = ClipConstantsOf(kViewportBlock);
  // These expected bits are literal, so they do not rest on JitComputeClipCode. The band is twice
  // the window: at w 1, an x of 1.5 is past the side at 1 but within the band at 2, while 2.5 is
  // past both and so gets 0x100 or 0x200 as well.
  for (const auto& [position, bits] : {std::pair(std::array{1.0f, -1.0f, 1.0f, 1.0f}, 0u),
                                       {std::array{-1.5f, 1.5f, 1.5f, 1.0f}, 0x2u | 0x10u | 0x40u},
                                       {std::array{2.5f, -2.5f, 0.0f, 1.0f}, 0x4u | 0x8u | 0x100u | 0x200u}}) {
    uint32_t code = 0;
    ClipCodeParams params{&code, position.data(), &constants};
    routine(&params);
    EXPECT_EQ(code, bits) << testing::PrintToString(position);
  }
}

/// Clip codes of a batch: some vertices beyond a plane, some needing clipping, some already marked.
std::vector<uint32_t> RandomCodes(std::mt19937& random, uint32_t count) {
  // Zero is listed three times so that about three vertices in ten carry no bits. Otherwise few
  // primitives would have all their corners clear.
  constexpr uint32_t kWords[] = {0, 0, 0, 0x2, 0x4, 0x20, 0x800, 0x1, 0x6, 0x10000};
  std::vector<uint32_t> codes(count);
  for (uint32_t& c : codes) c = kWords[random() % std::size(kWords)];
  return codes;
}

// What a plain walk expects of a line run: the indices in the order written, the clip codes as
// they stand afterwards, and both counts.
struct ListResult {
  std::vector<uint32_t> written;
  std::vector<uint32_t> codes;
  uint32_t outCount, clipCount;
};

/// Reads index i of a 16- or 32-bit list.
uint32_t IndexAt(const std::vector<uint8_t>& list, bool wide, size_t i) {
  // Starting from zero leaves the upper half clear when only two bytes are read. The copy also
  // avoids an unaligned load from a list of bytes.
  uint32_t v = 0;
  std::memcpy(&v, list.data() + i * (wide ? 4 : 2), wide ? 4 : 2);
  return v;
}

std::vector<uint8_t> IndexList(const std::vector<uint32_t>& indices, bool wide) {
  std::vector<uint8_t> list(indices.size() * (wide ? 4 : 2));
  // For a narrow list this copies the first two bytes of each index, which on x86 are its low
  // half, so the values must fit in 16 bits.
  for (size_t i = 0; i < indices.size(); ++i) std::memcpy(list.data() + i * (wide ? 4 : 2), &indices[i], wide ? 4 : 2);
  return list;
}

ListResult LinesByFormula(const std::vector<uint32_t>& indices, std::vector<uint32_t> codes, uint32_t bias,
                          uint32_t maxIndex, bool wide, bool mark, bool countClip, bool reject) {
  ListResult r{{}, {}, 3, 5};  // the counts start from what the block holds
  // Lines are taken as separate pairs, and the loop condition leaves out a last index without a
  // partner.
  for (size_t i = 0; i + 1 < indices.size(); i += 2) {
    // The bias is added before the limit is applied. With index 22, bias 2 and a last vertex of
    // 19, the line uses vertex 19; limiting first would give 21, past the end of the codes.
    const uint32_t a = std::min(indices[i] + bias, maxIndex), b = std::min(indices[i + 1] + bias, maxIndex);
    // A line is dropped only when both ends share a reject bit. Ends with codes 0x2 and 0x4 share
    // none, so that line stays. A dropped line leaves no mark, no count and no output.
    if (reject && (codes[a] & codes[b] & kRejectBits)) continue;
    const uint32_t either = codes[a] | codes[b];
    // The marks go into this function's own copy of the codes, so later lines see them, just as
    // the routine's later lines see what it has written to its array.
    if (mark) codes[a] |= kUsedMark, codes[b] |= kUsedMark;
    if (countClip && (either & kClipBits)) ++r.clipCount;
    r.written.push_back(wide ? a : a & 0xFFFF);
    r.written.push_back(wide ? b : b & 0xFFFF);
    ++r.outCount;
  }
  r.codes = std::move(codes);
  return r;
}

TEST(FixedRoutines, LineListsMatchAPlainWalk) {
  RoutineFixture f;
  std::mt19937 random(11);
  for (int trial = 0; trial < 12; ++trial) {
    const uint32_t vertices = 20, bias = trial % 3, maxIndex = vertices - 1;
    std::vector<uint32_t> indices(2 * (1 + random() % 30));
    // Indices reach 23 and the bias adds up to 2, while the last vertex is 19, so some lines
    // depend on the limit to stay inside the codes.
    for (uint32_t& i : indices) i = random() % (vertices + 4);  // some past the last vertex
    const std::vector<uint32_t> codes = RandomCodes(random, vertices);
    for (uint32_t variant = 0; variant < 16; ++variant) {
      // The low four bits of the slot offset choose the options: 8 for 32-bit indices, 4 for
      // marking, 2 for counting clipped lines and 1 for rejecting. Variant 5, for example, marks
      // and rejects on 16-bit lists. This decoding must follow the order in which the line slots
      // are laid out.
      const bool wide = variant & 8, mark = variant & 4, countClip = variant & 2, reject = variant & 1;
      const Routine routine = f.routine(kLineSlots + variant);
      ASSERT_NE(routine, nullptr) << variant;
      const std::vector<uint8_t> in = IndexList(indices, wide);
      std::vector<uint8_t> out(in.size() + 8);
      // Each variant works on its own copy of the codes, because a marking variant changes them
      // and the next one must start from the same input.
      std::vector<uint32_t> got = codes;
      PrimitiveRunParams block{};
      block.indexBias = bias;
      block.indexIn = in.data();
      block.indexOut = out.data();
      block.clipCodes = got.data();
      block.maxIndex = maxIndex;
      block.primCount = static_cast<uint32_t>(indices.size() / 2);
      // The line routines add to the counts already in the block, so these start above zero; the
      // walk starts from the same 3 and 5.
      block.outCount = 3;
      block.clipCount = 5;
      // Kept to show that the routine puts back, or never changes, the fields it might use as
      // running counters and pointers.
      const PrimitiveRunParams before = block;
      routine(&block);
      const ListResult expected = LinesByFormula(indices, codes, bias, maxIndex, wide, mark, countClip, reject);
      EXPECT_EQ(block.outCount, expected.outCount) << "variant " << variant;
      EXPECT_EQ(block.clipCount, expected.clipCount) << "variant " << variant;
      EXPECT_EQ(block.primCount, before.primCount) << "the caller's block keeps its count";
      EXPECT_EQ(block.indexIn, before.indexIn);
      for (size_t i = 0; i < expected.written.size(); ++i)
        ASSERT_EQ(IndexAt(out, wide, i), expected.written[i]) << "variant " << variant << ", entry " << i;
      EXPECT_EQ(got, expected.codes) << "variant " << variant;
    }
  }
}

TEST(FixedRoutines, PointListsMatchAPlainWalk) {
  RoutineFixture f;
  std::mt19937 random(12);
  for (int trial = 0; trial < 12; ++trial) {
    const uint32_t vertices = 16, bias = trial % 2, maxIndex = vertices - 1;
    std::vector<uint32_t> indices(1 + random() % 24);
    for (uint32_t& i : indices) i = random() % (vertices + 3);
    indices.push_back(indices.front());  // a repeated index draws again
    // There are eight more codes than vertices. No index can reach them after the limit, so the
    // comparison of the whole array also shows a mark written past the last vertex.
    const std::vector<uint32_t> codes = RandomCodes(random, vertices + 8);
    for (uint32_t variant = 0; variant < 8; ++variant) {
      // Here 4 selects the sequential form, 2 the 32-bit output and 1 the skipping of points with
      // clip bits.
      const bool sequential = variant & 4, wide = variant & 2, test = variant & 1;
      const Routine routine = f.routine(kPointSlots + variant);
      ASSERT_NE(routine, nullptr) << variant;
      const std::vector<uint8_t> in = IndexList(indices, wide);
      // The sequential form ignores the index list and draws vertices 0 to 15 in order, so its
      // count is the number of vertices and not the length of the list.
      const uint32_t count = sequential ? vertices : static_cast<uint32_t>(indices.size());
      std::vector<uint8_t> out(4 * count + 8);
      std::vector<uint32_t> got = codes;
      // The fields are filled by position. The 2 is the starting output count, to which the
      // routine adds.
      PointRunParams block{in.data(), out.data(), got.data(), bias, count, 2, maxIndex};
      routine(&block);
      std::vector<uint32_t> written, marked = codes;
      for (uint32_t p = 0; p < count; ++p) {
        // The bias and the limit apply only to points that come from the list; a sequential point
        // is its own vertex number.
        const uint32_t v = sequential ? p : std::min(indices[p] + bias, maxIndex);
        // The test reads the codes as marked so far, not the untouched input, so a vertex drawn
        // again is judged by what the routine would find in memory.
        const bool skip = test && (marked[v] & kClipBits);
        if (skip) continue;
        written.push_back(wide ? v : v & 0xFFFF);
        marked[v] |= kUsedMark;
      }
      // A point run counts primCount down in the caller's block and leaves it at 0, whereas a line
      // run leaves it as it was. A caller that reuses the block must set it again.
      EXPECT_EQ(block.primCount, 0u);
      EXPECT_EQ(block.outCount, 2 + written.size()) << "variant " << variant;
      for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(IndexAt(out, wide, i), written[i]) << "variant " << variant << ", entry " << i;
      EXPECT_EQ(got, marked) << "variant " << variant;
    }
  }
}

struct TriangleRun {
  std::vector<uint32_t> written;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> codes;
  uint32_t outCount = 0, clipCount = 0;
};

/// The homogeneous determinant from clip-space x, y and w, as the run operations cull by it.
float HomogeneousArea(const float* p0, const float* p1, const float* p2) {
  // With every w at 1 this is twice the signed area: (0,0), (1,0), (0,1) gives 1, and swapping two
  // corners gives -1. A triangle with no area gives 0.
  return p2[3] * (p0[0] * p1[1] - p0[1] * p1[0]) + p1[3] * (p0[1] * p2[0] - p0[0] * p2[1]) +
         p0[3] * (p1[0] * p2[1] - p1[1] * p2[0]);
}

/// Negative and not zero: -0.0 counts as zero.
bool Negative(float value) { return std::signbit(value) && value != 0; }

/// Processed vertices lie this far apart, with the position first.
constexpr uint32_t kPositionStride = 32;

TriangleRun TrianglesByFormula(const std::vector<uint32_t>& indices, std::vector<uint32_t> codes,
                               const std::vector<float>& positions, const std::vector<uint8_t>& bytes,
                               const PrimitiveRunParams& block, bool wide, TriangleForm form, bool byteCopy) {
  TriangleRun r;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    uint32_t v[3];
    for (int i = 0; i < 3; ++i) v[i] = std::min(indices[t + i] + block.indexBias, block.maxIndex);
    // The two combinations answer different questions: a bit in all means that every corner has
    // it, so the triangle can be rejected, while a bit in any means that at least one corner has
    // it, so it counts as clipped.
    const uint32_t all = codes[v[0]] & codes[v[1]] & codes[v[2]], any = codes[v[0]] | codes[v[1]] | codes[v[2]];
    if (form.reject && (all & kRejectBits)) continue;
    if (form.cull) {
      const float area = HomogeneousArea(&positions[4 * v[0]], &positions[4 * v[1]], &positions[4 * v[2]]);
      // With cullSign 0 this drops areas that are positive or zero, and with 1 only negative ones.
      // A triangle without area is therefore culled in the first case and kept in the second.
      if (Negative(area) == (block.cullSign & 1)) continue;
    }
    for (int i = 0; i < 3; ++i) {
      // The form without clipping takes the bias off again after the limit was applied. With index
      // 25, bias 2 and a last vertex of 23, the corner is vertex 23 and 21 is written. The codes
      // and positions are still looked up with 23.
      const uint32_t written = form.noClip ? v[i] - block.indexBias : v[i];
      r.written.push_back(wide ? written : written & 0xFFFF);
    }
    // The form without clipping neither counts nor marks, so its clip count ends at 0 and its
    // codes stay unchanged.
    if (!form.noClip) {
      r.clipCount += (any & kClipBits) != 0;
      if (form.mark)
        for (const uint32_t i : v) codes[i] |= kUsedMark;
    }
    // The byte is picked by the triangle's place in the input but appended only when the triangle
    // is kept, so the output bytes stay in step with the output triangles.
    if (byteCopy) r.bytes.push_back(bytes[t / 3]);
    ++r.outCount;
  }
  r.codes = std::move(codes);
  return r;
}

TEST(FixedRoutines, TriangleListsMatchAPlainWalk) {
  RoutineFixture f;
  std::mt19937 random(13);
  for (int trial = 0; trial < 10; ++trial) {
    const uint32_t vertices = 24;
    std::vector<uint32_t> indices(3 * (1 + random() % 20));
    for (uint32_t& i : indices) i = random() % (vertices + 3);
    std::vector<float> positions(4 * vertices);
    // Coordinates are multiples of 0.5 from -2 to 2. Their triple products are small multiples of
    // 0.125, which floats hold exactly, so the area's sign cannot depend on the order of the
    // arithmetic. Zero areas also turn up often.
    for (float& p : positions) p = static_cast<float>(static_cast<int>(random() % 9) - 4) * 0.5f;
    for (uint32_t v = 0; v < vertices; v += 5) positions[4 * v + 3] = 1.0f;
    const std::vector<uint32_t> codes = RandomCodes(random, vertices);
    std::vector<uint8_t> bytes(indices.size() / 3);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (uint32_t slot = 0; slot < kLineSlots; ++slot) {
      // The triangle slots go in blocks of eleven forms: 16-bit, 32-bit, then both again with the
      // byte copy. Slot 25 is in the third block, so it copies bytes, uses 16-bit indices and has
      // form 3.
      const bool byteCopy = slot >= 22, wide = (slot / 11) % 2;
      const TriangleForm form = kTriangleForms[slot % 11];
      const Routine routine = f.routine(slot);
      ASSERT_NE(routine, nullptr) << slot;
      const std::vector<uint8_t> in = IndexList(indices, wide);
      std::vector<uint8_t> out(in.size() + 8), bytesOut(bytes.size() + 1);
      std::vector<uint32_t> got = codes;
      // Each vertex takes eight floats, of which the position fills the first four. The rest stay
      // NaN, so a routine that steps by the wrong stride reads NaNs or the wrong corner.
      std::vector<float> store(kPositionStride / 4 * vertices, NAN);
      for (uint32_t v = 0; v < vertices; ++v)
        std::copy_n(positions.begin() + 4 * v, 4, store.begin() + kPositionStride / 4 * v);
      PrimitiveRunParams block{};
      block.indexBias = trial % 3;
      block.indexIn = in.data();
      block.indexOut = out.data();
      // Forms without the byte copy get a null input, so a routine that read primitive bytes
      // without being asked to would fault.
      block.primBytesIn = byteCopy ? bytes.data() : nullptr;
      block.primBytesOut = bytesOut.data();
      block.clipCodes = got.data();
      block.positions = store.data();
      block.positionStride = kPositionStride;
      block.maxIndex = vertices - 1;
      // Alternate trials flip the sign, so both directions of culling are covered.
      block.cullSign = trial & 1;
      block.primCount = static_cast<uint32_t>(indices.size() / 3);
      block.outCount = 7;  // counted from zero: the block's old counts are not added to
      const PrimitiveRunParams before = block;
      routine(&block);
      // The walk reads the bias, limit and cull sign from the copy made before the call, so a
      // routine that altered them could not shift the expected result with it.
      const TriangleRun expected = TrianglesByFormula(indices, codes, positions, bytes, before, wide, form, byteCopy);
      EXPECT_EQ(block.outCount, expected.outCount) << "slot " << slot;
      EXPECT_EQ(block.clipCount, expected.clipCount) << "slot " << slot;
      EXPECT_EQ(block.indexOut, before.indexOut) << "the caller's pointers stay";
      for (size_t i = 0; i < expected.written.size(); ++i)
        ASSERT_EQ(IndexAt(out, wide, i), expected.written[i]) << "slot " << slot << ", entry " << i;
      for (size_t i = 0; i < expected.bytes.size(); ++i) ASSERT_EQ(bytesOut[i], expected.bytes[i]) << "slot " << slot;
      EXPECT_EQ(got, expected.codes) << "slot " << slot;
    }
  }
}

/// The access that the process's memory map gives the page at `address`, as "rwx" letters.
std::string PageAccessOf(const void* address) {
  // Each line of this Linux file starts with an address range in hexadecimal, then the access
  // letters. The end of a range is exclusive, which is why the test below uses at < end.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto at = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, access;
    fields >> range >> access;
    const size_t dash = range.find('-');
    const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The fourth letter, private or shared, is cut off, so the result can be compared with "r-x"
    // directly.
    if (at >= begin && at < end) return access.substr(0, 3);
  }
  // An address in no mapping gives an empty string, which fails the comparison instead of passing
  // for some access.
  return "";
}

/// The driver's own callbacks: the code heap is written while it is writable and run once it is runnable.
TEST(FixedRoutines, TheCodeHeapIsNeverWritableAndRunnableAtOnce) {
  // Unlike the other tests, this one supplies protectExecutable, so the heap can switch its pages
  // between writing and running.
  JitCallbacks callbacks{.allocate = JitAllocPlainCallback,
                         .allocateExecutable = JitAllocExecCallback,
                         .free = JitFreeCallback,
                         .freeExecutable = JitFreeExecCallback,
                         .protectExecutable = JitProtectExecCallback};
  EmitterFixture emitter(true);
  JitState state;
  state.callbacks = &callbacks;
  state.codeHeap.init(callbacks);
  ASSERT_EQ(BuildFixedRoutines(state, emitter.emitter()), JitResult::Ok);
  // Enough more code that the heap takes more chunks after the routines are in.
  JitCodePlace last = kNoCode;
  // Eight pieces of 20000 bytes force further writes after the routines are placed. The loop also
  // keeps the last place, so an early and a late page can both be looked at.
  for (int i = 0; i < 8; ++i) ASSERT_GE(last = AppendCode(state, std::vector<std::byte>(20000, std::byte{0xCC})), 0);
  EXPECT_EQ(PageAccessOf(state.codeHeap.address(state.fixedRoutines[kIndexRange32Slot])), "r-x");
  EXPECT_EQ(PageAccessOf(state.codeHeap.address(last)), "r-x");
  const std::vector<uint32_t> indices = {9, 4, 0x80000000u, 6};
  uint32_t minimum = 0, maximum = 0;
  IndexRangeParams params{&minimum, &maximum, indices.data(), 4};
  // Runs the routine in the heap itself and not in a copy, which shows that the pages can really
  // be executed after all the later appends.
  reinterpret_cast<Routine>(state.codeHeap.address(state.fixedRoutines[kIndexRange32Slot]))(&params);
  EXPECT_EQ(minimum, 4u);
  EXPECT_EQ(maximum, 0x80000000u);
  state.codeHeap.release();
}

/// Registers that the callers' convention keeps, as the harness found them after a routine.
struct SavedState {
  // These eight words take 64 bytes, so the xmm array starts at byte 64. BuildHarness has both
  // offsets written into its code, and its list of registers must keep this order.
  std::array<uint64_t, 8> general;              // rbx, rbp, rsi, rdi, r12-r15
  std::array<std::array<uint32_t, 4>, 10> xmm;  // xmm6-xmm15
};

using Harness = void (*)(Routine routine, void* block, SavedState* state);

/// Loads known values into every register that a routine must keep, calls it, and stores what they hold after.
std::vector<uint8_t> BuildHarness() {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  const Gpr kept[] = {ebx, ebp, esi, edi, Gpr{12}, Gpr{13}, Gpr{14}, Gpr{15}};
  // The harness is called by the System V convention, under which these six must be restored. rsi
  // and rdi are not among them, though the routine under test has to keep those too.
  for (const Gpr r : {ebx, ebp, Gpr{12}, Gpr{13}, Gpr{14}, Gpr{15}}) JitEmitDst(e, Op::Push, Ptr(r));
  // The state pointer arrives in rdx, which the routine may overwrite, so it waits on the stack
  // until the call is over.
  JitEmitDst(e, Op::Push, Ptr(edx));
  // The routine's address and its block are moved out of rdi and rsi first, because both are about
  // to receive test values. The block goes to rcx, where the Microsoft convention expects the
  // first argument.
  JitEmit(e, Op::MovLoad, Ptr(eax), Ptr(edi));
  JitEmit(e, Op::MovLoad, Ptr(ecx), Ptr(esi));
  // The xmm values are read from the caller's state, so the test chooses them; this must happen
  // while rdx still points there.
  for (unsigned i = 0; i < 10; ++i)
    JitEmit(e, Op::Movdqu, Xmm{static_cast<uint8_t>(6 + i)}, At(edx, static_cast<int32_t>(64 + 16 * i)));
  // Both halves of each 64-bit value differ per register. For i = 2, rsi gets 0xA5A5000203333333,
  // so a swapped pair or a lost upper half shows.
  for (unsigned i = 0; i < 8; ++i) JitEmitDstImm(e, Op::MovRegImm, Ptr(kept[i]), 0x1111111 * (i + 1), 0xA5A50000 + i);
  JitEmitDstImm(e, Op::SubImm, Ptr(esp), 40);
  JitEmitDst(e, Op::CallIndirect, Ptr(eax));
  JitEmitDstImm(e, Op::AddImm, Ptr(esp), 40);
  // The stack top is again the saved state pointer. It is loaded into rax, which is not among the
  // kept registers, so none of them is disturbed before it is stored.
  JitEmit(e, Op::MovLoad, Ptr(eax), At(esp));
  for (unsigned i = 0; i < 8; ++i) JitEmit(e, Op::MovLoad, At(eax, static_cast<int32_t>(8 * i)), Ptr(kept[i]));
  for (unsigned i = 0; i < 10; ++i)
    JitEmit(e, Op::Movdqu, At(eax, static_cast<int32_t>(64 + 16 * i)), Xmm{static_cast<uint8_t>(6 + i)});
  JitEmitDst(e, Op::Pop, Ptr(edx));
  // Popped in the reverse of the order pushed, so each register gets its own value back.
  for (const Gpr r : {Gpr{15}, Gpr{14}, Gpr{13}, Gpr{12}, ebp, ebx}) JitEmitDst(e, Op::Pop, Ptr(r));
  JitEmit(e, Op::Ret, kNoOperand);
  return f.assemble();
}

TEST(FixedRoutines, EveryRoutineKeepsWhatItsCallerKeeps) {
  RoutineFixture f;
  const ExecutableCode harness(BuildHarness());
  ASSERT_TRUE(harness);
  // One list serves all the runs. Its largest index, 9, is below the limit of 15, so each vertex
  // has a code and a position.
  std::vector<uint32_t> indices = {4, 9, 1, 7, 3};
  uint32_t minimum = 0, maximum = 0;
  IndexRangeParams range{&minimum, &maximum, indices.data(), 5};
  alignas(16) std::array<std::byte, 512> area{};
  StateSaveParams save{area.data()};
  alignas(16) const std::array<float, 4> position = {1.0f, 2.0f, 3.0f, 4.0f}, other = {0.0f, 1.0f, -3.0f, 2.0f};
  float t = 0;
  PlaneParams plane{position.data(), other.data(), position.data(), &t};
  uint32_t color = 0;
  ColorLerpParams colors{0x01020304, 0xFFFFFFFF, 0.5f, &color};
  std::array<float, 4> lerped{};
  Vec4LerpParams lerp{lerped.data(), position.data(), other.data(), 0.5f};
  ClipCodeConstants constants{};
  uint32_t code = 0;
  ClipCodeParams clip{&code, position.data(), &constants};
  std::vector<uint32_t> codes(16, 0);
  PrimitiveRunParams lines{};
  lines.indexIn = indices.data();
  std::array<uint32_t, 8> linesOut{};
  lines.indexOut = linesOut.data();
  lines.clipCodes = codes.data();
  lines.maxIndex = 15;
  lines.primCount = 2;
  std::array<uint32_t, 8> pointsOut{};
  PointRunParams points{indices.data(), pointsOut.data(), codes.data(), 0, 3, 0, 15};
  // Sixty-four floats at a stride of 16 bytes make sixteen positions, matching the limit of 15 in
  // the blocks.
  alignas(16) std::array<float, 64> corners{};
  for (size_t i = 0; i < corners.size(); ++i) corners[i] = static_cast<float>(i % 5) - 2.0f;
  std::array<uint32_t, 8> trianglesOut{};
  PrimitiveRunParams triangles = lines;
  triangles.indexOut = trianglesOut.data();
  triangles.positions = corners.data();
  triangles.positionStride = 16;
  triangles.primCount = 1;
  // The blocks are passed as void pointers, so the compiler cannot check the pairs: each slot must
  // be listed with the type of block that its routine reads.
  const std::pair<uint32_t, void*> kCalls[] = {{kIndexRange16Slot, &range},
                                               {kIndexRange32Slot, &range},
                                               {kStateSaveSlot, &save},
                                               {kColorLerpSlot, &colors},
                                               {kVec4LerpSlot, &lerp},
                                               {kClipCodeSlot, &clip},
                                               {kPlaneSlots + 0, &plane},
                                               {kPlaneSlots + 1, &plane},
                                               {kPlaneSlots + 2, &plane},
                                               {kPlaneSlots + 3, &plane},
                                               {kPlaneSlots + 4, &plane},
                                               {kPlaneSlots + 5, &plane},
                                               {kLineSlots + 15, &lines},
                                               {kPointSlots + 2, &points},
                                               {TriangleSlot(true, false, 0), &triangles},
                                               {TriangleSlot(true, true, 3), &triangles}};
  for (const auto& [slot, block] : kCalls) {
    ASSERT_NE(f.routine(slot), nullptr);
    // Set before every call because a point run leaves its count at 0.
    points.primCount = 3;
    triangles.primBytesIn = triangles.primBytesOut = reinterpret_cast<uint8_t*>(area.data());
    SavedState state{};
    for (unsigned i = 0; i < 10; ++i) state.xmm[i] = {0x3F800000u + i, 0xDEAD0000u + i, i, ~i};
    // The harness writes what it found over the same state that supplied the values, so they are
    // copied first for the comparison.
    const auto xmm = state.xmm;
    // The control fields are the caller's; the exception flags are status that any arithmetic may set.
    constexpr uint32_t kExceptionFlags = 0x3F;
    const uint32_t mxcsr = _mm_getcsr() & ~kExceptionFlags;
    harness.entry<Harness>()(f.routine(slot), block, &state);
    EXPECT_EQ(_mm_getcsr() & ~kExceptionFlags, mxcsr) << "slot " << slot;
    // Builds the same value that the harness loaded: the second immediate is the upper half and
    // the first is the lower.
    for (unsigned i = 0; i < 8; ++i)
      EXPECT_EQ(state.general[i], (uint64_t{0xA5A50000u + i} << 32) | (0x1111111u * (i + 1)))
          << "slot " << slot << ", register " << i;
    EXPECT_EQ(state.xmm, xmm) << "slot " << slot;
  }
}

}  // namespace
}  // namespace vek::jit::x86
