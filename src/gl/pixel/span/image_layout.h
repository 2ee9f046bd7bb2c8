#pragma once

#include <cstddef>
#include <cstdint>

#include "base/checked_size.h"
#include "gl/pixel/span/spans.h"

namespace vek::gl {

/// The glPixelStore values of one direction.
struct PixelStoreRecord {
  bool swapBytes = false;
  bool lsbFirst = false;
  int32_t imageHeight = 0;
  int32_t skipImages = 0;
  int32_t rowLength = 0;
  int32_t skipRows = 0;
  int32_t skipPixels = 0;
  int32_t alignment = 4;

  ElementOrder orderFor(PixelType type) const {
    return (type == PixelType::Bitmap ? lsbFirst : swapBytes) ? ElementOrder::Reversed : ElementOrder::Native;
  }
  /// Only the commands that take a volume honour the image height and skipped images.
  PixelStoreRecord withoutImages() const {
    PixelStoreRecord flat = *this;
    flat.imageHeight = flat.skipImages = 0;
    return flat;
  }
  bool operator==(const PixelStoreRecord&) const = default;
};

/// Rows that follow each other without padding, as the driver keeps its own images.
constexpr PixelStoreRecord kTightStore = {.alignment = 1};

struct ImageExtent {
  int32_t width = 0;
  int32_t height = 1;
  int32_t depth = 1;

  bool empty() const { return width <= 0 || height <= 0 || depth <= 0; }
  bool operator==(const ImageExtent&) const = default;
};

/// Where the rows of an image lie, counted from the application's pointer or buffer offset.
struct ImageLayout {
  size_t start = 0;
  size_t rowStride = 0;
  size_t imageStride = 0;
  unsigned firstBit = 0;
  /// Just past the last byte of the last pixel; 0 for an empty image. When it is invalid, nothing else here holds.
  CheckedSize end;

  size_t rowOffset(size_t row, size_t image = 0) const { return start + image * imageStride + row * rowStride; }
};

ImageLayout ComputeImageLayout(const PixelStoreRecord& store, PixelFormat format, ImageExtent extent);

/// How large a pixel buffer must be for the image to lie in it at `offset`.
inline CheckedSize ComputePixelDataEnd(const PixelStoreRecord& store, PixelFormat format, ImageExtent extent,
                                       uintptr_t offset) {
  return ComputeImageLayout(store, format, extent).end + offset;
}

}  // namespace vek::gl
