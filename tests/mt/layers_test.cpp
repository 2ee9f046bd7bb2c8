// The layers that application profiles put over the queue: draws queued only while the worker cannot read client
// memory, query availability counted in frames, and buffer commands run at once while nothing is pending.

#include <array>
#include <numeric>
#include <thread>

#include "mt/locked_arrays.h"
#include "mt/queue_fixture.h"
#include "mt/worker.h"
#include "wp/surface/surface.h"
#include "wp/surface/surface_binding.h"

namespace vek::test {

using gl::DriverContext;
using mt::MtProfileFlag;

namespace {

using enum context::Slot;

class ProfiledQueue : public QueueTest {
 protected:
  DriverContext& profiled(Flags<MtProfileFlag> behaviours) {
    config::CurrentSettings.MtForceEnable = false;
    context::ContextRoot& root = create();
    mt::AllowQueueForProfile(QueueOf(*root.driver), behaviours);
    Use(root);
    EXPECT_TRUE(mt::QueueRuns(*root.driver));
    return *root.driver;
  }

  /// A vertex array in a buffer object, enabled, with nothing bound to GL_ARRAY_BUFFER afterwards.
  static GLuint VertexArrayInBuffer() {
    GLuint buffer = 0;
    Gl<GenBuffers>(1, &buffer);
    Gl<BindBuffer>(GL_ARRAY_BUFFER, buffer);
    Gl<BufferData>(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    Gl<VertexPointer>(2, GL_FLOAT, 0, nullptr);
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
    return buffer;
  }

  static RecordedCall DrawOf(const GLushort (&indices)[3]) {
    RecordedCall call{DrawElements, {}};
    AppendBytes(call.bytes, GLenum{GL_TRIANGLES}), AppendBytes(call.bytes, GLsizei{3});
    AppendBytes(call.bytes, GLenum{GL_UNSIGNED_SHORT});
    for (const GLushort index : indices) AppendBytes(call.bytes, index);
    return call;
  }
};

class DrawLayers : public ProfiledQueue, public testing::WithParamInterface<MtProfileFlag> {};

TEST_P(DrawLayers, QueueDrawsOnlyWhileEveryArrayIsInABuffer) {
  DriverContext& context = profiled(GetParam());
  const uint32_t here = platform::CurrentThreadId();
  VertexArrayInBuffer();
  Recorder& draws = Recorder::PushOn(context, {DrawElements, ArrayElement, DrawArrays});
  GLushort indices[3] = {0, 1, 2};
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  std::ranges::fill(indices, 0xFFFF);
  Gl<ArrayElement>(1);
  Gl<DrawArrays>(GL_TRIANGLES, 0, 3);
  GLuint elements = 0;
  Gl<GenBuffers>(1, &elements);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, elements);
  const void* offset = reinterpret_cast<const void*>(uintptr_t{8});
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, offset);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  // An array in client memory keeps the draws on this thread.
  const GLfloat normals[9] = {};
  Gl<NormalPointer>(GL_FLOAT, 0, normals);
  Gl<EnableClientState>(GL_NORMAL_ARRAY);
  const GLushort more[3] = {2, 1, 0};
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, more);
  Gl<ArrayElement>(2);
  Gl<DrawArrays>(GL_TRIANGLES, 0, 3);
  Drain(context);

  ASSERT_EQ(draws.calls.size(), 7u);
  EXPECT_EQ(draws.calls[0], DrawOf({0, 1, 2})) << "the indices as they were at the call";
  EXPECT_EQ(draws.calls[4], DrawOf(more));
  EXPECT_EQ(draws.calls[3].slot, DrawElements);
  EXPECT_EQ(std::vector(draws.calls[3].bytes.end() - 8, draws.calls[3].bytes.end()),
            std::vector(reinterpret_cast<const std::byte*>(&offset), reinterpret_cast<const std::byte*>(&offset + 1)))
      << "an offset into the element buffer";
  EXPECT_EQ(draws.calls[2].slot, DrawArrays);
  constexpr bool kRunsHere[] = {false, false, false, false, true, true, true};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(draws.threads[i] == here, kRunsHere[i]) << "call " << i;
}

