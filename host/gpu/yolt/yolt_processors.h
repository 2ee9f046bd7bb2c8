#pragma once

#include <memory>

#include "gpu/gpu.h"

namespace vek::gpu {

std::unique_ptr<CommandProcessor> CreateYoltCommandProcessor(Gpu& gpu);
std::unique_ptr<CommandProcessor> CreateYoltDmaEngine(Gpu& gpu);

/// A semaphore counts the signals that have not been waited for. False when a wait has to go on.
bool UseSemaphore(Gpu& gpu, GpuAddress address, bool signals);

}  // namespace vek::gpu
