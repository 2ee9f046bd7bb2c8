#pragma once

#include <memory>
#include <vector>

#include "device/query/hw_query.h"

namespace vek::device {

/// Samples a selection of the chip's counters (`HwLayerCaps::counterBlocks`) between its begin and its end.
class HwPerfMonitor final : public HwQuery {
 public:
  HwPerfMonitor();

  /// Takes effect at the next begin; `kNoCounter` empties the slot. A block or slot that does not exist is ignored.
  void selectCounter(uint32_t block, uint32_t slot, uint32_t counter);
  const hw::HwCounterSelection& selection() const { return selection_; }

  bool isAvailable(HwContext& context) override { return hasResults_ && HwQuery::isAvailable(context); }
  /// Waits for the values of the selected counters, in the order of blocks and slots. Empty before the first end.
  std::vector<uint64_t> results(HwContext& context);

  bool begin(HwContext& context) override;
  void end(HwContext& context) override;

 private:
  ~HwPerfMonitor() override = default;

  hw::HwCounterSelection selection_;
  hw::HwCounterSelection counted_;  ///< The selection as it was at the last begin.
  MappedMemory memory_;
  std::unique_ptr<hw::PerfMonitorState> monitor_;  ///< Null while nothing can be counted.
  bool hasResults_ = false;
};

}  // namespace vek::device
