#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/ref.h"
#include "device/query/perf_monitor.h"
#include "trace/servers/counter_names.h"

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::trace {

/// Counts a fixed list of GPU counters frame by frame: each frame's sample is a performance monitor of its own,
/// begun at one present and ended at the next, and read from the GPU once.
class HwCounterSampler {
 public:
  HwCounterSampler(device::HwContext& context, std::span<const CounterRow> counters);
  ~HwCounterSampler() { clear(); }
  HwCounterSampler(const HwCounterSampler&) = delete;
  HwCounterSampler& operator=(const HwCounterSampler&) = delete;

  /// Replaces a sample that the frame already has.
  void beginFrame(uint32_t frame);
  void endFrame(uint32_t frame);
  /// 0 for a frame without a sample, or whose monitor gave nothing.
  uint32_t value(uint32_t frame, uint32_t counter);
  /// The value, after which the frame's sample is gone.
  uint32_t takeValue(uint32_t frame, uint32_t counter);
  void eraseFrame(uint32_t frame);
  void clear();

  uint32_t counterCount() const { return static_cast<uint32_t>(counters_.size()); }
  uint32_t counterGroup(uint32_t counter) const { return counters_[counter].group; }
  uint32_t counterIndexInGroup(uint32_t counter) const { return counters_[counter].indexInGroup; }
  device::HwContext& context() const { return *context_; }
  /// Where the monitor's results hold the counter's value.
  uint32_t resultPosition(uint32_t counter) const { return counters_[counter].packedPosition; }

 private:
  struct Counter {
    uint32_t block;
    uint32_t select;
    uint32_t slot;  ///< Among the earlier counters of its block.
    uint32_t group;
    uint32_t indexInGroup;
    /// Where the monitor puts its value: it packs them in the order of block and slot.
    uint32_t packedPosition;
  };

  struct FrameSample {
    Ref<device::HwPerfMonitor> monitor;  ///< None when it could not be made.
    bool active = false;
    bool resultsRead = false;
    std::vector<uint64_t> results;
  };

  using Frames = std::map<uint32_t, FrameSample>;
  void erase(Frames::iterator sample);

  device::HwContext* context_;
  std::vector<Counter> counters_;
  Frames frames_;
};

}  // namespace vek::trace
