/*
 * Samples a fixed list of counters with one performance monitor for each frame. The constructor
 * gives every counter its slot and its place in the results, beginFrame and endFrame bracket a
 * frame with a hardware query, and value reads the results on first use and keeps them. Samples
 * stay in frames_ until they are erased, and erasing one ends its query if it still runs.
 */
#include "trace/servers/counter_sampler.h"

#include "device/query/perf_monitor.h"

namespace vek::trace {

HwCounterSampler::HwCounterSampler(device::HwContext& context, std::span<const CounterRow> counters)
    : context_(&context) {
  for (const CounterRow& row : counters) {
    // Counts only rows already pushed, so the first row of a block or group gets 0 and the third
    // gets 2.
    const auto earlier = [&](auto same) { return static_cast<uint32_t>(std::ranges::count_if(counters_, same)); };
    counters_.push_back({.block = row.block,
                         .select = row.select,
                         .slot = earlier([&](const Counter& c) { return c.block == row.block; }),
                         .group = row.group,
                         .indexInGroup = earlier([&](const Counter& c) { return c.group == row.group; }),
                         .packedPosition = 0});
  }
  // Orders by block, then by slot, as long as slots stay below kCounterSelectionSlots. For blocks
  // 0, 3 and 1 the packed positions are 0, 2 and 1.
  const auto place = [](const Counter& c) { return c.block * hw::kCounterSelectionSlots + c.slot; };
  for (Counter& counter : counters_)
    counter.packedPosition = static_cast<uint32_t>(
        std::ranges::count_if(counters_, [&](const Counter& other) { return place(other) < place(counter); }));
}

void HwCounterSampler::beginFrame(uint32_t frame) {
  if (const auto old = frames_.find(frame); old != frames_.end()) erase(old);
  FrameSample sample;
  sample.monitor = MakeRef<device::HwPerfMonitor>();
  for (const Counter& counter : counters_) sample.monitor->selectCounter(counter.block, counter.slot, counter.select);
  sample.active = device::BeginHwQuery(*context_, *sample.monitor);
  // The sample is still stored, without a monitor, so the frame reads as 0.
  if (!sample.active) sample.monitor.reset();
  frames_.emplace(frame, std::move(sample));
}

void HwCounterSampler::endFrame(uint32_t frame) {
  const auto sample = frames_.find(frame);
  if (sample == frames_.end() || !sample->second.active) return;
  sample->second.active = false;
  device::EndHwQuery(*context_, *sample->second.monitor);
}

uint32_t HwCounterSampler::value(uint32_t frame, uint32_t counter) {
  const auto found = frames_.find(frame);
  if (found == frames_.end() || counter >= counters_.size()) return 0;
  FrameSample& sample = found->second;
  // End the frame before asking for a value: the first call marks the results as read even while
  // the query runs, and later calls then keep giving 0.
  if (!sample.resultsRead) {
    sample.resultsRead = true;
    if (sample.monitor && !sample.active) sample.results = sample.monitor->results(*context_);
  }
  const uint32_t position = counters_[counter].packedPosition;
  // The low half of the count, as the tool takes it.
  return position < sample.results.size() ? static_cast<uint32_t>(sample.results[position]) : 0;
}

uint32_t HwCounterSampler::takeValue(uint32_t frame, uint32_t counter) {
  const uint32_t result = value(frame, counter);
  eraseFrame(frame);
  return result;
}

void HwCounterSampler::eraseFrame(uint32_t frame) {
  if (const auto sample = frames_.find(frame); sample != frames_.end()) erase(sample);
}

void HwCounterSampler::erase(Frames::iterator sample) {
  // A running query must end while its monitor still exists.
  if (sample->second.active) device::EndHwQuery(*context_, *sample->second.monitor);
  frames_.erase(sample);
}

// Goes through erase for each sample, because emptying the map directly would leave a running
// query open.
void HwCounterSampler::clear() {
  while (!frames_.empty()) erase(frames_.begin());
}

}  // namespace vek::trace
