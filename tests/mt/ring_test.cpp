// When the queue runs, and how its ring carries calls: a long stream through small rings loses and reorders nothing.

#include <random>

#include "mt/queue_fixture.h"
#include "mt/worker.h"
#include "platform/processor.h"
#include "platform/processor_source.h"

namespace vek::test {

using gl::DriverContext;

namespace {

using enum context::Slot;

using QueueSetUp = QueueTest;

/// When the queue runs, which holds on any machine.
class QueueConditions : public QueueTest {
 protected:
  // Otherwise SetUp would skip these tests on a machine with one core, though they expect no queue
  // or script the processor themselves.
  bool needsTheQueue() const override { return false; }
};

TEST_F(QueueConditions, TheDefaultSettingsMakeNeitherWorkerNorRing) {
  config::CurrentSettings.MtForceEnable = false;
  DriverContext& context = queued();
  EXPECT_FALSE(QueueOf(context).ring);
  EXPECT_FALSE(mt::QueueRuns(context));
  // The application's entries are the current table itself, so a call runs directly. The recorder
  // below shows the same: the call is logged without a drain, under this thread's number.
  EXPECT_EQ(&context.dispatch.frontEntries(), &context.dispatch.currentEntries());
  Recorder& recorder = Recorder::PushOn(context);
  Gl<Color3f>(1, 2, 3);
  ASSERT_EQ(recorder.threads.size(), 1u);
  EXPECT_EQ(recorder.threads[0], platform::CurrentThreadId());
}

/// Processor facts as a test sets them.
struct ScriptedProcessor : platform::ProcessorSource {
  // One entry for each logical processor, holding the number of its core: {0, 2, 0, 2} is four
  // processors on two cores, while {0, 0} is two on a single core, where the queue stays off.
  std::vector<uint32_t> cores;
  bool sse = true, sse2 = true;

