// Standard containers whose memory comes from the JIT's callbacks, so that a context's every byte is the caller's.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "jit/jit_memory.h"

namespace vek::jit {

/// Throws `std::bad_alloc` when the callback refuses; the JIT's entry points turn that into `OutOfMemory`.
template <class T>
class JitAllocator {
 public:
  using value_type = T;

  explicit JitAllocator(const JitCallbacks& callbacks) : callbacks_(&callbacks) {}
  template <class U>
  JitAllocator(const JitAllocator<U>& other) : callbacks_(other.callbacks()) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = JitAllocate(*callbacks_, count * sizeof(T), kPlainBlock, alignof(T) > 16 ? alignof(T) : 16);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { JitFree(*callbacks_, block); }

  const JitCallbacks* callbacks() const { return callbacks_; }
  template <class U>
  bool operator==(const JitAllocator<U>& other) const {
    return callbacks_ == other.callbacks();
  }

 private:
  const JitCallbacks* callbacks_;
};

template <class T>
using JitVector = std::vector<T, JitAllocator<T>>;

}  // namespace vek::jit
