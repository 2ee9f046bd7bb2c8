#pragma once

#include <array>
#include <optional>

#include "base/vec4.h"
#include "context/fwd.h"
#include "device/memory/gpu_surface.h"
#include "gl/pixel/span/scale_image.h"

// What textures ask of the driver's own drawing. Each surface is a view of one level and one layer, and each operation
// takes effect after the draws before it and gives false when it could not be done.

namespace vek::gl {

/// `firstTexel` is that of `rect`, in the surface's format, with rows `rowPitch` bytes apart. For a compressed format
/// the rows are rows of blocks, and `rect`, in texels, starts on a block.
bool UploadImageRect(const context::ContextLinks& context, device::GpuSurface& destination, TexelRect rect,
                     const uint8_t* firstTexel, size_t rowPitch);

/// `rect` of an image of size `image`, as it lies in the image stretched over the whole of `destination`: each texel
/// there takes its nearest texel of the image. The processor only copies the rectangle's rows, and the GPU stretches
/// them.
bool UploadScaledImageRect(const context::ContextLinks& context, device::GpuSurface& destination, ImageExtent image,
                           TexelRect rect, const uint8_t* firstTexel, size_t rowPitch);

/// How an image is drawn into the slices of a texture level.
struct SliceCopy {
  /// Where in each slice.
  TexelRect rect;
  int32_t sliceCount = 1;
  /// The source's rectangle for one slice: the next slice's lies above it.
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  /// Each component is multiplied by the first and added to the second.
  std::optional<std::array<Vec4, 2>> scaleAndBias;
  /// The source's texels, counted row by row, are an image of rows `rowLength` pixels apart whose first pixel is
  /// texel `first`; the slices follow each other.
  struct Retiling {
    uint64_t first = 0;
    uint32_t rowLength = 0;
  };
  std::optional<Retiling> retiled;
  /// Anything but `Processor` picks channels of single-channel texels.
  UploadMethod channels = UploadMethod::Processor;
};

/// Draws an image into slices `firstSlice` on of one level of `texture`, a whole surface.
bool CopyImageToTextureSlices(const context::ContextLinks& context, device::GpuSurface& source,
                              device::GpuSurface& texture, uint32_t level, uint32_t firstSlice, const SliceCopy& copy);

/// Between uncompressed surfaces of one format, texel for texel.
bool CopySurfaceRect(const context::ContextLinks& context, device::GpuSurface& source, TexelRect rect,
                     device::GpuSurface& destination, int32_t x, int32_t y);

/// Draws a rectangle that lies inside the read buffer, or inside its depth buffer when the destination holds depth.
bool CopyFramebufferRect(const context::ContextLinks& context, TexelRect rect, device::GpuSurface& destination,
                         int32_t x, int32_t y);

/// Between a depth texture's image and a depth target of the same size and format, which is laid out differently.
bool LoadDepthTarget(const context::ContextLinks& context, device::GpuSurface& image, device::GpuSurface& target);
bool RestoreDepthTextureLayout(const context::ContextLinks& context, device::GpuSurface& target,
                               device::GpuSurface& image);

}  // namespace vek::gl
