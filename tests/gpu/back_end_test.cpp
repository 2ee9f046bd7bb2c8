// The back end tests one-sample pixels by rows of the surfaces, in either addressing form; whatever the state, it must
// leave the bytes and the counts that testing one fragment at a time leaves.

#include <gtest/gtest.h>

#include <random>

#include "gpu/pipeline/back_end.h"
#include "gpu/pipeline/element_runs.h"

namespace vek::gpu {
namespace {

// Width and height of the surfaces in pixels. The batches and fills below use literal positions
// that suit 16: a quad starts at 3 * 4 + 2 = 14 at most and so ends on pixel 15, and a fill ends
// at 16 at most, exclusive.
constexpr int kSide = 16;

/// The bytes of the three surfaces, as they start and as a road leaves them.
struct Memory {
  std::vector<std::byte> depth, stencil, color;
  uint64_t passedSamples = 0;
  // Counts fragments of the batches alone; the closing fill adds nothing here on either road.
  uint64_t fragments = 0;
};

/// Laid out as a tiled surface is: groups of eight bytes alternate between two memory channels, odd rows start in
/// the other channel, and three-byte elements straddle groups.
std::shared_ptr<const AddressTables> MakeTables(uint32_t bytes) {
  auto tables = std::make_shared<AddressTables>();
  for (uint32_t i = 0; i < kSide; ++i) {
    tables->xs.push_back({i * bytes, 0});
    // The second value moves odd rows by eight bytes, one whole group, which is what starts them
    // in the other channel.
    tables->ys.push_back({i * kSide * bytes, (i & 1) * 8});
  }
  tables->slices = {{}};
  tables->samples = {{}};
  tables->groupMask = 7;
  tables->channelShift = 1;
  // Twice the bytes of the pixels, as the groups are spread over two channels, plus room for the
  // shift of odd rows: 2 * 16 * 16 * 4 + 16 = 2064 for four-byte elements.
  tables->reach = 2 * kSide * kSide * bytes + 16;
  // Comes last because it works on the tables as filled in above.
  FindElementRuns(*tables, bytes);
  return tables;
}

/// The hashed form, as Vorn's tiled surfaces take: runs of four elements along a row lie together, and the runs are
/// scattered over the memory.
std::shared_ptr<const HashedAddresses> MakeHashed(uint32_t bytes) {
  constexpr uint32_t kRun = 4, kRuns = kSide * kSide / kRun;
  auto hashed = std::make_shared<HashedAddresses>();
  hashed->offset = [bytes](uint32_t x, uint32_t y, uint32_t) -> uint64_t {
    // 37 is odd and there are 64 runs, so the multiplication permutes them and no two pixels share
    // bytes. Pixel (5, 0) is in run 1, which moves to slot 37; with four-byte elements its offset
    // is (37 * 4 + 1) * 4 = 596.
    const uint32_t run = (y * (kSide / kRun) + x / kRun) * 37 % kRuns;
    return (run * kRun + x % kRun) * bytes;
  };
  hashed->runWidth = kRun;
  hashed->elementBytes = bytes;
  // The permuted runs fill the memory without gaps, so the reach is exactly the size of the
  // pixels.
  hashed->reach = kSide * kSide * bytes;
  return hashed;
}

// The tests fill this in by position, so a field added or moved before the last one given there
// shifts the values that follow it.
struct Case {
  uint32_t depthBytes;  ///< 0 without a depth surface.
  bool stencilSurface;
  Compare depthFunction;
  bool depthWrite;
  bool stencilTest;
  StencilFace front, back;
  Compare alphaFunction;
  bool programDepth, programStencil;
  bool blends = true;
  bool redBlueSwapped = false;
  bool hashed = false;
  BlendFunction colorBlend{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendEquation::Add};
  // Copies colorBlend at construction, which requires colorBlend to be declared first. A later
  // change to colorBlend does not carry over, so both have to be assigned then.
  BlendFunction alphaBlend = colorBlend;
};

// Holds one case and the random input drawn for it. check() makes the input once, then calls
// draw() twice, which reads it without changing it, so a difference between the results comes from
// the road taken.
class TwoRoads {
 public:
  // Sets all but the surfaces, which draw() attaches because each road writes to bytes of its own.
  explicit TwoRoads(const Case& c) : case_(c) {
    state_.fragment.depthFunction = c.depthFunction;
    state_.fragment.depthWrite = c.depthWrite;
    state_.fragment.stencilTest = c.stencilTest;
    state_.fragment.stencilFront = c.front;
    state_.fragment.stencilBack = c.back;
    state_.fragment.alphaFunction = c.alphaFunction;
    // Colours come in steps of 1/8, so this falls between 0.25 and 0.375 and no alpha ever equals
    // it.
    state_.fragment.alphaReference = 0.3f;
    state_.fragment.depthTarget.depthBytes = c.depthBytes;
    state_.fragment.targetCount = 1;
    ColorTarget& target = state_.fragment.targets[0];
    target.codec = ElementCodec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
    target.channels = c.redBlueSwapped ? std::array<uint8_t, 4>{2, 1, 0, 3} : std::array<uint8_t, 4>{0, 1, 2, 3};
    target.writeMask = 0xF;
    target.blends = c.blends;
    state_.fragment.colorBlend = c.colorBlend;
    state_.fragment.alphaBlend = c.alphaBlend;
    // Two components lie outside 0 to 1, so the roads must also agree on how such blend factors
    // are treated.
    state_.fragment.blendColor = Float4{0.25f, 1.5f, -0.5f, 0.75f};
  }

