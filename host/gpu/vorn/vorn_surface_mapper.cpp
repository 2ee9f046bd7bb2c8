#include "gpu/vorn/vorn_surface_mapper.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "gpu/pipeline/draw_state.h"
#include "hw/chip/vorn/target_layouts.h"

namespace vek::gpu::vorn {
namespace {

/// Views keep their own layouts, so forgetting them all costs only the time to find them again.
constexpr size_t kRememberedLayouts = 1024;

bool IsElementSize(uint32_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8 || bytes == 16; }

struct Extent {
  uint32_t x = 0;
  uint32_t y = 0;
};

/// Where the highest address of a level may lie. Addresses of the swizzled forms grow with the block, so only the
/// block of the last element needs looking at; the large layouts have no such order, and all of it is looked at.
Extent HighestBlock(const VornSurface& surface) {
  constexpr uint32_t kOrderedSize = 4096;
  if (surface.descriptor || surface.width > kOrderedSize || surface.height > kOrderedSize) return {};
  const vek::vorn::AddressBlock block =
      surface.samples > 1
          ? vek::vorn::kMultisampleBlock
          : vek::vorn::AddressBlockOf(surface.elementBytes, vek::vorn::Tiling::FromWord(surface.tilingWord));
  return {(surface.width - 1) / block.width * block.width, (surface.height - 1) / block.height * block.height};
}

/// The widest run, up to a memory slot of 32 bytes, along which a one-sample level's elements follow each other.
/// Within a slot the tilings place elements by the low bits of x and y alone, so a block of addresses shows it.
uint32_t RunWidthOf(const VornSurface& surface, const HashedAddresses& layout) {
  constexpr uint32_t kSlotBytes = 32;
  if (surface.descriptor || surface.samples > 1 || surface.elementBytes >= kSlotBytes) return 1;
  const vek::vorn::AddressBlock block =
      vek::vorn::AddressBlockOf(surface.elementBytes, vek::vorn::Tiling::FromWord(surface.tilingWord));
  const auto followOn = [&](uint32_t run) {
    for (uint32_t y = 0; y < block.height; ++y) {
      for (uint32_t x = 0; x < std::max(block.width, run); x += run) {
        const uint64_t first = layout.offset(x, y, 0);
        for (uint32_t i = 1; i < run; ++i)
          if (layout.offset(x + i, y, 0) != first + uint64_t{i} * surface.elementBytes) return false;
      }
    }
    return true;
  };
  uint32_t run = kSlotBytes / surface.elementBytes;
  while (run > 1 && !followOn(run)) run /= 2;
  return run;
}

/// Whether the block of `layout` at (x, y) lies in one span, row after row.
bool FillsOneSpan(const HashedAddresses& layout, uint32_t x, uint32_t y) {
  const uint64_t first = layout.offset(x, y, 0);
  for (uint32_t j = 0; j < layout.blockHeight; ++j)
    for (uint32_t i = 0; i < layout.runWidth; ++i)
      if (layout.offset(x + i, y + j, 0) != first + (uint64_t{j} * layout.runWidth + i) * layout.elementBytes)
        return false;
  return true;
}

/// A one-sample level without a descriptor keeps each micro tile in one span, so that the runs of its rows follow
/// each other. The first and the last block stand for the rest.
uint32_t BlockHeightOf(const VornSurface& surface, HashedAddresses& layout) {
  if (surface.samples != 1 || surface.descriptor) return 1;
  const vek::vorn::Tiling tiling = vek::vorn::Tiling::FromWord(surface.tilingWord);
  const vek::vorn::AddressBlock micro = vek::vorn::AddressBlockOf(surface.elementBytes, {false, tiling.micro});
  if (micro.width != layout.runWidth || micro.height < 2) return 1;
  layout.blockHeight = micro.height;
  const bool follow =
      FillsOneSpan(layout, 0, 0) && FillsOneSpan(layout, (surface.width - 1) / micro.width * micro.width,
                                                 (surface.height - 1) / micro.height * micro.height);
  return follow ? micro.height : 1;
}

/// A macro-tiled level's addresses from a table. Its macro tiles are 2 KB each, numbered by rows of them, and within
/// one an element's place hangs on the low bits of x and y alone: the bank and channel bits take turns from tile to
/// tile, so the places repeat every two tiles across and every two down. The table holds the places of those four.
class MacroTable {
 public:
  static std::optional<MacroTable> Of(const VornSurface& surface) {
    // Beyond these sizes the tile numbers wrap.
    constexpr uint32_t kLargestSide = 4096, kLargestPitch = 16383;
    const vek::vorn::Tiling tiling = vek::vorn::Tiling::FromWord(surface.tilingWord);
    const vek::vorn::AddressBlock tile = vek::vorn::AddressBlockOf(surface.elementBytes, tiling);
    if (!tiling.macro || surface.width > kLargestSide || surface.height > kLargestSide || surface.pitch > kLargestPitch)
      return std::nullopt;
    MacroTable table;
    table.bytes_ = surface.elementBytes;
    table.pitch_ = surface.pitch;
    table.tiling_ = tiling;
    table.widthShift_ = static_cast<uint32_t>(std::countr_zero(tile.width));
    table.heightShift_ = static_cast<uint32_t>(std::countr_zero(tile.height));
    table.tilesAcross_ = surface.pitch >> table.widthShift_;
    table.periodShift_ = table.widthShift_ + 1;
    table.xMask_ = 2 * tile.width - 1;
    table.yMask_ = 2 * tile.height - 1;
    table.places_.resize(size_t{4} * tile.width * tile.height);
    for (uint32_t y = 0; y <= table.yMask_; ++y) {
      for (uint32_t x = 0; x <= table.xMask_; ++x) {
        const uint64_t place = table.swizzled(x, y) - table.tileStart(x, y);
        if (place >= vek::vorn::kMacroTileBytes) return std::nullopt;
        table.places_[y << table.periodShift_ | x] = static_cast<uint16_t>(place);
      }
    }
    // The places must repeat: the next periods across and down, and the far corner of the largest level, agree.
    const auto agrees = [&](uint32_t x0, uint32_t y0) {
      for (uint32_t y = y0; y <= y0 + table.yMask_; ++y)
        for (uint32_t x = x0; x <= x0 + table.xMask_; ++x)
          if (table(x, y) != table.swizzled(x, y)) return false;
      return true;
    };
    const uint32_t far = kLargestSide - 2 * tile.width, down = kLargestSide - 2 * tile.height;
    if (!agrees(table.xMask_ + 1, 0) || !agrees(0, table.yMask_ + 1) || !agrees(far, down)) return std::nullopt;
    table.tile_ = tile;
    table.fillsTiles_ = table.tilesAreFilled();
    return table;
  }

