#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <latch>
#include <numeric>
#include <span>
#include <thread>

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

/// Counts a draw and a packet of opcode `word & 0xFF` for each word, and notes the GPU's draws as its run ends. One
/// told to hold stays in its run until it is let go.
class CountingProcessor final : public gpu::CommandProcessor {
 public:
  explicit CountingProcessor(gpu::Gpu& gpu, bool holds = false) : CommandProcessor(gpu), gpu_(gpu), holds_(holds) {}

  std::latch entered{1};
  std::latch letGo{1};
  uint64_t drawsSeen = 0;

 private:
  size_t runStream(std::span<const uint32_t> stream, size_t) override {
    gpu::GpuCounters& counters = gpu_.counters();
    for (const uint32_t word : stream) {
      ++counters.draws;
      ++counters.packetsByOpcode[word & 0xFF];
    }
    if (holds_) {
      entered.count_down();
      letGo.wait();
    }
    drawsSeen = counters.draws;
    return stream.size();
  }

  gpu::Gpu& gpu_;
  bool holds_;
};

// Runs on several threads each add their own work to the GPU's; within a run, the totals are the GPU's as the run
// began and what it has done since.
TEST(GpuCounters, RunsOnSeveralThreadsAddTheirWork) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  CountingProcessor first(gpu), held(gpu, true), beside(gpu);
  constexpr std::array<uint32_t, 3> kFirst{7, 7, 9};
  constexpr std::array<uint32_t, 2> kHeld{7, 300};
  constexpr std::array<uint32_t, 1> kBeside{9};
  first.run(kFirst, 0);
  EXPECT_EQ(first.drawsSeen, 3u);

  std::thread holder([&] { held.run(kHeld, 0); });
  held.entered.wait();
  beside.run(kBeside, 0);
  held.letGo.count_down();
  holder.join();
  EXPECT_EQ(beside.drawsSeen, 4u);
  EXPECT_EQ(held.drawsSeen, 5u);

  const gpu::GpuCounters& total = gpu.counters();
  EXPECT_EQ(total.draws, 6u);
  EXPECT_EQ(total.packetsByOpcode[7], 3u);
  EXPECT_EQ(total.packetsByOpcode[9], 2u);
  EXPECT_EQ(total.packetsByOpcode[300 & 0xFF], 1u);
  EXPECT_EQ(std::accumulate(total.packetsByOpcode.begin(), total.packetsByOpcode.end(), uint64_t{0}), 6u);
}

}  // namespace
}  // namespace vek::test
