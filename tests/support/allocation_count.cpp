#include "support/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> gAllocations = 0;
std::atomic<uint64_t> gLargest = 0;

void Count(size_t size = 0) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  uint64_t largest = gLargest.load(std::memory_order_relaxed);
  while (size > largest && !gLargest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
  }
}

}  // namespace

// GCC says that a sanitizer is on with a macro, clang with a feature. Clang links its sanitizer's runtime into the
// program whole, with news and deletes of its own that a definition here would clash with; that runtime calls hooks
// for every allocation instead.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VEK_SANITIZER_HOOKS
#endif
#endif

#if defined(VEK_SANITIZER_HOOKS)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

constexpr bool kCountsMalloc = true;

namespace {

void OnAllocation(const volatile void*, size_t size) { Count(size); }
void OnFree(const volatile void*) {}
[[maybe_unused]] const int gHooks = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);

}  // namespace

#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

constexpr bool kCountsMalloc = false;

// The forms of new that these replace are those that the deletes below free.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count(size);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new(size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

#else

constexpr bool kCountsMalloc = true;

// The C library's own entries stay reachable under these names, and the standard library's new calls malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

void* malloc(size_t size) {
  Count(size);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  Count(size);
  return __libc_realloc(memory, size);
}
}

#endif

namespace vek::test {

uint64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

bool CountsEveryAllocation() { return kCountsMalloc; }

uint64_t TakeLargestAllocation() { return gLargest.exchange(0, std::memory_order_relaxed); }

}  // namespace vek::test
