#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "gpu/gpu.h"

namespace vek::kernel {

/// The streams that one GPU has accepted and not finished. Those of one processor run in order; the others run while
/// one waits. Fences count from 1 over all contexts, so any context can wait for any other's.
class Scheduler {
 public:
  /// `link` is told which stream runs; null for one GPU.
  explicit Scheduler(gpu::FaultList& faults, gpu::LinkWatch* link = nullptr) : faults_(faults), link_(link) {}

  /// Copies the stream and returns the fence that passes after it. A copy engine's stream shares the fence of the
  /// graphics stream that follows it.
  uint64_t enqueue(gpu::CommandProcessor& processor, gpu::Engine engine, std::span<const uint32_t> words);
  /// The same stream for another GPU of the board, under the fence of the one enqueued last.
  uint64_t enqueueBeside(gpu::CommandProcessor& processor, std::span<const uint32_t> words);

  /// Runs every stream until it ends or waits for one that has not been submitted.
  void run();
  /// Like `run`, but a stream up to `fence` that is still waiting then is a fault and is dropped.
  void runThrough(uint64_t fence);
  /// Ends the streams of a processor that is about to go.
  void drain(const gpu::CommandProcessor& processor);
  /// The processor knows that `fence` has passed: what it submits from now on runs after all that came before.
  void tellProcessor(uint64_t fence) { toldProcessor_ = std::max(toldProcessor_, fence); }

  uint64_t lastFence() const { return lastFence_; }
  uint64_t passedFence() const { return streams_.empty() ? lastFence_ : streams_.front().fence - 1; }
  size_t pendingCount() const { return streams_.size(); }
  /// How long the GPU model has spent running streams.
  std::chrono::nanoseconds executionTime() const { return executionTime_; }

 private:
  struct Stream {
    gpu::CommandProcessor* processor;
    uint64_t fence;
    std::vector<uint32_t> words;
    /// The last fence that the processor knew had passed when it submitted the stream.
    uint64_t heard = 0;
    size_t position = 0;
  };

  bool runEachOnce();
  void dropStuck(std::list<Stream>::iterator stream);

  gpu::FaultList& faults_;
  gpu::LinkWatch* link_;
  std::list<Stream> streams_;
  uint64_t toldProcessor_ = 0;
  uint64_t lastFence_ = 0;
  std::chrono::nanoseconds executionTime_{};
};

}  // namespace vek::kernel
