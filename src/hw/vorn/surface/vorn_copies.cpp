#include <algorithm>
#include <cstring>

#include "hw/chip/vorn/target_layouts.h"
#include "hw/chip/vorn/tiling.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::PixelDirection;
using hw::SurfaceDescription;
using hw::SurfaceLevelRecord;
using hw::SurfacePoint;

namespace {

using namespace reg;

constexpr uint32_t kChunkBytes = 0x100000;
constexpr uint32_t kCopyRowBytes = 1024;

uint32_t ElementBytes(const LayerContext& context, const SurfaceDescription& surface) {
  return context.device.format(surface.format).bytesPerElement;
}

/// What the 2D engine takes as a side's tiling: bit 0 macro tiles, bits 1-2 the micro mode.
uint32_t TwoDTiling(hw::TileModeWord tiling, bool destination) {
  const uint32_t micro = destination && tiling.micro != 0 ? (tiling.micro == 2 ? 2 : 1) : tiling.micro;
  return two_d::Tiling(micro, tiling.macro != 0);
}

uint64_t PointAddress(const SurfacePoint& point) {
  const SurfaceLevelRecord& level = point.surface->levels[point.level];
  return point.surface->memory.gpuAddress() + level.offset + uint64_t{point.slice} * level.sliceBytes;
}

/// Copies a rectangle of elements with the 2D engine. Elements of 4 bytes and more go as several 4-byte elements.
void BlitRect(LayerContext& context, uint32_t width, uint32_t height, const SurfacePoint& source,
              const SurfacePoint& destination) {
  const uint32_t b = ElementBytes(context, *destination.surface);
  const uint32_t scale = b >= 4 ? b / 4 : 1;
  const SurfaceLevelRecord& from = source.surface->levels[source.level];
  const SurfaceLevelRecord& to = destination.surface->levels[destination.level];
  hw::TileModeWord toTiling = to.tiling;
  const SurfaceFormat format = destination.surface->format;
  if (format == SurfaceFormat::Dxt3 || format == SurfaceFormat::Dxt5) toTiling.micro = 0;

  PacketWriter out(context);
  out.reserve(16, 2);
  out.write(kTwoDControl, two_d::kCopyRectangle | two_d::ElementSize::encode(two_d::ElementSizeCode(std::min(b, 4u))));
  const uint32_t* sourcePlace = out.write(kTwoDSourceOffset, {hw::Low32(PointAddress(source)), from.pitch * b});
  out.relocate(hw::Relocation(source.surface->memory, RelocationKind::CopySource, *sourcePlace), sourcePlace);
  out.write(kTwoDSourceTiling, TwoDTiling(from.tiling, false));
  const uint32_t* destinationPlace =
      out.write(kTwoDDestinationOffset, {hw::Low32(PointAddress(destination)), to.pitch * b});
  out.relocate(hw::Relocation(destination.surface->memory, RelocationKind::CopyDestination, *destinationPlace, 0, true),
               destinationPlace);
  out.write(kTwoDDestinationTiling, TwoDTiling(toTiling, true));
  out.packet(pm4::Opcode::Blit, {source.x * scale << 16 | source.y, destination.x * scale << 16 | destination.y,
                                 width * scale << 16 | height});
}

/// Copies memory as rows of 1024 bytes, a group to each megabyte, so that no group outgrows the head-room.
void CopyMemory(LayerContext& context, uint64_t bytes, const hw::SurfaceAddressRef& source,
                const hw::SurfaceAddressRef& destination) {
  uint64_t from = source.gpuAddress();
  uint64_t to = destination.gpuAddress();
  while (bytes != 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(bytes, kChunkBytes));
    const uint32_t width = std::min(chunk, kCopyRowBytes);
    const uint32_t height = chunk <= kCopyRowBytes ? 1 : chunk >> 10;
    PacketWriter out(context);
    out.reserve(18, 2);
    out.select(16);
    out.write(kTwoDControl, two_d::kCopyBytes);
    const uint32_t* sourcePlace = out.write(kTwoDSourceOffset, {hw::Low32(from) & ~0x3FFu, kCopyRowBytes});
    out.relocate(hw::Relocation(source, RelocationKind::CopySource, *sourcePlace), sourcePlace);
    out.write(kTwoDSourceTiling, 0);
    const uint32_t* destinationPlace = out.write(kTwoDDestinationOffset, {hw::Low32(to) & ~0x3FFu, kCopyRowBytes});
    out.relocate(hw::Relocation(destination, RelocationKind::CopyDestination, *destinationPlace, 0, true),
                 destinationPlace);
    out.write(kTwoDDestinationTiling, 0);
    out.packet(pm4::Opcode::Blit,
               {(hw::Low32(from) & 0x3FF) << 16, (hw::Low32(to) & 0x3FF) << 16, width << 16 | height});
    const uint64_t copied = uint64_t{width} * height;
    from += copied;
    to += copied;
    bytes -= copied;
  }
}

