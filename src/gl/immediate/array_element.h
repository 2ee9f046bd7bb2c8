#pragma once

#include <cstdint>
#include <functional>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void ArrayElementCore(DriverContext& context, GLint index);

/// Gives the batch one element of every enabled array, the position last. Outside a primitive that only sets the
/// current values.
void IssueArrayElement(DriverContext& context, uint32_t index);

/// Draws the validated arrays vertex by vertex. This is for a loop, fan or polygon that is too long for one draw: the
/// batch can split those.
void DrawThroughArrayElements(DriverContext& context, GLenum mode, uint32_t count,
                              const std::function<uint32_t(uint32_t)>& indexAt);

}  // namespace vek::gl
