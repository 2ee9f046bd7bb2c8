#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vek::trace {

/// The items that the performance tool can configure, by their number in the configuration block. The API logger
/// announces all of them and acts on a few.
namespace config_item {
inline constexpr uint32_t kClipScreenMode = 20;
inline constexpr uint32_t kForceZEnable = 51;
inline constexpr uint32_t kForceZWriteEnable = 52;
inline constexpr uint32_t kForceCullMode = 54;
inline constexpr uint32_t kForceFillMode = 55;
inline constexpr uint32_t kForceAlphaBlendEnable = 56;
inline constexpr uint32_t kForceAlphaTestEnable = 60;
inline constexpr uint32_t kForceMagFilter = 72;
inline constexpr uint32_t kForceMinFilter = 73;
inline constexpr uint32_t kForceMipFilter = 74;
inline constexpr uint32_t kForce2x2Texture = 82;
inline constexpr uint32_t kForceSimplePixelShader = 83;
inline constexpr uint32_t kSkipDraw = 84;
}  // namespace config_item

/// The slots of the configuration that the tool is told of; the items fill the first of them.
inline constexpr uint32_t kConfigSlotCount = 432;
inline constexpr uint32_t kConfigItemCount = 108;
/// The items whose values are texts.
inline constexpr uint32_t kFirstTextItem = 102;
inline constexpr uint32_t kLastTextItem = 107;

/// How the tool shows an item's value: 0 a switch, 2 a number, 4 a text, 5 a colour.
uint32_t ConfigItemType(uint32_t item);
std::string_view ConfigItemName(uint32_t item);

/// The sizes of draw bursts that the tool may group its figures by.
inline constexpr std::array<uint32_t, 63> kBurstSizes = [] {
  std::array<uint32_t, 63> sizes{0, 5, 10, 20, 50, 100, 200, 500, 1000};
  size_t next = 9;
  for (uint32_t size = 1500; size <= 10000; size += 500) sizes[next++] = size;
  for (uint32_t size = 15000; size <= 100000; size += 5000) sizes[next++] = size;
  for (uint32_t size = 150000; size <= 1000000; size += 50000) sizes[next++] = size;
  return sizes;
}();

}  // namespace vek::trace
