#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace vek::test {

/// Pages whose last one may be neither read nor written, so that a read past the bytes that end at it faults.
class GuardedPages {
 public:
  explicit GuardedPages(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (bytes + page - 1) / page * page;
    size_ = usable_ + page;
    void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = at == MAP_FAILED ? nullptr : static_cast<std::byte*>(at);
    if (base_) mprotect(base_ + usable_, page, PROT_NONE);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() {
    if (base_) munmap(base_, size_);
  }
  /// Where `bytes` bytes start so that they end at the guard page.
  std::byte* endingAtGuard(size_t bytes) const { return base_ + usable_ - bytes; }
  explicit operator bool() const { return base_ != nullptr; }

 private:
  std::byte* base_ = nullptr;
  size_t usable_ = 0;
  size_t size_ = 0;
};

}  // namespace vek::test
