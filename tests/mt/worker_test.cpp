// The worker's life beside the application's threads: presents that wait for it, contexts that move between threads or
// go while their calls wait, and the behaviours that profiles ask of the queue.

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/spin_pause.h"
#include "context/dispatch/thunks.h"
#include "mt/present.h"
#include "mt/queue_fixture.h"
#include "mt/ring.h"
#include "mt/running_queues.h"
#include "mt/worker.h"
#include "platform/clock.h"
#include "support/allocation_count.h"
#include "wp/surface/surface.h"
#include "wp/surface/surface_binding.h"

namespace vek::test {

using context::ContextRoot;
using context::Entries;
using gl::DriverContext;
using mt::MtProfileFlag;

namespace {

using enum context::Slot;
using namespace std::chrono_literals;

/// A layer whose glFlush holds the worker until the test lets it go.
class Gate {
 public:
  void pushOn(DriverContext& context) {
    gate_ = this;
    mt::QueueKickWorker(*context.queue);
    context::DispatchTemplate pairs;
    pairs.set<Flush>(&Hold);
    context.dispatch.push(*context.dispatch.createTable(pairs), context::DispatchZone::Upper);
  }
  void waitUntilHeld() const {
    while (!held_) std::this_thread::yield();
  }
  /// Opens the gate from another thread after a while, and notes when.
  std::jthread openLater() {
    return std::jthread([this] {
      std::this_thread::sleep_for(30ms);
      opened_ = true;
      open_ = true;
    });
  }
  bool opened() const { return opened_; }

 private:
  static void Hold() {
    gate_->held_ = true;
    while (!gate_->open_) std::this_thread::yield();
  }

  static inline Gate* gate_ = nullptr;
  std::atomic<bool> held_ = false, open_ = false, opened_ = false;
};

class PresentWait : public QueueTest, public testing::WithParamInterface<uint32_t> {};

// The application reads its window as soon as a swap returns, so no present stays queued, whatever lag is asked for.
TEST_P(PresentWait, ReturnsOnceTheWorkerHasShownTheFrame) {
  config::CurrentSettings.MtFrameLag = GetParam();
  DriverContext& context = queued();
  const std::unique_ptr<wp::wpSurface> surface = wp::CreatePbufferSurface(context::VisualRecord{}, *device, {});
  Gate gate;
  gate.pushOn(context);
  Gl<Flush>();
  gate.waitUntilHeld();

  // Calls that fit their segment neither wait nor allocate.
  const uint64_t allocations = AllocationCount();
  for (int i = 0; i < 1000; ++i) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  EXPECT_EQ(AllocationCount(), allocations);

  {
    const std::jthread opener = gate.openLater();
    wp::SwapCurrentSurface(*surface);
    EXPECT_TRUE(gate.opened()) << "the present waits for the worker";
  }
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    if (frame > 1) wp::SwapCurrentSurface(*surface);
    EXPECT_EQ(QueueOf(context).shared.framesPresented.load(), frame);
    EXPECT_EQ(QueueOf(context).writer.framesQueued.load(), frame);
  }
}

INSTANTIATE_TEST_SUITE_P(Lags, PresentWait, testing::Values(0u, 2u));

using PresentPlace = QueueTest;

// A swap with nothing pending, as after glFinish, shows its frame on the calling thread: the worker has run the frame's
// commands already, and a hand-over would only add its wake and its turn. With commands pending, the worker shows the
// frame after them. Either way the frame counts.
TEST_F(PresentPlace, IsTheCallingThreadOnlyWhileNothingIsPending) {
  DriverContext& context = queued();
  const std::unique_ptr<wp::wpSurface> surface = wp::CreatePbufferSurface(context::VisualRecord{}, *device, {});
  static std::atomic<uint32_t> presenter = 0;
  constexpr mt::PresentStep kNotePresenter = [](DriverContext&, wp::wpSurface&) {
    presenter = platform::CurrentThreadId();
  };
  const struct {
    const char* before;
    bool pending;
  } kCases[] = {{"a drain", false}, {"a queued call", true}, {"a drain again", false}};
  uint32_t frames = 0;
  for (const auto& c : kCases) {
    Drain(context);
    if (c.pending) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    mt::QueuePresent(context, *surface, kNotePresenter);
    ++frames;
    EXPECT_EQ(presenter.load() == platform::CurrentThreadId(), !c.pending) << "after " << c.before;
    EXPECT_EQ(QueueOf(context).shared.framesPresented.load(), frames) << "after " << c.before;
    EXPECT_EQ(QueueOf(context).writer.framesQueued.load(), frames) << "after " << c.before;
  }
}

using Lifecycle = QueueTest;

TEST_F(Lifecycle, AContextThatGoesRunsWhatItQueuedFirst) {
  ContextRoot& root = create();
  Use(root);
  DriverContext& context = *root.driver;
  Recorder* recorder = nullptr;
  Gate gate;
  {
    recorder = &Recorder::PushOn(context);
    gate.pushOn(context);
    Gl<Flush>();
    gate.waitUntilHeld();
    for (int i = 0; i < 3000; ++i) Gl<Vertex2i>(i, -i);
    const std::jthread opener = gate.openLater();
    destroy(root);
  }
  ASSERT_EQ(recorder->calls.size(), 3000u);
  RecordedCall last{Vertex2i, {}};
  AppendBytes(last.bytes, GLint{2999}), AppendBytes(last.bytes, GLint{-2999});
  EXPECT_EQ(recorder->calls.back(), last);
}

/// The writer's first pass through a fresh ring would take a page fault every few kilobytes of packets. Making the ring
/// present is the worker's own running: a writer that waits for it meanwhile has had no other thread on its processor,
/// and keeps its worker there.
TEST_F(Lifecycle, AStartedWorkerHasMadeItsWholeRingPresent) {
  if (!platform::Pages(platform::kPageSize).populate()) GTEST_SKIP() << "this system cannot populate pages";
  DriverContext& context = queued();
  // The worker makes the ring present once it has run its first batch, which the second comes after.
  for (int batch = 0; batch < 2; ++batch) {
    Gl<Color3f>(1, 0, 0);
    Drain(context);
  }
  const platform::Pages& ring = QueueOf(context).ring;
  ASSERT_TRUE(ring);
  std::vector<unsigned char> present((ring.size() + platform::kPageSize - 1) / platform::kPageSize);
  ASSERT_EQ(mincore(ring.data(), ring.size(), present.data()), 0);
  EXPECT_EQ(std::count_if(present.begin(), present.end(), [](unsigned char page) { return (page & 1) == 0; }), 0)
      << "of " << present.size() << " pages";
  // What making as many fresh pages present takes here, at best of five: the worker's may be a few times faster.
  std::chrono::duration<double> fastest = 1h;
  for (int round = 0; round < 5; ++round) {
    platform::Pages pages(ring.size());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pages.populate());
    fastest = std::min<std::chrono::duration<double>>(fastest, std::chrono::steady_clock::now() - start);
  }
  const double counted = static_cast<double>(QueueOf(context).reader.runningTime.load()) /
                         static_cast<double>(platform::GetPerformanceFrequency());
  EXPECT_GE(counted, fastest.count() / 8) << "the worker's running leaves out the making present";
}

