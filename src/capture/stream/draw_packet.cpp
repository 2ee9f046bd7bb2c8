/*
 * Opens, completes and splits the packets that describe captured draws. BeginCaptureDraw fills the
 * current packet, and EndDrawPacket gives it its format and hash and opens the next one. When the
 * immediate-mode batch is emitted inside a primitive, FinishDrawPacketAt completes the part so far
 * and RecordBatchPacket then sets up the continuation, which relies on the lastPacket that the
 * former saved. Throughout, the record's currentPacket is the packet being filled, while
 * carriedFlags and vertexFlags pass attributes set outside a primitive on to the next draw.
 */
#include "capture/stream/draw_packet.h"

#include <vector>

#include "capture/capture_record.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/segments.h"

namespace vek::capture {

using context::Slot;

namespace {

// Indexed by the GL primitive mode: GL_TRIANGLES (4) needs 3 vertices, GL_QUADS (7) needs 4.
constexpr uint32_t kMinimumCounts[] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3};
/// The chunk-end count that a vertex token keeps.
constexpr uint32_t kMaxChunkEnds = 0x7FF;

/// A carried value hashes as the vector command that sets it from floats would.
constexpr uint32_t kNormalSeed = ImmediateCallOf(Slot::Normal3fv).seed;
constexpr uint32_t kColorSeed = ImmediateCallOf(Slot::Color4fv).seed;
constexpr uint32_t kTexCoordSeed = ImmediateCallOf(Slot::TexCoord2fv).seed;

// Hashes only the first components of the value, so the fourth float of a normal has no influence.
uint64_t HashValue(uint32_t seed, const Vec4& value, size_t components) {
  return HashCallData(seed, std::span<const float>(value.data(), components));
}

/// A completed packet's pending attribute forms become done ones.
uint32_t SettlePrimitiveFlags(uint32_t flags) {
  using P = PrimitivePending;
  // Holds a copy of the flags as they were passed in, so the bits added below do not affect the
  // later tests.
  const auto has = [flags](P bit) { return (flags & static_cast<uint32_t>(bit)) != 0; };
  const auto bit = [](P b) { return static_cast<uint32_t>(b); };
  if (has(P::Position)) flags |= bit(P::PositionDone);
  if (has(P::Normal)) flags |= bit(P::NormalDone);
  // A pending colour takes precedence: when both forms are pending, only ColorDone is set, and
  // both pending bits are cleared at the end.
  if (has(P::Color))
    flags |= bit(P::ColorDone);
  else if (has(P::AlternateColor))
    flags |= bit(P::AlternateColorDone);
  if (has(P::TexCoord)) flags |= bit(P::TexCoordDone);
  return flags & ~(bit(P::Position) | bit(P::Normal) | bit(P::Color) | bit(P::AlternateColor) | bit(P::TexCoord));
}

void AddToDrawHashTable(CaptureReplayRecord& record, DrawPacket& packet) {
  if (!record.drawHashTable) return;
  DrawHashBucket& bucket = record.drawHashTable[DrawHashBucketOf(packet.hash, record.drawHashSize)];
  record.drawHashUsed = true;
  ++bucket.count;
  // The first 255 packets are chained, newest first. The 256th empties the chain, and later ones
  // are only counted, so the bucket stays empty.
  if (bucket.count < kBucketCut) {
    packet.hashNext = bucket.head;
    bucket.head = &packet;
  } else {
    packet.hashNext = nullptr;
    if (bucket.count == kBucketCut) bucket.head = nullptr;
  }
}

/// The live path takes the draw: after a list ran, a pending restart becomes the end of the capture instead.
void EndRestartedCapture(CaptureReplayRecord& record) {
  // Does nothing unless a restart is pending and the record is still capturing.
  if (!record.captureFlags.any(CaptureFlag::RestartAtNextDraw) || record.mode != CaptureMode::Capturing) return;
  record.captureFlags.clear(CaptureFlag::RestartAtNextDraw | CaptureFlag::InListExecution);
  record.segmentStart = nullptr;
  record.capturing = true;
  FinishCaptureSegment(record, false);
}

// The flush argument matters only for a segment that is being recorded; the other path takes no
// notice of it.
void EndOrSealSegment(CaptureReplayRecord& record, bool flush) {
  if (record.capturing)
    SealCaptureSegment(record, flush);
  else
    EndRestartedCapture(record);
}

/// Moves the tokens of the last `undrawn` vertices one slot on, each with its vertex number counted from `first`
/// again (the vertices that the next packet repeats come before them), behind a `ChunkEndMarker` in the slot they
/// free. Returns the marker, or null when there were none to move.
Token* PutUndrawnVerticesBehindMarker(CaptureReplayRecord& record, uint32_t undrawn, uint32_t first) {
  std::vector<StreamCursor<Token>> slots;
  StreamCursor<Token> walk = record.streamCursor;
  uint32_t vertices = 0;
  uint32_t vertexNumber = 0;
  // Walks back from the newest token and stops short of the segment's first token and of an
  // earlier marker, so neither is ever moved.
  for (walk.stepBack(); walk.pos && walk.pos != record.segmentStart && !record.isMarker(*walk.pos); walk.stepBack()) {
    const uint32_t number = record.companionOf(walk.pos).info.vertex;
    if (slots.empty() || number != vertexNumber) {
      // Tested only when the vertex number changes, so all tokens of the last vertex taken are
      // collected, however many it has.
      if (vertices == undrawn) break;
      ++vertices;
      vertexNumber = number;
    }
    slots.push_back(walk);
  }
  if (slots.empty()) return nullptr;
  // From the last written token on: each moves into the slot after it, the last one into the cursor's.
  StreamCursor<Token> to = record.streamCursor;
  uint32_t renumbered = first + vertices;
  // One more than the newest number, so that the first token already counts as a change and takes
  // renumbered down to the last vertex's number.
  uint32_t previousNumber = record.companionOf(slots.front().pos).info.vertex + 1;
  // Newest first, so each token moves into a slot whose content has already moved on. Say slots 20
  // and 21 hold vertex 7, 22 and 23 vertex 8, the cursor is at 24 and first is 1. The tokens end
  // up in 21 to 24 with vertex numbers 1, 1, 2, 2, and slot 20 is free for the marker.
  for (const StreamCursor<Token>& from : slots) {
    TokenCompanion companion = record.companionOf(from.pos);
    if (companion.info.vertex != previousNumber) {
      previousNumber = companion.info.vertex;
      --renumbered;
    }
    companion.info.vertex = renumbered;
    // The moved vertices now lie behind one more chunk end, which the caller has counted already.
    companion.info.chunkEnds = static_cast<uint16_t>(record.primitiveChunkEnds & kMaxChunkEnds);
    *to.pos = *from.pos;
    record.companionOf(to.pos) = companion;
    to = from;
  }
  // The oldest token collected; its content has been copied on, so the marker may overwrite it.
  Token* marker = slots.back().pos;
  record.writeMarker(marker, Marker::ChunkEnd, record.currentPacket);
  return marker;
}

/// Whether the packet has drawn enough to be found again by its hash.
bool ReachesMinimum(const DrawPacket& packet) {
  // A mode outside the table has a minimum of 0 and never qualifies, whatever its count.
  const uint32_t minimum = MinimumPacketCount(packet.mode);
  return minimum != 0 && packet.count >= minimum;
}

}  // namespace

