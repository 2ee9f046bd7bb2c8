/*
 * Turns a surface's tiling layout and the extent in use into a host pointer with address tables,
 * so that an element is found by adding one term each for x, y, sample and slice instead of
 * running the whole tiling computation. SurfaceMapper::map checks the layout, looks up its tables
 * by shape, has BuildTables fill them on a miss, and then resolves as many bytes as the tables can
 * reach. A refused layout or a range outside memory records a fault and yields an empty view.
 */
#include "gpu/yolt/yolt_surface_mapper.h"

#include <algorithm>
#include <cinttypes>

#include "base/bits.h"
#include "gpu/pipeline/element_runs.h"
#include "hw/chip/registers.h"
#include "hw/chip/tiling/addressing.h"

namespace vek::gpu {
namespace {

using yolt::ElementCoord;
using yolt::SurfaceLayout;

constexpr size_t kRememberedLayouts = 1024;
/// With sums of four terms in 32 bits, no term may be larger.
constexpr uint64_t kLargestTerm = 1u << 30;

/// Null for a layout that is too large.
std::shared_ptr<const AddressTables> BuildTables(const SurfaceLayout& layout, const SurfaceExtent& extent) {
  auto tables = std::make_shared<AddressTables>();
  if (yolt::IsMacroTiled(layout.mode)) {
    tables->groupMask = layout.groupBytes - 1;
    tables->channelShift = FloorLog2(layout.pipes * layout.banks);
  }
  bool fits = true;
  // Takes the channel bits out of a byte address, keeping the bits within a group: with groups of
  // 256 bytes and 16 channels, 0x12345 becomes 0x1200 | 0x45 = 0x1245.
  const auto termAt = [&](ElementCoord coord) {
    const uint64_t address = yolt::CoordToAddress(layout, coord) / 8;
    const uint64_t offset =
        (address >> tables->channelShift & ~uint64_t{tables->groupMask}) | (address & tables->groupMask);
    fits = fits && offset < kLargestTerm;
    const uint64_t swizzle = address % layout.interleaveBytes() & ~tables->groupMask;
    return AddressTerm{static_cast<uint32_t>(offset), static_cast<uint32_t>(swizzle)};
  };
  // What all elements have in common goes with the slice.
  const AddressTerm origin = termAt({});
  // The slice terms keep the origin's share, so the other three lists hold differences from it;
  // the offset is subtracted modulo 2^32.
  const auto stepTo = [&](ElementCoord coord) {
    return termAt(coord) + AddressTerm{0 - origin.offset, origin.swizzle};
  };

  for (uint32_t x = 0; x < extent.width; ++x) tables->xs.push_back(stepTo({.x = x}));
  for (uint32_t y = 0; y < extent.height; ++y) tables->ys.push_back(stepTo({.y = y}));
  for (uint32_t s = 0; s < layout.samples; ++s) tables->samples.push_back(stepTo({.sample = s}));
  for (uint32_t z = 0; z < extent.sliceCount; ++z) tables->slices.push_back(termAt({.slice = extent.firstSlice + z}));

  uint32_t last = layout.bits / 8 - 1;
  for (const auto* terms : {&tables->xs, &tables->ys, &tables->samples, &tables->slices})
    last += std::ranges::max(*terms, {}, &AddressTerm::offset).offset;
  // Rounded up to a whole interleave, since the swizzle terms change address bits within one.
  tables->reach = AlignUp<uint64_t>(tables->address({last, 0}) + 1, layout.interleaveBytes());
  FindElementRuns(*tables, layout.bits / 8);
  return fits ? tables : nullptr;
}

}  // namespace

yolt::TilingConfig SurfaceMapper::tiling() const {
  return yolt::DecodeTilingConfig(gpu_.config().chipFamily, gpu_.readRegister(yolt::reg::kTilingConfig));
}

SurfaceView SurfaceMapper::map(SurfaceLayout layout, GpuAddress address, const SurfaceExtent& extent,
                               const char* what) {
  address = yolt::TakeSwizzle(layout, address);
  const bool holdsElements =
      layout.bits >= 8 && layout.pitch >= layout.macroWidth && extent.width != 0 && extent.height != 0;
  if (!holdsElements || layout.splitCount > 1) {
    gpu_.faults().record("%s has a layout that cannot be addressed", what);
    return {};
  }

  // The address is left out, so surfaces of one shape share tables wherever they lie.
  const Key key{ToUnderlying(layout.mode),
                layout.depthOrder,
                layout.bits,
                layout.pitch,
                layout.height,
                layout.samples,
                layout.microTileBits,
                layout.planeOffset,
                layout.swizzle,
                layout.bankSwapWidth,
                extent.width,
                extent.height,
                extent.firstSlice,
                extent.sliceCount};
  // Emptied before the reference below is taken, which clearing would leave dangling. This happens
  // on the call that finds 1025 entries.
  if (tables_.size() > kRememberedLayouts) tables_.clear();
  auto& tables = tables_[key];
  if (!tables) tables = BuildTables(layout, extent);
  std::byte* const base = tables ? gpu_.memory().resolve(address, tables->reach) : nullptr;
  if (base != nullptr) return {base, tables};
  gpu_.faults().record("%s of %u x %u at 0x%" PRIx64 " leaves its memory", what, extent.width, extent.height, address);
  return {};
}

}  // namespace vek::gpu