MicroTileShape LevelShape(const LayerContext& context, const SurfaceDescription& surface, uint32_t level) {
  return MicroTileShapeOf(Tiling::FromWord(surface.levels[level].tiling.packed()).micro, context.wideTiles,
                          ElementBytes(context, surface));
}

/// The bytes before the element at (x, y), with x and y on a macro tile's corner where the level has macro tiles, else
/// on a micro tile's. A macro tile holds its eight rows of micro tiles together, so that each column of micro tiles
/// across it takes eight micro tiles; without macro tiles the micro tiles of a row lie side by side.
uint64_t GetSurfaceBlockOffset(LayerContext& context, const SurfaceDescription& surface, uint32_t level, uint32_t x,
                               uint32_t y) {
  const MicroTileShape shape = LevelShape(context, surface, level);
  const bool macroTiled = Tiling::FromWord(surface.levels[level].tiling.packed()).macro;
  const uint64_t tiles = uint64_t{y >> shape.heightShift} * (surface.levels[level].pitch >> shape.widthShift) +
                         (uint64_t{x >> shape.widthShift} << (macroTiled ? 3 : 0));
  return tiles * MicroTileBytes(context.wideTiles) * surface.samples;
}

uint32_t GetMacroTileHeight(LayerContext& context, const SurfaceDescription& surface, uint32_t level) {
  return kMacroTileHeightInMicroTiles << LevelShape(context, surface, level).heightShift;
}

uint32_t GetMacroTileWidth(LayerContext& context, const SurfaceDescription& surface, uint32_t level) {
  return MacroTileWidthInMicroTiles(context.wideTiles) << LevelShape(context, surface, level).widthShift;
}

/// Moves a rectangle between a mapped, tiled surface and tightly packed rows, element by element. A multisampled
/// pixel is read from its first sample and written to all of them.
void CopyTiledToLinear(LayerContext&, const hw::MappedPixelAccess& access) {
  const SurfaceDescription& surface = *access.surface;
  const SurfaceLevelRecord& level = surface.levels[0];
  const uint32_t b = GetSurfaceFormatInfo(surface.format).bytesPerElement();
  AddressDescriptor descriptor{};
  if (access.formatBlock != nullptr)
    std::copy(access.formatBlock->words.begin(), access.formatBlock->words.end(), descriptor.begin());
  const bool large = access.formatBlock != nullptr && IsLargeLayout(descriptor);
  const uint32_t samples = std::max(surface.samples, 1u);
  ElementPlace place{.elementBytes = b,
                     .pitch = level.pitch,
                     .tilingWord = level.tiling.packed(),
                     .samples = samples,
                     .descriptor = access.formatBlock != nullptr ? &descriptor : nullptr,
                     // The large layouts keep each pixel's samples in a block with its neighbours'.
                     .multisampleFlag = large && samples > 1 ? 4u : 0u};
  const uint64_t sampleStride = large ? LargeLayoutSampleStride(b) : MultisampleSampleStride(b);
  const uint32_t written = access.direction == PixelDirection::Read ? 1 : samples;
  const hw::HwRect& rect = access.rect;
  for (int32_t row = 0; row < rect.height; ++row) {
    for (int32_t column = 0; column < rect.width; ++column) {
      place.x = static_cast<uint32_t>(rect.x + column);
      place.y = static_cast<uint32_t>(rect.y + row);
      std::byte* tiled = access.mapped + TiledElementAddress(place);
      std::byte* packed = access.pixels + (uint64_t(row) * rect.width + column) * b;
      if (access.direction == PixelDirection::Read) std::memcpy(packed, tiled, b);
      for (uint32_t sample = 0; sample < written && access.direction == PixelDirection::Write; ++sample)
        std::memcpy(tiled + sample * sampleStride, packed, b);
      if (access.written && access.direction == PixelDirection::Write) {
        const auto at = static_cast<uint64_t>(tiled - access.mapped);
        access.written->add(at, at + (written - 1) * sampleStride + b);
      }
    }
  }
}

}  // namespace

void InstallCopyEntries(hw::SurfaceEntries& entries) {
  entries.copyRect = hw::Bind<BlitRect>;
  entries.copyMemoryCp = hw::Bind<CopyMemory>;
  entries.getBlockOffset = hw::Bind<GetSurfaceBlockOffset>;
  entries.getMacroTileHeight = hw::Bind<GetMacroTileHeight>;
  entries.getMacroTileWidth = hw::Bind<GetMacroTileWidth>;
  entries.accessDepthStencilPixels = hw::Bind<CopyTiledToLinear>;
}

}  // namespace vek::vorn
