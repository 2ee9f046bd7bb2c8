#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "context/state/framebuffer_group.h"
#include "gl/framebuffer/target_surfaces.h"
#include "gl/pixel/span/pixel_format.h"
#include "swrast/raster/interpolation.h"

namespace vek::swrast {

/// A buffer of the draw framebuffer, for the length of one operation. Rows are read when they are first touched, and
/// the pixels that were stored go back at the end: through a lock where the surface can be locked, and otherwise
/// through the GPU, colours in bands of rows and depths a run of equal values at a time.
///
/// A colour pixel is RGBA. A depth pixel holds the depth in steps of the buffer and then the stencil value.
class SwSurface {
 public:
  /// `buffer` is `None` for the depth buffer.
  SwSurface(const context::ContextLinks& context, const gl::TargetSurfaces& target, context::ColorBuffer buffer);
  ~SwSurface();

  /// The pixels that exist. A window can reach past the edge of the display's buffers.
  PixelBounds bounds() const { return bounds_; }
  /// For a depth buffer, the steps that stand for 1.
  float depthMax() const { return format_.type == gl::PixelType::UnsignedShort ? 0xFFFF : 0xFFFFFF; }
  bool holdsFloats() const { return gl::IsFloatType(format_.type); }
  /// The steps of red, green, blue and alpha that a fixed-point colour is rounded to before it is stored.
  std::array<float, 4> colorSteps() const { return gl::ColorWriteSteps(format_); }
  /// Whether GL_FRAMEBUFFER_SRGB_EXT applies to writes into the buffer: its channels are eight-bit and unsigned, as
  /// the GPU's sRGB writes take them.
  bool takesSrgbWrites() const;

  /// Makes the rows from `bottom` up to `top` ready for several threads, each keeping to rows of its own, to load and
  /// store. A locked surface reads a row on the thread that first touches it; any other is read here, as only the
  /// calling thread may reach the GPU.
  void prepareRows(int32_t bottom, int32_t top) {
    if (lock_) return;
    for (int32_t y = std::max(bottom, bounds_.bottom); y < std::min(top, bounds_.top); ++y) row(y);
  }

  const Vec4& load(int32_t x, int32_t y) { return row(y).pixels[x - bounds_.left]; }
  void store(int32_t x, int32_t y, const Vec4& value) {
    Row& stored = row(y);
    stored.pixels[x - bounds_.left] = value;
    stored.changed[x - bounds_.left] = true;
    stored.dirty = true;
  }
  /// Writes back now, rather than at the end, what was stored in the rows from `bottom` up to `top`, which the
  /// operation touches no more. Several threads may, each for rows of its own. Through the GPU the rows wait for the
  /// end.
  void finishRows(int32_t bottom, int32_t top);

 private:
  struct Row {
    std::vector<Vec4> pixels;
    std::vector<bool> changed;
    /// Some pixel changed since the row was last written back.
    bool dirty = false;
  };

  bool isDepth() const { return buffer_ == context::ColorBuffer::None; }
  /// What was stored and is not written back yet.
  void writeBack();
  Row& row(int32_t y);
  void writeRows(int32_t bottom, int32_t top);
  hw::HwRect runInSurface(int32_t x, int32_t y, size_t count) const;
  void readLocked(int32_t y, std::span<Vec4> pixels);
  /// Reads the band of rows that holds `y`, all of which are still unread.
  void readBandThroughGpu(int32_t y);
  void readThroughGpu(const hw::HwRect& rect, std::span<Vec4> pixels);
  /// Sends the changed colours of the rows from `bottom` up to `top`, a band at a time: the rectangle around a band's
  /// changes goes up as one image, with a mark on each pixel that changed where not all did. False when memory ran out.
  bool writeColorsThroughGpu(int32_t bottom, int32_t top);
  bool writeColorBlock(const hw::HwRect& rect);
  void writeLocked(int32_t x, int32_t y, std::span<const Vec4> pixels);
  void writeThroughGpu(int32_t x, int32_t y, std::span<const Vec4> pixels);

  const context::ContextLinks& context_;
  gl::TargetSurfaces target_;
  context::ColorBuffer buffer_;
  gl::PixelFormat format_;
  PixelBounds bounds_;
  /// Held for as long as `lock_` keeps a window's buffer mapped, and so given back after it.
  std::unique_lock<std::recursive_mutex> windowMapping_;
  std::optional<device::ResourceMapping> lock_;
  std::vector<Row> rows_;
};

}  // namespace vek::swrast
