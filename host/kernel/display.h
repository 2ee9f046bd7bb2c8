#pragma once

#include <cstdint>
#include <optional>

#include "gpu/gpu.h"
#include "hw/chip/escapes.h"
#include "hw/chip/tiling/surface_layout.h"
#include "hw/chip/vorn/tiling.h"
#include "kernel/memory_manager.h"
#include "platform/geometry.h"

namespace vek::kernel {

/// The monitor of one adapter. It shows the screen surface, which is linear and top-down, or the buffer that a stream
/// has flipped to.
class Display {
 public:
  Display(gpu::Gpu& gpu, MemoryManager& memory, int width, int height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  /// In pixels, and the rows that the screen surface has room for.
  uint32_t pitch() const { return pitch_; }
  uint32_t rows() const { return rows_; }
  const Allocation& screen() const { return screen_; }

  /// The screen surface itself for `SurfaceType::Screen`, else a new buffer of the screen's size.
  escape::Status openSurface(const escape::OpenSurface& request, escape::SurfaceReply& reply);

  /// While flipping, every buffer that is shown has the given layout, the screen surface too.
  bool beginFlipping(uint32_t layoutWord, uint32_t pitch);
  void endFlipping() {
    flipLayout_.reset();
    vornTiling_.reset();
  }

  /// Counts a flip when the address in effect has changed since the last call.
  void noteScanOut();
  uint64_t flipCount() {
    noteScanOut();
    return flips_;
  }

  void read(platform::Rect area, uint32_t* pixels, size_t stride);
  void write(platform::Rect area, const uint32_t* pixels, size_t stride);

 private:
  /// Calls `visit(shown bytes, x, y, pixel count)` for runs of pixels that cover `area`; x and y count from its corner.
  template <class Visit>
  void forEachRun(platform::Rect area, Visit visit);
  bool beginFlippingVorn(vorn::Tiling tiling);
  /// How many bytes of a shown buffer the scan reads, and where in them a pixel lies while flipping tiled buffers.
  uint64_t shownBytes() const;
  uint64_t offsetOf(uint32_t x, uint32_t y) const;

  gpu::Gpu& gpu_;
  MemoryManager& memory_;
  uint32_t width_;
  uint32_t height_;
  uint32_t pitch_;
  uint32_t rows_;
  const Allocation& screen_;
  /// While the display flips between tiled buffers: a Yolt layout, or the tiling of a Vorn chip's buffers.
  std::optional<yolt::SurfaceLayout> flipLayout_;
  std::optional<vorn::Tiling> vornTiling_;
  gpu::GpuAddress shown_ = 0;
  uint64_t flips_ = 0;
};

}  // namespace vek::kernel
