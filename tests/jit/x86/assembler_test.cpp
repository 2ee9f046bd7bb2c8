// Lists of records assembled whole: alignment, labels and branches, the expansions, failures, and code that runs.
#include <gtest/gtest.h>

#include "jit/jit_fixture.h"
#include "jit/x86/x86_emitter.h"
#include "jit/x86/x86_fixture.h"

namespace vek::jit::x86 {
namespace {

std::vector<Op> OpsOf(const JitEmitter& e) {
  std::vector<Op> ops;
  for (const JitInstr& r : RecordsOf(*e.instrList)) ops.push_back(r.op);
  return ops;
}

TEST(Assembler, AlignmentFillReachesTheNextBoundary) {
  struct Fill {
    unsigned before;  ///< One-byte records ahead of the alignment record.
    unsigned alignment;
    unsigned filled;
  };
  constexpr Fill kFills[] = {{0, 16, 16}, {15, 16, 1}, {1, 16, 15}, {3, 8, 5}, {20, 32, 12}, {33, 64, 31}};
  for (const uint32_t tuning : {0u, uint32_t{kTuneLongNops} << 8}) {
    for (const Fill& f : kFills) {
      EmitterFixture fixture(true, tuning);
      for (unsigned i = 0; i < f.before; ++i) JitEmitImm(fixture.emitter(), Op::Int3, 0);
      JitEmitImm(fixture.emitter(), Op::Nop, f.alignment);
      JitEmitImm(fixture.emitter(), Op::Ret, 0);
      const std::vector<uint8_t> code = fixture.assemble();
      ASSERT_EQ(code.size(), f.before + f.filled + 1) << f.before << " bytes, alignment " << f.alignment;
      EXPECT_EQ(code[f.before + f.filled - 1], 0x90);
      const std::vector<uint8_t> fill(code.begin() + f.before, code.end() - 1);
      const std::vector<std::string> text = Disassemble({fill}, true);
      ASSERT_EQ(text.size(), 1u);
      for (const std::string& instruction : {text[0]}) {
        EXPECT_EQ(instruction.find("(bad)"), std::string::npos) << instruction;
        EXPECT_TRUE(instruction.find("nop") != std::string::npos || instruction.find("xchg ax,ax") != std::string::npos)
            << instruction;
      }
      const int instructions = static_cast<int>(std::count(text[0].begin(), text[0].end(), ';')) + 1;
      // Long NOPs come in pieces of up to 15 bytes, each one or two instructions, before the record's own NOP;
      // prefix groups close with it.
      const int fewest =
          tuning ? 2 * static_cast<int>((f.filled - 1 + 14) / 15) + 1 : static_cast<int>((f.filled + 7) / 8);
      EXPECT_LE(instructions, fewest) << text[0];
    }
  }
}

TEST(Assembler, BranchesReachLabelsForwardsAndBackwards) {
  EmitterFixture fixture(true);
  JitEmitter& e = fixture.emitter();
  const uint16_t jump = JitEmitBranch(e, Op::Jmp, 0);
  for (int i = 0; i < 5; ++i) JitEmitImm(e, Op::Int3, 0);
  const uint16_t label = JitEmitLabel(e);
  const uint16_t back = JitEmitBranch(e, Op::Jcc, label, Cond::NotEqual);
  JitPatchBranchTarget(&RecordsOf(*e.instrList)[jump], label, kBranchMark);
  EXPECT_EQ(RecordsOf(*e.instrList)[back].src.bits >> 16, kBranchMark);
  const std::vector<uint8_t> code = fixture.assemble();
  // jmp rel32 (5), five int3, the label (no bytes), jne rel32 (6).
  ASSERT_EQ(code.size(), 5u + 5 + 6) << HexBytes(code);
  EXPECT_EQ((std::vector<uint8_t>(code.begin(), code.begin() + 5)), (std::vector<uint8_t>{0xE9, 5, 0, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>(code.begin() + 10, code.end())),
            (std::vector<uint8_t>{0x0F, 0x85, 0xFA, 0xFF, 0xFF, 0xFF}));
}

TEST(Assembler, ShuffleAndAndNotExpandByProcessor) {
  struct Expansion {
    uint32_t tuningFlags;
    bool sse2;
    Op op;
    Operand src;
    uint32_t selector;
    std::vector<Op> ops;
  };
  const Expansion kExpansions[] = {
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{1}, 0xAA, {Op::Unpckhps, Op::Movlhps}},
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{1}, 0x00, {Op::Unpcklps, Op::Movlhps}},
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{1}, 0x55, {Op::Unpcklps, Op::Movhlps}},
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{1}, 0xFF, {Op::Unpckhps, Op::Movhlps}},
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{1}, 0x1B, {Op::Shufps}},
      {kTuneSplitBroadcasts, true, Op::Shuffle, Xmm{2}, 0xAA, {Op::Shufps}},
      {kTuneShuffleWithPshufd, true, Op::Shuffle, Xmm{1}, 0x1B, {Op::Pshufd}},
      {0, false, Op::Shuffle, Xmm{1}, 0xAA, {Op::Shufps}},
      {0, true, Op::AndNot, Xmm{2}, 0, {Op::Andnps}},
      {0, false, Op::AndNot, Xmm{2}, 0, {Op::Xorps, Op::Andps}},
  };
  for (const Expansion& x : kExpansions) {
    JitCallbacks callbacks{.allocate = test::JitHeap::Allocate, .free = test::JitHeap::Free};
    JitEmitter e;
    const uint32_t mask = x.sse2 ? kFeatureSse | kFeatureSse2 : uint32_t{kFeatureSse};
    ASSERT_EQ(JitInitEmitter(e, mask, callbacks, x.tuningFlags << 8, nullptr), JitResult::Ok);
    ASSERT_EQ(JitBeginEmit(e, 16, e.mainList, {}, nullptr), JitResult::Ok);
    JitEmitFull(e, x.op, Xmm{1}, x.src, x.selector, 0);
    EXPECT_EQ(OpsOf(e), x.ops) << PrintInstrList(RecordsOf(*e.instrList));
    if (x.op == Op::AndNot && !x.sse2) {
      const JitInstr& invert = RecordsOf(*e.instrList)[0];
      EXPECT_EQ(invert.src.reg(), ebx.number);
      EXPECT_EQ(invert.srcDisp, 16 * 94);
    }
    JitDestroyEmitter(e);
  }
}

