#pragma once

#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "gpu/gpu.h"
#include "gpu/pipeline/surface_view.h"
#include "hw/chip/vorn/tiling.h"

namespace vek::gpu::vorn {

/// What the registers of a target or a texture say of one level of a Vorn surface.
struct VornSurface {
  GpuAddress address = 0;
  uint32_t elementBytes = 4;
  uint32_t pitch = 0;  ///< In elements.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t tilingWord = 0;  ///< As `vek::vorn::Tiling::word`.
  /// Slices of a volume, or faces of a cube, follow each other at this stride.
  uint32_t slices = 1;
  uint32_t sliceBytes = 0;
  uint32_t samples = 1;
  /// The large layouts' descriptor, for a surface that has one.
  std::optional<vek::vorn::AddressDescriptor> descriptor;
};

/// Views of Vorn surfaces in the hashed form: once macro tiles or descriptors mix the bits of x and y,
/// no Vorn layout splits into terms. Each distinct layout's reach is found once.
class SurfaceMapper {
 public:
  explicit SurfaceMapper(Gpu& gpu) : gpu_(gpu) {}

  /// A null view, with a fault about `what`, when the surface leaves GPU memory or has elements that no tiling has.
  SurfaceView map(const VornSurface& surface, const char* what);
  /// The GPU in whose memory the views lie.
  Gpu& gpu() const { return gpu_; }

 private:
  using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         std::optional<vek::vorn::AddressDescriptor>>;

  Gpu& gpu_;
  std::map<Key, std::shared_ptr<const HashedAddresses>> layouts_;
};

}  // namespace vek::gpu::vorn
