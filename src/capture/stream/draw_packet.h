#pragma once

#include <cstdint>

#include "capture/hash/vertex_format_flags.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;
struct Token;
struct VertexDescriptor;

/// The hashes of the current normal, colour and texture coordinate that a packet took instead of arrays.
struct AttribHashRecord {
  uint64_t normal = 0;
  uint64_t color = 0;
  uint64_t texCoord = 0;
};

/// One captured draw, or one part of an immediate-mode primitive: where its tokens begin, how it draws, and its place
/// in the draw-hash table, through which a replay that has lost its place finds a matching draw again.
struct DrawPacket {
  /// Null for a packet that was dropped.
  Token* beginToken = nullptr;
  /// Packets of one draw share it; the hash chains hold the newest first.
  uint32_t sequence = 0;
  /// Vertices, or indices.
  uint32_t count = 0;
  /// The GL primitive mode.
  uint8_t mode = 0;
  /// The next packet belongs to the same draw.
  bool continued = false;
  /// Begun by a batch emitted inside a primitive. Never in the hash table.
  bool continuation = false;
  /// Vertices at the start of the packet's data that the packet before drew too, modulo 4.
  uint8_t repeated = 0;
  bool flatLineStrip = false;
  /// Made by an array draw; only these are found again when a replay resynchronises.
  bool arrayDraw = false;
  /// Dropped at the end of a capture, or walked by the description of its run.
  bool settled = false;
  VertexFormatId formatId = kNoVertexFormat;
  VertexFormatFlags formatFlags = 0;
  /// The draw hash; 0 for a continuation and for a packet with no format.
  uint64_t hash = 0;
  VertexDescriptor* descriptor = nullptr;
  /// The carried current values of a packet begun by a draw; null when it carries none.
  AttribHashRecord* attribHashes = nullptr;
  /// Where the packet stands in its run once the run is described; for a batch packet, the batch's entry in its
  /// descriptor's table of first vertices. -1 for a packet that was dropped.
  int32_t runIndex = 0;
  /// Of a kept packet: where its first vertex lies among the vertices of its run's data.
  uint32_t firstVertex = 0;
  DrawPacket* hashNext = nullptr;

  bool dropped() const { return runIndex < 0; }
};

/// One entry of the draw-hash table: how many packets were ever added, and the newest of those still chained.
struct DrawHashBucket {
  uint32_t count = 0;
  DrawPacket* head = nullptr;
};

/// A bucket that has had this many packets holds none for the rest of the capture: a hash that common is no use to
/// find a place again.
inline constexpr uint32_t kBucketCut = 256;

/// The fewest vertices with which a packet of the mode draws anything; 0 for a mode that is not a GL primitive.
uint32_t MinimumPacketCount(uint32_t mode);
size_t DrawHashBucketOf(uint64_t hash, size_t tableSize);

/// Starts the packet of a draw or primitive. False when the draw cannot be recorded: the segment has then ended.
bool BeginCaptureDraw(CaptureReplayRecord& record, GLenum mode);
/// The hashes of the current normal, colour and texture coordinate, as a packet that carried them recorded them.
AttribHashRecord CurrentAttribHashes(const CaptureReplayRecord& record);
/// Writes the hashes of the current attributes that `presence` names (`kCarried...` marks, or `kUnsupportedFormat`
/// for all three) into the packet's record, which is made when it has none.
void HashCurrentAttribs(CaptureReplayRecord& record, VertexFormatFlags presence, DrawPacket& packet);
/// Completes the current packet with `count` vertices and opens the next. False when its layout is not supported or no
/// packet is left; the caller ends the segment then.
bool EndDrawPacket(CaptureReplayRecord& record, uint32_t count, bool continued);
/// Completes the current packet with the vertices of the open primitive that come before `position`, as the batch
/// splits the primitive; when that fails, ends the recording and leaves the primitive to the batch.
void FinishDrawPacketAt(CaptureReplayRecord& record, int32_t position);
/// The immediate-mode batch was emitted inside a primitive; the next starts with `count` vertices, of which the first
/// `repeated` were drawn already.
void RecordBatchPacket(CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated);

}  // namespace vek::capture
