#pragma once

#include <span>

#include "context/fwd.h"
#include "device/memory/gpu_surface.h"

// Moving plain bytes into and between linear surfaces, in stream order.

namespace vek::device {
class GpuBufferStorage;
}  // namespace vek::device

namespace vek::gl {

/// Through a staging area and the GPU's memory copy. `textureBlock` says that the destination is a one-row texture.
bool UploadThroughStaging(const context::ContextLinks& context, device::GpuSurface& destination, uint64_t offset,
                          std::span<const std::byte> bytes, bool textureBlock, Flags<device::CopyFlag> flags);

// For chips without a memory copy, these two draw.

/// Touches nothing from `end` on.
bool UploadThroughTempSurface(const context::ContextLinks& context, device::GpuSurface& destination, uint64_t end,
                              uint64_t offset, std::span<const std::byte> bytes);
/// Into heap storage at `offset`, by whichever of the two ways the chip has. Nothing past the storage's end is touched.
bool WriteGpuStorage(const context::ContextLinks& context, device::GpuBufferStorage& storage, uint64_t offset,
                     std::span<const std::byte> bytes, bool textureBlock = false,
                     Flags<device::CopyFlag> flags = device::CopyFlag::AllowDwordCopy);

/// Out of a linear resource from `offset` on, a piece at a time through the context's staging buffers, each piece
/// waiting for the GPU: for when memory has no room to stage all of the bytes at once. Needs the GPU's memory copy.
bool ReadInChunks(const context::ContextLinks& context, device::HwResource& source, uint64_t offset,
                  std::span<std::byte> bytes);

bool CopyLinearRange(const context::ContextLinks& context, device::GpuSurface& source, uint64_t sourceOffset,
                     device::GpuSurface& destination, uint64_t destinationOffset, uint64_t bytes);

}  // namespace vek::gl
