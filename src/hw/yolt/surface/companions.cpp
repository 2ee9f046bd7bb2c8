/*
 * Plans the companion surfaces that go with colour and depth targets, and describes each as an
 * ordinary surface so that it can be drawn into or sampled. A request goes through a plan by kind,
 * then padding for the depth kinds, then the description; a plan of size 0 means that the target
 * gets no companion. The rest fills companions with their expanded state, sets the depth tile
 * clear and compare registers, and builds the table that leads from a resolve mask to the colour
 * tile bits. That table is right just as long as it uses the same layouts as the plans.
 */
#include <algorithm>

#include "hw/chip/tiling/addressing.h"
#include "hw/chip/tiling/aux_layout.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::CompanionKind;

namespace {

// Early chips get no depth tile surface once either side reaches this, 7680 itself included.
constexpr uint32_t kEarlyDepthTileLimit = 7680;
constexpr uint32_t kDepthTileBlockBytes = 16384;
/// A depth tile surface is drawn into as rows of this many 32-bit elements.
constexpr uint32_t kDepthTileRowElements = 512;

/// The bits of `reg::kDepthTileSurface`.
constexpr uint32_t kEightByEight = 3;
constexpr uint32_t kLinearTiles = 4;
constexpr uint32_t kFullCache = 8;

// Its default, with an empty layout, is how the planners say that there can be no companion.
struct PlannedCompanion {
  SurfaceLayout layout;  ///< Of size 0 when there can be none.
  SurfaceFormat format = SurfaceFormat::Intensity32F;
  uint32_t control = 0;
  uint32_t sizeWord = 1;
};

PlannedCompanion PlanDepthTile(const Device& device, CompanionKind kind, uint32_t width, uint32_t height) {
  if (!device.traits.late && std::max(width, height) >= kEarlyDepthTileLimit) return {};
  // Each back end holds its share of the tiles, so the limits below apply to the pixels per back
  // end. For 1920 by 1088 on four of them that is 522240, just under the 524288 that fit.
  const uint32_t pixelsPerBackEnd = width * height / device.units.renderBackEnds;
  const bool fitsCache = pixelsPerBackEnd <= 0x80000;
  // A resolve mask is never linear, and `BuildTileRemapTable` counts on that.
  const bool linear = fitsCache && kind != CompanionKind::ResolveMask;
  const uint32_t preload = fitsCache ? 0x20 : width <= 512 ? 0x4420 : width <= 1024 ? 0x2420 : 0x420;
  // In the size word, width and height count blocks of 32 less one. 1920 by 1088 gives 59 and 33,
  // which land at bits 16 and 24 as 0x213B0000. With four back ends and a kind other than a
  // resolve mask, the control is 0x20, 3, 4 and 8 together, or 0x2F.
  return {
      .layout = LayoutDepthTile(device.tiling, width, height, linear),
      .control = preload | kEightByEight | (linear ? kLinearTiles : 0) | (pixelsPerBackEnd > 0x10000 ? kFullCache : 0),
      .sizeWord = ((height - 1) >> 5 << 13 | ((width - 1) & 0x1FE0)) << 11};
}

PlannedCompanion PlanCompanion(const Device& device, const hw::AuxSurfaceRequest& request) {
  const hw::SurfaceLevelRecord& level = request.target->levels[0];
  const auto mode = static_cast<ArrayMode>(request.tiling.arrayMode & 15);
  if (level.unpaddedWidth == 0 || level.unpaddedHeight == 0) return {};
  // Decided before the test for linear modes, which therefore applies to the colour companions
  // alone. The padded pitch and height are passed on, not the visible size.
  if (request.kind != CompanionKind::ColorTile && request.kind != CompanionKind::Fragment)
    return PlanDepthTile(device, request.kind, level.pitch, level.height);
  if (IsLinear(mode)) return {};
  if (request.kind == CompanionKind::ColorTile) {
    const SurfaceLayout layout = LayoutColorTile(device.tiling, level.pitch, level.height);
    // The control counts blocks of 128 by 128 elements less one: 65536 elements in a slice give 3.
    return {layout, SurfaceFormat::Intensity16, hw::Low32(layout.elementsPerSlice() / (128 * 128)) - 1};
  }
  // The mode is raised to MacroThin1 at least, so a micro-tiled colour surface still gets a
  // macro-tiled fragment surface. Its control counts blocks of 64 elements less one.
  const SurfaceLayout layout =
      LayoutFragment(device.tiling, level.pitch, level.height, request.samples, std::max(mode, ArrayMode::MacroThin1));
  return {layout, SurfaceFormat::Intensity8, hw::Low32(layout.elementsPerSlice() / 64) - 1};
}

void DescribeAsSurface(hw::SurfaceDescription& surface, SurfaceFormat format, uint32_t size, uint32_t rows) {
  hw::SurfaceLevelRecord& level = surface.levels[0];
  surface.format = format;
  surface.samples = surface.depth = surface.levelCount = 1;
  surface.slice = 0;
  // The width follows from the size, so `rows` must not be 0. 16384 bytes of 4-byte elements in 8
  // rows make a pitch of 512.
  level.pitch = level.unpaddedWidth = size / (GetSurfaceFormatInfo(format).bytesPerElement() * rows);
  level.height = level.unpaddedHeight = rows;
  level.offset = 0;
  level.sliceBytes = size;
  level.tiling = {0, 1, ToUnderlying(ArrayMode::MicroThin)};
}

hw::AuxSurfaceLayout ComputeAuxSurfaceLayout(LayerContext& context, const hw::AuxSurfaceRequest& request,
                                             hw::SurfaceDescription& asSurface) {
  const PlannedCompanion plan = PlanCompanion(context.device, request);
  // `asSurface` is left untouched in this case.
  if (plan.layout.size == 0) return {};
  hw::AuxSurfaceLayout result{hw::Low32(plan.layout.size),
                              plan.layout.baseAlignment,
                              plan.layout.pitch,
                              plan.layout.height,
                              plan.control,
                              plan.sizeWord};
  const CompanionKind kind = request.kind;
  if (kind == CompanionKind::DepthTile || kind == CompanionKind::DepthTileShared ||
      kind == CompanionKind::ResolveMask) {
    // Padded to whole blocks so that the rows come out even: 20000 bytes become 32768, which is 16
    // rows of 512 elements.
    result.size = AlignUp(result.size, kDepthTileBlockBytes);
    result.width = kDepthTileRowElements;
    result.height = result.size / (4 * kDepthTileRowElements);
  }
  // One 16-bit element of a colour tile surface holds four entries of four bits and spans 16 pixel
  // rows, so the surface has a sixteenth of the height. The returned layout keeps the full height.
  DescribeAsSurface(asSurface, plan.format, result.size, result.height >> (kind == CompanionKind::ColorTile ? 4 : 0));
  return result;
}

void SetDepthTileClearValues(LayerContext& context, SurfaceFormat, float depth, uint8_t stencil) {
  PacketWriter out(context);
  out.write(reg::kStencilClear, {stencil, hw::FloatBits(depth)});
  // The compare value follows the clear value, in the first compare register alone.
  out.setField<reg::tile_compare::Value>(reg::kTileCompare, stencil);
}

void SetDepthTileCompareState(LayerContext& context, uint32_t which, bool enable, hw::HwCompare function, uint8_t value,
                              uint8_t mask) {
  using namespace reg::tile_compare;
  // There are two compare registers, one after the other; any other index is ignored.
  if (which > 1) return;
  uint32_t word = context.image(reg::kTileCompare + which);
  Function::set(word, ToUnderlying(function));
  Value::set(word, value);
  Mask::set(word, mask);
  Enable::set(word, enable);
  PacketWriter(context).set(reg::kTileCompare + which, word);
}

/// For each element of a resolve mask, where the same pixels' four bits lie in the colour tile surface when that is
/// sampled as a 16-bit texture: the column, and the row times four plus the nibble.
void BuildTileRemapTable(LayerContext& context, uint32_t width, uint32_t height, std::span<uint32_t> table) {
  const TilingConfig& tiling = context.device.tiling;
  if (width == 0 || height == 0) return;
  // Not linear, to match how `PlanDepthTile` lays out a resolve mask.
  const SurfaceLayout mask = LayoutDepthTile(tiling, width, height, false);
  const SurfaceLayout tiles = LayoutColorTile(tiling, width, height);
  const SurfaceLayout texture = LayoutForMode(
      tiling, {.bits = 16, .width = tiles.pitch / 16, .height = tiles.height / 16, .mode = ArrayMode::MicroThin});
  // Stops at the end of the table or of the padded mask, whichever comes first.
  const size_t count = std::min<size_t>(table.size(), AlignUp(mask.size, kDepthTileBlockBytes) / 4);
  for (size_t element = 0; element < count; ++element) {
    // Addresses are in bits here, so element n of the mask starts at 32n.
    const ElementCoord pixel = AddressToCoord(mask, 32 * element);
    const uint64_t nibble = CoordToAddress(tiles, {pixel.x, pixel.y}) / 4;
    // The first division drops the position within the texel. Nibble 7 is the last of texel 1, at
    // bit 16; if that lies at column 1 of row 0, the entry is 0x00030001.
    const ElementCoord texel = AddressToCoord(texture, nibble / 4 * 16);
    table[element] = (4 * texel.y + hw::Low32(nibble % 4)) << 16 | (texel.x & 0xFFFF);
  }
}

void FillAuxSurface(LayerContext&, const hw::CompanionBlock& block, std::span<std::byte> mapped, bool cleared, bool) {
  // A cleared surface is not written here.
  if (cleared) return;
  // A colour tile byte holds two entries, so 0xCC gives each the value 0xC. The other kinds expand
  // to 0.
  const std::byte expanded{block.kind == CompanionKind::ColorTile ? uint8_t{0xCC} : uint8_t{0}};
  std::fill_n(mapped.begin(), std::min<size_t>(mapped.size(), block.storageSize), expanded);
}

}  // namespace

void InstallCompanionEntries(hw::SurfaceEntries& entries) {
  entries.computeAuxSurfaceLayout = hw::Bind<ComputeAuxSurfaceLayout>;
  entries.setDepthTileClearValues = hw::Bind<SetDepthTileClearValues>;
  entries.setDepthTileCompareState = hw::Bind<SetDepthTileCompareState>;
  entries.buildTileRemapTable = hw::Bind<BuildTileRemapTable>;
  entries.fillAuxSurface = hw::Bind<FillAuxSurface>;
}

}  // namespace vek::yolt