class AnotherThread : public QueueTest, public testing::WithParamInterface<bool> {};

TEST_P(AnotherThread, TakesTheContextOverWithOrWithoutTheQueue) {
  const bool givesUp = GetParam();
  ContextRoot& root = create();
  DriverContext& context = *root.driver;
  if (givesUp) QueueOf(context).profile.set(MtProfileFlag::GiveUpOnAnotherThread);
  Use(root);
  ASSERT_TRUE(mt::QueueRuns(context));
  Gl<NewList>(1, GL_COMPILE);
  Gl<Color3f>(0.25f, 0.5f, 0.75f);
  ASSERT_TRUE(wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr));

  std::thread([&] {
    Use(root);
    EXPECT_EQ(mt::QueueRuns(context), !givesUp);
    EXPECT_EQ(&context.dispatch.frontEntries() == &context.dispatch.currentEntries(), givesUp);
    Gl<EndList>();
    Gl<CallList>(1);
    GLfloat color[4] = {};
    Gl<GetFloatv>(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0], 0.25f);
    EXPECT_EQ(color[2], 0.75f);
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
}

INSTANTIATE_TEST_SUITE_P(GivingUp, AnotherThread, testing::Bool(),
                         [](const auto& info) { return info.param ? "GivesUp" : "KeepsTheQueue"; });

class GroupDeletes : public QueueTest, public testing::WithParamInterface<bool> {};

// Another thread's context of the group deletes a texture whose bind still waits here, queued behind a held call. The
// delete waits until the bind has run, whether the deleting context queues its own calls or not, and the texture that
// this context binds is the one that it had: it lives on here with its texels, while its name is gone.
TEST_P(GroupDeletes, WaitForTheBindsThatOtherContextsQueuedBefore) {
  const bool deleterQueues = GetParam();
  ContextRoot& binder = Use(create());
  GLuint texture = 0;
  Gl<GenTextures>(1, &texture);
  Gl<BindTexture>(GL_TEXTURE_2D, texture);
  const uint32_t texels[4] = {};
  Gl<TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  Gl<BindTexture>(GL_TEXTURE_2D, 0);
  config::CurrentSettings.MtForceEnable = deleterQueues;
  ContextRoot& deleter = create();
  ASSERT_TRUE(wp::ShareListsCore(deleter, binder));

  std::atomic<bool> current = false, deleting = false;
  Gate gate;
  bool openedBeforeTheDelete = false;
  std::thread other([&] {
    Use(deleter);
    EXPECT_EQ(mt::QueueRuns(*deleter.driver), deleterQueues);
    current = true;
    current.notify_one();
    deleting.wait(false);
    Gl<DeleteTextures>(1, &texture);
    openedBeforeTheDelete = gate.opened();
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  });
  current.wait(false);
  gate.pushOn(*binder.driver);
  Gl<Flush>();
  gate.waitUntilHeld();
  Gl<BindTexture>(GL_TEXTURE_2D, texture);
  const std::jthread opener = gate.openLater();
  deleting = true;
  deleting.notify_one();
  other.join();

  EXPECT_TRUE(openedBeforeTheDelete) << "the delete came before the bind that was queued first";
  GLint width = 0;
  Gl<GetTexLevelParameteriv>(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 2) << "a new texture took the name";
  EXPECT_FALSE(Gl<IsTexture>(texture));
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Deleters, GroupDeletes, testing::Bool(),
                         [](const auto& info) { return info.param ? "Queued" : "Unqueued"; });

TEST_F(Lifecycle, AnExtensionAddressReachesTheEntriesOfWhicheverContextIsCurrent) {
  DriverContext& first = queued();
  Recorder& queuedCalls = Recorder::PushOn(first);
  config::CurrentSettings.MtForceEnable = false;
  ContextRoot& secondRoot = create();
  const auto calls = [](const Entries& thunks) {
    context::TypedEntry<BlendColor>(thunks[context::SlotIndex(BlendColor)])(0.5f, 0.25f, 0, 1);
  };
  for (const Entries* thunks : {&context::ThreadSlotThunks(), &context::WindowContextThunks()}) calls(*thunks);
  Use(secondRoot);
  Recorder& directCalls = Recorder::PushOn(*secondRoot.driver);
  for (const Entries* thunks : {&context::ThreadSlotThunks(), &context::WindowContextThunks()}) calls(*thunks);

  ASSERT_EQ(queuedCalls.calls.size(), 2u) << "drained when the first context was let go";
  EXPECT_NE(queuedCalls.threads[0], platform::CurrentThreadId());
  ASSERT_EQ(directCalls.calls.size(), 2u);
  EXPECT_EQ(directCalls.threads[1], platform::CurrentThreadId());
  EXPECT_EQ(directCalls.calls[0], queuedCalls.calls[1]);
}

