// The draws that the optimiser makes of a list, and where they come from.

#include "config/settings.h"
#include "context/canvas.h"
#include "context/names/object_namespace.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/optimised_record.h"

namespace vek::test {

using gl::DisplayList;
using gl::OptimisedListRecord;

namespace {

using enum context::Slot;

/// The board batches and keeps commands; the capture cache, which a list compiled while it records a frame would
/// leave unoptimised, stays off.
class ListRecords : public Canvas {
 protected:
  void SetUp() override {
    displaySettings.Capabilities |= config::kCapsNoCaptureCache;
    Canvas::SetUp();
  }

  /// Strips of position and normal, one unit apart, each a colour of its own.
  static void Strips() {
    // Vertices come in pairs that share a column, by the integer division i / 2. Vertex 5 of strip
    // 2 is at x = 8 + 2 = 10 and y = 4 + 3 + 2 = 9.
    for (int strip = 0; strip < 6; ++strip) {
      Gl<Color3f>(0.2f * static_cast<float>(strip), 1, 0.5f);
      Gl<Begin>(GL_TRIANGLE_STRIP);
      for (int i = 0; i < 8; ++i) {
        Gl<Normal3f>(0, 0, 1);
        Gl<Vertex2f>(static_cast<float>(4 * strip + i / 2), static_cast<float>(4 + 3 * (i % 2) + strip));
      }
      Gl<End>();
    }
  }

  // Each call compiles into list 1 and so replaces the list before it; do not use an earlier
  // reference after the next call. With GL_COMPILE the commands draw nothing yet.
  DisplayList& compile(void (*commands)()) {
    Gl<NewList>(1, GL_COMPILE);
    commands();
    Gl<EndList>();
    const context::NamespaceSection section(*context->names);
    return *context->names->lookup<DisplayList>(1);
  }

