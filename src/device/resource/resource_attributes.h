// Describing a resource by a list of keys and values.
#pragma once

#include <optional>
#include <span>

#include "device/resource/hw_resource.h"

namespace vek::device {

/// The keys that name a kind select it with the value 1.
enum class ResourceKey : uint32_t {
  DepthTarget = 0,
  ColorTarget = 1,
  WindowDepth = 2,
  WindowBack = 3,
  ColorTiles = 4,
  HierarchicalDepth = 5,
  DepthTiles = 6,
  Screen = 7,
  Overlay = 8,
  Constants = 9,
  Texture3D = 10,
  Texture2D = 11,
  TextureRectangle = 12,
  TextureCube = 13,
  Mipmapped = 14,
  Buffer = 15,
  Samples = 16,
  Pool = 17,
  TileMode = 19,
  Orientation = 23,
  ProgramCode = 24,
  WindowMultisample = 27,
  Fragments = 28,
  ResolveMask = 30,
  Normalized = 31,
};

struct ResourceAttribute {
  ResourceKey key;
  uint32_t value = 1;
};

/// Where several kinds are named, a fixed order of precedence decides, not the order of the list.
HwResourceDesc DescribeResource(std::span<const ResourceAttribute> attributes);

/// One row of `width` elements.
Ref<HwResource> CreateHwBufferResource(HwContext& context, SurfaceFormat format, uint32_t width,
                                       std::span<const ResourceAttribute> attributes);

}  // namespace vek::device
