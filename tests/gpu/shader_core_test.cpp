/*
 * Runs small hand-assembled shader programs on a ShaderCore and compares the registers, exports,
 * kill masks and faults they leave with worked-out values. The fixture doubles as the texture and
 * vertex units, so a fetch returns numbers that tell where its inputs came from. A test seeds
 * registers and bindings first, then assembles code; `run` decodes it with the fixture's settings,
 * binds it and executes it, and the test reads the same registers back. Lanes tell themselves
 * apart by their own number, preloaded in register 0, which is what makes branches, indexes and
 * kills differ between them. One test pins the packed words by themselves, and the last two feed
 * the decoder and core illegal or damaged code.
 */
#include "gpu/yolt/shader/shader_core.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

#include "gpu/fault_list.h"
#include "gpu/hand_assembler.h"
#include "hw/chip/isa/disassembler.h"

namespace vek::test {
namespace {

using namespace yolt;
using namespace gpu;
using enum AluOp;

// Channel numbers, used as operand channels and also as the first index into a LaneVector, as in
// reg(2)[W][7].
constexpr uint8_t X = 0, Y = 1, Z = 2, W = 3;
// An operand that is 1.0 in each lane without taking a literal, a constant or a register read, so
// it uses up none of the read limits that the illegal programs below run into.
constexpr AluSource kOne = {select::kOne};
constexpr float kInf = INFINITY;

/// A float or an integer, as its bits.
struct Bits {
  // The word stays 0, which is how an OpCase that names fewer operands gets zeros for the rest.
  constexpr Bits() = default;
  // The type of the literal picks the encoding: 2.0 becomes 0x40000000 while 2 becomes 2, so a
  // dropped ".0" in a table changes the case. Doubles are rounded to float first.
  constexpr Bits(double value) : word(std::bit_cast<uint32_t>(static_cast<float>(value))) {}
  // Negative integers wrap to two's complement, so -1 is 0xFFFFFFFF, the largest value for the
  // unsigned operations.
  constexpr Bits(int value) : word(static_cast<uint32_t>(value)) {}
  // Implicit, so that values of either kind can stand in lists of literal or constant words.
  constexpr operator uint32_t() const { return word; }
  // Reinterprets and does not convert: integer 1 comes out as the smallest denormal, and -1 as a
  // NaN.
  float asFloat() const { return std::bit_cast<float>(word); }
  uint32_t word = 0;
};

// A comparison that narrows the running lanes as well as setting the predicate, as branch and
// loop-break clauses need. An instruction that should leave all lanes running sets updatePredicate
// alone instead.
AluInstruction Condition(AluOp op, AluSource a, AluSource b = {}) {
  return {.op = op, .sources = {a, b}, .updateExecuteMask = true, .updatePredicate = true};
}

// The unit bases are private, so the conversion of `this` to either one works inside the class but
// not in a test body; the constructor therefore does the binding.
class ShaderCoreTest : public testing::Test, TextureUnit, VertexFetchUnit {
 protected:
  ShaderCoreTest() {
    bindings.textures = this;
    bindings.vertices = this;
    // Fills every lane and not just the eight of a default run, so any lane count finds its
    // numbers. They are floats, so a program that needs an integer index converts them first, as
    // with MovaFloor.
    for (unsigned i = 0; i < kLaneCount; ++i) reg(0)[X][i] = static_cast<float>(i);
  }

  // Takes `constantReads` as it stands at the time of the call. The fetch test passes a temporary
  // word list and uses the program afterwards, so a decoded program must not point back into its
  // words.
  std::unique_ptr<ShaderProgram> decode(const std::vector<uint32_t>& words, AluLayout layout = AluLayout::Wide) {
    return ShaderProgram::decode(std::as_bytes(std::span(words)), layout, faults, constantReads);
  }

