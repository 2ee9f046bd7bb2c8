#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hw/chip/registers.h"
#include "hw/yolt/core/yolt_device.h"

namespace vek::yolt {

inline constexpr uint32_t kAllGpus = 15;
inline constexpr uint32_t kAllSamples = 0xFFFFFFFF;
inline constexpr uint32_t kDefaultDepthControl = 0x497F6;
inline constexpr uint32_t kDefaultDepthWatermarks = 0x01020204;
/// In `reg::kDepthRenderOverride`: neither hierarchical depth nor hierarchical stencil.
inline constexpr uint32_t kHierarchyOff = 0x2A;

using SampleLocationWords = std::array<uint32_t, 2>;
inline constexpr SampleLocationWords kSampleLocations2{0xC44CC44C, 0xC44CC44C};
inline constexpr SampleLocationWords kSampleLocations4{0x26A26EEA, 0x26A26EEA};
inline constexpr SampleLocationWords kSampleLocations8{0xE0C6AA8E, 0x624C2804};

/// A register word as the application set it, with the bits that an operation of ours holds on or off.
struct ForcedWord {
  uint32_t value = 0;
  uint32_t set = 0;
  uint32_t keep = 0xFFFFFFFF;

  uint32_t composed() const { return (value | set) & keep; }
};

struct RegisterShadowState {
  hw::SurfaceAddressRef memory;
  bool set = false;
  bool loaded = false;  ///< It holds every register of the state image.
};

struct SyncState {
  hw::SurfaceAddressRef block;  ///< Its offset is the slot of the next copy check.
  bool copyPending = false;
  hw::CommandBuffer* dmaCommandBuffer = nullptr;
  uint32_t* dmaFenceCounter = nullptr;
};

struct AlphaTestState {
  bool enable = false;
  reg::Compare func = reg::Compare::Greater;
  float reference = 0;
  /// A test of the layer's own is in force, to drop the fragments that blending would not show.
  bool killsZero = false;
  bool killsOne = false;
};

struct DepthState {
  ForcedWord control{kDefaultDepthControl};
  ForcedWord stencilFront;
  DepthFormat format = DepthFormat::Invalid;
  uint32_t mode = 0;       ///< The copy mode of the depth target that was set last.
  uint32_t copyValue = 0;  ///< The copy mode that was set last.
  bool failOperations = false;
  bool writes = false;
};

struct SampleState {
  uint32_t count = 1;
  bool antiAliasing = false;
  bool locationsEnable = true;
  uint32_t locationsFor = 0;  ///< The sample count whose locations the GPU has.
  bool maskEnable = false;
  /// The coverage that glSampleCoverage asked for; its mask follows the sample count of the bound targets.
  float coverageValue = 1;
  bool coverageInvert = false;
  /// The samples of each pixel that a draw made a group of samples at a time may write, a byte for every pixel of a
  /// quad; every sample for all other draws. It meets the coverage's mask, it does not replace it.
  uint32_t drawnSamples = kAllSamples;
  bool alphaToMask = false;
  uint32_t multiGpuAaMode = 0;
};

struct PixelProgramBinding {
  uint32_t shaderControl = 0;
  uint32_t zOrderRequest = 0;
  uint32_t lastZOrder = 0;
  uint32_t exportMask = 0;
  uint32_t targetsWritten = 0;
  bool exportsColor = true;
};

/// How the register file is divided between pixel and vertex programs.
struct GprSplit {
  bool enable = false;
  uint32_t total = 0;
  uint32_t vertexMinimum = 4;
  uint32_t pixelRegisters = 1;
  bool dirty = true;
  bool fixedResourceMode = false;
};

class LayerContext final : public hw::HwLayerContext {
 public:
  explicit LayerContext(std::shared_ptr<const Device> owner);

  /// The value that a register has in the state image. Those it does not hold share one scratch word.
  uint32_t& image(uint32_t reg) { return image_[device.defaultImage.positionOf(reg)]; }
  std::span<const uint32_t> imagePackets() const { return {image_.data(), image_.size() - 1}; }

  const Device& device;
  const FamilyTraits& traits;

  uint32_t deviceMask = kAllGpus;
  RegisterShadowState shadow;
  SyncState sync;

  std::array<uint32_t, hw::kMaxVertexStreams> streamStrides{};
  uint32_t lastIndexBase = 0;  ///< The handle of the memory that IndexBase last named in this stream.

  AlphaTestState alphaTest;
  DepthState depth;
  SampleState samples;
  PixelProgramBinding pixelProgram;
  GprSplit gprSplit;
  bool colorUnitActive = false;
  bool zeroMaskFlag;
  bool specialTargetActive = false;
  uint32_t specialExportMask = 0;  ///< The channels that a resolve or a depth copy writes.
  bool truncatesColors = false;
  uint32_t swizzleRotation = 0;

 private:
  std::shared_ptr<const Device> owner_;
  std::vector<uint32_t> image_;
};

}  // namespace vek::yolt
