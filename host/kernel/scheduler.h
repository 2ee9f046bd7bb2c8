#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"

namespace vek::kernel {

/// The streams that one GPU has accepted and not finished. Those of one processor run in order; the others run while
/// one waits, and a stream that shares no memory with any before it, or only memory that both of them read, may run
/// apart, on the thread that submitted it.
/// Fences count from 1 over all contexts, so any context can wait for any other's; one passes once every stream up to
/// it has ended. For the processor that it was handed to, a fence may pass sooner: once that processor's streams up to
/// it have ended and every stream that they follow, since the others share no memory with them.
class Scheduler {
 public:
  /// `link` is told which stream runs; null for one GPU.
  explicit Scheduler(gpu::FaultList& faults, gpu::LinkWatch* link = nullptr) : faults_(faults), link_(link) {}

  /// Host bytes that a stream addresses, from `first` up to `end`.
  struct ByteRange {
    const std::byte* first;
    const std::byte* end;
    /// It spans the rows of the stream's clip, of which the stream touches only the clip's rectangle.
    bool clipped = false;
    /// The stream may write some of it. Streams that only read the same bytes may run at once, in either order.
    bool written = true;
  };

  /// How the scheduler holds a stream's words: a copy of its own, or the caller's own words, which stay as they are
  /// until `keepBorrowed`, so that a stream that ends before then is never copied.
  enum class Words { Copied, Borrowed };

  /// Takes the stream and returns the fence that passes after it. A copy engine's stream shares the fence of the
  /// graphics stream that follows it. `touches` are the bytes that the stream addresses, when they are known; of
  /// memory under `clip`, which the GPU holds the stream to, a range marked clipped that spans the clip's rows.
  uint64_t enqueue(gpu::CommandProcessor& processor, gpu::Engine engine, std::span<const uint32_t> words,
                   std::optional<std::vector<ByteRange>> touches = std::nullopt, Words held = Words::Copied,
                   std::optional<gpu::WriteClip> clip = std::nullopt);
  /// Copies the words of every borrowed stream that has not ended and is not claimed, before their owner may write
  /// them again.
  void keepBorrowed();
  /// The same stream for another GPU of the board, under the fence of the one enqueued last.
  uint64_t enqueueBeside(gpu::CommandProcessor& processor, std::span<const uint32_t> words);

  /// Runs every stream until it ends or waits for one that has not been submitted. This and the other calls that run
  /// streams come only while no stream runs apart.
  void run();
  /// Like `run`, then until `fence` has passed for `asker` (see `hasPassed`), the earliest stream that it still waits
  /// for is a fault and is dropped. Streams that the fence does not wait for, of other processors, keep waiting.
  void runThrough(uint64_t fence, const gpu::CommandProcessor* asker = nullptr);
  /// Ends the streams of a processor that is about to go.
  void drain(const gpu::CommandProcessor& processor);

 private:
  struct Stream {
    gpu::CommandProcessor* processor;
    uint64_t fence;
    /// Either `kept` or the words of the caller that enqueued the stream.
    std::span<const uint32_t> words;
    std::vector<uint32_t> kept;
    /// The last fence that the processor knew had passed when it submitted the stream.
    uint64_t heard = 0;
    size_t position = 0;
    /// Unknown for a stream that may address any memory. In the order of their first bytes, none empty, and none
    /// overlapping or touching another, so that two streams' ranges compare in one pass over both.
    std::optional<std::vector<ByteRange>> touches;
    std::optional<gpu::WriteClip> clip;
    /// An ended stream is kept while one before it runs, for the fences of the streams that follow it.
    bool ended = false;
    /// It ended while a stream that it follows had not, which waited while it ran.
    bool endedAhead = false;
    /// Running apart: its words are the claiming thread's to read until it finishes.
    bool claimed = false;
  };

 public:
  /// A stream that runs apart from the others, on the thread that claimed it.
  class Claim {
   public:
    /// The only call that may come without the kernel's lock. True when the stream ended.
    bool run();
    /// Whether the stream's fence will have passed for its processor (see `hasPassed`) once the stream ends. What
    /// held when it was claimed holds then: the streams before it only end.
    bool passesOnEnd() const { return passesOnEnd_; }

   private:
    friend class Scheduler;
    explicit Claim(std::list<Stream>::iterator stream) : stream_(stream) {}