  // Succeeds only if the code both decodes and runs, so an illegal program may be caught at either
  // stage. The program lives for this call alone and each call binds its own. On failure the
  // message is the disassembly, while the reason is left in `faults`.
  testing::AssertionResult run(const HandAssembler& code, unsigned lanes = 8) {
    const auto program = decode(code.words(), code.layout);
    bindings.program = program.get();
    if (program && core->run(bindings, lanes)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << Disassemble(code.words(), code.layout);
  }

  // A reference into the core, indexed by channel and then lane. What a test writes here before a
  // run is the program's input, and values from an earlier run remain unless they are overwritten.
  LaneVector& reg(unsigned number) { return core->registerAt(number); }

  // A limit of the machine that the decoder enforces; a test that changes it affects programs
  // decoded from then on.
  ConstantReads constantReads = ConstantReads::FourComponents;
  // Copies the lanes into a vector, so that one EXPECT_EQ compares and prints them together.
  // `count` must not exceed the lanes in a row.
  static std::vector<float> firstLanes(const LaneRow& row, unsigned count = 8) { return {row.lane, row.lane + count}; }

  // Returns the coordinates as the colour, so the destination register shows how the source
  // selects arranged them. The saved request holds pointers to coordinate rows, so after the run
  // the tests look just at its `op`.
  bool sample(const TextureRequest& request, LaneVector& result) override {
    lastSample = request;
    for (unsigned c = 0; c < 4; ++c) result[c] = *request.coordinates[c];
    return true;
  }

  // Builds a value that names its origin: byte offset, plus ten times the index, plus the
  // component. Index 4 at offset 0 gives 40, 41, 42, 43. The index is read as an integer, so a
  // test must seed it with setInteger.
  bool fetch(const VertexFetch& fetch, const LaneRow& indices, LaneMask lanes, LaneVector& result) override {
    // Lanes outside the mask are left as they were in `result`.
    for (unsigned i : SetBits(lanes)) {
      for (unsigned c = 0; c < 4; ++c)
        result[c][i] = static_cast<float>(fetch.byteOffset + 10 * indices.integer(i) + c);
    }
    return true;
  }

  // Declared before `core`, whose initializer takes it by reference; members are built in order of
  // declaration and destroyed in reverse.
  FaultList faults;
  std::unique_ptr<ShaderCore> core = std::make_unique<ShaderCore>(faults);
  // Holds pointers and spans to data owned by the tests, which must outlive every run that uses
  // them.
  ShaderBindings bindings;
  TextureRequest lastSample{};
};

// Compares with literal words because running assembled code could not show a mistake that packing
// and decoding share.
TEST(YoltWords, MatchKnownEncodings) {
  const AluSource previousY = {select::kPreviousVector, Y};
  const AluInstruction filler = {.destChannel = Y, .sources = {previousY, previousY}};
  EXPECT_EQ(PackAlu(filler, AluLayout::Wide), (Words<2>{0x009FC4FE, 0x20001A00}));
  // The value 0x1A sits at bit 8 in the wide layout (0x1A00) and at bit 7 in the narrow one
  // (0x0D00); the rest of the two words is the same.
  EXPECT_EQ(PackAlu(filler, AluLayout::Narrow), (Words<2>{0x009FC4FE, 0x20000D00}));
  AluInstruction mulAdd = Alu(MulAdd, Reg(3, Z), Reg(1, X), Reg(2, Y), Constant(0, W));
  mulAdd.outputModifier = OutputModifier::Times4;
  // The field at bit 13 holds 18, which is 16 for MulAdd plus 2 for Times4.
  EXPECT_EQ(PackAlu(mulAdd, AluLayout::Wide), (Words<2>{0x00804001, 0x40600D00 | 18 << 13}));
  // The halving modifier is code 3, which goes on top of the opcode like the others.
  mulAdd.outputModifier = OutputModifier::Half;
  EXPECT_EQ(PackAlu(mulAdd, AluLayout::Wide), (Words<2>{0x00804001, 0x40600D00 | 19 << 13}));

  EXPECT_EQ(PackFlow(ControlWord{.op = FlowOp::Push}), (Words<2>{0, 0x85800000}));
  EXPECT_EQ(PackFlow(ControlWord{.op = FlowOp::Pop, .address = 5, .popCount = 2}), (Words<2>{5, 0x87000002}));
  // Counts are packed as the index of the last item: 7 << 10 is 0x1C00 here, and 11 << 18 is
  // 0x2C0000 in the ALU clause below.
  EXPECT_EQ(PackFlow(ControlWord{.op = FlowOp::VertexClause, .lastFetch = 7}), (Words<2>{0, 0x81001C00}));
  EXPECT_EQ(PackFlow(AluClauseWord{.lastUnit = 11}), (Words<2>{0, 0xA02C0000}));
  // The base 60 is 0x3C in the low word. The selects X, Y, Z, W take three bits each, 0 | 1 << 3 |
  // 2 << 6 | 3 << 9, which is 0x688.
  EXPECT_EQ(PackFlow(ExportWord{.type = ExportType::Position, .base = 60}), (Words<2>{0x203C, 0x93800688}));
  EXPECT_EQ(PackFlow(MemoryWord{.op = FlowOp::Scatter, .channelMask = 0}), (Words<2>{0, 0x9D000000}));
  // The resource goes to bit 8 and the source register to bit 16 of the first word, the
  // destination to the bottom of the second, and the sampler to bit 15 of the third, where 3 << 15
  // is 0x18000.
  EXPECT_EQ(PackFetch(TextureFetch{.resource = 2, .sampler = 3, .sourceRegister = 4, .destRegister = 5}),
            (Words<4>{0x00040210, 0xF00D1005, 0x68818000, 0x0DEADFEC}));
  // Buffer 161 is 0xA1 at bit 8, lastByte 15 gives 0x3C000000 at bit 26, and format 35 gives
  // 0x08C00000 at bit 22 of the second word.
  EXPECT_EQ(PackFetch(VertexFetch{.op = FetchOp::Semantic, .buffer = 161, .lastByte = 15, .dataFormat = 35}),
            (Words<4>{0x3C00A101, 0x08CD1000, 0x00080000, 0x0DEADFEC}));
}

// The expected result comes before the operands. Mul and MulAdd take zero times infinity as zero,
// so {MulAdd, 1.0, kInf, 0.0, 1.0} expects 0 + 1. The plain float and integer PredSet comparisons
// give 0 where the condition holds and 1 where it fails, the reverse of SetE and its kin: PredSetE
// of 1 and 1 is 0.
struct OpCase {
  AluOp op;
  Bits result, a, b, c;
};

// clang-format off
const OpCase kOpCases[] = {
    {Nop, 0}, {Mov, -7, -7}, {Add, 3.5, 1.25, 2.25}, {Mul, -6.0, 2.0, -3.0}, {Mul, 0.0, 0.0, kInf},
    {MulIeee, kInf, 2.0, kInf}, {MulAdd, 7.0, 2.0, 3.0, 1.0}, {MulAdd, 1.0, kInf, 0.0, 1.0},
    {MulAddIeee, 5.0, 2.0, 3.0, -1.0}, {MulLit, 6.0, 2.0, 3.0, 1.0}, {MulLit, -FLT_MAX, 2.0, 3.0, 0.0},
    {Max, 2.0, -3.0, 2.0}, {Min, -3.0, -3.0, 2.0}, {MaxDx10, 1.0, 1.0, NAN}, {MinDx10, 1.0, 1.0, NAN},
    {Fract, 0.75, -1.25}, {Trunc, -1.0, -1.75}, {Ceil, -1.0, -1.75}, {Floor, -2.0, -1.25}, {Floor, 1e20, 1e20},
    {RoundEven, 2.0, 2.5}, {RoundEven, -4.0, -3.5}, {MovaRound, 3, 2.5}, {MovaFloor, -3, -2.5}, {MovaInt, 9, 9},
    {MovaGprInt, 9, 9},
    {SetE, 1.0, -0.0, 0.0}, {SetGt, 0.0, 1.0, 1.0}, {SetGe, 1.0, 1.0, 1.0}, {SetNe, 1.0, NAN, NAN},
    {SetEDx10, -1, 2.0, 2.0}, {SetGtDx10, -1, -1.0, -2.0}, {SetGeDx10, 0, 1.0, 2.0}, {SetNeDx10, 0, 2.0, 2.0},
    {SetEInt, -1, 3, 3}, {SetGtInt, 0, -1, 1}, {SetGeInt, -1, 1, 1}, {SetNeInt, -1, 1, 2}, {SetGtUint, -1, -1, 1},
    {SetGeUint, 0, 1, -1},
    {CndE, 5.0, -0.0, 5.0, 6.0}, {CndGt, 6.0, 0.0, 5.0, 6.0}, {CndGe, 5.0, 0.0, 5.0, 6.0}, {CndEInt, 6, INT32_MIN, 5, 6},
    {CndGtInt, 5, 1, 5, 6}, {CndGeInt, 6, -1, 5, 6},
    {PredSetE, 0.0, 1.0, 1.0}, {PredSetGt, 1.0, 1.0, 1.0}, {PredSetGe, 0.0, 2.0, 1.0}, {PredSetNe, 1.0, 1.0, 1.0},
    {PredSetEInt, 1.0, 1, 2}, {PredSetGtInt, 0.0, 1, -2}, {PredSetGeInt, 1.0, -1, 0}, {PredSetNeInt, 0.0, 1, 2},
    {PredPushE, 0.0, 0.0, 0.0}, {PredPushE, 3.0, 2.0, 0.0}, {PredPushGt, 1.0, 0.0, 0.0}, {PredPushGe, 0.0, 0.0, 0.0},
    {PredPushNe, 0.0, 0.0, 4.0}, {PredPushEInt, 1.0, 0.0, 1}, {PredPushGtInt, 0.0, 0.0, 1}, {PredPushGeInt, 1.0, 0.0, -1},
    {PredPushNeInt, 1.0, 0.0, 0}, {PredPushLtInt, 0.0, 0.0, -1}, {PredPushLeInt, 0.0, 0.0, 0},
    {PredSetInvert, 0.0, 1.0}, {PredSetInvert, 2.0, 2.0}, {PredSetPop, 1.0, 3.0, 2.0}, {PredSetPop, 0.0, 1.0, 2.0},
    {PredSetClear, FLT_MAX}, {PredSetRestore, 2.0, 2.0},
    {KillE, 1.0, 1.0, 1.0}, {KillGt, 0.0, 1.0, 1.0}, {KillGe, 1.0, 1.0, 1.0}, {KillNe, 0.0, 1.0, 1.0},
    {KillEInt, 0.0, 1, 2}, {KillGtInt, 0.0, -1, 1}, {KillGeInt, 1.0, 1, -1}, {KillNeInt, 1.0, 1, 2},
    {KillGtUint, 1.0, -1, 1}, {KillGeUint, 0.0, 1, -1},
    {And, 8, 12, 10}, {Or, 14, 12, 10}, {Xor, 6, 12, 10}, {Not, -13, 12}, {AddInt, INT32_MIN, INT32_MAX, 1},
    {SubInt, -2, 3, 5}, {MaxInt, 1, -1, 1}, {MinInt, -1, -1, 1}, {MaxUint, -1, -1, 1}, {MinUint, 1, -1, 1},
    {ShiftRightSigned, -2, -8, 34}, {ShiftRight, 15, -8, 28}, {ShiftLeft, 24, 3, 3}, {MulLowInt, -6, -2, 3},
    {MulLowUint, 0, 65536, 65536}, {MulHighInt, -1, -2, 3}, {MulHighUint, 2, -2, 3}, {RecipInt, -(1 << 29), -4},
    {RecipUint, 1 << 30, 4}, {FltToInt, -2, -2.75}, {FltToInt, INT32_MAX, 1e20}, {FltToUint, 0, -5.0},
    {IntToFlt, -3.0, -3}, {UintToFlt, 4294967296.0, -1},
    {Exp, 0.125, -3.0}, {LogIeee, 3.0, 8.0}, {LogIeee, -kInf, 0.0}, {LogClamp, -FLT_MAX, 0.0}, {RecipIeee, kInf, 0.0},
    {RecipClamp, -FLT_MAX, -0.0}, {RecipFf, 0.0, 0.0}, {RecipFf, 0.25, 4.0}, {RecipSqrtIeee, 0.5, 4.0},
    {RecipSqrtClamp, FLT_MAX, 0.0}, {RecipSqrtFf, 0.0, 0.0}, {Sqrt, 3.0, 9.0}, {Sin, 1.0, M_PI / 2}, {Cos, -1.0, M_PI},
};
// clang-format on

TEST_F(ShaderCoreTest, EverySingleSlotOperationGivesItsResult) {
  // Collects the operations the table covers, for the completeness check after the loop.
  std::set<AluOp> seen;
  for (const OpCase& c : kOpCases) {
    seen.insert(c.op);
    // Integer operands travel through the float rows as raw bits. Eight lanes match the default of
    // `run`.
    FillLanes(reg(1)[X], c.a.asFloat(), 8);
    FillLanes(reg(1)[Y], c.b.asFloat(), 8);
    FillLanes(reg(1)[Z], c.c.asFloat(), 8);
    ASSERT_TRUE(run(HandAssembler().alu({{{Alu(c.op, Reg(2, W), Reg(1, X), Reg(1, Y), Reg(1, Z))}}}).end()));
    const std::string name = Lookup(c.op)->name;
    // Compares words and not floats, so the sign of a zero counts and integer results need no path
    // of their own. Lane 7 is the last lane that runs.
    EXPECT_EQ(uint32_t(reg(2)[W].integer(7)), c.result.word) << name << " gave " << reg(2)[W][7];
    // A kill operation that gives nonzero must kill all eight lanes, hence 0xFF, and one that
    // gives 0 must kill none. The cases run on one core, so the mask has to start afresh with each
    // run.
    EXPECT_EQ(core->killed(), name.starts_with("KILL") && c.result != 0 ? 0xFFu : 0u) << name;
  }
  // A new operation without a table entry fails here. The check relies on the order of Unit: kinds
  // from Reduction onwards are exempt, as they need several slots and cannot run in the one-slot
  // group above.
  for (const AluOpInfo& info : AllOps<AluOp>()) {
    EXPECT_TRUE(info.unit >= Unit::Reduction || seen.count(info.op)) << info.name;
  }

  // The narrow layout takes the angle in turns: 2.25 turns is a quarter past two whole ones, so
  // the sine is 1. The table above uses radians in the wide layout, with pi / 2 for the same
  // result.
  const HandGroup sine = {{Alu(Sin, Reg(2, X), Literal(0))}, {Bits(2.25)}};
  ASSERT_TRUE(run(HandAssembler(AluLayout::Narrow).alu({sine}).end()));
  EXPECT_EQ(reg(2)[X][0], 1);
}

// Slot i reads literal i for both operands, so Dot4 sums squares: 1 + 4 + 9 + 16 = 30, written to
// all four channels. Cube gives each slot its own result; the third is twice the largest magnitude
// and the fourth the face, so {4, 1, 2} ends in 8 and 0, and {1, -4, 2} in 8 and 3.
TEST_F(ShaderCoreTest, ReductionsFillAllFourSlots) {
  const struct {
    AluOp op;
    std::array<float, 4> source, result;
  } kCases[] = {
      {Dot4, {1, 2, 3, 4}, {30, 30, 30, 30}}, {Dot4Ieee, {1, 0, -2, 0}, {5, 5, 5, 5}},
      {Max4, {1, 7, 3, 4}, {7, 7, 7, 7}},     {Cube, {4, 1, 2}, {-2, -1, 8, 0}},
      {Cube, {1, -4, 2}, {1, -2, 8, 3}},      {Cube, {1, 2, -4}, {-1, -2, 8, 5}},
  };
  for (const auto& c : kCases) {
    HandGroup group;
    for (uint8_t i = 0; i < 4; ++i) {
      group.instructions.push_back(Alu(c.op, Reg(2, i), Literal(i), Literal(i)));
      // The cube cases list three values, which leaves the fourth literal 0.
      group.literals.push_back(Bits(c.source[i]));
    }
    ASSERT_TRUE(run(HandAssembler().alu({group}).end()));
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(reg(2)[i][3], c.result[i]) << Lookup(c.op)->name;
  }
}

// A double fills two channels, its low word in X and its high word in Y. Operands such as 1 +
// 1e-12 would round to 1 as floats, so an operation that lost the low half would give a different
// answer.
TEST_F(ShaderCoreTest, DoublesWorkOnChannelPairs) {
  using Pair = std::array<uint32_t, 2>;
  const auto pair = [](double value) { return std::bit_cast<Pair>(value); };
  // For operands or results that are a single 32-bit value, repeated in both channels: Frexp64 of
  // 12, which is 0.75 * 2^4, leaves the integer 4 in each.
  const auto twice = [](Bits bits) { return Pair{bits, bits}; };
  const struct {
    AluOp op;
    Pair a, b, result;
  } kCases[] = {
      {Add64, pair(1), pair(1e-12), pair(1 + 1e-12)},      {Mul64, pair(0.1), pair(3), pair(0.1 * 3)},
      {MulAdd64, pair(0.1), pair(2), pair(0.1 * 2 + 0.1)}, {Fract64, pair(-0.1), {}, pair(-0.1 + 1)},
      {Ldexp64, pair(0.1), twice(3), pair(0.8)},           {Frexp64, pair(12), {}, twice(4)},
      {Flt64ToFlt32, pair(0.1), {}, twice(0.1)},           {Flt32ToFlt64, twice(0.5), {}, pair(0.5)},
      {PredSetGt64, pair(1 + 1e-12), pair(1), twice(0.0)}, {PredSetE64, pair(1 + 1e-12), pair(1), twice(1.0)},
      {PredSetGe64, pair(1), pair(1), twice(0.0)},
  };
  for (const auto& c : kCases) {
    const uint8_t width = Lookup(c.op)->unit == Unit::DoubleWide ? 4 : 2;
    HandGroup group{{}, {c.a[0], c.a[1], c.b[0], c.b[1]}};
    // Literals 2 and 3 are the second operand, which a one-operand operation does not have.
    if (Lookup(c.op)->sourceCount == 1) group.literals.resize(2);
    for (uint8_t slot = 0; slot < width; ++slot) {
      // Chooses the word each slot reads: the last slot takes the low one and the slots before it
      // the high one. Frexp64 differs, taking the low word in slot 1.
      const uint8_t half = slot == (c.op == Frexp64 ? 1 : width - 1) ? 0 : 1;
      // The third operand repeats the first, which is why MulAdd64 expects 0.1 * 2 + 0.1.
      group.instructions.push_back(Alu(c.op, Reg(2, slot), Literal(half), Literal(2 + half), Literal(half)));
    }
    ASSERT_TRUE(run(HandAssembler().alu({group}).end()));
    EXPECT_EQ((Pair{Bits(reg(2)[X].integer(0)), Bits(reg(2)[Y].integer(0))}), c.result) << Lookup(c.op)->name;
  }
}

// The first group swaps two registers, which works only if all its slots read before any of them
// writes; the second group uses the first one's results without naming their registers.
TEST_F(ShaderCoreTest, GroupsReadBeforeTheyWriteAndForwardResults) {
  std::vector<float> cached(4 * 18);
  cached[4 * 17 + Y] = -3;
  bindings.constantBuffers[5] = std::as_bytes(std::span(cached));
  reg(1)[X][0] = 2;
  reg(1)[Y][0] = 8;

  // Entry 33 is the second entry of the second cache window. That window shows buffer 5 from
  // register 16, so the source is register 17, channel Y. The absolute value applies before the
  // negation, so -3 becomes 3, then -3, and Half makes it -1.5.
  AluInstruction scaled = Alu(Mov, Reg(2, Z), {select::kCacheBank0 + 33, Y, true, true});
  scaled.outputModifier = OutputModifier::Half;
  // The previous vector result in X is the 8 just moved there, so the sum 8.5 is clamped to 1.
  AluInstruction clamped = Alu(Add, Reg(2, Y), {select::kPreviousVector, X}, {select::kHalf});
  clamped.clamp = true;
  // RecipIeee shares the group with the moves and so sees the old 2 in X, giving 0.5 and not
  // 0.125.
  const HandGroup swap = {
      {Alu(Mov, Reg(1, X), Reg(1, Y)), Alu(Mov, Reg(1, Y), Reg(1, X)), scaled, Alu(RecipIeee, Reg(2, W), Reg(1, X))}};
  // Multiplies the forwarded 0.5 by the forwarded -1.5, giving -0.75.
  const HandGroup forward = {{Alu(Mul, Reg(2, X), {select::kPreviousScalar}, {select::kPreviousVector, Z}), clamped}};
  ASSERT_TRUE(run(HandAssembler().alu({swap, forward}, {.windows = {CacheWindow{}, CacheWindow{5, 1, 1}}}).end()));
  EXPECT_EQ(reg(1)[X][0], 8);
  EXPECT_EQ(reg(1)[Y][0], 2);
  EXPECT_EQ(reg(2)[X][0], -0.75);
  EXPECT_EQ(reg(2)[Y][0], 1);
}

TEST_F(ShaderCoreTest, IndexesConstantsRegistersAndScratchPerLane) {
  std::vector<uint32_t> constants;
  // The integer division puts 100 + n in all four channels of constant register n, for six
  // registers.
  for (int i = 0; i < 24; ++i) constants.push_back(Bits(100.0 + i / 4));
  bindings.constants = constants;
  // With the lane number as index, lane n reads constant 1 + n and uses register 10 + n.
  AluSource constant = Constant(1, X), array = Reg(10, X);
  constant.relative = array.relative = true;

  // The layouts read scratch memory in different ways: the wide one by a flow word, the narrow one
  // by a fetch inside a vertex clause. The write is the same for both.
  for (AluLayout layout : {AluLayout::Wide, AluLayout::Narrow}) {
    HandAssembler code(layout);
    code.alu({{{Alu(MovaFloor, Reg(1, X), Reg(0, X))}}, {{Alu(Mov, array, constant)}}, {{Alu(Mov, Reg(2, X), array)}}});
    code.flow(MemoryWord{.type = MemoryAccess::WriteIndexed, .dataRegister = 2, .indexRegister = 1, .arraySize = 3});
    if (layout == AluLayout::Wide) {
      code.flow(MemoryWord{.type = MemoryAccess::ReadIndexed, .dataRegister = 3, .indexRegister = 1, .arraySize = 3});
    } else {
      code.fetch(FlowOp::VertexClause,
                 {MemoryRead{.arraySize = 3, .indexed = true, .sourceRegister = 1, .destRegister = 3}});
    }
    // Clears the first layout's results, which could otherwise pass for the second's.
    reg(3) = {};
    ASSERT_TRUE(run(code.end()));
    // Lane 5 asks for constant 6, past the end of the six registers, and gets 0 with no fault.
    EXPECT_EQ(firstLanes(reg(2)[X]), (std::vector<float>{101, 102, 103, 104, 105, 0, 0, 0}));
    // An arraySize of 3 is the last valid index, so lanes 0 to 3 have an element, and lanes from 4
    // up end with 0.
    EXPECT_EQ(firstLanes(reg(3)[X]), (std::vector<float>{101, 102, 103, 104, 0, 0, 0, 0}));
    EXPECT_EQ(reg(13)[X][3], 104);
  }
}

TEST_F(ShaderCoreTest, LanesDivergeThroughNestedBranchesAndLoops) {
  // for (i = 1; i <= 5; ++i) { if (i > x) break; if (x > 2) { if (i == 2) continue; sum += i; } else sum += 10; sum +=
  // 100; }
  const uint32_t loops[] = {0, 0x00010105};
  // Register i holds i as a float in X, which lets the program turn its loop index into a number
  // it can compare and add.
  const uint32_t counting[] = {0,         0, 0, 0, Bits(1.0), 0, 0, 0, Bits(2.0), 0, 0, 0,
                               Bits(3.0), 0, 0, 0, Bits(4.0), 0, 0, 0, Bits(5.0), 0, 0, 0};
  bindings.loopConstants = loops;
  bindings.constants = counting;
  // Reads constant 0 displaced by the loop index, so register 1 Y holds i during each turn.
  AluInstruction loadIndex = Alu(Mov, Reg(1, Y), {select::kConstantFile, X, false, false, true});
  loadIndex.indexMode = IndexMode::Loop;
  const auto add = [](AluSource amount, std::vector<uint32_t> literals = {}) {
    return std::vector<HandGroup>{{{Alu(Add, Reg(1, Z), Reg(1, Z), amount)}, literals}};
  };

  // Addresses count the flow words below from 0, a clause being one word: the loop ends at 12,
  // Else is 9, and the subroutine is 15 and 16. Adding or removing a word means renumbering every
  // address past it.
  HandAssembler code;
  code.flow(ControlWord{.op = FlowOp::LoopStart, .address = 13, .constant = 1})
      .alu({{{loadIndex}}, {{Condition(PredSetGe, Reg(0, X), Reg(1, Y))}}}, {.op = AluClauseOp::Break})
      .alu({{{Condition(PredSetGt, Reg(0, X), Literal(0))}, {Bits(2.0)}}}, {.op = AluClauseOp::PushBefore})
      .flow(ControlWord{.op = FlowOp::Jump, .address = 9})
      .flow(ControlWord{.op = FlowOp::Push})
      .alu({{{Condition(PredSetE, Reg(1, Y), Literal(0))}, {Bits(2.0)}}})
      .flow(ControlWord{.op = FlowOp::LoopContinue, .address = 12})
      .flow(ControlWord{.op = FlowOp::Pop, .popCount = 1})
      .alu(add(Reg(1, Y)))
      .flow(ControlWord{.op = FlowOp::Else, .address = 11, .popCount = 1})
      .alu(add(Literal(0), {Bits(10.0)}), {.op = AluClauseOp::PopAfter})
      .flow(ControlWord{.op = FlowOp::Call, .address = 15})
      .flow(ControlWord{.op = FlowOp::LoopEnd, .address = 1})
      .flow(ControlWord{.op = FlowOp::Jump, .address = 14, .constant = 3, .condition = JumpCondition::BooleanFalse})
      .flow(ExportWord{
          .dataRegister = 1, .selects = {Select::Z, Select::One, Select::Skip, Select::Skip}, .endOfProgram = true})
      .alu(add(Literal(0), {Bits(100.0)}))
      .flow(ControlWord{.op = FlowOp::Return});
  // Needs no end(), since the export ends the program, ahead of the subroutine. Seven lanes leave
  // the last quad incomplete.
  ASSERT_TRUE(run(code, 7));
  const LaneVector& color = *core->exported(ExportType::Pixel, 0);
  // Lane 3 adds 1 + 100 in turn 1, skips turn 2 and adds 3 + 100 in turn 3, giving 204. Lane 1
  // takes the other branch once for 10 + 100. Lanes 5 and 6 agree because the loop stops after
  // five turns.
  EXPECT_EQ(firstLanes(color[X], 7), (std::vector<float>{0, 110, 220, 204, 308, 413, 413}));
  // Select::One writes 1, and skipped channels read as 0.
  EXPECT_EQ((std::array{color[Y][6], color[Z][6], color[W][6]}), (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(core->exported(ExportType::Pixel, 1), nullptr);
}

TEST_F(ShaderCoreTest, PredicatesSelectLanesAndKilledLanesLeaveValidPixelLoops) {
  AluInstruction compare = Alu(PredSetGt, Reg(1, W), Reg(0, X), kOne), mark = Alu(Mov, Reg(1, X), kOne);
  AluInstruction kill = Alu(KillE, Reg(1, Y), kOne, kOne);
  // Sets the predicate without narrowing the running lanes. That keeps lanes 0 and 1 active, so
  // the kill in the next group can reach them through WhereFalse.
  compare.updatePredicate = true;
  mark.predicate = PredicateSelect::WhereTrue;
  kill.predicate = PredicateSelect::WhereFalse;
  HandAssembler code;
  code.flow(ControlWord{.op = FlowOp::LoopStartUncounted, .address = 4, .validPixelMode = true})
      .alu({{{compare}}, {{mark, kill}}})
      .alu({{{Condition(PredSetE, Reg(1, X))}}}, {.op = AluClauseOp::Break})
      .flow(ControlWord{.op = FlowOp::LoopEnd, .address = 1});
  // Lanes 2 and 3 leave at the break. The loop has no count, and it ends because in valid-pixel
  // mode killed lanes do not keep it going.
  ASSERT_TRUE(run(code.end(), 4));
  EXPECT_EQ(firstLanes(reg(1)[X], 4), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(core->killed(), 0b0011u);
}

TEST_F(ShaderCoreTest, FetchesFindTheirRegistersAndGradientsComeFromTheQuad) {
  // The selects swap the first two components and fill the others, so index 4 arrives as 41, 40,
  // 0, 1.
  VertexFetch known{.op = FetchOp::Semantic, .destSelects = {Select::Y, Select::X, Select::Zero, Select::One}};
  VertexFetch unknown = known;
  known.setSemantic(200);
  unknown.setSemantic(9);
  const auto fetchProgram = decode(
      HandAssembler().fetch(FlowOp::VertexClause, {known, unknown}).flow(ControlWord{.op = FlowOp::Return}).words());
  // Semantic 200 is entry 1 of this list and lands in register 2, the source of the texture
  // clause. Semantic 9 is not listed, and its fetch must pass without a fault.
  const uint8_t semantics[] = {4, 200};
  bindings.fetchProgram = fetchProgram.get();
  bindings.inputSemantics = semantics;
  // The indices 0, 1, 4 and 9 are unevenly spaced, so that the two rows and the two columns of the
  // quad have different gradients.
  for (int i = 0; i < 4; ++i) reg(0)[X].setInteger(i, i * i);

  HandAssembler code;
  code.flow(ControlWord{.op = FlowOp::CallFetchProgram})
      .fetch(FlowOp::TextureClause, {TextureFetch{.op = FetchOp::GradientX, .sourceRegister = 2, .destRegister = 3},
                                     TextureFetch{.op = FetchOp::GradientY, .sourceRegister = 2, .destRegister = 4},
                                     TextureFetch{.resource = 3,
                                                  .sourceRegister = 2,
                                                  .destRegister = 2,
                                                  .sourceSelects = {Select::W, Select::Z, Select::Y, Select::X}}})
      .end();
  ASSERT_TRUE(run(code, 4));
  EXPECT_EQ(lastSample.op, TextureOp::SampleLevelZero);
  // Without quads there are no neighbours to take a level of detail from, so the same instruction
  // samples level zero; with them it becomes an ordinary sample.
  bindings.runsQuads = true;
  ASSERT_TRUE(run(code, 4));
  EXPECT_EQ(lastSample.op, TextureOp::Sample);
  // The fetched 41, 40, 0, 1 of lane 2, reversed by the source selects.
  EXPECT_EQ((std::array{reg(2)[X][2], reg(2)[Y][2], reg(2)[Z][2], reg(2)[W][2]}), (std::array<float, 4>{1, 0, 40, 41}));
  // X holds 1, 11, 41 and 91, so the rows of the quad differ by 10 and 50, and below, its columns
  // by 40 and 80.
  EXPECT_EQ(firstLanes(reg(3)[X], 4), (std::vector<float>{10, 10, 50, 50}));
  EXPECT_EQ(firstLanes(reg(4)[X], 4), (std::vector<float>{40, 80, 40, 80}));
}

TEST_F(ShaderCoreTest, IllegalProgramsAreFaults) {
  const auto group = [](HandGroup g) { return HandAssembler().alu({g}).end(); };
  const auto move = [](uint8_t channel, AluSource from) { return Alu(Mov, Reg(9, channel), from); };
  // The address is left at 0, where the word itself stands, so Call calls itself until the nesting
  // limit stops it.
  const auto control = [](FlowOp op) { return HandAssembler().flow(ControlWord{.op = op}).end(); };
  const std::pair<const char*, HandAssembler> kCases[] = {
      {"two registers in one cycle", group({{move(X, Reg(1, X)), move(Y, Reg(2, X))}})},
      {"overfills", group({{move(X, kOne), move(X, kOne), move(X, kOne)}})},
      {"four constants", group({{Alu(MulAdd, Reg(9, X), Constant(0, X), Constant(1, X), Constant(2, X)),
                                 Alu(Add, Reg(9, Y), Constant(3, X), Constant(4, X))}})},
      {"cycle of a constant", group({{Alu(MulLit, Reg(9, X), Constant(0, X), kOne, Reg(1, X))}})},
      {"three operands but no register",
       group({{move(X, kOne), Alu(MulAdd, Reg(9, X), Constant(0, X), Constant(1, X), kOne)}})},
      {"window", group({{move(X, {select::kCacheBank0})}})},
      {"previous result", group({{move(X, {select::kPreviousScalar})}})},
      {"lacks one of its slots", group({{Alu(Dot4, Reg(9, X))}})},
      {"cut short", group({{move(X, Literal(0))}})},
      {"outside the program's memory", HandAssembler().flow(AluClauseWord{.address = 500})},
      {"lacks flow opcode", control(FlowOp::EmitVertex)},
      {"no push", control(FlowOp::Else)},
      {"outside any loop", control(FlowOp::LoopBreak)},
      {"no fetch program", control(FlowOp::CallFetchProgram)},
      {"nested too deeply", control(FlowOp::Call)},
      {"does not end",
       HandAssembler().flow(ControlWord{.op = FlowOp::Jump, .condition = JumpCondition::AnyActive}).end()},
  };
  for (const auto& [reason, code] : kCases) {
    faults.clear();
    EXPECT_FALSE(run(code)) << reason;
    // Exactly one fault: the decoder or core must stop at the first error and not report others
    // that follow from it.
    ASSERT_EQ(faults.count(), 1u) << reason;
    EXPECT_NE(faults.messages()[0].find(reason), std::string::npos) << faults.messages()[0];
  }

  // Three components of constants fit, unless the machine reads them by halves of registers.
  const HandAssembler halves = group({{Alu(MulAdd, Reg(9, X), Constant(0, X), Constant(0, Y), Constant(1, Z))}});
  // Reads three different registers and so three halves, where `halves` takes X and Y of one
  // register and Z of another, which is two.
  const HandAssembler threeHalves = group({{Alu(MulAdd, Reg(9, X), Constant(0, X), Constant(1, X), Constant(2, X))}});
  EXPECT_TRUE(run(threeHalves));
  // Takes effect because `run` decodes the code again.
  constantReads = ConstantReads::TwoHalves;
  EXPECT_TRUE(run(halves));
  // The last illegal program left its fault in the list, and the count below must be 1.
  faults.clear();
  EXPECT_FALSE(run(threeHalves));
  ASSERT_EQ(faults.count(), 1u);
  EXPECT_NE(faults.messages()[0].find("three halves"), std::string::npos) << faults.messages()[0];
}

// Flips each bit of a working program in turn. Whatever comes out must either run without a fault
// or fail with exactly one, and it must disassemble to something.
TEST_F(ShaderCoreTest, MutatedCodeRunsOrFaults) {
  const uint32_t loops[] = {0x00010003};
  bindings.loopConstants = loops;
  HandAssembler code;
  code.flow(ControlWord{.op = FlowOp::LoopStart, .address = 6})
      .alu(
          {{{Alu(MovaFloor, Reg(1, X), Reg(0, X)), Alu(MulAdd, Reg(1, Y), Literal(0), Constant(3, Y), Reg(2, Z))}, {7}},
           {{Condition(PredSetGt, Reg(0, X), kOne)}}},
          {.op = AluClauseOp::PushBefore})
      .fetch(FlowOp::TextureClause, {TextureFetch{}, MemoryRead{.indexed = true}})
      .flow(MemoryWord{.type = MemoryAccess::WriteIndexed, .indexRegister = 1})
      .flow(ControlWord{.op = FlowOp::Pop, .popCount = 1})
      .flow(ControlWord{.op = FlowOp::LoopEnd, .address = 1})
      .flow(ExportWord{.endOfProgram = true});
  // The unchanged program has to run first, or the mutants would all start from broken code.
  ASSERT_TRUE(run(code));

  const std::vector<uint32_t> original = code.words();
  for (size_t bit = 0; bit < 32 * original.size(); ++bit) {
    // Each mutant starts from the original, so it differs by one bit and the number in the failure
    // message is enough to rebuild it.
    std::vector<uint32_t> words = original;
    words[bit / 32] ^= 1u << bit % 32;
    EXPECT_FALSE(Disassemble(words, AluLayout::Wide).empty());
    // Faults pile up over the mutants, so each one is judged by the difference.
    const uint64_t before = faults.count();
    const auto program = decode(words);
    bindings.program = program.get();
    // A program that failed to decode is null and is not run; its one fault came from the decoder.
    // The same core serves all mutants, so registers may hold what earlier ones left.
    const bool ran = program && core->run(bindings, 5);
    ASSERT_EQ(faults.count() - before, ran ? 0u : 1u) << "bit " << bit;
  }
}

}  // namespace
}  // namespace vek::test
