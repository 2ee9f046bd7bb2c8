#include "gl/state/state_record.h"

#include "context/driver_context.h"

namespace vek {

void MarkDirty(GLStateRecord& state, StateGroup group) {
  state.dirtyGroups.set(group);
  state.driver().pendingValidation.set(Validation::State);
}

}  // namespace vek
