#include "gl/meta/linear_copy.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/bits.h"
#include "base/scope.h"
#include "context/context_links.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/region_copy.h"

namespace vek::gl {

using context::ContextLinks;
using device::CopyFlag;
using device::GpuSurface;
using device::GpuSurfaceRef;
using device::HwContext;
using device::ResourceKind;

namespace {

constexpr uint32_t kWordBytes = 4;

/// Null when there is no memory.
GpuSurfaceRef MakeFilledTemporary(HwContext& hw, std::span<const std::byte> bytes, ResourceKind kind) {
  if (bytes.size() > UINT32_MAX) return nullptr;
  const GpuSurfaceRef temporary = device::AllocGpuSurfaceWithRetry(
      hw, {.format = SurfaceFormat::Luminance8, .width = static_cast<uint32_t>(bytes.size()), .kind = kind});
  if (!temporary) return nullptr;
  const device::ResourceMapping mapping(hw, *temporary->resource, device::MapMode::Persistent);
  if (!mapping) return nullptr;
  std::memcpy(mapping.data(), bytes.data(), bytes.size());
  return temporary;
}

/// Room in the context's staging buffers. Once memory is full they are all there is, and the GPU has to be done with
/// one before it is cut up again. Null when there is none even then.
std::byte* StagingSpace(const ContextLinks& context, device::TempSurfaceCache& staging, size_t size) {
  if (std::byte* space = staging.subAllocate(size, kWordBytes)) return space;
  context.hw->finish();
  return staging.subAllocate(size, kWordBytes);
}

bool UploadInChunks(const ContextLinks& context, device::HwResource& destination, uint64_t offset,
                    std::span<const std::byte> bytes, Flags<CopyFlag> flags) {
  device::TempSurfaceCache& staging = Meta(context).staging();
  while (!bytes.empty()) {
    const size_t size = std::min<size_t>(bytes.size(), staging.capacity());
    std::byte* space = StagingSpace(context, staging, size);
    if (!space) return false;
    std::memcpy(space, bytes.data(), size);
    device::CopyHwResource(*context.hw, staging.lastResource(), destination,
                           {staging.lastResourceOffset(), offset, size, flags});
    offset += size;
    bytes = bytes.subspan(size);
  }
  return true;
}

/// Bytes of a linear surface as a rectangle of one-byte pixels. Several rows must be whole and aligned.
SurfaceRegion ByteRegion(HwContext& hw, GpuSurface& memory, uint64_t offset, uint32_t width, uint32_t rows) {
  const uint64_t base = AlignDown<uint64_t>(offset, hw.caps().surface.baseAlignment);
  const auto column = static_cast<uint32_t>(offset - base);
  const GpuSurfaceRef view = device::CreateGpuSurfaceLike(
      hw, *memory.resource, base,
      {.format = SurfaceFormat::Luminance8, .width = column + width, .height = rows, .kind = ResourceKind::Texture2D});
  return {{view}, float(column), 0, float(width), float(rows)};
}

}  // namespace

bool UploadThroughStaging(const ContextLinks& context, GpuSurface& destination, uint64_t offset,
                          std::span<const std::byte> bytes, bool textureBlock, Flags<CopyFlag> flags) {
  HwContext& hw = *context.hw;
  if (!textureBlock && bytes.size() <= Meta(context).staging().capacity())
    return UploadInChunks(context, *destination.resource, offset, bytes, flags);
  const GpuSurfaceRef temporary =
      MakeFilledTemporary(hw, bytes, textureBlock ? ResourceKind::Texture2D : ResourceKind::Buffer);
  if (!temporary) return UploadInChunks(context, *destination.resource, offset, bytes, {});
  device::CopyHwResource(hw, *temporary->resource, *destination.resource, {0, offset, bytes.size(), flags});
  return true;
}

bool UploadThroughTempSurface(const ContextLinks& context, GpuSurface& destination, uint64_t end, uint64_t offset,
                              std::span<const std::byte> bytes) {
  if (offset > end || bytes.size() > end - offset) return false;
  const GpuSurfaceRef temporary = MakeFilledTemporary(*context.hw, bytes, ResourceKind::Texture2D);
  return temporary && CopyLinearRange(context, *temporary, 0, destination, offset, bytes.size());
}

bool WriteGpuStorage(const ContextLinks& context, device::GpuBufferStorage& storage, uint64_t offset,
                     std::span<const std::byte> bytes, bool textureBlock, Flags<CopyFlag> flags) {
  GpuSurface& block = storage.surface();
  const uint64_t start = storage.offset();
  // Whichever GPU draws next reads the storage, so each one's copy of it takes the bytes.
  const uint32_t writers = GpusThatWrite(context, block);
  const ScopedValue gpus(Meta(context).gpuMask, writers);
  std::optional<device::DeviceMaskScope> copies;
  if (context.hw->gpuCount() > 1) copies.emplace(*context.hw, writers);
  return context.hw->caps().surface.memoryCopy
             ? UploadThroughStaging(context, block, start + offset, bytes, textureBlock, flags)
             : UploadThroughTempSurface(context, block, start + storage.size(), start + offset, bytes);
}

bool ReadInChunks(const ContextLinks& context, device::HwResource& source, uint64_t offset,
                  std::span<std::byte> bytes) {
  HwContext& hw = *context.hw;
  device::TempSurfaceCache& staging = Meta(context).staging();
  // Half a buffer, so that each piece fits behind the last one or in a buffer of its own.
  const size_t most = staging.capacity() / 2;
  while (!bytes.empty()) {
    const size_t size = std::min(bytes.size(), most);
    const std::byte* space = StagingSpace(context, staging, size);
    if (!space) return false;
    device::CopyHwResource(hw, source, staging.lastResource(),
                           {offset, staging.lastResourceOffset(), size, CopyFlag::AllowDwordCopy});
    hw.finishWrites();
    std::memcpy(bytes.data(), space, size);
    offset += size;
    bytes = bytes.subspan(size);
  }
  return true;
}

bool CopyLinearRange(const ContextLinks& context, GpuSurface& source, uint64_t sourceOffset, GpuSurface& destination,
                     uint64_t destinationOffset, uint64_t bytes) {
  HwContext& hw = *context.hw;
  const hw::SurfaceCaps& caps = hw.caps().surface;
  const uint32_t pitch = hw.caps().state.maxViewportWidth;
  const uint64_t start = destinationOffset;
  bool copied = true;
  while (bytes != 0 && copied) {
    const auto column =
        static_cast<uint32_t>(std::max(sourceOffset % caps.baseAlignment, destinationOffset % caps.baseAlignment));
    const auto width = static_cast<uint32_t>(std::min<uint64_t>(bytes, pitch - column));
    const auto rows = static_cast<uint32_t>(width == pitch ? std::min<uint64_t>(bytes / pitch, caps.maxHeight) : 1);
    copied = CopySurfaceRegion(context, ByteRegion(hw, source, sourceOffset, width, rows),
                               ByteRegion(hw, destination, destinationOffset, width, rows));
    const uint64_t length = uint64_t{width} * rows;
    sourceOffset += length;
    destinationOffset += length;
    bytes -= length;
  }
  // The rows went through views of the destination's memory, which its resource never sees. Told behind them, it
  // waits for them; a region that failed may still have written some of its bytes.
  if (destinationOffset != start) destination.resource->noteGpuWrite(hw, start, destinationOffset - start);
  if (copied) hw.flush();
  return copied;
}

}  // namespace vek::gl
