/*
 * Keeps what a context has bound to its buffer targets, and the GPU heaps that buffer storage is
 * cut from. Heaps are counted by reference: contexts that share buffers hold the same set, and the
 * last to let go empties it. Binding may move a buffer's storage to the heap that suits its new
 * target.
 */
#include "gl/buffer/buffer_back_end.h"

#include "config/settings.h"
#include "context/context_links.h"
#include "context/names/object_lock.h"
#include "device/hw_context.h"
#include "gl/back_end_context.h"
#include "gl/flush.h"

namespace vek::gl {

using device::GpuHeap;

namespace {

constexpr uint32_t kHeapBlockBytes = 2 << 20;

}  // namespace

void BufferBackEnd::create() {
  device::HwDevice& device = links_.hw->device();
  heaps_ = MakeRef<Heaps>();
  heaps_->vertices = std::make_unique<GpuHeap>(device, device::GpuHeapOptions{.blockSize = kHeapBlockBytes});
  if (!device.caps.surface.memoryCopy || config::CurrentSettings.SeparatePixelBufferHeap) {
    heaps_->pixels =
        std::make_unique<GpuHeap>(device, device::GpuHeapOptions{.blockSize = kHeapBlockBytes, .textureBlocks = true});
  }
}

void BufferBackEnd::destroy() {
  bindings_.fill(nullptr);
  releaseHeaps();
}

void BufferBackEnd::shareHeaps(const BufferBackEnd& source) {
  releaseHeaps();
  heaps_ = source.heaps_;
}

void BufferBackEnd::releaseHeaps() {
  const Ref<Heaps> heaps = std::move(heaps_);
  // Another context still uses these heaps, so only this context's reference goes.
  if (!heaps || heaps->refCount() > 1) return;
  for (GpuHeap* heap : {heaps->vertices.get(), heaps->pixels.get()}) {
    if (heap) heap->empty(*links_.hw);
  }
}

void BufferBackEnd::bind(BufferTarget target, BufferObject* buffer) {
  bindings_[static_cast<size_t>(target)] = buffer;
  // Without a separate pixel heap there is just one place for storage, and binding moves nothing.
  if (!buffer || !hasPixelHeap() || !buffer->storage() || buffer->storage()->belongsTo(heapFor(target))) return;
  // Pending draws still name the old storage, and must be in the stream before it is retired.
  FlushPendingWork(*links_.driver);
  // The lock keeps sharing contexts from using the storage while migrate replaces it.
  const context::NamespaceSection section(*links_.names);
  buffer->migrate(links_, heapFor(target));
}

GpuHeap& BufferBackEnd::heapFor(BufferTarget target) const {
  const bool forPixels = target == BufferTarget::PixelPack || target == BufferTarget::PixelUnpack;
  return forPixels && hasPixelHeap() ? *heaps_->pixels : *heaps_->vertices;
}

BufferObject* BoundBuffer(const context::ContextLinks& context, BufferTarget target) {
  return context.backEnd->buffers->bound(target);
}

}  // namespace vek::gl
