// While a frame is recorded, the command streams write into blocks of the capture's, which it keeps with their GPU
// copies; the pictures are those of the same calls without a capture.

#include "capture/stream/command_capture.h"
#include "capture/cache_calls.h"
#include "capture_fixture.h"
#include "device/memory/gpu_heap.h"
#include "gl/vertex/buffer_hooks.h"

namespace vek::test {

using capture::CapturedCommandBlock;
using capture::CaptureReplayRecord;
using capture::Token;

namespace {

using enum context::Slot;

struct Vertex {
  float x, y, z = 0;
};

class CommandCapture : public CaptureCanvas {
 protected:
  void SetUp() override {
    CaptureCanvas::SetUp();
    if (HasFatalFailure()) return;
    // Blocks of 480 bytes, so that every few draws hand the vertex stream over.
    useSmallLimits();
    for (int k = 0; k < kDraws; ++k) {
      const float x = 2.0f + 3 * (k % 10), y = 2.0f + 10 * (k / 10);
      const Vertex quad[] = {{x, y}, {x + 2, y}, {x + 2, y + 8}, {x, y}, {x + 2, y + 8}, {x, y + 8}};
      vertices_.insert(vertices_.end(), std::begin(quad), std::end(quad));
    }
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<VertexPointer>(3, GL_FLOAT, 0, vertices_.data());
  }

  /// Each quad of its own colour, drawn as the application gives it or as it is recorded.
  Image DrawScene(bool recorded) {
    for (int k = 0; k < kDraws; ++k) {
      Gl<Color4ub>(static_cast<GLubyte>(40 + 7 * k), static_cast<GLubyte>(255 - 5 * k), 128, 255);
      if (recorded)
        RecordedDrawArrays(GL_TRIANGLES, 6 * k, 6);
      else
        Gl<DrawArrays>(GL_TRIANGLES, 6 * k, 6);
    }
    return takeImage();
  }

  std::vector<const CapturedCommandBlock*> Blocks(capture::CommandStream stream) {
    std::vector<const CapturedCommandBlock*> blocks;
    for (const CapturedCommandBlock* block = record().commands.head; block; block = block->next)
      if (block->stream == stream) blocks.push_back(block);
    return blocks;
  }

  static constexpr int kDraws = 60;
  std::vector<Vertex> vertices_;
};

TEST_F(CommandCapture, TheDeviceHasRoomForACapture) { EXPECT_GE(capture::QueryDeviceMemory(*context), 0x2000000u); }

TEST_F(CommandCapture, HandedOverBlocksAreKeptTrimmedWithAMarkerBeforeTheDrawThatFilledThem) {
  const Image expected = DrawScene(false);
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  EXPECT_EQ(DrawScene(true), expected);
  ASSERT_FALSE(r.captureFlags.any(capture::kMemoryLow)) << r.captureFlags.bits();

  const std::vector<const CapturedCommandBlock*> vertexBlocks = Blocks(capture::CommandStream::Vertices);
  size_t handedOver = 0;
  for (const CapturedCommandBlock* block : vertexBlocks) {
    if (!block->gpuMemory) continue;
    ++handedOver;
    EXPECT_EQ(block->size % 4, 0u);
    EXPECT_GT(block->size, 0u);
    EXPECT_LE(block->size, context->emission.vertices.blockSize());
    EXPECT_GE(block->gpuMemory->size(), block->size);
  }
  ASSERT_GE(handedOver, 3u);
  // Each hand-over in the middle of a draw puts a marker before that draw's token, naming the draw's packet.
  const std::vector<Token*> markers = Markers(capture::Marker::ChunkEnd);
  EXPECT_EQ(markers.size(), handedOver) << capture::PrintCaptureStream(r);
  for (Token* marker : markers) {
    capture::DrawPacket* packet = r.companionOf(marker).packet;
    ASSERT_NE(packet, nullptr);
    auto next = capture::StreamCursor<Token>::At(r.tokenStream, marker);
    next.advance();
    EXPECT_EQ(packet->beginToken, next.pos) << capture::PrintCaptureStream(r);
  }
  EXPECT_FALSE(Blocks(capture::CommandStream::Constants).empty());

  // After the capture the streams are the context's own again, and draw as before.
  capture::FinishCaptureSegment(r, false);
  EXPECT_FALSE(context->emission.vertices.writesFixedCpuBuffer());
  EXPECT_FALSE(context->emission.vertices.redirected());
  EXPECT_EQ(DrawScene(false), expected);
}

TEST_F(CommandCapture, NoCommandMemoryStopsTheRecordingButNotTheDrawing) {
  const Image expected = DrawScene(false);
  CaptureReplayRecord& r = record();
  r.commands.heapLimit = 600;
  ASSERT_TRUE(BeginCapture(r));
  EXPECT_EQ(DrawScene(true), expected);
  EXPECT_TRUE(r.captureFlags.any(capture::CaptureFlag::PoolMemoryLow));
  // The streams took their own memory back at their next block.
  EXPECT_FALSE(context->emission.vertices.writesFixedCpuBuffer());
  EXPECT_FALSE(r.segmentActive);
}

TEST_F(CommandCapture, ThePoolLimitStopsTheRecording) {
  const Image expected = DrawScene(false);
  CaptureReplayRecord& r = record();
  r.poolLimit = 1;
  ASSERT_TRUE(BeginCapture(r));
  EXPECT_EQ(DrawScene(true), expected);
  EXPECT_TRUE(r.captureFlags.any(capture::CaptureFlag::PoolMemoryLow));
}

TEST_F(CommandCapture, ARestartDropsWhatWasCaptured) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  DrawScene(true);
  capture::FinishCaptureSegment(r, false);
  ASSERT_NE(r.commands.head, nullptr);
  const size_t gpuAfterFirst = capture::GpuBytes();
  ASSERT_TRUE(ContinueCapture(r));
  EXPECT_TRUE(r.commands.commandRedirect);
  EXPECT_LT(capture::GpuBytes(), gpuAfterFirst);
  const Image recorded = DrawScene(true);
  capture::FinishCaptureSegment(r, false);
  EXPECT_EQ(DrawScene(false), recorded);
}

TEST_F(CommandCapture, NoGpuCopyGivesTheCacheUpAndKeepsThePicture) {
  const Image expected = DrawScene(false);
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  r.commands.stagingBuffer1M.reset();
  EXPECT_EQ(DrawScene(true), expected);
  EXPECT_TRUE(r.captureFlags.any(capture::CaptureFlag::DeviceMemoryLow));
  EXPECT_TRUE(r.disableRequested);
  // Only the copy that a stream still writes is left.
  size_t kept = 0;
  for (const CapturedCommandBlock* block = r.commands.head; block; block = block->next)
    kept += block->cpuCopy != nullptr;
  EXPECT_LE(kept, 1u);
}

TEST_F(CommandCapture, AChangeOfWhatRefusesDrawsEndsTheSegment) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  gl::SetDrawBlock(*context, gl::DrawBlock::IncompleteDrawFramebuffer, true);
  EXPECT_FALSE(r.segmentActive);
  EXPECT_FALSE(r.commands.commandRedirect);
  gl::SetDrawBlock(*context, gl::DrawBlock::IncompleteDrawFramebuffer, false);
}

