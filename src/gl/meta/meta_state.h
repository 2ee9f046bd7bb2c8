#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "context/gl_error.h"
#include "vek/gl.h"

namespace vek {

// What the state commands ask of the driver's own drawing. The values and masks are read from the `GLStateRecord`.

enum class AccumOperation : uint8_t { Accumulate, Load, Return, Multiply, Add };

/// `buffers` is the mask of glClear. The state has been validated.
void ClearBackEnd(BackEndContext& backEnd, GLbitfield buffers);
GlResult AccumulateBackEnd(BackEndContext& backEnd, AccumOperation operation, float value);

/// The modules' own render states follow these two switches of the application's.
void SetMetaMultisampleEnable(BackEndContext& backEnd, bool enabled);
void SetClearModuleFragmentState(BackEndContext& backEnd, bool framebufferSrgb);

}  // namespace vek
