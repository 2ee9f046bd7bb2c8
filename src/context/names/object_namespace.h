#pragma once

#include <array>
#include <span>
#include <vector>

#include "context/names/gl_object.h"
#include "context/names/object_lock.h"
#include "context/names/object_store.h"

namespace vek::context {

/// A context's view of the names and objects that it may share with others. Hold a `NamespaceSection` around every use,
/// and for as long as a pointer that was looked up is used without an `ObjectRef`.
class ObjectNamespace {
 public:
  explicit ObjectNamespace(const ContextLinks& links);
  ObjectNamespace(const ObjectNamespace&) = delete;
  ObjectNamespace& operator=(const ObjectNamespace&) = delete;
  ~ObjectNamespace();

  const ContextLinks& links() const { return links_; }
  /// The lock of the share group, which sections of this namespace take once contexts run on several threads.
  ShareGroupLock& groupLock() const { return groupLock_->current(); }
  /// The lock that the namespace began with, which stands for its group's lock since.
  ShareGroupLock& ownGroupLock() const { return *groupLock_; }

  /// Null for a name without an object, and for a GLSL name of the other GLSL kind.
  template <class T = GLObjectHeader>
  T* lookup(ObjectKind kind, uint32_t name) const {
    GLObjectHeader* object = store(kind).table.lookup(name);
    return object && object->kind() == kind ? static_cast<T*>(object) : nullptr;
  }
  template <class T>
  T* lookup(uint32_t name) const {
    return lookup<T>(T::kKind, name);
  }
  /// What the glIs commands answer: a name that was generated but never bound is not yet an object's.
  bool isObjectName(ObjectKind kind, uint32_t name) const { return lookup(kind, name) != nullptr; }
  const NameTable& table(ObjectKind kind) const { return store(kind).table; }

  /// The name's object, constructed from `args` if it has none. The name, which is not 0, need not have been generated.
  template <class T, class... Args>
  T& lookupOrCreate(ObjectKind kind, uint32_t name, Args&&... args) {
    if (T* object = lookup<T>(kind, name)) return *object;
    T* object = new T(std::forward<Args>(args)...);
    adopt(*object, kind, name);
    return *object;
  }
  template <class T, class... Args>
  T& lookupOrCreate(uint32_t name, Args&&... args) {
    return lookupOrCreate<T>(T::kKind, name, std::forward<Args>(args)...);
  }
  /// An object for the driver's own use, which dies with its last reference.
  template <class T, class... Args>
  ObjectRef<T> createUnnamed(ObjectKind kind, Args&&... args) {
    ObjectRef<T> object = new T(std::forward<Args>(args)...);
    adopt(*object, kind, 0);
    return object;
  }
  /// Takes in an object that its owner allocated. The name has no object yet, or is 0.
  void adopt(GLObjectHeader& object, ObjectKind kind, uint32_t name) {
    store(kind).link(object, kind, name, *groupLock_);
  }

  void generateNames(ObjectKind kind, std::span<uint32_t> names);
  /// The first of `count` consecutive names, or 0.
  uint32_t generateNameRange(ObjectKind kind, uint32_t count) { return store(kind).table.generateRange(count); }
  /// Frees the name at once; its object dies with its last binding. A name that is not in use is ignored.
  void deleteName(ObjectKind kind, uint32_t name) { store(kind).deleteName(name); }

  bool sharesWith(const ObjectNamespace& other) const;
  /// Whether any other context sees this one's objects.
  bool isShared() const { return store(ObjectKind::Texture).holderCount() > 1; }
  /// Whether the context has used names of any kind, which keeps it from joining another.
  bool hasNonInitialTables() const;
  /// Gives up this context's names for those of `source`. Buffer regions stay private. Hold a `JoiningSection` of both.
  void join(ObjectNamespace& source);

  /// Deletes the names that no other context shares: the first step in destroying a context.
  void releaseUnsharedObjects();
  /// Leaves the share group: the last step that needs the hardware context.
  void leave();
  bool holds(const ObjectStore& store) const;

 private:
  ObjectStore& store(ObjectKind kind) const { return *stores_[static_cast<size_t>(kind)]; }
  void hold(ObjectStore& store);

  const ContextLinks& links_;
  std::array<ObjectStore*, kObjectKindCount> stores_{};
  /// Also the stores given up by a join, in which the context's own unnamed objects still live.
  std::vector<Ref<ObjectStore>> held_;
  const Ref<ShareGroupLock> groupLock_;
};

}  // namespace vek::context
