#pragma once

#include <optional>

#include "gl/framebuffer/target_surfaces.h"

namespace vek::gl {

/// A short-lived image in system memory that the processor fills and the GPU then samples. A small one costs no
/// allocation, and must be drawn with before two more are made. A large one is kept when it goes, for the next of its
/// size once the GPU has read it.
class StagedImage {
 public:
  StagedImage(const context::ContextLinks& context, SurfaceFormat format, int32_t width, int32_t height);
  /// After the draws that read it.
  ~StagedImage();
  StagedImage(const StagedImage&) = delete;
  StagedImage& operator=(const StagedImage&) = delete;

  /// False when there was no memory.
  explicit operator bool() const { return pixels_ != nullptr; }
  /// A row of elements, from the bottom.
  std::byte* row(int32_t index) const { return pixels_ + size_t{pitch()} * elementBytes_ * index; }
  /// In elements.
  uint32_t pitch() const { return surface_->resource->pitch(); }
  /// Ends the writing.
  SurfaceRegion finish();

 private:
  const context::ContextLinks& context_;
  device::GpuSurfaceDesc desc_;
  device::GpuSurfaceRef surface_;
  bool large_ = false;  ///< Not from the staging cache.
  std::optional<device::ResourceMapping> mapping_;
  std::byte* pixels_ = nullptr;
  uint32_t elementBytes_;
};

}  // namespace vek::gl
