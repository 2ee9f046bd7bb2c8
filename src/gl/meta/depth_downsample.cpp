/*
 * Reduces a depth-stencil target to its least and greatest depth by repeated draws, each halving
 * the width and height. The first pass reads depth and stencil and writes the two extremes as red
 * and green. Later passes read those colours, alternating between two work surfaces until one
 * texel is left, which the CPU maps and converts.
 */
#include "gl/meta/depth_downsample.h"

#include <cmath>
#include <cstring>

#include "base/bits.h"
#include "context/context_links.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/read_source.h"

namespace vek::gl {

using device::SurfaceExtent;

namespace {

enum FoldSource : uint32_t { kDepthAndStencil, kExtremes };

/// Each pixel gets the extremes of four, as red and green. The others lie p0.x to the right and p0.y above. A pixel of
/// the depth target counts only where its stencil is set.
MetaSource WriteFoldProgram(uint32_t source) {
  // The minimum starts at 1 and the maximum at 0, so these come out where no pixel counts.
  std::string text = "!!ARBfp1.0\nTEMP at, texel, range;\nMOV range, {1, 0, 0, 1};\n";
  for (const char* corner : {"zzzz", "xzzz", "zyzz", "xyzz"}) {
    text.append("ADD at, fragment.texcoord[0], program.local[0].").append(corner).append(";\n");
    text += "TEX texel, at, texture[0], 2D;\n";
    // Depth is read from z and stencil from w. Where the stencil is 0, x becomes 1 and y becomes
    // 0, which change neither extreme; range.w keeps its initial 1 throughout.
    if (source == kDepthAndStencil)
      text += "CMP texel.x, -texel.w, texel.z, range.w;\nCMP texel.y, -texel.w, texel.z, 0;\n";
    text += "MIN range.x, range, texel;\nMAX range.y, range, texel;\n";
  }
  return text + "MOV result.color, range;\nEND";
}

SurfaceExtent Half(SurfaceExtent size) { return {DivideRoundingUp(size.width, 2u), DivideRoundingUp(size.height, 2u)}; }

/// Folds the first `size` texels of `from` in halves. Those of an odd size overlap, which changes no extreme.
bool Fold(const context::ContextLinks& context, FoldSource source, const device::GpuSurface& from, SurfaceExtent size,
          const device::GpuSurface& to) {
  const SurfaceExtent half = Half(size);
  const MetaRect area = {0, 0, static_cast<float>(half.width), static_cast<float>(half.height)};
  // A width of 5 has a half of 3 and a distance of 2: pixels 0 to 2 read texels 0 and 2, 1 and 3,
  // 2 and 4. The divisor is the full surface width because later passes use only a corner of it.
  const Vec4 distance = {static_cast<float>(size.width - half.width) / static_cast<float>(from.resource->width()),
                         static_cast<float>(size.height - half.height) / static_cast<float>(from.resource->height())};
  return Meta(context).draw({.shading = {.textures = {MetaTexture{from.resource, area}},
                                         .generated = {WriteFoldProgram, source, {&distance, 1}}},
                             .target = {.color = {to.resource}},
                             .area = area});
}

// 0.5 rounds to 0x800000 and gives 0x80000000; 1 gives 0xFFFFFF00.
uint32_t ToFraction(float depth) { return static_cast<uint32_t>(std::lround(double{depth} * LowMask(24))) << 8; }

}  // namespace

std::optional<DepthExtremes> ComputeDepthRange(const context::ContextLinks& context, const TargetSurfaces& target) {
  SurfaceExtent size = {target.surface->width, target.surface->height};
  const device::GpuSurfaceDesc workDesc = {.format = SurfaceFormat::Rgba32F,
                                           .width = Half(size).width,
                                           .height = Half(size).height,
                                           .kind = device::ResourceKind::Texture2D};
  device::GpuSurfaceRef latest = device::AllocGpuSurfaceWithRetry(*context.hw, workDesc);
  device::GpuSurfaceRef spare = device::AllocGpuSurfaceWithRetry(*context.hw, workDesc);
  const SurfaceRegion depth =
      PrepareDepthSource(context, target, {0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)});
  if (!latest || !spare || !depth || !Fold(context, kDepthAndStencil, *depth.surface, size, *latest))
    return std::nullopt;
  // A 5 by 3 target is 3 by 2 after the first fold, then 2 by 1, then 1 by 1. The swap keeps the
  // newest result in `latest`.
  for (size = Half(size); size != SurfaceExtent{1, 1}; size = Half(size)) {
    if (!Fold(context, kExtremes, *latest, size, *spare)) return std::nullopt;
    std::swap(latest, spare);
  }

  const device::ResourceMapping mapping(*context.hw, *latest->resource, device::MapMode::Read);
  if (!mapping) return std::nullopt;
  Vec4 range;
  std::memcpy(&range, mapping.data(), sizeof range);
  return DepthExtremes{ToFraction(range[0]), ToFraction(range[1])};
}

}  // namespace vek::gl
