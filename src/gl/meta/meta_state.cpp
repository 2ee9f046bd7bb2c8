#include "gl/meta/meta_state.h"

namespace vek {

// PENDING(gl/meta): the clear, the accumulation buffer and the modules' render states
void ClearBackEnd(BackEndContext&, GLbitfield) {}
GlResult AccumulateBackEnd(BackEndContext&, AccumOperation, float) { return GlResult::InvalidOperation; }
void SetMetaMultisampleEnable(BackEndContext&, bool) {}
void SetClearModuleFragmentState(BackEndContext&, bool) {}

}  // namespace vek