TEST_P(DrawLayers, LookAgainAfterACommandThatTheyDoNotFollow) {
  DriverContext& context = profiled(GetParam());
  const uint32_t here = platform::CurrentThreadId();
  VertexArrayInBuffer();
  Recorder& draws = Recorder::PushOn(context, {DrawElements});
  const GLushort indices[3] = {0, 1, 2};
  const GLfloat positions[6] = {};
  Gl<PushClientAttrib>(GL_CLIENT_VERTEX_ARRAY_BIT);
  Gl<VertexPointer>(2, GL_FLOAT, 0, positions);
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  Gl<PopClientAttrib>();
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  // The generic arrays are followed too, and an index past them is left to the real command.
  Gl<EnableVertexAttribArray>(3);
  Gl<EnableVertexAttribArray>(99);
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  Drain(context);
  ASSERT_EQ(draws.threads.size(), 3u);
  EXPECT_EQ(draws.threads[0], here) << "from client memory";
  EXPECT_NE(draws.threads[1], here) << "from the buffer that the pop gave back";
  EXPECT_EQ(draws.threads[2], here) << "from a generic array that has no buffer";
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_VALUE});
}

INSTANTIATE_TEST_SUITE_P(Profiles, DrawLayers,
                         testing::Values(MtProfileFlag::ClientIndexDraws, MtProfileFlag::ElementBufferDraws,
                                         MtProfileFlag::BufferOnlyDraws),
                         [](const auto& info) {
                           return info.param == MtProfileFlag::ClientIndexDraws     ? "ClientIndices"
                                  : info.param == MtProfileFlag::ElementBufferDraws ? "ElementBuffer"
                                                                                    : "BufferOnly";
                         });

using LockedArrayLayer = ProfiledQueue;

TEST_F(LockedArrayLayer, GivesTheQueueUpForPositionsInClientMemoryUnlessArraysWereLocked) {
  for (const bool locks : {true, false}) {
    DriverContext& context = profiled(MtProfileFlag::LockedArrayDraws);
    Recorder& begins = Recorder::PushOn(context, {Begin});
    const GLfloat positions[6] = {};
    Gl<VertexPointer>(2, GL_FLOAT, 0, positions);
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    if (locks) Gl<LockArraysEXT>(0, 3), Gl<UnlockArraysEXT>();
    Gl<Begin>(GL_TRIANGLES);
    Drain(context);
    ASSERT_EQ(begins.threads.size(), 1u);
    EXPECT_EQ(begins.threads[0] == platform::CurrentThreadId(), !locks);
    EXPECT_EQ(mt::QueueRuns(context), locks);
    EXPECT_EQ(&context.dispatch.frontEntries() == &context.dispatch.currentEntries(), !locks);
  }
}

TEST_F(LockedArrayLayer, QueuesDrawsThatReadOnlyTheCopiesOfTheLockedElements) {
  DriverContext& context = profiled(MtProfileFlag::LockedArrayDraws);
  const uint32_t here = platform::CurrentThreadId();
  const mt::MtArrayCopy& copy = QueueOf(context).copies->arrays[ToUnderlying(context::Attribute::Position)];
  Recorder& draws = Recorder::PushOn(context, {DrawElements, ArrayElement});
  std::array<GLfloat, 24> positions;
  std::iota(positions.begin(), positions.end(), 0.0f);
  Gl<VertexPointer>(2, GL_FLOAT, 16, positions.data());
  Gl<EnableClientState>(GL_VERTEX_ARRAY);
  Gl<LockArraysEXT>(2, 4);
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, std::array<GLushort, 3>{2, 3, 5}.data());
  Drain(context);
  const std::byte* copied = copy.data.get();
  ASSERT_NE(copied, nullptr);
  std::vector<GLfloat> elements(8);
  std::memcpy(elements.data(), copied, 32);
  EXPECT_EQ(elements, (std::vector<GLfloat>{8, 9, 12, 13, 16, 17, 20, 21})) << "elements 2 to 5, packed";

  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, std::array<GLushort, 3>{5, 4, 3}.data());
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, std::array<GLushort, 3>{1, 2, 3}.data());
  Gl<ArrayElement>(4);
  Gl<ArrayElement>(6);
  GLuint elementBuffer = 0;
  Gl<GenBuffers>(1, &elementBuffer);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  Drain(context);
  EXPECT_EQ(copy.data.get(), copied) << "copied once for the lock";
  Gl<VertexPointer>(2, GL_FLOAT, 0, positions.data());
  // Refused, so the array stays as it was, and so does the size of its copy.
  Gl<VertexPointer>(5, GL_DOUBLE, 0, nullptr);
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, std::array<GLushort, 3>{2, 3, 4}.data());
  Drain(context);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_VALUE});
  EXPECT_NE(copy.data.get(), copied) << "copied again once the array was named again";
  EXPECT_EQ(copy.elementBytes, 8u);
  EXPECT_EQ(std::memcmp(copy.data.get(), &positions[4], 32), 0);
  Gl<UnlockArraysEXT>();
  Gl<DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, std::array<GLushort, 3>{2, 3, 4}.data());
  Drain(context);

  ASSERT_EQ(draws.calls.size(), 8u);
  EXPECT_EQ(draws.calls[1], DrawOf({5, 4, 3})) << "the indices as they were at the call";
  // Outside the locked range, from an element buffer whose indices are not known here, and once unlocked, the
  // draws read the application's arrays, and so run at once.
  constexpr bool kRunsHere[] = {false, false, true, false, true, true, false, true};
  for (size_t i = 0; i < std::size(kRunsHere); ++i) EXPECT_EQ(draws.threads[i] == here, kRunsHere[i]) << "call " << i;
}

