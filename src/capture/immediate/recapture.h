#pragma once

#include "context/table/command.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;

/// A call inside a replayed primitive that the recording does not hold does not end the replay: the primitive goes on
/// live from there while its calls are recorded anew into a stream of their own, under a layer of entries that
/// compare them with the recorded primitive as they come. At its glEnd the replay finds its place again: the recorded
/// vertices take the new values where only they changed, or a recorded primitive is found that equals what was drawn,
/// or the primitive stays drawn live and the replay goes on after it.

/// The layer's entries: glEnd, glArrayElement and the cached vertex and attribute commands.
context::DispatchTemplate FastRecaptureEntries();
/// The entries that take its place when the rest of the primitive is drawn live: the ordinary ones of the same
/// commands, and a glEnd after which the replay goes on.
context::DispatchTemplate LiveRecaptureEntries();

/// What becomes of a cached call that neither its token nor the markers at the cursor explain.
enum class MissRoute {
  /// It lay inside a matched primitive, which is now re-captured: the caller passes the call to the layer on top.
  Recaptured,
  /// It lay between primitives: the cursor is parked and the call dropped. An attribute has taken effect already.
  Parked,
  /// The replay has ended, or the primitive goes on live: the caller performs the call the ordinary way.
  Live,
};
MissRoute TakeCallMiss(CaptureReplayRecord& record, bool arrayElement);

/// Re-captures a primitive that the recording does not hold from its glBegin on. False when it cannot be; the replay
/// then ends and the caller performs the glBegin.
bool RecapturePrimitive(CaptureReplayRecord& record, GLenum mode);
/// The matched primitive is re-captured from here: at a glEnd where its recording goes on, or at its glBegin when the
/// current values are not those its recorded vertices took. The caller passes the call to the layer on top. False,
/// with nothing changed, when it cannot be.
bool RecaptureMatchedPrimitive(CaptureReplayRecord& record);

/// Whether the current values are those that the expected packet's recorded vertices took: always, unless the replay
/// strayed from its recording since it began.
bool ExpectedValuesHold(CaptureReplayRecord& record, const DrawPacket& packet);

/// While calls are dropped after a miss between primitives, the cursor stands on the `ParkMarker`.
bool IsParked(const CaptureReplayRecord& record);
/// Takes the cursor back to the recording, at the glBegin of the primitive expected next: for a glBegin or a draw
/// after calls that were dropped.
void Unpark(CaptureReplayRecord& record);

/// A call that the recording does not stand for comes while a primitive is re-captured: the primitive goes on live
/// and the replay ends.
void LeaveRecapture(CaptureReplayRecord& record);
/// Puts the recording back in the record's place and takes the fast or the live layer away; nothing while neither is
/// on.
void StopRecapture(CaptureReplayRecord& record);

}  // namespace vek::capture
