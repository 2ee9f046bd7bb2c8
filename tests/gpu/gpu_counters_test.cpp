#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <numeric>

#include "gpu/gpu.h"

namespace vek::test {
namespace {

using CounterWords = std::array<uint64_t, sizeof(gpu::GpuCounters) / sizeof(uint64_t)>;

// A board's counters are the sum of its GPUs'; each word of the record holds a different count, so none may be left
// out, the levels as much as the work.
TEST(GpuCounters, AddUpInEveryField) {
  CounterWords first{}, second{};
  std::iota(first.begin(), first.end(), uint64_t{1});
  std::iota(second.begin(), second.end(), uint64_t{1} << 40);
  gpu::GpuCounters sum = std::bit_cast<gpu::GpuCounters>(first);
  const gpu::GpuCounters added = std::bit_cast<gpu::GpuCounters>(second);
  sum += added;

  const CounterWords words = std::bit_cast<CounterWords>(sum);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], first[i] + second[i]) << "word " << i;
  const gpu::GpuCounters alone = std::bit_cast<gpu::GpuCounters>(first);
  EXPECT_EQ(sum.programDecodes, alone.programDecodes + added.programDecodes);
  EXPECT_EQ(sum.programsHeld, alone.programsHeld + added.programsHeld);
  EXPECT_EQ(sum.packetsByOpcode[255], alone.packetsByOpcode[255] + added.packetsByOpcode[255]);
}

}  // namespace
}  // namespace vek::test
