#pragma once

#include <memory>
#include <new>
#include <utility>

#include "sc/compile_error.h"
#include "sc/shader_compiler.h"

namespace vek::sc {

class HostMemory;

struct HostDeleter {
  const HostMemory* memory = nullptr;
  template <class T>
  void operator()(T* object) const;
};

/// Owns an object that outlives a compile. A base class must be the first of its derived class.
template <class T>
using HostPtr = std::unique_ptr<T, HostDeleter>;

/// The owner's allocator, from which the instance and its arenas take their memory.
class HostMemory {
 public:
  explicit HostMemory(const ShaderCompilerHostRecord& host)
      : userData_(host.userData), allocate_(host.allocate), free_(host.free) {}

  void* allocate(size_t bytes) const {
    void* block = allocate_(userData_, bytes);
    if (!block) throw CompileFailure{CompileError::OutOfMemory};
    return block;
  }
  void free(void* block) const { free_(userData_, block); }

  template <class T, class... Args>
  HostPtr<T> make(Args&&... args) const {
    void* block = allocate(sizeof(T));
    try {
      return HostPtr<T>(new (block) T(std::forward<Args>(args)...), HostDeleter{this});
    } catch (...) {
      free(block);
      throw;
    }
  }

 private:
  void* userData_;
  void* (*allocate_)(void*, size_t);
  void (*free_)(void*, void*);
};

template <class T>
void HostDeleter::operator()(T* object) const {
  object->~T();
  memory->free(object);
}

}  // namespace vek::sc
