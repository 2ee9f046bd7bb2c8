#pragma once

#include <span>

#include "context/fwd.h"
#include "gl/framebuffer/target_surfaces.h"
#include "gl/meta/region_copy.h"

// The surfaces' way to the driver's own drawing. Rectangles count from the lower left of the image, which in a buffer
// of the display is the window's.
namespace vek::wp {

enum class CopyKind : uint8_t {
  Color,
  Depth,
  Stencil,
  /// Colour, into every other column of the destination only.
  EvenColumns,
  OddColumns,
};

/// Between regions of one size. The source may be a depth target as it is.
bool CopyIntoRegion(const context::ContextLinks& context, const gl::SurfaceRegion& destination,
                    const gl::SurfaceRegion& source, CopyKind kind = CopyKind::Color);

/// The colours that copies from a colour-index surface look up from now on. Red is the low byte.
bool LoadIndexPalette(const context::ContextLinks& context, std::span<const uint32_t> entries);

/// Selects the linked GPUs that run what the context records from now on.
void SetGpuMask(const context::ContextLinks& context, uint32_t gpuMask);

}  // namespace vek::wp
