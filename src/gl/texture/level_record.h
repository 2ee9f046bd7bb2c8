#pragma once

#include "device/memory/gpu_surface.h"
#include "gl/pixel/span/scale_image.h"

namespace vek::gl {

/// A part of an image, counted from its first texel, which is a border texel when there is a border.
struct TexelBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  ImageExtent extent;

  TexelRect rect() const { return {x, y, extent.width, extent.height}; }
};

/// One image of a texture. Its texels are in `texels`, in the storage, in both, or, when none were ever given, nowhere.
struct LevelRecord {
  /// With the border.
  ImageExtent extent = {0, 0, 0};
  int32_t border = 0;
  TexFormat requestedFormat = TexFormat::Components1;
  TexFormat format = TexFormat::Luminance8;

  /// The system copy. When there is one it is current.
  ByteBuffer texels;
  /// The storage holds the image, but for `pending`.
  bool resident = false;
  /// Where the first slice of the system copy is newer than the storage.
  TexelRect pending;

  /// The image as the application gave it, while `texels` holds a recompressed one.
  std::optional<ConvertedImage> keptSource;

  /// Stands in for the image as a render target, where depth must be laid out differently for that.
  device::GpuSurfaceRef depthTarget;
  bool depthTargetIsStale = true;

  bool isDefined() const { return !extent.empty(); }
  size_t size() const { return LevelImageSize(format, extent).value(); }
  size_t rowPitch() const { return LevelImageSize(format, {extent.width}).value(); }
  /// Where a texel, or the block that starts at it, lies in the system copy.
  uint8_t* addressOf(int32_t x, int32_t y, int32_t z) const;

  /// Takes the image's own memory, or copies it, into the system copy's memory where that has the image's size.
  [[nodiscard]] bool adopt(ConvertedImage image);
  /// Into the system copy, which must exist.
  void store(const TexelBox& box, const uint8_t* packed);
  /// Gives false, and changes nothing, unless the two rectangles make one.
  bool mergePending(TexelRect rect);
};

}  // namespace vek::gl
