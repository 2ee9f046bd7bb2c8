// Accepted packets drawn again from the vertex data that the capture left in GPU memory.

#include "capture/replay/replay_state_log.h"

#include <cstring>
#include <ostream>
#include <vector>

#include "capture/replay/replay_table.h"
#include "capture/stream/vertex_descriptor.h"
#include "capture_fixture.h"

namespace vek::test {

using capture::CaptureMode;
using capture::DrawPacket;
using capture::StreamCursor;

namespace {

using enum context::Slot;

// Records small scenes of array draws, zeroes the client arrays and has the recorded packets drawn
// again, then compares that image with the one the live draws gave. Record leaves the closing
// packet in end_, which bounds the later walks over the packet list. The tests stand in for the
// matching side of a replay: they put logCursor at the first packet and move currentPacket
// forward, and ReplayStateLog, a state change or a flush then draws what lies between the two.
// Looping tests discard the recording and refill the arrays before the next round.
struct Vertex {
  float x, y, z;
};

struct SceneDraw {
  GLenum mode;
  GLint first;
  GLsizei count;
};

struct Scene {
  const char* name;
  bool combining;
  std::vector<SceneDraw> draws;
};

std::ostream& operator<<(std::ostream& out, const Scene& scene) { return out << scene.name; }

// Every draw must stay inside the 48 vertices that FillArrays makes; the furthest, first 30 with
// count 6, ends before vertex 36. Later tests pick entries 0 and 3 by index, so the order matters
// too.
const Scene kScenes[] = {
    {"separate triangles", false, {{GL_TRIANGLES, 0, 6}, {GL_TRIANGLES, 9, 7}, {GL_TRIANGLES, 20, 12}}},
    {"concatenated triangles", true, {{GL_TRIANGLES, 0, 6}, {GL_TRIANGLES, 6, 9}, {GL_TRIANGLES, 15, 12}}},
    {"triangles merged apart", true, {{GL_TRIANGLES, 0, 6}, {GL_TRIANGLES, 12, 9}, {GL_TRIANGLES, 30, 6}}},
    {"joined strips", true, {{GL_TRIANGLE_STRIP, 0, 8}, {GL_TRIANGLE_STRIP, 10, 6}, {GL_TRIANGLE_STRIP, 24, 9}}},
    {"fans and quads", true, {{GL_TRIANGLE_FAN, 0, 6}, {GL_QUADS, 8, 8}, {GL_QUAD_STRIP, 20, 8}, {GL_POLYGON, 30, 5}}},
    {"mixed line modes",
     true,
     {{GL_LINE_STRIP, 0, 5}, {GL_LINE_STRIP, 8, 6}, {GL_LINE_LOOP, 16, 7}, {GL_LINES, 26, 8}}},
    {"points and a draw too short", false, {{GL_POINTS, 0, 20}, {GL_TRIANGLES, 20, 2}, {GL_TRIANGLES, 24, 9}}},
};

class ReplayedPackets : public CaptureCanvas {
 protected:
  void SetUp() override {
    CaptureCanvas::SetUp();
    if (HasFatalFailure()) return;
    FillArrays();
  }

  void FillArrays() {
    vertices_.clear();
    colors_.clear();
    for (int k = 0; k < 48; ++k) {
      // 7 and 11 share no factor with 29, so vertices 0 to 28 all get different points before
      // vertex 29 returns to the first. Vertex 1 lands at (8.5, 12.5).
      const float x = 1.5f + static_cast<float>((k * 7) % 29), y = 1.5f + static_cast<float>((k * 11) % 29);
      vertices_.push_back({x, y, 0});
      // The product can spill into the top byte, but the OR sets that byte to 0xFF whatever it
      // held.
      colors_.push_back(0xFF000000u | (0x3A1F55u * static_cast<uint32_t>(k + 3)));
    }
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<EnableClientState>(GL_COLOR_ARRAY);
    // GL keeps these addresses, so the vectors must not grow or be refilled without setting the
    // pointers again.
    Gl<VertexPointer>(3, GL_FLOAT, 0, vertices_.data());
    Gl<ColorPointer>(4, GL_UNSIGNED_BYTE, 0, colors_.data());
  }

  /// Records the scene and returns what its live draws drew.
  Image Record(const Scene& scene) {
    setCombining(scene.combining);
    EXPECT_TRUE(BeginCapture(record()));
    // A draw too short for its mode draws nothing, and leaves no packet.
    for (const SceneDraw& draw : scene.draws)
      EXPECT_TRUE(RecordedDrawArrays(draw.mode, draw.first, draw.count) || draw.count < 3) << scene;
    EXPECT_TRUE(FinishCapture(record())) << capture::PrintCaptureStream(record());
    // The closing packet draws nothing itself, so it serves as an exclusive limit for Packets and
    // AcceptUpTo.
    end_ = record().currentPacket;
    return takeImage();
  }

