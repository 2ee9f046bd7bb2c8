#pragma once

#include <array>

#include "device/query/hw_query.h"

namespace vek::device {

/// Counts the samples that pass while its render state is bound. Each flush and each switch of render state ends one
/// segment of the count and starts another.
class HwOcclusionQuery final : public HwQuery {
 public:
  HwOcclusionQuery();

  /// Polling again and again flushes, so that the answer does come.
  bool isAvailable(HwContext& context) override;
  /// The number of samples, once the GPU has counted them. Without `wait`, what it has written so far.
  uint64_t result(HwContext& context, bool wait = true);
  /// Samples that the software renderer drew while the query runs.
  void addSamples(uint64_t count) {
    if (running_) sampleCount_ += count;
  }

  bool begin(HwContext& context) override;
  void end(HwContext& context) override;
  void suspend(HwContext& context) override;
  void resume(HwContext& context) override;

 private:
  static constexpr uint32_t kSegmentCount = 8;
  struct Segment {
    Ref<HwMarker> marker;
    bool active = false;  ///< Its count has not been added yet.
  };

  ~HwOcclusionQuery() override = default;
  void collect(HwContext& context, uint32_t segment, bool wait);

  std::array<Segment, kSegmentCount> segments_;
  MappedMemory memory_;
  hw::LayerOcclusionQuery layerQuery_;
  uint64_t sampleCount_ = 0;
  uint32_t segment_ = 0;
  uint32_t polls_ = 0;
  bool running_ = false;
  bool segmentOpen_ = false;
};

}  // namespace vek::device
