/*
 * Marking a group sets two flags: its own bit, which selects the validator, and the driver's
 * `State` bit for pending validation.
 */
#include "gl/state/state_record.h"

#include "gl/back_end_context.h"
#include "gl/driver_context.h"
#include "gl/pixel/pixel_modules.h"

namespace vek::gl {

PixelPathState& PixelPath(const GLStateRecord& state) { return state.backEnd().pixels->path; }

void MarkDirty(GLStateRecord& state, StateGroup group) {
  state.dirtyGroups.set(group);
  state.driver().pendingValidation.set(Validation::State);
}

}  // namespace vek::gl
