#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/scope.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/device_properties.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/texture_transfer.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_object.h"
#include "platform/memory.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurface;
using device::GpuSurfaceRef;
using device::HwContext;
using device::ResourceKind;
using shader::TextureTarget;

namespace {

constexpr float kResidencyPriority = 0.8f;

ResourceKind KindOf(TextureTarget target) {
  constexpr ResourceKind kKinds[] = {ResourceKind::Texture1D, ResourceKind::Texture2D, ResourceKind::Texture2D,
                                     ResourceKind::Texture3D, ResourceKind::TextureCube};
  return kKinds[ToUnderlying(target)];
}

ImageExtent ExtentOf(const GpuSurface& storage, TextureTarget target) {
  return {static_cast<int32_t>(storage.width), static_cast<int32_t>(storage.height),
          target == TextureTarget::Texture3D ? static_cast<int32_t>(storage.depth) : 1};
}

bool HasMemoryToSpare() {
  static const bool plenty =
      platform::QuerySystemMemory().value_or(platform::SystemMemory{}).totalPhysical > uint64_t{2} << 30;
  return plenty;
}

/// A slice of the system copy, stretched by the GPU as it draws it. Blocks are decoded, resampled through 8-bit RGBA
/// and encoded again by the processor.
bool UploadStretched(const ContextLinks& context, const LevelRecord& record, int32_t slice, TexelRect rect,
                     GpuSurface& view) {
  const ImageExtent from = {record.extent.width, record.extent.height};
  if (!IsCompressed(record.format))
    return UploadScaledImageRect(context, view, from, rect, record.addressOf(rect.x, rect.y, slice), record.rowPitch());

  const PixelPathState plain;
  const ImageExtent to = {static_cast<int32_t>(view.width), static_cast<int32_t>(view.height)};
  const auto rgba = DecodeTexImage(record.format, from, record.addressOf(0, 0, slice));

  const TexelRect scaledRect = ScaleRect(rect, from, to, kBlockSide);
  const auto scaled = rgba ? ScaleImage(rgba->pixels, from, to, scaledRect, ScaleFilter::Bilinear) : std::nullopt;
  const auto stored =
      scaled ? ConvertTexImage(plain, PixelUse::Plain, scaled->extent, {scaled->pixels}, record.format) : std::nullopt;
  return stored && UploadImageRect(context, view, scaledRect, stored->pixels,
                                   LevelImageSize(record.format, {scaledRect.width}).value());
}

}  // namespace

GpuSurfaceRef GetStorageLevelView(HwContext& hw, GpuSurface& storage, int level, int layer) {
  const GpuSurfaceRef levelView = device::CreateGpuSurfaceView(hw, storage, device::ViewMode::Level, level);
  return levelView ? device::CreateGpuSurfaceView(hw, *levelView, device::ViewMode::Slice, layer) : nullptr;
}

ImageExtent TextureObject::storedExtent(const LevelRecord& record) const {
  if (!stretched_) return record.extent;
  const auto stretch = [](int32_t side) { return static_cast<int32_t>(std::bit_ceil<uint32_t>(side)); };
  return {stretch(record.extent.width), stretch(record.extent.height), stretch(record.extent.depth)};
}

/// Whether the storage has a place of the image's size and format.
bool TextureObject::holds(const GpuSurface* storage, ImageIndex index) const {
  const LevelRecord& record = level(index);
  if (!storage || !record.isDefined() || record.border != 0 ||
      static_cast<uint32_t>(index.level) >= storage->levelCount)
    return false;
  if (storage->format != Describe(record.format).surface) return false;
  // A stretched chain follows its base, whatever the other levels would round up to.
  if (stretched_ && index.level > baseLevel()) return holds(storage, {0, baseLevel()});
  return Minified(ExtentOf(*storage, target_), index.level) == storedExtent(record);
}

/// The storage starts at level 0 even when the base level is higher, so its size may have to be made up.
device::GpuSurfaceDesc TextureObject::describeStorage(HwContext& hw, ImageIndex anchor, bool mipmapped) const {
  constexpr uint64_t kLittleVideoMemory = 32 << 20;
  const LevelRecord& record = level(anchor);
  const ImageExtent wanted = storedExtent(record);
  ImageExtent extent = storedExtent(level({anchor.face, 0}));
  if (extent.empty() || Minified(extent, anchor.level) != wanted) {
    const int dimensions = DimensionsOf(target_);
    extent = {wanted.width << anchor.level, dimensions > 1 ? wanted.height << anchor.level : 1,
              dimensions > 2 ? wanted.depth << anchor.level : 1};
  }
  return {.format = Describe(record.format).surface,
          .width = static_cast<uint32_t>(extent.width),
          .height = static_cast<uint32_t>(extent.height),
          .depth = static_cast<uint32_t>(extent.depth),
          .kind = KindOf(target_),
          .usage = device::QueryDeviceProperty(hw, device::DeviceProperty::VideoMemoryBytes) > kLittleVideoMemory
                       ? device::UsageClass::Anywhere
                       : device::UsageClass::AnyVideo,
          .tileMode = device::TileMode::Tiled,
          .mipmapped = mipmapped || anchor.level > 0};
}

