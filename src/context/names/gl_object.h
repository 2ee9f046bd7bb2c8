#pragma once

#include <atomic>
#include <cstdint>

#include "base/ref.h"
#include "context/fwd.h"
#include "context/names/object_lock.h"

namespace vek::context {

class ObjectStore;

enum class ObjectKind : uint8_t {
  Texture,
  Buffer,
  Renderbuffer,
  Framebuffer,
  DisplayList,
  BufferRegion,
  ArbProgram,
  GlslProgram,
  /// Takes its names from the same table as `GlslProgram`.
  GlslShader,
  VekFragmentShader,
  ExtVertexShader,
};
inline constexpr size_t kObjectKindCount = static_cast<size_t>(ObjectKind::ExtVertexShader) + 1;

/// The base of every object that contexts can share. Its name holds one reference and each `ObjectRef` another, so
/// deleting the name of an object that is still bound leaves it alive until the last binding goes.
///
/// Objects are made by `ObjectNamespace`. A class of one kind says so with `static constexpr ObjectKind kKind`.
class GLObjectHeader {
 public:
  GLObjectHeader(const GLObjectHeader&) = delete;
  GLObjectHeader& operator=(const GLObjectHeader&) = delete;

  ObjectKind kind() const { return kind_; }
  /// 0 for the driver's own objects, and once the name has been freed.
  uint32_t name() const { return name_; }
  bool isDeleted() const { return deleted_; }

  /// Drops the name's reference but keeps the name until the object dies, as GLSL objects do. The object may be gone
  /// on return.
  void markDeleted();

  /// Stands for the lock of the share group that sees the object, for a thread of another group that must reach into
  /// it; null for an object that was never given to a namespace.
  ShareGroupLock* groupLock() const { return groupLock_.get(); }

  void addRef() { references_.fetch_add(1, std::memory_order_relaxed); }
  void release();
  uint32_t refCount() const { return references_.load(std::memory_order_relaxed); }

 protected:
  GLObjectHeader() = default;
  virtual ~GLObjectHeader() = default;

  /// Gives back what the object holds on the device. Called once, inside a namespace section, with a living context of
  /// the share group; that need not be the one that made the object, so an object must keep no pointer to a context.
  virtual void releaseStorage(const ContextLinks&) {}
  /// For objects that do not come from `new`.
  virtual void dispose() { delete this; }

 private:
  friend class ObjectStore;

  std::atomic<uint32_t> references_ = 0;
  uint32_t name_ = 0;
  ObjectKind kind_ = ObjectKind::Texture;
  bool deleted_ = false;
  bool nameHoldsReference_ = false;
  /// Null once the object has outlived every context that could see it.
  ObjectStore* store_ = nullptr;
  Ref<ShareGroupLock> groupLock_;
  GLObjectHeader* previous_ = nullptr;
  GLObjectHeader* next_ = nullptr;
};

/// A binding of a shared object; null when nothing is bound. It may be dropped outside a namespace section.
template <class T>
using ObjectRef = Ref<T>;

}  // namespace vek::context
