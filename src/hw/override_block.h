#pragma once

#include <array>
#include <cstdint>

namespace vek::hw {

/// The values that a device's settings force into its hardware layer; all zero by default.
/// Apart from the switches named here, the words are {enable, value} pairs.
struct OverrideBlock {
  static constexpr uint32_t kWordCount = 1370;
  std::array<uint32_t, kWordCount> words{};

  /// The device retunes a shader-core register of the late Yolt families when it opens.
  bool tunesShaderCore() const { return words[0] != 0; }
  /// Pixel programs that export no colour do not switch the colour unit off.
  bool alwaysExportsColor() const { return words[8] != 0; }
  /// The 3D stream waits for the DMA engine by semaphore instead of by fence.
  bool dmaSemaphores() const { return (words[10] >> 18 & 1) != 0; }
  bool alphaOverrideExtended() const { return words[11] != 0; }
  bool samplerQualityOverride() const { return words[12] != 0; }
  /// Waits and signals between linked GPUs are left out.
  bool skipWaits() const { return words[1366] != 0; }
  bool disablesWorkarounds() const { return words[1367] != 0; }
  /// Family 20 keeps its draw after a flush even without the other workarounds.
  bool keepsSyncDraw() const { return words[1369] != 0; }
};

}  // namespace vek::hw
