/*
 * Maintains the system copy of a texture level: takes in whole images, writes packed boxes, and
 * tracks the rectangle that the storage still lacks. Positions and rows are counted in elements of
 * the format, which are single texels or compressed blocks.
 */
#include "gl/texture/level_record.h"

#include <algorithm>
#include <cstring>

namespace vek::gl {
namespace {

bool Contains(TexelRect outer, TexelRect inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() && outer.top() >= inner.top();
}

}  // namespace

uint8_t* LevelRecord::addressOf(int32_t x, int32_t y, int32_t z) const {
  const ImageExtent at = ExtentInElements(format, {x, y});
  // Slices follow each other without gaps. With 4 by 4 blocks and a 16 by 16 extent, y = 4 in
  // slice 1 is row 1 * 4 + 1 = 5.
  const size_t row = static_cast<size_t>(z) * ExtentInElements(format, extent).height + at.height;
  return texels.data() + row * rowPitch() + size_t{Describe(format).pixels.bytesPerPixel()} * at.width;
}

bool LevelRecord::adopt(ConvertedImage image) {
  if (image.pixels && image.storage.empty()) {
    // An image that points into texels needs a new buffer, as memcpy must not copy between
    // overlapping ranges.
    const bool readsTexels = image.pixels >= texels.data() && image.pixels < texels.data() + texels.size();
    if (texels.size() == image.size() && !readsTexels) image.storage = std::move(texels);
    if (image.storage.empty() && !image.storage.allocate(image.size())) return false;
    std::memcpy(image.storage.data(), image.pixels, image.size());
  }
  format = image.format;
  extent = image.extent;
  texels = std::move(image.storage);
  resident = false;
  pending = {};
  depthTargetIsStale = true;
  return true;
}

void LevelRecord::store(const TexelBox& box, const uint8_t* packed) {
  // The packed source has no gaps between the box's rows, while the destination advances by the
  // whole level's row pitch.
  const size_t rowBytes = LevelImageSize(format, {box.extent.width}).value();
  const int32_t rows = ExtentInElements(format, box.extent).height;
  for (int32_t slice = 0; slice < box.extent.depth; ++slice) {
    uint8_t* to = addressOf(box.x, box.y, box.z + slice);
    for (int32_t row = 0; row < rows; ++row, packed += rowBytes) std::memcpy(to + row * rowPitch(), packed, rowBytes);
  }
}

bool LevelRecord::mergePending(TexelRect rect) {
  const TexelRect old = pending.empty() ? rect : pending;
  // Touching edges are enough: rows 0 to 4 and 4 to 8 of equal x and width become rows 0 to 8.
  const bool stacked = old.x == rect.x && old.width == rect.width && old.y <= rect.top() && rect.y <= old.top();
  const bool sideBySide =
      old.y == rect.y && old.height == rect.height && old.x <= rect.right() && rect.x <= old.right();
  if (!stacked && !sideBySide && !Contains(old, rect) && !Contains(rect, old)) return false;

  const int32_t x = std::min(old.x, rect.x);
  const int32_t y = std::min(old.y, rect.y);
  pending = {x, y, std::max(old.right(), rect.right()) - x, std::max(old.top(), rect.top()) - y};
  return true;
}

}  // namespace vek::gl
