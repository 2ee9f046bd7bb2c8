// The descriptions of the runs that the emission draws while a frame of array draws is captured.

#include "capture/stream/vertex_descriptor.h"

#include <vector>

#include "capture/draw/draw_page_record.h"
#include "capture/immediate/immediate_calls.h"
#include "capture_fixture.h"

namespace vek::test {

using capture::DrawPacket;

namespace {

using enum context::Slot;

// Captures array draws and checks how the emission describes them: which packets share a
// descriptor, where each stands in its run, and which values a run carries. SetUp fills the client
// arrays and sets the pointers. A test then begins a capture, records draws and usually flushes,
// since packets get their descriptors when the emission draws them. Packets lists those before the
// open one, for comparison with what the draws were given.
struct Vertex {
  float x, y, z;
};

class VertexDescriptors : public CaptureCanvas {
 protected:
  void SetUp() override {
    CaptureCanvas::SetUp();
    if (HasFatalFailure()) return;
    // Each step adds one triangle, 2 wide and 4 high, on a grid of 8 columns spaced 3 by 5, so
    // none overlap. Step 9 starts at (5, 7).
    for (int k = 0; k < 40; ++k) {
      const float x = 2.0f + (k % 8) * 3, y = 2.0f + (k / 8) * 5;
      vertices_.push_back({x, y, 0});
      vertices_.push_back({x + 2, y, 0});
      vertices_.push_back({x, y + 4, 0});
      doubles_.insert(doubles_.end(), {x, y, 0.0});
      colors_.push_back(0xFF000000u | (0x10203u * static_cast<uint32_t>(k + 1)));
    }
    // With the 40 vertices added above this makes 120, as many as vertices_ holds, so either array
    // can serve the same draw.
    for (int k = 0; k < 80; ++k) doubles_.insert(doubles_.end(), {2.0 + k % 28, 3.0, 0.0});
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<VertexPointer>(3, GL_FLOAT, 0, vertices_.data());
    // There are only 40 colours for 120 vertices, so a draw with the colour array on must end by
    // vertex 40. The array stays off until a test enables it.
    Gl<ColorPointer>(4, GL_UNSIGNED_BYTE, 0, colors_.data());
  }

  // The current packet is the open one that the next draw will fill, so the walk stops before it.
  std::vector<const DrawPacket*> Packets() {
    std::vector<const DrawPacket*> packets;
    for (auto cursor = capture::StreamCursor<DrawPacket>::AtStart(record().packetList);
         cursor.pos && cursor.pos != record().currentPacket; cursor.advance())
      packets.push_back(cursor.pos);
    return packets;
  }

  std::vector<Vertex> vertices_;
  std::vector<double> doubles_;
  std::vector<uint32_t> colors_;
};

TEST_F(VertexDescriptors, AFlushedRunNamesEachPacketWithItsStartAndCount) {
  ASSERT_TRUE(BeginCapture(record()));
  const GLint firsts[] = {0, 6, 15};
  const GLsizei counts[] = {6, 7, 9};
  for (size_t k = 0; k < 3; ++k) ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLES, firsts[k], counts[k]));
  Gl<Flush>();

  const std::vector<const DrawPacket*> packets = Packets();
  ASSERT_EQ(packets.size(), 3u) << capture::PrintCaptureStream(record());
  const capture::VertexDescriptor* d = packets[0]->descriptor;
  ASSERT_NE(d, nullptr) << capture::PrintCaptureStream(record());
  EXPECT_EQ(record().logCursor.pos, record().currentPacket);
  EXPECT_EQ(d->mode, GL_TRIANGLES);
  EXPECT_EQ(d->wordsPerVertex, 3u);
  EXPECT_EQ(d->lastPacket, packets.back());
  uint32_t total = 0;
  for (size_t k = 0; k < packets.size(); ++k) {
    EXPECT_EQ(packets[k]->descriptor, d) << k;
    EXPECT_EQ(packets[k]->runIndex, static_cast<int32_t>(k));
    EXPECT_TRUE(packets[k]->settled);
    // The counts stand in run order, so a packet's runIndex is also the index of its count.
    total += d->counts()[k];
  }
  // A count that no whole triangle ends is rounded down to its packet's triangles.
  EXPECT_EQ(d->counts()[1], 6u);
  // The draws pass 6 + 7 + 9 = 22 vertices, but the seventh vertex of the second completes no
  // triangle, which leaves 6 + 6 + 9.
  EXPECT_EQ(total, 21u);
  EXPECT_TRUE(FinishCapture(record())) << capture::PrintCaptureStream(record());
}

