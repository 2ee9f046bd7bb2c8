/*
 * Checks vertex program words against literal values, then the text printed for a program and the
 * reading of code images. The table tests encode named fields, compare the result with a literal
 * word, and pass that word through Decode and Encode again; the literal catches a layout change
 * that both directions share. Section lays out the raw bytes that CodeImage::Read takes apart. The
 * tests share no mutable state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hw/chip/vorn/vertex_code.h"
#include "hw/chip/vorn/vertex_printer.h"

namespace vek::vorn::vertex {
namespace {

struct OperationCase {
  OperationWord fields;
  uint32_t word;
};

// In the last case, 3 for the opcode, 2 << 8 for the output type, 1 << 12 for indexing, 127 << 13
// for the register and 2 << 20 for the mask add up to 0x2FF203; the four flags fill bits 25 to 28.
TEST(VornVertexWords, OperationWordsPlaceEveryField) {
  const OperationCase cases[] = {
      // A move: MAX into r1.xyzw.
      {{.opcode = 7, .destinationRegister = 1, .writeMask = 15}, 0x00F02007},
      // The two-cycle multiply-add into the position, x and w, clamped.
      {{.opcode = 0, .macro = true, .destinationType = DestinationType::Output, .writeMask = 9, .clampVector = true},
       0x01900280},
      // LIT: opcode 4 with the math bit, into the second bank's register 3.
      {{.opcode = 4,
        .math = true,
        .destinationType = DestinationType::SecondBank,
        .destinationRegister = 3,
        .writeMask = 15},
       0x00F06444},
      // A predicated packed pair that runs where the predicate is true, into an indexed output.
      {{.opcode = 3,
        .destinationType = DestinationType::Output,
        .destinationIndexed = true,
        .destinationRegister = 127,
        .writeMask = 2,
        .clampMath = true,
        .predicated = true,
        .runsWhereTrue = true,
        .packed = true},
       0x1E2FF203},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.fields), c.word) << std::hex << c.word;
    const auto back = Decode<OperationWord>(c.word);
    // Encoding the decoded fields must restore the whole word, so a set bit that Decode drops
    // fails here.
    EXPECT_EQ(Encode(back), c.word);
    EXPECT_EQ(back.destinationType, c.fields.destinationType);
  }
  // Sources of 1, 2, 3 do not stop an instruction from being a filler, but the math bit 0x40 in
  // the operation word does, even with opcode 0.
  EXPECT_TRUE((Instruction{0x00F00000, {1, 2, 3}}.isFiller()));
  EXPECT_FALSE((Instruction{0x40, {}}.isFiller()));
}

// Selects take three bits each from bit 13, and negates one bit each from bit 25. A source with
// nothing set is therefore 0x00D10000, not zero: y is 1 << 16, z is 2 << 19, w is 3 << 22. The
// second bank is type 3 here, but type 4 as a destination.
TEST(VornVertexWords, SourceWordsHoldTypesSelectsNegatesAndIndices) {
  struct Case {
    SourceWord fields;
    uint32_t word;
  };
  const Case cases[] = {
      {{}, 0x00D10000},  // r0.xyzw
      // c[a0.y + 5].xyzw
      {{.type = SourceType::Constant, .addressRelative = true, .registerNumber = 5, .addressComponent = 1}, 0x20D100B2},
      // -v[aL + 3].wzyx
      {{.type = SourceType::Input,
        .registerNumber = 3,
        .selects = {Select::W, Select::Z, Select::Y, Select::X},
        .negates = 15,
        .loopRelative = true},
       0x9E0A6061},
      // The inline constant (0, 1, -1, 1): no register, selects 4 and 5, a negate for -1.
      {{.selects = {Select::Zero, Select::One, Select::One, Select::One}, .negates = 4}, 0x096D8000},
      // The second bank's register 19, counted from its base.
      {{.type = SourceType::SecondBank, .registerNumber = 19}, 0x00D10263},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.fields), c.word) << std::hex << c.word;
    EXPECT_EQ(Encode(Decode<SourceWord>(c.word)), c.word);
  }
}

TEST(VornVertexWords, APackedMoveIsAMultiplyByOne) {
  const auto move = Decode<ScalarWord>(kPackedMove);
  EXPECT_EQ(move.opcode(), MathOp::Mul);
  EXPECT_EQ(move.firstSelect, Select::X);
  EXPECT_EQ(move.secondSelect, Select::One);

  ScalarWord sine{.type = SourceType::Input,
                  .absolute = true,
                  .registerNumber = 2,
                  .firstSelect = Select::Y,
                  .secondSelect = Select::Y,
                  .destinationRegister = 3,
                  .negateFirst = true,
                  .destinationChannel = 2};
  sine.setOpcode(MathOp::Sin);
  EXPECT_EQ(Encode(sine), 0x1219204D);
  EXPECT_EQ(Decode<ScalarWord>(0x1219204D).opcode(), MathOp::Sin);
}

// The count is split: the low byte gives 7 and the lowest bit of the top byte adds 256. Between
// them lie the start, 0x03, and the step, a signed byte in which 0xFE means -2.
TEST(VornVertexWords, LoopConstantsCountStartAndStep) {
  const uint32_t word = 0x01FE0307;  // 256 + 7 turns from 3, down by 2
  EXPECT_EQ(loop_constant::Count(word), 263u);
  EXPECT_EQ(loop_constant::Start::get(word), 3u);
  EXPECT_EQ(loop_constant::StepOf(word), -2);
}

TEST(VornVertexWords, ProgramsPrintAsText) {
  SourceWord relative{.type = SourceType::Constant, .addressRelative = true, .registerNumber = 3};
  relative.negates = 2;
  ScalarWord reciprocal{.type = SourceType::Temporary,
                        .registerNumber = 1,
                        .firstSelect = Select::W,
                        .destinationRegister = 2,
                        .destinationChannel = 1};
  reciprocal.setOpcode(MathOp::RecipSqrt);
  // A packed operation gives its third source slot to a scalar word, so MAX prints two operands
  // and RSQ follows the plus sign. A raw 0 source selects x four times, unlike a default
  // SourceWord, which prints xyzw. An opcode without a name prints as its number with a question
  // mark.
  const Instruction code[] = {
      kFiller,
      {Encode(OperationWord{.opcode = 3,
                            .destinationType = DestinationType::Output,
                            .destinationRegister = 1,
                            .writeMask = 3,
                            .clampVector = true,
                            .predicated = true,
                            .runsWhereTrue = true}),
       {Encode(SourceWord{.type = SourceType::Input}), Encode(relative), Encode(relative)}},
      {Encode(OperationWord{.opcode = 7, .destinationRegister = 4, .writeMask = 15, .packed = true}),
       {Encode(SourceWord{.registerNumber = 1}), Encode(SourceWord{.registerNumber = 1}), Encode(reciprocal)}},
      {Encode(
           OperationWord{.opcode = 12, .math = true, .destinationType = DestinationType::SecondBank, .writeMask = 8}),
       {Encode(SourceWord{.type = SourceType::Input, .registerNumber = 2, .loopRelative = true}), 0, 0}},
      {Encode(OperationWord{.opcode = 40}), {}},
  };
  // Printed ranges include both ends: the branch record that ends in 1, 2, 4 prints as instruction
  // 2 for one side and instruction 3 for the other.
  const FlowRecord flow[] = {{0, 1, FlowKind::Loop, 4, 0, 0, 3}, {1, 0, FlowKind::StaticBranch, 9, 1, 2, 4}};
  EXPECT_EQ(PrintVertexProgram(code, flow),
            "    0  FILLER\n"
            "    1  ADD_SAT o1.xy, v0.xyzw, c[a0.x+3].x-yzw, c[a0.x+3].x-yzw  (where true)\n"
            "    2  MAX r4.xyzw, r1.xyzw, r1.xyzw  + RSQ s2.y, r1.w, r1.x\n"
            "    3  LOG s0.w, v[aL+2].xyzw, r0.xxxx, r0.xxxx\n"
            "    4  OP40? r0., r0.xxxx, r0.xxxx, r0.xxxx\n"
            "flow 0: loop on i4 (flag 1), body 1-3\n"
            "flow 1: branch on b9, skipped when 1, then 2-2, else 3-3\n");
}

// The layout is a zeroed head that starts with a 16-bit instruction count, the instructions, then
// a 32-bit record count and the records. Without the block even that record count is absent, which
// differs from a block that counts zero.
std::vector<std::byte> Section(std::span<const Instruction> code, std::span<const FlowRecord> flow, bool withBlock) {
  std::vector<std::byte> bytes(CodeImage::kHeadBytes + code.size_bytes());
  const auto count = static_cast<uint16_t>(code.size());
  std::memcpy(bytes.data(), &count, sizeof count);
  std::memcpy(bytes.data() + CodeImage::kHeadBytes, code.data(), code.size_bytes());
  if (!withBlock) return bytes;
  const auto records = static_cast<uint32_t>(flow.size());
  const size_t at = bytes.size();
  bytes.resize(at + 4 + flow.size_bytes());
  std::memcpy(bytes.data() + at, &records, 4);
  std::memcpy(bytes.data() + at + 4, flow.data(), flow.size_bytes());
  return bytes;
}

TEST(VornVertexWords, CodeImagesCarryTheirFlowBlockOrNone) {
  const Instruction code[] = {kFiller, kFiller, kFiller, {0x00F02007, {0x00D10000, 0x00D10000, 0x00D10000}}};
  // A loop that the program's first instruction opens: three fillers, then a record that points at 1.
  const FlowRecord flow[] = {{0, 1, FlowKind::Loop, 4, 1, 0, 3}};

  const auto withFlow = Section(code, flow, true);
  const auto image = CodeImage::Read(withFlow);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->instructionCount(), 4u);
  EXPECT_EQ(image->instruction(3).sources[2], 0x00D10000u);
  ASSERT_EQ(image->flowRecordCount(), 1u);
  const FlowRecord record = image->flowRecord(0);
  // The bytes are compared directly, so a record must keep its seven 32-bit words in this order,
  // with FlowKind::Loop stored as 62.
  const uint32_t words[7] = {0, 1, 62, 4, 1, 0, 3};
  EXPECT_EQ(std::memcmp(&record, words, sizeof words), 0);

  const auto plain = Section(code, {}, false);
  ASSERT_TRUE(CodeImage::Read(plain));
  EXPECT_EQ(CodeImage::Read(plain)->flowRecordCount(), 0u);

  // Cut short, or claiming more records than a block holds.
  EXPECT_FALSE(CodeImage::Read(std::span(withFlow).first(withFlow.size() - 1)));
  // The head still counts four instructions, but the last 16 bytes, one instruction, are gone.
  EXPECT_FALSE(CodeImage::Read(std::span(plain).first(plain.size() - 16)));
  auto tooMany = withFlow;
  const uint32_t records = kFlowBlockRecords + 1;
  std::memcpy(tooMany.data() + CodeImage::kHeadBytes + sizeof code, &records, 4);
  EXPECT_FALSE(CodeImage::Read(tooMany));
}

}  // namespace
}  // namespace vek::vorn::vertex
