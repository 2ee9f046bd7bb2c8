#pragma once

#include <memory>

#include "gpu/gpu.h"

namespace vek::gpu {

/// Vorn chips have no DMA engine: the graphics stream does their copies with its 2D engine.
std::unique_ptr<CommandProcessor> CreateVornCommandProcessor(Gpu& gpu);

}  // namespace vek::gpu
