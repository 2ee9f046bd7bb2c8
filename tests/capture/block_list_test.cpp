#include <gtest/gtest.h>

#include <cstring>

#include "capture/stream/block_list.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/token.h"

namespace vek {

using capture::BlockList;
using capture::CaptureBlock;
using capture::ReserveArea;
using capture::StreamCursor;
using capture::Token;

namespace {

constexpr size_t kTokensPerBlock = 5;
constexpr Token kLink = {0x3498089C, nullptr};

struct TokenStream {
  TokenStream() {
    list.configure(sizeof(Token), kTokensPerBlock * sizeof(Token));
    EXPECT_TRUE(list.setTerminator(&kLink));
    const Token side = {0x3498089C, nullptr};
    EXPECT_TRUE(list.setSideTerminator(&side));
  }
  Token* add(uint64_t key) {
    auto* token = list.allocate<Token>();
    if (token) {
      *token = {key, nullptr};
      list.companionOf<Token>(token)->key = key + 1000;
    }
    return token;
  }
  capture::PairedBlockList list;
};

TEST(BlockList, TokensFillBlocksThatEndInATerminatorWithCompanionsBeside) {
  const size_t poolBefore = capture::PoolBytes();
  {
    TokenStream stream;
    std::vector<Token*> tokens;
    for (uint64_t i = 0; i < 2 * kTokensPerBlock + 1; ++i) tokens.push_back(stream.add(i));
    CaptureBlock* first = stream.list.first();
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(reinterpret_cast<std::byte*>(tokens[0]), first->elements());
    // The sixth token starts the second block; the first ends in the terminator.
    EXPECT_EQ(reinterpret_cast<std::byte*>(tokens[kTokensPerBlock]), first->next->elements());
    EXPECT_EQ(reinterpret_cast<Token*>(first->end)->key, kLink.key);
    // Every companion, the last of a block too, lies in its own block at the same distance.
    for (uint64_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(stream.list.companionOf<Token>(tokens[i])->key, i + 1000);
      CaptureBlock* block = stream.list.blockHolding(tokens[i], nullptr);
      auto* companion = reinterpret_cast<std::byte*>(stream.list.companionOf<Token>(tokens[i]));
      EXPECT_LT(companion + sizeof(Token), reinterpret_cast<std::byte*>(block) + block->size + 1);
    }
    // A cursor walks them all in order across the blocks, and back.
    auto cursor = StreamCursor<Token>::AtStart(stream.list);
    for (uint64_t i = 0; i < tokens.size(); ++i, cursor.advance()) ASSERT_EQ(cursor.pos, tokens[i]);
    cursor = StreamCursor<Token>::At(stream.list, tokens.back());
    for (size_t i = tokens.size(); i-- > 0; cursor.stepBack()) ASSERT_EQ(cursor.pos, tokens[i]);
    EXPECT_EQ(cursor.pos, nullptr);
    EXPECT_GT(capture::PoolBytes(), poolBefore);
  }
  EXPECT_EQ(capture::PoolBytes(), poolBefore);
}

TEST(BlockList, SealingDropsTheLastTokenAndAnEmptyBlock) {
  TokenStream stream;
  for (uint64_t i = 0; i <= kTokensPerBlock; ++i) stream.add(i);
  // The second block holds one token; stepping back over it leaves it empty, so it goes.
  stream.list.seal(true);
  CaptureBlock* first = stream.list.first();
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(stream.list.current(), first);
  EXPECT_EQ(reinterpret_cast<Token*>(first->end)->key, kLink.key);
  EXPECT_EQ(first->end, first->elements() + kTokensPerBlock * sizeof(Token));

  // Sealing the only block when it is empty leaves no block.
  stream.list.rewind();
  EXPECT_EQ(stream.list.first(), first);
  EXPECT_EQ(first->end, first->limit);
  stream.list.seal(false);
  EXPECT_TRUE(stream.list.empty());
}

// The replay's compare entries step from token to token without looking for a block's end: every block of a sealed
// stream, the last one too, must end in the terminator and its companion, from which the cursor settles where
// `advance` would have gone.
TEST(BlockList, ASealedStreamEndsEveryBlockInATerminatorThatACursorSettlesPast) {
  TokenStream stream;
  std::vector<Token*> tokens;
  for (uint64_t i = 0; i < 2 * kTokensPerBlock + 3; ++i) tokens.push_back(stream.add(i));
  stream.list.sealPaired(true);
  tokens.pop_back();
  for (CaptureBlock* block = stream.list.first(); block; block = block->next) {
    auto* terminator = reinterpret_cast<Token*>(stream.list.usedEnd(block));
    EXPECT_EQ(terminator->key, kLink.key);
    EXPECT_EQ(stream.list.companionOf<Token>(terminator)->key, kLink.key);
  }
  auto cursor = StreamCursor<Token>::AtStart(stream.list);
  for (Token* token : tokens) {
    cursor.settle();
    ASSERT_EQ(cursor.pos, token);
    ++cursor.pos;
  }
  cursor.settle();
  EXPECT_EQ(cursor.pos, nullptr);
}

// A position just past the last element of a full block is its end, not the next block's first element.
TEST(BlockList, TruncatingRightAfterABlocksLastElementKeepsOnlyThatBlock) {
  BlockList packets;
  packets.configure(32, 4 * 32);
  std::vector<std::byte*> elements;
  for (int i = 0; i < 9; ++i) elements.push_back(packets.allocate());
  packets.truncate(elements[3] + 32);
  ASSERT_EQ(packets.current(), packets.first());
  EXPECT_EQ(packets.first()->next, nullptr);
  EXPECT_EQ(packets.first()->end, elements[3] + 32);
  packets.truncate(elements[1] + 32);
  EXPECT_EQ(packets.first()->end, elements[2]);
  // The next element goes into a fresh block.
  std::byte* next = packets.allocate();
  ASSERT_NE(packets.first()->next, nullptr);
  EXPECT_EQ(next, packets.first()->next->elements());
}

// A list being filled has room behind its last element, which no walker may read.
TEST(BlockList, ACursorSeesOnlyTheElementsTaken) {
  BlockList packets;
  packets.configure(32, 4 * 32);
  for (int i = 0; i < 6; ++i) packets.allocate();
  struct Packet {
    std::byte bytes[32];
  };
  int seen = 0;
  for (auto cursor = StreamCursor<Packet>::AtStart(packets); cursor.pos; cursor.advance()) ++seen;
  EXPECT_EQ(seen, 6);
  auto last = StreamCursor<Packet>::At(packets, reinterpret_cast<Packet*>(packets.position()) - 1);
  for (seen = 0; last.pos; last.stepBack()) ++seen;
  EXPECT_EQ(seen, 6);
}

TEST(BlockList, AFullHeapGivesNoElementAndChangesNothing) {
  BlockList list;
  list.configure(16, 64);
  list.setHeapLimit(sizeof(CaptureBlock) + 64 + 64);
  for (int i = 0; i < 4; ++i) ASSERT_NE(list.allocate(), nullptr);
  std::byte* const position = list.position();
  EXPECT_EQ(list.allocate(), nullptr);
  EXPECT_EQ(list.position(), position);
  EXPECT_EQ(list.first()->next, nullptr);
}

TEST(BlockList, ByteRangesAreAlignedAndALargeOneGrowsTheBlocks) {
  BlockList area;
  area.configure(0, 64);
  std::byte* a = area.allocateAligned(3, 0);
  std::byte* b = area.allocateAligned(8, 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  EXPECT_GE(b, a + 3);
  std::byte* large = area.allocateAligned(200, 4);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(area.current()->elements() <= large, true);
  EXPECT_GE(area.payload(), 200u);
}

TEST(ReserveArea, RecordsAndEntriesShareABlockUntilTheyMeet) {
  ReserveArea area;
  area.configure(256);
  const ReserveArea::Reservation one = area.reserve(24, 8, 32, 8);
  ASSERT_NE(one.low, nullptr);
  EXPECT_EQ(one.low, area.first()->elements());
  EXPECT_EQ(one.high + 32, area.first()->end);
  EXPECT_EQ(one.freeBytes, 256u - 24 - 32);
  // Too large for what is left: a new block, grown to fit, whose successors keep the size.
  const ReserveArea::Reservation two = area.reserve(100, 4, 400, 4);
  ASSERT_NE(two.low, nullptr);
  EXPECT_EQ(area.current(), area.first()->next);
  EXPECT_GE(area.payload(), 500u);
  EXPECT_GE(two.high, two.low + 100);
  // The first block's entries stay where they were.
  const auto* firstBlock = reinterpret_cast<const std::byte*>(area.first());
  EXPECT_TRUE(one.high > firstBlock && one.high + 32 <= firstBlock + area.first()->size);
  area.rewind();
  EXPECT_EQ(area.low(), area.first()->elements());
  EXPECT_EQ(area.first()->next, nullptr);
}

TEST(BlockList, ReleasingTwiceIsHarmless) {
  const size_t poolBefore = capture::PoolBytes();
  TokenStream stream;
  stream.add(1);
  stream.list.release();
  stream.list.release();
  EXPECT_TRUE(stream.list.empty());
  EXPECT_EQ(capture::PoolBytes(), poolBefore);
}

}  // namespace
}  // namespace vek
