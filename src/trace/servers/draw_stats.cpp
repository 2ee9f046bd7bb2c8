#include "trace/servers/draw_stats.h"

#include <cstdio>

#include "platform/clock.h"

namespace vek::trace {
namespace {

constexpr size_t kEntriesPerFrame = 100;

}  // namespace

DrawStatsRecord::DrawStatsRecord()
    : nsPerTick_(platform::GetPerformanceFrequency() != 0 ? 1e9 / double(platform::GetPerformanceFrequency()) : 1e9),
      file_(platform::OpenFile("c:/drawstats.txt", "w")) {
  entries_.reserve(kEntriesPerFrame);
}

uint64_t DrawStatsRecord::now() const {
  return static_cast<uint64_t>(double(static_cast<uint64_t>(platform::ReadPerformanceCounter())) * nsPerTick_);
}

void DrawStatsRecord::begin(uint32_t mode, uint32_t count) { entries_.push_back({mode, count, now()}); }

void DrawStatsRecord::end() {
  // An end without its begin has nothing to complete.
  if (nextEnd_ >= entries_.size()) return;
  const TimingEntry started = entries_[nextEnd_];
  entries_.pop_back();
  entries_.push_back({started.mode, started.count, now() - started.ns});
  ++nextEnd_;
}

void DrawStatsRecord::endFrame() {
  // Flushed, so that the markers can be watched while the application runs.
  if (file_ && std::fputs("--- End of Frame ---\n", file_.get()) >= 0) std::fflush(file_.get());
  entries_ = {};
  nextEnd_ = 0;
  ++frameNumber_;
}

}  // namespace vek::trace