TEST(Assembler, AFailedAppendDropsEveryLaterOne) {
  test::JitHeap::Reset();
  EmitterFixture fixture(true);
  JitEmitter& e = fixture.emitter();
  test::JitHeap::Reset(0);
  for (int i = 0; i < 400; ++i) JitEmit(e, Op::Add, eax, ecx);
  EXPECT_EQ(e.status, EmitStatus::OutOfMemory);
  test::JitHeap::Reset();
  JitEmit(e, Op::Ret, kNoOperand);
  EXPECT_EQ(e.status, EmitStatus::OutOfMemory);
  EXPECT_TRUE(fixture.assemble().empty());
}

typedef uint32_t(__attribute__((ms_abi)) * SumTo)(uint32_t);

/// A loop that runs where it is placed: branches are relative, so a copy elsewhere gives the same answer.
TEST(Assembler, GeneratedCodeRunsAndMayBeMoved) {
  EmitterFixture fixture(true);
  JitEmitter& e = fixture.emitter();
  JitEmit(e, Op::Xor, eax, eax);
  const uint16_t loop = JitEmitLabel(e);
  JitEmit(e, Op::Add, eax, ecx);
  JitEmitDst(e, Op::Dec, ecx);
  JitEmitBranch(e, Op::Jcc, loop, Cond::NotEqual);
  JitEmit(e, Op::Ret, kNoOperand);
  const std::vector<uint8_t> code = fixture.assemble();
  ASSERT_FALSE(code.empty());
  std::vector<uint8_t> moved(37, 0xCC);
  moved.insert(moved.end(), code.begin(), code.end());
  const ExecutableCode here(code), there(moved);
  ASSERT_TRUE(here && there);
  EXPECT_EQ(here.entry<SumTo>()(10), 55u);
  EXPECT_EQ(there.entry<SumTo>(37)(100), 5050u);
}

}  // namespace
}  // namespace vek::jit::x86