  /// Draws the same batches and fills on both roads from the same bytes.
  void check(std::mt19937& random) {
    Memory start;
    const auto randomBytes = [&](std::vector<std::byte>& bytes, size_t size) {
      bytes.resize(size);
      // Gives 0x00, 0x55, 0xAA or 0xFF. The stencil references of the first test come from the
      // same four values, so that equality is met often.
      for (std::byte& byte : bytes) byte = static_cast<std::byte>(random() % 4 * 0x55);
    };
    // The tables' reach also suits the hashed form, which needs less than half of it. Without a
    // depth surface the size is raised to 1, so that the tables are not built for elements of zero
    // bytes; the bytes are then never attached.
    randomBytes(start.depth, MakeTables(std::max(case_.depthBytes, 1u))->reach);
    randomBytes(start.stencil, MakeTables(1)->reach);
    randomBytes(start.color, MakeTables(4)->reach);
    makeBatches(random);
    Memory byRows = start, byFragments = start;
    draw(byRows, true);
    draw(byFragments, false);
    // Whole buffers are compared, padding between pixels included, so a stray write outside the
    // pixels drawn fails too.
    EXPECT_EQ(byRows.depth, byFragments.depth);
    EXPECT_EQ(byRows.stencil, byFragments.stencil);
    EXPECT_EQ(byRows.color, byFragments.color);
    EXPECT_EQ(byRows.passedSamples, byFragments.passedSamples);
    EXPECT_EQ(byRows.fragments, byFragments.fragments);
  }

 private:
  // Each quad owns four consecutive lanes: lane 6 is pixel 2 of quad 1. Lanes past the last quad
  // hold values as well, which must have no effect.
  struct Batch {
    std::vector<FragmentQuad> quads;
    LaneVector color;
    LaneRow depth, stencil;
    LaneMask killed = 0;
  };

  /// Quads on a few places, so that a batch meets a pixel more than once; some pixels uncovered, as at a triangle's
  /// or a tile's edge, and some killed.
  void makeBatches(std::mt19937& random) {
    // Returns one of steps + 1 evenly spaced values from 0 to 1, both ends included. With few
    // steps, equal depths are common, which Equal and the inclusive comparisons need in order to
    // show a difference.
    const auto fraction = [&](int steps) { return static_cast<float>(random() % (steps + 1)) / steps; };
    batches_.resize(6);
    for (Batch& batch : batches_) {
      // At least one quad and at most as many as the lanes hold, so that both partly filled and
      // full batches occur.
      batch.quads.resize(1 + random() % (kLaneCount / 4));
      for (FragmentQuad& quad : batch.quads) {
        quad = {static_cast<int>(random() % 4) * 4 + 2 * static_cast<int>(random() % 2),
                static_cast<int>(random() % 4) * 4 + 2 * static_cast<int>(random() % 2),
                0,
                random() % 2 == 0,
                {fraction(4), fraction(4), fraction(4), fraction(4)},
                0,
                0};
        // Coverage has one byte per pixel, with the single sample in the lowest bit: pixels 0 and
        // 2 covered give 0x00010001. The bits are ORed onto the zero set just above.
        for (int pixel = 0; pixel < 4; ++pixel) quad.coverage |= uint32_t{random() % 4 != 0} << 8 * pixel;
      }
      for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        for (LaneRow& channel : batch.color) channel[lane] = fraction(8);
        batch.depth[lane] = fraction(4);
        // Steps of 1/255 make each value stand for one of the 256 stencil values.
        batch.stencil[lane] = fraction(255);
        batch.killed |= LaneMask{random() % 8 == 0} << lane;
      }
    }
    // The corners start at 0 to 7 and end at 8 to 16, so the rectangle is never empty and never
    // leaves the surface.
    fill_ = {static_cast<int>(random() % 8), static_cast<int>(random() % 8), 8 + static_cast<int>(random() % 9),
             8 + static_cast<int>(random() % 9)};
    fillFragment_.depth = fraction(4);
    fillFragment_.front = random() % 2 == 0;
    fillFragment_.coverage = 1;
    fillFragment_.outputMask = 1;
    fillFragment_.colors[0] = Float4{fraction(8), fraction(8), fraction(8), fraction(8)};
    if (case_.programStencil) fillFragment_.stencilReference = static_cast<uint8_t>(random());
  }

