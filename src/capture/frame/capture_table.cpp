#include "capture/frame/capture_table.h"

#include "capture/cache_calls.h"
#include "capture/capture_record.h"
#include "capture/stream/segments.h"
#include "context/dispatch/fetch.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/execute.h"
#include "gl/vertex/arrays/array_plan.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::capture {

using context::Slot;
using gl::DriverContext;

namespace {

constexpr CaptureEffect EffectAt(size_t slot) { return CaptureEffectOf(static_cast<Slot>(slot)); }

using enum CaptureEffect;

CaptureReplayRecord& RecordOf(DriverContext& context) { return *context.capture; }

void MarkUnrecordable(CaptureReplayRecord& record) { record.primitiveFlags = kUnsupportedFormat; }

/// A list that runs inside a recorded primitive spoils it; one that runs while a draw outside glBegin is being
/// recorded ends the segment, without sealing the draw, which the list's own draws would follow.
void ListStep(DriverContext& context) {
  CaptureReplayRecord& record = RecordOf(context);
  if (!record.segmentStart && !context.insideBeginEnd) return;
  if (context.insideBeginEnd) return MarkUnrecordable(record);
  record.segmentStart = nullptr;
  AbandonCaptureSegment(record);
}

/// After a list that was called inside the application's primitive: where its own glEnd closed that primitive, the
/// calls that follow come outside glBegin and glEnd, which the recorded primitive cannot stand for, so the recording
/// ends before its glBegin.
void AfterList(DriverContext& context, bool calledInPrimitive) {
  CaptureReplayRecord& record = RecordOf(context);
  if (calledInPrimitive && !context.insideBeginEnd && record.segmentStart) return SealCaptureSegment(record, false);
  ListStep(context);
}

void StepBefore(CaptureEffect effect, DriverContext& context) {
  CaptureReplayRecord& record = RecordOf(context);
  switch (effect) {
    case Unrecordable: return MarkUnrecordable(record);
    case UnrecordableWhileRecording:
      if (record.segmentStart) MarkUnrecordable(record);
      return;
    case EndSegment: return AbandonCaptureSegment(record);
    case Evaluator:
      if (record.segmentStart) return MarkUnrecordable(record);
      return AbandonCaptureSegment(record);
    case CallList: return ListStep(context);
    default: return;
  }
}

/// Every entry of the table but the draws: the slot's step, then the call as the layers beneath would run it.
template <Slot S, class = context::SignatureOf<S>>
struct CaptureForward;

template <Slot S, class R, class... A>
struct CaptureForward<S, R(A...)> {
  static R call(A... args) {
    constexpr CaptureEffect kEffect = EffectAt(context::SlotIndex(S));
    DriverContext& context = context::WindowContextFetch::context();
    if constexpr (kEffect == ListExecution) {
      // Inside glBegin/glEnd the call only errs: it spoils a recorded primitive, and leaves the recording running.
      if (context.insideBeginEnd) {
        if (RecordOf(context).segmentStart) MarkUnrecordable(RecordOf(context));
        return gl::ExecuteBeneath<S>(context, args...);
      }
      if (RecordOf(context).segmentActive) BeginCallListExecution(RecordOf(context));
      struct Close {
        ~Close() {
          // Read again: the call may have ended the segment.
          if (record.segmentActive) EndCallListExecution(record);
        }
        CaptureReplayRecord& record;
      } close{RecordOf(context)};
      return gl::ExecuteBeneath<S>(context, args...);
    } else if constexpr (kEffect == CallList) {
      ListStep(context);
      struct After {
        ~After() { AfterList(context, calledInPrimitive); }
        DriverContext& context;
        bool calledInPrimitive;
      } after{context, context.insideBeginEnd};
      return gl::ExecuteBeneath<S>(context, args...);
    } else {
      StepBefore(kEffect, context);
      return gl::ExecuteBeneath<S>(context, args...);
    }
  }
};

/// Indices of one byte, and indices in a buffer object, which have no address in client memory, are not recorded. A
/// type that indices cannot have draws nothing.
bool RecordsIndexedDraw(const DriverContext& context, GLenum type) {
  return CanRecordArrays(context) && type != GL_UNSIGNED_BYTE &&
         !gl::BoundBuffer(context, gl::BufferTarget::ElementArray);
}

/// Whether a draw's own arguments ask for something to draw. The ordinary entry refuses the others, or lets them do
/// nothing, before it looks at the state to draw with, so their errors come before any of the framebuffer's.
bool ArgumentsDraw(GLenum mode, GLsizei count, bool enumsValid = true) {
  return gl::IsPrimitiveMode(mode) && enumsValid && count > 0;
}

bool IsIndexType(GLenum type) { return gl::IndexTypeSize(type) != 0; }

/// Checks the draw as the ordinary entry will, so that a draw that nothing can come of leaves the segment alone; a draw
/// that cannot be recorded ends the segment and is drawn live.
template <Slot S, class... A>
void CaptureDraw(bool (*recordable)(const DriverContext&, GLenum), bool draws, GLenum type, A... args) {
  DriverContext& context = context::WindowContextFetch::context();
  if (draws && !context.insideBeginEnd) {
    context.batch.flushPrimitive();
    if (!gl::ValidateForDraw(context)) return;
    CaptureReplayRecord& record = RecordOf(context);
    if (record.segmentActive && !recordable(context, type)) FinishCaptureSegment(record, false);
  }
  gl::ExecuteBeneath<S>(context, args...);
}

bool RecordsArrayDraw(const DriverContext& context, GLenum) { return CanRecordArrays(context); }

void CaptureDrawArraysEntry(GLenum mode, GLint first, GLsizei count) {
  CaptureDraw<Slot::DrawArrays>(RecordsArrayDraw, first >= 0 && ArgumentsDraw(mode, count), 0, mode, first, count);
}

void CaptureMultiDrawArraysEntry(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei drawCount) {
  const bool draws = ArgumentsDraw(mode, drawCount) && !gl::StartsBeforeTheArrays(std::span(firsts, drawCount));
  CaptureDraw<Slot::MultiDrawArrays>(RecordsArrayDraw, draws, 0, mode, firsts, counts, drawCount);
}

void CaptureDrawElementsEntry(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  CaptureDraw<Slot::DrawElements>(RecordsIndexedDraw, ArgumentsDraw(mode, count, IsIndexType(type)), type, mode, count,
                                  type, indices);
}

void CaptureDrawRangeElementsEntry(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                   const void* indices) {
  CaptureDraw<Slot::DrawRangeElements>(RecordsIndexedDraw,
                                       end >= start && ArgumentsDraw(mode, count, IsIndexType(type)), type, mode, start,
                                       end, count, type, indices);
}

void CaptureMultiDrawElementsEntry(GLenum mode, const GLsizei* counts, GLenum type, const void* const* indices,
                                   GLsizei drawCount) {
  CaptureDraw<Slot::MultiDrawElements>(RecordsIndexedDraw, ArgumentsDraw(mode, drawCount, IsIndexType(type)), type,
                                       mode, counts, type, indices, drawCount);
}

}  // namespace

