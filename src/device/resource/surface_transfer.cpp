#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bits.h"
#include "device/capture_log/pm4_log.h"
#include "device/hw_context.h"
#include "device/resource/gpu_copy.h"
#include "device/resource/hw_surface.h"
#include "device/resource/upload_ring.h"

namespace vek::device {

using hw::HwRect;
using hw::PixelDirection;
using hw::SurfaceAddressRef;
using hw::SurfaceDescription;
using hw::SurfaceLevelRecord;

namespace {

/// The same rectangle counted in elements, which are blocks for a compressed format.
RectUpload InElements(RectUpload upload) {
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(upload.format);
  if (upload.rowLength == 0) upload.rowLength = upload.width;
  for (uint32_t* across : {&upload.width, &upload.rowLength, &upload.x})
    *across = DivideRoundingUp(*across, info.blockWidth);
  for (uint32_t* down : {&upload.height, &upload.y}) *down = DivideRoundingUp(*down, info.blockHeight);
  return upload;
}

bool Fits(const RectUpload& rect, const SurfaceDescription& surface) {
  if (rect.level >= surface.levelCount || rect.slice >= surface.depth) return false;
  const SurfaceLevelRecord& level = surface.levels[rect.level];
  return uint64_t{rect.x} + rect.width <= level.pitch && uint64_t{rect.y} + rect.height <= level.height;
}

/// A copy is slow when both sides fall into the same memory banks.
bool SharesBanks(const SurfaceAddressRef& a, const SurfaceAddressRef& b) {
  constexpr uint64_t kBankBits = 0x7C0;
  return ((a.gpuAddress() ^ b.gpuAddress()) & kBankBits) == 0;
}

/// Packs the rows, `pitch` elements apart, into the context's upload ring.
std::optional<UploadPiece> Stage(HwContext& context, const RectUpload& rect, uint32_t pitch,
                                 const SurfaceAddressRef& destination) {
  const uint64_t elementBytes = GetSurfaceFormatInfo(rect.format).bytesPerElement();
  const uint32_t alignment = std::max(64u, context.caps().surface.baseAlignment);
  auto piece = context.uploadRing().allocate(context, elementBytes * pitch * rect.height + alignment, alignment);
  if (!piece) return std::nullopt;
  if (SharesBanks(piece->gpu, destination)) {
    piece->cpu += alignment;
    piece->gpu.offset += alignment;
  }
  const auto* rows = static_cast<const std::byte*>(rect.data);
  for (uint64_t row = 0; row < rect.height; ++row)
    std::memcpy(piece->cpu + row * pitch * elementBytes, rows + row * rect.rowLength * elementBytes,
                rect.width * elementBytes);
  if (Pm4LogWantsContents() && rect.height != 0) {
    const uint64_t bytes = (rect.height - 1) * pitch * elementBytes + rect.width * elementBytes;
    Pm4LogContents(piece->gpu.handle, piece->gpu.offset, std::span(piece->cpu, bytes));
  }
  return piece;
}

/// Bytes that lie this close together go back as one copy: a copy costs more than the bytes between.
constexpr uint64_t kJoinedWriteGap = 4096;

/// The bytes that went into a staging copy of `size` bytes from `offset` in the surface, in as few runs as the gaps
/// between them allow, counted from the start of the staging copy.
std::vector<hw::WrittenBytes> JoinedStagedWrites(std::vector<hw::WrittenBytes> writes, int64_t offset, uint64_t size) {
  std::ranges::sort(writes, {}, &hw::WrittenBytes::first);
  std::vector<hw::WrittenBytes> joined;
  for (const hw::WrittenBytes& bytes : writes) {
    const auto first = static_cast<uint64_t>(
        std::clamp<int64_t>(static_cast<int64_t>(bytes.first) - offset, 0, static_cast<int64_t>(size)));
    const auto end = static_cast<uint64_t>(
        std::clamp<int64_t>(static_cast<int64_t>(bytes.end) - offset, 0, static_cast<int64_t>(size)));
    if (first >= end) continue;
    if (!joined.empty() && first <= joined.back().end + kJoinedWriteGap)
      joined.back().end = std::max(joined.back().end, end);
    else
      joined.push_back({first, end});
  }
  return joined;
}

bool Holds(const HwResource& resource, uint64_t offset, uint64_t bytes) {
  const AllocationNode* storage = resource.getStorage();
  if (!storage) return false;
  const uint64_t room = storage->description().size - resource.description().memory.offset;
  return offset <= room && bytes <= room - offset;
}

}  // namespace

std::byte* HwSurface::map(HwContext& context, MapMode mode) {
  const SurfaceDescription& surface = description();
  if (kind() != ResourceKind::Texture3D || surface.shape != hw::SurfaceShape::Flat || !getStorage())
    return mapRange(context, mode, 0, storageSize_);

  // A slice of a volume shares its tiles with its neighbours, which are mapped along.
  constexpr uint64_t kSlicesPerTile = 4;
  const uint64_t sliceBytes = surface.levels[0].sliceBytes;
  const uint64_t before = surface.slice % kSlicesPerTile * sliceBytes;
  const uint64_t size =
      std::min(kSlicesPerTile * sliceBytes, before + getStorage()->description().size - surface.memory.offset);
  return mapRange(context, mode == MapMode::Discard ? MapMode::ReadWrite : mode, -static_cast<int64_t>(before), size);
}

std::byte* HwSurface::mapInPlace(HwContext& context, uint64_t offset, uint64_t size) {
  if (mapping_ || !getStorage()) return nullptr;
  mapping_ = context.kernelContext().mapSubRange(*getStorage(), description().memory.offset + offset, size);
  return mappedAddress();
}

std::byte* HwSurface::mapRange(HwContext& context, MapMode mode, int64_t offset, uint64_t size) {
  if (mapping_ || !Holds(*this, 0, offset + size)) return nullptr;
  const bool tookKept = takeKeptStaging(context, mode, offset, size);
  stagedWrites_.clear();
  mapMode_ = mode;
  readStagingIdle_ = false;
  mappedOffset_ = offset;
  mappedSize_ = size;
  keepsMapping_ = (mode == MapMode::Staged || tookKept) && keepsStaging();
  if (tookKept) return mappedAddress();

  if (getStorage()->list == AllocationList::System) {
    // Contents that are to be discarded may still be needed by a draw that has not run.
    if (mode != MapMode::Persistent && !(mode == MapMode::Discard && unused_.load(std::memory_order_relaxed)))
      context.finishWrites();
    return mapInPlace(context, offset, size);
  }

  MappedMemory staging = context.allocateMapped({size, context.caps().surface.baseAlignment});
  if (!staging) return nullptr;
  if (mode != MapMode::Discard) {
    // Linked GPUs that take turns at the frames draw each into their own memory at the same place: the bytes come
    // from the first GPU that draws now, which holds the frame being drawn, and from its copy where each has one.
    const uint32_t gpu = FirstDrawingGpu(context);
    const DeviceMaskScope firstDrawing(context, 1u << gpu);
    refresh(context);
    context.emitCacheFlushSync(hw::sync_flags::kAfterRendering);
    CopyGpuMemory(context, description(copyOf(gpu)).memory.advanced(offset), staging.gpu(), size);
    context.finishWrites();
    readStagingIdle_ = mode == MapMode::Read;
  }
  staging_ = std::move(staging.memory);
  mapping_ = std::move(staging.mapping);
  return mappedAddress();
}

bool HwSurface::takeKeptStaging(HwContext& context, MapMode mode, int64_t offset, uint64_t size) {
  const bool holds = mode != MapMode::Discard && mode != MapMode::Persistent && keptStagingHolds(context) &&
                     kept_->offset == offset && kept_->size == size;
  std::optional<KeptStaging> kept = std::exchange(kept_, std::nullopt);
  if (!holds) return false;
  // The bytes went back by a copy out of this memory, which has to have run before the processor writes it again.
  if (mode != MapMode::Read) {
    if (context.stamps().submit == kept->submittedBefore)
      context.finishWrites();
    else
      context.flushToStamp(context.stamps().submit);
  }
  staging_ = std::move(kept->memory);
  mapping_ = std::move(kept->mapping);
  stagedStamps_ = {kept->commandStamp, kept->memoryStamp};
  return true;
}

bool HwSurface::keptStagingHolds(const HwContext& context) const {
  return kept_ && kept_->commandStamp == commandStamp() && kept_->memoryStamp == memoryOwner().commandStamp() &&
         kept_->kernelContext == context.kernelContext().serial();
}

std::optional<uint64_t> HwSurface::keptStagingStamp(const HwContext& context) const {
  return keptStagingHolds(context) ? std::optional(kept_->commandStamp) : std::nullopt;
}

void HwSurface::unmap(HwContext& context) {
  mappedStencil_ = true;
  if (mapping_ && mapMode_ != MapMode::Read && (staging_ || getStorage())) {
    // The bytes lie in the staging memory, or in place in the surface's own.
    const AllocationDescription& written = mapping_->description();
    const uint32_t handle = (staging_ ? staging_.get() : getStorage())->description().handle;
    const uint64_t offset = staging_ ? 0 : description().memory.offset + mappedOffset_;
    Pm4LogContents(handle, offset, std::span(written.cpuAddress, written.size));
  }
  // A read records nothing, so the context does not count as recording for it; what the unmapping drops still goes
  // with the context's next submission.
  if (mapMode_ == MapMode::Read) {
    context.kernelContext().takeDropsOfThisThread();
  } else {
    context.kernelContext().markActive();
  }
  // What was only read still holds unless a command named the surface meanwhile; what was written goes back whole.
  const bool keeps =
      std::exchange(keepsMapping_, false) && mapping_ && staging_ && getStorage() &&
      (mapMode_ != MapMode::Read || stagedStamps_ == std::pair(commandStamp(), memoryOwner().commandStamp()));
  if (keeps) {
    const uint64_t submittedBefore = context.stamps().submit;
    if (mapMode_ != MapMode::Read) writeBackStaging(context, *staging_);
    // After the copy back, which names the surface itself: the stamps taken down are those that it left.
    const CommandStampTakeDown takeDown;
    kept_ = KeptStaging{.memory = std::move(staging_),
                        .mapping = std::move(mapping_),
                        .offset = mappedOffset_,
                        .size = mappedSize_,
                        .commandStamp = commandStamp(),
                        .memoryStamp = memoryOwner().commandStamp(),
                        .kernelContext = context.kernelContext().serial(),
                        .submittedBefore = submittedBefore};
    return;
  }
  context.kernelContext().freeNow(std::move(mapping_));
  GpuAllocation staging = std::move(staging_);
  // A read's own staging memory took one copy, which the map waited for, and no stream of any context names it: it
  // goes back now. Dropped, it would wait for the next submission of every context that records meanwhile, and a
  // context that evicts several textures to find room would run short of the staging for the next one.
  if (std::exchange(readStagingIdle_, false) && staging) context.kernelContext().freeNow(std::move(staging));
  if (!staging || mapMode_ == MapMode::Read || !getStorage()) return;
  writeBackStaging(context, *staging);
}

void HwSurface::writeBackStaging(HwContext& context, const AllocationNode& staging) {
  // What all GPUs share goes back into each one's memory. A copy for each GPU is kept apart by the GPUs that draw it:
  // the bytes go back into the copy that they came from, unless that was the first GPU's.
  const uint32_t gpu = copyCount() > 1 ? FirstDrawingGpu(context) : 0;
  const DeviceMaskScope gpus(context, gpu == 0 ? kAllGpusMask : 1u << gpu);
  context.emitCacheFlushSync(hw::sync_flags::kAfterRendering);
  refresh(context);
  const AllocationDescription& written = staging.description();
  const hw::SurfaceAddressRef destination = description(copyOf(gpu)).memory;
  if (mapMode_ != MapMode::Staged) {
    CopyGpuMemory(context, written.address(), destination.advanced(mappedOffset_), written.size);
  } else {
    for (const hw::WrittenBytes& bytes :
         JoinedStagedWrites(std::exchange(stagedWrites_, {}), mappedOffset_, written.size))
      CopyGpuMemory(context, written.address().advanced(bytes.first), destination.advanced(mappedOffset_ + bytes.first),
                    bytes.end - bytes.first);
  }
  context.emitCacheFlushSync(hw::sync_flags::kAfterCopies);
}

uint32_t HwSurface::FirstDrawingGpu(HwContext& context) {
  const uint32_t drawing = context.deviceMask();
  return drawing != 0 ? static_cast<uint32_t>(std::countr_zero(drawing)) : 0;
}

void HwSurface::copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) {
  const uint64_t bytes = AlignDown(copy.bytes, GetSurfaceFormatInfo(description().format).bytesPerElement());
  if (!Holds(source, copy.sourceOffset, bytes) || !Holds(*this, copy.destinationOffset, bytes)) return;
  source.refresh(context);
  refresh(context);
  CopyGpuMemory(context, source.description().memory.advanced(copy.sourceOffset),
                description().memory.advanced(copy.destinationOffset), bytes, copy.flags);
}

