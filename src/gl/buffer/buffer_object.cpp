#include "gl/buffer/buffer_object.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/bits.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/meta/linear_copy.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"

namespace vek::gl {

using context::ContextLinks;
using device::CopyFlag;
using device::GpuBufferPtr;
using device::GpuHeap;
using device::GpuSurfaceRef;
using device::HwContext;
using device::MapMode;
using device::UsageClass;

namespace {

/// An empty buffer still gets storage, so that it can be mapped and bound to a stream.
constexpr uint64_t kEmptyBufferBytes = 4096;
constexpr float kBufferPriority = 0.8f;

/// What is rewritten for every draw stays in system memory, unless several GPUs would all have to read it from there.
UsageClass PlacementOf(const HwContext& hw, const GpuHeap& heap, GLenum usage) {
  if (heap.options().textureBlocks) return UsageClass::System;
  const bool rewritten = usage == GL_STREAM_DRAW || usage == GL_DYNAMIC_DRAW;
  return rewritten && hw.gpuCount() == 1 ? UsageClass::System : UsageClass::AnyVideo;
}

GpuBufferPtr Allocate(HwContext& hw, GpuHeap& heap, uint64_t size, GLenum usage) {
  if (size == 0) size = kEmptyBufferBytes;
  GpuBufferPtr storage = heap.allocate(hw, PlacementOf(hw, heap, usage), size, kBufferPriority);
  return storage ? std::move(storage) : heap.allocate(hw, UsageClass::Anywhere, size, kBufferPriority);
}

/// System memory is the one copy for all GPUs; video memory is one for each.
bool IsAddressable(const device::GpuBufferStorage& storage) { return storage.pool() == device::MemoryPool::System; }

/// Linked GPUs read the one copy in system memory alike, while the GPUs that draw now write it: each of those waits
/// until the others have read what it holds.
void WaitForOtherReaders(HwContext& hw, uint32_t writers) {
  const uint32_t readers = LowMask(hw.gpuCount());
  for (const unsigned gpu : SetBits(writers & readers)) WaitBetweenGpus(hw, 1u << gpu, readers & ~(1u << gpu));
}

/// And the GPUs that did not write wait for the new bytes before they read them.
void ShareWithOtherReaders(HwContext& hw, uint32_t writers) {
  const uint32_t others = LowMask(hw.gpuCount()) & ~writers;
  if (others != 0) WaitBetweenGpus(hw, others, writers);
}

struct BytePlace {
  device::GpuSurface& surface;
  uint64_t offset;
};

void CopyOnGpu(const ContextLinks& context, uint32_t gpuMask, BytePlace from, BytePlace to, uint64_t bytes) {
  const device::DeviceMaskScope mask(*context.hw, gpuMask);
  if (context.hw->caps().surface.memoryCopy) {
    device::CopyHwResource(*context.hw, *from.surface.resource, *to.surface.resource,
                           {from.offset, to.offset, bytes, CopyFlag::AllowDwordCopy});
  } else {
    CopyLinearRange(context, from.surface, from.offset, to.surface, to.offset, bytes);
  }
}

/// The copies that fill new storage are in this context's stream, but a context that shares the buffer may draw from
/// the storage as soon as the object lock is let go: they reach the GPU first.
void SendNewStorage(const ContextLinks& context) {
  if (context.names->isShared()) context.hw->flush();
}

}  // namespace

context::GlResult BufferObject::specify(const ContextLinks& context, GpuHeap& heap, uint64_t size, const void* data,
                                        GLenum usage) {
  discardMapping(context);
  // New contents go in place only while no other context may have recorded a draw that reads the old ones.
  const bool inPlace = data && storage_ && size == size_ && !context.hw->kernelContext().othersMayBeRecording();
  if (!inPlace) {
    GpuBufferPtr storage = Allocate(*context.hw, heap, size, usage);
    // The old contents go either way; where their room would hold the new ones, they go first, and a buffer that
    // still finds no room is left empty. A buffer asked to grow past what memory has keeps what it holds.
    if (!storage && storage_ && size <= size_) {
      releaseStorage(context);
      storage = Allocate(*context.hw, heap, size, usage);
    }
    if (!storage) return context::GlResult::OutOfMemory;
    replaceStorage(context, std::move(storage));
    inPixelHeap_ = heap.options().textureBlocks;
    size_ = size;
  }
  usage_ = usage;
  access_ = GL_READ_WRITE;
  const std::span contents(static_cast<const std::byte*>(data), data ? size : 0);
  context::GlResult written = data ? write(context, 0, contents) : context::GlResult::Ok;
  // With no room left to stage the contents on their way to video memory, they go to system memory instead, which
  // the processor writes itself.
  if (written == context::GlResult::OutOfMemory && !inPlace && !IsAddressable(*storage_)) {
    if (GpuBufferPtr system = heap.allocate(*context.hw, UsageClass::System, size, kBufferPriority)) {
      replaceStorage(context, std::move(system));
      written = write(context, 0, contents);
    }
  }
  if (data && !inPlace) SendNewStorage(context);
  return written;
}

void BufferObject::migrate(const ContextLinks& context, GpuHeap& heap) {
  // The application's pointer into a mapped buffer must stay good.
  if (!storage_ || mapPointer_ || storage_->belongsTo(heap)) return;
  GpuBufferPtr moved = Allocate(*context.hw, heap, size_, usage_);
  if (!moved) return;
  if (size_ > 0)
    CopyOnGpu(context, device::kAllGpusMask, {storage_->surface(), storage_->offset()},
              {moved->surface(), moved->offset()}, size_);
  replaceStorage(context, std::move(moved));
  inPixelHeap_ = heap.options().textureBlocks;
  noteGpuUse();
  SendNewStorage(context);
}

void BufferObject::noteGpuWrite(HwContext& hw, uint64_t offset, uint64_t bytes) {
  noteGpuUse();
  storage_->resource().noteGpuWrite(hw, storage_->offset() + offset, bytes);
}

context::GlResult BufferObject::write(const ContextLinks& context, uint64_t offset, std::span<const std::byte> bytes) {
  if (!contains(offset, bytes.size())) return context::GlResult::InvalidValue;
  if (bytes.empty()) return context::GlResult::Ok;
  if (isMapped()) return context::GlResult::InvalidOperation;
  // Storage that no GPU has seen yet holds nothing that a GPU is still to read.
  const bool shared = IsAddressable(*storage_) && context.hw->gpuCount() > 1;
  const uint32_t writers = GpusThatWrite(context, storage_->surface());
  if (shared && !fresh_) WaitForOtherReaders(*context.hw, writers);

  // The copy engine may run ahead of the draws only while none of them can be reading the storage.
  Flags<CopyFlag> flags = CopyFlag::AllowDwordCopy;
  const bool fresh = std::exchange(fresh_, false);
  if (fresh) flags.set(CopyFlag::AllowDma | CopyFlag::DrawsWaitForDma);
  noteNewData();
  // The copy needs room for a staging copy of the bytes; where memory has none left, the processor writes what it
  // reaches itself.
  const bool written = WriteGpuStorage(context, *storage_, offset, bytes, inPixelHeap_, flags) ||
                       (IsAddressable(*storage_) && !inPixelHeap_ && writeWithProcessor(context, offset, bytes, fresh));
  if (shared) ShareWithOtherReaders(*context.hw, writers);
  return written ? context::GlResult::Ok : context::GlResult::OutOfMemory;
}

context::GlResult BufferObject::read(const ContextLinks& context, uint64_t offset, std::span<std::byte> bytes) {
  if (isMapped()) return context::GlResult::InvalidOperation;
  if (!contains(offset, bytes.size())) return context::GlResult::InvalidValue;
  if (bytes.empty()) return context::GlResult::Ok;
  const BufferMapping mapping(context, *this, GL_READ_ONLY);
  if (!mapping) return context::GlResult::OutOfMemory;
  std::memcpy(bytes.data(), mapping.data() + offset, bytes.size());
  return context::GlResult::Ok;
}

std::byte* BufferObject::map(const ContextLinks& context, GLenum access) {
  std::byte* pointer = mapStorage(context, access);
  if (pointer) mappedByApplication_.store(true, std::memory_order_release);
  return pointer;
}

bool BufferObject::unmap(const ContextLinks& context) { return unmapStorage(context); }

std::byte* BufferObject::mapStorage(const ContextLinks& context, GLenum access) {
  if (!storage_ || mapPointer_) return nullptr;
  access_ = access;
  const MapMode mode = access == GL_READ_ONLY ? MapMode::Read : MapMode::ReadWrite;
  // The processor writes the one copy in system memory once every GPU has done with what it holds: the mapping waits
  // for all their work, and storage that no GPU has seen needs no wait.
  if (IsAddressable(*storage_)) {
    mapPointer_ = storage_->map(*context.hw, fresh_ ? MapMode::Persistent : mode);
  } else {
    mapPointer_ = mapThroughStaging(context, mode, 0, storage_->size());
  }
  fresh_ = false;
  return mapPointer_;
}

std::byte* BufferObject::mapStorageForReading(const ContextLinks& context, uint64_t offset, uint64_t bytes) {
  if (!storage_ || mapPointer_) return nullptr;
  access_ = GL_READ_ONLY;
  if (IsAddressable(*storage_)) {
    mapPointer_ = storage_->map(*context.hw, fresh_ ? MapMode::Persistent : MapMode::Read);
    fresh_ = false;
    return mapPointer_ ? mapPointer_ + offset : nullptr;
  }
  // The copy covers whole words, which every copy on the GPU can move.
  constexpr uint64_t kWord = 4;
  const uint64_t start = offset / kWord * kWord;
  const uint64_t end = std::min<uint64_t>(storage_->size(), (offset + bytes + kWord - 1) / kWord * kWord);
  mapPointer_ = mapThroughStaging(context, MapMode::Read, start, end - start);
  fresh_ = false;
  return mapPointer_ ? mapPointer_ + (offset - start) : nullptr;
}

std::byte* BufferObject::mapThroughStaging(const ContextLinks& context, MapMode mode, uint32_t offset, uint32_t bytes) {
  const GpuSurfaceRef staging = device::AllocGpuSurfaceWithRetry(
      *context.hw, {.format = SurfaceFormat::Luminance8, .width = bytes, .kind = device::ResourceKind::Buffer});
  if (!staging) return mapThroughProcessMemory(context, offset, bytes);
  if (!fresh_)
    CopyOnGpu(context, device::kFirstGpuMask, {storage_->surface(), storage_->offset() + offset}, {*staging, 0}, bytes);
  std::byte* pointer = staging->resource->map(*context.hw, fresh_ ? MapMode::Persistent : mode);
  if (pointer) staging_ = staging;
  return pointer;
}

std::byte* BufferObject::mapThroughProcessMemory(const ContextLinks& context, uint32_t offset, uint32_t bytes) {
  // With no room for a staging copy of them all, the bytes move through the context's staging buffers a piece at a
  // time, in and at the unmapping out again, and the application's pointer is into memory of the process's own.
  if (!context.hw->caps().surface.memoryCopy || !Meta(context).staging().reserve()) return nullptr;
  std::unique_ptr<std::byte[]> copy(new (std::nothrow) std::byte[bytes]);
  if (!copy) return nullptr;
  if (!fresh_) {
    // Linked GPUs each hold the same bytes; the first one's are read, as a staged mapping reads them.
    const device::DeviceMaskScope first(*context.hw, device::kFirstGpuMask);
    if (!ReadInChunks(context, storage_->resource(), storage_->offset() + offset, {copy.get(), bytes})) return nullptr;
  }
  processCopy_ = std::move(copy);
  return processCopy_.get();
}

bool BufferObject::writeWithProcessor(const ContextLinks& context, uint64_t offset, std::span<const std::byte> bytes,
                                      bool fresh) {
  // Storage that no GPU has seen needs no wait; any other waits for the GPU's work, the copies just queued included.
  std::byte* const pointer = storage_->map(*context.hw, fresh ? MapMode::Persistent : MapMode::ReadWrite);
  if (!pointer) return false;
  std::memcpy(pointer + offset, bytes.data(), bytes.size());
  storage_->unmap(*context.hw);
  return true;
}

bool BufferObject::unmapStorage(const ContextLinks& context) {
  const GpuSurfaceRef staging = staging_;
  const bool staged = staging || processCopy_;
  const bool written = mapPointer_ && access_ != GL_READ_ONLY;
  if (written) noteNewData();
  const bool reached = !written || !processCopy_ ||
                       WriteGpuStorage(context, *storage_, 0, {processCopy_.get(), storage_->size()}, inPixelHeap_);
  discardMapping(context);
  if (!written || !staged) return true;
  if (staging)
    CopyOnGpu(context, device::kAllGpusMask, {*staging, 0}, {storage_->surface(), storage_->offset()},
              storage_->size());
  // Other contexts may use the buffer as soon as the call returns.
  context.hw->finish();
  return reached;
}

void BufferObject::discardMapping(const ContextLinks& context) {
  mappedByApplication_.store(false, std::memory_order_release);
  if (!std::exchange(mapPointer_, nullptr)) return;
  if (const GpuSurfaceRef staging = std::move(staging_)) {
    staging->resource->unmap(*context.hw);
  } else if (!std::exchange(processCopy_, nullptr)) {
    storage_->unmap(*context.hw);
  }
}

void BufferObject::replaceStorage(const ContextLinks& context, GpuBufferPtr storage) {
  // A context that draws from the buffer either finds the new generation, and then the new storage under the object
  // lock, or it has marked itself recording before the retirement looks, and the old storage waits for its stream.
  noteNewData();
  device::RetireGpuBuffer(*context.hw, std::exchange(storage_, std::move(storage)));
  fresh_ = true;
}

void BufferObject::releaseStorage(const ContextLinks& context) {
  discardMapping(context);
  replaceStorage(context, nullptr);
  size_ = 0;
}

BufferMapping::BufferMapping(const ContextLinks& context, BufferObject& buffer, GLenum access)
    : context_(context),
      buffer_(&buffer),
      applicationAccess_(buffer.access()),
      data_(buffer.mapStorage(context, access)),
      size_(buffer.size()) {}

BufferMapping::BufferMapping(const ContextLinks& context, BufferObject& buffer, uint64_t offset, uint64_t bytes)
    : context_(context),
      buffer_(&buffer),
      applicationAccess_(buffer.access()),
      data_(buffer.mapStorageForReading(context, offset, bytes)),
      size_(bytes) {}

BufferMapping::~BufferMapping() {
  if (data_) buffer_->unmapStorage(context_);
  buffer_->access_ = applicationAccess_;
}

}  // namespace vek::gl
