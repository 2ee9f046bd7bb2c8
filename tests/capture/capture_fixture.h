#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "capture/capture_record.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "capture/stream/stream_printer.h"
#include "context/canvas.h"
#include "gl/vertex/attribute.h"

namespace vek::test {

/// A canvas whose context has a capture record, as the cache's set-up would give it, with a layer of its own for the
/// capture table. Whatever the record still holds at the end is given back, and the pool must then be as before.
class CaptureCanvas : public Canvas {
 protected:
  void SetUp() override {
    Canvas::SetUp();
    if (HasFatalFailure()) return;
    poolBefore_ = PoolBytes();
    gpuBefore_ = GpuBytes();
    context->capture = std::make_unique<CaptureReplayRecord>(*context);
    CaptureReplayRecord& r = record();
    r.enabled = r.hookInstalled = true;
    r.captureTable = context->dispatch.createTable({});
    r.currentNormal = &context->batch.current[ToUnderlying(Attribute::Normal)];
    r.currentColor = &context->batch.current[ToUnderlying(Attribute::Color)];
    r.currentTexCoord = &context->batch.current[ToUnderlying(Attribute::TexCoord0)];
  }

  void TearDown() override {
    if (context && context->capture) {
      if (record().segmentActive) FinishCaptureSegment(record(), false);
      DiscardRecording(record());
      context->dispatch.destroyTable(record().captureTable);
      context->capture.reset();
      EXPECT_EQ(PoolBytes(), poolBefore_);
      EXPECT_EQ(GpuBytes(), gpuBefore_);
    }
    Canvas::TearDown();
  }

  CaptureReplayRecord& record() { return *context->capture; }

  /// Records a draw as the array-draw capture does: its packet, a draw token at the cursor that stands where the draw
  /// began, then the draw itself.
  bool RecordedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    CaptureReplayRecord& r = record();
    const bool recording = r.segmentActive && BeginCaptureDraw(r, mode);
    if (recording) {
      *r.streamCursor.pos = {Hash64(mode).add(first).add(count).value(), &r.valueTokenTag};
      r.segmentStart = r.streamCursor.pos;
      r.currentPacket->arrayDraw = true;
      TakeNextToken(r);
    }
    Gl<Slot::DrawArrays>(mode, first, count);
    if (!recording) return false;
    r.segmentStart = nullptr;
    return EndDrawPacket(r, static_cast<uint32_t>(count), false);
  }

  /// Markers of a kind in the token stream, in order, up to the cursor.
  std::vector<Token*> Markers(Marker marker) {
    std::vector<Token*> found;
    for (auto cursor = StreamCursor<Token>::AtStart(record().tokenStream);
         cursor.pos && cursor.pos != record().streamCursor.pos; cursor.advance())
      if (record().isMarker(*cursor.pos, marker)) found.push_back(cursor.pos);
    return found;
  }

 private:
  size_t poolBefore_ = 0;
  size_t gpuBefore_ = 0;
};

}  // namespace vek::test
