#include "gl/meta/pieces.h"

#include <algorithm>

#include "base/bits.h"
#include "device/device_properties.h"

namespace vek::gl {

using device::HwContext;
using device::HwResource;
using device::ViewMode;

namespace {

/// Column views start on a multiple of this, which is one of every tile's width.
constexpr uint32_t kColumnAlignment = 128;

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

void AddColumnBands(std::vector<SourcePiece>& pieces, HwContext& hw, HwResource& source, MetaRect texels,
                    const MetaRect& area, uint32_t maxWidth) {
  const uint32_t bandWidth = AlignDown(maxWidth, kColumnAlignment);
  for (uint32_t first = 0; first < source.width(); first += bandWidth, texels.x -= static_cast<float>(bandWidth)) {
    Ref<HwResource> band = first == 0 ? &source : device::CreateHwSurfaceView(hw, source, ViewMode::ColumnsFrom, first);
    if (band && band->width() > maxWidth)
      band = device::CreateHwSurfaceView(hw, *band, ViewMode::FirstColumns, bandWidth);
    AddClipped(pieces, std::move(band), texels, area);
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
  if (copies <= 1 && source.width() <= maxWidth) return {{{&source, InMemory(hw, source, rect)}, area}};

  std::vector<SourcePiece> pieces;
  for (uint32_t gpu = 0; gpu < copies; ++gpu) {
    const Ref<HwResource> copy =
        copies == 1 ? &source : device::CreateHwSurfaceView(hw, source, ViewMode::GpuCopy, gpu);
    if (copy) AddColumnBands(pieces, hw, *copy, InMemory(hw, *copy, rect), area, maxWidth);
  }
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