  void draw(Memory& memory, bool byRows) {
    // A copy, so that the surfaces attached for one road do not remain for the other.
    DrawState state = state_;
    DepthTarget& depth = state.fragment.depthTarget;
    const auto view = [&](std::vector<std::byte>& bytes, uint32_t elementBytes) {
      // A view takes one form of addressing and leaves the other null.
      return case_.hashed ? SurfaceView{bytes.data(), nullptr, MakeHashed(elementBytes)}
                          : SurfaceView{bytes.data(), MakeTables(elementBytes), nullptr};
    };
    if (case_.depthBytes != 0) depth.depth = view(memory.depth, case_.depthBytes);
    if (case_.stencilSurface) depth.stencil = view(memory.stencil, 1);
    state.fragment.targets[0].surface = view(memory.color, 4);
    // Built once the surfaces are attached. The same back end serves all batches and the fill, so
    // anything it carries from one batch to the next is tested too.
    BackEnd backEnd(state, memory.passedSamples);
    for (const Batch& batch : batches_) {
      PixelOutputs outputs;
      outputs.colors[0] = &batch.color;
      if (case_.programDepth) outputs.depth = &batch.depth;
      if (case_.programStencil) outputs.stencil = &batch.stencil;
      outputs.killed = batch.killed;
      if (byRows) {
        memory.fragments += backEnd.process(batch.quads, outputs);
        continue;
      }
      Fragment fragment;
      // Three quads give lanes 0 to 11, less the killed ones. The other road passes the killed
      // lanes along in outputs and leaves them to the back end.
      for (unsigned lane : SetBits(FirstLanes(4 * static_cast<unsigned>(batch.quads.size())) & ~batch.killed)) {
        MakeFragment(batch.quads[lane / 4], outputs, lane, fragment);
        // Uncovered pixels are left out of the count, which has to match what the call for whole
        // batches returns.
        if (fragment.coverage == 0) continue;
        backEnd.process(fragment);
        ++memory.fragments;
      }
    }
    if (byRows) return backEnd.fill(fill_, fillFragment_);
    Fragment fragment = fillFragment_;
    // Goes over the rectangle row by row with its upper edges exclusive. The casts avoid comparing
    // the fragment's unsigned coordinates with signed edges.
    for (fragment.y = fill_.y0; fragment.y < static_cast<uint32_t>(fill_.y1); ++fragment.y)
      for (fragment.x = fill_.x0; fragment.x < static_cast<uint32_t>(fill_.x1); ++fragment.x) backEnd.process(fragment);
  }

