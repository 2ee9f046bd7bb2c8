#pragma once

#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/vorn/vorn_register_file.h"

namespace vek::gpu::vorn {

/// A rectangle to copy, in elements, as the blit packet gives it.
struct BlitRectangle {
  uint32_t sourceX = 0;
  uint32_t sourceY = 0;
  uint32_t destinationX = 0;
  uint32_t destinationY = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// Copies a rectangle between the two sides that the 2D registers describe, each linear or tiled. A linear side's x
/// may run past its pitch: its rows are only a stride. Faults and copies nothing when a side leaves GPU memory.
void Blit(Gpu& gpu, const RegisterFile& registers, const BlitRectangle& rectangle);

/// Writes the signal word that the 2D registers point at: to the watch of a linked GPU, a signal of all that it wrote
/// before.
void PaintSignal(Gpu& gpu, const RegisterFile& registers, uint32_t value);

}  // namespace vek::gpu::vorn