using QueryLayer = ProfiledQueue;

TEST_F(QueryLayer, CountsFramesForAvailabilityAndDrainsForTheResult) {
  DriverContext& context = profiled(MtProfileFlag::FrameCountedQueries);
  const std::unique_ptr<wp::wpSurface> surface = wp::CreatePbufferSurface(context::VisualRecord{}, *device, {});
  GLuint query = 0;
  Gl<GenQueries>(1, &query);
  Gl<BeginQuery>(GL_SAMPLES_PASSED, query);
  Gl<EndQuery>(GL_SAMPLES_PASSED);
  const uint32_t framesUntilAvailable = config::CurrentSettings.BackBufferCount + 2;
  for (uint32_t frame = 0; frame <= framesUntilAvailable; ++frame) {
    GLint available = -1;
    Gl<GetQueryObjectiv>(query, GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_EQ(available, frame == framesUntilAvailable) << "after " << frame << " frames";
    EXPECT_FALSE(QueueOf(context).writer.drained.load()) << "the GL is not asked";
    wp::SwapCurrentSurface(*surface);
    while (QueueOf(context).shared.framesPresented.load() != frame + 1) std::this_thread::yield();
  }
  GLint samples = -1;
  Gl<GetQueryObjectiv>(query, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, 0);
  EXPECT_TRUE(QueueOf(context).writer.drained.load());

  samples = -1;
  Gl<GetQueryObjectiv>(query + 1, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(Gl<GetError>(), GLenum{GL_INVALID_OPERATION}) << "a name that is no query";
  EXPECT_EQ(samples, -1);
}

using BufferLayer = ProfiledQueue;

TEST_F(BufferLayer, RunsBufferCommandsAtOnceWhileNothingIsPending) {
  DriverContext& context = profiled(MtProfileFlag::DirectBufferObjects);
  const uint32_t here = platform::CurrentThreadId();
  Recorder& uploads = Recorder::PushOn(context, {BufferData, BufferSubData, BindBuffer});
  const uint8_t bytes[16] = {1, 2, 3};
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 4);
  Gl<BufferData>(GL_ARRAY_BUFFER, 16, bytes, GL_STATIC_DRAW);
  Gl<Color3f>(1, 0, 0);
  Gl<BufferSubData>(GL_ARRAY_BUFFER, 0, 16, bytes);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
  Drain(context);
  ASSERT_EQ(uploads.threads.size(), 4u);
  EXPECT_EQ(uploads.threads[0], here);
  EXPECT_EQ(uploads.threads[1], here);
  EXPECT_NE(uploads.threads[2], here) << "something was pending";
  EXPECT_NE(uploads.threads[3], here);
}

}  // namespace
}  // namespace vek::test