  Case case_;
  DrawState state_;
  std::vector<Batch> batches_;
  PixelRect fill_;
  Fragment fillFragment_;
};

TEST(BackEndRows, LeaveWhatOneFragmentAtATimeLeaves) {
  using enum StencilOp;
  constexpr StencilOp kOps[] = {Keep, Zero, Replace, Increment, Decrement, Invert, IncrementWrap, DecrementWrap};
  constexpr std::array<uint8_t, 2> kMasks[] = {{0xFF, 0xFF}, {0x0F, 0xF0}, {0x3C, 0xFF}, {0xFF, 0x00}};
  struct Surfaces {
    uint32_t depthBytes;
    bool stencil;
  };
  constexpr Surfaces kSurfaces[] = {{3, true}, {2, false}, {4, true}, {0, true}};
  std::mt19937 random(42);
  for (unsigned function = 0; function < 8; ++function) {
    for (unsigned op = 0; op < std::size(kOps); ++op) {
      // Settings are derived from the two indices instead of being combined in full, which keeps
      // this to 64 cases. Function 1 with op 2 takes entry 3, whose write mask of 0 lets no
      // stencil bit change.
      const auto [testMask, writeMask] = kMasks[(function + op) % std::size(kMasks)];
      // The offsets 0, 3 and 5 give the three outcomes different operations: op 2 has Replace,
      // Invert and DecrementWrap, with reference 0xAA.
      const StencilFace front{
          Compare(op), kOps[op], kOps[(op + 3) % 8], kOps[(op + 5) % 8], static_cast<uint8_t>(0x55 * (op % 4)),
          testMask,    writeMask};
      // The back face differs in its function and one operation, so that using the wrong face for
      // a quad can show.
      StencilFace back = front;
      back.function = Compare((op + 4) % 8);
      back.pass = kOps[(op + 1) % 8];
      // Halving op gives an even op and the odd one after it the same surfaces. As the odd one is
      // hashed, each pair of surfaces is met in both forms of addressing.
      const Surfaces surfaces = kSurfaces[(function + op / 2) % std::size(kSurfaces)];
      const Case c{surfaces.depthBytes,
                   surfaces.stencil,
                   Compare(function),
                   op % 3 != 0,
                   op % 4 != 3,
                   front,
                   back,
                   op == 2 ? Compare::Greater : Compare::Always,
                   function == 5,
                   function == 6,
                   true,
                   false,
                   op % 2 == 1};
      TwoRoads(c).check(random);
      // Stops at the first failing case and names it. The generator runs on from case to case, so
      // a case run by itself would get other input.
      if (HasFailure()) FAIL() << "depth function " << function << ", stencil case " << op;
    }
  }
  // Without a stencil or an alpha test, pixels take a road of their own.
  for (unsigned function = 0; function < 8; ++function) {
    for (const uint32_t depthBytes : {0u, 2u, 3u, 4u}) {
      for (const auto& [swapped, hashed] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        // Writing, blending and the program's depth vary with the function: odd functions do not
        // write depth, 0, 3 and 6 do not blend, and 5 takes its depth from the program.
        const Case c{depthBytes,    false, Compare(function), function % 2 == 0, false, {}, {}, Compare::Always,
                     function == 5, false, function % 3 != 0, swapped,           hashed};
        TwoRoads(c).check(random);
        if (HasFailure())
          FAIL() << "depth function " << function << ", " << depthBytes << " bytes, " << swapped << ", " << hashed;
      }
    }
  }
}

// The road of most draws blends the four pixels of a quad at once: every factor and equation, and alpha apart.
TEST(BackEndRows, BlendAQuadAsEachOfItsPixels) {
  std::mt19937 random(7);
  using enum BlendFactor;
  using enum BlendEquation;
  // Each entry has the colour blend first and the alpha blend second. Min stands with Zero factors
  // because factors do not apply to it: a road that multiplied by them would get 0.
  constexpr std::pair<BlendFunction, BlendFunction> kBlends[] = {
      {{One, One, Add}, {Zero, One, Subtract}},
      {{SrcColor, OneMinusSrcColor, Subtract}, {SrcAlpha, OneMinusSrcAlpha, Add}},
      {{DstAlpha, OneMinusDstAlpha, ReverseSubtract, true}, {DstAlpha, OneMinusDstAlpha, ReverseSubtract, true}},
      {{DstColor, OneMinusDstColor, Add, true}, {One, Zero, Max}},
      {{SrcAlphaSaturate, Zero, Add}, {SrcAlphaSaturate, One, Add}},
      {{ConstantColor, OneMinusConstantColor, Add}, {ConstantAlpha, OneMinusConstantAlpha, Subtract}},
      {{Zero, Zero, Min}, {Zero, Zero, Min}},
      {{OneMinusConstantAlpha, static_cast<BlendFactor>(11), Add}, {One, One, Max}},
  };
  for (unsigned i = 0; i < std::size(kBlends); ++i) {
    // Depth passes always and there is no stencil or alpha test, so no covered pixel is rejected
    // before it blends.
    Case c{4, false, Compare::Always, true, false, {}, {}, Compare::Always, false, false, true, i % 2 == 1, i % 3 == 1};
    std::tie(c.colorBlend, c.alphaBlend) = kBlends[i];
    TwoRoads(c).check(random);
    if (HasFailure()) FAIL() << "blend " << i;
  }
}

}  // namespace
}  // namespace vek::gpu
