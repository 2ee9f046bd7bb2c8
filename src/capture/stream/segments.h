#pragma once

#include "capture/cache_calls.h"

#include "context/fwd.h"

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;
class PairedBlockList;
struct Token;

/// A segment is the stretch in which the capture or the replay table is pushed. These start and end them, and move a
/// recording from capture to replay or give it up. The frame decision chooses among them.

/// Sets the containers up and starts a recording from nothing. False when command capture or the first token or
/// packet cannot be had.
bool BeginCapture(CaptureReplayRecord& record);
/// Starts the recording again in the containers that the last one had.
bool ContinueCapture(CaptureReplayRecord& record);
bool StartCaptureSegment(CaptureReplayRecord& record);
/// Starts a pass over the recording from its first token. False when the replay could not be set up; the replay table
/// is then not pushed.
bool BeginReplay(CaptureReplayRecord& record);

/// Ends the recording so that it can be replayed. False when it cannot be.
bool FinishCapture(CaptureReplayRecord& record);
/// Makes `packet` the end of the recording and forgets the packets after it.
bool CloseCaptureAt(CaptureReplayRecord& record, DrawPacket& packet);
void EndReplaySegment(CaptureReplayRecord& record);
/// Brings the context's current normal, colour and texture coordinate up to what the replay has passed, for whatever
/// reads them.
void SyncCurrentAttribsFromReplay(CaptureReplayRecord& record);
void StopCapture(CaptureReplayRecord& record);
/// Frees all that was recorded.
void DiscardRecording(CaptureReplayRecord& record);
/// Makes `table` the layer of the segment, in place of the one pushed before; null pushes none.
void PushCaptureTable(CaptureReplayRecord& record, const context::DispatchTable* table);

/// Gives `stream` the layout of the record's token stream: the same blocks, terminators and distance to the companions,
/// so that a token of either has its companion where `companionOf` looks. False without memory for the terminators.
bool ConfigureTokenStream(CaptureReplayRecord& record, PairedBlockList& stream);
/// Takes the next slot of the token stream for the cursor. False, with the cursor empty, when no block can be had.
bool TakeNextToken(CaptureReplayRecord& record);
/// The token written last, just before the cursor's; null when there is none.
Token* LastWrittenToken(const CaptureReplayRecord& record);

}  // namespace vek::capture
