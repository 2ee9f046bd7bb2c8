#pragma once

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// A draw through the tessellator. Each patch is a triangle whose corners are its first index and the two vertices
/// that follow that one.
struct PatchDraw {
  uint32_t step = 3;        ///< Indices from one patch's first to the next one's.
  bool alternates = false;  ///< Every second patch turns the other way, as the triangles of a strip do.
  bool continuous = false;  ///< Factors between whole numbers move the new vertices smoothly.
  float factor = 1;
};

struct DrawCall {
  Topology topology = Topology::None;
  uint32_t count = 0;
  uint32_t instances = 1;
  const std::byte* indices = nullptr;  ///< Without any, the vertices count from 0.
  bool wideIndices = false;
  std::optional<uint32_t> restartIndex;
  uint32_t minIndex = 0;
  uint32_t maxIndex = ~0u;
  std::optional<PatchDraw> patches;
  /// The line stipple count that the GPU keeps from draw to draw: a draw whose count never restarts takes it up where
  /// the draw before left it, and every draw leaves it where it ends. Null for a count of the draw's own.
  double* stippleCount = nullptr;
};

bool IsDrawable(Topology topology);

/// Two triangles that make one quadrilateral: they have one side in common and go round it the same way. Its corners
/// in turn, from the corner of the first triangle alone to that of the second alone, across from it; none for any
/// other pair.
std::optional<std::array<uint32_t, 4>> QuadOfTriangles(std::span<const uint32_t, 3> first,
                                                       std::span<const uint32_t, 3> second);

struct TexelCopy;

/// Takes one draw from its indices to its pixels, on the GPU's workers, and returns when every pixel is written, so
/// that whatever comes next reads them. Returns how many samples passed the tests. A draw whose pixel program only
/// passes on a texel, as `copy` describes, is moved as blocks where the rest of the draw allows.
uint64_t RunPipeline(const DrawState& state, Programs& programs, const DrawCall& call, Gpu& gpu,
                     const TexelCopy* copy = nullptr);

}  // namespace vek::gpu
