/*
 * Checks that IL programs come through tokens, text and the in-memory program unchanged, and that
 * broken input is refused. One table pairs instruction text with tokens; StreamOf frames a single
 * row, or all rows joined, as a full stream for the round-trip and damage tests, so a new row
 * extends both. The remaining tests build programs with Builder or assemble them from text.
 */
#include <gtest/gtest.h>

#include <random>

#include "il/builder.h"
#include "il/codec.h"
#include "il/disassemble.h"
#include "il/validate.h"
#include "support/il_text.h"

namespace vek::il {
namespace {

using test::AssembleIl;

struct Encoding {
  const char* text;
  Tokens tokens;
};

// In a source modifier the low four nibbles stand for x, y, z, w from the lowest up: 0 to 3 select
// a component, 4 gives zero, and 8 is added for a negation, so -c2.wzyx ends in 89AB. The comment
// row carries 40, the closing token's value, as payload, so a decoder must step over payload by
// its count.
const Encoding kEncodings[] = {
    {"dclinput(0x7ff) texcoord7", {0x07FF0016, 0x00110007}},
    {"dclres(0x1204)", {0x12040019}},
    {"dclresfmt(0x8203) 0xb6d00000", {0x82030080, 0xB6D00000}},
    {"dclcb cb0[12]", {118, 0x041F0000, 12}},
    {"dclv(0x2) v2, ext=0x55", {0x8002001A, 0x55, 0x00050002}},
    {"def c3, 1, -2, 0.5, 0", {0x1C, 0x10003, 0x3F800000, 0xC0000000, 0x3F000000, 0}},
    {"cmp(ge) r5._y__, r5, r5, r5.0000", {0x2000D, 0x440005, 0x04, 0x40005, 0x40005, 0x440005, 0x4444}},
    {"mov pcolor1.01z_:x2:sat, -c2.wzyx:abs", {71, 0x590001, 0x31E, 0x410002, 0x1089AB}},
    {"mov r0, r1.x-yzw:invert:bias:x2:sign:sat", {71, 0x40000, 0x440001, 0x010F3290}},
    {"mov r0, c[a1.z-3]", {71, 0x40000, 0x81FFFD, 0x40001}},
    {"mov r[loop+2], cb0[a0.x+7].xxxx", {71, 0x840002, 0x10000, 0x04DF0000, 0, 0, 7}},
    {"mov r0, x1[r2.y+4]", {71, 0x40000, 0x051E0001, 0x440002, 0x1111, 4}},
    {"sample(0x402) r0, texcoord0:divw", {0x0402005D, 0x40000, 0x510000, 0x603210}},
    {"callnz b1, 9", {9, 0x1, 9}},
    {"comment 0x7, 0x28", {15, 2, 7, 40}},
};

Tokens StreamOf(const Tokens& body) {
  Tokens tokens{1, 0x10200};
  tokens.insert(tokens.end(), body.begin(), body.end());
  tokens.push_back(40);
  return tokens;
}

TEST(Il, TokensAndTextAgreeBothWays) {
  for (const auto& [text, body] : kEncodings) {
    const std::string listing = std::string("fragment\n") + text + '\n';
    EXPECT_EQ(Disassemble(StreamOf(body)), listing);
    EXPECT_EQ(Encode(AssembleIl(listing)), StreamOf(body)) << text;
  }
}

TEST(Il, IdleModifierTokensSurviveRebuilding) {
  // Both operands carry a modifier that changes nothing: 0x55 writes all four components and
  // 0x3210 selects them in order. Dropping either one on decoding would make the rebuilt stream
  // shorter.
  const Tokens tokens = StreamOf({71, 0x440000, 0x55, 0x410000, 0x3210});
  EXPECT_EQ(Encode(Decode(tokens).value()), tokens);
}

TEST(Il, ConstantBufferSourceHasItsElementWithoutTheFlag) {
  // The table's cb0 operands set 0x04000000 when an element token follows. This one does not, yet
  // 5 must still be read as the element and not as the next opcode.
  EXPECT_EQ(Disassemble(StreamOf({71, 0x40000, 0x1F0000, 5})), "fragment\nmov r0, cb0[5]\n");
}

TEST(Il, DamagedStreamsAreRefusedOrDecodeStably) {
  Tokens body;
  for (const Encoding& encoding : kEncodings) body.insert(body.end(), encoding.tokens.begin(), encoding.tokens.end());
  const Tokens whole = StreamOf(body);
  // Past the last opcode, and numbers in the table's range that name none.
  for (const Token opcode : {226u, 0xFFFFu, 0u, 123u}) EXPECT_FALSE(Decode(StreamOf({opcode}))) << opcode;
  // Even the longest cut must fail: it lacks only the closing token and ends in the 40 that is the
  // comment's payload.
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(Decode(Tokens(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)))) << length;
  }
  std::mt19937 random(1);
  for (int round = 0; round < 5000; ++round) {
    Tokens damaged = whole;
    damaged[random() % damaged.size()] ^= 1u << random() % 32;
    if (const auto program = Decode(damaged)) {
      // The verdict is ignored, as damage may leave a program that decodes but is invalid.
      // Encoding it need not give the damaged tokens back, only tokens that decode to the same
      // program.
      Validate(*program);
      ASSERT_EQ(Decode(Encode(*program)), program) << Disassemble(*program);
    }
  }
}

