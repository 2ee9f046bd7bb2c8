#include "capture/immediate/live_continuation.h"

#include <vector>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "capture/stream/vertex_descriptor.h"
#include "context/dispatch/execute.h"
#include "context/driver_context.h"
#include "gl/immediate/immediate_commands.h"

namespace vek {
namespace {

/// The vertex being assembled takes the current value of every attribute that its layout holds, as it would have
/// had live; a field of another format than floats becomes one of floats.
void StoreCurrentValues(DriverContext& context, const VertexLayout& layout) {
  ImmediateBatch& batch = context.batch;
  for (const Attribute attribute : AttributesIn(layout.mask() & ~kPositionAttributes)) {
    const AttributeFormat format = layout.format(attribute);
    const int count = format.type == ComponentType::Float ? format.count : 4;
    batch.store(attribute, AttributeFormat::Floats(count), batch.current[ToUnderlying(attribute)]);
  }
}

void EndSegment(CaptureReplayRecord& record, uint32_t replayedVertices) {
  record.segmentStart = nullptr;
  record.primitiveVertex = -1;
  ++record.missCount;
  record.missedVertices += replayedVertices;
  FinishCaptureSegment(record, false);
}

}  // namespace

bool SkipStreamMarkers(CaptureReplayRecord& record) {
  StreamCursor<Token>& cursor = record.streamCursor;
  bool passed = false;
  while (cursor.pos && record.isMarker(*cursor.pos)) {
    if (cursor.pos->key == static_cast<uint64_t>(Marker::BlockLink)) {
      cursor.toNextBlock();
    } else if (cursor.pos->key == static_cast<uint64_t>(Marker::ChunkEnd)) {
      DrawPacket* const packet = record.companionOf(cursor.pos).packet;
      // A primitive goes on in the next packet only if that packet could be continued live: otherwise the walk ends
      // here, and the primitive goes on live from the packet it is in.
      if (record.segmentStart && packet && packet != record.currentPacket && !CanContinueLive(*packet)) break;
      cursor.advance();
      if (packet && packet != record.currentPacket) {
        // The matched values of the packet that ends here are read from it before the replay moves on.
        ResolvePendingAttribs(record);
        record.currentPacket = packet;
        if (record.segmentStart) record.primitiveVertex = packet->repeated;
      }
      if (record.logCursor.pos != record.currentPacket) ReplayStateLog(record);
    } else {
      break;
    }
    passed = true;
  }
  return passed;
}

bool CanContinueLive(const DrawPacket& packet) { return packet.count == 0 || !RecordedVertices(packet, 0, 1).empty(); }

void ContinuePrimitiveLive(CaptureReplayRecord& record) {
  DriverContext& context = record.context;
  const DrawPacket* const packet = record.currentPacket;
  const uint32_t replayed = record.primitiveVertex > 0 ? static_cast<uint32_t>(record.primitiveVertex) : 0;
  const GLenum mode = packet ? packet->mode : GL_POINTS;
  // What is needed of the recording is copied before the segment ends, which may give the recording up.
  VertexLayout layout;
  std::vector<std::byte> vertices;
  if (replayed != 0 && packet) {
    const std::span<const std::byte> recorded = RecordedVertices(*packet, 0, replayed);
    if (!recorded.empty()) {
      layout = packet->descriptor->layout;
      vertices.assign(recorded.begin(), recorded.end());
      // The vertex being assembled starts as a copy of the last one.
      vertices.insert(vertices.end(), recorded.end() - layout.stride(), recorded.end());
    }
  }
  ResolvePendingAttribs(record);
  EndSegment(record, replayed);
  if (vertices.empty()) return Execute<Slot::Begin>(context, mode);
  ResumePrimitiveCore(context, mode, layout, vertices);
  if (context.insideBeginEnd) StoreCurrentValues(context, layout);
}

void LeaveReplay(CaptureReplayRecord& record) {
  if (record.segmentStart) return ContinuePrimitiveLive(record);
  if (record.segmentActive && record.mode == CaptureMode::Replaying) EndSegment(record, 0);
}

}  // namespace vek
