#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vek::gpu {

/// Fault lines that work on another thread recorded, to be passed on once it is known where they stand in order.
struct HeldFaults {
  std::vector<std::string> lines;
};

/// What the driver did that real hardware would not have survived. Recording a fault never ends the process.
class FaultList {
 public:
  /// Keeps the line and prints it on standard error. After a flood of faults only the count grows.
  [[gnu::format(printf, 2, 3)]] void record(const char* format, ...);
  /// Records held lines as if they were recorded now.
  void pass(const HeldFaults& held);

  uint64_t count() const {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  /// While no stream runs.
  const std::deque<std::string>& messages() const { return messages_; }
  void clear();

  /// While it lives, what the thread that made it records in `list` goes to `held` instead.
  class Hold {
   public:
    Hold(const FaultList& list, HeldFaults& held);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    const FaultList* formerList_;
    HeldFaults* formerHeld_;
  };

 private:
  void keep(std::string line);

  /// Streams that run at once on several threads record faults side by side.
  mutable std::mutex mutex_;
  uint64_t count_ = 0;
  std::deque<std::string> messages_;
};

}  // namespace vek::gpu
