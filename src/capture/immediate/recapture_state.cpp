/*
 * Builds and frees the state a record needs when its replay strays from the recording. Building is
 * all or nothing: two token streams, two marker tokens with cursors on them, and two dispatch
 * tables are made first, and the record receives the state only once all exist.
 */
#include "capture/immediate/recapture_state.h"

#include <memory>
#include <new>

#include "capture/capture_record.h"
#include "capture/immediate/recapture.h"
#include "capture/stream/segments.h"
#include "gl/driver_context.h"

namespace vek::capture {
namespace {

/// Writes the marker into the trap stream's next slot, with its companion beside it; null without memory.
Token* AddMarker(CaptureReplayRecord& record, RecaptureState& state, Marker marker) {
  // The token keeps the address of this record's own tag, so the stream serves no other record and
  // the record must stay in place while the state lives.
  auto* token = state.trapStream.allocate<Token>();
  if (!token) return nullptr;
  *token = {static_cast<uint64_t>(marker), &record.markerTag};
  *state.trapStream.companionOf<TokenCompanion>(token) = {.hash = static_cast<uint64_t>(marker)};
  return token;
}

}  // namespace

bool BuildRecaptureState(CaptureReplayRecord& record) {
  if (record.recaptureState) return true;
  std::unique_ptr<RecaptureState> state(new (std::nothrow) RecaptureState);
  if (!state || !ConfigureTokenStream(record, state->trapStream) || !ConfigureTokenStream(record, state->spareStream))
    return false;
  Token* const trap = AddMarker(record, *state, Marker::Trap);
  Token* const park = trap ? AddMarker(record, *state, Marker::Park) : nullptr;
  if (!park) return false;
  state->trapCursor = StreamCursor<Token>::At(state->trapStream, trap);
  state->parkCursor = StreamCursor<Token>::At(state->trapStream, park);
  state->fastTable = record.context.dispatch.createTable(FastRecaptureEntries());
  state->liveTable = record.context.dispatch.createTable(LiveRecaptureEntries());
  // The unique_ptr frees the state but not the tables it points to, so a half-made pair is given
  // back here.
  if (!state->fastTable || !state->liveTable) {
    record.context.dispatch.destroyTable(state->fastTable);
    record.context.dispatch.destroyTable(state->liveTable);
    return false;
  }
  record.recaptureState = state.release();
  return true;
}

void ReleaseRecaptureState(CaptureReplayRecord& record) {
  // Clearing the field first makes a second release return at the null check.
  RecaptureState* const state = std::exchange(record.recaptureState, nullptr);
  if (!state) return;
  record.context.dispatch.destroyTable(state->fastTable);
  record.context.dispatch.destroyTable(state->liveTable);
  delete state;
}

}  // namespace vek::capture
