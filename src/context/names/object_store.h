#pragma once

#include <atomic>
#include <vector>

#include "context/names/gl_object.h"
#include "context/names/name_table.h"

namespace vek::context {

/// The names and the living objects of one kind, and the namespaces that share them.
class ObjectStore : public RefCounted {
 public:
  explicit ObjectStore(uint32_t directLimit) : table(directLimit) {}

  /// Takes a new object in; `name` is 0 for one of the driver's own. `lock` is the group lock of the namespace that
  /// makes it.
  void link(GLObjectHeader& object, ObjectKind kind, uint32_t name, ShareGroupLock& lock);
  void deleteName(uint32_t name);
  /// Frees the object's name and storage and forgets it.
  void retire(GLObjectHeader& object, const ContextLinks& context);

  void addHolder(ObjectNamespace& names) {
    holders_.push_back(&names);
    holderCount_.store(holders_.size(), std::memory_order_release);
  }
  /// The last holder retires the objects that something outside the contexts still refers to.
  void removeHolder(ObjectNamespace& names);
  /// Read by the contexts of the group at their flushes and draws without the group's lock, while a context that joins
  /// or leaves changes the holders under it.
  size_t holderCount() const { return holderCount_.load(std::memory_order_acquire); }
  /// The holder through which the calling thread should release an object: its own, if it has one.
  ObjectNamespace& findActiveNamespace() const;

  NameTable table;

 private:
  std::vector<ObjectNamespace*> holders_;
  std::atomic<size_t> holderCount_ = 0;
  GLObjectHeader* newest_ = nullptr;
};

}  // namespace vek::context
