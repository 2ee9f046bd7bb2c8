#pragma once

#include <vector>

#include "gpu/pipeline/draw_pipeline.h"
#include "gpu/pipeline/primitive_setup.h"

namespace vek::gpu {

/// How the tessellator cuts up one triangle patch: every edge into the same segments, and the inside into the
/// triangles between the lines that join them.
class PatchPattern {
 public:
  explicit PatchPattern(const PatchDraw& patches);

  /// How many segments an edge has for a factor; a factor outside the hardware's range is brought into it.
  static uint32_t SegmentsFor(const PatchDraw& patches);
  /// The vertices of one patch.
  static uint32_t PointCount(const PatchDraw& patches);

  std::span<const Float4> barycentrics() const { return barycentrics_; }
  /// Corners of the small triangles, as indices into `barycentrics()`, each turned as the patch is.
  std::span<const std::array<uint16_t, 3>> triangles() const { return triangles_; }

 private:
  std::vector<Float4> barycentrics_;
  std::vector<std::array<uint16_t, 3>> triangles_;
};

/// How many patches a grouped draw has: each needs three indices.
uint32_t CountPatches(const DrawCall& call);

/// Shades the vertices of each patch and sends its small triangles on.
class Tessellator {
 public:
  Tessellator(const PatchDraw& patches, Programs& programs, PrimitiveSetup& setup, GpuCounters& counters);

  bool faulted() const { return faulted_; }
  /// `reversed` for a patch whose corners are in the opposite turn to its triangle, as every second one of a strip.
  void draw(uint32_t firstCorner, uint32_t instance, bool reversed);

 private:
  PatchPattern pattern_;
  Programs& programs_;
  PrimitiveSetup& setup_;
  GpuCounters& counters_;
  std::vector<PatchPoint> points_;
  std::vector<Vertex> vertices_;
  bool faulted_ = false;
};

}  // namespace vek::gpu