uint32_t MinimumPacketCount(uint32_t mode) { return mode < std::size(kMinimumCounts) ? kMinimumCounts[mode] : 0; }

size_t DrawHashBucketOf(uint64_t hash, size_t tableSize) {
  // The mask works only for a table size that is a power of two. For hash 0x0000000100000006 and
  // 1024 buckets, 1 ^ 6 gives bucket 7.
  return static_cast<size_t>((hash >> 32) ^ (hash & 0xFFFFFFFF)) & (tableSize - 1);
}

bool BeginCaptureDraw(CaptureReplayRecord& record, GLenum mode) {
  // The first draw after a restart was requested. If a list was executing, the streams are
  // redirected again and recording resumes with this draw.
  if (record.captureFlags.take(CaptureFlag::RestartAtNextDraw)) {
    if (record.captureFlags.take(CaptureFlag::InListExecution)) {
      BeginCommandCapture(record);
      record.capturing = true;
    }
    ++record.listResumes;
  }
  // The slot was opened by the packet before; assigning a whole packet resets each field that is
  // not named here.
  DrawPacket& packet = *record.currentPacket;
  packet = DrawPacket{.beginToken = record.streamCursor.pos,
                      .sequence = record.packetSequence,
                      .mode = static_cast<uint8_t>(mode & 15)};
  // What was set since the last draw becomes this draw's carried attributes. It must be copied
  // before vertexFlags is cleared for the new primitive.
  record.carriedFlags = record.vertexFlags;
  record.primitiveVertex = 0;
  record.primitiveChunkEnds = 0;
  record.vertexFlags = 0;
  record.flatLineStrip = true;
  record.drawHash = Hash64(mode);
  if (record.carriedFlags != 0)
    HashCurrentAttribs(
        record, IsUnsupported(record.carriedFlags) ? kUnsupportedFormat : GroupsPresent(record.carriedFlags), packet);
  // Tested after the packet is set up, since primitiveFlags still holds the previous draw's result
  // here: an unsupported layout or a memory shortage refuses this draw.
  if (!IsUnsupported(record.primitiveFlags) && !record.captureFlags.any(kMemoryLow)) {
    record.primitiveFlags = 0;
    return true;
  }
  if (record.capturing) {
    SealCaptureSegment(record, false);
  } else {
    EndRestartedCapture(record);
  }
  return false;
}