/// Makes a storage that has a place for `anchor`, and moves every image into it that fits.
bool TextureObject::validateStorage(const ContextLinks& context, ImageIndex anchor, bool needsMipmaps) {
  const bool lacksLevels =
      storage_ && needsMipmaps && storage_->levelCount == 1 && ExtentOf(*storage_, target_) != ImageExtent{1, 1, 1};
  const bool replaced = !holds(storage_.get(), anchor) || lacksLevels;
  // Images that only the old storage holds are copied across by this context's stream.
  bool carried = false;
  if (replaced)
    forEachLevel([&](ImageIndex, LevelRecord& record) { carried |= record.resident && record.texels.empty(); });
  if (replaced && !replaceStorage(context, anchor, needsMipmaps)) return false;

  // Uploads take memory of their own, for which this texture must not be the one to go.
  const ScopedValue pinned(bindCount_, bindCount_ + 1);
  bool uploaded = true, wrote = replaced, owes = false;
  forEachLevel([&](ImageIndex index, LevelRecord& record) {
    const bool changed = !record.texels.empty() && (!record.resident || !record.pending.empty());
    if (!holds(storage_.get(), index)) {
      owes |= changed;
      return;
    }
    wrote |= changed;
    uploaded &= uploadLevel(context, index);
  });
  if (context.hw->device().sharedHeap().hasEvicted()) storage_->markUsed();
  if (replaced && attachCount_ != 0) Framebuffers(context).refreshAttachmentsOf(*this);
  const bool flushedBefore = owedSince_ != 0 && owedSince_ <= context.state->flushedContents;
  if (uploaded && !owes) owedSince_ = 0;
  // The copies are in this context's stream, but the texture says that the storage holds its images: a context that
  // shares it may draw with it as soon as the object lock is let go, so they must reach the GPU first. So must images
  // that the application flushed before this context put them in its stream, or that the old storage held: another
  // thread may make a context share this one's objects at any moment, and use them before this context flushes again.
  if (wrote && (context.names->isShared() || flushedBefore || carried)) context.hw->flush();
  return uploaded;
}

bool TextureObject::replaceStorage(const ContextLinks& context, ImageIndex anchor, bool mipmapped) {
  HwContext& hw = *context.hw;
  const ScopedValue pinned(bindCount_, bindCount_ + 1);
  const device::GpuSurfaceDesc desc = describeStorage(hw, anchor, mipmapped);
  if (level(anchor).border != 0 || std::max({desc.width, desc.height, desc.depth}) > hw.caps().texture.maxWidth)
    return false;
  const Ref<device::EvictableGpuSurface> fresh = device::AllocGpuSurfaceWithRetry(hw, desc, this, kResidencyPriority);
  if (!fresh) return false;

  if (depthRenderCount_ != 0) storeDepthTargets(context);
  bool saved = true;
  forEachLevel([&](ImageIndex index, LevelRecord&) { saved = saved && carryOver(context, index, *fresh); });
  if (!saved) return false;

  forEachLevel([](ImageIndex, LevelRecord& record) { record.resident &= record.texels.empty(); });
  dropStorage();
  storage_ = fresh;
  return true;
}

/// Saves an image that only the old storage has: into the new one, or else into a system copy. The GPUs that draw now
/// copy it, and their copy goes on to the other GPUs' copies of the new storage, which hold nothing yet.
bool TextureObject::carryOver(const ContextLinks& context, ImageIndex index, GpuSurface& newStorage) {
  LevelRecord& record = changeLevel(index);
  if (!record.resident || !record.texels.empty()) return true;

  const hw::HwRect whole{0, 0, record.extent.width, record.extent.height};
  bool copied = holds(&newStorage, index);
  for (int32_t slice = 0; copied && slice < record.extent.depth; ++slice) {
    const GpuSurfaceRef from = GetStorageLevelView(*context.hw, *storage_, index.level, index.face + slice);
    const GpuSurfaceRef to = GetStorageLevelView(*context.hw, newStorage, index.level, index.face + slice);
    copied = from && to && CopySurfaceRect(context, *from, {0, 0, whole.width, whole.height}, *to, 0, 0) &&
             (IsDepthFormat(to->format) ? SyncDepthToGpus(context, TargetSurfaces{to}, whole, Meta(context).gpuMask)
                                        : ShareWithOtherGpus(context, to, whole));
  }
  return copied || readStorage(*context.hw, index, record.texels);
}

