#include "gl/meta/pieces.h"

#include <algorithm>

#include "base/bits.h"
#include "device/device_properties.h"

namespace vek::gl {

using device::HwContext;
using device::HwResource;
using device::ViewMode;

namespace {

/// Band views start on a multiple of this, which is one of every tile's width and height.
constexpr uint32_t kBandAlignment = 128;

/// Cuts one axis of the texels to those from 0 to `limit`, and the destination's in proportion.
bool ClipAxis(float& start, float& length, uint32_t limit, float& areaStart, float& areaLength) {
  const float from = std::clamp(start, 0.0f, static_cast<float>(limit));
  const float to = std::clamp(start + length, 0.0f, static_cast<float>(limit));
  if (from == to) return false;
  const float scale = areaLength / length;
  areaStart += (from - start) * scale;
  areaLength = (to - from) * scale;
  start = from;
  length = to - from;
  return true;
}

void AddClipped(std::vector<SourcePiece>& pieces, Ref<HwResource> view, MetaRect texels, MetaRect area) {
  if (view && ClipAxis(texels.x, texels.width, view->width(), area.x, area.width) &&
      ClipAxis(texels.y, texels.height, view->height(), area.y, area.height))
    pieces.push_back({{std::move(view), texels}, area});
}

/// Whether texels from `start` over `length` (which may run backwards) meet the band from `first` over `side`.
bool Meets(float start, float length, uint32_t first, uint32_t side) {
  const float low = std::min(start, start + length), high = std::max(start, start + length);
  return low < static_cast<float>(first) + static_cast<float>(side) && high > static_cast<float>(first);
}

/// Whether the texels from the corner of `rect` over its sides (which may run backwards) all lie in the resource.
bool Holds(const HwResource& resource, const MetaRect& rect) {
  const auto within = [](float start, float length, uint32_t limit) {
    return std::min(start, start + length) >= 0 && std::max(start, start + length) <= static_cast<float>(limit);
  };
  return within(rect.x, rect.width, resource.width()) && within(rect.y, rect.height, resource.height());
}

/// A view of the band of `of` that starts `first` columns or rows in and is at most `side` long, for a band that
/// begins on a multiple of `side`.
Ref<HwResource> BandView(HwContext& hw, HwResource& of, uint32_t first, uint32_t extent, uint32_t side, bool rows) {
  Ref<HwResource> view =
      first == 0 ? &of : device::CreateHwSurfaceView(hw, of, rows ? ViewMode::RowsFrom : ViewMode::ColumnsFrom, first);
  if (view && extent - first > side)
    view = device::CreateHwSurfaceView(hw, *view, rows ? ViewMode::FirstRows : ViewMode::FirstColumns, side);
  return view;
}

/// Calls `each` with every band view of `resource`, no wider or higher than `maxSide`, that `rect` (in memory) meets,
/// and the corner of the view in memory.
template <class Each>
void ForEachBand(HwContext& hw, HwResource& resource, const MetaRect& rect, uint32_t maxSide, Each each) {
  const uint32_t side = AlignDown(maxSide, kBandAlignment);
  for (uint32_t x = 0; x < resource.width(); x += side) {
    if (!Meets(rect.x, rect.width, x, side)) continue;
    const Ref<HwResource> columns = BandView(hw, resource, x, resource.width(), side, false);
    for (uint32_t y = 0; columns && y < resource.height(); y += side) {
      if (!Meets(rect.y, rect.height, y, side)) continue;
      if (Ref<HwResource> band = BandView(hw, *columns, y, resource.height(), side, true))
        each(std::move(band), static_cast<float>(x), static_cast<float>(y));
    }
  }
}

}  // namespace

MetaRect InMemory(const HwContext& hw, const HwResource& resource, MetaRect rect) {
  const hw::HwRect image = resource.originRect(hw);
  rect.x += static_cast<float>(image.x);
  if (resource.isTopDown()) {
    rect.y = static_cast<float>(image.height) - rect.y;
    rect.height = -rect.height;
  }
  rect.y += static_cast<float>(image.y);
  return rect;
}

std::vector<SourcePiece> SplitSourcePieces(HwContext& hw, HwResource& source, MetaRect rect, const MetaRect& area) {
  const uint32_t maxWidth = std::max(hw.caps().texture.maxWidth, hw.caps().texture.maxHeight);
  const uint32_t copies = source.isDrawable() && source.copyCount() > 1
                              ? device::QueryDeviceProperty(hw, device::DeviceProperty::ActiveGpuCount)
                              : 1;
  if (copies <= 1 && source.width() <= maxWidth && source.height() <= maxWidth)
    return {{{&source, InMemory(hw, source, rect)}, area}};

  std::vector<SourcePiece> pieces;
  for (uint32_t gpu = 0; gpu < copies; ++gpu) {
    const Ref<HwResource> copy =
        copies == 1 ? &source : device::CreateHwSurfaceView(hw, source, ViewMode::GpuCopy, gpu);
    if (!copy) continue;
    // The sampler reaches so many texels along each axis, and a larger source is read through bands.
    const MetaRect texels = InMemory(hw, *copy, rect);
    ForEachBand(hw, *copy, texels, maxWidth, [&](Ref<HwResource> band, float x, float y) {
      AddClipped(pieces, std::move(band), {texels.x - x, texels.y - y, texels.width, texels.height}, area);
    });
    // A copy that holds the whole rectangle gives every texel: the next one would give them again, which a draw that
    // adds what it reads to its target (an accumulation) would count twice.
    if (Holds(*copy, texels)) break;
  }
  return pieces;
}

std::vector<TargetPiece> SplitTargetPieces(HwContext& hw, HwResource& target, const MetaRect& source,
                                           const MetaRect& area) {
  // The scissor's and the viewport's corners reach so far into a target: where the area lies further in, the target
  // is drawn through views of its bands, whose images begin where they do.
  const uint32_t side = hw.caps().maxTargetSide;
  const MetaRect into = InMemory(hw, target, area);
  const auto reaches = [&](float start, float length) {
    return std::min(start, start + length) >= 0 && std::max(start, start + length) <= static_cast<float>(side);
  };
  if ((target.width() <= side && target.height() <= side) ||
      (reaches(into.x, into.width) && reaches(into.y, into.height)))
    return {{&target, source, area}};

  std::vector<TargetPiece> pieces;
  ForEachBand(hw, target, into, side, [&](Ref<HwResource> band, float x, float y) {
    MetaRect part{into.x - x, into.y - y, into.width, into.height};
    MetaRect from = source;
    if (ClipAxis(part.x, part.width, band->width(), from.x, from.width) &&
        ClipAxis(part.y, part.height, band->height(), from.y, from.height))
      pieces.push_back({band, from, InMemory(hw, *band, part)});
  });
  return pieces;
}

std::vector<DestinationPiece> SplitDestinationPieces(HwContext& hw, HwResource& destination) {
  if (!destination.supportsRotation()) return {{&destination}};
  const uint32_t count = std::min(device::GetHwResourceDepth(hw, destination), destination.copyCount());
  bool alike = true;
  for (uint32_t gpu = 1; gpu < count; ++gpu) alike &= destination.viewRotation(gpu) == destination.viewRotation();
  if (alike) return {{&destination, destination.viewRotation()}};

  std::vector<DestinationPiece> pieces;
  for (uint32_t gpu = 0; gpu < count; ++gpu) {
    if (Ref<HwResource> view = device::CreateHwSurfaceView(hw, destination, ViewMode::RotatedGpuCopy, gpu))
      pieces.push_back({std::move(view), destination.viewRotation(gpu)});
  }
  return pieces;
}

}  // namespace vek::gl
