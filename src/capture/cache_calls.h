#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "context/fwd.h"
#include "gl/capture_hooks.h"
#include "gl/vertex/format/vertex_layout.h"
#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

// What the draw paths and the display lists tell a context's capture cache, and ask of it. GL reaches these through
// the `CaptureHooks` that the cache installs as it makes its first record; each takes the record of a context whose
// cache exists.

namespace vek::gl {
struct DrawnRun;
struct PendingDraw;
}  // namespace vek::gl

namespace vek::capture {

struct CaptureReplayRecord;

/// Whether the frame is being captured.
bool IsCapturing(const CaptureReplayRecord& record);
/// Whether the next draw is recorded: the frame is being captured, or the capture takes up again after a display list
/// ran.
bool CapturesNextDraw(const CaptureReplayRecord& record);
/// Whether a capture or replay segment is open.
bool IsSegmentActive(const CaptureReplayRecord& record);
/// False once the cache has given itself up.
bool IsCacheEnabled(const CaptureReplayRecord& record);
/// While a frame is recorded, its capture holds the streams' memory.
bool HoldsCommandStreams(const CaptureReplayRecord& record);
/// The capture and the replay classify the arrays again at their next draw.
void ForgetArrayFormat(CaptureReplayRecord& record);

/// Records a glDrawArrays with the capture routine of the cache's page mode. False when it is not recorded.
bool CaptureArrayDraw(CaptureReplayRecord& record, GLenum mode, uint32_t first, uint32_t count);

/// A draw that was recorded and is not yet complete: the draw paths call the hooks below for it.
bool HasOpenArrayDraw(const CaptureReplayRecord& record);

/// After the recorded draw was added to the waiting draws: completes its packet with `count` vertices.
void CaptureDrawHook(CaptureReplayRecord& record, uint32_t count);
/// After a piece of a recorded draw that is drawn in several was added: the piece becomes a packet of its own, which
/// the next piece continues with `repeated` of its vertices drawn again.
void CaptureDrawPiece(CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated);

/// While a frame is captured, a glDrawElements, glDrawRangeElements or one draw of a glMultiDrawElements whose
/// indices lie in client memory is recorded before it is drawn: a draw token whose key hashes the arrays' addresses
/// and strides, the mode, the count, the index size and the indices' address; whose companion holds the hash of the
/// vertices that the indices name, in their order; and whose `DrawPageRecord` names the pages of the indices, then
/// those of each array from the lowest to the highest index, with the hash of the bytes read there. A draw whose
/// indices name few vertices of a long range (fewer than a quarter) leaves its vertex pages unhashed.
///
/// The range is the one stated, unless the `CaptureScanIndices` setting asks for the indices' own, or none is stated,
/// or it ends below its start. Indices of one byte, indices not aligned to their size, and arrays that the capture
/// cannot take end the segment. The indices are those that the draw will draw: whole primitives only, at least one.
/// False when the draw is not recorded; the draw paths complete a recorded one with `CaptureDrawHook`.
bool CaptureDrawElements(CaptureReplayRecord& record, GLenum mode, gl::IndexSpan indices,
                         std::optional<gl::IndexRange> stated);

/// Ends whatever segment is open. `inPrimitive` when the live path goes on with an open primitive.
void FinishCaptureSegment(CaptureReplayRecord& record, bool inPrimitive);

/// Closes the capture at the token where its open draw or primitive began, so that neither is replayed, and ends the
/// segment. With `flush`, the batched primitive is drawn first.
void SealCaptureSegment(CaptureReplayRecord& record, bool flush);

/// Called after each device draw while a frame is captured: gives the packets that wait, from `logCursor` on, one
/// descriptor of the run, drops those too short for its mode, and settles what attributes they carried.
void BuildVertexDescriptor(CaptureReplayRecord& record, const gl::DescribedRun& run);

/// The same for a run of waiting array draws, one packet each, as `DrawList` drew them.
void DescribeDrawnRun(CaptureReplayRecord& record, const gl::DrawnRun& run, std::span<const gl::PendingDraw> draws,
                      const gl::VertexLayout& layout);

/// The immediate-mode batch draws the first `drawn` vertices of the open primitive, in `mode`, before its vertex block
/// is full, and goes on in a new one with the last `overlap` of them: the recorded primitive's packet ends there and a
/// continuation begins, behind a chunk-end marker, with the vertices that it repeats and those not drawn yet. A
/// primitive that must keep its first vertex (a loop, fan or polygon) ends the recording instead.
void SplitRecordedPrimitive(CaptureReplayRecord& record, GLenum mode, uint32_t drawn, uint32_t overlap,
                            bool keepsFirstVertex);

/// A display list that draws is not recorded: its execution suspends the recording or the replay, and its end decides
/// whether the capture goes on. Nested executions only count.
void BeginCallListExecution(CaptureReplayRecord& record);
void EndCallListExecution(CaptureReplayRecord& record);

/// Gives the context a capture cache when the device or the settings ask for one and client pages can be tracked: the
/// record, its tables and its tracking set. True when the context has an enabled cache. Called again from
/// glDeleteLists, it arms a cache that gave itself up and leaves an enabled one as it is.
bool InitCaptureDispatch(gl::DriverContext& context);

/// Puts the frame hook into glClear, once.
void ActivateCaptureDispatch(gl::DriverContext& context);

/// While a replay runs and packets wait, draws them as `ReplayStateLog` does; nothing otherwise.
void DrawAcceptedPackets(CaptureReplayRecord& record);

}  // namespace vek::capture
