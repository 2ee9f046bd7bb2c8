#include "capture/immediate/compare_entries.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/element_layouts.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/immediate/live_continuation.h"
#include "capture/immediate/recapture.h"
#include "capture/immediate/recapture_state.h"
#include "capture/stream/draw_packet.h"
#include "context/dispatch/fetch.h"
#include "context/table/command.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/format/component_conversion.h"
#include "gl/vertex/primitive_modes.h"

namespace vek::capture {

using context::Attribute;
using context::DispatchTemplate;
using context::Slot;

namespace {

/// How an entry was chosen.
struct Variant {
  bool pageTest;
  bool streamlined;
};

Token*& PendingOf(CaptureReplayRecord& record, context::Attribute attribute) {
  if (attribute == context::Attribute::Normal) return record.pendingNormal;
  if (attribute == context::Attribute::Color) return record.pendingColor;
  return record.pendingTexCoord;
}

/// The word of a token that a call's hash is compared with: the data hash beside a vector's token, whose own key is
/// made from the address, or the key of a value's token.
template <ImmediateCall kCall>
uint64_t ComparedWord(const CaptureReplayRecord& record, Token* token) {
  if constexpr (kCall.vector) {
    return record.companionOf(token).hash;
  } else {
    return token->key;
  }
}

/// The token names the vector's address and a page that has not been written since.
template <ImmediateCall kCall>
bool SameUnchangedAddress(const Token& token, const void* address) {
  return token.key == (std::bit_cast<uintptr_t>(address) ^ kCall.seed) &&
         !device::PageMayHaveChanged(*static_cast<const uint8_t*>(token.status));
}

template <ImmediateCall kCall, class T>
Vec4 ValueOf(std::span<const T> values) {
  Vec4 value = {0, 0, 0, 1};
  for (size_t k = 0; k < kCall.components; ++k)
    value[k] = gl::ComponentToFloat<kCall.data == CallData::UnsignedByte>(values[k]);
  return value;
}

template <ImmediateCall kCall, class T>
void WriteCurrentValue(CaptureReplayRecord& record, std::span<const T> values) {
  PendingOf(record, kCall.attribute) = nullptr;
  SetCurrentValue(record, kCall.attribute, ValueOf<kCall>(values));
}

/// The call as the application made it, through `entries`.
template <ImmediateCall kCall, class T>
void Perform(const context::Entries& entries, std::span<const T> values) {
  if constexpr (kCall.vector) {
    context::Call<kCall.slot>(entries, values.data());
  } else {
    [&]<size_t... I>(std::index_sequence<I...>) { context::Call<kCall.slot>(entries, values[I]...); }
    (std::make_index_sequence<kCall.components>());
  }
}

/// Moves the cursor past the token at it without looking for the end of the block: a sealed block's last token is
/// followed by its terminator, a marker that no call's hash meets, which the miss paths pass and which the other
/// entries of the replay table settle before they read the cursor.
[[gnu::always_inline]] inline void StepPast(CaptureReplayRecord& record, Token* token) {
  record.streamCursor.pos = token + 1;
}

/// A token that the call matched: an attribute inside a primitive leaves its value to be read from the recording,
/// a vertex counts.
template <ImmediateCall kCall>
[[gnu::always_inline]] inline void Accept(CaptureReplayRecord& record, Token* token) {
  if (record.segmentStart) {
    if constexpr (kCall.isPosition()) {
      ++record.primitiveVertex;
    } else {
      PendingOf(record, kCall.attribute) = token;
    }
  }
  StepPast(record, token);
}

/// A call whose token did not match, with `hash` as its entry compared it. An attribute may match the other form of
/// its token; past the markers at the cursor, either form matches; otherwise the replay ends and the call takes the
/// ordinary entry. Outside a primitive an attribute takes effect at once. Inside a matched one it takes effect only
/// when it is matched or performed: the vertices matched before it, which go on live at a miss, read the value that
/// was current before it.
template <ImmediateCall kCall, class T>
[[gnu::noinline]] void CompareMiss(CaptureReplayRecord& record, std::span<const T> values, uint64_t hash) {
  Token* token = record.streamCursor.pos;
  const bool inside = record.segmentStart != nullptr;
  if constexpr (!kCall.isPosition()) {
    if (!inside) WriteCurrentValue<kCall>(record, values);
    if (token && ComparedWord<kCall>(record, token) == (hash ^ kOptionalTokenFlip) && !record.isMarker(*token)) {
      if (inside) WriteCurrentValue<kCall>(record, values);
      record.streamCursor.advance();
      return;
    }
  } else if (!inside && token && ComparedWord<kCall>(record, token) == (hash ^ kOptionalTokenFlip) &&
             !record.isMarker(*token)) {
    // A vertex outside a primitive draws nothing, and its token may be passed over.
    record.streamCursor.advance();
    return;
  }
  if (SkipStreamMarkers(record) && (token = record.streamCursor.pos) && !record.isMarker(*token)) {
    const uint64_t word = ComparedWord<kCall>(record, token);
    if (word == hash || word == (hash ^ kOptionalTokenFlip)) {
      if constexpr (kCall.isPosition()) {
        if (inside) ++record.primitiveVertex;
      } else {
        if (inside) WriteCurrentValue<kCall>(record, values);
      }
      record.streamCursor.advance();
      return;
    }
  }
  switch (TakeCallMiss(record, false)) {
    case MissRoute::Recaptured: return Perform<kCall>(record.context.dispatch.currentEntries(), values);
    case MissRoute::Parked: return;
    case MissRoute::Live: break;
  }
  Perform<kCall>(record.context.dispatch.executeEntries(), values);
}

/// An attribute outside a primitive takes effect at once, and its token is of the outside form. Apart, so that the
/// comparison inside a primitive needs no frame.
template <ImmediateCall kCall, class T>
[[gnu::noinline]] void CompareOutsidePrimitive(CaptureReplayRecord& record, std::span<const T> values, uint64_t hash) {
  Token* const token = record.streamCursor.pos;
  WriteCurrentValue<kCall>(record, values);
  hash ^= kOptionalTokenFlip;
  if (ComparedWord<kCall>(record, token) == hash) return Accept<kCall>(record, token);
  CompareMiss<kCall>(record, values, hash);
}

/// A call that the token at the cursor stands for inside a primitive: an attribute leaves its value to be read from
/// the recording, a vertex counts.
template <ImmediateCall kCall>
[[gnu::always_inline]] inline void AcceptInside(CaptureReplayRecord& record, Token* token) {
  if constexpr (kCall.isPosition()) {
    ++record.primitiveVertex;
  } else {
    PendingOf(record, kCall.attribute) = token;
  }
  StepPast(record, token);
}

/// The comparison where no primitive is open or the cursor is empty.
template <ImmediateCall kCall, Variant kVariant, class T>
[[gnu::noinline]] void CompareOutside(CaptureReplayRecord& record, std::span<const T> values, const void* address) {
  Token* const token = record.streamCursor.pos;
  if (!token) return CompareMiss<kCall>(record, values, HashCallData<T>(kCall.seed, values));
  if constexpr (kCall.vector && kVariant.pageTest) {
    if (SameUnchangedAddress<kCall>(*token, address)) {
      if constexpr (!kCall.isPosition()) WriteCurrentValue<kCall>(record, values);
      return Accept<kCall>(record, token);
    }
    if constexpr (kVariant.streamlined && !kCall.isPosition()) {
      // At its recorded address an attribute was recorded inside a primitive: that form of its hash is tried.
      if (token->key == (std::bit_cast<uintptr_t>(address) ^ kCall.seed)) {
        const uint64_t hash = HashCallData<T>(kCall.seed, values);
        if (ComparedWord<kCall>(record, token) != hash) return CompareMiss<kCall>(record, values, hash);
        WriteCurrentValue<kCall>(record, values);
        return Accept<kCall>(record, token);
      }
    }
  }
  const uint64_t hash = HashCallData<T>(kCall.seed, values);
  if constexpr (!kCall.isPosition()) return CompareOutsidePrimitive<kCall>(record, values, hash);
  if (ComparedWord<kCall>(record, token) == hash) return Accept<kCall>(record, token);
  CompareMiss<kCall>(record, values, hash);
}

/// Compares one call of `kCall` whose values are `values`, read from `address` for a vector command. Inside a
/// primitive the whole comparison is one straight run: a vector at its recorded address on an unchanged page is
/// taken by its page alone, any other call by its hash.
template <ImmediateCall kCall, Variant kVariant, class T>
[[gnu::always_inline]] inline void CompareCall(CaptureReplayRecord& record, std::span<const T> values,
                                               const void* address) {
  Token* const token = record.streamCursor.pos;
  if (!token || !record.segmentStart) [[unlikely]]
    return CompareOutside<kCall, kVariant>(record, values, address);
  if constexpr (kCall.vector && kVariant.pageTest) {
    if (token->key == (std::bit_cast<uintptr_t>(address) ^ kCall.seed)) [[likely]] {
      if constexpr (kVariant.streamlined && kCall.isPosition()) {
        // A vertex's calls are a few tokens: the stream a few vertices on is fetched while they are compared. Only
        // where the tokens themselves are read, which the other members leave to their companions.
        __builtin_prefetch(token + 32);
        __builtin_prefetch(&record.companionOf(token + 32));
      }
      if (!device::PageMayHaveChanged(*static_cast<const uint8_t*>(token->status))) [[likely]]
        return AcceptInside<kCall>(record, token);
    }
  }
  const uint64_t hash = HashCallData<T>(kCall.seed, values);
  if (ComparedWord<kCall>(record, token) == hash) [[likely]]
    return AcceptInside<kCall>(record, token);
  CompareMiss<kCall>(record, values, hash);
}

template <class Fetch, size_t Row, Variant kVariant, class = context::SignatureOf<kImmediateCalls[Row].slot>>
struct CompareEntry;

template <class Fetch, size_t Row, Variant kVariant, class T>
struct CompareEntry<Fetch, Row, kVariant, void(const T*)> {
  static void call(const T* values) {
    CompareCall<kImmediateCalls[Row], kVariant, T>(*Fetch::context().capture,
                                                   std::span<const T>(values, kImmediateCalls[Row].components), values);
  }
};

template <class Fetch, size_t Row, Variant kVariant, class T, class... Rest>
struct CompareEntry<Fetch, Row, kVariant, void(T, Rest...)> {
  static void call(T first, Rest... rest) {
    const T values[] = {first, rest...};
    CompareCall<kImmediateCalls[Row], kVariant, T>(*Fetch::context().capture, std::span<const T>(values), nullptr);
  }
};

/// The replay takes a glBegin only at the token of a recorded primitive that begins the packet it expects next, and
/// that it can hand over to the live path at any vertex.
bool BeginsExpectedPrimitive(const CaptureReplayRecord& record, const Token& token, GLenum mode) {
  return token.key == (mode ^ kBeginSeed) && token.status == record.currentPacket && !record.isMarker(token) &&
         record.currentPacket && CanContinueLive(*record.currentPacket);
}

/// The current values are kept as the primitive began with them, for a re-capture that must find it elsewhere.
void AcceptBegin(CaptureReplayRecord& record, Token* token) {
  record.recaptureState->beginValues = CurrentPrimitiveValues(record);
  record.segmentStart = token;
  record.primitiveVertex = 0;
  record.streamCursor.advance();
}

[[gnu::noinline]] void LeaveForBegin(CaptureReplayRecord& record, GLenum mode) {
  LeaveReplay(record);
  gl::Execute<Slot::Begin>(record.context, mode);
}

/// A glBegin after calls that were dropped goes back to the primitive expected next; one that the recording does not
/// hold there is re-captured.
[[gnu::noinline]] void BeginMiss(CaptureReplayRecord& record, GLenum mode) {
  // Inside a matched primitive it errs as it would live.
  if (record.segmentStart) return LeaveForBegin(record, mode);
  Unpark(record);
  SkipStreamMarkers(record);
  Token* const token = record.streamCursor.pos;
  if (token && BeginsExpectedPrimitive(record, *token, mode)) {
    AcceptBegin(record, token);
    // Calls that were dropped, or a primitive drawn otherwise than recorded, may have left other current values than
    // the recorded vertices took: the primitive is re-captured, and may take the new values in place.
    if (ExpectedValuesHold(record, *record.currentPacket)) return;
    if (RecaptureMatchedPrimitive(record)) return;
    return LeaveReplay(record);
  }
  if (RecapturePrimitive(record, mode)) return;
  LeaveForBegin(record, mode);
}

/// Refuses, and errs, as the ordinary entry would: a glBegin inside a primitive, of no primitive mode, or while the
/// state cannot draw leaves the stream as it is.
template <class Fetch>
void CompareBegin(GLenum mode) {
  gl::DriverContext& context = Fetch::context();
  CaptureReplayRecord& record = *context.capture;
  if (context.insideBeginEnd || !gl::IsPrimitiveMode(mode)) return LeaveForBegin(record, mode);
  if (!gl::ValidateForDraw(context)) return;
  // A validation that changed what keeps the context from drawing has ended the replay.
  if (record.mode != CaptureMode::Replaying || !context.emission.fetch.accepts(mode))
    return LeaveForBegin(record, mode);
  Token* const token = record.streamCursor.pos;
  if (token && BeginsExpectedPrimitive(record, *token, mode) && !record.recaptureState->valuesUnsure) [[likely]]
    return AcceptBegin(record, token);
  BeginMiss(record, mode);
}

/// The primitive's packet is accepted: the next is expected. What its attributes left current is read now, so that
/// nothing outside a primitive waits to be read from the recording.
void AcceptEnd(CaptureReplayRecord& record, Token* token) {
  ResolvePendingAttribs(record);
  NoteCurrentReaders(record, *record.currentPacket);
  record.segmentStart = nullptr;
  record.primitiveVertex = -1;
  record.currentPacket = static_cast<DrawPacket*>(const_cast<void*>(token->status));
  StepPast(record, token);
}

[[gnu::noinline]] void EndMiss(CaptureReplayRecord& record) {
  if (record.segmentStart && SkipStreamMarkers(record)) {
    Token* const token = record.streamCursor.pos;
    if (token && token->key == kEndKey && !record.isMarker(*token)) {
      return AcceptEnd(record, token);
    }
  }
  // A primitive that ends before its recording does, or after it, is re-captured up to here.
  if (RecaptureMatchedPrimitive(record)) return context::Call<Slot::End>(record.context.dispatch.currentEntries());
  LeaveReplay(record);
  gl::Execute<Slot::End>(record.context);
}

template <class Fetch>
void CompareEnd() {
  CaptureReplayRecord& record = *Fetch::context().capture;
  Token* const token = record.streamCursor.pos;
  if (!token || !record.segmentStart || token->key != kEndKey || record.isMarker(*token)) [[unlikely]]
    return EndMiss(record);
  AcceptEnd(record, token);
}

/// The current value of an attribute of an element, as the commands that perform it set it.
template <int N, bool Normalized, class T>
Vec4 ElementValue(const std::byte* data) {
  T components[N];
  std::memcpy(components, data, sizeof(components));
  Vec4 value = {0, 0, 0, 1};
  for (int k = 0; k < N; ++k) value[k] = gl::ComponentToFloat<Normalized>(components[k]);
  return value;
}

/// What a matched element leaves current: inside a primitive each of its attributes is read from the recording when
/// needed, unless the token lies after the primitive's last vertex; outside one, at once.
template <uint32_t L>
void TakeElementAttributes(CaptureReplayRecord& record, Token* token, const ElementAddresses& at,
                           bool afterLastVertex = false) {
  constexpr ElementLayout kLayout = ElementLayout::Of(L);
  const bool inside = record.segmentStart != nullptr && !afterLastVertex;
  const auto take = [&](context::Attribute attribute, auto value) {
    Token*& pending = PendingOf(record, attribute);
    pending = inside ? token : nullptr;
    if (!inside) SetCurrentValue(record, attribute, value());
  };
  if constexpr (kLayout.normal)
    take(context::Attribute::Normal, [&] { return ElementValue<3, false, float>(at.normal); });
  if constexpr (kLayout.colorBytes) {
    take(context::Attribute::Color, [&] { return ElementValue<4, true, GLubyte>(at.color); });
  } else if constexpr (kLayout.colorComponents != 0) {
    take(context::Attribute::Color, [&] { return ElementValue<kLayout.colorComponents, false, float>(at.color); });
  }
  if constexpr (kLayout.texCoord)
    take(context::Attribute::TexCoord0, [&] { return ElementValue<2, false, float>(at.texCoord); });
  if constexpr (kLayout.position) {
    if (inside) ++record.primitiveVertex;
  }
  StepPast(record, token);
}

/// An element whose token did not match: inside a primitive the form of a token after the primitive's last vertex
/// matches as well; past the markers at the cursor, only the element's own hash; otherwise the replay ends.
template <uint32_t L>
[[gnu::noinline]] void ElementMiss(CaptureReplayRecord& record, int32_t index, const ElementAddresses& at,
                                   uint64_t hash) {
  Token* token = record.streamCursor.pos;
  if (record.segmentStart && token && !record.isMarker(*token) &&
      record.companionOf(token).hash == (hash ^ kOptionalTokenFlip))
    return TakeElementAttributes<L>(record, token, at, true);
  if (SkipStreamMarkers(record) && (token = record.streamCursor.pos) && !record.isMarker(*token) &&
      record.companionOf(token).hash == hash)
    return TakeElementAttributes<L>(record, token, at);
  if (TakeCallMiss(record, true) == MissRoute::Recaptured)
    return context::Call<Slot::ArrayElement>(record.context.dispatch.currentEntries(), index);
  gl::Execute<Slot::ArrayElement>(record.context, index);
}

template <uint32_t L>
void CompareElement(CaptureReplayRecord& record, int32_t index) {
  const ElementAddresses at = ElementAt(record, ElementLayout::Of(L), index);
  const uint64_t hash = HashElement<L>(at);
  Token* const token = record.streamCursor.pos;
  if (token && record.companionOf(token).hash == hash) [[likely]]
    return TakeElementAttributes<L>(record, token, at);
  ElementMiss<L>(record, index, at, hash);
}

using ElementComparer = void (*)(CaptureReplayRecord&, int32_t);

/// Layout 0 reads no array, and was recorded as nothing.
constexpr auto kElementComparers = []<uint32_t... L>(std::integer_sequence<uint32_t, L...>) {
  return std::array<ElementComparer, sizeof...(L)>{(L == 0 ? nullptr : &CompareElement<L>)...};
}
(std::make_integer_sequence<uint32_t, kElementLayoutCount>());

/// Classifies the arrays at every call, as the capture did, and compares the element of their layout.
template <class Fetch>
void CompareArrayElement(GLint index) {
  CaptureReplayRecord& record = *Fetch::context().capture;
  if (index < 0) return;
  const uint32_t layout = ClassifyElementArrays(record);
  if (layout == 0) return;
  if (layout < kElementLayoutCount) [[likely]]
    return kElementComparers[layout](record, index);
  LeaveReplay(record);
  gl::Execute<Slot::ArrayElement>(record.context, index);
}

template <class Fetch, Variant kVariant, size_t... Row>
void AddEntries(DispatchTemplate& pairs, std::index_sequence<Row...>) {
  pairs.set<Slot::ArrayElement>(&CompareArrayElement<Fetch>);
  pairs.set<Slot::Begin>(&CompareBegin<Fetch>);
  pairs.set<Slot::End>(&CompareEnd<Fetch>);
  (pairs.add(context::MakePair<kImmediateCalls[Row].slot>(&CompareEntry<Fetch, Row, kVariant>::call)), ...);
}

template <class Fetch>
void AddEntriesOfForm(DispatchTemplate& pairs, const CompareEntryChoice& choice) {
  constexpr auto kRows = std::make_index_sequence<std::size(kImmediateCalls)>();
  if (choice.streamlined && choice.pageTest) return AddEntries<Fetch, Variant{true, true}>(pairs, kRows);
  if (choice.streamlined) return AddEntries<Fetch, Variant{false, true}>(pairs, kRows);
  if (choice.pageTest) return AddEntries<Fetch, Variant{true, false}>(pairs, kRows);
  AddEntries<Fetch, Variant{false, false}>(pairs, kRows);
}

}  // namespace

size_t InstallReplayEntries(DispatchTemplate& pairs, const CompareEntryChoice& choice) {
  context::WithFetch(choice.form, [&]<class Fetch>(Fetch) { AddEntriesOfForm<Fetch>(pairs, choice); });
  return 3 + std::size(kImmediateCalls);
}

}  // namespace vek::capture
