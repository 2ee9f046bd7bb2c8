#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/escapes.h"
#include "hw/chip/tiling/surface_layout.h"
#include "hw/chip/vorn/tiling.h"
#include "kernel/memory_manager.h"
#include "platform/desktop.h"
#include "platform/desktop_geometry.h"

namespace vek::kernel {

/// Frames shown, each counted for the GPU of the board that drew most since the frame before, the first one of a
/// tie: on linked GPUs that take turns with the frames, the one whose turn it was.
class FramesByGpu {
 public:
  explicit FramesByGpu(std::span<gpu::Gpu* const> gpus)
      : gpus_(gpus), frames_(gpus.size()), drawsBefore_(gpus.size()) {}

  void count();
  /// The frames of GPUs [first, first + count).
  uint64_t sum(size_t first, size_t count) const;

 private:
  std::span<gpu::Gpu* const> gpus_;
  std::vector<std::atomic<uint64_t>> frames_;
  /// Each GPU's draws when the last frame was counted.
  std::vector<uint64_t> drawsBefore_;
};

/// The monitor of one adapter. It shows the screen surface, which is linear and top-down, or the buffer that a stream
/// has flipped to.
class Display {
 public:
  /// The first of `gpus` scans the display out. `origin` is where its monitor's top left lies on the desktop.
  Display(std::span<gpu::Gpu* const> gpus, MemoryManager& memory, int width, int height, platform::Point origin = {});

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  /// In pixels, and the rows that the screen surface has room for.
  uint32_t pitch() const { return pitch_; }
  uint32_t rows() const { return rows_; }
  const Allocation& screen() const { return screen_; }

  /// What a stream of a context bound to `window` may write of the screen surface: the window's rectangle. None while
  /// the surface is tiled, for a window that is hidden or does not lie wholly on this monitor, and for one that has
  /// moved from `placedFor`, where the stream was placed, since the desktop changes before the kernel hears of it.
  std::optional<gpu::WriteClip> clipOfWindow(HWND window, const platform::Rect& placedFor) const;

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
  /// The flips to frames that GPUs [first, first + count) of the board drew.
  uint64_t flipCount(size_t first, size_t count) {
    noteScanOut();
    return flips_.sum(first, count);
  }

  /// Shows the part of a ten-bit window surface under `client` (desktop coordinates) on the screen, each channel
  /// rounded to eight bits.
  void showTenBit(const Allocation& surface, platform::Rect client);

  void read(platform::Rect area, uint32_t* pixels, size_t stride);
  void write(platform::Rect area, const uint32_t* pixels, size_t stride);

 private:
  /// Calls `visit(shown bytes, x, y, pixel count)` for runs of pixels that cover `area`; x and y count from its corner.
  template <class Visit>
  void forEachRun(platform::Rect area, Visit visit);
  /// Where the pixels of a buffer of the screen's size lie: a Yolt layout, the tiling of a Vorn chip's buffers, or
  /// neither for a linear buffer.
  struct Addressing {
    std::optional<yolt::SurfaceLayout> yolt;
    std::optional<vorn::Tiling> vorn;
  };
  /// None for a layout word that the display cannot scan out.
  std::optional<Addressing> addressingOf(uint32_t layoutWord) const;
  uint64_t offsetIn(const Addressing& addressing, uint32_t x, uint32_t y) const;
  /// How many bytes of a shown buffer the scan reads, and where in them a pixel lies while flipping tiled buffers.
  uint64_t shownBytes() const;
  uint64_t offsetOf(uint32_t x, uint32_t y) const { return offsetIn({flipLayout_, vornTiling_}, x, y); }

  gpu::Gpu& gpu_;
  MemoryManager& memory_;
  uint32_t width_;
  uint32_t height_;
  platform::Point origin_;
  uint32_t pitch_;
  uint32_t rows_;
  const Allocation& screen_;
  /// While the display flips between tiled buffers: a Yolt layout, or the tiling of a Vorn chip's buffers.
  std::optional<yolt::SurfaceLayout> flipLayout_;
  std::optional<vorn::Tiling> vornTiling_;
  gpu::GpuAddress shown_ = 0;
  FramesByGpu flips_;
};

}  // namespace vek::kernel
