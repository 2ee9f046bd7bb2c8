#pragma once

#include <memory>

#include "gpu/gpu.h"

namespace vek::gpu {

std::unique_ptr<CommandProcessor> CreateYoltCommandProcessor(Gpu& gpu);
std::unique_ptr<CommandProcessor> CreateYoltDmaEngine(Gpu& gpu);

/// Null, with a fault about `what`, for a stray address.
std::byte* ResolveOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what);
void CopyBytes(Gpu& gpu, GpuAddress from, GpuAddress to, uint64_t bytes);

/// A semaphore counts the signals that have not been waited for. False when a wait has to go on.
bool UseSemaphore(Gpu& gpu, GpuAddress address, bool signals);

}  // namespace vek::gpu
