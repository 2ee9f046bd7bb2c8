#pragma once

#include <array>
#include <span>

#include "context/fwd.h"
#include "gl/framebuffer/target_surfaces.h"

// What windows and pbuffers ask of the driver's own drawing. Rectangles count from the lower left of the image, which
// in a buffer of the display is the window's. No GL state applies; each operation comes after the draws before it.
namespace vek {

struct WindowSurfaces;

enum class CopyKind : uint8_t {
  Color,
  Depth,
  Stencil,
  /// Colour, into every other column of the destination only.
  EvenColumns,
  OddColumns,
};

/// Between regions of one size. A multisampled destination gets the value in all of its samples.
bool CopyIntoRegion(const ContextLinks& context, const SurfaceRegion& destination, const SurfaceRegion& source,
                    CopyKind kind = CopyKind::Color);

/// `helpers` has the destination's companions and the resolve masks, where the chip uses them.
bool ResolveSurfaceRegion(const ContextLinks& context, GpuSurface& destination, const SurfaceRegion& source,
                          const WindowSurfaces& helpers);

/// Clears a new companion to the value that means "not compressed", and a new colour buffer where that is wanted.
void InitializeNewSurface(const ContextLinks& context, GpuSurface& surface);

void FillSurfaceRegion(const ContextLinks& context, const SurfaceRegion& destination,
                       const std::array<float, 4>& color);

/// The colours that copies from a colour-index surface look up from now on.
void LoadIndexPalette(const ContextLinks& context, std::span<const uint32_t> entries);

// For linked GPUs.

/// Selects the GPUs that run the modules' draws.
void SetMetaGpuMask(const ContextLinks& context, uint32_t gpuMask);
/// From the copy of the GPU that holds the source's contents (`validGpuMask`) to the selected GPU's.
void CopyFromPeerGpu(const ContextLinks& context, GpuSurface& destination, const SurfaceRegion& source);
/// destination = (destination + source) / 2.
void AverageIntoRegion(const ContextLinks& context, const SurfaceRegion& destination, const SurfaceRegion& source);

}  // namespace vek
