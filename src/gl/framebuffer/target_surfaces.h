#pragma once

#include "context/fwd.h"
#include "device/memory/gpu_surface.h"

namespace vek::gl {

/// A surface that can be drawn to, with the companions that compress it; those are null where there are none.
struct TargetSurfaces {
  device::GpuSurfaceRef surface;
  /// Colour tiles, or depth tiles.
  device::GpuSurfaceRef companionA;
  /// Colour fragments, or hierarchical depth.
  device::GpuSurfaceRef companionB;
  /// Without surfaces: the image is there, but its object cannot give it to the hardware as a target.
  bool undrawable = false;

  explicit operator bool() const { return surface != nullptr; }
  bool operator==(const TargetSurfaces&) const = default;

  // These need a surface.
  SurfaceFormat format() const { return surface->resource->format(); }
  uint32_t samples() const { return std::max(surface->resource->sampleCount(), 1u); }
};

/// A rectangle of a target, with its origin at the lower left.
struct SurfaceRegion : TargetSurfaces {
  float x = 0, y = 0, width = 0, height = 0;
};

}  // namespace vek::gl
