#include "capture/immediate/live_continuation.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/recapture.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/immediate/immediate_commands.h"
#include "gl/vertex/format/component_conversion.h"

namespace vek::capture {

using gl::AttributeFormat;

namespace {

/// A value that a field of four normalised bytes holds exactly, as those bytes: a colour given as bytes stays in them.
std::optional<std::array<GLubyte, 4>> AsColorBytes(AttributeFormat format, const Vec4& value) {
  if (format.type != gl::ComponentType::UnsignedByte || format.count != 4 || !format.normalized) return std::nullopt;
  std::array<GLubyte, 4> bytes;
  for (int k = 0; k < 4; ++k) {
    if (!(value[k] >= 0 && value[k] <= 1)) return std::nullopt;
    bytes[k] = static_cast<GLubyte>(std::lround(value[k] * 255));
    if (!SameBits(gl::ComponentToFloat<true>(bytes[k]), value[k])) return std::nullopt;
  }
  return bytes;
}

/// The vertex being assembled, a copy of the last complete one, takes the current value of every attribute that its
/// layout holds, as it would have had live. A field whose value differs and is not of floats becomes one of floats.
void StoreCurrentValues(gl::DriverContext& context, const gl::VertexLayout& layout, const std::byte* assembled) {
  gl::ImmediateBatch& batch = context.batch;
  for (const context::Attribute attribute : context::AttributesIn(layout.mask() & ~context::kPositionAttributes)) {
    const Vec4& current = batch.current[ToUnderlying(attribute)];
    if (SameBits(RecordedValue(layout, assembled, attribute), current)) continue;
    const AttributeFormat format = layout.format(attribute);
    if (const std::optional<std::array<GLubyte, 4>> bytes = AsColorBytes(format, current)) {
      batch.store(attribute, format, current, bytes->data());
      continue;
    }
    const int count = format.type == gl::ComponentType::Float ? format.count : 4;
    batch.store(attribute, AttributeFormat::Floats(count), current);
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

MatchedVertices TakeMatchedVertices(CaptureReplayRecord& record) {
  MatchedVertices matched;
  const DrawPacket* const packet = record.currentPacket;
  matched.replayed = record.primitiveVertex > 0 ? static_cast<uint32_t>(record.primitiveVertex) : 0;
  matched.mode = packet ? packet->mode : GL_POINTS;
  if (matched.replayed != 0 && packet) {
    const std::span<const std::byte> recorded = RecordedVertices(*packet, 0, matched.replayed);
    if (!recorded.empty()) {
      matched.layout = packet->descriptor->layout;
      matched.vertices.assign(recorded.begin(), recorded.end());
      // The vertex being assembled starts as a copy of the last one.
      matched.vertices.insert(matched.vertices.end(), recorded.end() - matched.layout.stride(), recorded.end());
    }
  }
  ResolvePendingAttribs(record);
  return matched;
}

void OpenMatchedPrimitive(gl::DriverContext& context, GLenum mode, const MatchedVertices& matched) {
  if (matched.vertices.empty()) return gl::Execute<context::Slot::Begin>(context, mode);
  gl::ResumePrimitiveCore(context, mode, matched.layout, matched.vertices);
  if (context.insideBeginEnd)
    StoreCurrentValues(context, matched.layout, &matched.vertices[matched.vertices.size() - matched.layout.stride()]);
}

void ContinuePrimitiveLive(CaptureReplayRecord& record) {
  record.streamCursor.settle();
  if (record.mode == CaptureMode::Recapturing) return LeaveRecapture(record);
  // What is needed of the recording is copied before the segment ends, which may give the recording up.
  const MatchedVertices matched = TakeMatchedVertices(record);
  EndSegment(record, matched.replayed);
  OpenMatchedPrimitive(record.context, matched.mode, matched);
}

void LeaveReplay(CaptureReplayRecord& record) {
  record.streamCursor.settle();
  if (record.segmentStart) return ContinuePrimitiveLive(record);
  if (record.segmentActive && record.mode == CaptureMode::Replaying) EndSegment(record, 0);
}

}  // namespace vek::capture
