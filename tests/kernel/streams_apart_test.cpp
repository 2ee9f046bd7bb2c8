#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/kernel_lock.h"
#include "kernel/scheduler.h"

namespace vek::kernel {
namespace {

/// Counts a draw for each word. One told to hold stays in its first run until it is let go.
class HoldingProcessor final : public gpu::CommandProcessor {
 public:
  explicit HoldingProcessor(gpu::Gpu& gpu, bool holds = false) : CommandProcessor(gpu), gpu_(gpu), holds_(holds) {}

  std::latch entered{1};
  std::latch letGo{1};

 private:
  size_t runStream(std::span<const uint32_t> stream, size_t) override {
    if (std::exchange(holds_, false)) {
      entered.count_down();
      letGo.wait();
    }
    gpu_.counters().draws += stream.size();
    return stream.size();
  }

  gpu::Gpu& gpu_;
  bool holds_;
};

/// A claimed stream as the adapter runs it: once the lock is let go, with its end left to the lock's holder.
struct ApartRun : KernelLock::ApartRun {
  Scheduler* scheduler = nullptr;
  std::optional<Scheduler::Claim> claim;
  bool ended = false;
  std::atomic<bool> finished = false;
};

/// What the adapter does with a submission: under the lock, the stream is enqueued with the bytes it addresses and,
/// when it may, claimed to run apart once the lock is let go. The fence when it ran apart.
std::optional<uint64_t> Submit(KernelLock& lock, Scheduler& scheduler, gpu::CommandProcessor& processor,
                               std::optional<std::vector<Scheduler::ByteRange>> touches,
                               std::span<const uint32_t> words, ApartRun& run) {
  uint64_t fence = 0;
  {
    const std::lock_guard held(lock);
    fence = scheduler.enqueue(processor, gpu::Engine::Graphics, words, std::move(touches));
    run.claim = lock.mayRunApart() ? scheduler.claimLast() : std::nullopt;
    if (!run.claim) return std::nullopt;
    run.scheduler = &scheduler;
    run.run = [](KernelLock::ApartRun& base) { return static_cast<ApartRun&>(base).claim->run(); };
    run.finish = [](KernelLock::ApartRun& base) {
      auto& apart = static_cast<ApartRun&>(base);
      apart.ended = apart.scheduler->finish(*apart.claim);
      apart.finished = true;
    };
    lock.runAfterRelease(run);
  }
  return fence;
}

/// While one context's stream is held in its run, the streams of two others that share no memory with it run and
/// end, and their own fences pass for them, though for no one else, and so do later ones of theirs; one that shares a
/// byte with it, or comes from its processor, or may address anything, waits its turn. Every stream up to a fence
/// passes in order all the same, and what every run counted adds up.
TEST(StreamsApart, ContextsThatShareNothingGetThroughWhileAnotherHoldsItsStream) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  Scheduler scheduler(faults);
  KernelLock lock;
  std::array<std::byte, 300> memory{};
  const auto bytes = [&](size_t first, size_t end) {
    return std::vector<Scheduler::ByteRange>{{memory.data() + first, memory.data() + end}};
  };
  constexpr std::array<uint32_t, 2> kWords{1, 2};

  std::array<ApartRun, 3> runs;
  HoldingProcessor holding(gpu, true);
  std::thread holder([&] { EXPECT_TRUE(Submit(lock, scheduler, holding, bytes(0, 100), kWords, runs[0])); });
  holding.entered.wait();

  HoldingProcessor first(gpu), second(gpu);
  std::array<std::optional<uint64_t>, 2> ranApart{};
  std::thread one([&] { ranApart[0] = Submit(lock, scheduler, first, bytes(100, 200), kWords, runs[1]); });
  std::thread other([&] { ranApart[1] = Submit(lock, scheduler, second, bytes(200, 300), kWords, runs[2]); });
  one.join();
  other.join();
  ASSERT_TRUE(ranApart[0] && ranApart[1]);

