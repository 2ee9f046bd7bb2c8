#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::device {

/// What a resource is for. It decides the class that is made, the layout and the accounting.
enum class ResourceKind : uint32_t {
  DepthTarget = 0,
  ColorTarget = 1,
  ColorTargetAlt = 2,

  // Buffers that the kernel driver keeps for all windows, like the screens and the overlay below.
  WindowDepth = 3,
  WindowBack = 4,
  WindowFront = 5,
  WindowMultisample = 6,
  WindowMultisampleAlt = 7,
  WindowAuxiliary = 8,

  // Companions of a target, like `Fragments`, `ResolveMask` and `SharedDepthTiles`.
  ColorTiles = 9,
  HierarchicalDepth = 10,
  DepthTiles = 11,

  Screen = 12,
  SecondScreen = 13,
  Overlay = 14,
  Constants = 15,
  Texture3D = 16,
  Texture2D = 17,
  Texture1D = 18,
  TextureCube = 19,
  Buffer = 20,  ///< Linear vertex, index or pixel storage.
  ProgramCode = 21,
  Fragments = 22,
  TextureArray = 23,
  SharedWindowBuffer = 24,
  ResolveMask = 25,
  SharedDepthTiles = 26,
};

constexpr bool IsTextureKind(ResourceKind kind) {
  return (kind >= ResourceKind::Texture3D && kind <= ResourceKind::TextureCube) || kind == ResourceKind::TextureArray;
}

/// Where a resource's memory comes from.
enum class ResourcePool : uint32_t {
  System = 0,  ///< The processor reaches it directly; video memory is mapped through a copy.
  Client = 1,  ///< The application's own memory, at `clientMemory`.
  Video = 2,   ///< The part that the processor can see first.
  HiddenVideo = 3,
  VideoThenSystem = 4,
  PlainSystem = 5,  ///< Like `System`, but a buffer gets no shadow for the software vertex path.
  Placeholder = 6,  ///< None: it adopts the pointer of each write.
  HiddenVideoFirst = 7,
};

enum class TileMode : uint32_t {
  Linear,
  Tiled,
  TiledFastClear,
  MacroTiled,
  MicroTiled,
  TiledThin4,
  TiledThick,
  TiledVolume,
  TiledVolumeThick,
};

/// Which way up the rows of a surface lie.
enum class Orientation : uint32_t { BottomUp, TopDown, TopDownDisplayable };

struct HwResourceDesc {
  ResourceKind kind = ResourceKind::Texture1D;
  ResourcePool pool = ResourcePool::System;
  TileMode tileMode = TileMode::Linear;
  Orientation layoutOption = Orientation::BottomUp;
  bool mipmapped = false;
  uint32_t sampleMode = 0;  ///< The number of samples; 0 stands for 1.
  std::byte* clientMemory = nullptr;
  bool forceFloat = false;    ///< Sets `SurfaceDescription::isSigned` whatever the format.
  uint32_t numberFormat = 0;  ///< See `SurfaceDescription`.
  uint32_t accountingClass = 4;
};

struct SurfaceExtent {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;

  bool operator==(const SurfaceExtent&) const = default;
};

enum class ResourceResult { Ok, Unsupported, OutOfMemory, NoLayout };

}  // namespace vek::device
