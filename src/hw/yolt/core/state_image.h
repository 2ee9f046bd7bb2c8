#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "hw/chip/packets.h"

namespace vek::yolt {

class Device;

/// The stream of packets that sets every register the layer tracks. Each context has a copy, keeps it up to date and
/// writes it at the start of every command buffer.
class DefaultStateImage {
 public:
  explicit DefaultStateImage(const Device& device);

  std::span<const uint32_t> dwords() const { return dwords_; }

  /// Where a register's value lies. For one that the image does not hold, just behind its end.
  size_t positionOf(uint32_t reg) const {
    const uint32_t key = keyOf(reg);
    return key < positions_.size() && positions_[key] != 0 ? positions_[key] : dwords_.size();
  }

  /// The {offset, count} pairs of the image's registers in one space.
  std::span<const uint32_t> ranges(pm4::Space space) const { return ranges_[static_cast<size_t>(space)]; }

 private:
  static constexpr pm4::RegisterSpace kConfig = pm4::SpaceInfo(pm4::Space::Config);
  static constexpr pm4::RegisterSpace kContext = pm4::SpaceInfo(pm4::Space::Context);
  static constexpr pm4::RegisterSpace kControl = pm4::SpaceInfo(pm4::Space::ControlConstants);

  static constexpr uint32_t keyOf(uint32_t reg) {
    if (kContext.holds(reg)) return reg - kContext.base;
    if (kConfig.holds(reg)) return kContext.count + reg - kConfig.base;
    return kControl.holds(reg) ? kContext.count + kConfig.count + reg - kControl.base : UINT32_MAX;
  }

  void addRasterState(const Device& device);
  void addShaderState(const Device& device);
  void addOutputState(const Device& device);

  void add(uint32_t first, std::span<const uint32_t> values);
  void add(uint32_t first, std::initializer_list<uint32_t> values) { add(first, {values.begin(), values.size()}); }
  void fill(uint32_t first, uint32_t count = 1, uint32_t value = 0) { add(first, std::vector(count, value)); }

  std::vector<uint32_t> dwords_;
  std::array<uint16_t, kContext.count + kConfig.count + kControl.count> positions_{};
  std::array<std::vector<uint32_t>, pm4::kSpaceCount> ranges_;
};

/// The six registers from `reg::kShaderConfig` on, which divide the shader core among the stages.
std::array<uint32_t, 6> DefaultShaderResources(uint32_t family);

}  // namespace vek::yolt