  {
    const std::lock_guard held(lock);
    EXPECT_EQ(scheduler.passedFence(), 0u);  // The held stream came first.
    EXPECT_EQ(gpu.counters().draws, 4u);
    EXPECT_TRUE(scheduler.hasPassed(*ranApart[0], &first));
    EXPECT_TRUE(scheduler.hasPassed(*ranApart[1], &second));
    EXPECT_FALSE(scheduler.hasPassed(*ranApart[0], &second)) << "another processor's fence";
    EXPECT_FALSE(scheduler.hasPassed(*ranApart[0])) << "a fence asked after by no processor";
    // Their ended streams, kept behind the held one, hold back no later stream of theirs.
    scheduler.enqueue(first, gpu::Engine::Graphics, kWords, bytes(100, 200));
    std::optional<Scheduler::Claim> again = scheduler.claimLast();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->passesOnEnd());
    EXPECT_TRUE(again->run());
    EXPECT_TRUE(scheduler.finish(*again));
    HoldingProcessor sharing(gpu), unknown(gpu);
    const std::pair<gpu::CommandProcessor*, std::optional<std::vector<Scheduler::ByteRange>>> waiting[] = {
        {&sharing, bytes(99, 101)}, {&holding, bytes(150, 160)}, {&unknown, std::nullopt}};
    for (const auto& [processor, touches] : waiting) {
      scheduler.enqueue(*processor, gpu::Engine::Graphics, kWords, touches);
      EXPECT_FALSE(scheduler.claimLast());
    }
    scheduler.enqueue(first, gpu::Engine::Graphics, kWords, bytes(100, 200));
    EXPECT_FALSE(scheduler.claimLast()) << "behind a stream that may address anything";
    holding.letGo.count_down();
    {
      const KernelLock::Quiet quiet(lock);
      scheduler.run();
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(scheduler.passedFence(), scheduler.lastFence());
  }
  holder.join();
  EXPECT_EQ(gpu.counters().draws, 8u * kWords.size());
  for (const ApartRun& run : runs) EXPECT_TRUE(run.finished && run.ended);
  EXPECT_EQ(faults.count(), 0u);
}

/// A thread whose stream ends while another holds the lock goes on without it: the holder sees to the end before it
/// lets go, and a holder that waits for the runs apart to end is woken by it.
TEST(StreamsApart, TheEndOfARunIsLeftToTheLocksHolder) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  Scheduler scheduler(faults);
  KernelLock lock;
  std::array<std::byte, 100> memory{};
  constexpr std::array<uint32_t, 2> kWords{1, 2};
  const std::vector<Scheduler::ByteRange> touches{{memory.data(), memory.data() + memory.size()}};

  for (const bool waitsForRuns : {false, true}) {
    HoldingProcessor processor(gpu, true);
    ApartRun run;
    std::optional<uint64_t> fence;
    std::thread submitter([&] { fence = Submit(lock, scheduler, processor, touches, kWords, run); });
    processor.entered.wait();
    if (waitsForRuns) {
      std::latch locked(1);
      std::thread quiet([&] {
        const std::lock_guard held(lock);
        locked.count_down();
        const KernelLock::Quiet waits(lock);
        EXPECT_TRUE(run.finished);
      });
      locked.wait();
      {
        // Taken only once the other holder sleeps in its wait, so the run ends while the lock is held again.
        const std::lock_guard held(lock);
        processor.letGo.count_down();
        submitter.join();
      }
      quiet.join();
    } else {
      const std::lock_guard held(lock);
      processor.letGo.count_down();
      submitter.join();  // It ran and left while the lock was held.
      EXPECT_FALSE(run.finished);
      EXPECT_TRUE(lock.runsApart());
    }
    const std::lock_guard held(lock);
    EXPECT_TRUE(run.finished && run.ended);
    EXPECT_FALSE(lock.runsApart());
    ASSERT_TRUE(fence);
    EXPECT_TRUE(scheduler.hasPassed(*fence, &processor));
  }
  EXPECT_EQ(faults.count(), 0u);
}

