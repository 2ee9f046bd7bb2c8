// Packets and segments of a recording, on a context whose record is set up by hand.

#include "capture/immediate/immediate_calls.h"
#include "capture_fixture.h"

namespace vek::test {

using capture::CaptureReplayRecord;
using capture::DrawPacket;
using capture::StreamCursor;
using capture::Token;

namespace {

using enum context::Slot;

class Segments : public CaptureCanvas {};

TEST_F(Segments, ACaptureSegmentPushesItsTableAndEndsWithAMarker) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r)) << capture::PrintCaptureStream(r);
  EXPECT_TRUE(context->dispatch.isOnTop(*r.captureTable));
  EXPECT_EQ(r.captureFrames, 1u);
  Token* first = r.streamCursor.pos;
  *first = {42, &r.valueTokenTag};
  capture::TakeNextToken(r);
  capture::FinishCaptureSegment(r, false);
  EXPECT_FALSE(context->dispatch.isPushed(*r.captureTable));
  EXPECT_EQ(r.mode, capture::CaptureMode::Idle);
  ASSERT_EQ(Markers(capture::Marker::SegmentEnd).size(), 1u) << capture::PrintCaptureStream(r);
  EXPECT_FALSE(r.isMarker(*first));
}

// A call whose hash is a marker's value is no marker: only the record's tag makes one.
TEST_F(Segments, OnlyTheMarkerTagMakesAMarker) {
  CaptureReplayRecord& r = record();
  const Token lookalike = {static_cast<uint64_t>(capture::Marker::SegmentEnd), &r.valueTokenTag};
  EXPECT_FALSE(r.isMarker(lookalike));
  EXPECT_TRUE(
      r.isMarker({static_cast<uint64_t>(capture::Marker::SegmentEnd), &r.markerTag}, capture::Marker::SegmentEnd));
  // Data that no tracked page stands behind reads as changed, so that it is always hashed.
  EXPECT_EQ(r.pointerTokenTag & CaptureReplayRecord::kChangedStatus, CaptureReplayRecord::kChangedStatus);
  EXPECT_EQ(r.valueTokenTag & CaptureReplayRecord::kChangedStatus, CaptureReplayRecord::kChangedStatus);
}

TEST_F(Segments, ASegmentEndedRightAtItsStartLeavesTheStartToken) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  Token* start = r.streamCursor.pos;
  *start = {7, &r.valueTokenTag};
  r.segmentStart = start;
  capture::TakeNextToken(r);
  capture::FinishCaptureSegment(r, false);
  EXPECT_FALSE(r.isMarker(*start)) << capture::PrintCaptureStream(r);
  EXPECT_EQ(r.segmentStart, nullptr);
}

TEST_F(Segments, PacketsOfOneDrawShareASequenceAndShortOnesStayOutOfTheHashTable) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
  DrawPacket* first = r.currentPacket;
  ASSERT_TRUE(EndDrawPacket(r, 2, true));
  DrawPacket* second = r.currentPacket;
  ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
  ASSERT_TRUE(EndDrawPacket(r, 6, false));
  EXPECT_EQ(first->sequence, second->sequence);
  EXPECT_EQ(r.packetSequence, first->sequence + 1);
  EXPECT_EQ(r.capturedVertices, 8u);
  // Two vertices of triangles draw nothing, so no replay could resynchronise at them.
  const capture::DrawHashBucket& bucket = r.drawHashTable[capture::DrawHashBucketOf(first->hash, r.drawHashSize)];
  EXPECT_EQ(bucket.head, second) << capture::PrintPackets(r);
  EXPECT_EQ(second->hashNext, nullptr);
}

TEST_F(Segments, ABucketIsCutAtItsTwoHundredAndFiftySixthPacket) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  const struct {
    uint32_t packets;
    uint32_t count;
    bool chained;
  } kCases[] = {{255, 255, true}, {256, 256, false}, {257, 257, false}};
  uint32_t added = 0;
  DrawPacket* last = nullptr;
  for (const auto& c : kCases) {
    for (; added < c.packets; ++added) {
      ASSERT_TRUE(BeginCaptureDraw(r, GL_POINTS));
      last = r.currentPacket;
      ASSERT_TRUE(EndDrawPacket(r, 1, false));
    }
    const capture::DrawHashBucket& bucket = r.drawHashTable[capture::DrawHashBucketOf(last->hash, r.drawHashSize)];
    EXPECT_EQ(bucket.count, c.count);
    EXPECT_EQ(bucket.head == last, c.chained) << c.packets;
  }
}

