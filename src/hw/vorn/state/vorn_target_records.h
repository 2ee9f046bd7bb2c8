#pragma once

#include <array>
#include <cstdint>

#include "hw/vorn/core/vorn_layer_context.h"

/// The register values of a framebuffer's targets, built when a surface is bound so that emitting them is a copy.
namespace vek::vorn {

/// The layout block of the large layouts: the image of the target's address-equation registers, the address shift
/// and the two flags that say which of the registers take the image.
struct LayoutWords {
  std::array<uint32_t, 13> words{};
  uint32_t shift() const { return words[10]; }
  bool firstForm() const { return words[11] != 0; }
  bool secondForm() const { return words[12] != 0; }
};

struct ColorTargetRegs final : hw::ColorTargetBlock {
  uint32_t mode = 0;  ///< Register 0x4E00: the multi-target mode, multisampling, tile buffers.
  std::array<uint32_t, 4> pitch{};
  std::array<uint32_t, 4> outputFormat{};
  std::array<uint32_t, 4> tileBase{};
  std::array<uint32_t, 4> tilePitch{};
  uint32_t tileSize = 0;      ///< What families 9-12 write to 0x43EC when the size write is on.
  uint32_t register4EF4 = 0;  ///< Cleared by every build.
  std::array<hw::SurfaceAddressRef, 4> targets{};
  uint32_t samples = 1;
  LayoutWords layout;
  uint32_t sizeWrite = 0;
  bool floatTarget = false;  ///< A target's output format is a float one.
  bool holdsFloats = false;  ///< A target keeps floats of either size, which blending must not clamp.
  SurfaceFormat format = SurfaceFormat::Rgba8;
  uint32_t count = 0;
};

struct DepthTargetRegs final : hw::DepthTargetBlock {
  uint32_t mode = 0;  ///< Register 0x4028: depth is copied out.
  uint32_t pitch = 0;
  uint32_t format = 0;        ///< Register 0x4F10.
  uint32_t outputFormat = 0;  ///< Register 0x46B4.
  uint32_t unit = 0;          ///< Register 0x4F1C, before the context's own bits join it.
  uint32_t takenFromContext = 0xFFFFFFE3;
  uint32_t tileBase = 0;
  uint32_t tilePitch = 0;
  uint32_t hierarchyBase = 0;
  uint32_t hierarchyPitch = 0;
  uint32_t register4FD0 = 0;
  hw::SurfaceAddressRef surface;
  uint32_t clearsTiles = 0;  ///< 0: compressed depth is also marked for clears in the tile buffer.
  LayoutWords layout;
  uint32_t samples = 1;
  bool copiesDepth = false;
};

struct ResolveTargetRegs final : hw::SpecialTargetBlock {
  uint32_t pitch = 0;
  uint32_t control = 0;  ///< Bit 0: a resolve target is bound.
  hw::SurfaceAddressRef surface;
};

/// The sample code of a sample count: 0 none, 1 one, 2 two, 3 four, 4 six.
constexpr uint32_t SampleCodeOf(uint32_t samples) {
  constexpr uint8_t kCodes[8] = {0, 1, 2, 0, 3, 0, 4, 1};
  return kCodes[samples & 7];
}

void InstallTargetRecordEntries(const Device& device, hw::TargetEntries& entries);
void InstallTargetEmissionEntries(const Device& device, hw::TargetEntries& entries);

}  // namespace vek::vorn