/// A run that stops short, its stream waiting for another, takes the lock again for its end; a holder asleep until no
/// run is left wakes for that end too.
TEST(StreamsApart, ARunThatStopsShortWakesAHolderThatWaitsForTheRuns) {
  struct Held : KernelLock::ApartRun {
    std::latch entered{1};
    std::latch letGo{1};
  };
  const auto stopsShort = [](KernelLock::ApartRun& base) {
    auto& held = static_cast<Held&>(base);
    held.entered.count_down();
    held.letGo.wait();
    return false;
  };
  KernelLock lock;
  Held run;
  run.run = stopsShort;
  run.finish = [](KernelLock::ApartRun&) {};
  std::thread submitter([&] {
    const std::lock_guard held(lock);
    lock.runAfterRelease(run);
  });
  run.entered.wait();
  std::atomic<bool> quieted = false;
  std::thread quiet([&] {
    const std::lock_guard held(lock);
    const KernelLock::Quiet waits(lock);
    quieted = true;
  });
  // Time for the other holder to fall asleep in its wait before the run ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.letGo.count_down();
  submitter.join();
  for (int wait = 0; wait < 200 && !quieted; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(quieted) << "the holder slept on after the last run ended";
  if (!quieted) {
    // Another run whose end goes through the holder's list wakes it, so that the test ends.
    KernelLock::ApartRun nudge;
    nudge.run = [](KernelLock::ApartRun&) { return true; };
    nudge.finish = [](KernelLock::ApartRun&) {};
    const std::lock_guard held(lock);
    lock.runAfterRelease(nudge);
  }
  quiet.join();
}

/// Streams name their bytes in any order, some overlapping or empty: a later stream runs apart exactly when none of
/// its bytes is one of the earlier stream's, wherever the two lists interleave.
TEST(StreamsApart, AStreamRunsApartWhenNoneOfItsRangesMeetsAnEarlierStreamsInAnyOrder) {
  std::array<std::byte, 400> memory{};
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  const Ranges earlier = {{200, 210}, {0, 10}, {100, 110}, {5, 20}};
  const struct {
    Ranges later;
    bool apart;
  } kCases[] = {
      {{{20, 100}}, true},
      {{{210, 300}, {110, 200}}, true},  // Ranges that only touch share no byte.
      {{{150, 160}, {50, 50}, {110, 111}}, true},
      {{{250, 260}, {15, 16}}, false},  // In the overlap that the earlier stream's two ranges make.
      {{{300, 400}, {205, 206}}, false},
      {{{30, 40}, {109, 111}, {380, 390}}, false},
      {{{0, 400}}, false},
  };
  const auto bytes = [&](const Ranges& ranges) {
    std::vector<Scheduler::ByteRange> touches;
    for (const auto& [first, end] : ranges) touches.push_back({memory.data() + first, memory.data() + end});
    return touches;
  };
  constexpr std::array<uint32_t, 1> kWords{1};
  for (const auto& c : kCases) {
    gpu::FaultList faults;
    gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
    Scheduler scheduler(faults);
    HoldingProcessor holding(gpu), later(gpu);
    scheduler.enqueue(holding, gpu::Engine::Graphics, kWords, bytes(earlier));
    scheduler.enqueue(later, gpu::Engine::Graphics, kWords, bytes(c.later));
    std::optional<Scheduler::Claim> claim = scheduler.claimLast();
    EXPECT_EQ(claim.has_value(), c.apart) << ::testing::PrintToString(c.later);
    if (claim) {
      claim->run();
      EXPECT_TRUE(scheduler.finish(*claim));
    }
    scheduler.run();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
  }
}

/// Waits in its first run; then takes its words.
class WaitingProcessor final : public gpu::CommandProcessor {
 public:
  explicit WaitingProcessor(gpu::Gpu& gpu) : CommandProcessor(gpu) {}

  bool ready = false;
  std::vector<uint32_t> taken;

 private:
  size_t runStream(std::span<const uint32_t> stream, size_t position) override {
    if (!ready) return position;
    taken.assign(stream.begin(), stream.end());
    return stream.size();
  }
};

/// A stream that borrows its caller's words runs from them, and one that has not ended by `keepBorrowed` runs later
/// from what they were then, whatever the caller writes there meanwhile.
TEST(StreamsApart, ABorrowedStreamThatWaitsKeepsTheWordsThatItWasGiven) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  Scheduler scheduler(faults);
  WaitingProcessor waiting(gpu);
  std::vector<uint32_t> buffer{1, 2, 3};
  scheduler.enqueue(waiting, gpu::Engine::Graphics, buffer, std::nullopt, Scheduler::Words::Borrowed);
  scheduler.run();
  ASSERT_EQ(scheduler.pendingCount(), 1u);
  scheduler.keepBorrowed();
  std::ranges::fill(buffer, 9u);
  waiting.ready = true;
  scheduler.run();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_EQ(waiting.taken, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(faults.count(), 0u);
}

/// A claimed stream's own fence is known to pass with its end, before that end is seen to, only when no stream that
/// the fence waits for is left: here an earlier stream of its processor shares bytes with another's, which waits.
TEST(StreamsApart, AClaimedStreamsFencePassesOnItsEndUnlessAStreamThatItFollowsWaits) {
  gpu::FaultList faults;
  gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
  Scheduler scheduler(faults);
  std::array<std::byte, 300> memory{};
  const auto bytes = [&](size_t first, size_t end) {
    return std::vector<Scheduler::ByteRange>{{memory.data() + first, memory.data() + end}};
  };
  constexpr std::array<uint32_t, 1> kWords{1};
  WaitingProcessor other(gpu);
  HoldingProcessor asker(gpu);
  scheduler.enqueue(other, gpu::Engine::Graphics, kWords, bytes(0, 100));
  scheduler.enqueue(asker, gpu::Engine::Graphics, kWords, bytes(50, 150));
  scheduler.run();
  const uint64_t fence = scheduler.enqueue(asker, gpu::Engine::Graphics, kWords, bytes(200, 300));
  std::optional<Scheduler::Claim> claim = scheduler.claimLast();
  ASSERT_TRUE(claim);
  EXPECT_FALSE(claim->passesOnEnd());
  EXPECT_TRUE(claim->run());
  EXPECT_TRUE(scheduler.finish(*claim));
  EXPECT_FALSE(scheduler.hasPassed(fence, &asker));
  other.ready = true;
  scheduler.run();
  EXPECT_TRUE(scheduler.hasPassed(fence, &asker));

  const uint64_t alone = scheduler.enqueue(asker, gpu::Engine::Graphics, kWords, bytes(0, 300));
  claim = scheduler.claimLast();
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->passesOnEnd());
  EXPECT_FALSE(scheduler.hasPassed(alone, &asker));
  EXPECT_TRUE(claim->run());
  EXPECT_TRUE(scheduler.finish(*claim));
  EXPECT_TRUE(scheduler.hasPassed(alone, &asker));
  EXPECT_EQ(faults.count(), 0u);
}