  int64_t uploadedBytes() const { return context->lists->counters.uploadedBytes.value(); }
};

// Sums both chains, to be held against the counter of uploaded bytes.
int64_t BufferBytes(const DisplayList& list) {
  int64_t bytes = 0;
  for (const gl::ListBufferChain* chain : {&list.vertexBuffers, &list.indexBuffers})
    for (const gl::ListBufferRecord* buffer = chain->head; buffer; buffer = buffer->next) bytes += buffer->size;
  return bytes;
}

TEST_F(ListRecords, AreDrawnFromGpuMemoryWithoutAVertexWrittenFromTheSecondCallOn) {
  // Drawn directly first, as the picture that each call of the list has to match.
  Strips();
  const Image direct = takeImage();
  DisplayList& list = compile(Strips);
  ASSERT_NE(list.records, nullptr);
  EXPECT_TRUE(list.uploadPending);
  EXPECT_EQ(uploadedBytes(), 0);

  Gl<CallList>(1);
  EXPECT_EQ(takeImage(), direct);
  EXPECT_TRUE(list.uploaded);
  for (const OptimisedListRecord* record = list.records; record; record = record->next) EXPECT_TRUE(record->resident);
  const int64_t bytes = BufferBytes(list);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(uploadedBytes(), bytes);

  const gl::StreamBuffer& vertices = context->emission.vertices;
  // Generation and fill level are compared together: the level alone could come out the same in a
  // fresh block. They are noted after the first call, which is free to write vertices.
  const uint64_t block = vertices.generation();
  const uint32_t used = vertices.used();
  for (int call = 0; call < 3; ++call) {
    Gl<CallList>(1);
    EXPECT_EQ(takeImage(), direct) << call;
  }
  EXPECT_EQ(vertices.generation(), block);
  EXPECT_EQ(vertices.used(), used);
  EXPECT_EQ(uploadedBytes(), bytes);
  // The board keeps the commands of each draw, and later only runs them.
  for (const OptimisedListRecord* record = list.records; record; record = record->next)
    EXPECT_NE(record->prebuiltDraw, nullptr);

  Gl<DeleteLists>(1, 1);
  EXPECT_EQ(uploadedBytes(), 0);
}

TEST_F(ListRecords, WithoutGpuMemoryAreDrawnFromTheListsCopiesAndLeaveTheArraysAlone) {
  // The application's own arrays, set up before the list is drawn. The colour array is enabled as
  // well, so the test notices if a draw clears or adds a bit of the mask.
  const GLfloat corners[] = {1, 1, 2, 2};
  Gl<VertexPointer>(2, GL_FLOAT, 8, corners);
  Gl<EnableClientState>(GL_VERTEX_ARRAY);
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  Strips();
  const Image direct = takeImage();
  DisplayList& list = compile(Strips);

  kernel::KernelDriver::Instance().setMemoryBudget({.videoBytes = 0, .systemBytes = 0});
  // Uploading is tried here by itself, so that the missing memory hits the upload and not the
  // draws that follow.
  gl::PrepareListForExecution(*context, list);
  kernel::KernelDriver::Instance().setMemoryBudget({});
  EXPECT_FALSE(list.uploaded || list.uploadPending);
  for (const OptimisedListRecord* record = list.records; record; record = record->next) EXPECT_FALSE(record->resident);
  for (int call = 0; call < 2; ++call) {
    Gl<CallList>(1);
    EXPECT_EQ(takeImage(), direct) << call;
  }
  // Memory has been available again during both calls, yet the failed upload was not repeated.
  EXPECT_FALSE(list.uploaded);

  const gl::ClientArrayBlock& arrays = context->arrays;
  EXPECT_EQ(arrays.enabledMask,
            context::MaskOf(context::Attribute::Position) | context::MaskOf(context::Attribute::Color));
  EXPECT_EQ(arrays[context::Attribute::Position].pointer, corners);
  EXPECT_EQ(arrays[context::Attribute::Position].stride, 8);
}

TEST_F(ListRecords, OfAListThatIsOneDrawIsDrawnWithoutAWalk) {
  DisplayList& single = compile([] {
    Gl<Begin>(GL_TRIANGLES);
    for (const auto& [x, y] : {std::pair(2, 2), {30, 2}, {16, 30}}) Gl<Vertex2i>(x, y);
    Gl<End>();
  });
  ASSERT_NE(single.optimisedRecord, nullptr);
  // The shortcut points at the same record that the chain holds; it is no second copy.
  EXPECT_EQ(single.optimisedRecord, single.records);
  EXPECT_EQ(single.optimisedRecord->form, gl::RecordForm::Joined);

  DisplayList& two = compile([] {
    Gl<Begin>(GL_POINTS), Gl<Vertex2i>(3, 3), Gl<End>();
    // The colour change after the draw has to be carried out too, so one record no longer stands
    // for the whole list.
    Gl<Color3f>(1, 0, 0);
  });
  EXPECT_EQ(two.optimisedRecord, nullptr);
  EXPECT_NE(two.records, nullptr);
}

TEST_F(ListRecords, ThatFindNoMemoryLeaveTheListAsItWasCompiled) {
  Strips();
  const Image direct = takeImage();
  gl::ListHeap& heap = *context->lists->heap;
  // Counts the rounds that gave the list records. The room grows by 64 bytes up to 4096 and by
  // 16384 after that, about a hundred rounds, with the fine steps where the first allocations
  // fail.
  int optimised = 0;
  // Each limit lets the optimisation of the list get a little further before the pool refuses it.
  for (size_t room = 0; room < 600000; room += room < 4096 ? 64 : 16384) {
    Gl<NewList>(1, GL_COMPILE);
    Strips();
    // Set after the commands are recorded, so that EndList alone runs short. The limit of 0
    // afterwards lifts it again for the drawing.
    heap.limitBytes(heap.bytesInUse() + room);
    Gl<EndList>();
    heap.limitBytes(0);
    const GLenum error = TakeError();
    EXPECT_TRUE(error == GL_NO_ERROR || error == GL_OUT_OF_MEMORY) << room;
    Gl<CallList>(1);
    EXPECT_EQ(takeImage(), direct) << room;
    const context::NamespaceSection section(*context->names);
    const bool hasRecords = context->names->lookup<DisplayList>(1)->records != nullptr;
    // Once some amount of room has been enough, every larger one must be enough too.
    EXPECT_TRUE(hasRecords || optimised == 0) << room;
    optimised += hasRecords;
  }
  // Guards against a test that passes without a single optimised list.
  EXPECT_GT(optimised, 0);
}

}  // namespace
}  // namespace vek::test