using ProfileLayers = QueueTest;

TEST_F(ProfileLayers, ErrorsWaitForADrainAndFinishDoesNothing) {
  config::CurrentSettings.MtForceEnable = false;
  ContextRoot& root = create();
  mt::AllowQueueForProfile(QueueOf(*root.driver), MtProfileFlag::ErrorWhenDrained | MtProfileFlag::NoOpFinish);
  Use(root);
  ASSERT_TRUE(mt::QueueRuns(*root.driver));
  Gl<Enable>(GL_TEXTURE_2D + 1);
  EXPECT_EQ(Gl<GetError>(), GLenum{GL_NO_ERROR}) << "nothing is drained";
  Gl<Finish>();
  EXPECT_FALSE(QueueOf(*root.driver).writer.drained.load()) << "glFinish does nothing";
  EXPECT_FALSE(Gl<IsEnabled>(GL_BLEND));
  EXPECT_EQ(Gl<GetError>(), GLenum{GL_INVALID_ENUM});
  EXPECT_EQ(Gl<GetError>(), GLenum{GL_NO_ERROR});
  EXPECT_FALSE(QueueOf(*root.driver).workEvent) << "the profile's worker spins";
}

// Without the events each side sleeps on the queue's own words: the writer for space and for a drain, the worker for
// work, and whoever changes what the other waits for wakes it.
TEST_F(ProfileLayers, WaitsWithoutEventsSleepAndAreWoken) {
  config::CurrentSettings.MtForceEnable = false;
  config::CurrentSettings.MtSegmentSize = 4096;
  config::CurrentSettings.MtSegmentPairs = 1;
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  mt::AllowQueueForProfile(queue, {});
  Use(root);
  ASSERT_TRUE(mt::QueueRuns(*root.driver));
  ASSERT_FALSE(queue.workEvent || queue.spaceEvent);

  Gate forSpace;
  forSpace.pushOn(*root.driver);
  Gl<Flush>();
  forSpace.waitUntilHeld();
  {
    const std::jthread opener = forSpace.openLater();
    // Far more than the two segments hold, while the worker is held in the first.
    for (int i = 0; i < 2000; ++i) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    EXPECT_TRUE(forSpace.opened()) << "the writer waits for space";
  }

  while (!queue.writer.workerWaiting.load() && !queue.writer.workerSleepsUntilCalled.load())
    std::this_thread::sleep_for(1ms);
  Gate forDrain;
  forDrain.pushOn(*root.driver);
  Gl<Flush>();
  forDrain.waitUntilHeld();
  {
    const std::jthread opener = forDrain.openLater();
    Gl<Color4f>(1, 1, 1, 1);
    mt::QueueKickWorker(queue);
    EXPECT_TRUE(forDrain.opened()) << "the drain waits for the worker";
  }
  EXPECT_EQ(queue.reader.read.load(), queue.writer.write);
  EXPECT_EQ(queue.reader.packetsRun.load(), queue.shared.packetsPublished.load());
}

struct DrainCase {
  const char* name;
  /// Calls queued behind the held worker: the second row fills more than two small segments, which the worker leaves
  /// while the drain sleeps.
  int calls;
};

class Drains : public QueueTest, public testing::WithParamInterface<DrainCase> {};

// While the drain sleeps, the worker ends a batch short of the drain's packet, or leaves segments for the next: the
// drain sleeps on, and the batch that runs its packet wakes it, once.
TEST_P(Drains, SleepsThroughTheBatchesBeforeItsPacket) {
  config::CurrentSettings.MtSegmentSize = 4096;
  config::CurrentSettings.MtSegmentPairs = 4;
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  Use(root);
  ASSERT_TRUE(mt::QueueRuns(*root.driver));
  Gate gate;
  gate.pushOn(*root.driver);
  Gl<Flush>();
  gate.waitUntilHeld();
  for (int i = 0; i < GetParam().calls; ++i) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  const uint32_t wakes = queue.reader.progress.load();
  {
    const std::jthread opener = gate.openLater();
    mt::QueueKickWorker(queue);
    EXPECT_TRUE(gate.opened());
  }
  EXPECT_EQ(queue.reader.packetsRun.load(), queue.shared.packetsPublished.load());
  EXPECT_EQ(queue.reader.progress.load() - wakes, 1u) << "the drain was woken before the worker reached its packet";
}

/// A layer whose glColor4f notes where the worker runs it: the processor, and how many processors it may use.
class PlaceNote {
 public:
  void pushOn(DriverContext& context) {
    mt::QueueKickWorker(*context.queue);
    context::DispatchTemplate pairs;
    pairs.set<Color4f>(&Note);
    context.dispatch.push(*context.dispatch.createTable(pairs), context::DispatchZone::Upper);
  }
  static inline std::atomic<uint32_t> processor = platform::kNoProcessor;
  static inline std::atomic<int> allowed = 0;
  /// The system's number of the thread that ran the call.
  static inline std::atomic<pid_t> thread = 0;

 private:
  static void Note(float, float, float, float) {
    processor = platform::CurrentProcessorNumber();
    thread = static_cast<pid_t>(syscall(SYS_gettid));
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    allowed = CPU_COUNT(&set);
  }
};

int ProcessorsOfThisThread() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return CPU_COUNT(&set);
}

/// Writes `frames` frames of two packets, `pause` apart, each ended by a wait for the worker. Brief frames go on while
/// the writer leaves its worker unkept after other work on its processor, which a busy machine may give it.
void WriteFrames(mt::MtQueue& queue, std::chrono::microseconds pause, int frames = 4) {
  for (int i = 0; i < frames || (pause == 0us && queue.writer.waitsUnkept != 0 && i < 100); ++i) {
    Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    std::this_thread::sleep_for(pause);
    Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    mt::QueueKickWorker(queue);
  }
}

