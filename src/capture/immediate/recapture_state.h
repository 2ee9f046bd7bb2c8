#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"

#include "capture/stream/block_list.h"
#include "capture/stream/token.h"
#include "vek/gl.h"

namespace vek::context {
class DispatchTable;
}  // namespace vek::context

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;

/// How a re-captured primitive compares with the recorded one that it stands in for, token by token.
struct RecaptureMatch {
  /// Every re-captured token so far is the recorded one at `oldCursor` in kind and place, and a vertex given by address
  /// or as an array element names the same one as the recording; only the values may differ.
  bool structureMatch = false;
  /// Whether the recorded vertices may be written over with the new ones: the recording allows it, and no vertex was
  /// given by value, whose token holds nothing by which the recording could be found again.
  bool patchPermitted = false;
  /// The recorded token that corresponds to the next re-captured one.
  StreamCursor<Token> oldCursor;
};

/// What a replay keeps for the calls that stray from its recording. While calls between primitives are dropped after
/// a miss, the stream cursor stands on the `ParkMarker`; while a missed primitive is recorded anew, on the
/// `TrapMarker`. Every comparison fails against either, and `savedCursor` holds where the replay left the recording.
struct RecaptureState {
  RecaptureState() = default;
  RecaptureState(const RecaptureState&) = delete;
  RecaptureState& operator=(const RecaptureState&) = delete;

  /// The layer over the replay table while a primitive is re-captured: glEnd and the cached vertex and attribute
  /// commands, each recorded into the re-capture's stream and drawn the ordinary way.
  context::DispatchTable* fastTable = nullptr;
  /// The ordinary entries of the same commands, and a glEnd that takes the replay up again after the primitive: in
  /// the fast layer's place when the rest of a primitive that no recording stands for is drawn live.
  context::DispatchTable* liveTable = nullptr;
  bool liveLayer = false;
  /// Where the replay goes on after the live primitive; false when its recording ends inside it.
  bool resumeFound = false;
  /// One block of two tokens: the `TrapMarker`, then the `ParkMarker`. Laid out as the token stream, so that a
  /// comparison may read a marker's companion.
  PairedBlockList trapStream;
  StreamCursor<Token> trapCursor;
  StreamCursor<Token> parkCursor;
  /// The stream that is not the record's: the re-capture's own, or the recording while a re-capture writes into the
  /// record's place. Its blocks stay from one re-capture to the next.
  PairedBlockList spareStream;
  /// The streams are exchanged: a re-capture runs.
  bool running = false;
  /// The position in the recording at the miss, from which the replay goes on.
  StreamCursor<Token> savedCursor;
  /// The next free slot of the re-capture's stream.
  StreamCursor<Token> recaptureCursor;
  /// The primitive's mode, and the packet that the replay matched it with so far; null when it missed at its glBegin.
  GLenum mode = GL_POINTS;
  DrawPacket* packet = nullptr;
  /// Vertices that the replay had matched before the miss and that the batch was given again, and those given since.
  uint32_t carriedVertices = 0;
  uint32_t recapturedVertices = 0;
  /// Every token since the last re-captured vertex had the data of the recorded one.
  bool hashMatch = false;
  /// A line strip that lies in z = 0, given so far by pointers to floats, and whose recording does too: such strips
  /// tend to change from frame to frame, so it is neither patched nor looked for. It is drawn live at its glEnd, and
  /// the replay goes on past the small flat strips recorded after it.
  bool flatStrip = false;
  /// The batch's count of split primitives when the re-capture began: a split draws part of the primitive, which the
  /// recording then can no longer stand for.
  uint32_t batchSplits = 0;
  /// The current normal, colour and texture coordinate when the primitive began, taken at each glBegin that the replay
  /// matches or misses; a recorded packet found in its place must have taken them.
  std::array<Vec4, 3> beginValues{};
  /// Since the replay last strayed, the current values may differ from those the recording had at the same place:
  /// each primitive that it accepts is checked against the values its recorded vertices took, until one that took all
  /// three agrees. Cleared at each replay start.
  bool valuesUnsure = false;
  RecaptureMatch match;
};

/// Makes the record's state at its first replay. False when it cannot be had; the replay then does not start.
bool BuildRecaptureState(CaptureReplayRecord& record);
/// Frees it, with the recording it served.
void ReleaseRecaptureState(CaptureReplayRecord& record);

}  // namespace vek::capture
