#pragma once

#include "context/fwd.h"

namespace vek::gl {

class DisplayList;

/// Turns the primitives and the array draws of a list that has just been compiled into draws from buffers of the list's
/// own, drawn from GPU memory from the list's first call on. It replays them once through the vertex path, which
/// captures what it would draw and sends nothing to the device; every other command stays as it was. The state, the
/// errors and the window are as they were before. False, with the list as it was, when the list cannot be optimised or
/// the draws could not all be captured. Needs a `NamespaceSection`.
bool OptimiseList(DriverContext& context, DisplayList& list);

/// Finds the runs of glTexImage2D nodes that define a whole mipmap chain of a 2D texture, or its only level, and makes
/// each run define a texture of the list's own, which later calls only bind.
void MarkMipmapChains(DriverContext& context, DisplayList& list);

}  // namespace vek::gl
