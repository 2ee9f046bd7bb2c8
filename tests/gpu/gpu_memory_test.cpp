#include "gpu/gpu_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace vek::gpu {
namespace {

using Bytes = std::array<std::byte, 0x100>;

// Three ranges mapped out of address order, with a gap between the first two and none between the last two.
struct MappedRanges {
  Bytes low{}, middle{}, high{};
  GpuMemory memory;

  MappedRanges() {
    memory.map(0x3000, middle);
    memory.map(0x1000, low);
    memory.map(0x3100, high);
  }
};

TEST(GpuMemory, AnAddressResolvesWithinItsOwnRangeWhateverTheOrderOfMapping) {
  MappedRanges ranges;
  const struct {
    GpuAddress address;
    uint64_t size;
    /// The range whose bytes the lookup finds, and how far into it; null for a stray address.
    Bytes* range;
    size_t offset;
  } cases[] = {
      {0x0fff, 1, nullptr, 0},  // below every range
      {0x1000, 0x100, &ranges.low, 0},
      {0x10ff, 1, &ranges.low, 0xff},
      {0x10ff, 2, nullptr, 0},  // past the end of its range
      {0x1100, 1, nullptr, 0},  // in the gap
      {0x3080, 0x80, &ranges.middle, 0x80},
      {0x30ff, 2, nullptr, 0},  // across two ranges that touch
      {0x3100, 1, &ranges.high, 0},
      {0x3200, 1, nullptr, 0},  // above every range
  };
  for (const auto& c : cases) {
    std::byte* const expected = c.range ? c.range->data() + c.offset : nullptr;
    EXPECT_EQ(ranges.memory.resolve(c.address, c.size), expected) << std::hex << c.address << " + " << c.size;
  }
}

TEST(GpuMemory, AnUnmappedRangeIsStrayAndItsNeighboursStay) {
  MappedRanges ranges;
  ranges.memory.unmap(0x3000);
  ranges.memory.unmap(0x2000);  // no range begins there: nothing changes
  EXPECT_EQ(ranges.memory.resolve(0x3000, 1), nullptr);
  EXPECT_EQ(ranges.memory.resolve(0x1000, 1), ranges.low.data());
  EXPECT_EQ(ranges.memory.resolve(0x3100, 1), ranges.high.data());
  ranges.memory.map(0x3000, ranges.middle);
  EXPECT_EQ(ranges.memory.from(0x3010).size(), 0xf0u);
}

TEST(GpuMemory, RangesMappedWhereOthersWereUnmappedResolveAlone) {
  MappedRanges ranges;
  Bytes inside{};
  ranges.memory.unmap(0x1000);
  ranges.memory.map(0x1080, inside);  // within what the unmapped range covered
  EXPECT_EQ(ranges.memory.resolve(0x1000, 1), nullptr);
  EXPECT_EQ(ranges.memory.resolve(0x1080, 0x100), inside.data());
  ranges.memory.unmap(0x1080);
  ranges.memory.map(0x1000, ranges.low);  // at the very address again
  EXPECT_EQ(ranges.memory.resolve(0x1000, 0x100), ranges.low.data());
  EXPECT_EQ(ranges.memory.resolve(0x1180, 1), nullptr);
  ranges.memory.unmap(0x1000);
  EXPECT_EQ(ranges.memory.resolve(0x1000, 1), nullptr);
}

// Ranges unmapped one at a time, out of order, far past the point where the memory tidies itself up.
TEST(GpuMemory, EveryRangeLeftMappedResolvesWhileOthersAreUnmapped) {
  constexpr int kRanges = 300;
  std::vector<Bytes> bytes(kRanges);
  GpuMemory memory;
  const auto addressOf = [](int i) { return GpuAddress{0x10000} + GpuAddress(i) * 0x200; };
  for (int i = 0; i < kRanges; ++i) memory.map(addressOf(i), bytes[i]);
  std::vector<bool> mapped(kRanges, true);
  for (int step = 0; step < kRanges; ++step) {
    const int gone = step * 7 % kRanges;  // 7 and 300 share no factor: each range once
    memory.unmap(addressOf(gone));
    mapped[gone] = false;
    if (step % 37 && step != kRanges - 1) continue;
    for (int i = 0; i < kRanges; ++i) {
      std::byte* const expected = mapped[i] ? bytes[i].data() + 0x10 : nullptr;
      ASSERT_EQ(memory.resolve(addressOf(i) + 0x10, 0xf0), expected) << "range " << i << " after " << step + 1;
    }
  }
}

}  // namespace
}  // namespace vek::gpu
