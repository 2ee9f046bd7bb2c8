// The optimizer's passes, on hand-made lists and on random straight-line code run before and after.
#include "jit/x86/optimizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "jit/x86/x86_fixture.h"

namespace vek::jit::x86 {
namespace {

constexpr ImageRange kTemps{0x000, 0x100};
constexpr ImageRange kOutputs{0x100, 0x200};
constexpr uint32_t kEveryPass =
    kPassRemoveDead | kPassSchedule | kPassForwardStores | kPassPackTemporaries | kPassMoveStores;
constexpr uint32_t kEveryProgramFlag = kProgramSchedule | kProgramHoistStores | kProgramSortStores;

Mem Image(int32_t disp) { return At(ebx, disp).pointerSized(); }

std::vector<Op> OpsOf(const JitBuffer& list) {
  std::vector<Op> ops;
  for (const JitInstr& r : RecordsOf(list)) ops.push_back(r.op);
  return ops;
}

PackResult Optimize(EmitterFixture& f, uint32_t passes, uint32_t programFlags = kEveryProgramFlag) {
  return JitOptimizeList(f.emitter(), *f.emitter().instrList,
                         {.passes = passes, .programFlags = programFlags, .temps = kTemps, .outputs = kOutputs});
}

TEST(Optimizer, AStoredValueIsForwardedToALaterLoad) {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  JitEmit(e, Op::Movaps, Image(0x200), Xmm{1});
  JitEmit(e, Op::Movaps, Xmm{2}, Image(0x200));
  JitEmit(e, Op::Movaps, Image(0x210), Xmm{1});
  JitEmit(e, Op::Movaps, Xmm{1}, Image(0x210));  // Loads back into the stored register: left as it is.
  JitEmit(e, Op::Ret, kNoOperand);
  Optimize(f, kPassForwardStores);
  const std::span<const JitInstr> r = RecordsOf(*e.instrList);
  EXPECT_EQ(r[1].source(), Operand(Xmm{1})) << PrintInstrList(r);
  EXPECT_EQ(r[3].source(), Operand(Image(0x210))) << PrintInstrList(r);
}

TEST(Optimizer, ForwardingStopsAtABlockBoundary) {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  JitEmit(e, Op::Movaps, Image(0x200), Xmm{1});
  const uint16_t label = JitEmitLabel(e);
  JitEmit(e, Op::Movaps, Xmm{2}, Image(0x200));
  JitEmitBranch(e, Op::Jcc, label, Cond::NotEqual);
  JitEmit(e, Op::Ret, kNoOperand);
  Optimize(f, kPassForwardStores);
  EXPECT_EQ(RecordsOf(*e.instrList)[2].source(), Operand(Image(0x200)));
}

TEST(Optimizer, OnlyWhollyOverwrittenResultsAreRemoved) {
  struct Removal {
    Op first;
    Op overwrite;
    bool removed;
  };
  constexpr Removal kRemovals[] = {
      {Op::Andps, Op::Movaps, true},   // overwritten before it is read
      {Op::Addps, Op::Movaps, false},  // writes MXCSR state
      {Op::Andps, Op::Cmpps, false},   // a compare reads its destination
      {Op::Movss, Op::Movaps, false},  // writes a part of its register
  };
  for (const Removal& c : kRemovals) {
    EmitterFixture f(true);
    JitEmitter& e = f.emitter();
    JitEmit(e, c.first, Xmm{3}, Xmm{4});
    JitEmit(e, c.overwrite, Xmm{3}, Image(0x220));
    JitEmit(e, Op::Movaps, Image(0x100), Xmm{3});
    JitEmit(e, Op::Ret, kNoOperand);
    Optimize(f, kPassRemoveDead);
    EXPECT_EQ(RecordsOf(*e.instrList).size(), c.removed ? 3u : 4u) << PrintInstrList(RecordsOf(*e.instrList));
  }
}

TEST(Optimizer, TemporariesArePackedFromTheStartOfTheirFile) {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  JitEmit(e, Op::Movaps, Image(16 * 9), Xmm{1});
  JitEmit(e, Op::Movaps, Image(16 * 5), Xmm{2});
  JitEmit(e, Op::Addps, Xmm{3}, Image(16 * 9));
  JitEmit(e, Op::Ret, kNoOperand);
  const PackResult packed = Optimize(f, kPassPackTemporaries);
  EXPECT_TRUE(packed.packed);
  EXPECT_EQ(packed.slotsUsed, 2u);
  const std::span<const JitInstr> r = RecordsOf(*e.instrList);
  EXPECT_EQ(r[0].dstDisp, 16);
  EXPECT_EQ(r[1].dstDisp, 0);
  EXPECT_EQ(r[2].srcDisp, 16);

  EmitterFixture indexed(true);
  JitEmit(indexed.emitter(), Op::Movaps, Xmm{1}, At(ebx, ecx, 1, 0x20));
  EXPECT_TRUE(Optimize(indexed, kPassPackTemporaries).refused);
}

TEST(Optimizer, AProgramThatAsksForNoneIsLeftAlone) {
  EmitterFixture f(true);
  JitEmit(f.emitter(), Op::Andps, Xmm{3}, Xmm{4});
  JitEmit(f.emitter(), Op::Movaps, Xmm{3}, Xmm{4});
  JitEmit(f.emitter(), Op::Ret, kNoOperand);
  Optimize(f, kEveryPass, kProgramNoOptimizer);
  EXPECT_EQ(OpsOf(*f.emitter().instrList), (std::vector<Op>{Op::Andps, Op::Movaps, Op::Ret}));
}

TEST(Optimizer, DeletingARecordKeepsBranchesOnTheirTargets) {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  JitEmit(e, Op::Andps, Xmm{3}, Xmm{4});
  JitEmit(e, Op::Movaps, Xmm{3}, Xmm{4});
  const uint16_t label = JitEmitLabel(e);
  JitEmit(e, Op::Addps, Xmm{3}, Xmm{3});
  JitEmitBranch(e, Op::Jcc, label, Cond::NotEqual);
  JitEmit(e, Op::Ret, kNoOperand);
  Optimize(f, kPassRemoveDead);
  const std::span<const JitInstr> r = RecordsOf(*e.instrList);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[3].branchTarget(), 1) << PrintInstrList(r);
  EXPECT_EQ(r[1].op, Op::Nop);
}

using Body = void(__attribute__((ms_abi)) *)(std::byte* image);

/// Random straight-line SSE code over registers and image slots, with a branch now and then.
void RandomBody(JitEmitter& e, std::mt19937& random) {
  const auto reg = [&] { return Xmm{static_cast<uint8_t>(random() % 6)}; };
  const auto slot = [&] { return Image(static_cast<int32_t>(16 * (random() % 48))); };
  constexpr Op kArithmetic[] = {Op::Addps, Op::Mulps, Op::Andps, Op::Minps, Op::Maxps, Op::Subps, Op::Xorps};
  const int count = 20 + static_cast<int>(random() % 40);
  for (int i = 0; i < count; ++i) {
    switch (random() % 6) {
      case 0: JitEmit(e, Op::Movaps, reg(), slot()); break;
      case 1:
      case 2: JitEmit(e, Op::Movaps, slot(), reg()); break;
      case 3: JitEmit(e, kArithmetic[random() % std::size(kArithmetic)], reg(), slot()); break;
      case 4: JitEmit(e, kArithmetic[random() % std::size(kArithmetic)], reg(), reg()); break;
      default: JitEmit(e, Op::Movaps, reg(), reg()); break;
    }
    if (random() % 16 == 0) {
      // A branch that is never taken, and the label after it: two block boundaries.
      const uint16_t skip = JitEmitBranch(e, Op::Jcc, 0, Cond::Overflow);
      JitPatchBranchTarget(&RecordsOf(*e.instrList)[skip], JitEmitLabel(e), kBranchMark);
    }
  }
  for (uint8_t r = 0; r < 6; ++r) JitEmit(e, Op::Movaps, Image(0x100 + 16 * r), Xmm{r});
}

struct BodyRun {
  std::vector<float> image;
  std::string listing;
};

BodyRun RunBody(uint32_t passes, uint32_t seed) {
  EmitterFixture f(true);
  JitEmitter& e = f.emitter();
  JitEmitDst(e, Op::Push, Ptr(ebx));
  JitEmit(e, Op::MovLoad, Ptr(ebx), Ptr(ecx));
  for (uint8_t r = 0; r < 6; ++r) JitEmit(e, Op::Movaps, Xmm{r}, Image(0x200 + 16 * r));
  std::mt19937 random(seed);
  RandomBody(e, random);
  JitEmitDst(e, Op::Pop, Ptr(ebx));
  JitEmit(e, Op::Ret, kNoOperand);
  if (passes) Optimize(f, passes);
  std::string listing = PrintInstrList(RecordsOf(*e.instrList));
  const ExecutableCode code(f.assemble());
  alignas(16) std::array<float, 4 * 48> image;
  std::mt19937 values(seed ^ 0x5EED);
  for (float& v : image) v = static_cast<float>(static_cast<int>(values() % 17) - 8) * 0.25f;
  // Packing moves the temporaries, so one that is read before it is written must read what any other would.
  std::fill(image.begin(), image.begin() + 4 * 16, 0.0f);
  code.entry<Body>()(reinterpret_cast<std::byte*>(image.data()));
  // The temporaries are the code's own business; everything above them is what it leaves.
  return {{image.begin() + 4 * 16, image.end()}, std::move(listing)};
}

TEST(Optimizer, OptimizedCodeLeavesTheSameImage) {
  constexpr uint32_t kPasses[] = {kPassPackTemporaries, kPassForwardStores, kPassRemoveDead,
                                  kPassMoveStores,      kPassSchedule,      kEveryPass};
  std::array<int, std::size(kPasses)> changed{};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const BodyRun plain = RunBody(0, seed);
    for (size_t p = 0; p < std::size(kPasses); ++p) {
      const BodyRun optimized = RunBody(kPasses[p], seed);
      ASSERT_EQ(std::memcmp(plain.image.data(), optimized.image.data(), 4 * plain.image.size()), 0)
          << "seed " << seed << ", passes " << kPasses[p] << "\n"
          << plain.listing << "became\n"
          << optimized.listing;
      changed[p] += plain.listing != optimized.listing;
    }
  }
  // Each pass found work in some of the programs, or the comparison proves nothing.
  for (size_t p = 0; p < std::size(kPasses); ++p) EXPECT_GT(changed[p], 0) << "passes " << kPasses[p];
}

