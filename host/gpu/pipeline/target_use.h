#pragma once

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// Tells a linked GPU's watch how a draw uses one of the targets that `state` holds, mapped at `address`: a target
/// is read where what it holds decides what is drawn, and written unless it is only the source of a copy.
void NoteTargetUse(Gpu& gpu, const FragmentState& state, const SurfaceView& view, GpuAddress address, const char* what);

}  // namespace vek::gpu
