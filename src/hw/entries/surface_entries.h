#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hw/entries/layer_entry.h"
#include "hw/entries/render_state_entries.h"
#include "hw/surface_description.h"

namespace vek::hw {

/// What a surface is laid out for.
enum class SurfaceUsage : uint32_t {
  ColorTarget = 0,
  DepthTarget = 4,
  Texture = 5,
  Buffer = 6,
  Staging = 7,
};

struct SurfaceLayoutRequest {
  SurfaceFormat format = SurfaceFormat::Rgba8;
  SurfaceShape shape = SurfaceShape::Flat;
  SurfaceUsage usage = SurfaceUsage::Texture;
  bool displayable = false;  ///< Stored top-down for scan-out; not swizzled.
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;
  uint32_t levelCount = 1;
  uint32_t samples = 1;
  TileModeWord tiling;
  FormatBlock* formatBlock = nullptr;  ///< Asks the Vorn layer for a layout that clears fast.
};

/// Gives a surface the format, shape and size that its layout was asked for. Its levels come from the layout and its
/// memory from the allocation; it counts as signed in a float format.
inline void TakeRequestedShape(SurfaceDescription& description, const SurfaceLayoutRequest& request) {
  description.format = request.format;
  description.isSigned = GetSurfaceFormatInfo(request.format).isFloat;
  description.samples = request.samples;
  description.depth = request.depth;
  description.levelCount = request.levelCount;
  description.shape = request.shape;
  description.width = request.width;
  description.height = request.height;
}

struct SurfaceLayoutResult {
  uint64_t size = 0;
  uint32_t alignment = 0;
  uint32_t alignmentOffset = 0;
};

struct AuxSurfaceRequest {
  CompanionKind kind = CompanionKind::DepthTile;
  const SurfaceDescription* target = nullptr;
  TileModeWord tiling;  ///< The target's.
  uint32_t samples = 1;
  uint32_t allocationMode = 0;
};

/// A size of 0 means that the target can have no such companion.
struct AuxSurfaceLayout {
  uint32_t size = 0;
  uint32_t alignment = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t control = 0;  ///< For `CompanionBlock`, like `sizeWord`.
  uint32_t sizeWord = 0;
};

/// A place in a surface, for the rectangle copy.
struct SurfacePoint {
  const SurfaceDescription* surface = nullptr;
  uint32_t slice = 0;
  uint32_t level = 0;
  uint32_t x = 0;
  uint32_t y = 0;
};

enum class PixelDirection : uint32_t { Write = 0, Read = 1 };

/// Bytes of a surface's memory, counted from its start, from `first` up to `end`.
struct WrittenBytes {
  uint64_t first = UINT64_MAX;
  uint64_t end = 0;

  bool empty() const { return first >= end; }
  void add(uint64_t from, uint64_t to) {
    if (from >= to) return;
    first = std::min(first, from);
    end = std::max(end, to);
  }
};

/// Moves a rectangle of a mapped, tiled surface from or to tightly packed rows of elements.
/// The element of a 24-bit depth surface is depth << 8 | stencil.
/// On a multisampled surface, where the layer's caps say `mapsDepthSamples`, a read gives each pixel's first sample
/// and a write sets every sample of the pixel.
struct MappedPixelAccess {
  PixelDirection direction = PixelDirection::Read;
  const SurfaceDescription* surface = nullptr;
  bool depthOrdered = false;  ///< The format has `format_caps::kDepthTiling`.
  const FormatBlock* formatBlock = nullptr;
  std::byte* mapped = nullptr;  ///< The CPU address of `surface->memory`.
  std::byte* pixels = nullptr;
  HwRect rect;
  /// Where given, a write widens it to hold every byte of `mapped` that it wrote.
  WrittenBytes* written = nullptr;
  /// For a caller that neither reads nor writes the stencil: where the layout keeps it apart from the depth, a read
  /// gives 0 for it and a write leaves it as it is. Elsewhere the element moves whole.
  bool leavesStencil = false;
};

/// Every copy takes its source first.
struct SurfaceEntries {
  ContextEntry<SurfaceLayoutResult, const SurfaceLayoutRequest&, SurfaceLevels&> computeSurfaceLayout;
  /// Also describes the companion as a surface of its own, for drawing into it.
  ContextEntry<AuxSurfaceLayout, const AuxSurfaceRequest&, SurfaceDescription&> computeAuxSurfaceLayout;
  ContextEntry<void, SurfaceFormat, const HwVector&> setColorClearValue;  ///< Vorn only.
  ContextEntry<void, SurfaceFormat, float /*depth*/, uint8_t /*stencil*/> setDepthTileClearValues;
  ContextEntry<void, uint32_t /*which*/, bool /*enable*/, HwCompare, uint8_t /*value*/, uint8_t /*mask*/>
      setDepthTileCompareState;
  /// Fills a resolve mask's table: for each depth tile, where its colour tile is.
  ContextEntry<void, uint32_t /*width*/, uint32_t /*height*/, std::span<uint32_t>> buildTileRemapTable;
  /// Gives a new companion its first contents through `mapped`, or with `cleared` marks an
  /// existing one as fast-cleared, which only on-chip companions can be.
  ContextEntry<void, const CompanionBlock&, std::span<std::byte> /*mapped*/, bool /*cleared*/, bool /*drawable*/>
      fillAuxSurface;

  ContextEntry<void, uint64_t /*bytes*/, const SurfaceAddressRef&, const SurfaceAddressRef&> copyMemoryCp;
  /// Installed only on adapters that have it.
  ContextEntry<void, uint64_t /*bytes*/, const SurfaceAddressRef&, const SurfaceAddressRef&> copyMemoryCpDwords;
  /// Vorn only, like the three queries after it.
  ContextEntry<void, uint32_t /*width*/, uint32_t /*height*/, const SurfacePoint&, const SurfacePoint&> copyRect;
  ContextEntry<uint64_t, const SurfaceDescription&, uint32_t /*level*/, uint32_t /*x*/, uint32_t /*y*/> getBlockOffset;
  ContextEntry<uint32_t, const SurfaceDescription&, uint32_t /*level*/> getMacroTileHeight;
  ContextEntry<uint32_t, const SurfaceDescription&, uint32_t /*level*/> getMacroTileWidth;

  /// These three write into the DMA engine's buffer. The tiled ones take elements of 32, 64 or
  /// 128 bits.
  ContextEntry<void, uint64_t /*bytes*/, const SurfaceAddressRef&, const SurfaceAddressRef&> dmaCopyLinear;
  ContextEntry<void, const SurfaceDescription& /*tiled*/, const SurfaceDescription& /*linear*/> dmaCopyTiledToLinear;
  ContextEntry<void, const SurfaceDescription& /*linear*/, const SurfaceDescription& /*tiled*/> dmaCopyLinearToTiled;

  ContextEntry<void, const MappedPixelAccess&> accessDepthStencilPixels;
};

}  // namespace vek::hw