// A capture that recorded no draw leaves the table as it found it; one that recorded draws leaves them for the next
// capture start to take out.
TEST_F(Segments, EveryCaptureStartsWithAnEmptyHashTable) {
  CaptureReplayRecord& r = record();
  uint64_t hash = 0;
  const auto bucket = [&]() -> const capture::DrawHashBucket& {
    return r.drawHashTable[capture::DrawHashBucketOf(hash, r.drawHashSize)];
  };
  for (const bool draws : {true, false, false, true}) {
    ASSERT_TRUE(BeginCapture(r));
    EXPECT_EQ(bucket().count, 0u) << draws;
    EXPECT_EQ(bucket().head, nullptr) << draws;
    if (draws) {
      ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
      DrawPacket* packet = r.currentPacket;
      ASSERT_TRUE(EndDrawPacket(r, 6, false));
      hash = packet->hash;
      ASSERT_EQ(bucket().head, packet);
    }
    capture::FinishCaptureSegment(r, false);
  }
}

TEST_F(Segments, CarriedAttributesAreHashedAndMarkedOnlyWhereThePacketLacksThem) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  // The vertex assembled before carries a normal and a colour; the packet gives a colour of its own.
  r.vertexFlags = 0x4 | 0x10;
  ASSERT_TRUE(BeginCaptureDraw(r, GL_POINTS));
  DrawPacket* packet = r.currentPacket;
  ASSERT_NE(packet->attribHashes, nullptr);
  // As glNormal3fv hashes the same floats.
  const uint64_t normal = capture::HashCallData<float>(0x1178CD5A, std::span<const float>(r.currentNormal->data(), 3));
  EXPECT_EQ(packet->attribHashes->normal, normal);
  r.primitiveFlags = 0x1 | 0x10;
  capture::EndDrawPacket(r, 1, false);
  EXPECT_EQ(packet->formatFlags, 0x1u | 0x10 | capture::kCarriedNormal) << capture::PrintPackets(r);
}

TEST_F(Segments, UnsupportedLayoutsAndLowMemoryRefuseTheDraw) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  r.primitiveFlags = capture::kUnsupportedFormat;
  EXPECT_FALSE(BeginCaptureDraw(r, GL_TRIANGLES));
  EXPECT_EQ(r.mode, capture::CaptureMode::Idle);
  EXPECT_FALSE(context->dispatch.isPushed(*r.captureTable));

  ASSERT_TRUE(ContinueCapture(r));
  r.captureFlags.set(capture::CaptureFlag::PoolMemoryLow);
  Token* start = r.streamCursor.pos;
  *start = {9, &r.valueTokenTag};
  r.segmentStart = start;
  capture::TakeNextToken(r);
  EXPECT_FALSE(BeginCaptureDraw(r, GL_TRIANGLES));
  // The open draw's first token becomes the end of the recording.
  EXPECT_TRUE(r.isMarker(*start, capture::Marker::SegmentEnd)) << capture::PrintCaptureStream(r);
}

// A batch emitted inside GL_TRIANGLES with one vertex of an unfinished triangle: that vertex's tokens follow a new
// chunk-end marker, numbered from 0 again.
TEST_F(Segments, ABatchInsideAPrimitiveMovesTheUndrawnVertexBehindAMarker) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
  const auto write = [&](uint64_t key, uint32_t vertex) {
    *r.streamCursor.pos = {key, &r.valueTokenTag};
    r.companionOf(r.streamCursor.pos).info = {.kind = 1, .vertex = vertex};
    capture::TakeNextToken(r);
  };
  for (uint32_t vertex = 0; vertex < 4; ++vertex) {
    write(100 + vertex, vertex);  // colour
    write(200 + vertex, vertex);  // position
  }
  r.primitiveVertex = 4;
  capture::FinishDrawPacketAt(r, 1);
  capture::RecordBatchPacket(r, GL_TRIANGLES, 1, 0);
  Token* color = capture::LastWrittenToken(r);
  StreamCursor<Token> walk = StreamCursor<Token>::At(r.tokenStream, color);
  walk.stepBack();
  Token* moved = walk.pos;
  walk.stepBack();
  ASSERT_TRUE(r.isMarker(*walk.pos, capture::Marker::ChunkEnd)) << capture::PrintCaptureStream(r);
  EXPECT_EQ(r.companionOf(walk.pos).packet, r.currentPacket);
  EXPECT_EQ(moved->key, 103u);
  EXPECT_EQ(color->key, 203u);
  EXPECT_EQ(r.companionOf(moved).info.vertex, 0u);
  EXPECT_EQ(r.companionOf(moved).info.chunkEnds, 1u);
  EXPECT_EQ(r.currentPacket->beginToken, moved);
  EXPECT_TRUE(r.currentPacket->continuation);
  EXPECT_EQ(r.primitiveVertex, 1);
  EXPECT_EQ(r.lastPacket->count, 3u);
}

