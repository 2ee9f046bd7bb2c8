#pragma once

#include <array>

#include "hw/yolt/core/yolt_layer_context.h"

/// The register values of a framebuffer's targets, derived when the targets change so that emitting them is a copy.
namespace vek::yolt {

struct ColorSurfaceRegs {
  hw::SurfaceAddressRef color;  ///< Of the first slice, with the swizzle.
  hw::SurfaceAddressRef tile;
  hw::SurfaceAddressRef fragment;
  uint32_t size = 0;
  uint32_t view = 0;
  uint32_t info = 0;
  uint32_t tileLimits = 0;
};

struct ColorTargetRegs final : hw::ColorTargetBlock {
  std::array<ColorSurfaceRegs, hw::kMaxColorTargets> targets{};
  uint32_t count = 0;
  uint32_t samples = 1;
  uint32_t aaConfig = 0;
  bool multiWrite = false;
  bool linked = false;
  uint32_t specialMode = 0;  ///< Nonzero for a resolve: the target that the special one replaces.
  reg::ColorOperation operation = reg::ColorOperation::Draw;
};

struct DepthTargetRegs final : hw::DepthTargetBlock {
  hw::SurfaceAddressRef depth;
  hw::SurfaceAddressRef tile;
  uint32_t size = 0;
  uint32_t view = 0;
  uint32_t info = 0;
  uint32_t renderControl = 0;
  uint32_t renderOverride = 0;
  uint32_t tileSurface = 0;
  uint32_t tileControl = 0;  ///< As the companion gave it.
  uint32_t prefetchLimit = 0;
  uint32_t preload = 0;
  uint32_t copyMode = 0;
  uint32_t samples = 1;
  uint32_t hierarchyMode = 0;
  bool clearing = false;
  bool compression = true;
};

struct SpecialTargetRegs final : hw::SpecialTargetBlock, ColorSurfaceRegs {};

struct AuxBufferRegs final : hw::AuxBufferBlock {
  hw::SurfaceAddressRef memory;
  uint32_t size = 0;  ///< In 256 bytes.
  uint32_t itemSize = 0;
};

}  // namespace vek::yolt
