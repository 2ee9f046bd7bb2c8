#include "capture/replay/replay_draw_elements.h"

#include "capture/capture_record.h"
#include "capture/draw/array_classification.h"
#include "capture/draw/draw_page_record.h"
#include "capture/replay/replay_misses.h"
#include "capture/stream/segments.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/driver_context.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::capture {

using gl::DriverContext;

namespace {

/// Draws of up to this many indices may stand for their recording by the data of the vertices they name.
constexpr uint32_t kWholeDataIndices = 16;

/// The indices are those that the capture records: of two or four bytes, aligned, in client memory.
bool IsRecordable(const DriverContext& context, const ReplayedIndexedDraw& draw) {
  const uint32_t size = gl::IndexTypeSize(draw.type);
  return size > 1 && reinterpret_cast<uintptr_t>(draw.indices) % size == 0 &&
         !gl::BoundBuffer(context, gl::BufferTarget::ElementArray);
}

template <class Index>
uint64_t NamedVertexHash(const CaptureReplayRecord& record, const ReplayedIndexedDraw& draw) {
  const IndexedVertices<Index> named = {static_cast<const Index*>(draw.indices), static_cast<int32_t>(draw.count)};
  return HashVertexData(record.arrayFormat, draw.mode, HashedArraysOf(record.context), named);
}

/// The recorded draw that the token at the cursor names is this one in all but where its data lies, and the current
/// values it carried are unchanged.
bool SameDrawByData(CaptureReplayRecord& record, const DrawPageRecord& recorded, const ReplayedIndexedDraw& draw) {
  const uint32_t indexSize = gl::IndexTypeSize(draw.type);
  if (recorded.mode != draw.mode || recorded.count != draw.count || recorded.indexSize != indexSize ||
      recorded.format != record.arrayFormat || record.arrayFormat >= kFormatRoutineCount)
    return false;
  record.hashedBytes +=
      size_t{draw.count} * (FormatOf(record.arrayFormat).wordsPerVertex * sizeof(uint32_t) + indexSize);
  const uint64_t hash =
      indexSize == sizeof(uint16_t) ? NamedVertexHash<uint16_t>(record, draw) : NamedVertexHash<uint32_t>(record, draw);
  return record.companionOf(record.streamCursor.pos).hash == hash &&
         (!recorded.carriesAttributes || CheckCurrentAttribs(record, *record.currentPacket));
}

/// Of a draw that the ordinary path would draw: accepts it, or hands it to the miss handler.
template <PageCheck P>
void MatchDraw(CaptureReplayRecord& record, const ReplayedIndexedDraw& draw) {
  const TokenSearch search = SeekReplayToken(record, draw.key, draw.count);
  DrawPageRecord* const found = search.found ? DrawRecordAtCursor(record) : nullptr;
  if (found && found->indexSize == gl::IndexTypeSize(draw.type) &&
      (!found->carriesAttributes || CheckCurrentAttribs(record, *record.currentPacket)) &&
      CheckRecordedPages<P>(record, *found))
    return AcceptReplayDraw(record, *found);
  if (draw.count <= kWholeDataIndices) {
    // The same data elsewhere, or pages whose bytes moved but whose vertices did not, stand for the recorded draw.
    if (DrawPageRecord* recorded = DrawRecordAtCursor(record); recorded && SameDrawByData(record, *recorded, draw))
      return AcceptReplayDraw(record, *recorded);
  }
  HandleReplayMissElements(record, draw);
}

template <PageCheck P>
void ReplayIndexedDraw(DriverContext& context, ReplayedIndexedDraw draw) {
  CaptureReplayRecord& record = *context.capture;
  if (context.insideBeginEnd || draw.givenCount < 0 || !gl::IsPrimitiveMode(draw.mode) ||
      gl::IndexTypeSize(draw.type) == 0 || (draw.ranged && draw.end < draw.start))
    return DrawIndexedLive(context, draw);
  if (draw.givenCount == 0 || !gl::ValidateForDraw(context)) return;
  // A validation that changed what keeps the context from drawing has ended the replay.
  if (record.mode != CaptureMode::Replaying) return DrawIndexedLive(context, draw);
  const gl::ArrayPlan& plan = context.arrays.plan;
  if (!context.emission.fetch.accepts(draw.mode) || plan.lacksMemory) return DrawIndexedLive(context, draw);
  draw.count = gl::UsableVertexCount(draw.mode, draw.givenCount);
  if (!IsRecordable(context, draw) ||
      (record.arrayFormat >= kFormatRoutineCount && ClassifyArrays(record) >= kFormatRoutineCount)) {
    FinishCaptureSegment(record, false);
    return DrawIndexedLive(context, draw);
  }
  if (!plan.hasPosition() || draw.count == 0 || !draw.indices) return;
  draw.key =
      ElementDrawHash(record.arrayHash, draw.mode, draw.count, gl::IndexTypeSize(draw.type), draw.indices).value();
  MatchDraw<P>(record, draw);
}

}  // namespace

template <PageCheck P>
void ReplayDrawElements(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ReplayIndexedDraw<P>(context, {.mode = mode, .givenCount = count, .type = type, .indices = indices});
}

template <PageCheck P>
void ReplayDrawRangeElements(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                             const void* indices) {
  ReplayIndexedDraw<P>(context, {.mode = mode,
                                 .givenCount = count,
                                 .type = type,
                                 .indices = indices,
                                 .ranged = true,
                                 .start = start,
                                 .end = end});
}

template void ReplayDrawElements<PageCheck::Changed>(gl::DriverContext&, GLenum, GLsizei, GLenum, const void*);
template void ReplayDrawElements<PageCheck::AllPages>(gl::DriverContext&, GLenum, GLsizei, GLenum, const void*);
template void ReplayDrawRangeElements<PageCheck::Changed>(gl::DriverContext&, GLenum, GLuint, GLuint, GLsizei, GLenum,
                                                          const void*);
template void ReplayDrawRangeElements<PageCheck::AllPages>(gl::DriverContext&, GLenum, GLuint, GLuint, GLsizei, GLenum,
                                                           const void*);

}  // namespace vek::capture
