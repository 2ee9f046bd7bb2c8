/*
 * Tests how the compiler's arena reuses memory and how a bit vector built on it finds room, with
 * malloc behind both. The arena test keeps its own sorted set of the blocks that should be spare
 * and compares each allocation with the lowest of them. Blocks are first noted with
 * recycleLater(), and recycleNoted() then settles which of them become spare.
 */
#include "sc/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "sc/bit_vector.h"
#include "sc/host_memory.h"

namespace vek::sc {
namespace {

constexpr size_t kRecordBytes = 40;

ShaderCompilerHostRecord MallocHost() {
  ShaderCompilerHostRecord host;
  host.allocate = [](void*, size_t bytes) { return std::malloc(bytes); };
  host.free = [](void*, void* block) { std::free(block); };
  return host;
}

enum class NoteOrder { Rising, Falling, Shuffled };

// Sorting first makes the result independent of the order the blocks arrive in; Rising needs no
// further step. std::less gives pointers a total order, which a plain < does not promise for
// unrelated blocks.
void Arrange(std::vector<void*>& blocks, NoteOrder order, std::mt19937& random) {
  std::sort(blocks.begin(), blocks.end(), std::less<>());
  if (order == NoteOrder::Falling) std::reverse(blocks.begin(), blocks.end());
  if (order == NoteOrder::Shuffled) std::shuffle(blocks.begin(), blocks.end(), random);
}

// Spares noted over several rounds, some of them still in use, come back lowest address first, whatever order they
// were noted in and however many are asked for between the rounds; then the arena takes fresh memory.
TEST(CompilerArena, HandsOutSparesLowestFirst) {
  constexpr NoteOrder kOrders[] = {NoteOrder::Rising, NoteOrder::Falling, NoteOrder::Shuffled};
  constexpr size_t kTakenBetweenRounds[] = {0, 1, 3, 10, 200};
  for (NoteOrder order : kOrders) {
    for (size_t takenBetween : kTakenBetweenRounds) {
      SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(order) << ", taken between " << takenBetween);
      const ShaderCompilerHostRecord record = MallocHost();
      const HostMemory host(record);
      CompilerArena arena(host);
      std::mt19937 random(7);
      std::vector<void*> blocks;
      for (int i = 0; i < 3000; ++i) blocks.push_back(arena.allocate(kRecordBytes, 8));
      // Another size keeps its own spares.
      void* other = arena.allocate(2 * kRecordBytes, 8);
      // Spreads each round over the whole address range, so a later round brings spares that lie
      // below ones left from an earlier round.
      std::shuffle(blocks.begin(), blocks.end(), random);

      std::set<void*, std::less<>> spare;
      std::set<void*, std::less<>> stillUsed;
      const auto noteRound = [&](size_t from, size_t to) {
        std::vector<void*> round(blocks.begin() + from, blocks.begin() + to);
        Arrange(round, order, random);
        for (size_t i = 0; i < round.size(); ++i) {
          if (i % 7 == 3) stillUsed.insert(round[i]);
          // A true last argument makes the block spare whatever the predicate says. Index 10 is
          // still used (10 % 7 == 3) but comes back because 10 % 5 == 0, while index 3 is held
          // back.
          arena.recycleLater(round[i], kRecordBytes, i % 5 == 0);
        }
        arena.recycleNoted([&](void* block) { return !stillUsed.contains(block); });
        // Mirrors the arena's expected decision. stillUsed is never emptied, so a block held back
        // in one round stays out of the later ones.
        for (size_t i = 0; i < round.size(); ++i) {
          if (i % 5 == 0 || !stillUsed.contains(round[i])) spare.insert(round[i]);
        }
      };
      const auto takeExpectingLowest = [&](size_t count) {
        for (size_t i = 0; i < count && !spare.empty(); ++i) {
          // A failed ASSERT leaves only this lambda, not the test. Blocks taken here are not noted
          // again, so each address is expected at most once.
          ASSERT_EQ(arena.allocate(kRecordBytes, 8), *spare.begin());
          spare.erase(spare.begin());
        }
      };

      noteRound(0, 1000);
      takeExpectingLowest(takenBetween);
      noteRound(1000, 2200);
      takeExpectingLowest(takenBetween);
      noteRound(2200, 3000);
      EXPECT_EQ(arena.spareCount(), spare.size());
      // The size is copied into count before the loop starts to shrink the set, so every remaining
      // spare is taken.
      takeExpectingLowest(spare.size());
      EXPECT_EQ(arena.spareCount(), 0u);
      void* fresh = arena.allocate(kRecordBytes, 8);
      // Blocks that were held back are in this list too, so handing one of them out again also
      // fails here.
      EXPECT_EQ(std::find(blocks.begin(), blocks.end(), fresh), blocks.end());
      EXPECT_NE(fresh, other);
    }
  }
}

// The lowest clear bit is taken, across word boundaries; a full vector grows by the one bit it hands out.
TEST(ArenaBitVector, TakesTheLowestClearBit) {
  struct Case {
    int size;
    int gap;  ///< The one clear bit, or -1 for a full vector.
  };
  // The sizes lie on both sides of 64. {64, 63} fills the last bit and keeps its size, while {64,
  // -1} has no room, takes bit 64 and grows to 65.
  constexpr Case kCases[] = {{0, -1}, {1, -1}, {1, 0}, {64, 63}, {64, -1}, {65, 64}, {130, 70}, {130, -1}};
  const ShaderCompilerHostRecord record = MallocHost();
  const HostMemory host(record);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", gap " << c.gap);
    CompilerArena arena(host);
    ArenaBitVector bits(arena, c.size, true);
    bits.clear(c.gap);
    const int expected = c.gap >= 0 ? c.gap : c.size;
    // Must come before takeFirstClear(), which sets the bit that this looks for.
    EXPECT_EQ(bits.findClearRun(1), c.gap);
    EXPECT_EQ(bits.takeFirstClear(), expected);
    EXPECT_TRUE(bits.test(expected));
    EXPECT_EQ(bits.size(), std::max(c.size, expected + 1));
    EXPECT_EQ(bits.findClearRun(1), -1);
  }
}

}  // namespace
}  // namespace vek::sc
