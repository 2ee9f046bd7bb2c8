#include "trace/servers/settings_handoff.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vek::trace {
namespace {

/// Taken alone, for a moment: nothing else is locked while it is held.
struct Handoff {
  std::mutex lock;
  struct Change {
    const gl::DriverContext* presenter;
    std::function<void()> apply;
  };
  std::vector<Change> changes;
  std::atomic<bool> waiting = false;
};

Handoff& TheHandoff() {
  // Kept for the whole process, as the servers are: a present may hand a change off while the process ends.
  static Handoff& handoff = *new Handoff;
  return handoff;
}

}  // namespace

void HandOffSettingsChange(const gl::DriverContext& presenter, std::function<void()> change) {
  Handoff& handoff = TheHandoff();
  const std::scoped_lock lock(handoff.lock);
  handoff.changes.push_back({&presenter, std::move(change)});
  handoff.waiting.store(true, std::memory_order_release);
}

bool SettingsChangeWaiting() { return TheHandoff().waiting.load(std::memory_order_acquire); }

void ApplyHandedOffSettings(const gl::DriverContext& presenter) {
  if (!SettingsChangeWaiting()) return;
  Handoff& handoff = TheHandoff();
  std::vector<std::function<void()>> ours;
  {
    const std::scoped_lock lock(handoff.lock);
    std::erase_if(handoff.changes, [&](Handoff::Change& change) {
      if (change.presenter != &presenter) return false;
      ours.push_back(std::move(change.apply));
      return true;
    });
    handoff.waiting.store(!handoff.changes.empty(), std::memory_order_relaxed);
  }
  for (const std::function<void()>& change : ours) change();
}

void DropHandedOffSettings() {
  Handoff& handoff = TheHandoff();
  const std::scoped_lock lock(handoff.lock);
  handoff.changes.clear();
  handoff.waiting.store(false, std::memory_order_relaxed);
}

}  // namespace vek::trace
