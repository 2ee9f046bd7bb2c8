// The tokens that glBegin, glEnd and the vertex and attribute commands leave while a frame is captured, against keys
// and hashes worked out here from the calls' values, addresses and seeds.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "capture/immediate/immediate_calls.h"
#include "capture_fixture.h"

namespace vek::test {

using capture::Token;

namespace {

using enum context::Slot;

constexpr uint64_t kFlip = 0x048D9680;

/// The hash of 32-bit words, two to each 64-bit word of the rule (the first low), as a call's values make them.
uint64_t WordsHash(uint32_t seed, std::initializer_list<uint64_t> words) {
  const std::vector<uint64_t> given(words);
  uint64_t sum = seed;
  for (size_t i = 0; i < given.size(); i += 2) {
    const uint64_t word = given[i] | (i + 1 < given.size() ? given[i + 1] << 32 : 0);
    sum ^= word * capture::kCallWordMultipliers[i / 2];
  }
  return sum;
}

uint64_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

struct Expected {
  const char* call;
  uint64_t key;
  uint64_t hash;
  uint8_t kind;
  /// The status: a value's tag, the tag of what no page stands for, or anything else (a page or a packet).
  enum Status { Value, Untracked, Other } status;
};

class ImmediateRecord : public CacheCanvas {
 protected:
  /// The tokens written since `from`, which the cursor had before the calls.
  std::vector<Token*> tokensFrom(Token* from) {
    std::vector<Token*> tokens;
    auto cursor = capture::StreamCursor<Token>::At(record().tokenStream, from);
    for (; cursor.pos && cursor.pos != record().streamCursor.pos; cursor.advance()) tokens.push_back(cursor.pos);
    return tokens;
  }

  void expectTokens(Token* from, std::initializer_list<Expected> expected) {
    const std::vector<Token*> tokens = tokensFrom(from);
    ASSERT_EQ(tokens.size(), expected.size());
    size_t i = 0;
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.call);
      const Token& token = *tokens[i++];
      EXPECT_EQ(token.key, e.key);
      EXPECT_EQ(record().companionOf(const_cast<Token*>(&token)).hash, e.hash);
      if (e.kind) {
        EXPECT_EQ(record().companionOf(const_cast<Token*>(&token)).info.kind, e.kind);
      }
      if (e.status == Expected::Value) {
        EXPECT_EQ(token.status, &record().valueTokenTag);
      } else if (e.status == Expected::Untracked) {
        EXPECT_EQ(token.status, &record().pointerTokenTag);
      } else {
        EXPECT_NE(token.status, &record().valueTokenTag);
        EXPECT_NE(token.status, &record().pointerTokenTag);
      }
    }
  }
};

TEST_F(ImmediateRecord, EachCallLeavesTheTokenOfItsValuesOrAddress) {
  static const float kCorner[3] = {8, 8, 0};
  startCapture();
  Token* const start = record().streamCursor.pos;
  const uint64_t color3ub = WordsHash(0x2105A5EA, {0x030201});
  const uint64_t corner = WordsHash(0x114B5C2A, {Bits(8), Bits(8), Bits(0)});
  const uint64_t vertex2f = WordsHash(0x0B6EDB88, {Bits(24), Bits(8)});
  const uint64_t vertex3f = WordsHash(0x1056FC3A, {Bits(24), Bits(24), Bits(-0.0f)});
  const uint64_t color3f = WordsHash(0x04C7049C, {Bits(1), Bits(0.5f), Bits(0)});
  const uint64_t normal = WordsHash(0x05DA72B0, {Bits(0), Bits(0), Bits(1)});
  const uint64_t texCoord = WordsHash(0x17FB6982, {0, 0x3FF00000, 0, 0x40000000});
  Gl<Begin>(GL_TRIANGLES);
  Gl<Color3ub>(1, 2, 3);
  Gl<Vertex3fv>(kCorner);
  Gl<Vertex2f>(24, 8);
  Gl<Vertex3f>(24, 24, -0.0f);
  Gl<Color3f>(1, 0.5f, 0);
  Gl<End>();
  Gl<Normal3f>(0, 0, 1);
  const double st[2] = {1, 2};
  Gl<TexCoord2dv>(st);
  const uint64_t vectorKey = std::bit_cast<uintptr_t>(&kCorner[0]) ^ 0x114B5C2A;
  // Only the colour after the last vertex may be passed over; so may the calls between primitives.
  expectTokens(start, {
                          {"glBegin", GL_TRIANGLES ^ 0x133C4Eu, GL_TRIANGLES ^ 0x133C4Eu, 0, Expected::Other},
                          {"glColor3ub", color3ub, color3ub, 10, Expected::Value},
                          {"glVertex3fv", vectorKey, corner, 1, Expected::Other},
                          {"glVertex2f", vertex2f, vertex2f, 1, Expected::Value},
                          {"glVertex3f", vertex3f, vertex3f, 1, Expected::Value},
                          {"glColor3f", color3f ^ kFlip, color3f ^ kFlip, 10, Expected::Value},
                          {"glEnd", 0x297B130A, 0x297B130A, 0, Expected::Other},
                          {"glNormal3f", normal ^ kFlip, normal ^ kFlip, 3, Expected::Untracked},
                          {"glTexCoord2dv", kFlip, texCoord ^ kFlip, 36, Expected::Untracked},
                      });
  // A z of -0.0 is flat; the mixed colours make the primitive no less recordable.
  EXPECT_TRUE(record().segmentActive);
  EXPECT_TRUE(capturing());
}

TEST_F(ImmediateRecord, APrimitiveTooShortToDrawMayBePassedOverWhole) {
  startCapture();
  Token* const start = record().streamCursor.pos;
  const uint64_t first = WordsHash(0x0B6EDB88, {Bits(1), Bits(2)});
  const uint64_t second = WordsHash(0x0B6EDB88, {Bits(3), Bits(4)});
  Gl<Begin>(GL_TRIANGLES);
  Gl<Vertex2f>(1, 2);
  Gl<Vertex2f>(3, 4);
  Gl<End>();
  expectTokens(start, {
                          {"glBegin", GL_TRIANGLES ^ 0x133C4Eu, GL_TRIANGLES ^ 0x133C4Eu, 0, Expected::Other},
                          {"first", first ^ kFlip, first ^ kFlip, 1, Expected::Value},
                          {"second", second ^ kFlip, second ^ kFlip, 1, Expected::Value},
                          {"glEnd", 0x297B130A, 0x297B130A, 0, Expected::Other},
                      });
}

TEST_F(ImmediateRecord, APrimitiveWhoseVerticesDifferEndsTheSegmentAndDrawsAsWithout) {
  startCapture();
  Token* const start = record().streamCursor.pos;
  Gl<Begin>(GL_TRIANGLES);
  Gl<Vertex2f>(8, 8);
  Gl<Normal3f>(0, 0, 1);
  Gl<Vertex2f>(24, 8);
  Gl<Vertex2f>(24, 24);
  Gl<End>();
  EXPECT_FALSE(record().segmentActive);
  // The glBegin token became the segment's end.
  EXPECT_TRUE(record().isMarker(*start, capture::Marker::SegmentEnd));
  EXPECT_EQ(Gl<GetError>(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateRecord, AGlBeginThatTheGlRefusesEndsTheSegmentAndKeepsItsError) {
  startCapture();
  Gl<Begin>(GL_POLYGON + 1);
  EXPECT_EQ(Gl<GetError>(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_FALSE(record().segmentActive);
  Gl<End>();
  EXPECT_EQ(Gl<GetError>(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

}  // namespace
}  // namespace vek::test
