#include "capture/immediate/record_entries.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "capture/capture_record.h"
#include "capture/draw/draw_page_record.h"
#include "capture/frame/capture_table.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/element_layouts.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "context/dispatch/fetch.h"
#include "context/table/command.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/driver_context.h"
#include "gl/execute.h"

namespace vek::capture {

using context::Attribute;
using context::DispatchTemplate;
using context::Entries;
using context::Slot;
using context::WindowContextFetch;
using gl::DriverContext;

namespace {

/// The vertex number a token outside a primitive keeps.
constexpr uint32_t kOutsidePrimitive = 0x7FFF;
constexpr uint32_t kMaxChunkEnds = 0x7FF;

/// Only the first vertices of a primitive go into its draw hash.
constexpr int32_t kHashedVertices = 8;

constexpr AddressRange::Tag TagOf(context::Attribute attribute) {
  switch (attribute) {
    case context::Attribute::Normal: return AddressRange::Tag::Normal;
    case context::Attribute::Color: return AddressRange::Tag::Color;
    case context::Attribute::TexCoord0: return AddressRange::Tag::TexCoord;
    default: return AddressRange::Tag::Position;
  }
}

/// The status a vector's token keeps: its page's status word when one page holds it. Data on two pages, or on none
/// that is tracked, keeps the record's tag, which always reads changed, so that it is hashed every time; data that
/// no page stands for also spoils the primitive.
const void* PageStatusOf(CaptureReplayRecord& record, const void* address, size_t bytes, AddressRange::Tag tag) {
  std::array<const void*, 2> statuses{};
  const size_t pages = record.pageTracker ? device::LookupUserPages(address, bytes, *record.pageTracker,
                                                                    static_cast<unsigned>(tag), statuses)
                                          : 0;
  if (pages == 1 && statuses[0]) return statuses[0];
  if (pages == 0) record.primitiveFlags = kUnsupportedFormat;
  return &record.pointerTokenTag;
}

/// Writes the token at the cursor and takes the next slot. Without one, the next token overwrites this one and the
/// primitive can no longer be recorded.
void StoreToken(CaptureReplayRecord& record, const Token& token, const TokenCompanion& companion) {
  Token* const slot = record.streamCursor.pos;
  *slot = token;
  record.companionOf(slot) = companion;
  if (record.primitiveVertex >= 0 && record.primitiveVertex < kHashedVertices) record.drawHash.add(token.key);
  const StreamCursor<Token> written = record.streamCursor;
  if (!TakeNextToken(record)) {
    record.streamCursor = written;
    record.primitiveFlags = kUnsupportedFormat;
  }
}

TokenCompanion CompanionOf(const CaptureReplayRecord& record, uint64_t hash, uint8_t kind) {
  const bool inside = record.primitiveVertex >= 0;
  TokenCompanion companion{.hash = hash};
  companion.info = {.kind = kind,
                    .chunkEnds = static_cast<uint16_t>(record.primitiveChunkEnds & kMaxChunkEnds),
                    .vertex = inside ? static_cast<uint32_t>(record.primitiveVertex) : kOutsidePrimitive};
  return companion;
}

/// The first vertex of a primitive whose attributes differ from those of the primitive closed last.
void SyncWhenAttributesDiffer(CaptureReplayRecord& record, VertexFormatFlags given) {
  const DrawPacket* last = record.referencePacket;
  if (record.primitiveVertex != 0 || !last || last->formatId == 0 || last->formatId == kNoVertexFormat) return;
  if (((last->formatFlags ^ given) & 0x7FC) == 0) return;
  SyncCurrentAttribsFromBatch(record);
}

/// A vertex of the open primitive whose position has the layout bits `position`: the primitive's vertices must all
/// give what its first gave.
void CountVertex(CaptureReplayRecord& record, VertexFormatFlags position) {
  record.vertexFlags |= position;
  if (record.primitiveFlags != 0 && (record.vertexFlags & ~record.primitiveFlags) != 0) {
    record.primitiveFlags = kUnsupportedFormat;
  } else {
    SyncWhenAttributesDiffer(record, record.vertexFlags);
    record.primitiveFlags |= record.vertexFlags;
  }
  ++record.primitiveVertex;
  record.vertexFlags = 0;
}

/// Attributes of the layouts `bits` for the next vertex, inside a primitive or outside.
void NoteAttributes(CaptureReplayRecord& record, VertexFormatFlags bits) {
  if (!(record.referencePacket && (record.referencePacket->formatFlags & bits))) SyncWhenAttributesDiffer(record, bits);
  record.vertexFlags |= bits;
}

/// Records one call of `kImmediateCalls[Row]` whose values are `values`, read from `address` for a vector command.
template <size_t Row, class T>
void RecordCall(CaptureReplayRecord& record, std::span<const T> values, const void* address) {
  constexpr ImmediateCall kCall = kImmediateCalls[Row];
  const bool inside = record.primitiveVertex >= 0;
  const uint64_t hash = HashCallData<T>(kCall.seed, values);
  if constexpr (kCall.isPosition()) {
    // A vertex outside glBegin and glEnd draws nothing: its token may be passed over.
    if (!inside) {
      StoreToken(record, {hash ^ kOptionalTokenFlip, &record.pointerTokenTag},
                 CompanionOf(record, hash ^ kOptionalTokenFlip, kCall.kind));
      return;
    }
    if constexpr (kCall.vector) {
      const void* status = PageStatusOf(record, address, kCall.bytes(), TagOf(kCall.attribute));
      StoreToken(record, {std::bit_cast<uintptr_t>(address) ^ kCall.seed, status},
                 CompanionOf(record, hash, kCall.kind));
    } else {
      StoreToken(record, {hash, &record.valueTokenTag}, CompanionOf(record, hash, kCall.kind));
    }
    if constexpr (kCall.components == 3) {
      if (record.flatLineStrip && !(values[2] == T{0})) record.flatLineStrip = false;
    }
    CountVertex(record, kCall.bit());
  } else {
    if (!inside) {
      const uint64_t key = kCall.vector ? kOptionalTokenFlip : hash ^ kOptionalTokenFlip;
      StoreToken(record, {key, &record.pointerTokenTag}, CompanionOf(record, hash ^ kOptionalTokenFlip, kCall.kind));
    } else if constexpr (kCall.vector) {
      const void* status = PageStatusOf(record, address, kCall.bytes(), TagOf(kCall.attribute));
      StoreToken(record, {std::bit_cast<uintptr_t>(address) ^ kCall.seed, status},
                 CompanionOf(record, hash, kCall.kind));
    } else {
      StoreToken(record, {hash, &record.valueTokenTag}, CompanionOf(record, hash, kCall.kind));
    }
    NoteAttributes(record, kCall.bit());
  }
}

/// Whether the call is to be recorded: a frame is being captured, not suspended by a list, or a missed primitive is,
/// and the stream has room.
bool Recording(const CaptureReplayRecord& record) {
  return (record.capturing || record.mode == CaptureMode::Recapturing) && record.streamCursor.pos;
}

template <size_t Row, class = context::SignatureOf<kImmediateCalls[Row].slot>>
struct RecordEntry;

/// A vector command: its values are read once, where the application's pointer points.
template <size_t Row, class T>
struct RecordEntry<Row, void(const T*)> {
  static void call(const T* values) {
    constexpr ImmediateCall kCall = kImmediateCalls[Row];
    DriverContext& context = WindowContextFetch::context();
    CaptureReplayRecord& record = *context.capture;
    if (Recording(record)) RecordCall<Row, T>(record, std::span<const T>(values, kCall.components), values);
    if constexpr (kCall.performs != kCall.slot) {
      // A position of two components is drawn as three, with z 0.
      const T full[3] = {values[0], values[1], T{0}};
      gl::Execute<kCall.performs>(context, full);
    } else {
      gl::Execute<kCall.slot>(context, values);
    }
  }
};

/// A command that takes its values one by one.
template <size_t Row, class T, class... Rest>
struct RecordEntry<Row, void(T, Rest...)> {
  static void call(T first, Rest... rest) {
    constexpr ImmediateCall kCall = kImmediateCalls[Row];
    DriverContext& context = WindowContextFetch::context();
    CaptureReplayRecord& record = *context.capture;
    const T values[] = {first, rest...};
    if (Recording(record)) RecordCall<Row, T>(record, values, nullptr);
    if constexpr (kCall.performs != kCall.slot) {
      gl::Execute<kCall.performs>(context, first, rest..., T{0});
    } else {
      gl::Execute<kCall.slot>(context, first, rest...);
    }
  }
};

/// glArrayElement of layout `L`: one token keyed by the arrays and the index, with the hash of the element's words. Its
/// data is always hashed again, since it may lie on several pages; outside a primitive it counts no vertex.
template <uint32_t L>
void RecordElement(CaptureReplayRecord& record, int32_t index, const ElementAddresses& at) {
  constexpr ElementLayout kLayout = ElementLayout::Of(L);
  const uint64_t key = record.elementData ^ static_cast<uint32_t>(index);
  StoreToken(record, {key, &record.pointerTokenTag}, CompanionOf(record, HashElement<L>(at), kLayout.kind()));
  constexpr VertexFormatFlags kAttributes = kLayout.bits() & ~kPositionLayouts;
  if constexpr (kAttributes != 0) NoteAttributes(record, kAttributes);
  if constexpr (kLayout.position) {
    if (record.primitiveVertex < 0) return;
    float z;
    std::memcpy(&z, at.position + 2 * sizeof(float), sizeof(z));
    if (record.flatLineStrip && !(z == 0)) record.flatLineStrip = false;
    CountVertex(record, 0x001);
  }
}

/// Performs the element as the commands of its arrays, which the immediate-mode batch keeps as vertices.
void PerformElement(DriverContext& context, ElementLayout layout, const ElementAddresses& at) {
  const auto floats = [](const std::byte* data) { return reinterpret_cast<const GLfloat*>(data); };
  if (layout.normal) gl::Execute<Slot::Normal3fv>(context, floats(at.normal));
  if (layout.colorBytes) {
    gl::Execute<Slot::Color4ubv>(context, reinterpret_cast<const GLubyte*>(at.color));
  } else if (layout.colorComponents == 3) {
    gl::Execute<Slot::Color3fv>(context, floats(at.color));
  } else if (layout.colorComponents == 4) {
    gl::Execute<Slot::Color4fv>(context, floats(at.color));
  }
  if (layout.texCoord) gl::Execute<Slot::TexCoord2fv>(context, floats(at.texCoord));
  if (layout.position) gl::Execute<Slot::Vertex3fv>(context, floats(at.position));
}

using ElementRecorder = void (*)(CaptureReplayRecord&, int32_t, const ElementAddresses&);

constexpr auto kElementRecorders = []<uint32_t... L>(std::integer_sequence<uint32_t, L...>) {
  return std::array<ElementRecorder, sizeof...(L)>{&RecordElement<L>...};
}
(std::make_integer_sequence<uint32_t, kElementLayoutCount>());

void CaptureArrayElement(GLint index) {
  DriverContext& context = WindowContextFetch::context();
  CaptureReplayRecord& record = *context.capture;
  // A negative index does nothing, and is neither recorded nor compared.
  if (index < 0) return gl::Execute<Slot::ArrayElement>(context, index);
  const uint32_t layout = ClassifyElementArrays(record);
  if (layout >= kElementLayoutCount) {
    // Arrays that cannot be recorded leave current values that the recording cannot stand for.
    if (Recording(record)) record.primitiveFlags = kUnsupportedFormat;
    return gl::Execute<Slot::ArrayElement>(context, index);
  }
  const ElementAddresses at = ElementAt(record, ElementLayout::Of(layout), index);
  if (Recording(record) && layout != 0) kElementRecorders[layout](record, index, at);
  PerformElement(context, ElementLayout::Of(layout), at);
}

void CaptureBegin(GLenum mode) {
  DriverContext& context = WindowContextFetch::context();
  CaptureReplayRecord& record = *context.capture;
  const Token* begun = nullptr;
  if (record.capturing) {
    // A glBegin that the GL refuses opens no primitive: the recording ends before it, as at any call it cannot take.
    if (mode > GL_POLYGON || context.insideBeginEnd || !record.streamCursor.pos) {
      AbandonCaptureSegment(record);
    } else if (Token* const token = record.streamCursor.pos; BeginCaptureDraw(record, mode)) {
      record.segmentStart = token;
      begun = token;
      const uint64_t key = mode ^ kBeginSeed;
      *token = {key, record.currentPacket};
      record.companionOf(token) = {.hash = key};
      if (!TakeNextToken(record)) {
        record.segmentStart = nullptr;
        FinishCaptureSegment(record, false);
      }
    }
  }
  gl::Execute<Slot::Begin>(context, mode);
  // A state that keeps the context from drawing refuses the glBegin too: its token then ends the recording, so that
  // neither the primitive that never began nor its packet is replayed.
  if (begun && record.segmentStart == begun && !context.insideBeginEnd) SealCaptureSegment(record, false);
}

void FlipTrailingTokens(CaptureReplayRecord& record, bool draws) {
  StreamCursor<Token> walk = record.streamCursor;
  for (walk.stepBack(); walk.pos && walk.pos != record.segmentStart; walk.stepBack()) {
    // A marker inside the primitive (a command stream handed over) keeps its key; its companion holds a packet.
    if (record.isMarker(*walk.pos)) continue;
    TokenCompanion& companion = record.companionOf(walk.pos);
    if (draws && (kTokenKindBits[companion.info.kind] & kPositionLayouts)) return;
    walk.pos->key ^= kOptionalTokenFlip;
    companion.hash ^= kOptionalTokenFlip;
  }
}

void CaptureEnd() {
  DriverContext& context = WindowContextFetch::context();
  CaptureReplayRecord& record = *context.capture;
  if (!record.capturing || !record.segmentStart || record.primitiveVertex < 0) {
    if (record.segmentStart) record.primitiveFlags = kUnsupportedFormat;
    return gl::Execute<Slot::End>(context);
  }
  DrawPacket& packet = *record.currentPacket;
  const auto count = static_cast<uint32_t>(record.primitiveVertex);
  const uint32_t minimum = MinimumPacketCount(packet.mode);
  record.referencePacket = &packet;
  // Vertices that the mode leaves over are kept with the rest: the batch leaves them in the recorded stream, so that
  // the values their calls left current can be given back from there.
  bool kept = EndDrawPacket(record, count, false);
  if (kept) {
    FlipTrailingTokens(record, minimum != 0 && count >= minimum);
    if (Token* const token = record.streamCursor.pos) {
      *token = {kEndKey, record.currentPacket};
      record.companionOf(token) = {.hash = kEndKey};
      kept = TakeNextToken(record);
    } else {
      kept = false;
    }
  }
  if (kept) {
    record.segmentStart = nullptr;
    return gl::Execute<Slot::End>(context);
  }
  // The primitive is abandoned: glEnd runs first, then its glBegin token becomes the segment's end.
  Token* const begin = std::exchange(record.segmentStart, nullptr);
  gl::Execute<Slot::End>(context);
  record.segmentStart = begin;
  SealCaptureSegment(record, false);
}

template <size_t... Row>
void AddCallEntries(DispatchTemplate& pairs, std::index_sequence<Row...>) {
  (pairs.add(context::MakePair<kImmediateCalls[Row].slot>(&RecordEntry<Row>::call)), ...);
}

}  // namespace

void SplitRecordedPrimitive(CaptureReplayRecord& record, GLenum mode, uint32_t drawn, uint32_t overlap,
                            bool keepsFirstVertex) {
  if (!record.capturing || !record.segmentStart || record.primitiveVertex < 0) return;
  if (keepsFirstVertex) return SealCaptureSegment(record, false);
  // The vertex being given is counted already, and goes into the next packet.
  const auto given = static_cast<uint32_t>(record.primitiveVertex);
  if (given < drawn) return SealCaptureSegment(record, false);
  FinishDrawPacketAt(record, static_cast<int32_t>(given - drawn));
  if (record.capturing) RecordBatchPacket(record, mode, overlap + given - drawn, overlap);
}

void FlipOptionalTokens(CaptureReplayRecord& record, bool draws) { FlipTrailingTokens(record, draws); }

const Entries& CaptureEntries() {
  static const Entries entries = [] {
    DispatchTemplate pairs;
    InstallCaptureEntries(pairs);
    Entries all{};
    for (const context::DispatchPair& pair : std::span<const context::DispatchPair>(pairs))
      all[context::SlotIndex(pair.slot)] = pair.function;
    return all;
  }();
  return entries;
}

size_t InstallCaptureEntries(DispatchTemplate& pairs) {
  pairs.set<Slot::Begin>(CaptureBegin);
  pairs.set<Slot::End>(CaptureEnd);
  AddCallEntries(pairs, std::make_index_sequence<std::size(kImmediateCalls)>());
  pairs.set<Slot::ArrayElement>(CaptureArrayElement);
  return 3 + std::size(kImmediateCalls);
}

}  // namespace vek::capture
