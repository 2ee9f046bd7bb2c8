/*
 * Builds a resource description by walking a list of keys and values once. Keys in the kind table
 * compete for the kind by precedence, while the others are applied to their fields as they come.
 * The finished description can go straight to `CreateHwResource`, as the buffer helper at the end
 * does.
 */
#include "device/resource/resource_attributes.h"

#include <algorithm>

#include "device/resource/resource_ops.h"

namespace vek::device {
namespace {

using Key = ResourceKey;
using Kind = ResourceKind;

struct KindKey {
  Key key;
  Kind kind;
  int precedence;  ///< The higher one wins; of two that are equal, the later in the list.
};

// The texture keys share one precedence, so among them the later in the list wins. They beat the
// target keys: `ColorTarget` (4) given with `Texture2D` (13) makes a texture, in either order.
constexpr KindKey kKindKeys[] = {
    {Key::WindowMultisample, Kind::WindowMultisample, 1},
    {Key::WindowBack, Kind::WindowBack, 0},
    {Key::WindowDepth, Kind::WindowDepth, 2},
    {Key::DepthTarget, Kind::DepthTarget, 3},
    {Key::ColorTarget, Kind::ColorTarget, 4},
    {Key::ColorTiles, Kind::ColorTiles, 5},
    {Key::Fragments, Kind::Fragments, 6},
    {Key::HierarchicalDepth, Kind::HierarchicalDepth, 7},
    {Key::ResolveMask, Kind::ResolveMask, 8},
    {Key::DepthTiles, Kind::DepthTiles, 9},
    {Key::Screen, Kind::Screen, 10},
    {Key::Overlay, Kind::Overlay, 11},
    {Key::Constants, Kind::Constants, 12},
    {Key::Texture3D, Kind::Texture3D, 13},
    {Key::Texture2D, Kind::Texture2D, 13},
    {Key::TextureRectangle, Kind::Texture2D, 13},
    {Key::TextureCube, Kind::TextureCube, 13},
    {Key::Buffer, Kind::Buffer, 14},
    {Key::ProgramCode, Kind::ProgramCode, 15},
};

const KindKey* FindKindKey(Key key) {
  const auto* found =
      std::find_if(std::begin(kKindKeys), std::end(kKindKeys), [&](auto& row) { return row.key == key; });
  return found == std::end(kKindKeys) ? nullptr : found;
}

void Apply(HwResourceDesc& desc, const ResourceAttribute& attribute) {
  constexpr uint32_t kIntegerNumbers = 1;
  const uint32_t value = attribute.value;
  switch (attribute.key) {
    // Once set it stays: a later 0 does not clear it.
    case Key::Mipmapped: desc.mipmapped |= value == 1; break;
    case Key::Samples: desc.sampleMode = value; break;
    // Not checked here; `CreateHwResource` refuses a mode past the last.
    case Key::TileMode: desc.tileMode = TileMode{value}; break;
    case Key::Pool:
      // Pools above 4 cannot be asked for by key: 5 gives `System`.
      desc.pool = ResourcePool{value} <= ResourcePool::VideoThenSystem ? ResourcePool{value} : ResourcePool::System;
      break;
    case Key::Orientation:
      // A value out of range leaves the earlier orientation.
      if (Orientation{value} <= Orientation::TopDownDisplayable) desc.layoutOption = Orientation{value};
      break;
    case Key::Normalized:
      if (value == 0) desc.numberFormat = kIntegerNumbers;
      break;
    default: break;
  }
}

}  // namespace

HwResourceDesc DescribeResource(std::span<const ResourceAttribute> attributes) {
  // With no kind named, the result is a `Texture1D`, the default of the description.
  HwResourceDesc desc{.pool = ResourcePool::VideoThenSystem, .sampleMode = 1};
  int precedence = 0;
  for (const ResourceAttribute& attribute : attributes) {
    const KindKey* named = FindKindKey(attribute.key);
    if (!named) {
      Apply(desc, attribute);
    } else if (attribute.value == 1 && named->precedence >= precedence) {
      desc.kind = named->kind;
      precedence = named->precedence;
    }
  }
  // Comes after the loop, so that it overrides a `Pool` key wherever that stood in the list.
  if (desc.kind == Kind::ProgramCode) desc.pool = ResourcePool::HiddenVideoFirst;
  return desc;
}

Ref<HwResource> CreateHwBufferResource(HwContext& context, SurfaceFormat format, uint32_t width,
                                       std::span<const ResourceAttribute> attributes) {
  return CreateHwResource(context, DescribeResource(attributes), format, {.width = width});
}

}  // namespace vek::device
