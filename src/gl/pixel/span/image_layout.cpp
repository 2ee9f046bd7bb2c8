/*
 * Turns pixel store settings into byte offsets and strides. Sizes are summed as CheckedSize, so
 * callers test `end` before using the rest.
 */
#include "gl/pixel/span/image_layout.h"

namespace vek::gl {

ImageLayout ComputeImageLayout(const PixelStoreRecord& store, PixelFormat format, ImageExtent extent) {
  const int64_t bits = format.bitsPerPixel();
  const int64_t rowLength = store.rowLength > 0 ? store.rowLength : extent.width;
  const int64_t imageHeight = store.imageHeight > 0 ? store.imageHeight : extent.height;
  const int64_t skippedBits = store.skipPixels * bits;

  // Three 24-bit pixels take 9 bytes, or 12 with an alignment of 4.
  const CheckedSize rowStride = CheckedSize(DivideRoundingUp(rowLength * bits, 8)).alignedUp(store.alignment);
  const CheckedSize imageStride = rowStride * imageHeight;
  const CheckedSize start = imageStride * store.skipImages + rowStride * store.skipRows + skippedBits / 8;

  ImageLayout layout{.start = start.value(),
                     .rowStride = rowStride.value(),
                     .imageStride = imageStride.value(),
                     .firstBit = static_cast<unsigned>(skippedBits % 8)};
  if (!extent.empty()) {
    // The last row ends at its last pixel, without padding. Ten one-bit pixels from bit 3 reach
    // bit 13, so they take 2 bytes.
    const int64_t lastRowBytes = DivideRoundingUp(layout.firstBit + extent.width * bits, 8);
    layout.end = start + imageStride * (extent.depth - 1) + rowStride * (extent.height - 1) + lastRowBytes;
  }
  return layout;
}

}  // namespace vek::gl
