/*
 * Tells the GPU's watch which target memory a draw reads or writes, and keeps draws inside a
 * stream's write clip. The first function derives both answers from the pixel operation and from
 * which of the state's surfaces it was handed. The second shifts the clip into the target's own
 * pixels and narrows the scissor, or refuses the draw.
 */
#include "gpu/pipeline/target_use.h"

#include <algorithm>
#include <cinttypes>

namespace vek::gpu {

void NoteTargetUse(Gpu& gpu, const FragmentState& state, const SurfaceView& view, GpuAddress address,
                   const char* what) {
  // Targets are told apart by address, so `view` must be the very member of `state`; a copy would
  // match none.
  const bool depth = &view == &state.depthTarget.depth;
  const bool depthOrStencil = depth || &view == &state.depthTarget.stencil;
  const bool copies = state.operation == PixelOperation::Resolve || state.operation == PixelOperation::CopySample;
  const bool resolveSource = copies && &view == &state.targets[0].surface;
  bool reads = false, writes = true;
  if (state.operation == PixelOperation::CopyDepthStencil) {
    reads = depthOrStencil, writes = !depthOrStencil;
  } else if (depthOrStencil) {
    reads = depth ? state.depthFunction != Compare::Always : state.stencilTest;
  } else if (resolveSource) {
    reads = true, writes = false;
  } else if (state.operation == PixelOperation::Shade) {
    // Blending and logic operations combine the new colour with the stored one, so the old
    // contents matter.
    reads = state.logicOp.has_value() ||
            std::ranges::any_of(std::span(state.targets).first(state.targetCount),
                                [&](const ColorTarget& target) { return &target.surface == &view && target.blends; });
  }
  if (reads) gpu.noteRead(address, view.bytes(), what);
  if (writes) gpu.noteWrite(view.bytes());
}

bool ClipTargetWrites(Gpu& gpu, const TargetPlacement& target, PixelRect& scissor, const char* what) {
  const WriteClip* clip = gpu.writeClip();
  if (clip == nullptr || !clip->covers(target.address, 1)) return true;
  // A target may begin on any element of the clip's surface, with its rows: its pixels are the surface's from there.
  const uint64_t offset = target.address - clip->base;
  // With equal pitch and element size, one fixed shift of column and row maps every target pixel
  // onto the clip's surface.
  const bool described = offset % WriteClip::kElementBytes == 0 && target.linear &&
                         target.elementBytes == WriteClip::kElementBytes && target.pitch == clip->pitch &&
                         target.samples == 1 && target.slice == 0;
  if (!described) {
    gpu.faults().record("%s at 0x%" PRIx64 " lies in memory that its stream may only draw into as the clip's surface",
                        what, target.address);
    return false;
  }
  const uint64_t element = offset / WriteClip::kElementBytes;
  // With a pitch of 1024, element 2050 is column 2, row 2, so a clip left of 10 becomes 8.
  const auto column = static_cast<int>(element % clip->pitch), row = static_cast<int>(element / clip->pitch);
  scissor = scissor & PixelRect{clip->left - column, clip->top - row, clip->right - column, clip->bottom - row};
  return true;
}

}  // namespace vek::gpu
