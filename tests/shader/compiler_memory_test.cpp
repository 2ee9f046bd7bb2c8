/*
 * Checks that a block given back to CompilerMemory serves a later request of the same size,
 * cleared again, and that the two constructor limits decide which blocks are kept. The tests watch
 * keptBytes and compare pointers, so they see reuse without looking inside the allocator.
 */
#include "shader/compiler_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vek {
namespace {

bool ReadsAsZero(const void* block, size_t bytes) {
  const auto* byte = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (byte[i] != 0) return false;
  return true;
}

TEST(CompilerMemory, AGivenBackBlockServesTheNextRequestOfItsSizeCleared) {
  shader::CompilerMemory memory;
  constexpr size_t kBytes = 32 * 1024 + 16;
  void* const first = memory.allocate(kBytes);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ReadsAsZero(first, kBytes));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(std::max_align_t), 0u);
  // Fills the block with nonzero bytes, so the zero check after its reuse fails unless allocate
  // clears it again.
  std::memset(first, 0xA5, kBytes);
  memory.free(first);
  EXPECT_EQ(memory.keptBytes(), kBytes);

  void* const other = memory.allocate(kBytes - 8);
  EXPECT_NE(other, first) << "a block of another size is not handed out";
  memory.free(other);

  void* const again = memory.allocate(kBytes);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(ReadsAsZero(again, kBytes));
  memory.free(again);
}

TEST(CompilerMemory, KeepsNoLargeBlockAndNoMoreThanItsLimit) {
  shader::CompilerMemory memory(/*largestKept=*/4096, /*mostKept=*/8192);
  // One byte above largestKept, so the freed block must not add to keptBytes.
  memory.free(memory.allocate(4097));
  EXPECT_EQ(memory.keptBytes(), 0u);

  void* blocks[3];
  for (void*& block : blocks) block = memory.allocate(4096);
  // Three blocks make 12288 bytes, but only two fit into 8192.
  for (void* block : blocks) memory.free(block);
  EXPECT_EQ(memory.keptBytes(), 8192u);
  // The two that it kept come back, the third is new memory.
  void* const first = memory.allocate(4096);
  void* const second = memory.allocate(4096);
  EXPECT_EQ(memory.keptBytes(), 0u);
  EXPECT_TRUE(first == blocks[1] || first == blocks[0]);
  EXPECT_TRUE(second == blocks[1] || second == blocks[0]);
  memory.free(first);
  memory.free(second);
  memory.free(nullptr);
}

}  // namespace
}  // namespace vek
