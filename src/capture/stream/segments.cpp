/*
 * Opens, ends and closes the stretches in which calls are recorded or a recording is replayed, and
 * sets up and frees the storage behind them. BeginCapture and ContinueCapture both lead to
 * StartCaptureSegment, which pushes the capture table; FinishCaptureSegment settles the work, pops
 * the table and goes back to Idle. FinishCapture then puts an end marker and an end packet on the
 * recording, so that BeginReplay can start over at its first token and packet. The steps share two
 * cursors in the record, streamCursor over tokens and logCursor over packets. Values still pending
 * from recorded primitives have to be resolved before the recording is discarded, since discarding
 * drops them.
 */
#include "capture/stream/segments.h"

#include <cstring>

#include "capture/capture_record.h"
#include "capture/frame/capture_setup.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/recapture.h"
#include "capture/immediate/recapture_state.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/patch_uploads.h"
#include "capture/stream/vertex_descriptor.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/vertex/arrays/array_sources.h"

namespace vek::capture {

using context::Attribute;
using context::AttributeMask;

namespace {

constexpr size_t kPacketsPerBlock = 4096;
constexpr size_t kDataAreaBytes = 0x8000;
constexpr size_t kAttribHashAreaBytes = 0x4000;
constexpr size_t kDrawHashEntries = 0x8000;

/// The current values that the replay sets from what it recorded, in place of the calls that it stands for.
struct ReplayedCurrentValues {
  // Copies the three values at construction, so an instance has to be made before pending values
  // are resolved; made later, it would find no change.
  explicit ReplayedCurrentValues(const CaptureReplayRecord& record)
      : record_(record), before_{*record.currentNormal, *record.currentColor, *record.currentTexCoord} {}

  /// Those that differ from what they were when this was made.
  context::AttributeMask changed() const {
    // The order normal, colour, texture coordinate has to match both the initialiser of before_
    // and kAttributes, as one index runs through the three.
    const Vec4* const now[] = {record_.currentNormal, record_.currentColor, record_.currentTexCoord};
    constexpr context::Attribute kAttributes[] = {context::Attribute::Normal, context::Attribute::Color,
                                                  context::Attribute::TexCoord0};
    context::AttributeMask mask = 0;
    for (size_t i = 0; i < std::size(kAttributes); ++i)
      if (!SameBits(before_[i], *now[i])) mask |= context::MaskOf(kAttributes[i]);
    return mask;
  }

