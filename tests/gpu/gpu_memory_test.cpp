#include "gpu/gpu_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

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

}  // namespace
}  // namespace vek::gpu