context::DispatchTemplate CaptureLayerTemplate() {
  static const context::Entries forwards = context::MakeEntries<CaptureForward>();
  context::DispatchTemplate pairs;
  for (size_t i = 0; i < context::kSlotCount; ++i)
    if (EffectAt(i) != Absent && EffectAt(i) != Draw) pairs.add({static_cast<Slot>(i), forwards[i]});
  pairs.set<Slot::DrawArrays>(CaptureDrawArraysEntry);
  pairs.set<Slot::MultiDrawArrays>(CaptureMultiDrawArraysEntry);
  pairs.set<Slot::DrawElements>(CaptureDrawElementsEntry);
  pairs.set<Slot::DrawRangeElements>(CaptureDrawRangeElementsEntry);
  pairs.set<Slot::MultiDrawElements>(CaptureMultiDrawElementsEntry);
  return pairs;
}

bool CanRecordArrays(const DriverContext& context) {
  // The capture reads each array at its address in client memory, which an array in a buffer object does not have.
  return !context.arrays.plan.readsBuffers;
}

void AbandonCaptureSegment(CaptureReplayRecord& record) {
  if (record.capturing) return SealCaptureSegment(record, false);
  if (record.captureFlags.any(CaptureFlag::RestartAtNextDraw) && record.mode == CaptureMode::Capturing) {
    // Suspended by a display list: the segment is open again only to be ended.
    record.captureFlags.clear(CaptureFlag::RestartAtNextDraw | CaptureFlag::InListExecution);
    record.capturing = true;
    record.segmentStart = nullptr;
    FinishCaptureSegment(record, false);
  }
}

}  // namespace vek::capture
