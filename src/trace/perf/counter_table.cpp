#include "trace/perf/counter_table.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <new>

#include "config/counter_block_names.h"
#include "config/settings.h"
#include "device/query/perf_monitor.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vek::trace {

using config::SettingsRecord;
using device::HwContext;
using device::HwPerfMonitor;

namespace {

constexpr std::string_view kFileName = "c:/perfcount.txt";
/// A monitor counts from one sample to the next and is read two samples later, when the GPU is surely past it.
constexpr size_t kMonitors = 3;

/// The range of frames that the settings ask for; none when they cannot describe one.
struct FrameRange {
  uint32_t first;
  uint32_t last;
  uint32_t step;

  uint32_t rows() const { return (last - first) / step; }
  bool isSample(uint32_t frame) const { return frame >= first && frame <= last && (frame - first) % step == 0; }
};

void ReportOff(const std::string& why) { platform::OutputDebugString("The counter table is off: " + why + '\n'); }

std::optional<FrameRange> RangeOf(const SettingsRecord& settings) {
  if (settings.PerfCounterFrequency == 0) {
    ReportOff("PerfCounterFrequency is 0");
    return std::nullopt;
  }
  if (settings.PerfCounterLastFrame < settings.PerfCounterStartFrame) {
    ReportOff("PerfCounterLastFrame " + std::to_string(settings.PerfCounterLastFrame) + " comes before " +
              "PerfCounterStartFrame " + std::to_string(settings.PerfCounterStartFrame));
    return std::nullopt;
  }
  return FrameRange{settings.PerfCounterStartFrame, settings.PerfCounterLastFrame, settings.PerfCounterFrequency};
}

/// A selected counter: where the monitors take it, and what its column is called.
struct Column {
  uint32_t block;
  uint32_t slot;
  uint32_t counter;
  std::string name;
};

/// "RBBM_07": the block's name, and the counter number zero-padded to the block's width.
std::string ColumnName(const config::CounterBlockName& block, uint32_t counter) {
  char name[64];
  std::snprintf(name, sizeof name, "%.*s_%0*" PRIu32, static_cast<int>(block.name.size()), block.name.data(),
                static_cast<int>(block.digits), counter);
  return name;
}

/// In the order of the blocks of the chip's list, then of their slots: the order in which a monitor gives values.
std::vector<Column> SelectedColumns(const SettingsRecord& settings, ChipFamily family) {
  const std::span<const config::CounterBlockName> blocks = config::CounterBlocksOf(family);
  std::vector<Column> columns;
  for (uint32_t block = 0; block < blocks.size(); ++block) {
    for (uint32_t slot = 0; slot < config::CounterSelection::kCountersPerBlock; ++slot) {
      const uint32_t counter = settings.CounterSelect.blocks[block][slot];
      if (counter != config::CounterSelection::kNone)
        columns.push_back({block, slot, counter, ColumnName(blocks[block], counter)});
    }
  }
  return columns;
}

class CounterTable {
 public:
  CounterTable(FrameRange range, std::vector<Column> columns)
      : range_(range), columns_(std::move(columns)), values_(size_t{range.rows()} * columns_.size()) {}

  void frame(HwContext& hw, uint32_t frame) {
    if (range_.isSample(frame)) sample(hw);
    if (frame == range_.last) finish(hw);
  }

  bool finished() const { return finished_; }

 private:
  void sample(HwContext& hw) {
    const uint32_t k = ++samples_;
    if (k == 0) {
      start();
    } else {
      device::EndHwQuery(hw, *monitors_[(k - 1) % kMonitors]);
      if (k >= kMonitors) read(hw, k % kMonitors, k - kMonitors);
    }
    device::BeginHwQuery(hw, *monitors_[k % kMonitors]);
  }

  void start() {
    for (Ref<HwPerfMonitor>& monitor : monitors_) {
      monitor = MakeRef<HwPerfMonitor>();
      for (const Column& column : columns_)
        if (column.block < hw::kSelectableCounterBlocks)
          monitor->selectCounter(column.block, column.slot, column.counter);
    }
    if (const platform::File file = platform::OpenFile(kFileName, "a")) {
      std::fprintf(file.get(), "\n%-16s", "Frame");
      for (const Column& column : columns_) std::fprintf(file.get(), ", %-16s", column.name.c_str());
    }
  }

  void finish(HwContext& hw) {
    const uint32_t k = samples_;
    device::EndHwQuery(hw, *monitors_[k % kMonitors]);
    for (const uint32_t back : {2u, 1u})
      if (k >= back) read(hw, (k - back) % kMonitors, k - back);
    write();
    for (Ref<HwPerfMonitor>& monitor : monitors_) monitor.reset();
    values_ = {};
    finished_ = true;
  }

  /// A monitor whose begin failed gives nothing, and its row stays zero.
  void read(HwContext& hw, uint32_t monitor, uint32_t row) {
    if (row >= range_.rows()) return;
    const std::vector<uint64_t> results = monitors_[monitor]->results(hw);
    const size_t count = std::min(results.size(), columns_.size());
    std::copy_n(results.begin(), count, values_.begin() + row * columns_.size());
  }

  void write() const {
    const platform::File file = platform::OpenFile(kFileName, "a");
    if (!file) return;
    for (uint32_t row = 0; row < range_.rows(); ++row) {
      std::fprintf(file.get(), "\n%-16" PRIu32, range_.first + row * range_.step);
      for (size_t column = 0; column < columns_.size(); ++column)
        std::fprintf(file.get(), ", %-16" PRIu32, static_cast<uint32_t>(values_[row * columns_.size() + column]));
    }
  }

  FrameRange range_;
  std::vector<Column> columns_;
  std::vector<uint64_t> values_;  ///< One row per interval, one value per column.
  std::array<Ref<HwPerfMonitor>, kMonitors> monitors_;
  uint32_t samples_ = ~0u;  ///< The number of the last sample; the first is 0.
  bool finished_ = false;
};

/// Presents counted since the table was switched on.
constinit uint32_t gFrame = 0;
/// Made at the first present and kept: the table runs once in a process, and its counters are never reset.
constinit CounterTable* gTable = nullptr;
constinit bool gMade = false;
/// Windows present apart, each on the thread that runs its context.
constinit std::mutex gTableMutex;

}  // namespace

void CounterTableFrame(const SettingsRecord& settings, HwContext& hw) {
  const std::lock_guard lock(gTableMutex);
  if (!gMade) {
    gMade = true;
    if (const auto range = RangeOf(settings)) {
      std::vector<Column> columns = SelectedColumns(settings, hw.chipFamily());
      const size_t columnCount = columns.size();
      // Its rows are all taken at once, and a range of frames may ask for more than there is.
      try {
        gTable = new CounterTable(*range, std::move(columns));
      } catch (const std::bad_alloc&) {
        ReportOff(std::to_string(range->rows()) + " rows of " + std::to_string(columnCount) + " counters from frame " +
                  std::to_string(range->first) + " to " + std::to_string(range->last) + " every " +
                  std::to_string(range->step) + " do not fit in memory");
      }
    }
  }
  if (gTable && !gTable->finished()) gTable->frame(hw, gFrame);
  if (gTable && gTable->finished()) {
    delete gTable;
    gTable = nullptr;
  }
  ++gFrame;
}

}  // namespace vek::trace