ResourceResult HwSurface::writeRect(HwContext& context, const RectUpload& upload) {
  if (upload.width == 0 || upload.height == 0) return ResourceResult::Ok;
  const RectUpload rect = InElements(upload);
  const SurfaceDescription& surface = description();
  if (!Fits(rect, surface) || !getStorage()) return ResourceResult::Unsupported;
  const hw::SurfaceEntries& layer = context.layer().surface;
  const SurfaceLevelRecord& level = surface.levels[rect.level];

  if (level.tiling.isLinear() && rect.height == 1) {
    const uint64_t elementBytes = GetSurfaceFormatInfo(rect.format).bytesPerElement();
    const uint64_t offset = level.offset + uint64_t{rect.slice} * level.sliceBytes +
                            (uint64_t{rect.y} * level.pitch + rect.x) * elementBytes;
    if (!Holds(*this, offset, rect.width * elementBytes)) return ResourceResult::Unsupported;
    const auto piece = Stage(context, rect, rect.width, surface.memory);
    if (!piece) return ResourceResult::OutOfMemory;
    refresh(context);
    CopyGpuMemory(context, piece->gpu, surface.memory.advanced(offset), rect.width * elementBytes);
    return ResourceResult::Ok;
  }

  if (!layer.copyRect.installed()) return ResourceResult::Unsupported;
  SurfaceDescription staged{.format = upload.format, .width = upload.width, .height = upload.height};
  const hw::SurfaceLayoutRequest request{
      .format = upload.format, .usage = hw::SurfaceUsage::Staging, .width = upload.width, .height = upload.height};
  if (layer.computeSurfaceLayout(context.layerContext(), request, staged.levels).size == 0)
    return ResourceResult::NoLayout;
  const auto piece = Stage(context, rect, staged.levels[0].pitch, surface.memory);
  if (!piece) return ResourceResult::OutOfMemory;
  refresh(context);
  staged.memory = piece->gpu;
  layer.copyRect(context.layerContext(), rect.width, rect.height, {.surface = &staged},
                 {&surface, rect.slice, rect.level, rect.x, rect.y});
  return ResourceResult::Ok;
}

