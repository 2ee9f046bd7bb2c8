#pragma once

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

struct DrawCall {
  Topology topology = Topology::None;
  uint32_t count = 0;
  uint32_t instances = 1;
  const std::byte* indices = nullptr;  ///< Without any, the vertices count from 0.
  bool wideIndices = false;
  std::optional<uint32_t> restartIndex;
  uint32_t minIndex = 0;
  uint32_t maxIndex = ~0u;
};

bool IsDrawable(Topology topology);

/// Takes one draw from its indices to its pixels. Returns how many samples passed the tests.
uint64_t RunPipeline(const DrawState& state, Programs& programs, const DrawCall& call, GpuCounters& counters);

}  // namespace vek::gpu