// An attribute without a current value keeps the hash 0.
AttribHashRecord CurrentAttribHashes(const CaptureReplayRecord& record) {
  AttribHashRecord hashes;
  if (record.currentNormal) hashes.normal = HashValue(kNormalSeed, *record.currentNormal, 3);
  if (record.currentColor) hashes.color = HashValue(kColorSeed, *record.currentColor, 4);
  if (record.currentTexCoord) hashes.texCoord = HashValue(kTexCoordSeed, *record.currentTexCoord, 4);
  return hashes;
}

void HashCurrentAttribs(CaptureReplayRecord& record, VertexFormatFlags presence, DrawPacket& packet) {
  if (!packet.attribHashes) {
    std::byte* memory = record.attribHashArea.allocateAligned(sizeof(AttribHashRecord), alignof(AttribHashRecord));
    // Without memory the packet simply keeps a null record.
    if (!memory) return;
    packet.attribHashes = new (memory) AttribHashRecord;
  }
  AttribHashRecord& hashes = *packet.attribHashes;
  // Only the named hashes are overwritten; the others keep what an earlier call stored.
  const bool all = IsUnsupported(presence);
  if ((all || (presence & kCarriedNormal)) && record.currentNormal)
    hashes.normal = HashValue(kNormalSeed, *record.currentNormal, 3);
  if ((all || (presence & kCarriedColor)) && record.currentColor)
    hashes.color = HashValue(kColorSeed, *record.currentColor, 4);
  if ((all || (presence & kCarriedTexCoord)) && record.currentTexCoord)
    hashes.texCoord = HashValue(kTexCoordSeed, *record.currentTexCoord, 4);
}

// Reads the record's flags for the finished packet, so it must run before anything resets them.
// Except for an empty continuation, success moves currentPacket to a new slot, and a caller that
// needs the finished packet has to save its address first.
bool EndDrawPacket(CaptureReplayRecord& record, uint32_t count, bool continued) {
  DrawPacket& packet = *record.currentPacket;
  packet.continued = continued;
  packet.count = count;
  packet.flatLineStrip = record.flatLineStrip;
  const auto openNext = [&](DrawPacket& next) {
    next.beginToken = nullptr;
    record.primitiveVertex = -1;
    record.carriedFlags = 0;
    // The sequence advances only when the draw is complete, so that all its parts share one
    // number.
    if (!continued) ++record.packetSequence;
  };

  // An empty continuation adds nothing to the draw: its slot is reused for the next packet, and no
  // new one is allocated.
  if (count == 0 && packet.continuation) {
    record.referencePacket = nullptr;
    openNext(packet);
    return true;
  }
  if (count == 0) {
    const bool unsupported = IsUnsupported(record.primitiveFlags);
    packet.formatId = unsupported ? kNoVertexFormat : 0;
    packet.formatFlags = unsupported ? kUnsupportedFormat : 0;
    // An empty draw used up none of the carried attributes, so they are handed back for the next
    // one.
    if (!unsupported) record.vertexFlags = record.carriedFlags;
  } else {
    // An array draw's flags are its format's layouts, which have no pending forms to settle.
    if (!packet.arrayDraw) record.primitiveFlags = SettlePrimitiveFlags(record.primitiveFlags);
    if (IsUnsupported(record.carriedFlags) || IsUnsupported(record.primitiveFlags)) {
      packet.formatFlags = kUnsupportedFormat;
    } else {
      const VertexFormatFlags own = record.primitiveFlags & 0xFFFF;
      // A carried group counts only when the primitive did not set it itself. If both normal and
      // colour are carried and the vertices set their own colour, only the carried normal is
      // added.
      packet.formatFlags = own | (GroupsPresent(record.carriedFlags) & ~GroupsPresent(own));
    }
    packet.formatId = packet.formatFlags < 0x4000 ? VertexFormatIdOf(packet.formatFlags) : kNoVertexFormat;
    record.vertexFlags = 0;
  }

  const bool usable = packet.formatId != kNoVertexFormat;
  packet.hashNext = nullptr;
  if (usable && !packet.continuation) {
    packet.hash = record.drawHash.value();
    // A GL_TRIANGLES packet with 2 vertices keeps its hash but is not chained, as it draws
    // nothing.
    if (ReachesMinimum(packet)) AddToDrawHashTable(record, packet);
  } else {
    packet.hash = 0;
  }

  auto* next = record.packetList.allocate<DrawPacket>();
  if (!next) {
    packet.formatId = kNoVertexFormat;
    packet.formatFlags = kUnsupportedFormat;
    return false;
  }
  new (next) DrawPacket;
  record.currentPacket = record.newestPacket = next;
  openNext(*next);
  // Comes after the next packet is opened, so the caller ends the segment with a fresh current
  // packet. The vertices of an unusable packet are not counted.
  if (!usable) return false;
  record.capturedVertices += count;
  return true;
}