  // Valid only after Record has set end_ for the recording that is still held.
  std::vector<DrawPacket*> Packets() {
    std::vector<DrawPacket*> packets;
    for (auto cursor = StreamCursor<DrawPacket>::AtStart(record().packetList); cursor.pos && cursor.pos != end_;
         cursor.advance())
      packets.push_back(cursor.pos);
    return packets;
  }

  /// The client arrays no longer hold the scene: only the captured data can draw it.
  void WipeClientArrays() {
    // Zeroed in place and not freed, so the pointers given to GL stay valid. A replay that still
    // read them would find every vertex at the origin and miss the live image.
    std::memset(vertices_.data(), 0, vertices_.size() * sizeof(Vertex));
    std::memset(colors_.data(), 0, colors_.size() * sizeof(uint32_t));
  }

  /// As a replay that has matched every packet up to each of `ends` in turn draws them.
  void AcceptUpTo(std::initializer_list<DrawPacket*> ends) {
    capture::ResetDrawCapture(record());
    record().logCursor = StreamCursor<DrawPacket>::AtStart(record().packetList);
    // Cleared once and not per limit, so the totals cover all the steps of one call.
    record().replayedWork = record().replayDrawCalls = 0;
    // Each step resumes where logCursor stopped. With {packets[2], end_} the first pass draws
    // packets 0 and 1 and the second draws the rest, so the limits must come in list order.
    for (DrawPacket* end : ends) {
      record().currentPacket = end;
      capture::ReplayStateLog(record());
      EXPECT_EQ(record().logCursor.pos, end);
    }
  }

