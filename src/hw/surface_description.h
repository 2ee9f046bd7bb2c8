#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/surface_format.h"

namespace vek::hw {

/// How the layer is given a piece of GPU memory.
struct SurfaceAddressRef {
  uint32_t handle = 0;          ///< Of the kernel allocation; without one, nothing is relocated.
  uint32_t allocationWord = 0;  ///< Copied into every relocation entry.
  uint64_t address = 0;         ///< Of the allocation.
  uint64_t offset = 0;          ///< Inside it.

  constexpr bool present() const { return handle != 0 || address != 0; }
  constexpr uint64_t gpuAddress() const { return address + offset; }
  /// As base registers hold it.
  constexpr uint32_t in256Bytes() const { return static_cast<uint32_t>(gpuAddress() >> 8); }
  constexpr SurfaceAddressRef at(uint64_t newOffset) const { return {handle, allocationWord, address, newOffset}; }
  constexpr SurfaceAddressRef advanced(uint64_t bytes) const { return at(offset + bytes); }
};

/// The tiling that is asked for or was chosen. The default is linear with an aligned pitch.
struct TileModeWord {
  uint8_t macro = 0;
  uint8_t micro = 0;
  uint8_t arrayMode = 1;

  static constexpr TileModeWord FromPacked(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16)};
  }
  constexpr uint32_t packed() const { return uint32_t{arrayMode} << 16 | micro << 8 | macro; }
  constexpr bool isLinear() const { return macro == 0 && micro == 0; }
  friend constexpr bool operator==(TileModeWord, TileModeWord) = default;
};

/// Where one mip level lies.
struct SurfaceLevelRecord {
  uint32_t pitch = 0;   ///< Padded, in elements.
  uint32_t height = 0;  ///< Padded, in elements.
  uint64_t offset = 0;  ///< In bytes from the start of the surface.
  uint32_t sliceBytes = 0;
  TileModeWord tiling;
  uint32_t unpaddedWidth = 0;
  uint32_t unpaddedHeight = 0;
  /// For each cube face, the bank and pipe swizzle as bits to OR into its address.
  std::array<uint32_t, 6> swizzle{};
};

inline constexpr uint32_t kMaxSurfaceLevels = 16;
using SurfaceLevels = std::array<SurfaceLevelRecord, kMaxSurfaceLevels>;

enum class SurfaceShape : uint32_t { Flat, Volume, Cube, Array };

/// One GPU's copy of a surface, as textures, targets and copies read it.
struct SurfaceDescription {
  SurfaceAddressRef memory;
  SurfaceFormat format = SurfaceFormat::Rgba8;
  /// `SurfaceFormatInfo::isFloat`, or forced. Components that are not floats are then signed.
  bool isSigned = false;
  uint32_t numberFormat = 0;  ///< 0 normalised, 1 integer, 2 scaled.
  uint32_t samples = 1;
  uint32_t depth = 1;  ///< Slices; 6 for a cube map.
  uint32_t levelCount = 1;
  SurfaceLevels levels{};
  uint32_t slice = 0;        ///< The slice or face that `memory.offset` has been advanced to.
  bool specialSwap = false;  ///< An A2Bgr10 surface that is rendered in scan-out order.
  SurfaceShape shape = SurfaceShape::Flat;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// Extra layout results that only the Vorn layer produces and reads.
struct FormatBlock {
  std::array<uint32_t, 13> words{};
};

/// The compression and fast-clear buffers that accompany a target.
enum class CompanionKind : uint32_t {
  DepthTile = 0,
  HierarchicalDepth = 1,
  ColorTile = 2,
  DepthTileShared = 3,
  Fragment = 4,
  ResolveMask = 5,
};

/// One GPU's copy of a companion buffer.
struct CompanionBlock {
  CompanionKind kind = CompanionKind::DepthTile;
  SurfaceFormat format{};
  SurfaceAddressRef memory;
  uint32_t allocationMode = 0;  ///< 1 for the reduced single-sample form.
  uint32_t storageSize = 0;
  uint32_t layoutWidth = 0;
  uint32_t control = 0;  ///< From `AuxSurfaceLayout`, like `sizeWord`.
  uint32_t sizeWord = 0;
};

}  // namespace vek::hw
