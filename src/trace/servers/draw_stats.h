#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/files.h"

namespace vek::trace {

/// The time of one software-fallback draw: its start while it runs, its length once it has ended.
struct TimingEntry {
  uint32_t mode;
  uint32_t count;
  uint64_t ns;
};

/// The draws of the current frame, timed. Its file holds one marker line per frame, not the entries.
class DrawStatsRecord {
 public:
  DrawStatsRecord();

  void begin(uint32_t mode, uint32_t count);
  /// Replaces the entry that the matching begin appended by its duration.
  void end();
  void endFrame();

  std::span<const TimingEntry> entries() const { return entries_; }
  uint32_t frameNumber() const { return frameNumber_; }

 private:
  uint64_t now() const;

  double nsPerTick_;
  platform::File file_;
  std::vector<TimingEntry> entries_;
  uint32_t frameNumber_ = 0;
  size_t nextEnd_ = 0;  ///< The oldest entry that has not ended.
};

}  // namespace vek::trace