TEST(Optimizer, RecordsDeletedTogetherLeaveWhatDeletingThemOneByOneLeaves) {
  const auto blocksOf = [](JitEmitter& e) {
    EXPECT_EQ(JitFindBlocks(e, *e.instrList), JitResult::Ok);
    return std::span(reinterpret_cast<uint32_t*>(e.blockBounds.data), e.blockBounds.used / 4);
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    EmitterFixture together(true), oneByOne(true);
    for (EmitterFixture* f : {&together, &oneByOne}) {
      std::mt19937 random(seed);
      RandomBody(f->emitter(), random);
      JitEmit(f->emitter(), Op::Ret, kNoOperand);
    }
    // Every third record that is not a branch, the first among them.
    std::vector<uint32_t> doomed;
    const std::span<const JitInstr> records = RecordsOf(*together.emitter().instrList);
    for (uint32_t i = 0; i < records.size(); ++i)
      if (!(TemplateOf(records[i].op).flags & kBranch) && (i + seed) % 3 == 0) doomed.push_back(i);
    const std::span<uint32_t> joint = blocksOf(together.emitter()), single = blocksOf(oneByOne.emitter());
    JitDeleteInstrs(*together.emitter().instrList, joint, doomed);
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i) JitDeleteInstr(*oneByOne.emitter().instrList, single, *i);
    EXPECT_EQ(PrintInstrList(RecordsOf(*together.emitter().instrList)),
              PrintInstrList(RecordsOf(*oneByOne.emitter().instrList)))
        << "seed " << seed;
    EXPECT_TRUE(std::equal(joint.begin(), joint.end(), single.begin(), single.end())) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vek::jit::x86
