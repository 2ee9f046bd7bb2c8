#pragma once

#include <pthread.h>

namespace vek::gpu {

/// Memory that each thread keeps from one piece of work to the next, so that the work allocates nothing once the
/// thread has done it before. A thread may still be given work after its thread-local objects are gone: the runtime
/// lets go of the context that a thread left current when the thread ends, and that flushes the context's commands on
/// the same thread. So the scratch does not live in a thread-local object: a key of the thread owns it, whose
/// destructor frees it at the thread's end, and work that comes after that makes it again and has it freed once more.
template <class T>
class ThreadScratch {
 public:
  static T& get() {
    if (T* const kept = t_kept) return *kept;
    return make();
  }

 private:
  [[gnu::noinline]] static T& make() {
    T* const made = new T;
    // Where the process has no key left to give, the scratch is still kept; only its freeing at the end is lost.
    if (const pthread_key_t* key = Key()) pthread_setspecific(*key, made);
    t_kept = made;
    return *made;
  }

  static void Free(void* scratch) {
    t_kept = nullptr;
    delete static_cast<T*>(scratch);
  }

  static const pthread_key_t* Key() {
    static pthread_key_t key{};
    static const bool made = pthread_key_create(&key, Free) == 0;
    return made ? &key : nullptr;
  }

  /// Trivially destroyed, so that it stays readable until the thread is gone.
  static constinit thread_local T* t_kept;
};

template <class T>
constinit thread_local T* ThreadScratch<T>::t_kept = nullptr;

}  // namespace vek::gpu
