#include "capture/immediate/recapture.h"

#include <utility>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/immediate/live_continuation.h"
#include "capture/immediate/recapture_resolution.h"
#include "capture/immediate/recapture_state.h"
#include "capture/immediate/record_entries.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "capture/stream/vertex_descriptor.h"
#include "context/dispatch/fetch.h"
#include "gl/driver_context.h"
#include "gl/execute.h"

namespace vek::capture {

using context::Attribute;
using context::DispatchTemplate;
using context::Slot;
using context::WindowContextFetch;

namespace {

/// Only the first vertices of a primitive go into its draw hash.
constexpr uint32_t kHashedVertices = 8;

/// The hash that the capture gave the primitive's packet up to the miss: its mode and the keys of the tokens that the
/// replay matched among those of its first vertices, as the capture folded them in.
Hash64 PrefixDrawHash(const CaptureReplayRecord& record, const DrawPacket& packet) {
  Hash64 hash(packet.mode);
  StreamCursor<Token> walk =
      StreamCursor<Token>::At(record.tokenStream, record.segmentStart, record.streamCursor.block);
  for (walk.advance(); walk.pos && walk.pos != record.streamCursor.pos; walk.advance()) {
    if (record.isMarker(*walk.pos)) continue;
    if (record.companionOf(walk.pos).info.vertex >= kHashedVertices) break;
    hash.add(walk.pos->key);
  }
  return hash;
}

/// The chunk ends that the matched primitive's tokens had passed where it missed: the re-captured tokens take the
/// count, so that they compare with those of the packet that holds the miss.
uint32_t ChunkEndsAtMiss(const CaptureReplayRecord& record) {
  StreamCursor<Token> walk = record.streamCursor;
  if (walk.pos && !record.isMarker(*walk.pos) && walk.pos->key != kEndKey)
    return record.companionOf(walk.pos).info.chunkEnds;
  for (walk.stepBack(); walk.pos && walk.pos != record.segmentStart; walk.stepBack())
    if (!record.isMarker(*walk.pos)) return record.companionOf(walk.pos).info.chunkEnds;
  return 0;
}

/// The record's token stream becomes the re-capture's, empty, and the recording waits in the spare stream; the cursor
/// stands on the `TrapMarker` between calls.
void SwapInRecaptureStream(CaptureReplayRecord& record, RecaptureState& state) {
  state.savedCursor = record.streamCursor;
  state.spareStream.swap(record.tokenStream);
  state.savedCursor.owner = &state.spareStream;
  state.running = true;
  record.tokenStream.rewind();
  record.streamCursor = StreamCursor<Token>::AtStart(record.tokenStream);
  TakeNextToken(record);
  state.recaptureCursor = record.streamCursor;
  record.streamCursor = state.trapCursor;
}

/// Opens the primitive live, with the vertices matched so far when `packet` is the one it was matched with, and puts
/// the layer on top. False, with the replay ended, when the batch does not open it.
bool BeginRecapture(CaptureReplayRecord& record, GLenum mode, DrawPacket* packet) {
  gl::DriverContext& context = record.context;
  RecaptureState& state = *record.recaptureState;
  // Only a strip met with no accepted packet still waiting to be drawn counts as flat.
  const bool flatCandidate = mode == GL_LINE_STRIP && record.logCursor.pos == record.currentPacket;
  if (!packet) state.beginValues = CurrentPrimitiveValues(record);
  const MatchedVertices matched = packet ? TakeMatchedVertices(record) : MatchedVertices{};
  if (!packet) ResolvePendingAttribs(record);
  if (packet && matched.replayed != 0 && matched.vertices.empty()) return false;
  if (record.logCursor.pos != record.currentPacket) ReplayStateLog(record);
  ResetDrawCapture(record);
  state.batchSplits = context.batch.splitPrimitives;
  OpenMatchedPrimitive(context, mode, matched);
  // A validation that changed what keeps the context from drawing has ended the replay already.
  if (record.mode != CaptureMode::Replaying) return false;
  if (!context.insideBeginEnd) {
    record.segmentStart = nullptr;
    record.primitiveVertex = -1;
    FinishCaptureSegment(record, false);
    return false;
  }
  context.batch.allowFastPaths(false);

  const Hash64 drawHash = packet ? PrefixDrawHash(record, *packet) : Hash64(mode);
  const uint32_t chunkEnds = packet ? ChunkEndsAtMiss(record) : 0;
  state.mode = mode;
  state.packet = packet;
  state.carriedVertices = matched.replayed;
  state.recapturedVertices = 0;
  state.hashMatch = false;
  state.flatStrip = flatCandidate && (matched.replayed == 0 || packet->flatLineStrip);
  state.match = {.structureMatch = packet && record.patchAllowed,
                 .patchPermitted = record.patchAllowed,
                 .oldCursor = record.streamCursor};
  SwapInRecaptureStream(record, state);
  state.match.oldCursor.owner = &state.spareStream;

  record.mode = CaptureMode::Recapturing;
  record.drawHash = drawHash;
  record.primitiveVertex = static_cast<int32_t>(matched.replayed);
  record.primitiveChunkEnds = chunkEnds;
  record.carriedFlags = record.vertexFlags = 0;
  record.primitiveFlags = 0;
  record.flatLineStrip = state.flatStrip;
  record.referencePacket = nullptr;
  context.dispatch.push(*state.fastTable, context::DispatchZone::Upper);
  return true;
}

/// The token just recorded against the recorded one that it stands for: the same kind at the same place, and for a
/// vertex by address or element the same key. A vertex by value leaves nothing to find the recording by.
void CompareRecordedToken(CaptureReplayRecord& record, RecaptureState& state, Token* written, bool keyed) {
  RecaptureMatch& match = state.match;
  const bool recorded = written && record.streamCursor.pos != written;
  if (!recorded) {
    match.structureMatch = false;
    return;
  }
  const TokenInfo info = record.companionOf(written).info;
  const bool vertex = (kTokenKindBits[info.kind] & kPositionLayouts) != 0;
  if (vertex) ++state.recapturedVertices;
  if (vertex && !keyed) match.structureMatch = match.patchPermitted = false;
  if (!match.structureMatch) return;
  const Token* const old = match.oldCursor.pos;
  if (!old || record.isMarker(*old)) {
    match.structureMatch = false;
    return;
  }
  const TokenCompanion& oldCompanion = record.companionOf(const_cast<Token*>(old));
  const TokenInfo oldInfo = oldCompanion.info;
  match.structureMatch = oldInfo.kind == info.kind && oldInfo.vertex == info.vertex &&
                         oldInfo.chunkEnds == info.chunkEnds && (!(vertex && keyed) || old->key == written->key);
  state.hashMatch = state.hashMatch && match.structureMatch && oldCompanion.hash == record.companionOf(written).hash;
  match.oldCursor.advance();
}

/// Vertices re-captured in line with the recording after which the replay looks for its place in any case.
constexpr uint32_t kLongestRecapture = 2048;
/// Vertices in play after which calls that do not line up with the recording are given up on.
constexpr uint32_t kUnmatchedVertices = 8;

/// After a vertex: whether the replay should look for its place now. It should as soon as the calls line up with the
/// recording again, after a long stretch that does, or after a few vertices that evidently do not. A flat strip waits
/// for its glEnd, or for a long stretch.
bool ResolutionDue(RecaptureState& state) {
  const bool due = state.flatStrip ? state.recapturedVertices >= kLongestRecapture
                   : state.match.structureMatch
                       ? state.hashMatch || state.recapturedVertices >= kLongestRecapture
                       : state.carriedVertices + state.recapturedVertices >= kUnmatchedVertices;
  state.hashMatch = !state.flatStrip;
  return due;
}

/// Whether the vertex just re-captured holds other values than the recorded vertex in its place, in an attribute other
/// than its position. The recorded vertices after it took the values current there, so the replay may go on with them
/// only where these agree: otherwise the re-capture runs on to the glEnd, where the whole primitive is compared.
bool TookOtherValues(const CaptureReplayRecord& record, const RecaptureState& state) {
  const DrawPacket* const packet = state.packet;
  if (!packet || !packet->descriptor || record.primitiveVertex <= 0) return false;
  const gl::VertexLayout& layout = packet->descriptor->layout;
  const gl::ImmediateBatch& batch = record.context.batch;
  const auto last = static_cast<uint32_t>(record.primitiveVertex - 1);
  const std::span<const std::byte> recorded = RecordedVertices(*packet, last, 1);
  const std::span<const std::byte> open = batch.openPrimitive();
  if (recorded.empty() || !(batch.layout() == layout) || open.size() != (last + 1) * layout.stride()) return false;
  const std::byte* const now = &open[last * layout.stride()];
  for (const Attribute attribute : context::AttributesIn(layout.mask() & ~context::kPositionAttributes))
    if (!SameBits(RecordedValue(layout, recorded.data(), attribute), RecordedValue(layout, now, attribute)))
      return true;
  return false;
}

/// A vertex given otherwise than by a pointer to floats, or as an array element, ends a flat strip.
constexpr bool KeepsFlatStrip(Slot slot) {
  if (slot == Slot::ArrayElement) return false;
  for (const ImmediateCall& call : kImmediateCalls)
    if (call.slot == slot && call.isPosition()) return slot == Slot::Vertex3fv || slot == Slot::Vertex2fv;
  return true;
}

/// Records the call at the re-capture's slot through the capture table's entry, which also performs it, compares what
/// it recorded, and parks the cursor on the `TrapMarker` again.
template <Slot S, bool kKeyed, class... A>
void RecordAndCompare(A... args) {
  CaptureReplayRecord& record = *WindowContextFetch::context().capture;
  RecaptureState& state = *record.recaptureState;
  record.streamCursor = state.recaptureCursor;
  Token* const written = record.streamCursor.pos;
  const uint32_t vertices = state.recapturedVertices;
  context::Call<S>(CaptureEntries(), args...);
  if constexpr (!KeepsFlatStrip(S)) record.flatLineStrip = false;
  state.flatStrip = record.flatLineStrip;
  CompareRecordedToken(record, state, written, kKeyed);
  state.recaptureCursor = record.streamCursor;
  record.streamCursor = state.trapCursor;
  if (state.recapturedVertices == vertices) return;
  // However long the stretch, a recording whose vertices hold other values stands for none of the calls to come.
  if (ResolutionDue(state) && !(state.match.structureMatch && TookOtherValues(record, state)))
    ResolveRecapture(record, false);
}

template <Slot S, class = context::SignatureOf<S>>
struct LiveEntry;

template <Slot S, class... A>
struct LiveEntry<S, void(A...)> {
  static void call(A... args) { gl::Execute<S>(WindowContextFetch::context(), args...); }
};

template <size_t Row, class = context::SignatureOf<kImmediateCalls[Row].slot>>
struct FastEntry;

template <size_t Row, class... A>
struct FastEntry<Row, void(A...)> {
  static void call(A... args) { RecordAndCompare<kImmediateCalls[Row].slot, kImmediateCalls[Row].vector>(args...); }
};

void FastArrayElement(GLint index) { RecordAndCompare<Slot::ArrayElement, true>(index); }

/// The glEnd of a re-captured primitive: its end token closes the re-capture's stream, and the replay finds its place.
void FastEnd() {
  CaptureReplayRecord& record = *WindowContextFetch::context().capture;
  RecaptureState& state = *record.recaptureState;
  record.streamCursor = state.recaptureCursor;
  const uint32_t minimum = MinimumPacketCount(state.mode);
  FlipOptionalTokens(record, minimum != 0 && record.primitiveVertex >= static_cast<int32_t>(minimum));
  if (Token* const slot = record.streamCursor.pos) {
    *slot = {kEndKey, nullptr};
    record.companionOf(slot) = {.hash = kEndKey};
    TakeNextToken(record);
    RecaptureMatch& match = state.match;
    const Token* const old = match.oldCursor.pos;
    if (!old || old->key != kEndKey || record.isMarker(*old)) match.structureMatch = false;
  }
  state.recaptureCursor = record.streamCursor;
  ResolveRecapture(record, true);
}

/// The glEnd of a primitive whose rest was drawn live: the replay goes on after its recording.
void LiveEnd() {
  CaptureReplayRecord& record = *WindowContextFetch::context().capture;
  const bool resume = record.recaptureState->resumeFound;
  StopRecapture(record);
  FinishLivePrimitive(record, resume);
}

template <size_t... Row>
void AddFastEntries(DispatchTemplate& pairs, std::index_sequence<Row...>) {
  (pairs.add(context::MakePair<kImmediateCalls[Row].slot>(&FastEntry<Row>::call)), ...);
}

template <size_t... Row>
void AddLiveEntries(DispatchTemplate& pairs, std::index_sequence<Row...>) {
  (pairs.add(context::MakePair<kImmediateCalls[Row].slot>(&LiveEntry<kImmediateCalls[Row].slot>::call)), ...);
}

}  // namespace

DispatchTemplate LiveRecaptureEntries() {
  DispatchTemplate pairs;
  pairs.set<Slot::End>(LiveEnd);
  AddLiveEntries(pairs, std::make_index_sequence<std::size(kImmediateCalls)>());
  pairs.set<Slot::ArrayElement>(&LiveEntry<Slot::ArrayElement>::call);
  return pairs;
}

DispatchTemplate FastRecaptureEntries() {
  DispatchTemplate pairs;
  pairs.set<Slot::End>(FastEnd);
  AddFastEntries(pairs, std::make_index_sequence<std::size(kImmediateCalls)>());
  pairs.set<Slot::ArrayElement>(FastArrayElement);
  return pairs;
}

MissRoute TakeCallMiss(CaptureReplayRecord& record, bool arrayElement) {
  const Token* const token = record.streamCursor.pos;
  if (!token || record.isMarker(*token, Marker::SegmentEnd) || !record.recaptureState) {
    LeaveReplay(record);
    return MissRoute::Live;
  }
  if (record.segmentStart) {
    DrawPacket* const packet = record.currentPacket;
    if (packet && BeginRecapture(record, packet->mode, packet)) return MissRoute::Recaptured;
    LeaveReplay(record);
    return MissRoute::Live;
  }
  // An element between primitives takes arrays whose values the recording cannot follow: the replay ends there.
  if (arrayElement) {
    LeaveReplay(record);
    return MissRoute::Live;
  }
  RecaptureState& state = *record.recaptureState;
  ++record.droppedCalls;
  if (!IsParked(record)) {
    state.savedCursor = record.streamCursor;
    record.streamCursor = state.parkCursor;
  }
  return MissRoute::Parked;
}

bool RecapturePrimitive(CaptureReplayRecord& record, GLenum mode) {
  Token* const token = record.streamCursor.pos;
  if (!token || record.isMarker(*token, Marker::SegmentEnd) || !record.recaptureState) return false;
  // The glBegin stands where the recording expected a call: that is where the replay goes on if this primitive proves
  // to be none that it holds.
  record.segmentStart = token;
  if (BeginRecapture(record, mode, nullptr)) return true;
  record.segmentStart = nullptr;
  return false;
}

bool ExpectedValuesHold(CaptureReplayRecord& record, const DrawPacket& packet) {
  RecaptureState* const state = record.recaptureState;
  if (!state || !state->valuesUnsure) return true;
  if (!TakesValues(record, packet, CurrentPrimitiveValues(record))) return false;
  const gl::VertexLayout& layout = packet.descriptor->layout;
  if (layout.has(context::Attribute::Normal) && layout.has(context::Attribute::Color) &&
      layout.has(context::Attribute::TexCoord0))
    state->valuesUnsure = false;
  return true;
}

bool RecaptureMatchedPrimitive(CaptureReplayRecord& record) {
  DrawPacket* const packet = record.currentPacket;
  return record.segmentStart && packet && record.recaptureState && BeginRecapture(record, packet->mode, packet);
}

bool IsParked(const CaptureReplayRecord& record) {
  return record.recaptureState && record.streamCursor.pos == record.recaptureState->parkCursor.pos;
}

void Unpark(CaptureReplayRecord& record) {
  if (!IsParked(record)) return;
  RecaptureState& state = *record.recaptureState;
  record.streamCursor = state.savedCursor;
  state.valuesUnsure = true;
  // Whatever was skipped, the replay expects the primitive that it expected when the calls strayed.
  if (const DrawPacket* const expected = record.currentPacket; expected && expected->beginToken)
    record.streamCursor = StreamCursor<Token>::At(record.tokenStream, expected->beginToken, state.savedCursor.block);
}

void StopRecapture(CaptureReplayRecord& record) {
  RecaptureState* const state = record.recaptureState;
  if (state && state->liveLayer) {
    state->liveLayer = false;
    record.context.dispatch.remove(*state->liveTable);
  }
  if (!state || !state->running) return;
  record.tokenStream.swap(state->spareStream);
  state->running = false;
  state->savedCursor.owner = &record.tokenStream;
  state->match.oldCursor.owner = &record.tokenStream;
  record.streamCursor = state->savedCursor;
  record.mode = CaptureMode::Replaying;
  record.context.dispatch.remove(*state->fastTable);
  record.context.batch.allowFastPaths(true);
}

void LeaveRecapture(CaptureReplayRecord& record) {
  gl::DriverContext& context = record.context;
  const RecaptureState& state = *record.recaptureState;
  StopRecapture(record);
  ++record.missCount;
  record.missedVertices += state.carriedVertices + state.recapturedVertices;
  record.segmentStart = nullptr;
  record.primitiveVertex = -1;
  // The primitive is open in the batch and goes on there.
  const bool inside = std::exchange(context.insideBeginEnd, false);
  FinishCaptureSegment(record, inside);
}

}  // namespace vek::capture