/// Brief frames, one at a time and a hundred at most, until the worker ran the last where it is kept. A writer that the
/// system moved to another processor in its last frame may have found the worker still running on the one it left, and
/// one that the system held up past a brief frame's length lets its worker go until its next brief frame.
void WriteUntilKept(mt::MtQueue& queue) {
  const auto ranWhereKept = [&] {
    const uint32_t kept = queue.writer.workerKeptOn.load();
    return kept != platform::kNoProcessor && PlaceNote::processor.load() == kept;
  };
  for (int more = 0; more < 100 && !ranWhereKept(); ++more) WriteFrames(queue, 0us, 1);
}

/// While it lives, the calling thread, and every thread that it starts, runs on one processor.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (!CPU_ISSET(processor, &all_)) continue;
      CPU_SET(processor, &one);
      break;
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;
  ~OnOneProcessor() { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
};

/// Lets the calling thread run on `processors` alone.
void RunOn(const std::vector<uint32_t>& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const uint32_t processor : processors) CPU_SET(processor, &set);
  sched_setaffinity(0, sizeof set, &set);
}

class WorkerPlaces : public QueueTest {
 protected:
  /// Makes `root` current on this thread, with its worker noting where it runs each glColor4f. False where the
  /// context's calls do not go through a running worker.
  static bool UseNoted(ContextRoot& root) {
    Use(root);
    if (!mt::QueueRuns(*root.driver)) return false;
    PlaceNote().pushOn(*root.driver);
    return true;
  }

  /// A writer on `processor` alone, which keeps its worker there with its context current for as long as it lives.
  class KeepingWriter {
   public:
    KeepingWriter(ContextRoot& root, uint32_t processor)
        : queue_(QueueOf(*root.driver)), thread_([this, &root, processor] {
            RunOn({processor});
            if (!UseNoted(root)) {
              ADD_FAILURE() << "the context's calls do not go through a running worker";
              settled_ = true;
              settled_.notify_one();
              return;
            }
            WriteFrames(queue_, 0us);
            WriteUntilKept(queue_);
            // Kept by its own claim of the processor once its last wait is over: a wait that the machine's other work
            // holds up lets the worker go at its end.
            for (int frame = 0;
                 frame < 200 && (queue_.writer.workerKeptOn.load() != processor || queue_.writer.keptFor == 0); ++frame)
              WriteFrames(queue_, 0us, 1);
            settled_ = true;
            settled_.notify_one();
            done_.wait(false);
            wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
          }) {
      settled_.wait(false);
    }
    KeepingWriter(const KeepingWriter&) = delete;
    KeepingWriter& operator=(const KeepingWriter&) = delete;
    ~KeepingWriter() {
      done_ = true;
      done_.notify_one();
    }
    const mt::MtQueue& queue() const { return queue_; }

   private:
    mt::MtQueue& queue_;
    std::atomic<bool> done_ = false, settled_ = false;
    std::jthread thread_;
  };
};

// A writer that waits for the worker soon after it began to write has the worker run on its own processor, and only
// there; one that writes for longer lets it run on every processor again.
TEST_F(WorkerPlaces, FollowHowLongTheWriterWritesBeforeItWaits) {
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  ASSERT_TRUE(UseNoted(root));
  const struct {
    const char* writing;
    std::chrono::microseconds pause;
    bool kept;
  } kFrames[] = {{"brief", 0us, true}, {"long", 3000us, false}, {"brief again", 0us, true}};
  for (const auto& frame : kFrames) {
    // Each wait after the first places the worker by the writing since the one before. The worker may still be woken
    // at the packets of the frame that follows a new place, and sleeps through those of the next until it is called.
    WriteFrames(queue, frame.pause);
    if (frame.kept) WriteUntilKept(queue);
    const uint32_t kept = queue.writer.workerKeptOn.load();
    if (frame.kept) {
      ASSERT_NE(kept, platform::kNoProcessor) << frame.writing;
      EXPECT_EQ(PlaceNote::processor.load(), kept) << frame.writing;
      EXPECT_EQ(PlaceNote::allowed.load(), 1) << frame.writing;
    } else {
      EXPECT_EQ(kept, platform::kNoProcessor) << frame.writing;
      EXPECT_EQ(PlaceNote::allowed.load(), ProcessorsOfThisThread()) << frame.writing;
    }
  }
}