 private:
  const CaptureReplayRecord& record_;
  Vec4 before_[3];
};

/// Resolves the current values that recorded primitives left pending and gives the constant stream those that changed,
/// once the draws that read the old ones have gone, so that live draws after the replay start from them. Values that
/// the application set itself stay unlatched until a draw reads them, so that the compare of a carried value in the
/// next replay still sees that they changed since the recording.
void ResolveAndLogCurrentValues(CaptureReplayRecord& record) {
  // The snapshot comes before the resolve, which is what moves the current values. When nothing
  // moved the mask is zero and the latch is skipped.
  const ReplayedCurrentValues values(record);
  ResolvePendingAttribs(record);
  if (const context::AttributeMask changed = values.changed()) gl::LatchCurrentValues(record.context, ~changed);
}

// Fixes block sizes only, so a fresh recording needs this once; ContinueCapture relies on the
// layout being in place and just rewinds.
void ConfigureContainers(CaptureReplayRecord& record) {
  ConfigureTokenStream(record, record.tokenStream);
  record.packetList.configure(sizeof(DrawPacket), kPacketsPerBlock * sizeof(DrawPacket));
  record.spareDataArea.configure(0, kDataAreaBytes);
  record.callDataArea.configure(0, kDataAreaBytes);
  record.drawDataArea.configure(kDataAreaBytes);
  record.attribHashArea.configure(0, kAttribHashAreaBytes);
}

// Puts the six containers back to their start together: packets refer to tokens, so rewinding one
// without the others would leave references to entries that are about to be overwritten.
void RewindContainers(CaptureReplayRecord& record) {
  record.packetList.rewind();
  record.spareDataArea.rewind();
  record.tokenStream.rewind();
  record.callDataArea.rewind();
  record.drawDataArea.rewind();
  record.attribHashArea.rewind();
}

/// Counts a frame that began a capture or a replay in the window of the last 16.
void AddWindowEntry(CaptureReplayRecord& record, bool replay) {
  // The slot still holds the oldest frame once the window is full, so that frame leaves its
  // counter before the slot is overwritten. With 16 frames counted as 10 captures and 6 replays, a
  // replay that takes the slot of a capture gives 9 and 7. Until the window is full the two
  // counters add up to less than 16 and nothing is taken off.
  bool& entry = record.window[record.windowIndex];
  if (record.captureFrames + record.replayFrames == CaptureReplayRecord::kWindowFrames)
    --(entry ? record.replayFrames : record.captureFrames);
  ++(replay ? record.replayFrames : record.captureFrames);
  entry = replay;
  record.windowIndex = (record.windowIndex + 1) % CaptureReplayRecord::kWindowFrames;
}

bool PrepareDrawHashTable(CaptureReplayRecord& record) {
  if (!record.drawHashTable) {
    // A failed allocation comes back as null rather than an exception, and the caller gets false.
    // The table pointer then stays null, which the unlink and free functions below accept.
    record.drawHashTable = new (std::nothrow) DrawHashBucket[kDrawHashEntries];
    if (!record.drawHashTable) return false;
    record.drawHashSize = kDrawHashEntries;
    CountPoolBytes(static_cast<ptrdiff_t>(kDrawHashEntries * sizeof(DrawHashBucket)));
  }
  // The table is half a megabyte: a capture that put no packet in it, such as one of a frame that only cleared, leaves
  // it as empty as it found it, and the next one starts without clearing it again.
  if (std::exchange(record.drawHashUsed, false))
    std::fill_n(record.drawHashTable, record.drawHashSize, DrawHashBucket{});
  return true;
}

void FreeDrawHashTable(CaptureReplayRecord& record) {
  if (!record.drawHashTable) return;
  // The size has to be read before it is zeroed below, so that the pool total drops by as much as
  // the allocation added.
  CountPoolBytes(-static_cast<ptrdiff_t>(record.drawHashSize * sizeof(DrawHashBucket)));
  delete[] std::exchange(record.drawHashTable, nullptr);
  record.drawHashSize = 0;
  record.drawHashUsed = false;
}

/// The packet whose draw or primitive began at `token`, searched from the current packet back.
DrawPacket* PacketBegunAt(CaptureReplayRecord& record, const Token* token) {
  // The search includes the packet at logCursor and stops there, so a token begun by an older
  // packet gives null.
  for (auto cursor = StreamCursor<DrawPacket>::At(record.packetList, record.currentPacket); cursor.pos;
       cursor.stepBack()) {
    if (cursor.pos->beginToken == token) return cursor.pos;
    if (cursor.pos == record.logCursor.pos) break;
  }
  return nullptr;
}

// Does nothing when the packet is not in its chain, so callers may pass one that was never
// entered.
void UnlinkFromDrawHashTable(CaptureReplayRecord& record, DrawPacket& packet) {
  if (!record.drawHashTable) return;
  DrawPacket** link = &record.drawHashTable[DrawHashBucketOf(packet.hash, record.drawHashSize)].head;
  // A chain runs from the highest sequence down, so the walk can stop early. Looking for sequence
  // 6 in a chain of 9, 7, 4, it stops at 4.
  while (*link && (*link)->sequence >= packet.sequence) {
    if (*link == &packet) {
      *link = packet.hashNext;
      packet.hashNext = nullptr;
      return;
    }
    // Keeping the address of the link, not the packet before, lets the head of the bucket be
    // replaced in the same way as an inner link.
    link = &(*link)->hashNext;
  }
}

// Leaves the packet in the list but with no format, run or vertices. It counts as settled, so
// nothing waits for it to be described.
void DropPacket(DrawPacket& packet) {
  packet.formatId = 0;
  packet.formatFlags = 0;
  packet.descriptor = nullptr;
  packet.runIndex = -1;
  packet.count = 0;
  packet.settled = true;
}

bool HasGpuCopy(const CapturedCommandBlock* block) { return block && block->gpuAddress.buffer; }

/// Described, kept, and what its run is drawn from again is still in GPU memory.
bool IsComplete(const DrawPacket& packet) {
  // A packet without a descriptor has no run whose buffers could be gone, so being settled and not
  // dropped is enough for it.
  const VertexDescriptor* run = packet.descriptor;
  return packet.settled && !packet.dropped() && (!run || (HasGpuCopy(run->vertexBlock) && HasGpuCopy(run->indexBlock)));
}

/// The hash records go with their area at the end of a capture, so no packet may name one after it.
void ReleaseAttribHashes(CaptureReplayRecord& record) {
  // The pointers are cleared across the whole list before the area they point into is released.
  for (auto cursor = StreamCursor<DrawPacket>::AtStart(record.packetList); cursor.pos; cursor.advance())
    cursor.pos->attribHashes = nullptr;
  record.attribHashArea.release();
}

}  // namespace

bool ConfigureTokenStream(CaptureReplayRecord& record, PairedBlockList& stream) {
  stream.configure(sizeof(Token), kTokensPerBlock * sizeof(Token));
  // The link token and its companion carry the same marker value, so a reader that goes by either
  // one sees the end of a block. The last check makes sure that the companions lie at the fixed
  // distance that lookups assume.
  const Token link = {static_cast<uint64_t>(Marker::BlockLink), &record.markerTag};
  const TokenCompanion linkCompanion = {.hash = static_cast<uint64_t>(Marker::BlockLink)};
  return stream.setTerminator(&link) && stream.setSideTerminator(&linkCompanion) &&
         stream.sideOffset() == kTokenSideOffset;
}

bool TakeNextToken(CaptureReplayRecord& record) {
  auto* token = record.tokenStream.allocate<Token>();
  // The cursor is set even when the allocation fails, with a null position, so later code can test
  // streamCursor.pos instead of keeping the result.
  record.streamCursor = {token, token ? record.tokenStream.current() : nullptr, &record.tokenStream};
  return token != nullptr;
}

Token* LastWrittenToken(const CaptureReplayRecord& record) { return record.streamCursor.previous(); }

void PushCaptureTable(CaptureReplayRecord& record, const context::DispatchTable* table) {
  // Pushing the table that is already in place changes nothing, so callers need not track it.
  // Otherwise the old layer goes before the new one comes, and at most one of them is pushed
  // through here at a time.
  if (record.pushedTable == table) return;
  if (record.pushedTable) record.context.dispatch.remove(*record.pushedTable);
  if (table) record.context.dispatch.push(*table, context::DispatchZone::Upper);
  record.pushedTable = table;
}

bool BeginCapture(CaptureReplayRecord& record) {
  if (!PrepareCaptureBuffers(record)) return false;
  ConfigureContainers(record);
  RewindContainers(record);
  return StartCaptureSegment(record);
}

// Command capture restarts first: if that fails, the containers still hold what they held.
bool ContinueCapture(CaptureReplayRecord& record) {
  if (!RestartCommandCapture(record)) return false;
  RewindContainers(record);
  return StartCaptureSegment(record);
}

// The mode, the flags and the capture table are set even when memory runs out along the way. On
// false the segment is therefore still open, with the table pushed.
bool StartCaptureSegment(CaptureReplayRecord& record) {
  record.capturing = record.segmentActive = record.capturedOnce = true;
  record.mode = CaptureMode::Capturing;
  AddWindowEntry(record, false);
  record.capturedVertices = 0;
  record.listResumes = 0;
  record.vertexFlags = record.primitiveFlags = 0;
  record.packetSequence = 0;
  record.referencePacket = nullptr;
  record.lastDescriptor = nullptr;
  record.primitiveVertex = -1;
  record.arrayFormat = kNoVertexFormat;
  record.elementLayout = CaptureReplayRecord::kNoElementLayout;
  // Clears flags left by an earlier segment too, such as ClosedEarly, which would make
  // FinishCapture treat this recording as cut short.
  record.captureFlags.clear();
  record.patchAllowed = true;
  record.lastPatchBytes = 0;

  record.streamCursor = StreamCursor<Token>::AtStart(record.tokenStream);
  const bool haveToken = TakeNextToken(record);
  auto* packet = record.packetList.allocate<DrawPacket>();
  // The list hands out raw storage, which after a rewind may hold an old packet, so the packet is
  // constructed in place to get its defaults.
  if (packet) new (packet) DrawPacket;
  record.logCursor = {packet, packet ? record.packetList.current() : nullptr, &record.packetList};
  record.currentPacket = record.newestPacket = packet;
  record.recordedWork = record.replayedWork = 0;
  const bool haveTable = PrepareDrawHashTable(record);
  PushCaptureTable(record, record.captureTable);
  return haveToken && packet && haveTable;
}

// Leaves the recording itself in place and resets only the state of one pass: cursors, formats,
// work count and patched ranges.
bool BeginReplay(CaptureReplayRecord& record) {
  ResolvePendingAttribs(record);
  record.capturing = false;
  record.segmentActive = true;
  record.mode = CaptureMode::Replaying;
  record.segmentStart = nullptr;
  AddWindowEntry(record, true);
  record.streamCursor = StreamCursor<Token>::AtStart(record.tokenStream);
  record.logCursor = StreamCursor<DrawPacket>::AtStart(record.packetList);
  record.currentPacket = record.logCursor.pos;
  record.arrayFormat = kNoVertexFormat;
  record.elementLayout = CaptureReplayRecord::kNoElementLayout;
  record.captureFlags.clear();
  ResetDrawCapture(record);
  record.replayedWork = 0;
  // Ranges may not overlap within one pass only; emptying the table lets the next pass patch the
  // same bytes again.
  record.patchRangeCount = 0;
  record.patchConflict = false;
  record.drawnFormatFlags = 0;
  if (record.patchAllowed) {
    // Patching is given up when the upload total is the same, and not zero, at two replay starts
    // in a row: 4096 bytes and then 4096 again turns it off, 4096 and then 8192 does not.
    // StartCaptureSegment allows it again.
    if (record.lastPatchBytes != 0 && record.lastPatchBytes == record.uploadBytes) record.patchAllowed = false;
    record.lastPatchBytes = record.uploadBytes;
  }
  if (!BuildRecaptureState(record)) {
    // The table is not pushed yet at this point, so undoing the mode and the active flag is
    // enough.
    record.segmentActive = false;
    record.mode = CaptureMode::Idle;
    return false;
  }
  record.recaptureState->valuesUnsure = false;
  PushCaptureTable(record, record.replayTable);
  return true;
}

void FinishCaptureSegment(CaptureReplayRecord& record, bool inPrimitive) {
  gl::DriverContext& context = record.context;
  record.streamCursor.settle();
  StopRecapture(record);
  if (inPrimitive) record.segmentStart = nullptr;
  // If the segment's first token is also the last one written and no packet waits behind the
  // current one, there is nothing to go back to, and the start is forgotten.
  if (record.segmentStart && record.segmentStart == LastWrittenToken(record) &&
      record.logCursor.pos == record.currentPacket)
    record.segmentStart = nullptr;

  record.captureFlags.clear(CaptureFlag::RecapturedRetained | CaptureFlag::ChunkMarkerLost);
  // Only a replay that ends outside a primitive also passes the changed values on for live draws;
  // otherwise they are just resolved.
  if (!record.capturing && !context.insideBeginEnd && record.frameMode == CaptureMode::Replaying) {
    ResolveAndLogCurrentValues(record);
  } else {
    ResolvePendingAttribs(record);
  }
  // Patched data has to reach the GPU copies before DrawAcceptedPackets below draws from them.
  if (record.captureFlags.any(CaptureFlag::UploadsQueued)) FlushPatchUploads(record);

  if (record.capturing) {
    // CloseCaptureAt looks for this marker as the last written token and reuses it instead of
    // adding a second one. The slot taken next keeps the cursor past it.
    if (record.streamCursor.pos) record.writeMarker(record.streamCursor.pos, Marker::SegmentEnd);
    if (!record.streamCursor.pos || !TakeNextToken(record)) record.disableRequested = true;
  }
  if (context.insideBeginEnd) {
    // The open primitive keeps the batch, whose draws are then made after the recording and never described: as when
    // memory runs short, nothing more is recorded until the next capture start, which keeps only the packets that
    // were described whole.
    if (!record.captureFlags.any(kMemoryLow)) record.captureFlags.set(CaptureFlag::DeviceMemoryLow);
  } else {
    if (record.capturing) {
      gl::FlushPendingWork(context);
    } else {
      DrawAcceptedPackets(record);
    }
    // Comes after the flush, so that the commands of the last draws still fall within the command
    // capture.
    EndCommandCapture(record);
  }

  record.mode = CaptureMode::Idle;
  record.capturing = record.segmentActive = false;
  PushCaptureTable(record, nullptr);
  if (inPrimitive) context.insideBeginEnd = true;

  // Inside a primitive the request stays set and is acted on by a later call that finds the
  // primitive closed.
  if (record.disableRequested && !context.insideBeginEnd) {
    // The record itself stays: its callers may still be on the stack.
    record.enabled = false;
    DiscardRecording(record);
    RemoveCaptureCache(record);
    return;
  }
  // A replay has to pay off: it must have replayed at least half of the recorded work and missed
  // at most a tenth of the vertices. With 100 units recorded, 50 replayed keeps the recording and
  // 49 drops it; with 1000 vertices captured, 100 missed keeps it and 101 drops it.
  if (record.frameMode == CaptureMode::Replaying &&
      (2 * record.replayedWork < record.recordedWork || 10 * record.missedVertices > record.capturedVertices))
    DiscardRecording(record);
}

void SealCaptureSegment(CaptureReplayRecord& record, bool flush) {
  gl::DriverContext& context = record.context;
  // The open primitive is flushed and marked closed for the time of the call, so that
  // FinishCaptureSegment takes its path outside a primitive, which draws and ends command capture.
  // The mark is put back afterwards, because the application is still inside its primitive.
  if (flush) {
    context.batch.flushPrimitive();
    context.insideBeginEnd = false;
  }
  if (Token* start = record.segmentStart) {
    record.captureFlags.set(CaptureFlag::ClosedEarly);
    if (!record.isMarker(*start, Marker::SegmentEnd)) {
      // The marker replaces the first token of the unfinished primitive, so a replay stops just
      // before it, and the packet begun there becomes the current one again.
      DrawPacket* packet = PacketBegunAt(record, start);
      record.writeMarker(start, Marker::SegmentEnd);
      if (packet) record.currentPacket = packet;
    }
    record.segmentStart = nullptr;
  }
  FinishCaptureSegment(record, false);
  if (flush) {
    context.insideBeginEnd = true;
    record.captureFlags.set(CaptureFlag::ClosedEarly);
  }
}

bool FinishCapture(CaptureReplayRecord& record) {
  if (!record.hookInstalled) return true;
  // BeginCallListExecution switched capturing off for the list; it is switched on again for the
  // flush that follows, and off after it.
  if (record.captureFlags.take(CaptureFlag::InListExecution)) record.capturing = true;
  gl::FlushPendingWork(record.context);
  record.capturing = false;
  const bool ok = EndCommandCapture(record);

  bool closed;
  if (!ok || !record.captureFlags.any(CaptureFlag::ClosedEarly | kMemoryLow)) {
    // Packets too short to draw anything are dropped up to the first that draws.
    auto& cursor = record.logCursor;
    // The reference moves logCursor itself past the dropped packets. Where a mode needs 3
    // vertices, a packet of 2 is dropped and one of 3 stops the loop; a mode whose minimum is 0 is
    // dropped as well.
    for (; cursor.pos && cursor.pos != record.currentPacket; cursor.advance()) {
      if (cursor.pos->count >= MinimumPacketCount(cursor.pos->mode) && MinimumPacketCount(cursor.pos->mode) != 0) break;
      DropPacket(*cursor.pos);
    }
    closed = CloseCaptureAt(record, *record.currentPacket);
  } else {
    // Cut short: the recording ends after the last packet that was described whole.
    StreamCursor<DrawPacket> back = record.logCursor;
    while (back.pos && !IsComplete(*back.pos)) back.stepBack();
    // The end is the packet after the last complete one. If none is complete it is the first
    // packet of the list, and the recording is left empty.
    StreamCursor<DrawPacket> end = back.pos ? back : StreamCursor<DrawPacket>::AtStart(record.packetList);
    if (back.pos) end.advance();
    if (end.pos) record.logCursor = end;
    closed = end.pos && CloseCaptureAt(record, *end.pos);
  }

  // These flags chose the branch above, so they can go only now; left set, they would carry over
  // into the replay.
  record.captureFlags.clear(CaptureFlag::RestartAtNextDraw | CaptureFlag::InListExecution | CaptureFlag::ClosedEarly |
                            kMemoryLow);
  record.spareDataArea.seal();
  record.callDataArea.seal();
  record.drawDataArea.cutAtLow();
  record.tokenStream.sealPaired(true);
  ReleaseAttribHashes(record);
  return ok && closed && !record.disableRequested;
}

bool CloseCaptureAt(CaptureReplayRecord& record, DrawPacket& packet) {
  if (&packet == record.currentPacket) {
    Token* last = LastWrittenToken(record);
    if (last && record.isMarker(*last, Marker::SegmentEnd)) {
      packet.beginToken = last;
    } else {
      // No end marker is there yet, so one goes into the cursor's free slot and a new slot is
      // taken. Failing either, the cache is asked to be disabled.
      packet.beginToken = record.streamCursor.pos;
      if (packet.beginToken) record.writeMarker(packet.beginToken, Marker::SegmentEnd);
      if (!packet.beginToken || !TakeNextToken(record)) {
        record.disableRequested = true;
        return false;
      }
    }
  } else {
    // The token that began this packet becomes the end marker, which cuts off its calls and those
    // after it.
    if (packet.beginToken) record.writeMarker(packet.beginToken, Marker::SegmentEnd);
    record.currentPacket = &packet;
  }
  // Has to run before the truncation, or hash chains would keep pointers to packets that were cut
  // off.
  for (auto cursor = record.logCursor; cursor.pos && cursor.pos != record.newestPacket; cursor.advance())
    UnlinkFromDrawHashTable(record, *cursor.pos);
  DrawPacket* const last = record.currentPacket;
  *last = DrawPacket{.beginToken = last->beginToken, .formatId = 0, .runIndex = -1};
  record.newestPacket = last;
  // The cut falls one past the end packet, which stays in the list as its last entry.
  record.packetList.truncate(reinterpret_cast<std::byte*>(last + 1));
  return true;
}

// Leaves the mode and the pushed table as they are, unlike FinishCaptureSegment, so a replay that
// is interrupted by a display list stays in its segment.
void EndReplaySegment(CaptureReplayRecord& record) {
  record.streamCursor.settle();
  ResolveAndLogCurrentValues(record);
  ResetDrawCapture(record);
}

// Does not latch the values into the constant stream, as the end of a replay does.
void SyncCurrentAttribsFromReplay(CaptureReplayRecord& record) { ResolvePendingAttribs(record); }

void StopCapture(CaptureReplayRecord& record) {
  ++record.stopCount;
  record.framesSinceStop = 0;
  // Has to come before the discard, which nulls the pending pointers and would lose their values.
  ResolvePendingAttribs(record);
  if (record.pageTracker) device::ReleaseUserPages(*record.pageTracker);
  DiscardRecording(record);
  record.frameMode = CaptureMode::Idle;
}

// Can be called again on an empty record as far as the hash table goes, which is skipped when
// null. Mode, frame mode and dispatch table are left to the caller.
void DiscardRecording(CaptureReplayRecord& record) {
  ReleaseCommandCapture(record);
  record.recordedWork = 0;
  record.capturedVertices = 0;
  // The cursors and packet pointers refer to blocks released below, so they are emptied along with
  // them.
  record.streamCursor = {};
  record.logCursor = {};
  record.currentPacket = record.newestPacket = record.lastPacket = record.referencePacket = nullptr;
  record.segmentStart = nullptr;
  record.pendingNormal = record.pendingColor = record.pendingTexCoord = nullptr;
  record.packetList.release();
  record.spareDataArea.release();
  record.tokenStream.release();
  record.callDataArea.release();
  record.drawDataArea.release();
  record.attribHashArea.release();
  FreeDrawHashTable(record);
  ReleaseRecaptureState(record);
}

}  // namespace vek::capture