TEST_F(VertexDescriptors, ARunAfterOneWithColorsCarriesTheCurrentColor) {
  ASSERT_TRUE(BeginCapture(record()));
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLES, 0, 6));
  Gl<DisableClientState>(GL_COLOR_ARRAY);
  Gl<Color4f>(0.25f, 0.5f, 0.75f, 1.0f);
  // Taken before the draw, because the open packet is the one that the next draw fills. Afterwards
  // currentPacket has moved on.
  const DrawPacket* plain = record().currentPacket;
  ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLES, 6, 6));
  Gl<Flush>();

  EXPECT_EQ(plain->formatFlags, 0x0001u | capture::kCarriedColor) << capture::PrintCaptureStream(record());
  EXPECT_EQ(plain->formatId, 147u);
  ASSERT_NE(plain->descriptor, nullptr);
  const capture::CarriedValueRecord* carried = plain->descriptor->carried;
  ASSERT_NE(carried, nullptr) << capture::PrintCaptureStream(record());
  ASSERT_EQ(carried->count, 1u);
  ASSERT_NE(plain->attribHashes, nullptr);
  // As glColor4fv hashes the same floats.
  constexpr float kColor[] = {0.25f, 0.5f, 0.75f, 1.0f};
  const uint64_t color = capture::HashCallData<float>(0x39AE35BC, kColor);
  EXPECT_EQ(carried->values[0].hash, color);
  EXPECT_EQ(plain->attribHashes->color, color);
  EXPECT_TRUE(static_cast<const capture::DrawPageRecord*>(plain->beginToken->status)->carriesAttributes);
}

// A draw larger than the device takes at once goes in pieces: a packet each, the later ones continuing the first.
TEST_F(VertexDescriptors, ADrawInPiecesGetsAPacketForEachPiece) {
  useSmallLimits();
  std::vector<Vertex> strip;
  // Vertices alternate between the two edges of a band, and x moves on every second vertex. After
  // 56 vertices x returns to 2 and y shifts by 1: vertex 0 is at (2, 4), vertex 57 at (2, 25).
  for (int k = 0; k < 400; ++k) strip.push_back({2.0f + (k / 2) % 28, 4.0f + (k % 2) * 20 + (k / 56), 0});
  Gl<VertexPointer>(3, GL_FLOAT, 0, strip.data());
  Gl<DrawArrays>(GL_TRIANGLE_STRIP, 0, 400);
  // The reference is drawn before the capture begins, under the same small limits, so only the
  // recording differs.
  const Image expected = takeImage();
  ASSERT_TRUE(BeginCapture(record()));
  ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLE_STRIP, 0, 400)) << capture::PrintCaptureStream(record());
  EXPECT_TRUE(takeImage() == expected);

  const std::vector<const DrawPacket*> packets = Packets();
  // More than two pieces are needed for a middle one, which is neither the first nor the last of
  // the draw.
  ASSERT_GT(packets.size(), 2u) << capture::PrintCaptureStream(record());
  EXPECT_TRUE(packets.front()->continued);
  EXPECT_FALSE(packets.back()->continued);
  for (size_t k = 0; k < packets.size(); ++k) {
    EXPECT_EQ(packets[k]->continuation, k != 0) << k;
    EXPECT_TRUE(packets[k]->arrayDraw) << k;
    EXPECT_TRUE(packets[k]->settled) << k << "\n" << capture::PrintCaptureStream(record());
    EXPECT_NE(packets[k]->descriptor, nullptr) << k;
  }
  EXPECT_TRUE(FinishCapture(record())) << capture::PrintCaptureStream(record());
}

// A run of doubles cannot be drawn again from its description: its first token ends the recording there.
TEST_F(VertexDescriptors, ARunOfDoublesEndsTheRecordingAtItsFirstToken) {
  ASSERT_TRUE(BeginCapture(record()));
  ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLES, 0, 6));
  Gl<Flush>();
  // The flush has settled the first run, so this is the open packet that the doubles will go into.
  const DrawPacket* described = record().currentPacket;
  Gl<VertexPointer>(3, GL_DOUBLE, 0, doubles_.data());
  // The next free slot, which becomes the first token of the doubles draw and so the place where
  // the marker must appear.
  const capture::Token* token = record().streamCursor.pos;
  ASSERT_TRUE(RecordedDrawArrays(GL_TRIANGLES, 0, 6));
  Gl<Flush>();
  EXPECT_TRUE(record().isMarker(*token, capture::Marker::SegmentEnd)) << capture::PrintCaptureStream(record());
  EXPECT_EQ(record().logCursor.pos, described);
  // The packet of the refused run stays current and closes the recording, so the run of floats
  // before it remains complete.
  EXPECT_EQ(record().currentPacket, described);
}

}  // namespace
}  // namespace vek::test
