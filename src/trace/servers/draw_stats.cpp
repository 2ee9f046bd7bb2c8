#include "trace/servers/draw_stats.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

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

void DrawStatsRecord::begin(uint32_t mode, uint32_t count) {
  const std::scoped_lock lock(mutex_);
  open_.push_back({std::this_thread::get_id(), entries_.size()});
  entries_.push_back({mode, count, now()});
}

void DrawStatsRecord::end() {
  // Read before the lock, so that waiting for another thread's entry is not counted in this draw.
  const uint64_t finished = now();
  const std::scoped_lock lock(mutex_);
  const auto mine = [thread = std::this_thread::get_id()](const OpenDraw& draw) { return draw.thread == thread; };
  const auto draw = std::find_if(open_.rbegin(), open_.rend(), mine);
  // An end without its begin has nothing to complete.
  if (draw == open_.rend()) return;
  TimingEntry& entry = entries_[draw->entry];
  entry.ns = finished - entry.ns;
  open_.erase(std::next(draw).base());
}

void DrawStatsRecord::endFrame() {
  const std::scoped_lock lock(mutex_);
  // Flushed, so that the markers can be watched while the application runs.
  if (file_ && std::fputs("--- End of Frame ---\n", file_.get()) >= 0) std::fflush(file_.get());
  entries_ = {};
  open_.clear();
  ++frameNumber_;
}

}  // namespace vek::trace
