#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "context/fwd.h"
#include "gl/vertex/format/vertex_layout.h"
#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

// What the draw paths, the display lists and the flush tell a context's capture cache, and ask of it. The cache
// (`capture/`) installs its `CaptureHooks` as it makes its first record; each call takes the record of a context whose
// cache exists, so none is made before then. GL sees nothing of the record.

namespace vek::capture {
struct CaptureReplayRecord;
}  // namespace vek::capture

namespace vek::gl {

struct DrawnRun;
struct PendingDraw;

/// A run as the emission drew it, for `BuildVertexDescriptor`.
struct DescribedRun {
  GLenum mode = GL_POINTS;
  /// One for each draw, a byte offset into the run's index data; a merged call has the first for all.
  std::span<const uint32_t> starts;
  bool applicationIndices = false;
  bool indexed = false;
  bool wideIndices = false;
  bool restartIndices = false;
  /// The counts of the draws when they went as one merged draw; empty for separate draws.
  std::span<const uint32_t> mergedCounts;
  /// Of separate draws: the device's counts, which a rewritten index list makes differ from the vertices.
  std::span<const uint32_t> counts;
  /// Of a merged draw from an index list of the emission's own: where each draw's vertices start among the
  /// sequential indices, so that one draw can be made again by itself.
  std::span<const uint32_t> sequentialStarts;
  /// For each draw, its first vertex in the vertex data; empty when the draws do not say.
  std::span<const uint32_t> firstVertices;
  const VertexLayout* layout = nullptr;
  /// A later piece of a line strip too long for one draw, drawn by itself: drawn again, it goes on from the piece
  /// before.
  bool continuesStrip = false;
};

/// The cache's side of each call; `capture/cache_calls.h` says what each does.
struct CaptureHooks {
  bool (*isCapturing)(const capture::CaptureReplayRecord& record);
  bool (*capturesNextDraw)(const capture::CaptureReplayRecord& record);
  bool (*isSegmentActive)(const capture::CaptureReplayRecord& record);
  bool (*isCacheEnabled)(const capture::CaptureReplayRecord& record);
  bool (*holdsCommandStreams)(const capture::CaptureReplayRecord& record);
  void (*forgetArrayFormat)(capture::CaptureReplayRecord& record);

  /// False when the draw is not recorded; the draw paths then call none of the three after it.
  bool (*captureArrayDraw)(capture::CaptureReplayRecord& record, GLenum mode, uint32_t first, uint32_t count);
  bool (*captureDrawElements)(capture::CaptureReplayRecord& record, GLenum mode, IndexSpan indices,
                              std::optional<IndexRange> stated);
  bool (*hasOpenArrayDraw)(const capture::CaptureReplayRecord& record);
  void (*captureDrawHook)(capture::CaptureReplayRecord& record, uint32_t count);
  void (*captureDrawPiece)(capture::CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated);

  void (*finishSegment)(capture::CaptureReplayRecord& record, bool inPrimitive);
  void (*sealSegment)(capture::CaptureReplayRecord& record, bool flush);
  void (*buildVertexDescriptor)(capture::CaptureReplayRecord& record, const DescribedRun& run);
  void (*describeDrawnRun)(capture::CaptureReplayRecord& record, const DrawnRun& run,
                           std::span<const PendingDraw> draws, const VertexLayout& layout);
  void (*splitRecordedPrimitive)(capture::CaptureReplayRecord& record, GLenum mode, uint32_t drawn, uint32_t overlap,
                                 bool keepsFirstVertex);
  void (*beginListExecution)(capture::CaptureReplayRecord& record);
  void (*endListExecution)(capture::CaptureReplayRecord& record);

  /// Called again from glDeleteLists: arms a cache that gave itself up.
  bool (*initDispatch)(DriverContext& context);
  void (*activateDispatch)(DriverContext& context);
  void (*drawAcceptedPackets)(capture::CaptureReplayRecord& record);
};

/// From now on the calls go to `hooks`, which must live as long as the process.
void InstallCaptureHooks(const CaptureHooks& hooks);
/// Until the cache installs its own, hooks that record nothing.
const CaptureHooks& CaptureCalls();

/// Brackets one execution of a display list while a segment is open.
class ListExecutionBracket {
 public:
  explicit ListExecutionBracket(capture::CaptureReplayRecord* record)
      : record_(record && CaptureCalls().isSegmentActive(*record) ? record : nullptr) {
    if (record_) CaptureCalls().beginListExecution(*record_);
  }
  ListExecutionBracket(const ListExecutionBracket&) = delete;
  ListExecutionBracket& operator=(const ListExecutionBracket&) = delete;
  ~ListExecutionBracket() {
    if (record_) CaptureCalls().endListExecution(*record_);
  }

 private:
  capture::CaptureReplayRecord* record_;
};

}  // namespace vek::gl
