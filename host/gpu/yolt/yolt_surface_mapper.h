#pragma once

#include <map>

#include "gpu/gpu.h"
#include "gpu/pipeline/surface_view.h"
#include "hw/chip/tiling/surface_layout.h"

namespace vek::gpu {

/// The elements of a surface that are going to be used: those below `width` and `height`, in a run of slices.
struct SurfaceExtent {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t firstSlice = 0;
  uint32_t sliceCount = 1;
};

/// Finds surfaces in GPU memory, and remembers the address tables of the layouts that it has seen.
class SurfaceMapper {
 public:
  explicit SurfaceMapper(Gpu& gpu) : gpu_(gpu) {}

  yolt::TilingConfig tiling() const;

  /// `address` may carry a swizzle. Null, with a fault about `what`, unless all of `extent` lies in memory.
  SurfaceView map(yolt::SurfaceLayout layout, GpuAddress address, const SurfaceExtent& extent, const char* what);

 private:
  using Key = std::array<uint32_t, 14>;

  Gpu& gpu_;
  std::map<Key, std::shared_ptr<const AddressTables>> tables_;
};

}  // namespace vek::gpu
