// The decision at each frame's end, on contexts whose cache their own set-up made.

#include "capture/stream/command_capture.h"
#include "capture_fixture.h"
#include "config/application.h"
#include "kernel/kernel_driver.h"

namespace vek::test {

using capture::CaptureMode;
using capture::CaptureReplayRecord;

namespace {

using enum context::Slot;

class FrameDecision : public CacheCanvas {};

struct CaptureFrameEnd {
  const char* name;
  size_t capturedVertices;
  uint32_t captures;
  uint32_t replays;
  CaptureMode next;
  /// Otherwise the cache has given itself up.
  bool goesOn;
};

constexpr CaptureFrameEnd kCaptureFrameEnds[] = {
    {"4096 vertices are not enough for a replay", 4096, 1, 0, CaptureMode::Capturing, true},
    {"4097 vertices start a replay", 4097, 1, 0, CaptureMode::Replaying, true},
    {"6 captures in a full window", 100, 6, 10, CaptureMode::Idle, false},
    {"5 captures in a full window", 100, 5, 11, CaptureMode::Capturing, true},
    {"16 captures and no replay", 1, 16, 0, CaptureMode::Idle, false},
    {"16 captures that recorded nothing", 0, 16, 0, CaptureMode::Capturing, true},
    {"a window that is not yet full", 100, 15, 0, CaptureMode::Capturing, true},
};

TEST_F(FrameDecision, AtTheEndOfACaptureFrame) {
  for (const CaptureFrameEnd& c : kCaptureFrameEnds) {
    SCOPED_TRACE(c.name);
    startCapture();
    // The frame's first colour clear decides, and whatever the cache does, the picture is the same.
    CaptureReplayRecord& r = record();
    r.capturedVertices = c.capturedVertices;
    r.captureFrames = c.captures;
    r.replayFrames = c.replays;
    drawSquare();
    const Image drawn = readImage();
    endFrameByClear();
    EXPECT_TRUE(ShowsSquare(drawn));
    EXPECT_EQ(r.enabled, c.goesOn);
    EXPECT_EQ(r.mode, c.next);
    EXPECT_EQ(capturing(), c.next == CaptureMode::Capturing);
    if (!c.goesOn) {
      EXPECT_EQ(r.captureTable, nullptr);
      EXPECT_EQ(r.packetList.empty(), true);
    }
    drawSquare();
    EXPECT_TRUE(ShowsSquare(takeImage()));
  }
}

// Recorded draws, rather than a count set by hand: a frame of more than 4096 vertices moves on to a replay, and the
// picture stays as it was.
TEST_F(FrameDecision, RecordedDrawsOfMoreThan4096VerticesEndTheCapture) {
  static constexpr float kCorners[] = {8, 8, 0, 24, 8, 0, 24, 24, 0, 8, 24, 0};
  for (const int draws : {1024, 1025}) {
    SCOPED_TRACE(draws);
    startCapture();
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<VertexPointer>(3, GL_FLOAT, 0, kCorners);
    for (int i = 0; i < draws; ++i) Gl<DrawArrays>(GL_TRIANGLE_FAN, 0, 4);
    Gl<DisableClientState>(GL_VERTEX_ARRAY);
    EXPECT_TRUE(capturing());
    EXPECT_TRUE(ShowsSquare(readImage()));
    Gl<Finish>();
    EXPECT_EQ(record().capturedVertices, 4u * draws) << capture::PrintPackets(record());
    endFrameByClear();
    EXPECT_EQ(record().mode, draws * 4 <= 4096 ? CaptureMode::Capturing : CaptureMode::Replaying);
  }
}

TEST_F(FrameDecision, ListMemoryStopsTheRecordingAndEmptiesTheWindow) {
  CaptureReplayRecord& r = record();
  startCapture();
  Gl<NewList>(1, GL_COMPILE);
  drawSquare();
  Gl<EndList>();
  // Lists count only in frames that call one.
  r.listBytesLimit = 1;
  endFrameByClear();
  EXPECT_TRUE(capturing());

  Gl<CallList>(1);
  EXPECT_TRUE(ShowsSquare(readImage()));
  endFrameByClear();
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.mode, CaptureMode::Idle);
  EXPECT_EQ(r.captureFrames + r.replayFrames, 0u);
  EXPECT_FALSE(context->dispatch.isPushed(*r.captureTable));
  // The list's optimiser had the streams while the recording stopped: neither gives the other's hooks back to them.
  EXPECT_FALSE(context->emission.vertices.redirected());

