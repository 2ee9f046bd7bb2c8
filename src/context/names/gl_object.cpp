#include "context/names/gl_object.h"

#include "context/names/object_namespace.h"

namespace vek::context {

void GLObjectHeader::markDeleted() {
  deleted_ = true;
  if (std::exchange(nameHoldsReference_, false)) release();
}

void GLObjectHeader::release() {
  for (uint32_t count = refCount(); count > 1;) {
    if (references_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
  }
  if (!store_) {
    if (--references_ == 0) dispose();
    return;
  }
  // The last reference goes under the lock: until then another thread may still find the object by its name.
  ObjectNamespace& names = store_->findActiveNamespace();
  NamespaceSection section(names);
  if (--references_ != 0) return;
  store_->retire(*this, names.links());
  dispose();
}

}  // namespace vek::context
