/*
 * Declares a view that keeps a reference to its source and descriptions of its own, which private
 * helpers narrow or reformat. Construct it, then call `initialize`, and drop the view if that
 * fails.
 */
#pragma once

#include "device/resource/hw_surface.h"
#include "device/resource/resource_ops.h"

namespace vek::device {

/// Part of another resource's memory, or all of it in another format. It owns no memory.
class HwSurfaceView final : public HwSurface {
 public:
  // What `argument` means depends on `mode`: a format, GPU, slice or level, or the first or the
  // number of columns or rows.
  HwSurfaceView(HwResource& source, ViewMode mode, uint32_t argument);

  /// False when the source has no such part.
  bool initialize(HwContext& context);

  hw::HwRect originRect(const HwContext& context, uint32_t gpu = 0) const override;
  SurfaceOrigin bufferOrigin(uint32_t gpu = 0) const override;
  bool supportsRotation() const override { return mode_ == ViewMode::RotatedGpuCopy; }
  uint32_t viewRotation(uint32_t gpu = 0) const override;
  const AllocationNode* getStorage(uint32_t gpu = 0) const override;
  HwResource& memoryOwner() const override { return source_ ? source_->memoryOwner() : HwSurface::memoryOwner(); }
  void releaseStorage() override;

 private:
  void restamp(const HwContext& context) override;
  uint32_t sourceGpu(uint32_t gpu) const;
  bool takeSourceCopies(HwContext& context);
  bool changeFormat(HwContext& context, SurfaceFormat format);
  bool selectSlice(uint32_t slice);
  bool selectLevel(uint32_t level);
  bool selectColumns(HwContext& context, uint32_t first, uint32_t count);
  bool selectRows(HwContext& context, uint32_t first, uint32_t count);
  void addressAsPeer(const HwContext& context);

  // Null once `releaseStorage` has run, so test it before use.
  Ref<HwResource> source_;
  ViewMode mode_;
  uint32_t argument_;
};

}  // namespace vek::device
