/*
 * Gathers the device's limits into a `DrawLimits` and derives the sizes of the stream blocks from
 * its limit for 16-bit indices.
 */
#include "gl/vertex/stream/draw_limits.h"

#include <algorithm>
#include <utility>

#include "base/bits.h"
#include "device/device_properties.h"
#include "device/hw_context.h"

namespace vek::gl {

using device::DeviceProperty;

namespace {

constexpr uint32_t kLargestCount = 0x1FFFFF;

/// The properties that list a type's component counts follow each other in this order.
constexpr ComponentType kListedTypes[] = {
    ComponentType::Byte,          ComponentType::UnsignedByte, ComponentType::Short,
    ComponentType::UnsignedShort, ComponentType::Int,          ComponentType::UnsignedInt,
    ComponentType::Half,          ComponentType::Float,        ComponentType::Double,
};

/// A size just below a multiple of 64 KB leaves the heap room for its alignment.
uint32_t BlockBytes(uint32_t bytes, uint32_t slack) { return AlignDown(bytes % 0x10000 ? bytes : bytes - slack, 4u); }

}  // namespace

DrawLimits DrawLimits::Of(device::HwContext& hw) {
  // Caps what a property reports at 0x1FFFFF; the two values from `caps()` are taken as they are.
  const auto count = [&](DeviceProperty property) {
    return std::min(device::QueryDeviceProperty(hw, property), kLargestCount);
  };
  // A reported fetch alignment of 0 becomes 1.
  DrawLimits limits = {.maxVertices = count(DeviceProperty::MaxVertices),
                       .maxIndices16 = count(DeviceProperty::MaxIndices16),
                       .maxIndices32 = count(DeviceProperty::MaxIndices32),
                       .fetchAlignment = std::max(count(DeviceProperty::FetchAlignment), 1u),
                       .maxFetchStride = hw.caps().maxFetchStride,
                       .combinesDraws = count(DeviceProperty::SharedWindowBuffers) == 1,
                       .largestIndex = hw.caps().largestIndex};
  // Counting the property up once for each type works only while the nine enumerators from
  // `ByteFetchSizes` on keep the order of `kListedTypes`.
  uint32_t property = ToUnderlying(DeviceProperty::ByteFetchSizes);
  // A listed 3 sets bit 3, the one that `isNative` tests for three components.
  for (const ComponentType type : kListedTypes)
    for (const uint32_t components : device::QueryDevicePropertyList(hw, static_cast<DeviceProperty>(property++)))
      if (components >= 1 && components <= 4) limits.nativeCounts[ToUnderlying(type)] |= 1 << components;
  return limits;
}

uint32_t DrawLimits::vertexBlockBytes() const {
  // From a limit of 65536 on, 4 * 65536 = 262144 is a multiple of 64 KB and shrinks to 261120; a
  // limit of 65535 gives 262140, which stays.
  return BlockBytes(4 * std::min(kShortIndexValues, maxIndices16), 1024);
}
// In the first of those cases 131072 shrinks to 130816 bytes, and `maxStagedVertices` is 65408.
uint32_t DrawLimits::indexBlockBytes() const { return BlockBytes(2 * std::min(kShortIndexValues, maxIndices16), 256); }

}  // namespace vek::gl
