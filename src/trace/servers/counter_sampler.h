#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

/// Samplers given up while a context other than theirs presented. A sampler's queries are ended in its context's
/// command stream, which only the thread that draws that context may write: each waits here for a frame or the end of
/// its own context.
class LeftSamplers {
 public:
  void leave(std::unique_ptr<HwCounterSampler> sampler) { samplers_.push_back(std::move(sampler)); }
  /// Ends the samplers of the context, on its own thread.
  void endFor(const device::HwContext& context) {
    std::erase_if(samplers_, [&](const auto& sampler) { return &sampler->context() == &context; });
  }
  void clear() { samplers_.clear(); }

 private:
  std::vector<std::unique_ptr<HwCounterSampler>> samplers_;
};

}  // namespace vek::trace
