#include "capture/immediate/recapture_state.h"

#include <memory>
#include <new>

#include "capture/capture_record.h"

namespace vek {
namespace {

/// Writes the marker into the trap stream's next slot, with its companion beside it; null without memory.
Token* AddMarker(CaptureReplayRecord& record, RecaptureState& state, Marker marker) {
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
  if (!state) return false;
  state->trapStream.configure(sizeof(Token), 2 * sizeof(Token));
  Token* const trap = AddMarker(record, *state, Marker::Trap);
  Token* const park = trap ? AddMarker(record, *state, Marker::Park) : nullptr;
  if (!park) return false;
  state->trapCursor = StreamCursor<Token>::At(state->trapStream, trap);
  state->parkCursor = StreamCursor<Token>::At(state->trapStream, park);
  // PENDING(capture/immediate): the fast and live tables, the re-capture stream and the match of a missed primitive
  record.recaptureState = state.release();
  return true;
}

void ReleaseRecaptureState(CaptureReplayRecord& record) { delete std::exchange(record.recaptureState, nullptr); }

}  // namespace vek
