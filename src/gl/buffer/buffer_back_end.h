#pragma once

#include <array>

#include "gl/buffer/buffer_object.h"
#include "gl/state/groups/buffer_binding_group.h"

namespace vek::gl {

/// A context's buffer bindings, and the heaps that its share group's buffers are cut from.
struct BufferBackEnd {
  explicit BufferBackEnd(const context::ContextLinks& links) : links_(links) {}
  void create();
  void destroy();
  /// The context has joined the share group of `source`.
  void shareHeaps(const BufferBackEnd& source);

  /// Null when nothing is bound.
  BufferObject* bound(BufferTarget target) const { return bindings_[static_cast<size_t>(target)].get(); }
  /// Changes the object that the target stands for, but not the name that the application can query.
  void bind(BufferTarget target, BufferObject* buffer);

  /// Where storage for this target comes from.
  device::GpuHeap& heapFor(BufferTarget target) const;
  /// Whether pixel data cannot share the vertices' kind of memory, so that a buffer moves when its role changes.
  bool hasPixelHeap() const { return heaps_->pixels != nullptr; }

 private:
  struct Heaps : RefCounted {
    std::unique_ptr<device::GpuHeap> vertices;
    std::unique_ptr<device::GpuHeap> pixels;
  };

  void releaseHeaps();

  const context::ContextLinks& links_;
  Ref<Heaps> heaps_;
  std::array<context::ObjectRef<BufferObject>, kBufferTargetCount> bindings_;
};

/// The buffer bound to a target of the context, or null.
BufferObject* BoundBuffer(const context::ContextLinks& context, BufferTarget target);

}  // namespace vek::gl