  /// The size of a macro tile, and whether its elements fill its 2 KB one after another, in an order of their own.
  vek::vorn::AddressBlock tile() const { return tile_; }
  bool fillsTiles() const { return fillsTiles_; }

  uint64_t operator()(uint32_t x, uint32_t y) const {
    return tileStart(x, y) + places_[(y & yMask_) << periodShift_ | (x & xMask_)];
  }

 private:
  uint64_t tileStart(uint32_t x, uint32_t y) const {
    return (uint64_t{y >> heightShift_} * tilesAcross_ + (x >> widthShift_)) * vek::vorn::kMacroTileBytes;
  }
  uint64_t swizzled(uint32_t x, uint32_t y) const {
    return vek::vorn::TiledElementAddressSwizzled(x, y, 0, bytes_, pitch_, tiling_);
  }
  bool tilesAreFilled() const {
    if (tile_.width * tile_.height * bytes_ != vek::vorn::kMacroTileBytes) return false;
    std::vector<uint16_t> places;
    for (uint32_t y0 = 0; y0 <= yMask_; y0 += tile_.height) {
      for (uint32_t x0 = 0; x0 <= xMask_; x0 += tile_.width) {
        places.clear();
        for (uint32_t y = y0; y < y0 + tile_.height; ++y)
          for (uint32_t x = x0; x < x0 + tile_.width; ++x) places.push_back(places_[y << periodShift_ | x]);
        std::ranges::sort(places);
        for (size_t i = 0; i < places.size(); ++i)
          if (places[i] != i * bytes_) return false;
      }
    }
    return true;
  }