void TextureObject::dropStorage() {
  if (!storage_) return;
  if (!renderedImage_) sampler_.reset();
  storage_->forgetEvictor();
  storage_.reset();
  if (state_ == State::Ready) state_ = State::Complete;
}

/// From the system copy.
bool TextureObject::upload(const ContextLinks& context, ImageIndex index, const TexelBox& box) {
  const LevelRecord& record = level(index);
  const int32_t layers = Minified(ExtentOf(*storage_, target_), index.level).depth;
  for (int32_t layer = 0; layer < layers; ++layer) {
    // A stretched volume's layer holds the slice under its centre, where a coordinate that lands in it samples.
    const int32_t slice = (2 * layer + 1) * record.extent.depth / (2 * layers);
    if (slice < box.z || slice >= box.z + box.extent.depth) continue;
    const GpuSurfaceRef view = GetStorageLevelView(*context.hw, *storage_, index.level, index.face + layer);
    if (!view) return false;
    const bool written = stretched_ ? UploadStretched(context, record, slice, box.rect(), *view)
                                    : UploadImageRect(context, *view, box.rect(), record.addressOf(box.x, box.y, slice),
                                                      record.rowPitch());
    if (!written) return false;
  }
  return true;
}

/// Compressed and stretched images keep their system copy: the storage could not give it back.
bool TextureObject::uploadLevel(const ContextLinks& context, ImageIndex index) {
  LevelRecord& record = changeLevel(index);
  const bool needsCopy = IsCompressed(record.format) || stretched_;
  if (record.texels.empty() && needsCopy && !record.texels.allocateZeroed(record.size())) return false;

  const TexelRect rect = record.pending;
  const TexelBox box =
      record.resident ? TexelBox{rect.x, rect.y, 0, {rect.width, rect.height}} : TexelBox{.extent = record.extent};
  if (!record.texels.empty() && !box.extent.empty() && !upload(context, index, box)) return false;

  record.resident = true;
  record.pending = {};
  if (!needsCopy && (!keepsCopies_ || attachCount_ != 0)) record.texels.reset();
  return true;
}

bool TextureObject::updateLevel(const ContextLinks& context, ImageIndex index, const TexelBox& box,
                                const uint8_t* packed) {
  const uint64_t from = contentStamp_;
  LevelRecord& record = changeLevel(index);
  if (depthRenderCount_ != 0) storeDepthTargets(context);
  renewContentStamp();

  if (record.resident && record.texels.empty()) {
    const size_t rowBytes = LevelImageSize(record.format, {box.extent.width}).value();
    for (int32_t slice = 0; slice < box.extent.depth; ++slice, packed += rowBytes * box.extent.height) {
      const GpuSurfaceRef view = GetStorageLevelView(*context.hw, *storage_, index.level, index.face + box.z + slice);
      if (!view || !UploadImageRect(context, *view, box.rect(), packed, rowBytes)) return false;
    }
  } else {
    if (record.texels.empty() && !record.texels.allocateZeroed(record.size())) return false;
    record.store(box, packed);
    noteSystemCopyChange(context, index, box);
  }
  finishGpuWrite(context, index);
  noteRegionChange(from, index, box);
  return true;
}

bool TextureObject::takesConvertedRows(ImageIndex index, const TexelBox& box) const {
  const LevelRecord& record = level(index);
  return !box.extent.empty() && box.extent.depth == 1 && !IsCompressed(record.format) &&
         !(record.resident && record.texels.empty());
}

bool TextureObject::convertIntoLevel(const ContextLinks& context, ImageIndex index, const TexelBox& box,
                                     const PixelPathState& state, PixelUse use, const SourceImage& source) {
  const uint64_t from = contentStamp_;
  LevelRecord& record = changeLevel(index);
  if (depthRenderCount_ != 0) storeDepthTargets(context);
  renewContentStamp();
  if (record.texels.empty() && !record.texels.allocateZeroed(record.size())) return false;
  const PixelFormat stored = Describe(record.format).pixels;
  const auto pitch = static_cast<int32_t>(record.rowPitch() / stored.bytesPerPixel());
  const DestinationImage rows = {record.addressOf(box.x, box.y, box.z), stored, PitchedStore(pitch)};
  if (!ConvertImage(state, use, box.extent, source, rows)) return false;
  noteSystemCopyChange(context, index, box);
  finishGpuWrite(context, index);
  noteRegionChange(from, index, box);
  return true;
}