  // Leaf 0 reports leaf 1 as the highest; in leaf 1, EDX carries SSE in bit 25 and SSE2 in bit 26.
  platform::CpuidRegisters cpuid(uint32_t leaf) const override {
    if (leaf == 0) return {.eax = 1};
    if (leaf == 1) return {.edx = uint32_t{sse} << 25 | uint32_t{sse2} << 26};
    return {};
  }
  std::vector<uint32_t> coreOfEachProcessor() const override { return cores; }
};

TEST_F(QueueConditions, TheMachineNeedsTwoCoresWithSse2) {
  const struct {
    std::vector<uint32_t> cores;
    bool sse, sse2, runs;
  } kMachines[] = {
      {{0, 1}, true, true, true}, {{0, 2, 0, 2}, true, true, true}, {{0, 0}, true, true, false},
      {{0}, true, true, false},   {{0, 1}, true, false, false},     {{0, 1}, false, true, false},
  };
  for (const auto& machine : kMachines) {
    ScriptedProcessor processor;
    processor.cores = machine.cores;
    processor.sse = machine.sse, processor.sse2 = machine.sse2;
    platform::ReplaceProcessorSource(&processor);
    platform::IdentifyProcessor();
    context::ContextRoot& root = create();
    // Checked before the context is current: the processor's facts must be in place by the time
    // create() runs, while the worker itself is looked for only after Use.
    EXPECT_EQ(QueueOf(*root.driver).enabled, machine.runs) << machine.cores.size() << " processors";
    Use(root);
    EXPECT_EQ(mt::QueueRuns(*root.driver), machine.runs);
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    destroy(root);
  }
  // The last scripted processor ended with its round of the loop, so its pointer must go, and
  // identifying again keeps its facts out of later tests.
  platform::ReplaceProcessorSource(nullptr);
  platform::IdentifyProcessor();
}

TEST_F(QueueConditions, TheSizesComeFromTheSettings) {
  // Expected segments run from 4096 bytes to 32 MiB, two to a pair and at least two. The argument
  // limit is the smaller of packetLimit * 384 and the segment, less 16: the third row gives
  // min(38400, 5000) - 16 = 4984, the fourth min(3840, 4096) - 16 = 3824. In the fifth, 335
  // segments take 67,000,000 bytes, and one more would pass the 67,108,864 of 64 MiB.
  const struct {
    uint32_t segmentSize, pairs, packetLimit;
    uint32_t segment, segments;
    int64_t maxArgumentBytes;
  } kSizes[] = {
      {200000, 5, 512, 200000, 10, 512 * 384 - 16},
      {100, 0, 0, 4096, 2, -16},
      {5000, 3, 100, 5000, 6, 5000 - 16},
      {4099, 1, 10, 4096, 2, 3840 - 16},
      // A ring of more than 64 MiB would be made present whole for each context.
      {200000, 0xFFFFFFFF, 512, 200000, 335, 512 * 384 - 16},
      {0xFFFFFFFF, 5, 0xFFFFFFFF, 32 << 20, 2, (32 << 20) - 16},
  };
  for (const auto& sizes : kSizes) {
    config::CurrentSettings.MtSegmentSize = sizes.segmentSize;
    config::CurrentSettings.MtSegmentPairs = sizes.pairs;
    config::CurrentSettings.MtPacketLimit = sizes.packetLimit;
    const mt::MtQueue& queue = QueueOf(queued());
    EXPECT_EQ(queue.shared.segmentSize, sizes.segment);
    EXPECT_EQ(queue.segmentCount, sizes.segments);
    EXPECT_EQ(queue.maxArgumentBytes, sizes.maxArgumentBytes) << sizes.segmentSize;
  }
}

TEST_F(QueueSetUp, NothingIsQueuedWhileTheContextHasNoSurface) {
  context::ContextRoot& root = create();
  ASSERT_TRUE(wp::MakeCurrentCore(&root, nullptr, nullptr, nullptr));
  EXPECT_FALSE(mt::QueueRuns(*root.driver)) << "no worker before the first activation with a surface";
  Use(root);
  Recorder& recorder = Recorder::PushOn(*root.driver);
  Gl<Color3f>(1, 0, 0);
  ASSERT_TRUE(wp::MakeCurrentCore(&root, nullptr, nullptr, nullptr));
  Gl<Color3f>(0, 1, 0);
  Gl<Color3f>(0, 0, 1);
  // Red was logged before the surface went, so no drain is needed here; green and blue never reach
  // the log, even after the context is activated again.
  EXPECT_EQ(recorder.calls.size(), 1u) << "dropped";
  mt::ActivateContext(*root.driver);
  Gl<Color3f>(1, 1, 0);
  Drain(*root.driver);
  ASSERT_EQ(recorder.calls.size(), 2u);
  RecordedCall yellow{Color3f, {}};
  for (const GLfloat value : {1.0f, 1.0f, 0.0f}) AppendBytes(yellow.bytes, value);
  EXPECT_EQ(recorder.calls[1], yellow);
}

struct RingSizes {
  const char* name;
  uint32_t segmentSize, pairs, packetLimit;
};

/// A seeded stream of calls: small ones of every kind, and copied data of every size across the limits of a packet.
class CallStream {
 public:
  // The seed fixes the whole stream, so two streams with equal arguments make the same calls and
  // their logs can be compared one by one.
  explicit CallStream(uint32_t seed, int64_t sweepFrom, int64_t sweepTo)
      : random_(seed), sweepFrom_(sweepFrom), sweepTo_(sweepTo) {}

  void run(int calls) {
    for (int i = 0; i < calls; ++i) one(i);
    for (int64_t size = sweepFrom_; size <= sweepTo_; ++size) {
      Gl<BufferSubData>(GL_ARRAY_BUFFER, size, size, fill(size));
      // Every third size passes null, which the recorder logs as no bytes although the size
      // argument stays. CallLists below uses one-byte names, so its count is the size in bytes.
      Gl<BufferData>(GL_ARRAY_BUFFER, size, size % 3 ? fill(size) : nullptr, GL_DYNAMIC_DRAW);
      Gl<CallLists>(static_cast<GLsizei>(size), GL_UNSIGNED_BYTE, fill(size));
      Gl<LoadMatrixd>(matrix());
    }
  }

