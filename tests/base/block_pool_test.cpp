#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/block_pool.h"

namespace vek {
namespace {

/// Two exact sizes, then limits, as the display lists use them.
constexpr uint32_t kSizes[] = {40, 32768, 4, 8, 16, 20, 32, 64, 128, 256};
constexpr uint32_t kExact = 2, kGeneral = std::size(kSizes);

struct Pool {
  explicit Pool(size_t heapBytes = 0) : heap(heapBytes) {}
  PrivateHeap heap;
  BlockPool pool{heap};
};

TEST(BlockPool, SizesFindTheirClass) {
  Pool p;
  ASSERT_TRUE(p.pool.init(kExact, kSizes));
  constexpr struct {
    size_t size;
    uint32_t index;
  } kCases[] = {{40, 0}, {32768, 1}, {1, 2}, {17, 5}, {21, 6}, {41, 7}, {256, 9}, {257, kGeneral}, {32767, kGeneral}};
  for (const auto& c : kCases) {
    EXPECT_EQ(p.pool.classify(c.size).index, c.index) << c.size;
    void* block = p.pool.allocate(c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << c.size;
    std::memset(block, 0xA5, c.size);
    p.pool.free(block);
  }
  p.pool.free(nullptr);
}

TEST(BlockPool, BlocksGrowWhileBusyAndGoBackWhenEmpty) {
  Pool p;
  ASSERT_TRUE(p.pool.init(kExact, kSizes));
  const uint32_t bigClass = p.pool.classify(128).index;
  EXPECT_EQ(p.pool.nextBlockCapacity(bigClass), 1024u);
  std::vector<void*> blocks;
  // 1024 + 2048 + 4096 slots; a block of 8192 would hold 1 MB, one of 16384 more.
  for (int i = 0; i < 1024 + 2048 + 4096 + 1; ++i) blocks.push_back(p.pool.allocate(128));
  EXPECT_EQ(p.pool.blockCount(bigClass), 4u);
  EXPECT_EQ(p.pool.nextBlockCapacity(bigClass), 8192u);
  // The 32 KB class starts with 16 slots and never passes 1 MB.
  EXPECT_EQ(p.pool.nextBlockCapacity(1), 16u);
  for (int i = 0; i < 200; ++i) blocks.push_back(p.pool.allocate(32768));
  EXPECT_EQ(p.pool.nextBlockCapacity(1), 32u);

  // The last freed slot is the first handed out again.
  void* last = blocks.back();
  p.pool.free(last);
  EXPECT_EQ(p.pool.allocate(32768), last);

  const size_t before = p.heap.bytesInUse();
  for (void* block : blocks) p.pool.free(block);
  EXPECT_EQ(p.pool.blockCount(bigClass), 1u);
  EXPECT_EQ(p.pool.nextBlockCapacity(bigClass), 1024u);
  EXPECT_EQ(p.pool.blockCount(1), 1u);
  EXPECT_LT(p.heap.bytesInUse(), before - 7 * 1024 * 128);
}

TEST(BlockPool, TrimMovesLargeAllocationsIntoSmallClasses) {
  Pool p;
  ASSERT_TRUE(p.pool.init(kExact, kSizes));
  void* small = p.pool.allocate(100);
  EXPECT_EQ(p.pool.trim(small, 10), small);

  auto* general = static_cast<char*>(p.pool.allocate(5000));
  for (int i = 0; i < 5000; ++i) general[i] = static_cast<char>(i);
  auto* shorter = static_cast<char*>(p.pool.trim(general, 300));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(shorter[i], static_cast<char>(i));
  auto* moved = static_cast<char*>(p.pool.trim(shorter, 100));
  EXPECT_EQ(p.pool.classify(100).index, 8u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], static_cast<char>(i));
  // A large slot keeps its place only for its own size.
  auto* whole = static_cast<char*>(p.pool.allocate(32768));
  EXPECT_EQ(p.pool.trim(whole, 32768), whole);
  std::memcpy(whole, "kept", 4);
  const size_t before = p.heap.bytesInUse();
  auto* cut = static_cast<char*>(p.pool.trim(whole, 1000));
  EXPECT_EQ(std::string(cut, 4), "kept");
  EXPECT_EQ(p.heap.bytesInUse(), before + 1000 + alignof(std::max_align_t)) << "a heap block of its own";
  p.pool.free(moved);
  p.pool.free(cut);
  p.pool.free(small);
}

TEST(BlockPool, AFullHeapFailsCleanlyAndRecovers) {
  Pool tiny(4096);
  EXPECT_FALSE(tiny.pool.init(kExact, kSizes));
  // What it has left serves blocks of fewer slots.
  EXPECT_NE(tiny.pool.allocate(8), nullptr);

  constexpr uint32_t kOne[] = {64};
  Pool p(200000);
  ASSERT_TRUE(p.pool.init(0, kOne));
  std::vector<void*> blocks;
  while (void* block = p.pool.allocate(64)) blocks.push_back(block);
  // Halving the capacity down to one slot found room for a few more before the heap ran out.
  EXPECT_GT(blocks.size(), 2048u);
  EXPECT_EQ(p.pool.allocate(5000), nullptr);
  for (void* block : blocks) p.pool.free(block);
  EXPECT_NE(p.pool.allocate(64), nullptr);
}

TEST(PrivateHeap, EmptyBlocksAndReallocation) {
  PrivateHeap heap(100);
  EXPECT_EQ(heap.reallocate(PrivateHeap::kEmptyBlock, 0), PrivateHeap::kEmptyBlock);
  EXPECT_EQ(heap.reallocate(nullptr, 0), PrivateHeap::kEmptyBlock);
  auto* block = static_cast<char*>(heap.reallocate(nullptr, 10));
  std::memcpy(block, "0123456789", 10);
  EXPECT_EQ(heap.reallocate(block, 101), nullptr);
  block = static_cast<char*>(heap.reallocate(block, 90));
  EXPECT_EQ(std::string(block, 10), "0123456789");
  EXPECT_EQ(heap.bytesInUse(), 90u);
  EXPECT_EQ(heap.allocate(11), nullptr);
  EXPECT_EQ(heap.reallocate(block, 0), PrivateHeap::kEmptyBlock);
  EXPECT_EQ(heap.bytesInUse(), 0u);
  heap.free(PrivateHeap::kEmptyBlock);
  // What is still allocated goes with the heap.
  heap.allocate(50);
}

}  // namespace
}  // namespace vek
