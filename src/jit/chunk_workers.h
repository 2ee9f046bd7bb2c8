// The worker threads that share a run operation's chunks with the thread that issued it. A run hands them chunks
// that each write only their own output area; the issuing thread runs the first chunk itself and returns when every
// chunk has finished.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::platform {
class Thread;
}

namespace vek::jit {

using JitChunkFunction = void (*)(void* chunk);

class JitChunkWorkers {
 public:
  /// `threads` counts the issuing thread: 1 runs every chunk there. The other threads start with the first run that
  /// has a chunk for them.
  explicit JitChunkWorkers(unsigned threads);
  ~JitChunkWorkers();
  JitChunkWorkers(const JitChunkWorkers&) = delete;
  JitChunkWorkers& operator=(const JitChunkWorkers&) = delete;

  unsigned threads() const { return threads_; }

  /// Calls `function` on each of `count` records of `recordBytes` bytes from `first`, record 0 on the calling thread,
  /// and returns when all have returned. Runs of one set of workers take their turns.
  void run(JitChunkFunction function, size_t count, size_t recordBytes, std::byte* first);

 private:
  struct Job {
    JitChunkFunction function = nullptr;
    std::byte* first = nullptr;
    size_t recordBytes = 0;
    size_t count = 0;
    size_t next = 0;      ///< The next record that nobody took.
    size_t finished = 0;  ///< Records that returned, the caller's first among them.
  };

  void startThreads();
  /// Takes and runs records of the current job while there are any; the lock is held on entry and on return.
  void work(std::unique_lock<std::mutex>& lock);

  /// Threads of another process can be neither woken nor joined: a child that `fork` made runs every chunk itself.
  bool forked() const;

  const unsigned threads_;
  const uint32_t owner_;
  std::mutex runs_;  ///< One run at a time.
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable done_;
  Job job_;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::Thread>> helpers_;
};

/// Runs the chunks through `workers`, or all on the calling thread when there are none.
void JitDispatchChunks(JitChunkWorkers* workers, JitChunkFunction function, size_t count, size_t recordBytes,
                       std::byte* first);

/// The worker threads that the software vertex path's contexts share: as many as a run has chunks at most, or fewer
/// when the process has fewer cores.
JitChunkWorkers& SharedChunkWorkers();

}  // namespace vek::jit