/// A write counts only where it changed its box alone: depth images drawn into, mipmaps made from the base level and
/// images that a framebuffer may draw into change more, or unseen.
void TextureObject::noteRegionChange(uint64_t from, ImageIndex index, const TexelBox& box) {
  constexpr size_t kKeptChanges = 32;
  const bool alone = depthRenderCount_ == 0 && renderCount_ == 0 && !renderedImage_ &&
                     !(index.level == baseLevel() && parameters_.generateMipmap);
  if (!alone) return regionChanges_.clear();
  if (regionChanges_.empty() || regionsTo_ != from) regionChanges_.clear();
  if (regionChanges_.size() == kKeptChanges) regionChanges_.erase(regionChanges_.begin());
  regionChanges_.push_back({from, index, box});
  regionsTo_ = contentStamp_;
}

std::span<const RegionChange> TextureObject::changesSince(uint64_t stamp) const {
  if (regionChanges_.empty() || regionsTo_ != contentStamp_ || renderCount_ != 0 || renderedImage_) return {};
  const auto first = std::ranges::find(regionChanges_, stamp, &RegionChange::from);
  return {first, regionChanges_.end()};
}

std::optional<ConvertedImage> TextureObject::readRegion(const ContextLinks& context, ImageIndex index,
                                                        const TexelBox& box) {
  const LevelRecord& record = level(index);
  const PixelFormat stored = Describe(record.format).pixels;
  if (!record.isDefined() || IsCompressed(record.format) || stored.bitsPerPixel() % 8 != 0 || box.extent.empty())
    return std::nullopt;
  const size_t rowBytes = size_t{stored.bytesPerPixel()} * box.extent.width;
  const auto rows = static_cast<size_t>(box.extent.height);
  ConvertedImage image{record.format, box.extent};
  if (!image.storage.allocateZeroed(CheckedSize(rowBytes) * rows * static_cast<size_t>(box.extent.depth)))
    return std::nullopt;
  uint8_t* const into = image.storage.data();
  image.pixels = into;
  if (!record.texels.empty()) {
    for (int32_t slice = 0; slice < box.extent.depth; ++slice)
      for (int32_t row = 0; row < box.extent.height; ++row)
        std::memcpy(into + (slice * rows + row) * rowBytes, record.addressOf(box.x, box.y + row, box.z + slice),
                    rowBytes);
    return image;
  }
  if (!record.resident) return image;
  if (depthRenderCount_ != 0) storeDepthTargets(context);
  for (int32_t slice = 0; slice < box.extent.depth; ++slice) {
    GpuSurface* const sampled = sampledSurface();
    const GpuSurfaceRef view =
        sampled ? GetStorageLevelView(*context.hw, *sampled, index.level, index.face + box.z + slice) : nullptr;
    if (!view) return std::nullopt;
    const device::ResourceMapping mapping(*context.hw, *view->resource, device::MapMode::Read);
    if (!mapping || !view->resource->copyMapped(*context.hw, hw::PixelDirection::Read,
                                                {box.x, box.y, box.extent.width, box.extent.height},
                                                reinterpret_cast<std::byte*>(into + slice * rows * rowBytes)))
      return std::nullopt;
  }
  return image;
}

/// Changes of a resident image gather into one upload at the next draw, unless contexts share the texture: one that
/// keeps it bound samples the storage with the sampler that it was given, and prepares nothing until it binds the
/// texture again, so the change goes into the storage now, as a write into a storage-only image does.
void TextureObject::noteSystemCopyChange(const ContextLinks& context, ImageIndex index, const TexelBox& box) {
  LevelRecord& record = changeLevel(index);
  const bool gathers = !context.names->isShared() && record.extent.depth == 1;
  const bool deferred = !record.resident || (gathers && record.mergePending(box.rect()));
  if (!deferred && !upload(context, index, box)) record.resident = false;
  noteNewContents(State::Complete);
}

GpuSurfaceRef TextureObject::beginGpuWrite(const ContextLinks& context, ImageIndex index, int layer) {
  const ImageIndex base = {index.face, baseLevel()};
  const ImageIndex anchor = baseImage().isDefined()   ? ImageIndex{0, baseLevel()}
                            : level(base).isDefined() ? base
                                                      : index;
  LevelRecord& record = changeLevel(index);
  if (stretched_ || !record.isDefined() || IsCompressed(record.format)) return nullptr;
  if (!validateStorage(context, anchor, index.level > 0 || parameters_.generateMipmap) || !holds(storage_.get(), index))
    return nullptr;

  record.texels.reset();
  renewContentStamp();
  return GetStorageLevelView(*context.hw, *storage_, index.level, index.face + layer);
}