    std::list<Stream>::iterator stream_;
    size_t reached_ = 0;
    std::chrono::nanoseconds took_{};
    bool passesOnEnd_ = false;
    /// No stream that it follows was still to end when it was claimed.
    bool inOrder_ = true;
  };

  /// The stream enqueued last, claimed to run apart, when its bytes are known and no stream before it that has not
  /// ended is of its processor, may address anything or shares a byte with it that either of them writes: then the
  /// order of the two cannot show. Its fence still passes only after those before it that share a byte with it.
  std::optional<Claim> claimLast();
  /// The claimed stream has run: true when it ended; false when it waits, and so runs with the others from now on.
  bool finish(const Claim& claim);

  /// The processor knows that `fence` has passed: what it submits from now on runs after all that came before. It may
  /// come without the kernel's lock.
  void tellProcessor(uint64_t fence) {
    for (uint64_t told = toldProcessor_.load(); told < fence && !toldProcessor_.compare_exchange_weak(told, fence);) {
    }
  }

  uint64_t lastFence() const { return lastFence_; }
  /// Every stream up to this fence has ended.
  uint64_t passedFence() const { return streams_.empty() ? lastFence_ : streams_.front().fence - 1; }
  /// The same, as it stood when ended streams were last let go, for a request answered without the kernel's lock.
  uint64_t passedFenceBesideLock() const { return passedBesideLock_.load(std::memory_order_acquire); }
  /// Whether `fence` has passed for `asker`: for the processor that it was handed to, once its streams up to it have
  /// ended and every stream that they follow, the earlier streams that share a byte with them or may address anything
  /// and those that these follow in turn; for any other processor, and for none, once every stream up to it has.
  bool hasPassed(uint64_t fence, const gpu::CommandProcessor* asker = nullptr) const;
  size_t pendingCount() const { return unended_.size(); }
  /// How long the GPU model has spent running streams.
  std::chrono::nanoseconds executionTime() const { return executionTime_; }

 private:
  /// Whether `later` must run after `earlier`, which came before it: both of one processor, a byte in common, or
  /// either of them may address anything. Its fence passes after the earlier one's.
  static bool follows(const Stream& later, const Stream& earlier) { return Meet(later, earlier, true); }
  /// The same, but for bytes that both only read: whether the two may not run at the same time.
  static bool clashes(const Stream& later, const Stream& earlier) { return Meet(later, earlier, false); }
  static bool Meet(const Stream& later, const Stream& earlier, bool evenWhereBothRead);
  /// Whether two ranges of the two streams that share bytes are their clips' rows of one surface, whose rectangles
  /// do not meet: the bytes that the streams touch there lie apart.
  static bool RectanglesApart(const Stream& later, const ByteRange& one, const Stream& earlier, const ByteRange& other);
  /// Sorted and merged, as a stream keeps them.
  static void Normalize(std::vector<ByteRange>& ranges);
  /// `hasPassed`, with `ending` taken as ended.
  bool passes(uint64_t fence, const gpu::CommandProcessor* asker, const Stream* ending) const;
  bool handedTo(uint64_t fence, const gpu::CommandProcessor& processor) const;

  /// The earliest stream that has not ended and that `fence` waits for, for `asker`; the end when there is none.
  std::list<Stream>::iterator earliestHolding(uint64_t fence, const gpu::CommandProcessor* asker);

  bool runEachOnce();
  void dropStuck(std::list<Stream>::iterator stream);
  /// Marks the stream ended; `forgetPassed` then lets go of the ended streams that no running one comes before.
  /// `inOrder` says that no stream that it follows can have been left waiting, as for one that was claimed.
  void end(Stream& stream, bool inOrder = false);
  void forgetPassed();
  /// The stream's words become a copy of its own.
  static void keep(Stream& stream);

  gpu::FaultList& faults_;
  gpu::LinkWatch* link_;
  /// From the first stream that has not ended on, in the order of their fences.
  std::list<Stream> streams_;
  /// Those of `streams_` that have not ended, in their order. However many ended streams wait behind a long run, only
  /// these can hold a new stream back.
  std::vector<Stream*> unended_;
  /// The streams of `streams_` that ended ahead of one they follow. While there are none, every stream that the
  /// ended ones follow has ended too.
  size_t endedAhead_ = 0;
  std::atomic<uint64_t> toldProcessor_ = 0;
  std::atomic<uint64_t> passedBesideLock_ = 0;
  uint64_t lastFence_ = 0;
  std::chrono::nanoseconds executionTime_{};
};

}  // namespace vek::kernel