  uint32_t bytes_ = 0, pitch_ = 0;
  vek::vorn::Tiling tiling_;
  uint32_t widthShift_ = 0, heightShift_ = 0, tilesAcross_ = 0;
  uint32_t periodShift_ = 0, xMask_ = 0, yMask_ = 0;
  std::vector<uint16_t> places_;
  vek::vorn::AddressBlock tile_;
  bool fillsTiles_ = false;
};

/// The address function of the level's own form, chosen once: it is called for each run of elements that a draw, a
/// fill or a copy meets. A macro-tiled level's tiles are spans of its layout.
std::function<uint64_t(uint32_t, uint32_t, uint32_t)> OffsetFunctionOf(const VornSurface& surface,
                                                                       const vek::vorn::ElementPlace& place,
                                                                       HashedAddresses& layout) {
  const uint64_t sliceBytes = surface.sliceBytes;
  const uint32_t bytes = surface.elementBytes, pitch = surface.pitch;
  if (surface.descriptor) {
    return [place, descriptor = *surface.descriptor, sliceBytes](uint32_t x, uint32_t y, uint32_t slice) {
      vek::vorn::ElementPlace at = place;
      at.x = x;
      at.y = y;
      at.descriptor = &descriptor;
      return vek::vorn::TiledElementAddress(at) + slice * sliceBytes;
    };
  }
  if (surface.samples > 1) {
    return [bytes, pitch, samples = surface.samples, flag = place.multisampleFlag, sliceBytes](uint32_t x, uint32_t y,
                                                                                               uint32_t slice) {
      return vek::vorn::TiledElementAddressMultisample(x, y, 0, bytes, pitch, samples, flag) + slice * sliceBytes;
    };
  }
  if ((surface.tilingWord & 0xFFFF) == 0) {
    return [bytes, pitch, sliceBytes](uint32_t x, uint32_t y, uint32_t slice) {
      return (uint64_t{y} * pitch + x) * bytes + slice * sliceBytes;
    };
  }
  if (std::optional<MacroTable> table = MacroTable::Of(surface)) {
    if (table->fillsTiles()) {
      layout.spanWidth = table->tile().width;
      layout.spanHeight = table->tile().height;
    }
    return [table = std::move(*table), sliceBytes](uint32_t x, uint32_t y, uint32_t slice) {
      return table(x, y) + slice * sliceBytes;
    };
  }
  return [bytes, pitch, tiling = vek::vorn::Tiling::FromWord(surface.tilingWord), sliceBytes](uint32_t x, uint32_t y,
                                                                                              uint32_t slice) {
    return vek::vorn::TiledElementAddressSwizzled(x, y, 0, bytes, pitch, tiling) + slice * sliceBytes;
  };
}

std::shared_ptr<const HashedAddresses> BuildLayout(const VornSurface& surface) {
  auto layout = std::make_shared<HashedAddresses>();
  // A large layout keeps each pixel's samples in its quad of neighbours.
  const bool large = surface.descriptor.has_value();
  const vek::vorn::ElementPlace place{.elementBytes = surface.elementBytes,
                                      .pitch = surface.pitch,
                                      .tilingWord = surface.tilingWord,
                                      .samples = surface.samples,
                                      .multisampleFlag = large && surface.samples > 1 ? 4u : 0u};
  layout->samples = surface.samples;
  layout->sampleStride = static_cast<uint32_t>(large ? vek::vorn::LargeLayoutSampleStride(surface.elementBytes)
                                                     : vek::vorn::MultisampleSampleStride(surface.elementBytes));
  layout->offset = OffsetFunctionOf(surface, place, *layout);
  layout->elementBytes = surface.elementBytes;
  layout->runWidth = RunWidthOf(surface, *layout);
  layout->wholeRows = surface.samples == 1 && !surface.descriptor && (surface.tilingWord & 0xFFFF) == 0;
  if (layout->wholeRows) layout->rowStride = uint64_t{surface.pitch} * surface.elementBytes;
  const Extent scan = HighestBlock(surface);
  for (uint32_t y = scan.y; y < surface.height; ++y)
    for (uint32_t x = scan.x; x < surface.width; ++x)
      layout->reach = std::max(layout->reach, layout->offset(x, y, 0) + surface.elementBytes);
  layout->reach += uint64_t{surface.samples - 1} * layout->sampleStride;
  layout->reach += uint64_t{std::max(surface.slices, 1u) - 1} * surface.sliceBytes;
  layout->blockHeight = BlockHeightOf(surface, *layout);
  return layout;
}

}  // namespace

SurfaceView SurfaceMapper::map(const VornSurface& surface, const char* what) {
  if (!IsElementSize(surface.elementBytes) || surface.width == 0 || surface.height == 0) {
    gpu_.faults().record("%s has elements of %u bytes, or no size", what, surface.elementBytes);
    return {};
  }
  if (surface.samples == 0 || surface.samples > kMaxSamples ||
      (surface.descriptor && !vek::vorn::LargeLayoutHoldsSamples(surface.samples))) {
    gpu_.faults().record("%s has %u samples in a layout that holds none of them", what, surface.samples);
    return {};
  }
  if (layouts_.size() > kRememberedLayouts) layouts_.clear();
  auto& layout = layouts_[{surface.elementBytes, surface.pitch, surface.width, surface.height, surface.tilingWord,
                           surface.slices, surface.sliceBytes, surface.samples, surface.descriptor}];
  if (!layout) layout = BuildLayout(surface);
  std::byte* const base = ResolveOrFault(gpu_, surface.address, layout->reach, what);
  return base != nullptr ? SurfaceView{.base = base, .hashed = layout} : SurfaceView{};
}

}  // namespace vek::gpu::vorn