namespace vek::jit::x86 {
namespace {

TEST(Assembler, TheFeatureMaskPicksTheTemplateSet) {
  struct Choice {
    uint32_t mask;
    JitResult result;
    uint32_t isa;  ///< Without the vector-map and 64-bit bits.
    Op shuffle;
  };
  constexpr Choice kChoices[] = {
      {0x00, JitResult::Unsupported, 0, Op::Nop},
      {kFeatureTwoLane, JitResult::Ok, kIsaTwoLane, Op::TwoLaneShuffle},
      {kFeatureSse, JitResult::Ok, 0x02, Op::Shufps},
      {kFeatureSse | kFeatureSse2, JitResult::Ok, 0x06, Op::Shufps},
      {0x07, JitResult::Ok, 0x0E, Op::Shufps},
      {0x04, JitResult::Unsupported, 0, Op::Nop},  // a higher feature without the ones below it
      {0x8F, JitResult::Ok, 0x8E, Op::Shufps},
      {kFeatureSse | kFeature64Bit, JitResult::Ok, 0x02, Op::Shufps},  // hand-made: the SSE set in 64-bit code
  };
  for (const Choice& c : kChoices) {
    JitCallbacks callbacks{.allocate = test::JitHeap::Allocate, .free = test::JitHeap::Free};
    JitEmitter e;
    ASSERT_EQ(JitInitEmitter(e, c.mask, callbacks, 0, nullptr), c.result) << c.mask;
    if (c.result != JitResult::Ok) continue;
    EXPECT_EQ(e.isa & 0xFFFF, c.isa) << c.mask;
    EXPECT_EQ(e.is64Bit(), (c.mask & kFeature64Bit) != 0);
    EXPECT_EQ(e.vecOp(VecOp::Shuffle), c.shuffle) << c.mask;
    JitDestroyEmitter(e);
  }
}

/// The two-lane set has no shuffle instruction: each half of the destination takes the source half that its
/// selector bit names, through the pool's scratch slot, and no register but the two operands is touched (any other
/// may hold one of the allocator's values).
TEST(Assembler, TheTwoLaneShuffleExpandsIntoMovesThroughMemory) {
  JitCallbacks callbacks{.allocate = test::JitHeap::Allocate, .free = test::JitHeap::Free};
  for (uint32_t selector = 0; selector < 4; ++selector) {
    JitEmitter e;
    ASSERT_EQ(JitInitEmitter(e, kFeatureTwoLane, callbacks, 0, nullptr), JitResult::Ok);
    ASSERT_EQ(JitBeginEmit(e, 16, e.mainList, {}, nullptr), JitResult::Ok);
    JitEmitFull(e, Op::TwoLaneShuffle, Mm{2}, Mm{3}, selector, 0);
    const std::span<const JitInstr> r = RecordsOf(*e.instrList);
    ASSERT_EQ(OpsOf(e), (std::vector<Op>{Op::MovqMmx, Op::MovdMmx, Op::MmxPunpckldq})) << PrintInstrList(r);
    EXPECT_EQ(r[1].srcDisp - r[0].dstDisp, 4 * static_cast<int32_t>(selector & 1)) << selector;
    EXPECT_EQ(r[2].srcDisp - r[0].dstDisp, 4 * static_cast<int32_t>(selector >> 1)) << selector;
    for (const JitInstr& record : r)
      for (const OperandWord word : {record.src, record.dst})
        EXPECT_TRUE(!word.isRegister() || word.reg() == 2 || word.reg() == 3) << PrintInstrList(r);
    JitDestroyEmitter(e);
  }
}

/// Code without SSE may not touch an XMM register or MXCSR: a handler that reaches for one gives its routine up
/// (and the interpreter runs the stage) instead of encoding an SSE instruction over MMX registers.
TEST(Assembler, CodeWithoutSseRefusesTheXmmTemplates) {
  JitCallbacks callbacks{.allocate = test::JitHeap::Allocate, .free = test::JitHeap::Free};
  for (const Op op : {Op::Cmpps, Op::Movaps, Op::Stmxcsr, Op::Pshufd, Op::Pfadd}) {
    JitEmitter e;
    ASSERT_EQ(JitInitEmitter(e, kFeatureTwoLane | kFeature64Bit, callbacks, 0, nullptr), JitResult::Ok);
    ASSERT_EQ(JitBeginEmit(e, 16, e.mainList, {}, nullptr), JitResult::Ok);
    JitEmit(e, Op::MmxPxor, Mm{1}, Mm{1});
    JitEmit(e, op, Mm{0}, Mm{1});
    EXPECT_EQ(e.status, op == Op::Pfadd ? EmitStatus::Ready : EmitStatus::Unsupported) << TemplateOf(op).mnemonic;
    JitDestroyEmitter(e);
  }
}

}  // namespace
}  // namespace vek::jit::x86
