#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace vek::trace {

/// The time of one software-fallback draw: its start while it runs, its length once it has ended.
struct TimingEntry {
  uint32_t mode;
  uint32_t count;
  uint64_t ns;
};

/// The draws of the current frame, timed. Its file holds one marker line per frame, not the entries. Contexts on any
/// thread time into the one record at once: each draw's end completes the entry that its own begin appended.
class DrawStatsRecord {
 public:
  DrawStatsRecord();

  void begin(uint32_t mode, uint32_t count);
  /// Replaces the entry of the draw that this thread began last, and has not ended, by its duration. A draw begun
  /// before the frame ended has lost its entry with the frame, and its end completes nothing.
  void end();
  void endFrame();

  /// Read while no draw is being timed.
  std::span<const TimingEntry> entries() const { return entries_; }
  uint32_t frameNumber() const { return frameNumber_; }

 private:
  /// A draw of this frame that has begun and not ended.
  struct OpenDraw {
    std::thread::id thread;
    size_t entry;
  };

  uint64_t now() const;

  double nsPerTick_;
  platform::File file_;
  std::mutex mutex_;
  std::vector<TimingEntry> entries_;
  /// Oldest first; as many as the threads drawing at once, each holding one draw as a rule.
  std::vector<OpenDraw> open_;
  uint32_t frameNumber_ = 0;
};

}  // namespace vek::trace
