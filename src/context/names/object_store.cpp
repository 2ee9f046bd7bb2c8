/*
 * Tracks living objects in a linked list, newest first, and the named ones also in a table.
 * Deleting a name leaves its object listed until it is retired, and the last namespace to leave
 * retires whatever remains.
 */
#include "context/names/object_store.h"

#include "context/context_root.h"
#include "context/names/object_namespace.h"
#include "context/thread_binding.h"

namespace vek::context {

void ObjectStore::link(GLObjectHeader& object, ObjectKind kind, uint32_t name, ShareGroupLock& lock) {
  object.kind_ = kind;
  object.store_ = this;
  object.groupLock_ = &lock;
  object.previous_ = std::exchange(newest_, &object);
  if (object.previous_) object.previous_->next_ = &object;
  if (name == 0) return;
  table.assign(name, &object);
  object.name_ = name;
  object.nameHoldsReference_ = true;
  object.addRef();
}

void ObjectStore::deleteName(uint32_t name) {
  if (GLObjectHeader* object = table.remove(name)) {
    // Cleared so that a later `retire` cannot remove the name from under a new object that has
    // taken it over.
    object->name_ = 0;
    object->markDeleted();
  }
}

void ObjectStore::retire(GLObjectHeader& object, const ContextLinks& context) {
  table.remove(std::exchange(object.name_, 0));
  if (object.previous_) object.previous_->next_ = object.next_;
  (object.next_ ? object.next_->previous_ : newest_) = object.previous_;
  object.store_ = nullptr;
  object.releaseStorage(context);
}

void ObjectStore::removeHolder(ObjectNamespace& names) {
  while (holders_.size() == 1 && newest_) {
    // Keeps the object alive through both calls. `retire` unlinks it, so `newest_` moves to the
    // next older one until the list is empty.
    const ObjectRef<GLObjectHeader> survivor = newest_;
    retire(*survivor, names.links());
    survivor->markDeleted();
  }
  std::erase(holders_, &names);
  holderCount_.store(holders_.size(), std::memory_order_release);
}

ObjectNamespace& ObjectStore::findActiveNamespace() const {
  for (ObjectNamespace* names : {tBinding.section, tBinding.root ? tBinding.root->names : nullptr}) {
    if (names && names->holds(*this)) return *names;
  }
  return *holders_.front();
}

}  // namespace vek::context