TEST(Il, BuilderPutsDeclarationsFirstAndComposesSwizzles) {
  const auto write = [](Builder& builder) {
    Source mixed = Constant(1).swizzled("wzyx");
    mixed.negate = kMaskY;
    // The second swizzle picks from the first one's result: x takes its y, the negated z; z takes
    // its x, which is w; and the last letter repeats for w, giving -z1ww.
    builder.emit({Opcode::Set, Relation::Less}, Temp(0).masked(kMaskXY), mixed.swizzled("y1x"), kZero);
    builder.declareVertexInput(3);
  };
  Builder builder(Stage::Vertex);
  write(builder);
  EXPECT_EQ(Disassemble(builder.tokens()), "vertex\ndclv(0x3) v3\nset(lt) r0.xy__, c1.-z1ww, r0.0000\n");
  // Handing the program over gives what a copy gives, in room that was reserved or not.
  const Program copied = builder.program();
  EXPECT_EQ(std::move(builder).program(), copied);
  Builder reserved(Stage::Vertex);
  reserved.reserve(2);
  write(reserved);
  EXPECT_EQ(std::move(reserved).program(), copied);
}

// The decoder makes room for a long stream from the length of what it has read so far; a stream whose instructions
// grow longer past that point, or shorter, must still come back whole.
TEST(Il, LongStreamsOfUnevenInstructionsDecodeWhole) {
  for (const bool longerLater : {true, false}) {
    Builder builder(Stage::Fragment);
    for (int i = 0; i < 3000; ++i) {
      // The long form fills either the first 500 instructions or all after them. A mad here takes
      // 8 tokens with its modifiers and a mov 3, so an estimate from the early part misses in both
      // directions.
      const bool longForm = (i >= 500) == longerLater;
      const Source source = longForm ? -Temp(i % 7).swizzled("wzyx") : Source(Temp(i % 7));
      longForm ? builder.emit(Opcode::Mad, Temp(i % 5).masked(kMaskXY), source, source, Constant(i % 9))
               : builder.mov(Temp(i % 5), source);
    }
    const Program program = builder.program();
    EXPECT_EQ(Decode(Encode(program)), program) << longerLater;
  }
}

TEST(Il, ValidatorNamesTheFault) {
  const struct {
    const char* text;
    const char* fault;
  } kCases[] = {
      {"loop i0; if_nz r0; break; else; continue; endif; endloop; call 1; endmain; func 1; if_z r0; ret; endif; ret",
       ""},
      {"switch r0; case l0; break; default; endswitch", ""},
      {"else", "else without if"},
      {"if_z r0; else; else; endif", "else without if"},
      {"whileloop; if_z r0; endloop; endif", "endloop without loop"},
      {"if_z r0", "not closed"},
      {"break", "break outside"},
      {"switch r0; continue; endswitch", "continue outside"},
      {"call 4", "not defined"},
      {"endmain; func 1; ret; func 1; ret", "defined twice"},
      {"endmain; func 1; call 2; ret; func 2; call 1; ret", "circle"},
      {"endmain; mov r0, r1", "code outside"},
      {"endmain; func 1", "does not end"},
      {"mov c0, r0", "read-only"},
      {"set(6) r0, r0, r0", "undefined relation"},
      {"def r0, 1, 2, 3, 4", "only a constant"},
      {"loop r0; endloop", "integer constant"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_EQ(Validate(AssembleIl(std::string("vertex;") + c.text), &error), *c.fault == 0) << c.text << ": " << error;
    // A row without fault text passes this search whatever the message, as an empty string is
    // found at position 0; the check above is what demands that such a row be accepted.
    EXPECT_NE(error.find(c.fault), error.npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace vek::il
