/*
 * Lets the caller edit a counter selection at any time, but counts with a snapshot of it taken at
 * begin. Begin sets up or reselects the monitor and starts the counters, end samples them, and the
 * results are read back in slot order once the wait succeeds.
 */
#include "device/query/perf_monitor.h"

namespace vek::device {

HwPerfMonitor::HwPerfMonitor() : HwQuery(HwQueryType::PerfMonitor) {
  selection_.fill(hw::kNoCounter);
  counted_ = selection_;
}

void HwPerfMonitor::selectCounter(uint32_t block, uint32_t slot, uint32_t counter) {
  if (block < hw::kSelectableCounterBlocks && slot < hw::kCounterSelectionSlots)
    selection_[block * hw::kCounterSelectionSlots + slot] = counter;
}

bool HwPerfMonitor::begin(HwContext& context) {
  const hw::CounterEntries& layer = context.layer().counters;
  HwQuery::begin(context);
  hasResults_ = false;
  // Each counter is read as two registers.
  if (!memory_)
    memory_ = context.allocateMapped(layer.getResultBufferSize(context.layerContext(), 2 * hw::kCounterSelectionSize));
  if (!memory_) return false;

  counted_ = selection_;
  if (!monitor_) {
    monitor_ = layer.createPerfMonitor(context.layerContext(), counted_, {memory_.gpu(), memory_.cpu()});
  } else if (!layer.reselectCounters(context.layerContext(), *monitor_, counted_)) {
    // A selection that cannot be applied drops the monitor. The query still runs, and the next
    // begin tries to create a new one.
    monitor_.reset();
  }
  if (monitor_) {
    layer.assignResultOffsets(context.layerContext(), *monitor_);
    layer.emitCounterStart(context.layerContext(), *monitor_);
  }
  return true;
}

void HwPerfMonitor::end(HwContext& context) {
  if (monitor_ && monitor_->registerCount != 0)
    context.layer().counters.emitCounterSample(context.layerContext(), *monitor_);
  HwQuery::end(context);
  hasResults_ = true;
}

std::vector<uint64_t> HwPerfMonitor::results(HwContext& context) {
  if (!hasResults_ || !wait(context)) return {};
  // Starts as zeros, so without a monitor each selected counter reads as 0.
  hw::CounterResults all{};
  if (monitor_) context.layer().counters.readCounterResults(context.layerContext(), *monitor_, all);
  std::vector<uint64_t> values;
  // Goes by the snapshot, so a selection changed since begin does not shift the values. Empty
  // slots are left out: with only slots 0 and 5 in use, the result has two entries.
  for (size_t slot = 0; slot < counted_.size(); ++slot)
    if (counted_[slot] != hw::kNoCounter) values.push_back(all[slot]);
  return values;
}

}  // namespace vek::device