/// Two processors' streams that read the same bytes run at once, in either order, but the later one's fence still
/// waits for the earlier stream: memory that the processor writes once the fence has passed is read by neither any
/// more. Where either of them writes a byte that the other touches, the later one waits its turn.
TEST(StreamsApart, StreamsThatOnlyReadTheSameBytesRunAtOnceWhileTheLatersFenceWaitsForTheEarlier) {
  const struct {
    bool earlierWrites, laterWrites, apart;
  } kCases[] = {{false, false, true}, {false, true, false}, {true, false, false}};
  std::array<std::byte, 200> memory{};
  const auto bytes = [&](size_t first, size_t end, bool written) {
    return std::vector<Scheduler::ByteRange>{
        {.first = memory.data() + first, .end = memory.data() + end, .written = written}};
  };
  constexpr std::array<uint32_t, 2> kWords{1, 2};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "earlier writes " << c.earlierWrites << ", later writes " << c.laterWrites);
    gpu::FaultList faults;
    gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
    Scheduler scheduler(faults);
    WaitingProcessor earlier(gpu);
    HoldingProcessor later(gpu);
    const uint64_t first = scheduler.enqueue(earlier, gpu::Engine::Graphics, kWords, bytes(0, 100, c.earlierWrites));
    scheduler.run();
    const uint64_t fence = scheduler.enqueue(later, gpu::Engine::Graphics, kWords, bytes(50, 150, c.laterWrites));
    std::optional<Scheduler::Claim> claim = scheduler.claimLast();
    ASSERT_EQ(claim.has_value(), c.apart);
    if (claim) {
      EXPECT_FALSE(claim->passesOnEnd());
      EXPECT_TRUE(claim->run());
      EXPECT_TRUE(scheduler.finish(*claim));
      EXPECT_EQ(gpu.counters().draws, kWords.size()) << "the later stream ran while the earlier one waited";
    }
    EXPECT_FALSE(scheduler.hasPassed(fence, &later));
    earlier.ready = true;
    scheduler.run();
    EXPECT_TRUE(scheduler.hasPassed(first, &earlier));
    EXPECT_TRUE(scheduler.hasPassed(fence, &later));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(gpu.counters().draws, kWords.size());
    EXPECT_EQ(faults.count(), 0u);
  }
}