/// The writes are in this context's stream, but the texture's new stamp says that the storage holds them: a context
/// that shares the texture may read the storage, and keep what it read under that stamp, as soon as the object lock is
/// let go, so they reach the GPU first.
void TextureObject::finishGpuWrite(const ContextLinks& context, ImageIndex index) {
  renewContentStamp();
  changeLevel(index).depthTargetIsStale = true;
  if (depthRenderCount_ != 0) loadDepthTargets(context);
  followBaseImage(context, index);
  if (context.names->isShared()) context.hw->flushIfWritten();
}

bool TextureObject::readStorage(HwContext& hw, ImageIndex index, ByteBuffer& texels, const RowSharing& sharing) {
  const LevelRecord& record = level(index);
  ByteBuffer read;
  if (!read.allocate(record.size())) return false;
  const size_t sliceBytes = record.size() / record.extent.depth;
  const size_t rowBytes = sliceBytes / std::max(record.extent.height, 1);
  for (int32_t slice = 0; slice < record.extent.depth; ++slice) {
    GpuSurface* const sampled = sampledSurface();
    const GpuSurfaceRef view = sampled ? GetStorageLevelView(hw, *sampled, index.level, index.face + slice) : nullptr;
    if (!view) return false;
    const device::ResourceMapping mapping(hw, *view->resource, device::MapMode::Read);
    if (!mapping) return false;
    auto* rows = reinterpret_cast<std::byte*>(read.data()) + slice * sliceBytes;
    const auto copyRows = [&](int32_t first, int32_t end) {
      return view->resource->copyMapped(hw, hw::PixelDirection::Read, {0, first, record.extent.width, end - first},
                                        rows + first * rowBytes);
    };
    // Rows of blocks do not map one to one onto rows of texels, so a compressed image is read whole.
    if (!sharing || record.extent.height <= 1 || IsCompressed(record.format)) {
      if (!copyRows(0, record.extent.height)) return false;
      continue;
    }
    // The mapping stays on this thread; the pieces only copy out of it.
    std::atomic<bool> copied = true;
    sharing(record.extent.height, [&](int32_t first, int32_t end) {
      if (!copyRows(first, end)) copied.store(false, std::memory_order_relaxed);
    });
    if (!copied.load()) return false;
  }
  texels = std::move(read);
  return true;
}

std::optional<ConvertedImage> TextureObject::readLevel(const ContextLinks& context, ImageIndex index,
                                                       const RowSharing& sharing) {
  const LevelRecord& record = level(index);
  ConvertedImage image{record.format, record.extent, record.texels.data()};
  if (image.pixels) return image;

  if (depthRenderCount_ != 0) storeDepthTargets(context);
  const bool read = record.resident ? readStorage(*context.hw, index, image.storage, sharing)
                                    : image.storage.allocateZeroed(record.size());
  image.pixels = image.storage.data();
  return read ? std::optional(std::move(image)) : std::nullopt;
}

/// Gives up the storage, unless one of its images cannot be saved.
bool TextureObject::moveOutOfStorage(HwContext& hw) {
  const ScopedValue pinned(bindCount_, bindCount_ + 1);
  bool saved = true;
  forEachLevel([&](ImageIndex index, LevelRecord& record) {
    if (saved && record.resident && record.texels.empty()) saved = readStorage(hw, index, record.texels);
  });
  if (!saved) return false;
  forEachLevel([](ImageIndex, LevelRecord& record) { record.resident = false; });
  dropStorage();
  return true;
}

// A context of another share group may be the one that runs short of memory. Its thread does not wait for this
// texture's group, whose threads may be waiting for the memory lists that it holds: a texture in use is not evicted.
uint64_t TextureObject::evict(HwContext& hw) {
  const context::NamespaceSection section(groupLock(), std::try_to_lock);
  if (!section.entered() || !storage_ || bindCount_ != 0 || attachCount_ != 0) return 0;
  const uint64_t bytes = storage_->resource->storageSize();
  if (!moveOutOfStorage(hw)) return 0;
  keepsCopies_ = HasMemoryToSpare();
  return bytes;
}

void TextureObject::releaseStorage(const ContextLinks& context) {
  setRenderedImage(context, nullptr);
  dropStorage();
  sampler_.reset();
  levels_ = {};
  renewContentStamp();
}

}  // namespace vek::gl
