// The Vorn pixel unit's instruction words: the fields are pinned by words written out by hand, and the argument
// codes by their full tables.

#include <gtest/gtest.h>

#include "hw/chip/vorn/pixel_printer.h"
#include "hw/chip/vorn/pixel_words.h"

namespace vek::vorn::pixel {
namespace {

// The fields are combined with OR, so two that overlapped or sat one bit off would change the
// literal. The getters then read the same words back.
TEST(VornPixelWords, BaseClassFieldsLieWhereTheWordsSayAndDecodeBack) {
  uint32_t rgb = 0;
  rgb = WithSource(rgb, 0, 3);
  // A source takes six bits, and the constant flag is the top one: 32 | 5 = 37 lands in bits 6 to
  // 11.
  rgb = WithSource(rgb, 1, source::IsConstant::encode(true) | 5);
  rgb = WithSource(rgb, 2, 31);
  rgb |= rgb_address::Destination::encode(7) | rgb_address::WriteMask::encode(7) | rgb_address::ExportMask::encode(5) |
         rgb_address::ExportIndex::encode(2);
  EXPECT_EQ(rgb, 0x579DF943u);

  const uint32_t alpha = WithSource(WithSource(WithSource(0, 0, 1), 1, 2), 2, source::IsConstant::encode(true)) |
                         alpha_address::Destination::encode(9) | alpha_address::Writes::encode(true) |
                         alpha_address::ExportIndex::encode(3) | alpha_address::ExportsDepth::encode(true);
  EXPECT_EQ(alpha, 0x0EA60081u);
  // Writing depth has its own flag, bit 27, and does not set the colour export flag.
  EXPECT_FALSE(alpha_address::Exports::get(alpha));
  EXPECT_TRUE(source::IsConstant::get(SourceOf(alpha, 2)));

  uint32_t op = 0;
  // An argument takes seven bits, a five-bit code with its modifier above it: code 4 negated gives
  // 0x24, the low seven bits of the result.
  op = WithArgument(op, 0, 4, modifier::kNegate);
  op = WithArgument(op, 1, 21, 0);
  op = WithArgument(op, 2, 29, modifier::kAbsolute);
  op |= instruction::PreSubtract::encode(1) | instruction::Opcode::encode(7) | instruction::Shift::encode(5) |
        instruction::Saturate::encode(true);
  EXPECT_EQ(op, 0x6BB74AA4u);
  EXPECT_EQ(ArgumentOf(op, 2), 29u);
  EXPECT_EQ(ModifierOf(op, 0), modifier::kNegate);
  EXPECT_FALSE(instruction::Wait::get(op));

  // Registers above 31 are split: 33 leaves 1 in the low field and sets the high bit, and 40
  // leaves 8 and sets its own.
  const uint32_t texture = texture_word::Coordinate::encode(33 & 31) | texture_word::Destination::encode(40 & 31) |
                           texture_word::Unit::encode(9) | texture_word::Opcode::encode(3) |
                           texture_word::CoordinateHigh::encode(true) | texture_word::DestinationHigh::encode(true);
  EXPECT_EQ(texture, 0x0019CA01u);
  EXPECT_EQ(extension::AlphaSourceHigh::encode(4) | extension::RgbDestinationHigh::encode(true), 0x60u);

  // The shift code is a table index and no two's complement number: -2 would be 6 in three bits,
  // but the code is 5.
  EXPECT_EQ(ShiftCode(-2), 5u);
  EXPECT_EQ(ShiftScale(ShiftCode(-2)), 0.25f);
  EXPECT_EQ(ShiftScale(ShiftCode(3)), 8.0f);
}

TEST(VornPixelWords, EveryArgumentCodeNamesOneReadAndEncodesBackToItself) {
  using Kind = Argument::Kind;
  struct Expected {
    uint32_t code;
    Argument argument;
  };
  const Expected rgb[] = {
      {0, {.kind = Kind::Slot, .slot = 0, .triple = Triple::Xyz}},
      {7, {.kind = Kind::Slot, .slot = 1, .triple = Triple::Zzz}},
      {14, {.kind = Kind::Slot, .slot = 2, .triple = Triple::Www}},
      {16, {.kind = Kind::PreSubtract, .triple = Triple::Xxx}},
      {19, {.kind = Kind::PreSubtract, .triple = Triple::Www}},
      {22, {.kind = Kind::Inline, .value = Inline::Half}},
      {24, {.kind = Kind::Slot, .slot = 1, .triple = Triple::Yzx}},
      {28, {.kind = Kind::Slot, .slot = 2, .triple = Triple::Zxy}},
      {30, {.kind = Kind::Slot, .slot = 1, .triple = Triple::Wzy}},
  };
  // Fields left out of a row keep their defaults, and the comparison covers them, so a decoder
  // that filled an unrelated field would fail too.
  for (const auto& [code, argument] : rgb) EXPECT_EQ(DecodeRgbArgument(code), argument) << code;
  const Expected alpha[] = {
      {5, {.kind = Kind::Slot, .slot = 1, .channel = 2}},
      {10, {.kind = Kind::Slot, .slot = 1, .channel = 3}},
      {14, {.kind = Kind::PreSubtract, .channel = 2}},
      {17, {.kind = Kind::Inline, .value = Inline::One}},
  };
  for (const auto& [code, argument] : alpha) EXPECT_EQ(DecodeAlphaArgument(code), argument) << code;

  for (uint32_t code = 0; code < 32; ++code) {
    const auto argument = DecodeRgbArgument(code);
    ASSERT_TRUE(argument) << code;
    // The round trip also proves that no two codes decode to the same argument, since the encoder
    // can return only one of them.
    EXPECT_EQ(EncodeRgbArgument(*argument), code);
  }
  for (uint32_t code = 0; code < 19; ++code) EXPECT_EQ(EncodeAlphaArgument(*DecodeAlphaArgument(code)), code);
  // Alpha has 19 codes, 0 to 18, while all 32 codes of the colour argument are in use.
  EXPECT_FALSE(DecodeAlphaArgument(19));
  EXPECT_FALSE(EncodeRgbArgument({.kind = Kind::PreSubtract, .triple = Triple::Wzy})) << "no such pre-subtract read";
}

TEST(VornPixelWords, ConstantsAreShortFloatsAndInlineFloatsFollowTheirTable) {
  // One sign bit, seven exponent bits with a bias of 63, and 16 mantissa bits: 1.0 has exponent
  // 63, which is 0x3F above a zero mantissa.
  EXPECT_EQ(ToPixelFloat(1.0f), 0x3F0000u);
  EXPECT_EQ(ToPixelFloat(-2.0f), 0xC00000u);
  EXPECT_EQ(ToPixelFloat(0x1p-64f), 0u);
  EXPECT_EQ(FromPixelFloat(0x3F0000), 1.0f);
  // The mantissa is cut and not rounded: 0.1f is 0x1.99999ap-4, which would round to 0x1.999ap-4.
  EXPECT_EQ(FromPixelFloat(ToPixelFloat(-0.1f)), -0x1.9999p-4f) << "the mantissa keeps 16 bits";
  // The format has no infinity, so it becomes the largest value. Below the smallest exponent, as
  // with 2^-64 above, the result is zero.
  EXPECT_EQ(FromPixelFloat(ToPixelFloat(INFINITY)), 0x1.ffffp64f);

  EXPECT_EQ(InlineFloatValue(0), 0x1p-10f);
  EXPECT_EQ(InlineFloatValue(4), 0x1p-7f);
  // The index is exponent times eight plus three mantissa bits: exponent 5 and mantissa 4 give 1.5
  // * 2^(5-7) = 0.375. Exponent 0 departs from this, as index 4 gives 2^-7 and index 0 gives
  // 2^-10.
  EXPECT_EQ(InlineFloatValue(5 * 8 + 4), 0.375f);
  EXPECT_EQ(InlineFloatValue(7 * 8), 1.0f);
  EXPECT_EQ(InlineFloatValue(15 * 8 + 7), 480.0f);
}

TEST(VornPixelWords, UnifiedFieldsLieWhereTheWordsSay) {
  using namespace unified;
  uint32_t w0 = head::Type::encode(Type::AluPredicate) | head::ProgramEnd::encode(true) |
                alu0::RgbPredicateSelect::encode(3) | alu0::AlphaWrites::encode(true) |
                alu0::AlphaExportIndex::encode(2);
  EXPECT_EQ(w0, 0x90000191u);
  const uint32_t inlineFloat = address::KindOf::encode(address::Kind::InlineFloat) | address::Index::encode(44);
  // The pre-subtract code sits in the top two bits and source 2 in the ten below them, 0x32C,
  // whose low byte is the index 44.
  EXPECT_EQ(WithAddress(SourcePreSubtract::encode(2), 2, inlineFloat), 0xB2C00000u);
  uint32_t w4 = WithRgbSwizzle(0, 1, RgbSwizzle(Channel::W, Channel::Half, Channel::One));
  uint32_t w5 = 0;
  SetRgbOperand(w5, 2, {.select = kPreSubtractSelect, .modifier = 1});
  // The alpha setter takes both words because an operand's fields are spread over them. The
  // getters run after the last setter, so a setter that disturbed its neighbour would show.
  SetAlphaOperand(w4, w5, 2, {.select = 1, .modifier = 2}, Channel::Zero);
  SetAlphaOperand(w4, w5, 0, {.select = 2}, Channel::Y);
  EXPECT_EQ(w4, 0x20035600u);
  EXPECT_EQ(w5, 0x01812430u);
  EXPECT_EQ(AlphaSwizzleOf(w4, w5, 2), Channel::Zero);
  EXPECT_EQ(AlphaSwizzleOf(w4, w5, 0), Channel::Y);
  EXPECT_EQ(RgbSelectOf(w5, 2), kPreSubtractSelect);
  EXPECT_EQ(AlphaModifierOf(w5, 2), 2u);

  const uint32_t flow0 = head::Type::encode(Type::Flow) | flow0::Op::encode(FlowOp::BreakLoop) |
                         flow0::StayAction::encode(CounterAction::Pop) | flow0::JumpAction::encode(CounterAction::Push);
  EXPECT_EQ(flow0, 0x00024282u);
  EXPECT_EQ(
      flow1::Address::encode(17) | flow1::Condition::encode(condition::kPredicateTrue) | flow1::PopCount::encode(2),
      0x02F00011u);
}

TEST(VornPixelWords, InstructionsPrintAsText) {
  // The first three words are those pinned in the first test. The fourth is the alpha operation:
  // its first argument has code 10, printed as s1.w, and the two left at code 0 print as s0.x.
  const uint32_t alu[5] = {0x579DF943, 0x0EA60081, 0x6BB74AA4, WithArgument(instruction::Opcode::encode(10), 0, 10, 0),
                           0};
  EXPECT_EQ(PrintAlu(alu, false),
            "r3 c5 r31 | r1 r2 c0: CND -s1.xyz, 1, |s0.wzy| /4 sat > r7.xyz o2.xz; RCP s1.w, s0.x, s0.x > r9.w depth");
  EXPECT_EQ(PrintTexture(0x0019CA01), "TXP r40, r33, unit 9");
  // These are the flow words of the previous test with a third word added, where 0x0300 is loop 3
  // and boolean 0.
  const uint32_t flow[6] = {unified::head::Type::encode(unified::Type::Flow) | 0x24280, 0x02F00011, 0x0300, 0, 0, 0};
  EXPECT_EQ(PrintUnified(flow), "BREAK 17 when F0, stay pop, jump push, pops 2, boolean 0, loop 3");
}

}  // namespace
}  // namespace vek::vorn::pixel
