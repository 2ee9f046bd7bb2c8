#pragma once

#include "gl/driver_context.h"
#include "gl/state/draw_state_commit.h"

// The check at the start of every draw. What it calls is defined with the draw's state commit.

namespace vek::gl {

/// For a command that found one of `reasons` set, which a validation may yet clear. True when none remains; otherwise
/// the error is recorded.
[[gnu::cold]] bool RevalidateBlockedCommand(DriverContext& context, Flags<DrawBlock> reasons);

/// Whether settings have been applied to the device since the context last took them.
bool LayerUpdatePending(const DriverContext& context);

/// Puts the settings applied since into effect, for a command that reaches the GPU as draws do without their
/// validation: a clear drawn under the entries of settings gone would still keep to what they forced.
void TakePendingLayerUpdates(DriverContext& context);

/// The start of every draw. False, with the error recorded, when nothing can be drawn.
inline bool ValidateForDraw(DriverContext& context) {
  if (context.pendingValidation != Flags<Validation>() || LayerUpdatePending(context))
    DrawStateCommit(context).forDraw();
  if (context.arrays.plan.watchesMappings) FollowBufferMappings(context);
  return !context.drawBlocks.any(kDrawingBlocks) || RevalidateBlockedCommand(context, kDrawingBlocks);
}

}  // namespace vek::gl