bool HwSurface::copyMapped(HwContext& context, PixelDirection direction, HwRect rect, std::byte* pixels) {
  hw::WrittenBytes written;
  if (!moveMapped(context, direction, rect, pixels, written)) return false;
  if (!written.empty()) {
    const std::lock_guard lock(stagedWritesLock_);
    stagedWrites_.push_back(written);
  }
  return true;
}

bool HwSurface::copyMappedInto(HwContext& context, HwRect rect, std::byte* pixels,
                               std::vector<hw::WrittenBytes>& written) {
  hw::WrittenBytes bytes;
  if (!moveMapped(context, PixelDirection::Write, rect, pixels, bytes)) return false;
  if (!bytes.empty()) written.push_back(bytes);
  return true;
}

void HwSurface::keepStagedWrites(std::vector<hw::WrittenBytes>& written) {
  if (written.empty()) return;
  const std::lock_guard lock(stagedWritesLock_);
  stagedWrites_.insert(stagedWrites_.end(), written.begin(), written.end());
  written.clear();
}

bool HwSurface::moveMapped(HwContext& context, PixelDirection direction, HwRect rect, std::byte* pixels,
                           hw::WrittenBytes& written) {
  if (!mappedAddress()) return false;
  const HwRect origin = originRect(context);
  rect.x += origin.x;
  rect.y += origin.y;
  const SurfaceLevelRecord& level = description().levels[0];
  if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || int64_t{rect.x} + rect.width > level.pitch ||
      int64_t{rect.y} + rect.height > level.height)
    return false;
  const bool staged = direction == PixelDirection::Write && mapMode_ == MapMode::Staged;
  accessMapped(context, direction, rect, pixels, staged ? &written : nullptr);
  return true;
}

