#pragma once

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// Tells a linked GPU's watch how a draw uses one of the targets that `state` holds, mapped at `address`: a target
/// is read where what it holds decides what is drawn, and written unless it is only the source of a copy.
void NoteTargetUse(Gpu& gpu, const FragmentState& state, const SurfaceView& view, GpuAddress address, const char* what);

/// How a target's pixels lie in memory, as far as a write clip needs to know.
struct TargetPlacement {
  GpuAddress address = 0;
  bool linear = false;
  uint32_t elementBytes = 0;
  uint32_t pitch = 0;  ///< In elements.
  uint32_t samples = 1;
  uint32_t slice = 0;
};

/// Narrows `scissor`, which bounds every pixel that the draw writes, to the clip of the run on this thread when the
/// target lies in the clipped memory. False, with a fault, where the target lies there in a form other than the one
/// the clip describes: the draw must not be drawn.
bool ClipTargetWrites(Gpu& gpu, const TargetPlacement& target, PixelRect& scissor, const char* what);

}  // namespace vek::gpu