// A writer that kept its worker on its processor and ended leaves it to the next writer, which keeps it on its own.
TEST_F(WorkerPlaces, FollowTheWriterThatTakesTheContextOver) {
  if (ProcessorsOfThisThread() < 3) GTEST_SKIP() << "needs three processors";
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  std::thread([&] {
    ASSERT_TRUE(UseNoted(root));
    WriteFrames(queue, 0us);
    WriteUntilKept(queue);
    EXPECT_NE(queue.writer.workerKeptOn.load(), platform::kNoProcessor);
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
  std::thread([&] {
    const OnOneProcessor pinned;
    const uint32_t own = platform::CurrentProcessorNumber();
    Use(root);
    for (int i = 0; i < 20; ++i) WriteFrames(queue, 0us, 1);
    WriteUntilKept(queue);
    EXPECT_EQ(queue.writer.workerKeptOn.load(), own);
    EXPECT_EQ(PlaceNote::processor.load(), own);
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
}

// Two writers that the system put on one processor keep their workers on processors of their own, once there is a
// second for them: on one, each pair would take turns with the other there for as long as both draw, since neither a
// kept worker nor a writer that only yields to it is moved. With no other processor, the second shares the first's; one
// that the system keeps putting back settles.
TEST_F(WorkerPlaces, OfTwoWritersOnOneProcessorGoToProcessorsOfTheirOwn) {
  const std::vector<uint32_t> own = platform::ProcessorsOfCurrentThread();
  if (own.size() < 2) GTEST_SKIP() << "needs two processors";
  // The last two, away from the first, which the tests that run beside this one pin their threads to.
  const uint32_t first = own[own.size() - 1], second = own[own.size() - 2];
  ContextRoot& rootB = create();
  mt::MtQueue& queueB = QueueOf(*rootB.driver);
  const KeepingWriter writerA(create(), first);
  constexpr int kBlocks = 20;
  int counted = 0;
  std::thread([&] {
    RunOn({first});
    ASSERT_TRUE(UseNoted(rootB));
    WriteFrames(queueB, 0us);
    WriteUntilKept(queueB);
    EXPECT_EQ(queueB.writer.workerKeptOn.load(), first) << "with no other processor, the writers share the one";
    // A wait with a second processor moves the writer there, or finds it there; the system may move it again at any
    // time after, and a busy machine may have the writer let its worker go for a few waits.
    RunOn({first, second});
    bool keptOnSecond = false;
    for (int frame = 0; frame < 100 && !keptOnSecond; ++frame) {
      WriteFrames(queueB, 0us, 1);
      keptOnSecond = queueB.writer.workerKeptOn.load() == second;
    }
    EXPECT_TRUE(keptOnSecond);
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    EXPECT_EQ(CPU_COUNT(&set), 2) << "the writer was moved, not narrowed";
    // Put back on the other writer's processor time after time, as the system does where writers outnumber the
    // processors, it moves back to its own a few times, then settles where it is put and shares that processor. Each
    // block of puts starts after a rest, so that the writer starts afresh. A put that the machine held up for several
    // milliseconds looks to the writer like a rest of its own, after which it may move at once: a block with one is
    // tried again. A block whose puts all went on briskly and in which the writer moved back too often or never
    // settled is a fault, however busy the machine is.
    constexpr int kPuts = 200;
    const int64_t kHeldUp = platform::GetPerformanceFrequency() / 200;
    for (int block = 0; block < kBlocks && counted == 0; ++block) {
      std::this_thread::sleep_for(20ms);
      const uint32_t movesBefore = mt::MovesOfCurrentWriter().count;
      bool brisk = true;
      for (int put = 0; put < kPuts && brisk; ++put) {
        const int64_t lastEnd = mt::MovesOfCurrentWriter().lastWaitEnd;
        RunOn({first});
        RunOn({first, second});
        WriteFrames(queueB, 0us, 1);
        brisk = put == 0 || mt::MovesOfCurrentWriter().lastWaitEnd - lastEnd < kHeldUp;
      }
      if (!brisk) continue;
      ++counted;
      const uint32_t moves = mt::MovesOfCurrentWriter().count - movesBefore;
      EXPECT_LE(moves, 8u) << "of " << kPuts << " times that the system put it on the other writer's processor";
      EXPECT_GE(moves, 2u) << "it settled at the first of " << kPuts << " puts on the other writer's processor";
    }
    EXPECT_EQ(ProcessorsOfThisThread(), 2) << "the writer was left narrowed";
    // One that drew nothing for a while was placed as any thread that wakes, not put back: on the other writer's
    // processor then, it goes to its own again at its next wait.
    std::this_thread::sleep_for(20ms);
    RunOn({first});
    RunOn({first, second});
    WriteFrames(queueB, 0us, 1);
    EXPECT_EQ(queueB.writer.workerKeptOn.load(), second) << "the writer stayed settled after a rest";
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
  EXPECT_EQ(writerA.queue().writer.workerKeptOn.load(), first);
  if (counted == 0) GTEST_SKIP() << "the machine held up a put in each of " << kBlocks << " blocks";
}

// A writer that the application pinned to the processor where another writer keeps its worker stays there, since it
// may run nowhere else; one given a set of its own may be moved within it, and has exactly that set again after.
TEST_F(WorkerPlaces, LeaveTheWriterTheProcessorsThatTheApplicationGaveIt) {
  const std::vector<uint32_t> own = platform::ProcessorsOfCurrentThread();
  if (own.size() < 2) GTEST_SKIP() << "needs two processors";
  // The last two, away from the first, which the tests that run beside this one pin their threads to.
  const uint32_t taken = own[own.size() - 1], spare = own[own.size() - 2];
  ContextRoot& rootB = create();
  mt::MtQueue& queueB = QueueOf(*rootB.driver);
  const KeepingWriter writerA(create(), taken);
  std::thread([&] {
    const struct {
      const char* given;
      std::vector<uint32_t> processors;
      bool mayMove;
    } kSets[] = {{"pinned to the taken processor", {taken}, false}, {"two of its own", {taken, spare}, true}};
    ASSERT_TRUE(UseNoted(rootB));
    for (const auto& c : kSets) {
      RunOn(c.processors);
      cpu_set_t given;
      sched_getaffinity(0, sizeof given, &given);
      const uint32_t movesBefore = mt::MovesOfCurrentWriter().count;
      WriteFrames(queueB, 0us);
      for (int frame = 0; frame < 50; ++frame) WriteFrames(queueB, 0us, 1);
      if (!c.mayMove) {
        EXPECT_EQ(mt::MovesOfCurrentWriter().count, movesBefore) << c.given;
      }
      cpu_set_t now;
      sched_getaffinity(0, sizeof now, &now);
      EXPECT_TRUE(CPU_EQUAL(&now, &given)) << c.given << ": " << CPU_COUNT(&now) << " processors left";
    }
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
  EXPECT_EQ(writerA.queue().writer.workerKeptOn.load(), taken);
}

// The processor on which a writer kept its worker is free for the next writer once the context goes, and once the
// writer's thread ends with the context left uncurrent.
TEST_F(WorkerPlaces, AreFreeForTheNextWriterOnceTheContextOrItsWriterGoes) {
  // No thread of the driver has this number.
  constexpr uint32_t kNextWriter = UINT32_MAX - 1;
  const std::vector<uint32_t> own = platform::ProcessorsOfCurrentThread();
  ASSERT_FALSE(own.empty());
  // Away from the first processor, which the tests that run beside this one pin their threads to.
  const uint32_t spare = own[own.size() > 2 ? own.size() - 3 : 0];
  for (const bool contextGoes : {true, false}) {
    ContextRoot& root = create();
    mt::MtQueue& queue = QueueOf(*root.driver);
    std::atomic<bool> released = false, ended = false;
    std::jthread writer([&] {
      RunOn({spare});
      ASSERT_TRUE(UseNoted(root));
      WriteFrames(queue, 0us);
      WriteUntilKept(queue);
      wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
      released = true;
      released.notify_one();
      ended.wait(false);
    });
    released.wait(false);
    ASSERT_EQ(queue.writer.workerKeptOn.load(), spare);
    EXPECT_FALSE(mt::ClaimProcessor(kNextWriter, spare)) << "the claim went while its writer lived";
    if (contextGoes) destroy(root);
    ended = true;
    ended.notify_one();
    writer.join();
    EXPECT_TRUE(mt::ClaimProcessor(kNextWriter, spare))
        << (contextGoes ? "after the context went" : "after its writer ended");
    mt::GiveBackProcessor(kNextWriter, spare);
    if (!contextGoes) destroy(root);
  }
}

// The loader lets go of a context that a thread left current only after the thread's own destructors ran, and the
// flush of that release may place the worker there: the processor is free for the next writer all the same.
TEST_F(WorkerPlaces, AreFreeForTheNextWriterOnceAThreadEndsWithItsContextCurrent) {
  constexpr uint32_t kNextWriter = UINT32_MAX - 1;
  const std::vector<uint32_t> own = platform::ProcessorsOfCurrentThread();
  ASSERT_FALSE(own.empty());
  ContextRoot& root = create();
  // Written and let go here first, so that the thread's few calls make a brief frame.
  ASSERT_TRUE(UseNoted(root));
  WriteFrames(QueueOf(*root.driver), 0us, 1);
  wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  // A key's destructor runs after those of the thread's thread_local objects, as the loader's does.
  pthread_key_t atEnd{};
  ASSERT_EQ(pthread_key_create(&atEnd, [](void*) { wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr); }), 0);
  std::thread([&] {
    RunOn({own[0]});
    ASSERT_TRUE(UseNoted(root));
    Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    pthread_setspecific(atEnd, &root);
  }).join();
  pthread_key_delete(atEnd);
  EXPECT_TRUE(mt::ClaimProcessor(kNextWriter, own[0])) << "the claim of the release at the thread's end outlived it";
  mt::GiveBackProcessor(kNextWriter, own[0]);
  destroy(root);
}

// The workers of two contexts that one thread draws with in turn run only while it waits, so they share its processor:
// the thread is never moved for them, wherever the system puts it, and while it stays on one processor both workers are
// kept there.
TEST_F(WorkerPlaces, OfOneWritersContextsShareItsProcessor) {
  ContextRoot& rootA = create();
  ContextRoot& rootB = create();
  mt::MtQueue& queueA = QueueOf(*rootA.driver);
  mt::MtQueue& queueB = QueueOf(*rootB.driver);
  std::thread([&] {
    const std::vector<uint32_t> own = platform::ProcessorsOfCurrentThread();
    ASSERT_FALSE(own.empty());
    const auto drawWithBoth = [&] {
      for (ContextRoot* root : {&rootA, &rootB}) {
        ASSERT_TRUE(UseNoted(*root));
        WriteFrames(QueueOf(*root->driver), 0us);
        WriteUntilKept(QueueOf(*root->driver));
      }
    };
    for (int round = 0; round < 3; ++round) drawWithBoth();
    EXPECT_EQ(mt::MovesOfCurrentWriter().count, 0u) << "the writer was moved away from its own contexts' workers";
    const uint32_t spare = own[own.size() > 3 ? own.size() - 4 : 0];
    RunOn({spare});
    drawWithBoth();
    EXPECT_EQ(queueA.writer.workerKeptOn.load(), spare);
    EXPECT_EQ(queueB.writer.workerKeptOn.load(), spare);
    EXPECT_EQ(mt::MovesOfCurrentWriter().count, 0u);
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
  }).join();
}

/// While it lives, every thread of the process may use only the first two processors of the calling thread's, as a
/// user narrowing the process's processors from outside would have it; the threads get their own sets back after.
class ProcessNarrowed {
 public:
  ProcessNarrowed() {
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&narrow_);
    for (int processor = 0, taken = 0; processor < CPU_SETSIZE && taken < 2; ++processor) {
      if (!CPU_ISSET(processor, &all)) continue;
      CPU_SET(processor, &narrow_);
      ++taken;
    }
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const pid_t id = std::stoi(task.path().filename());
      cpu_set_t own;
      if (sched_getaffinity(id, sizeof own, &own) != 0) continue;
      if (sched_setaffinity(id, sizeof narrow_, &narrow_) == 0) threads_.emplace_back(id, own);
    }
  }
  ProcessNarrowed(const ProcessNarrowed&) = delete;
  ProcessNarrowed& operator=(const ProcessNarrowed&) = delete;
  ~ProcessNarrowed() {
    for (const auto& [id, own] : threads_) sched_setaffinity(id, sizeof own, &own);
  }
  int count() const { return CPU_COUNT(&narrow_); }

 private:
  cpu_set_t narrow_;
  std::vector<std::pair<pid_t, cpu_set_t>> threads_;
};

// Once the process may use fewer processors, a worker that is let go runs on those, not on the ones it had when its
// writer started it.
TEST_F(WorkerPlaces, StayWithinTheProcessorsThatTheProcessIsNarrowedTo) {
  if (ProcessorsOfThisThread() < 3) GTEST_SKIP() << "needs three processors";
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  ASSERT_TRUE(UseNoted(root));
  const ProcessNarrowed narrowed;
  WriteFrames(queue, 0us);
  ASSERT_NE(queue.writer.workerKeptOn.load(), platform::kNoProcessor);
  WriteFrames(queue, 3000us);
  ASSERT_EQ(queue.writer.workerKeptOn.load(), platform::kNoProcessor);
  EXPECT_EQ(PlaceNote::allowed.load(), narrowed.count()) << "the worker left the processors of the process";
}

// A writer whose processor had other work in a few waits in a row for the worker kept there lets the worker run where
// the system puts it, and leaves it so for its next few waits, in which the worker sleeps through the packets until it
// is called and the writer sleeps, so that the system may move it; then it keeps the worker once more. Other work in
// one wait alone is most often a thread that the system ran there for a moment, such as another writer on its way to a
// processor of its own, and the worker stays kept.
TEST_F(WorkerPlaces, LetTheWorkerGoOnceTheWritersProcessorHadOtherWorkInSeveralWaitsInARow) {
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  ASSERT_TRUE(UseNoted(root));
  const auto kept = [&] { return queue.writer.workerKeptOn.load() != platform::kNoProcessor; };
  // What a wait held beside the worker's own running, as the writer measures it, whether the worker was kept for it,
  // and whether the writer had let the worker go by its rule.
  struct Wait {
    std::chrono::nanoseconds other;
    bool keptDuring;
    bool letGo;
  };
  // A brief frame, and a wait for the worker that work of another thread on the processor holds up, or none does.
  const auto frame = [&](bool otherWork) {
    Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    const int64_t ranBefore = queue.reader.runningTime.load();
    const int64_t began = platform::ReadPerformanceCounter();
    Wait seen{};
    {
      const mt::WriterWait wait(queue);
      seen.keptDuring = kept();
      seen.letGo = queue.writer.waitsUnkept != 0;
      if (otherWork) {
        for (const auto end = std::chrono::steady_clock::now() + 150us; std::chrono::steady_clock::now() < end;)
          SpinPause();
      }
      mt::AwaitWorker(
          queue, queue.shared.packetsPublished.load(), [&] { return queue.reader.read.load() == queue.writer.write; },
          wait.sleepsAtOnce());
    }
    const int64_t ran = queue.reader.runningTime.load() - ranBefore;
    seen.other = std::chrono::nanoseconds((platform::ReadPerformanceCounter() - began - ran) * 1'000'000'000 /
                                          platform::GetPerformanceFrequency());
    return seen;
  };
  // A wait without the test's other work counts as one with none below 30 us of it; the test's 150 us count as other
  // work up to a millisecond, past which the machine held the wait for as long as a thread that runs for long. A worker
  // that was not kept for a wait though the writer had not let it go followed a frame that the machine made long.
  const auto heldAsMeant = [](const Wait& wait, bool otherWork) {
    if (!wait.keptDuring) return wait.letGo;
    return otherWork ? wait.other < 1ms : wait.other < 30us;
  };
  const struct {
    bool otherWork;
    bool keptAfter;
  } kWaits[] = {{true, true},
                {true, true},
                {false, true},
                {true, true},
                {true, true},
                {true, false},
                // Let go for the next few waits, whatever they hold.
                {false, false},
                {false, false}};
  // The wait that lets the worker go, up to which each wait must have held what the table means for the attempt to
  // count: a busy machine may hold up a wait or move the writer, and the attempt is made again then. An attempt in
  // which every wait held what it should and the worker was not where the table says is a fault, however busy the
  // machine is.
  constexpr size_t kLetGo = 5;
  constexpr int kAttempts = 200;
  int counted = 0;
  for (int attempt = 0; attempt < kAttempts && counted == 0; ++attempt) {
    for (int more = 0; more < 100 && (!kept() || queue.writer.waitsUnkept != 0); ++more) frame(false);
    if (!kept()) continue;
    queue.writer.waitsWithOtherWork = 0;
    bool asMeant = true;
    std::vector<bool> keptAfter;
    for (size_t i = 0; i < std::size(kWaits) && asMeant; ++i) {
      const Wait wait = frame(kWaits[i].otherWork);
      keptAfter.push_back(kept());
      asMeant = i > kLetGo || heldAsMeant(wait, kWaits[i].otherWork);
    }
    if (!asMeant) continue;
    ++counted;
    for (size_t i = 0; i < std::size(kWaits); ++i)
      EXPECT_EQ(keptAfter[i], kWaits[i].keptAfter)
          << "wait " << i << (keptAfter[i] ? " kept" : " let go") << " the worker";
  }
  if (counted == 0) GTEST_SKIP() << "the machine held up a wait in each of " << kAttempts << " attempts";
  bool keptAgain = false;
  for (int i = 0; i < 100 && !keptAgain; ++i) {
    frame(false);
    keptAgain = kept();
  }
  EXPECT_TRUE(keptAgain) << "the worker stayed let go";
}

// In the waits in which it leaves its worker let go, a writer sleeps at once: spinning until a worker beside it is
// done, it would keep the processor that it shares, and the system could not wake it on another. The wait that keeps
// the worker again, and any later one, may spin. The worker sleeps through the packets meanwhile, unless the writer
// wrote for long, which the worker overlaps.
TEST_F(WorkerPlaces, SleepAtOnceOnlyWhileTheWorkerIsLetGo) {
  DriverContext& context = queued();
  mt::MtQueue& queue = QueueOf(context);
  const struct {
    uint32_t waitsUnkept;
    std::chrono::microseconds writing;
    bool sleepsAtOnce;
  } kWaits[] = {{8, 0us, true}, {2, 0us, true}, {8, 1000us, true}, {1, 0us, false}, {0, 0us, false}};
  // Each frame's writing is timed from its first packet after a wait.
  Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  Drain(context);
  for (const auto& wait : kWaits) {
    queue.writer.waitsUnkept = wait.waitsUnkept;
    const auto began = std::chrono::steady_clock::now();
    Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
    std::this_thread::sleep_for(wait.writing);
    EXPECT_EQ(mt::WriterWait(queue).sleepsAtOnce(), wait.sleepsAtOnce) << wait.waitsUnkept << " waits left unkept";
    // A frame that the system held up for long is no brief one.
    if (const bool brief = std::chrono::steady_clock::now() - began < 50us; brief || wait.writing >= 1000us) {
      EXPECT_EQ(queue.writer.workerLetGo.load(), wait.sleepsAtOnce && brief)
          << wait.waitsUnkept << " waits left unkept";
    }
    Drain(context);
  }
}

/// Gives the processor away until `done()`, for a few seconds at most; false when the time ran out.
template <class Done>
bool SleepUntil(Done done) {
  for (const auto end = std::chrono::steady_clock::now() + 5s; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// While it lives, the calling thread runs on a processor other than `processor`, if it may use one.
class AwayFrom {
 public:
  explicit AwayFrom(uint32_t processor) {
    sched_getaffinity(0, sizeof all_, &all_);
    for (int other = 0; other < CPU_SETSIZE; ++other) {
      if (!CPU_ISSET(other, &all_) || static_cast<uint32_t>(other) == processor) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(other, &one);
      moved_ = sched_setaffinity(0, sizeof one, &one) == 0;
      break;
    }
  }
  AwayFrom(const AwayFrom&) = delete;
  AwayFrom& operator=(const AwayFrom&) = delete;
  ~AwayFrom() { sched_setaffinity(0, sizeof all_, &all_); }
  bool moved() const { return moved_; }

 private:
  cpu_set_t all_;
  bool moved_ = false;
};

// While a writer lets its worker go after other work on its processor, the worker sleeps through the packets until the
// writer waits for it, wherever the system wakes it: one woken at each packet would keep up with the writer, whose
// waits would then end before it slept, and the system would never move it.
TEST_F(WorkerPlaces, SleepThroughThePacketsWhileLetGo) {
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  ASSERT_TRUE(UseNoted(root));
  WriteFrames(queue, 3000us);
  ASSERT_EQ(queue.writer.workerKeptOn.load(), platform::kNoProcessor);
  // The worker on a processor of its own, where it would run beside its writer.
  const uint32_t own = PlaceNote::processor.load();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(own, &one);
  ASSERT_EQ(sched_setaffinity(PlaceNote::thread.load(), sizeof one, &one), 0);
  const AwayFrom away(own);
  if (!away.moved()) GTEST_SKIP() << "needs two processors";
  // Called from the writer's processor, the worker wakes at the packets again.
  WriteFrames(queue, 3000us, 1);
  queue.writer.waitsUnkept = 8;
  queue.writer.workerLetGo = true;
  Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  ASSERT_TRUE(SleepUntil([&] { return queue.writer.workerSleepsUntilCalled.load(); }));
  for (int i = 0; i < 10; ++i) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  std::this_thread::sleep_for(20ms);
  EXPECT_LT(queue.reader.packetsRun.load(), queue.shared.packetsPublished.load()) << "the worker ran beside its writer";
  Drain(*root.driver);
}

struct WorkerCall {
  const char* name;
  void (*call)(DriverContext& context);
};

constexpr WorkerCall kWorkerCalls[] = {
    {"Drain", [](DriverContext& context) { mt::QueueKickWorker(*context.queue); }},
    {"FlushWithoutAWindow", [](DriverContext&) { Gl<Flush>(); }},
    {"WaitOfAnotherThread",
     [](DriverContext& context) {
       std::thread([&] {
         const mt::MtQueue none;
         mt::AwaitOtherQueues(none, *context.names);
       }).join();
     }},
    {"SegmentLeft",
     [](DriverContext& context) {
       for (const uint32_t segment = context.queue->writer.segment; context.queue->writer.segment == segment;)
         Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
     }},
};

class WorkerCalls : public QueueTest, public testing::WithParamInterface<std::tuple<WorkerCall, bool>> {};

// With one processor for both, a worker woken at a packet would take the processor from the writer in the midst of its
// packets: it sleeps through them until a drain, a flush, another thread's wait or a change of segment calls it, with
// or without the events, and then runs everything published.
TEST_P(WorkerCalls, RunAWorkerThatSleepsThroughThePacketsOnItsWritersProcessor) {
  const auto [call, events] = GetParam();
  config::CurrentSettings.MtSegmentSize = 4096;
  config::CurrentSettings.MtSegmentPairs = 2;
  const OnOneProcessor pinned;
  ContextRoot& root = create();
  mt::MtQueue& queue = QueueOf(*root.driver);
  if (!events) {
    config::CurrentSettings.MtForceEnable = false;
    mt::AllowQueueForProfile(queue, {});
  }
  Use(root);
  ASSERT_TRUE(mt::QueueRuns(*root.driver));
  Drain(*root.driver);
  const auto asleep = [&] { return queue.writer.workerWaiting.load() || queue.writer.workerSleepsUntilCalled.load(); };
  ASSERT_TRUE(SleepUntil(asleep));

  for (int i = 0; i < 10; ++i) Gl<Color4f>(0.5f, 0.25f, 0.125f, 1);
  ASSERT_TRUE(SleepUntil([&] { return queue.writer.workerSleepsUntilCalled.load(); }));
  const uint64_t published = queue.shared.packetsPublished.load();
  EXPECT_LT(queue.reader.packetsRun.load(), published) << "the worker ran beside its writer";
  call.call(*root.driver);
  EXPECT_TRUE(SleepUntil([&] { return queue.reader.packetsRun.load() >= published; }));
}

INSTANTIATE_TEST_SUITE_P(Calls, WorkerCalls, testing::Combine(testing::ValuesIn(kWorkerCalls), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithEvents" : "WithoutEvents");
                         });

INSTANTIATE_TEST_SUITE_P(Batches, Drains, testing::Values(DrainCase{"OneSegment", 10}, DrainCase{"ThreeSegments", 300}),
                         [](const testing::TestParamInfo<DrainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