void FinishDrawPacketAt(CaptureReplayRecord& record, int32_t position) {
  // Saved before EndDrawPacket moves currentPacket on; RecordBatchPacket reads it to learn whether
  // an array draw is being split.
  record.lastPacket = record.currentPacket;
  // Can be negative, for instance -1 when primitiveVertex is -1 and position is 0. It is clamped
  // below, since as an unsigned count it would be 4294967295.
  const int32_t drawn = record.primitiveVertex - position;
  // The batch calls this while it splits the open primitive, and draws what it has itself: a seal that flushed it
  // would take its layout and its place in the stream from under the split.
  if (!EndDrawPacket(record, static_cast<uint32_t>(std::max(drawn, 0)), true)) EndOrSealSegment(record, false);
}

void RecordBatchPacket(CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated) {
  DrawPacket& packet = *record.currentPacket;
  const bool arrayDraw = record.lastPacket && record.lastPacket->arrayDraw;
  // A continued array draw shares the start token of its previous part; otherwise the part begins
  // at the cursor, or behind the marker if one is written below.
  packet = DrawPacket{.beginToken = arrayDraw ? record.lastPacket->beginToken : record.streamCursor.pos,
                      .sequence = record.packetSequence,
                      .arrayDraw = arrayDraw};
  ++record.primitiveChunkEnds;

  Token* marker = nullptr;
  // With 5 vertices of which 2 are repeated, the tokens of the last 3 move behind the marker.
  const uint32_t undrawn = count > repeated ? count - repeated : 0;
  if (!arrayDraw && undrawn > 0 && record.streamCursor.pos) {
    marker = PutUndrawnVerticesBehindMarker(record, undrawn, repeated);
    if (marker) {
      StreamCursor<Token> after = StreamCursor<Token>::At(record.tokenStream, marker, record.streamCursor.block);
      after.advance();
      packet.beginToken = after.pos;
      StreamCursor<Token> last = record.streamCursor;
      // The move filled the slot at the cursor, so a new one is needed. When there is none, the
      // cursor goes back to where it was and the unsupported flag makes EndDrawPacket refuse the
      // packet later.
      if (!TakeNextToken(record)) {
        record.streamCursor = last;
        record.primitiveFlags = kUnsupportedFormat;
      }
    }
  }

  // A vertex token can count at most 2047 chunk ends, so a primitive split more often than that
  // ends the segment, as does a memory shortage.
  if (record.primitiveChunkEnds > kMaxChunkEnds || record.captureFlags.any(kMemoryLow)) {
    if (arrayDraw) {
      record.disableRequested = true;
      EndOrSealSegment(record, false);
      return;
    }
    if (marker) {
      StreamCursor<Token> after = StreamCursor<Token>::At(record.tokenStream, marker, record.streamCursor.block);
      after.advance();
      // The end marker goes directly behind the chunk-end marker, over the first of the tokens
      // that were moved.
      if (after.pos) record.writeMarker(after.pos, Marker::SegmentEnd);
    } else if (record.streamCursor.pos) {
      record.writeMarker(record.streamCursor.pos, Marker::SegmentEnd);
      TakeNextToken(record);
    }
    // These modes draw separate primitives that share no vertices. For strips, fans, loops and
    // polygons, capturing is asked to be disabled as well.
    const bool listMode = mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES || mode == GL_QUADS;
    if (!listMode) record.disableRequested = true;
    FinishCaptureSegment(record, true);
  }
  record.capturedVertices += count;
  // The vertices already in the batch count as present, so the next one is numbered after them.
  record.primitiveVertex = static_cast<int32_t>(count);
  packet.mode = static_cast<uint8_t>(mode & 15);
  packet.continuation = true;
  packet.repeated = static_cast<uint8_t>(repeated & 3);
}

}  // namespace vek::capture