  std::vector<Vertex> vertices_;
  std::vector<uint32_t> colors_;
  DrawPacket* end_ = nullptr;
};

size_t KeptPackets(const std::vector<DrawPacket*>& packets) {
  size_t kept = 0;
  for (const DrawPacket* packet : packets) kept += !packet->dropped();
  return kept;
}

// An image without pixels counts as blank too.
bool IsBlank(const std::vector<Pixel>& image) {
  for (const Pixel& pixel : image)
    if (pixel != 0xFF000000u) return false;
  return true;
}

TEST_F(ReplayedPackets, EveryAcceptedPacketDrawsWhatTheLiveDrawDrew) {
  for (const Scene& scene : kScenes) {
    const Image live = Record(scene);
    // Without this check, a live draw and a replay that both drew nothing would compare equal.
    ASSERT_FALSE(IsBlank(live)) << scene;
    const std::vector<DrawPacket*> packets = Packets();
    const capture::VertexFormatFlags firstFormat = packets.front()->formatFlags;
    WipeClientArrays();

    AcceptUpTo({end_});
    EXPECT_EQ(takeImage(), live) << scene << "\n" << capture::PrintCaptureStream(record());
    EXPECT_EQ(record().replayedWork, KeptPackets(packets)) << scene;
    // Merged packets can share one draw call, so there may be fewer calls than packets, while
    // replayedWork still counts every kept packet.
    EXPECT_LE(record().replayDrawCalls, KeptPackets(packets)) << scene;
    EXPECT_EQ(record().drawnFormatFlags, firstFormat) << scene;

    capture::DiscardRecording(record());
    FillArrays();
  }
}

TEST_F(ReplayedPackets, ARangeThatEndsInsideARunLeavesTheRestToTheNextCall) {
  for (const Scene& scene : kScenes) {
    const Image live = Record(scene);
    const std::vector<DrawPacket*> packets = Packets();
    WipeClientArrays();
    // Starts at 1 because a split before packet 0 would leave the first range empty. Three packets
    // are split before packet 1 and then before packet 2.
    for (size_t split = 1; split < packets.size(); ++split) {
      AcceptUpTo({packets[split], end_});
      EXPECT_EQ(takeImage(), live) << scene << ", split before packet " << split;
      EXPECT_EQ(record().replayedWork, KeptPackets(packets)) << scene << ", split before packet " << split;
    }
    capture::DiscardRecording(record());
    FillArrays();
  }
}

// The replay table draws what was accepted before a command changes the state that it was accepted under.
TEST_F(ReplayedPackets, StateChangedBetweenAcceptedDrawsAppliesInOrder) {
  context::DispatchTable* const replayTable = context->dispatch.createTable(capture::ReplayLayerTemplate());
  ASSERT_NE(replayTable, nullptr);
  struct Change {
    const char* name;
    // The same function runs for the live image and under the replay table, so both see identical
    // calls.
    void (*apply)();
  };
  const Change kChanges[] = {
      {"translate", [] { Gl<Translatef>(5, 3, 0); }},
      {"blend",
       [] {
         Gl<Enable>(GL_BLEND);
         Gl<BlendFunc>(GL_ONE, GL_ONE);
       }},
      {"push and pop",
       [] {
         Gl<PushAttrib>(GL_COLOR_BUFFER_BIT);
         Gl<Enable>(GL_BLEND);
         // These factors keep the destination as it is, so a first draw held back until here would
         // vanish from the image. The pop then has to undo them before the second draw.
         Gl<BlendFunc>(GL_ZERO, GL_ONE);
         Gl<PopAttrib>();
         Gl<Scalef>(0.5f, 0.5f, 1.0f);
       }},
  };
  // Vertices 6 to 11 belong to both draws, so the second covers two triangles of the first again
  // and a change of blending shows there.
  const Scene scene{"two triangles", false, {{GL_TRIANGLES, 0, 12}, {GL_TRIANGLES, 6, 18}}};
  for (const Change& change : kChanges) {
    // The oracle: the same calls drawn live.
    Gl<PushMatrix>();
    // With the matrix push, this lets the change be undone before the same scene is recorded.
    Gl<PushAttrib>(GL_COLOR_BUFFER_BIT);
    Gl<DrawArrays>(GL_TRIANGLES, 0, 12);
    change.apply();
    Gl<DrawArrays>(GL_TRIANGLES, 6, 18);
    Gl<PopAttrib>();
    Gl<PopMatrix>();
    const Image live = takeImage();

    Record(scene);
    const std::vector<DrawPacket*> packets = Packets();
    ASSERT_EQ(packets.size(), 2u) << change.name;
    WipeClientArrays();
    record().frameMode = CaptureMode::Replaying;
    capture::PushCaptureTable(record(), replayTable);
    capture::ResetDrawCapture(record());
    record().logCursor = StreamCursor<DrawPacket>::AtStart(record().packetList);
    // The accepted range is still empty here, so the two pushes that follow have nothing to draw.
    record().currentPacket = packets[0];
    Gl<PushMatrix>();
    Gl<PushAttrib>(GL_COLOR_BUFFER_BIT);
    // Packet 0 is now accepted but not drawn. The change must draw it under the old state first,
    // which moves logCursor to packet 1.
    record().currentPacket = packets[1];
    change.apply();
    EXPECT_EQ(record().logCursor.pos, packets[1]) << change.name;
    record().currentPacket = end_;
    // The second packet has to be drawn before the pops below take the changed state away.
    Gl<Finish>();
    EXPECT_EQ(record().logCursor.pos, end_) << change.name;
    Gl<PopAttrib>();
    Gl<PopMatrix>();
    record().frameMode = CaptureMode::Idle;
    capture::PushCaptureTable(record(), nullptr);
    EXPECT_EQ(takeImage(), live) << change.name;
    capture::DiscardRecording(record());
    FillArrays();
  }
  context->dispatch.destroyTable(replayTable);
}

// glReadPixels and glFinish flush the pending work, of which in a replay the accepted draws are the first part.
TEST_F(ReplayedPackets, AFlushOfPendingWorkDrawsEveryAcceptedPacket) {
  for (const context::Slot flush : {ReadPixels, Finish}) {
    const Image live = Record(kScenes[3]);
    WipeClientArrays();
    capture::ResetDrawCapture(record());
    record().logCursor = StreamCursor<DrawPacket>::AtStart(record().packetList);
    record().currentPacket = end_;
    record().frameMode = CaptureMode::Replaying;
    // For ReadPixels nothing is called here, because the read in takeImage is itself the flush
    // being tested. The mode therefore stays Replaying until the image is taken.
    if (flush == Finish) Gl<Finish>();
    EXPECT_EQ(takeImage(), live) << (flush == Finish ? "glFinish" : "glReadPixels");
    EXPECT_EQ(record().logCursor.pos, end_);
    record().frameMode = CaptureMode::Idle;
    capture::DiscardRecording(record());
    FillArrays();
  }
}

TEST_F(ReplayedPackets, NothingWaitingDrawsNothing) {
  const Image live = Record(kScenes[0]);
  // The first packet is both the start of the log and its limit, so the range is empty.
  AcceptUpTo({Packets().front()});
  EXPECT_TRUE(IsBlank(takeImage()));
  EXPECT_EQ(record().replayDrawCalls, 0u);
  capture::DiscardRecording(record());
}

}  // namespace
}  // namespace vek::test
