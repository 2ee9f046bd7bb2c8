#pragma once

#include "context/fwd.h"
#include "context/table/command.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// What an entry of the capture table does to the recording before it passes its call on, unchanged, to the entries
/// beneath the layer.
enum class CaptureEffect : uint8_t {
  /// The slot is not in the table: the layer beneath answers it.
  Absent,
  /// Marks the open primitive, or the next draw, as one that cannot be recorded.
  Unrecordable,
  /// Marks it only while a draw or primitive is being recorded.
  UnrecordableWhileRecording,
  /// Ends the segment before the call runs.
  EndSegment,
  /// Marks a recorded primitive; outside one, ends the segment.
  Evaluator,
  /// Runs as a display list would, with the recording suspended.
  ListExecution,
  /// glCallList and glCallLists: a list that starts inside a recorded draw ends it.
  CallList,
  /// Passes on without a step of its own.
  PassOn,
  /// A draw from arrays, which may be recorded.
  Draw,
};

namespace capture_table {

struct EffectRange {
  uint16_t first;
  uint16_t last;
  CaptureEffect effect;
};

/// The slots of the capture table in ascending order. Of those that record their call once the immediate-mode capture
/// is patched in, glBegin ends the segment, glEnd and glArrayElement mark a recorded primitive and the others mark
/// the primitive, until then.
constexpr EffectRange kCaptureLayer[] = {
    {0, 0, CaptureEffect::PassOn},                          // glNewList
    {2, 3, CaptureEffect::CallList},                        // glCallList, glCallLists
    {7, 7, CaptureEffect::EndSegment},                      // glBegin
    {9, 42, CaptureEffect::Unrecordable},                   // glColor3b .. glEdgeFlagv
    {43, 43, CaptureEffect::UnrecordableWhileRecording},    // glEnd
    {44, 61, CaptureEffect::Unrecordable},                  // glIndexd .. glNormal3sv
    {86, 93, CaptureEffect::ListExecution},                 // glRectd .. glRectsv
    {94, 149, CaptureEffect::Unrecordable},                 // glTexCoord1d .. glVertex4sv
    {169, 172, CaptureEffect::UnrecordableWhileRecording},  // glMaterialf .. glMaterialiv
    {196, 196, CaptureEffect::EndSegment},                  // glRenderMode
    {216, 217, CaptureEffect::PassOn},                      // glFinish, glFlush
    {228, 235, CaptureEffect::Evaluator},                   // glEvalCoord1d .. glEvalCoord2fv
    {236, 236, CaptureEffect::ListExecution},               // glEvalMesh1
    {237, 237, CaptureEffect::Evaluator},                   // glEvalPoint1
    {238, 238, CaptureEffect::ListExecution},               // glEvalMesh2
    {239, 239, CaptureEffect::Evaluator},                   // glEvalPoint2
    {306, 306, CaptureEffect::UnrecordableWhileRecording},  // glArrayElement
    {310, 311, CaptureEffect::Draw},                        // glDrawArrays, glDrawElements
    {315, 316, CaptureEffect::Unrecordable},                // glIndexub, glIndexubv
    {339, 339, CaptureEffect::Draw},                        // glDrawRangeElements
    {344, 375, CaptureEffect::Unrecordable},                // glMultiTexCoord1d .. glMultiTexCoord4sv
    {388, 391, CaptureEffect::Unrecordable},                // glFogCoordf .. glFogCoorddv
    {393, 408, CaptureEffect::Unrecordable},                // glSecondaryColor3b .. glSecondaryColor3usv
    {410, 411, CaptureEffect::Draw},                        // glMultiDrawArrays, glMultiDrawElements
    {497, 532, CaptureEffect::Unrecordable},                // glVertexAttrib1s .. glVertexAttrib4Nuiv
    {608, 608, CaptureEffect::ListExecution},               // glAddSwapHintRectWIN
    {640, 647, CaptureEffect::Unrecordable},                // glVariantbvEXT .. glVariantuivEXT
};

}  // namespace capture_table

/// The effect of each slot of the capture table; every slot with an effect other than `Absent` is in it.
constexpr CaptureEffect CaptureEffectOf(context::Slot slot) {
  for (const capture_table::EffectRange& range : capture_table::kCaptureLayer)
    if (context::SlotIndex(slot) >= range.first && context::SlotIndex(slot) <= range.last) return range.effect;
  return CaptureEffect::Absent;
}

/// The pairs of the capture table before the capture entries are patched in: one for every slot whose effect is not
/// `Absent`.
context::DispatchTemplate CaptureLayerTemplate();

/// The draws from arrays can be recorded from where they lie: no array is read from a buffer object.
bool CanRecordArrays(const gl::DriverContext& context);

/// Ends the segment before a call that cannot be recorded, sealing an open record first. Nothing when no segment is
/// open and no restart after a display list is due.
void AbandonCaptureSegment(CaptureReplayRecord& record);

}  // namespace vek::capture