/// A wait that must see a fence pass gives up only the streams that the fence waits for. Another processor's stream
/// that waits on bytes of its own stays, runs once it may, and costs no fault; one that shares a byte with the
/// asker's stream, or a wait for a fence that is not the asker's own, gives it up as before.
TEST(StreamsApart, AWaitForAFenceDropsOnlyTheStreamsThatItWaitsFor) {
  const struct {
    size_t askerFirst;
    bool askedByOwner;
    bool dropped;
  } kCases[] = {
      {100, true, false},
      {50, true, true},    // The asker's stream follows the waiting one.
      {100, false, true},  // Asked by no processor: every stream up to the fence counts.
  };
  std::array<std::byte, 200> memory{};
  const auto bytes = [&](size_t first, size_t end) {
    return std::vector<Scheduler::ByteRange>{{memory.data() + first, memory.data() + end}};
  };
  constexpr std::array<uint32_t, 2> kWords{1, 2};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.askerFirst << (c.askedByOwner ? " asked by its owner" : " asked by none"));
    gpu::FaultList faults;
    gpu::Gpu gpu({.chipFamily = 19, .workers = 1}, faults);
    Scheduler scheduler(faults);
    WaitingProcessor waiting(gpu);
    HoldingProcessor asker(gpu);
    scheduler.enqueue(waiting, gpu::Engine::Graphics, kWords, bytes(0, 100));
    const uint64_t fence = scheduler.enqueue(asker, gpu::Engine::Graphics, kWords, bytes(c.askerFirst, 200));
    scheduler.runThrough(fence, c.askedByOwner ? &asker : nullptr);
    EXPECT_TRUE(scheduler.hasPassed(fence, &asker));
    EXPECT_EQ(faults.count(), c.dropped ? 1u : 0u);
    EXPECT_EQ(scheduler.pendingCount(), c.dropped ? 0u : 1u);
    EXPECT_EQ(scheduler.passedFence(), c.dropped ? fence : 0u);
    waiting.ready = true;
    scheduler.run();
    EXPECT_EQ(scheduler.passedFence(), fence);
    EXPECT_EQ(waiting.taken.size(), c.dropped ? 0u : kWords.size()) << "the waiting stream's work";
  }
}

}  // namespace
}  // namespace vek::kernel