class ListBrackets : public CommandCapture {
 protected:
  void SetUp() override {
    CommandCapture::SetUp();
    if (HasFatalFailure()) return;
    Gl<NewList>(1, GL_COMPILE);
    Gl<DrawArrays>(GL_TRIANGLES, 0, 6);
    Gl<EndList>();
    Gl<NewList>(2, GL_COMPILE);
    Gl<CallList>(1);
    Gl<EndList>();
  }
};

TEST_F(ListBrackets, AListThatDrawsSuspendsTheCaptureUntilTheNextDraw) {
  const Image expected = [&] {
    Gl<CallList>(2);
    return DrawScene(false);
  }();
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  Gl<CallList>(2);
  // Only the outer execution acts: the recording stopped and waits for the next draw.
  EXPECT_EQ(r.listDepth, 0u);
  EXPECT_FALSE(r.capturing);
  EXPECT_FALSE(r.commands.commandRedirect);
  EXPECT_TRUE(r.captureFlags.any(capture::CaptureFlag::RestartAtNextDraw));
  EXPECT_EQ(DrawScene(true), expected);
  EXPECT_TRUE(r.capturing);
  EXPECT_TRUE(r.commands.commandRedirect);
  EXPECT_EQ(r.listResumes, 1u);
}

TEST_F(ListBrackets, SeventeenResumesEndTheSegmentAtTheNextListButSixteenDoNot) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  for (uint32_t resumes = 1; resumes <= 17; ++resumes) {
    Gl<CallList>(1);
    ASSERT_TRUE(r.segmentActive) << resumes;
    RecordedDrawArrays(GL_TRIANGLES, 0, 6);
    ASSERT_EQ(r.listResumes, resumes);
  }
  Gl<CallList>(1);
  EXPECT_FALSE(r.segmentActive);
  EXPECT_FALSE(context->dispatch.isPushed(*r.captureTable));
}

// A list that runs inside glBegin and glEnd ends the command capture while the primitive is open: its vertices move to
// the stream's own memory and are drawn all the same.
TEST_F(ListBrackets, AListRunInsideAPrimitiveKeepsThePrimitivesVertices) {
  const auto drawFan = [&] {
    Gl<Begin>(GL_TRIANGLE_FAN);
    for (int k = 0; k < 40; ++k) {
      if (k == 20) Gl<CallList>(1);
      const float angle = 6.28f * k / 40;
      Gl<Color3f>(k / 40.0f, 1 - k / 40.0f, 0.5f);
      Gl<Vertex2f>(16 + 14 * std::cos(angle), 16 + 14 * std::sin(angle));
    }
    Gl<End>();
    Gl<Finish>();
  };
  drawFan();
  TakeError();
  const Image expected = takeImage();
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  drawFan();
  TakeError();
  EXPECT_EQ(takeImage(), expected);
  EXPECT_FALSE(r.commands.commandRedirect);
  EXPECT_FALSE(r.segmentActive);
}

TEST_F(ListBrackets, ListsAreNotBracketedOutsideASegment) {
  CaptureReplayRecord& r = record();
  Gl<CallList>(2);
  EXPECT_FALSE(r.captureFlags.any(capture::CaptureFlag::RestartAtNextDraw));
}

TEST_F(ListBrackets, CompilingAndExecutingAListUnderCaptureIsBracketed) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  Gl<NewList>(3, GL_COMPILE_AND_EXECUTE);
  EXPECT_FALSE(r.commands.commandRedirect);
  Gl<DrawArrays>(GL_TRIANGLES, 0, 6);
  Gl<EndList>();
  EXPECT_EQ(r.listDepth, 0u);
  RecordedDrawArrays(GL_TRIANGLES, 0, 6);
  EXPECT_TRUE(r.commands.commandRedirect);
}

}  // namespace
}  // namespace vek::test
