#pragma once

#include "gpu/fault_list.h"
#include "gpu/pipeline/draw_pipeline.h"
#include "gpu/pipeline/sampler.h"

namespace vek::gpu {

/// What a front end found in a draw's pixel program: it samples one texture at one varying and hands the texel
/// straight to the first target. The pipeline checks the rest of the draw against it.
struct TexelCopy {
  const Texture* texture = nullptr;
  SamplerState sampler;
  unsigned varying = 0;
  std::array<uint8_t, 2> components{0, 1};  ///< The varying's components that give s and t.
  std::array<bool, 2> normalized{true, true};
  /// What finding the texture recorded that did not stop it from being sampled, such as a read that a linked GPU's
  /// watch faults. A drawn draw records it when it shades its first pixel, and so does the copy.
  HeldFaults faults;
};

/// A rectangle drawn one texel to a pixel, through nearest filtering, into a target of the texture's own format,
/// with no test, blending or mask, leaves each pixel the texel's bits: such a draw moves its texels as blocks of
/// memory, with the pixels and counters that drawing it gives. False, with nothing written or counted, for a draw
/// that must be drawn.
/// The rows are shared among the GPU's workers.
bool CopyTexelsAsBlocks(const DrawState& state, const TexelCopy& copy, Programs& programs, const DrawCall& call,
                        Gpu& gpu, uint64_t& passedSamples);

}  // namespace vek::gpu