void HwSurface::accessMapped(HwContext& context, PixelDirection direction, const HwRect& surfaceRect, std::byte* pixels,
                             hw::WrittenBytes* written) {
  const uint32_t caps = context.caps().surface.format(format());
  const bool colorOrdered = (caps & format_caps::kDepthNeedsCopy) && IsTextureKind(kind());
  const bool depthOrdered = (caps & format_caps::kDepthTiling) && !colorOrdered;
  const hw::FormatBlock noBlock;
  context.layer().surface.accessDepthStencilPixels(context.layerContext(),
                                                   {.direction = direction,
                                                    .surface = &description(),
                                                    .depthOrdered = depthOrdered,
                                                    .formatBlock = formatBlock_ ? &*formatBlock_ : &noBlock,
                                                    .mapped = mappedAddress() - mappedOffset_,
                                                    .pixels = pixels,
                                                    .rect = surfaceRect,
                                                    .written = written,
                                                    .leavesStencil = !mappedStencil_});
}

/// Reads the rows of `rect` that lie in a band of whole tiles, mapping no more than that band.
bool HwSurface::readBand(HwContext& context, const HwRect& rect, int32_t firstRow, int32_t endRow, std::byte* pixels) {
  const auto rowOffset = [&](int32_t row) {
    return context.layer().surface.getBlockOffset(context.layerContext(), description(), 0, 0, row);
  };
  const uint64_t offset = rowOffset(firstRow);
  if (!mapRange(context, MapMode::Read, offset, std::min(rowOffset(endRow), storageSize_) - offset)) return false;

  const int32_t top = std::max(rect.y, firstRow);
  const int32_t bottom = std::min(rect.y + rect.height, endRow);
  const size_t pixelBytes =
      IsDepthFormat(format()) ? sizeof(uint32_t) : GetSurfaceFormatInfo(format()).bytesPerElement();
  accessMapped(context, PixelDirection::Read, {rect.x, top, rect.width, bottom - top},
               pixels + pixelBytes * rect.width * (top - rect.y));
  HwSurface::unmap(context);
  return true;
}

bool HwSurface::transferRows(HwContext& context, HwRect rect, std::byte* pixels) {
  const auto tileRows =
      static_cast<int32_t>(context.layer().surface.getMacroTileHeight(context.layerContext(), description(), 0));
  if (tileRows == 0) return false;
  const HwRect origin = originRect(context);
  rect.x += origin.x;
  rect.y += origin.y;

  // Where a band is too large to be mapped, smaller ones are tried.
  const int32_t end = AlignUp(rect.y + rect.height, tileRows);
  int32_t row = AlignDown(rect.y, tileRows);
  for (int32_t bandRows = end - row; row < end;) {
    const int32_t bandEnd = std::min(row + bandRows, end);
    if (readBand(context, rect, row, bandEnd, pixels)) {
      row = bandEnd;
    } else if (bandRows <= tileRows) {
      return false;
    } else {
      bandRows = std::min(AlignUp(bandRows * 4 / 5, tileRows), bandRows - tileRows);
    }
  }
  return true;
}

}  // namespace vek::device
