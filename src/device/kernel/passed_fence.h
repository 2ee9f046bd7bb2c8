#pragma once

#include <atomic>
#include <cstdint>

namespace vek::device {

/// The latest fence that the kernel has shown passed. Fences only move forward, so one at or before it has passed too
/// and the kernel need not be asked after it again. Any thread that shares it may note and ask at once, so it only
/// ever grows; a note is released and an ask acquires, so that a thread that finds a fence passed here also sees what
/// the streams up to it wrote.
class PassedFence {
 public:
  bool covers(uint64_t fence) const { return fence <= latest_.load(std::memory_order_acquire); }
  void note(uint64_t fence) {
    for (uint64_t known = latest_.load(std::memory_order_relaxed);
         known < fence &&
         !latest_.compare_exchange_weak(known, fence, std::memory_order_release, std::memory_order_relaxed);) {
    }
  }

 private:
  std::atomic<uint64_t> latest_ = 0;
};

}  // namespace vek::device
