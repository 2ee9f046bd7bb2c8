#pragma once

#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// Finds the runs and blocks of `tables`, whose elements are `elementBytes` long.
void FindElementRuns(AddressTables& tables, uint32_t elementBytes);

/// Gives every sample of every pixel of `rect`, in the view's first slice, the bits of `element`: runs of elements
/// that follow each other in memory are filled as spans of bytes, the rest one element at a time.
void FillElements(const SurfaceView& view, const PixelRect& rect, std::span<const std::byte> element);

}  // namespace vek::gpu
