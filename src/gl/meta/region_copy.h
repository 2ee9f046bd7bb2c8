#pragma once

#include "gl/meta/meta_draw.h"

// Copies between rectangles of surfaces, drawn by the GPU in stream order. They give false for formats that cannot be
// copied into each other, and when memory or a program cannot be had. A depth target must be made readable first: see
// "gl/meta/read_source.h".

namespace vek::gl {

struct CopyOptions {
  /// `Depth`, `Stencil` and `DepthStencil` write those aspects of a depth surface.
  MetaProgram program = MetaProgram::Copy;
  /// Those of `Average` and of the column programs are filled in.
  std::array<Vec4, 2> parameters{};
  bool linear = false;
  bool flipX = false;
  bool flipY = false;
  context::ColorMask colorMask = {true, true, true, true};
  std::optional<hw::HwRect> scissor;
  /// The source belongs to the context's read surface, which may lie in another window than the draw surface.
  bool fromReadDrawable = false;
};

/// `Copy` for colours; for a depth format, the program that copies all that it holds.
MetaProgram CopyProgramFor(const device::HwContext& hw, SurfaceFormat format);

/// Only a chip with a layout of its own for depth targets exports stencil from its programs; the others write the
/// stencil byte through a colour view of the depth-stencil surface.
bool ExportsStencil(const device::HwContext& hw);

inline SurfaceRegion RegionOf(const TargetSurfaces& surfaces, const hw::HwRect& rect) {
  return {surfaces, float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
}

/// Stretches the source over the destination. They may overlap. Compressed surfaces are copied in whole blocks.
bool CopySurfaceRegion(const context::ContextLinks& context, const SurfaceRegion& source,
                       const SurfaceRegion& destination, const CopyOptions& options = {});

/// With the program for the source's format.
bool CopySurfaceRegionAuto(const context::ContextLinks& context, const SurfaceRegion& source,
                           const SurfaceRegion& destination);

}  // namespace vek::gl
