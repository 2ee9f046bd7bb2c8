#include "gl/state/aux_texture_binding.h"

namespace vek {

// PENDING(gl/state/aux): raise the flags for the next draw's decision
void AuxItemChanged(GLStateRecord&, AuxItem) {}

// PENDING(gl/state/aux): move the texture to the configured units while it is in use
void ConfigureAuxTexture(GLStateRecord&, int, int) {}

}  // namespace vek