  r.listBytesLimit = 0x1000000;
  endFrameByClear();
  EXPECT_TRUE(capturing());
}

TEST_F(FrameDecision, LittleDeviceMemoryStopsTheRecording) {
  CaptureReplayRecord& r = record();
  startCapture();
  // The test weighs the free memory only while the capture holds GPU copies.
  capture::CountGpuBytes(1);
  kernel::KernelDriver::Instance().setMemoryBudget({.videoBytes = 48 << 20, .systemBytes = 48 << 20});
  ASSERT_LT(capture::QueryDeviceMemory(*context), 0x8000000u);
  endFrameByClear();
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.mode, CaptureMode::Idle);
  endFrameByClear();
  EXPECT_EQ(r.mode, CaptureMode::Idle) << "an idle frame only empties the window";
  EXPECT_EQ(r.captureFrames, 0u);

  kernel::KernelDriver::Instance().setMemoryBudget({});
  endFrameByClear();
  EXPECT_TRUE(capturing());
  capture::CountGpuBytes(-1);
}

// 'C' a colour clear, 'D' a clear of depth alone, 'S' a present; each followed by the decisions made so far.
struct FrameBoundaries {
  const char* events;
  std::vector<uint32_t> decisions;
};

TEST_F(FrameDecision, RunsAtTheFirstColorClearOfAFrameUntilAFrameHasNone) {
  const FrameBoundaries kCases[] = {
      // Before the first present every colour clear ends a frame.
      {"DCCS", {0, 1, 2, 2}},
      // After one, only a frame's first.
      {"CSCCSC", {1, 1, 2, 2, 2, 3}},
      // From a frame with no colour clear on, only presents decide.
      {"CSSCCS", {1, 1, 2, 2, 2, 3}},
  };
  for (const FrameBoundaries& c : kCases) {
    SCOPED_TRACE(c.events);
    CaptureReplayRecord& r = record();
    startCapture();
    r.colorClears = 0;
    r.swapCount = 0;
    r.swapDrivesDecision = false;
    const uint32_t before = r.framesSinceStop;
    for (size_t i = 0; c.events[i]; ++i) {
      switch (c.events[i]) {
        case 'C': endFrameByClear(); break;
        case 'D': Gl<Clear>(GL_DEPTH_BUFFER_BIT); break;
        case 'S': endFrameBySwap(); break;
      }
      EXPECT_EQ(r.framesSinceStop - before, c.decisions[i]) << "after event " << i;
    }
  }
}

TEST_F(FrameDecision, AClearBetweenBeginAndEndIsAnErrorAndNoFrameEnd) {
  CaptureReplayRecord& r = record();
  const uint32_t before = r.framesSinceStop;
  Gl<Begin>(GL_POINTS);
  Gl<Clear>(GL_COLOR_BUFFER_BIT);
  Gl<End>();
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(r.framesSinceStop, before);
}

// Two contexts drawing in turn: where the application asks for it, only the one that ended most of the last ten
// frames may use its cache.
TEST_F(FrameDecision, OnlyTheContextThatDrawsMostFramesMayCapture) {
  const config::Application saved = std::exchange(config::ApplicationId, config::Application::Maya);
  gl::DriverContext& first = *context;
  gl::DriverContext& second = *Use(create()).driver;
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(capture::FrameContextCheck(second));
  EXPECT_FALSE(capture::FrameContextCheck(first));
  capture::FrameContextForget(second);
  EXPECT_TRUE(capture::FrameContextCheck(first));
  config::ApplicationId = saved;
  EXPECT_TRUE(capture::FrameContextCheck(first));
  Use(*first.root);
}

}  // namespace
}  // namespace vek::test
