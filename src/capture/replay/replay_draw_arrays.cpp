#include "capture/replay/replay_draw_arrays.h"

#include <cstring>

#include "capture/capture_record.h"
#include "capture/draw/array_classification.h"
#include "capture/draw/draw_page_record.h"
#include "capture/replay/replay_misses.h"
#include "capture/stream/segments.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/primitive_modes.h"

namespace vek::capture {
namespace {

void DrawOrdinarily(gl::DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  gl::Execute<context::Slot::DrawArrays>(context, mode, first, count);
}

/// A line strip that lies flat in z = 0: every position's third word is that of +0.0.
bool IsFlatLineStrip(const CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  if (mode != GL_LINE_STRIP || !(record.arrayFlags & 0x001)) return false;
  const HashedArraySource position = HashedArraysOf(record.context)[static_cast<size_t>(HashedArray::Position)];
  const std::byte* vertex = position.base + int64_t{first} * position.stride;
  for (int32_t k = 0; k < count; ++k, vertex += position.stride) {
    uint32_t z;
    std::memcpy(&z, vertex + 2 * sizeof(float), sizeof(z));
    if (z != 0) return false;
  }
  return true;
}

uint64_t DataHashOf(const CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  return HashVertexData(record.arrayFormat, mode, HashedArraysOf(record.context), SequentialVertices{first, count});
}

/// The recorded draw that the token at the cursor names is this one in all but where its data lies.
bool SameDrawByData(CaptureReplayRecord& record, const DrawPageRecord& recorded, const ReplayedArrayDraw& draw) {
  return recorded.mode == draw.mode && recorded.count == static_cast<uint32_t>(draw.count) &&
         recorded.format == record.arrayFormat && record.arrayFormat < kFormatRoutineCount &&
         record.companionOf(record.streamCursor.pos).hash == draw.dataHash &&
         (!recorded.carriesAttributes || CheckCurrentAttribs(record, *record.currentPacket));
}

/// Of a draw that the ordinary path would draw: accepts it, or hands it to the miss handler.
template <PageCheck P>
void MatchDraw(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  ReplayedArrayDraw draw{.mode = mode, .first = first, .count = count};
  draw.key = ArrayDrawHash(record.arrayHash, mode, first, count);
  const TokenSearch search = SeekReplayToken(record, draw.key, static_cast<uint32_t>(count));
  bool mismatch = search.parked;
  DrawPageRecord* const found = search.found ? DrawRecordAtCursor(record) : nullptr;
  if (found) {
    mismatch = found->carriesAttributes && !CheckCurrentAttribs(record, *record.currentPacket);
    if (!mismatch && found->pageCount != 0 && CheckRecordedPages<P>(record, *found))
      return AcceptReplayDraw(record, *found);
  }
  draw.dataHash = DataHashOf(record, mode, first, count);
  record.hashedBytes += size_t(count) * FormatOf(record.arrayFormat).wordsPerVertex * sizeof(uint32_t);
  if (!mismatch) {
    // The same data at other addresses stands for the recorded draw as well.
    if (DrawPageRecord* recorded = DrawRecordAtCursor(record); recorded && SameDrawByData(record, *recorded, draw))
      return AcceptReplayDraw(record, *recorded);
  }
  const bool patchAllowed = record.patchAllowed;
  if (mismatch) record.patchAllowed = false;
  draw.flatLineStrip = IsFlatLineStrip(record, mode, first, count);
  if (!HandleReplayMiss(record, draw)) DrawOrdinarily(record.context, mode, first, count);
  if (!record.patchConflict) record.patchAllowed = patchAllowed;
}

}  // namespace

template <PageCheck P>
void ReplayDrawArrays(gl::DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  CaptureReplayRecord& record = *context.capture;
  if (context.insideBeginEnd || count < 0 || first < 0 || !gl::IsPrimitiveMode(mode))
    return DrawOrdinarily(context, mode, first, count);
  if (count == 0 || !gl::ValidateForDraw(context)) return;
  // A validation that changed what keeps the context from drawing has ended the replay.
  if (record.mode != CaptureMode::Replaying) return DrawOrdinarily(context, mode, first, count);
  const gl::ArrayPlan& plan = context.arrays.plan;
  if (!context.emission.fetch.accepts(mode) || plan.lacksMemory) return DrawOrdinarily(context, mode, first, count);
  const auto usable = static_cast<int32_t>(gl::UsableVertexCount(mode, count));
  if (!plan.hasPosition() || usable == 0) return;
  if (record.arrayFormat >= kFormatRoutineCount && ClassifyArrays(record) >= kFormatRoutineCount) {
    FinishCaptureSegment(record, false);
    return DrawOrdinarily(context, mode, first, count);
  }
  MatchDraw<P>(record, mode, first, usable);
}

template void ReplayDrawArrays<PageCheck::Changed>(gl::DriverContext&, GLenum, GLint, GLsizei);
template void ReplayDrawArrays<PageCheck::AllPages>(gl::DriverContext&, GLenum, GLint, GLsizei);

}  // namespace vek::capture