 private:
  void one(int i) {
    switch (random_() % 9) {
      case 0: return Gl<Color4f>(next(), next(), next(), next());
      case 1: return Gl<Vertex3f>(next(), next(), next());
      case 2: return Gl<Rotated>(next(), next(), next(), static_cast<GLdouble>(i));
      case 3: return Gl<LoadMatrixd>(matrix());
      case 4: {
        constexpr GLenum kNames[] = {GL_POSITION, GL_SPOT_DIRECTION, GL_SPOT_CUTOFF};
        GLfloat values[4] = {next(), next(), next(), next()};
        Gl<Lightfv>(GL_LIGHT0 + static_cast<GLenum>(i % 8), kNames[i % 3], values);
        // The array is overwritten as soon as the call returns: a queue that kept the pointer
        // instead of the values would log -1. The three names carry 16, 12 and 4 bytes.
        std::ranges::fill(values, -1.0f);
        return;
      }
      case 5: {
        constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_SHORT, GL_3_BYTES, GL_INT};
        const auto count = static_cast<GLsizei>(random_() % 300);
        // Four bytes a name is enough for the widest type; the narrower ones read only the front
        // of the buffer.
        return Gl<CallLists>(count, kTypes[i % 4], fill(4 * count));
      }
      case 6: {
        // Up to 4499 bytes, so some calls outgrow a whole segment of 4096 bytes.
        const auto size = static_cast<GLsizeiptr>(random_() % 4500);
        return Gl<BufferData>(GL_ARRAY_BUFFER, size, i % 5 ? fill(size) : nullptr, GL_STATIC_DRAW);
      }
      case 7: {
        const auto size = static_cast<GLsizeiptr>(random_() % 3000);
        return Gl<BufferSubData>(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(i), size, fill(size));
      }
      default: Gl<GetError>();
    }
  }

  GLfloat next() { return std::uniform_real_distribution<GLfloat>(-100, 100)(random_); }

  /// Fresh bytes in memory that the next call overwrites, as an application that reuses its buffer does.
  const void* fill(int64_t size) {
    // The 8 spare bytes keep the buffer from being empty, so even size 0 has a pointer that is not
    // null. A new random byte at every 61st place makes data that arrives shifted or cut differ
    // from what was sent.
    data_.assign(static_cast<size_t>(size) + 8, static_cast<uint8_t>(random_()));
    for (size_t i = 0; i < data_.size(); i += 61) data_[i] = static_cast<uint8_t>(random_());
    return data_.data();
  }

  const GLdouble* matrix() {
    for (GLdouble& value : matrix_) value = next();
    return matrix_;
  }

  std::mt19937 random_;
  int64_t sweepFrom_, sweepTo_;
  std::vector<uint8_t> data_;
  GLdouble matrix_[16] = {};
};

class SmallRings : public QueueTest, public testing::WithParamInterface<RingSizes> {
 protected:
  void SetUp() override {
    // Must come first, since it makes the device's settings current and would replace the ring
    // sizes set below. The context is created later, in the test, and so takes these sizes.
    QueueTest::SetUp();
    config::CurrentSettings.MtSegmentSize = GetParam().segmentSize;
    config::CurrentSettings.MtSegmentPairs = GetParam().pairs;
    config::CurrentSettings.MtPacketLimit = GetParam().packetLimit;
  }

  static std::vector<RecordedCall> Stream(DriverContext& context, int64_t sweepFrom, int64_t sweepTo) {
    Recorder& recorder = Recorder::PushOn(context);
    CallStream(7, sweepFrom, sweepTo).run(20000);
    // The worker appends to the log without a lock, so the log may be copied only after the drain.
    Drain(context);
    return recorder.calls;
  }
};

TEST_P(SmallRings, CarryAStreamOfCallsAsTheDirectCallsRunIt) {
  DriverContext& context = queued();
  const mt::MtQueue& queue = QueueOf(context);
  ASSERT_TRUE(mt::QueueRuns(context));
  // Across the largest packet that one segment takes, and the most data that one packet may carry.
  const int64_t segment = queue.shared.segmentSize;
  // With 4096-byte segments and a limit of 512, data may take 4080 bytes, and the sweep runs from
  // 3920 to 4088. With no packet limit the maximum is -16, and the clamps to zero leave a sweep
  // from 0 to 8.
  const int64_t sweepFrom = std::max<int64_t>(0, std::min(segment, queue.maxArgumentBytes) - 160);
  const int64_t sweepTo = std::min(segment, std::max<int64_t>(queue.maxArgumentBytes, 0)) + 8;
  const std::vector<RecordedCall> queued = Stream(context, sweepFrom, sweepTo);

  // Only contexts made from here on are direct; the first stream is already drained and copied.
  config::CurrentSettings.MtForceEnable = false;
  DriverContext& direct = *Use(create()).driver;
  ASSERT_FALSE(mt::QueueRuns(direct));
  const std::vector<RecordedCall> expected = Stream(direct, sweepFrom, sweepTo);

  // Equal lengths come first, so that the loop can index both logs.
  ASSERT_EQ(queued.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(queued[i], expected[i]) << "call " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallRings,
                         testing::Values(RingSizes{"TwoSmallSegments", 4096, 1, 512},
                                         RingSizes{"NoPacketLimit", 4096, 3, 0}, RingSizes{"Default", 200000, 5, 512}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