TEST_F(Segments, FinishingDropsPacketsThatDrawNothingAndClosesTheRecording) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  ASSERT_TRUE(BeginCaptureDraw(r, GL_LINES));
  DrawPacket* shortLines = r.currentPacket;
  ASSERT_TRUE(EndDrawPacket(r, 1, false));
  ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
  DrawPacket* triangles = r.currentPacket;
  ASSERT_TRUE(EndDrawPacket(r, 3, false));
  ASSERT_TRUE(FinishCapture(r)) << capture::PrintCaptureStream(r);
  EXPECT_TRUE(shortLines->dropped());
  EXPECT_EQ(r.logCursor.pos, triangles);
  // The closing packet is the last of the list, and begins at the marker that ends the stream.
  EXPECT_EQ(r.currentPacket, r.newestPacket);
  ASSERT_NE(r.currentPacket->beginToken, nullptr);
  EXPECT_TRUE(r.isMarker(*r.currentPacket->beginToken, capture::Marker::SegmentEnd)) << capture::PrintCaptureStream(r);
  EXPECT_EQ(r.packetList.current()->end, reinterpret_cast<std::byte*>(r.currentPacket + 1));
}

// A capture cut short keeps only the packets that were described whole, and ends after the last of them.
TEST_F(Segments, ACaptureCutShortEndsAfterItsLastDescribedPacket) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  std::vector<DrawPacket*> packets;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(BeginCaptureDraw(r, GL_TRIANGLES));
    packets.push_back(r.currentPacket);
    *r.streamCursor.pos = {static_cast<uint64_t>(i), &r.valueTokenTag};
    capture::TakeNextToken(r);
    ASSERT_TRUE(EndDrawPacket(r, 3, false));
  }
  // The first two were described, as the emission does once their draws are made.
  for (int i = 0; i < 2; ++i) {
    packets[i]->settled = true;
    packets[i]->runIndex = i;
  }
  r.logCursor = StreamCursor<DrawPacket>::At(r.packetList, packets[2]);
  r.captureFlags.set(capture::CaptureFlag::ClosedEarly);
  ASSERT_TRUE(FinishCapture(r)) << capture::PrintCaptureStream(r);
  EXPECT_EQ(r.currentPacket, packets[2]) << capture::PrintPackets(r);
  EXPECT_EQ(r.logCursor.pos, packets[2]);
  EXPECT_TRUE(r.isMarker(*packets[2]->beginToken, capture::Marker::SegmentEnd));
  EXPECT_EQ(r.packetList.current()->end, reinterpret_cast<std::byte*>(packets[2] + 1));
  EXPECT_FALSE(r.captureFlags.any(capture::CaptureFlag::ClosedEarly));
}

TEST_F(Segments, TheWindowKeepsTheLastSixteenSegmentStarts) {
  CaptureReplayRecord& r = record();
  ASSERT_TRUE(BeginCapture(r));
  for (int frame = 0; frame < 20; ++frame) {
    capture::FinishCaptureSegment(r, false);
    ASSERT_TRUE(ContinueCapture(r));
  }
  EXPECT_EQ(r.captureFrames, 16u);
  EXPECT_EQ(r.replayFrames, 0u);
  EXPECT_EQ(r.windowIndex, 21u % 16);
  capture::FinishCaptureSegment(r, false);
  EXPECT_TRUE(BeginReplay(r));
  EXPECT_EQ(r.replayFrames, 1u);
  EXPECT_EQ(r.captureFrames, 15u);
  EXPECT_TRUE(r.segmentActive);
}

TEST_F(Segments, NoTokenMemoryFailsTheStartAndLeaksNothing) {
  CaptureReplayRecord& r = record();
  r.tokenStream.setHeapLimit(1024);
  EXPECT_FALSE(BeginCapture(r));
  capture::FinishCaptureSegment(r, false);
  EXPECT_TRUE(r.disableRequested);
  EXPECT_FALSE(r.enabled);
  EXPECT_TRUE(r.packetList.empty());
  EXPECT_EQ(r.commands.head, nullptr);
}

TEST_F(Segments, NoPacketMemoryEndsTheDraw) {
  CaptureReplayRecord& r = record();
  r.packetList.setHeapLimit(sizeof(capture::CaptureBlock) + 4096 * sizeof(DrawPacket) + 256);
  ASSERT_TRUE(BeginCapture(r));
  bool failed = false;
  for (int i = 0; i < 4096 && !failed; ++i) {
    ASSERT_TRUE(BeginCaptureDraw(r, GL_POINTS));
    failed = !capture::EndDrawPacket(r, 1, false);
  }
  ASSERT_TRUE(failed);
  // The packet that found no successor is not replayed, and the capture entry seals the segment.
  EXPECT_EQ(r.currentPacket->formatFlags, capture::kUnsupportedFormat);
  EXPECT_EQ(r.currentPacket->formatId, capture::kNoVertexFormat);
  capture::SealCaptureSegment(r, false);
  EXPECT_FALSE(r.segmentActive);
}

}  // namespace
}  // namespace vek::test
