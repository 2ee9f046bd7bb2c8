#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/process.h"
#include "platform/processor.h"
#include "platform/processor_source.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/written_pages.h"

namespace vek::platform {
namespace {

/// Claims every feature, and two logical processors on each of two cores.
struct ScriptedProcessor : ProcessorSource {
  ScriptedProcessor(const char* vendor, uint32_t signature) : signature(signature) { std::memcpy(name, vendor, 12); }

  CpuidRegisters cpuid(uint32_t leaf) const override {
    return leaf == 0 ? CpuidRegisters{1, name[0], name[2], name[1]} : CpuidRegisters{signature, 0, ~0u, ~0u};
  }
  std::vector<uint32_t> coreOfEachProcessor() const override { return {0, 2, 0, 2}; }

  uint32_t name[3];
  uint32_t signature;
};

TEST(Processor, ClassAndFeaturesFollowTheVendor) {
  const struct {
    const char* vendor;
    uint32_t signature, processorClass, features;
  } cases[] = {
      {"GenuineIntel", 0x6F0, 24, 0x7F},    {"GenuineIntel", 0x6A0, 0, 0x7F},     {"QelProcessor", 0x580, 3, 0x3FF},
      {"QelProcessor", 0x200F00, 9, 0x3FF}, {"QelProcessor", 0x300F00, 0, 0x3FF}, {"SomebodyElse", 0x6F0, 0, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << ' ' << c.signature);
    const ProcessorInfo info = DescribeProcessor(ScriptedProcessor(c.vendor, c.signature));
    EXPECT_EQ(info.processorClass, c.processorClass);
    EXPECT_EQ(info.features.bits(), c.features);
    EXPECT_EQ(info.logicalCount, 4u);
    EXPECT_EQ(info.coreCount, 2u);
  }
}

TEST(Processor, TheRealOneHasSse2AndCores) {
  EXPECT_TRUE(Processor().features.all(ProcessorFeature::Sse | ProcessorFeature::Sse2));
  EXPECT_GE(Processor().coreCount, 1u);
  EXPECT_GE(Processor().logicalCount, Processor().coreCount);
}

TEST(Thread, AnEventLetsOneWaitThroughAndTheExitCodeShows) {
  Event go;
  const auto thread = Thread::Start([&] { return go.wait(), 3u; });
  EXPECT_EQ(thread->runState(), ThreadRunState::Running);
  go.set();
  while (thread->runState() == ThreadRunState::Running) Sleep(0);
  EXPECT_EQ(thread->runState(), ThreadRunState::Failed);
  EXPECT_FALSE(go.waitFor({}));
}

// Two threads hand a turn back and forth, so each wait finds its thread asleep or about to sleep as often as not: a
// wake lost between the check and the sleep hangs the exchange.
TEST(Thread, EventsHandATurnBackAndForthWithoutLosingAWake) {
  constexpr int kTurns = 20000;
  Event ping, pong;
  const auto partner = Thread::Start([&] {
    for (int turn = 0; turn < kTurns; ++turn) ping.wait(), pong.set();
    return 0u;
  });
  for (int turn = 0; turn < kTurns; ++turn) {
    ping.set();
    ASSERT_TRUE(pong.waitFor(std::chrono::seconds(30))) << "turn " << turn;
  }
  // Two sets before a wait let one wait through, not two.
  ping.set();
  ping.set();
  EXPECT_TRUE(ping.waitFor({}));
  EXPECT_FALSE(ping.waitFor(std::chrono::milliseconds(1)));
}

/// Sets the processors of thread `id` from another thread, as an application does to one of its threads.
bool SetProcessorsFromOutside(pid_t id, const std::vector<uint32_t>& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const uint32_t processor : processors) CPU_SET(processor, &set);
  bool done = false;
  std::thread([&] { done = sched_setaffinity(id, sizeof set, &set) == 0; }).join();
  return done;
}

// An application that narrows a thread's processors while the driver keeps it on one of them keeps its narrowing: the
// move gives back the thread's own set only while the set is still the move's.
TEST(Thread, AMoveGivesBackTheThreadsOwnProcessorsUnlessTheyWereChangedMeanwhile) {
  const std::vector<uint32_t> own = ProcessorsOfCurrentThread();
  if (own.size() < 3) GTEST_SKIP() << "the thread has fewer than three processors";
  const pid_t self = gettid();
  struct Case {
    const char* what;
    std::vector<uint32_t> narrowedTo;  ///< Empty: nothing changes the set during the move.
  };
  const Case cases[] = {
      {"no change", {}},
      {"narrowed to two, one of them the move's", {own[0], own[2]}},
      {"narrowed away from the move's", {own[2]}},
      {"narrowed to two others", {own[1], own[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const ThreadMove move(own[0]);
      ASSERT_TRUE(move.moved());
      EXPECT_EQ(ProcessorsOfCurrentThread(), std::vector<uint32_t>{own[0]});
      if (!c.narrowedTo.empty()) {
        ASSERT_TRUE(SetProcessorsFromOutside(self, c.narrowedTo));
      }
    }
    EXPECT_EQ(ProcessorsOfCurrentThread(), c.narrowedTo.empty() ? own : c.narrowedTo);
    ASSERT_TRUE(SetProcessorsFromOutside(self, own));
  }
  // A processor outside the thread's set is no move.
  const ThreadMove refused(CPU_SETSIZE);
  EXPECT_FALSE(refused.moved());
  EXPECT_EQ(ProcessorsOfCurrentThread(), own);
}

// A copy of this program removes its own file, as an update that replaces a running program does, and still knows
// its path, by which the settings' profiles and the application behaviours find it.
TEST(Process, TheProgramKeepsItsPathWhenItsFileIsRemoved) {
  constexpr const char* kOwnFile = "VEK_TEST_OWN_FILE";
  if (const char* own = std::getenv(kOwnFile)) {
    ASSERT_EQ(unlink(own), 0);
    std::string expected = own;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(ExecutablePath(), expected);
    return;
  }
  char folder[] = "/tmp/vek-process-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string copy = std::string(folder) + "/copied_tests";
  std::filesystem::copy_file("/proc/self/exe", copy);
  std::string filter = "--gtest_filter=Process.TheProgramKeepsItsPathWhenItsFileIsRemoved";
  std::string variable = std::string(kOwnFile) + "=" + copy;
  char* arguments[] = {copy.data(), filter.data(), nullptr};
  char* environment[] = {variable.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, copy.c_str(), nullptr, nullptr, arguments, environment), 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy failed (above)";
  std::filesystem::remove_all(folder);
}

TEST(Socket, CarriesBytesAndReportsTheEnd) {
  constexpr std::chrono::seconds kPatience{30};
  auto port = static_cast<uint16_t>(20000 + getpid() % 10000);
  Socket listener;
  for (int tries = 0; tries < 100 && !listener; ++tries) listener = Socket::Listen(++port, Socket::Reach::ThisMachine);
  EXPECT_EQ(listener.waitReadable({}), SocketWait::TimedOut);
  EXPECT_FALSE(Socket::Listen(port, Socket::Reach::ThisMachine));

  std::byte bytes[4] = {};
  EXPECT_EQ(Socket::Connect(port).send(std::span(bytes).first(3)), 3u);
  ASSERT_EQ(listener.waitReadable(kPatience), SocketWait::Ready);
  const Socket peer = listener.accept();
  for (const size_t expected : {3u, 0u}) {
    ASSERT_EQ(peer.waitReadable(kPatience), SocketWait::Ready);
    EXPECT_EQ(peer.receive(bytes), expected);
  }
}

TEST(Pages, PopulatingMakesEveryPagePresentAndKeepsWhatWasWritten) {
  constexpr size_t kPages = 64;
  Pages memory(kPages * kPageSize);
  ASSERT_TRUE(memory);
  for (size_t page = 0; page < kPages; page += 3) memory.data()[page * kPageSize + page] = std::byte(page + 1);
  if (!memory.populate()) GTEST_SKIP() << "this system cannot populate pages";
  unsigned char present[kPages] = {};
  ASSERT_EQ(mincore(memory.data(), memory.size(), present), 0);
  for (size_t page = 0; page < kPages; ++page) {
    EXPECT_EQ(present[page] & 1, 1) << "page " << page;
    EXPECT_EQ(memory.data()[page * kPageSize + page], page % 3 ? std::byte{0} : std::byte(page + 1)) << "page " << page;
  }
}

/// A region that is all private memory fills its table to the last entry, which then follows a write like any other.
/// Called straight: a sanitizer build keeps the live road off for client memory, which may hold the sanitizer's own
/// records, but this memory is the test's alone.
TEST(WrittenPages, ALiveTableCoversItsRegionToTheLastPage) {
  constexpr size_t kRegion = kLiveTablePages * kPageSize;
  const Pages memory(2 * kRegion);
  ASSERT_TRUE(memory);
  const uintptr_t region = (reinterpret_cast<uintptr_t>(memory.data()) + kRegion - 1) & ~(kRegion - 1);
  auto* const bytes = reinterpret_cast<volatile std::byte*>(region);
  for (size_t page = 0; page < kLiveTablePages; ++page) bytes[page * kPageSize] = std::byte{1};

  const uint64_t* table = WatchRegionLive(region, {.untouched = 1, .written = 2});
  if (!table) GTEST_SKIP() << "this system keeps no live tables";
  EXPECT_EQ(std::count(table, table + kLiveTablePages, 1u), kLiveTablePages);
  bytes[kRegion - 1] = std::byte{2};
  EXPECT_EQ(table[kLiveTablePages - 1], 2u);
  EXPECT_EQ(table[kLiveTablePages - 2], 1u);
  UnwatchRegionLive(region);
}

}  // namespace
}  // namespace vek::platform
