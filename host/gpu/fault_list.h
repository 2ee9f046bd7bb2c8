#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vek::gpu {

/// What the driver did that real hardware would not have survived. Recording a fault never ends the process.
class FaultList {
 public:
  /// Keeps the line and prints it on standard error. After a flood of faults only the count grows.
  [[gnu::format(printf, 2, 3)]] void record(const char* format, ...);

  uint64_t count() const { return count_; }
  const std::deque<std::string>& messages() const { return messages_; }
  void clear();

 private:
  uint64_t count_ = 0;
  std::deque<std::string> messages_;
};

}  // namespace vek::gpu
