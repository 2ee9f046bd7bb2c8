#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "context/fwd.h"
#include "gl/vertex/format/vertex_layout.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;

/// Where a replayed immediate-mode call that the recording does not stand for goes on: the replay ends, and the call
/// and all after it take the ordinary entries.

/// Passes the `ChunkEndMarker`s and `BlockLinkMarker`s at the stream cursor, drawing what was accepted before a
/// hand-over of the command streams. True when one was passed; the cursor then stands on the first token that is
/// neither, or is empty where the recording ends.
bool SkipStreamMarkers(CaptureReplayRecord& record);

/// Whether a primitive recorded as `packet` can go on live from any of its vertices: it recorded none, or its
/// vertices lie in the captured data.
bool CanContinueLive(const DrawPacket& packet);

/// The vertices of the open primitive that the replay matched, as records of the recording's layout, with a copy of
/// the last as the vertex being assembled; empty when none was matched or their data is not at hand.
struct MatchedVertices {
  GLenum mode = GL_POINTS;
  uint32_t replayed = 0;
  gl::VertexLayout layout;
  std::vector<std::byte> vertices;
};

/// Copies them out of the recording, and reads what the matched attributes left current.
MatchedVertices TakeMatchedVertices(CaptureReplayRecord& record);
/// Opens the primitive in the immediate-mode batch with them and the current values, or empty as glBegin does.
void OpenMatchedPrimitive(gl::DriverContext& context, GLenum mode, const MatchedVertices& matched);

/// A primitive that the replay has matched so far goes on live: the replay segment ends, and the primitive is opened
/// in the immediate-mode batch with every vertex matched since it began, or since the packet that holds them began,
/// and with the current values that the matched calls left. The ordinary entries then take the next call as they
/// would have inside the primitive. While the primitive is re-captured it is already live, and only the re-capture
/// ends.
void ContinuePrimitiveLive(CaptureReplayRecord& record);

/// Ends the replay before a call that the recording does not stand for, continuing a matched primitive live first.
/// Nothing while no replay segment is open.
void LeaveReplay(CaptureReplayRecord& record);

}  // namespace vek::capture
