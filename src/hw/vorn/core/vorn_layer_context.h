#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hw/chip/vorn/render_words.h"
#include "hw/vorn/core/vorn_device.h"
#include "hw/vorn/state/state_words.h"

namespace vek::vorn {

inline constexpr uint32_t kAllGpus = 15;

/// Where the adapter's memory puts banks and channels, as bit positions of an address and counts.
struct MemoryLayout {
  uint32_t bankBitA = 0;
  uint32_t bankBitB = 0;
  uint32_t bankBitC = 0;
  uint32_t channelBitA = 0;
  uint32_t channelBitB = 0;
  uint32_t channelBitC = 0;
  uint32_t channels = 0;  ///< 1, 2, 4 or 8, or 0 when the bus width is unknown.
  uint32_t bankGroups = 0;
  uint32_t banks = 0;  ///< 4 or 8 where the layout says.
};

/// The lines of the display that a wait for its blank must keep clear of.
struct ScanWindow {
  uint32_t top = 0;
  uint32_t lines = 0;
};

/// The sample positions of three sets of patterns, for 0 to 6 samples: two words each.
struct SamplePatterns {
  std::array<std::array<uint32_t, 7>, 3> first{};
  std::array<std::array<uint32_t, 7>, 3> second{};
};

/// A run of buffered indices that one draw packet counts.
struct IndexRun {
  uint64_t offset = 0;
  uint32_t count = 0;
};

/// The values of a clear, as the fills and the next draws use them.
struct ClearValues {
  uint32_t sideBuffer = 0;  ///< What a hierarchical depth fill writes.
  uint32_t depth = 0;
  uint32_t color = 0;
};

class LayerContext final : public hw::HwLayerContext {
 public:
  explicit LayerContext(std::shared_ptr<const Device> owner);

  /// The value that a register has in the state image. Those it does not hold share one sink word.
  uint32_t& image(uint32_t address) { return image_[device.image.positionOf(address)]; }
  /// The values that the state image sends through the vertex unit's port: the clip planes.
  std::span<uint32_t> imagePortData() { return std::span(image_).subspan(device.image.portDataPosition()); }
  std::span<const uint32_t> imagePackets() const { return std::span(image_).first(device.image.packets().size()); }

  const Device& device;
  const FamilyTraits& traits;

  uint32_t pipeClass = 1;
  uint32_t pipeCount = 1;  ///< Pipes present; more than the class on chips that report a pipe mask.
  uint32_t pipeUnits = 1;
  uint32_t memoryBase = 0;  ///< Subtracted from GPU addresses for the registers that take offsets.
  uint32_t memoryTop = 0;
  MemoryLayout memory;
  bool wideTiles = false;                ///< 64-byte micro tiles.
  uint32_t sampleGrid = reg::kTwelfths;  ///< Sample positions are in twelfths of a pixel.
  uint32_t targetShift = 0;
  uint32_t selectMask = kAllGpus;
  ScanWindow scanWindow;
  SamplePatterns samplePatterns;
  ClearValues clear;
  /// What the depth unit was set to, carried with the command buffer.
  std::array<uint32_t, 2> depthUnit{};
  StateWords state;
  /// The runs of the last draw of buffered indices, kept so that the draws of a steady frame take no memory for them.
  /// The context holds them rather than the thread: a thread that ends with its context current draws what it still
  /// has after its own thread-local objects are gone.
  std::vector<IndexRun> indexRuns;

 private:
  std::shared_ptr<const Device> owner_;
  std::vector<uint32_t> image_;
};

/// The nearest distance of the first `count` sample positions from the pixel's border, in twelfths.
uint32_t SampleBorderDistance(std::span<const uint8_t> positions, uint32_t count);

}  // namespace vek::vorn
