#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "capture/capture_record.h"
#include "capture/frame/capture_setup.h"
#include "capture/frame/frame_decision.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/capture_printer.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "context/canvas.h"
#include "context/state/attribute.h"
#include "device/page_tracker/page_tracker.h"

namespace vek::test {

/// A canvas whose context has a capture record, as the cache's set-up would give it, with a layer of its own for the
/// capture table. Whatever the record still holds at the end is given back, and the pool must then be as before.
class CaptureCanvas : public Canvas {
 protected:
  void SetUp() override {
    {
      // The context's own set-up must leave the record to the fixture.
      const WithoutCaptureCache withoutCache;
      Canvas::SetUp();
    }
    if (HasFatalFailure()) return;
    poolBefore_ = capture::PoolBytes();
    gpuBefore_ = capture::GpuBytes();
    context->capture = std::make_unique<capture::CaptureReplayRecord>(*context);
    capture::CaptureReplayRecord& r = record();
    r.enabled = r.hookInstalled = true;
    r.captureTable = context->dispatch.createTable({});
    r.currentNormal = &context->batch.current[ToUnderlying(context::Attribute::Normal)];
    r.currentColor = &context->batch.current[ToUnderlying(context::Attribute::Color)];
    r.currentTexCoord = &context->batch.current[ToUnderlying(context::Attribute::TexCoord0)];
  }

  void TearDown() override {
    if (context && context->capture) {
      if (record().segmentActive) capture::FinishCaptureSegment(record(), false);
      capture::DiscardRecording(record());
      context->dispatch.destroyTable(record().captureTable);
      context->capture.reset();
      EXPECT_EQ(capture::PoolBytes(), poolBefore_);
      EXPECT_EQ(capture::GpuBytes(), gpuBefore_);
    }
    Canvas::TearDown();
  }

  capture::CaptureReplayRecord& record() { return *context->capture; }

  /// Draws through the GL while the segment records; true when the draw was recorded whole.
  bool RecordedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    capture::CaptureReplayRecord& r = record();
    const capture::DrawPacket* before = r.currentPacket;
    const bool recording = r.segmentActive && r.capturing;
    Gl<context::Slot::DrawArrays>(mode, first, count);
    return recording && r.capturing && r.currentPacket != before && !r.segmentStart;
  }

  /// Markers of a kind in the token stream, in order, up to the cursor.
  std::vector<capture::Token*> Markers(capture::Marker marker) {
    std::vector<capture::Token*> found;
    for (auto cursor = capture::StreamCursor<capture::Token>::AtStart(record().tokenStream);
         cursor.pos && cursor.pos != record().streamCursor.pos; cursor.advance())
      if (record().isMarker(*cursor.pos, marker)) found.push_back(cursor.pos);
    return found;
  }

 private:
  size_t poolBefore_ = 0;
  size_t gpuBefore_ = 0;
};

/// A canvas whose context has the cache as the context's own set-up gives it: forced on, with every page reading as
/// changed. The first colour clear of the set-up has started a capture.
class CacheCanvas : public Canvas {
 protected:
  void SetUp() override {
    device::SetPageTrackingMode(device::PageTrackingMode::Changed);
    displaySettings.CaptureCacheForce = true;
    poolBefore_ = capture::PoolBytes();
    Canvas::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(context->capture, nullptr);
  }

  void TearDown() override {
    Canvas::TearDown();
    device::SetPageTrackingMode(device::PageTrackingMode::PageTables);
    EXPECT_EQ(device::LiveTrackingSets(), 0u);
    EXPECT_EQ(capture::PoolBytes(), poolBefore_);
  }

  capture::CaptureReplayRecord& record() { return *context->capture; }
  bool capturing() {
    return record().mode == capture::CaptureMode::Capturing && record().captureTable &&
           context->dispatch.isOnTop(*record().captureTable);
  }
  void endFrameByClear() { Gl<context::Slot::Clear>(GL_COLOR_BUFFER_BIT); }
  /// What the present does between drawing the pending work and showing the frame.
  void endFrameBySwap() { capture::CaptureFrameStep(*context); }

  /// Starts a capture as the next frame would, giving up a cache that gave itself up first.
  void startCapture() {
    if (!record().enabled) Gl<context::Slot::DeleteLists>(1000, 1);
    if (!capturing()) endFrameByClear();
    ASSERT_TRUE(capturing());
  }

  /// A square from 8 to 24 in both directions, from client arrays, in the current colour, which starts white.
  void drawSquare(GLenum draw = GL_TRIANGLE_FAN) {
    static constexpr float kCorners[] = {8, 8, 24, 8, 24, 24, 8, 24};
    Gl<context::Slot::EnableClientState>(GL_VERTEX_ARRAY);
    Gl<context::Slot::VertexPointer>(2, GL_FLOAT, 0, kCorners);
    Gl<context::Slot::DrawArrays>(draw, 0, 4);
    Gl<context::Slot::DisableClientState>(GL_VERTEX_ARRAY);
  }

  /// Unlike `takeImage`, ends no frame.
  Image readImage() {
    Image image(kSize * kSize);
    Gl<context::Slot::ReadPixels>(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    return image;
  }

  static bool ShowsSquare(const Image& image) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (image[y * kSize + x] != (x >= 8 && x < 24 && y >= 8 && y < 24 ? kWhite : kBlack)) return false;
    return true;
  }

 private:
  size_t poolBefore_ = 0;
};

}  // namespace vek::test
