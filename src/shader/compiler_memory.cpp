/*
 * Serves the compiler's allocations and keeps freed blocks of limited size for reuse. Such a block
 * joins a list for its exact size while the total kept stays within a limit, and a later request
 * for that size takes it back; other blocks return to the C heap.
 */
#include "shader/compiler_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::shader {
namespace {

/// Each block starts with the size that was asked for, in a header that keeps what follows aligned for any type.
constexpr size_t kHeaderBytes = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

size_t& SizeOf(std::byte* block) { return *std::launder(reinterpret_cast<size_t*>(block - kHeaderBytes)); }

}  // namespace

CompilerMemory::~CompilerMemory() {
  for (auto& [bytes, blocks] : kept_) {
    for (std::byte* block : blocks) std::free(block - kHeaderBytes);
  }
}

void* CompilerMemory::allocate(size_t bytes) {
  if (std::byte* block = takeKept(bytes)) {
    // Fresh blocks come zeroed from `calloc`, so a reused one is cleared to match.
    std::memset(block, 0, bytes);
    return block;
  }
  // Without this the sum below could wrap round to a tiny block.
  if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  void* const memory = std::calloc(1, kHeaderBytes + bytes);
  if (!memory) return nullptr;
  std::byte* const block = static_cast<std::byte*>(memory) + kHeaderBytes;
  new (block - kHeaderBytes) size_t(bytes);
  return block;
}

void CompilerMemory::free(void* memory) {
  if (!memory) return;
  std::byte* const block = static_cast<std::byte*>(memory);
  const size_t bytes = SizeOf(block);
  if (bytes <= largestKept_) {
    const std::lock_guard guard(lock_);
    if (keptBytes_ + bytes <= mostKept_) {
      try {
        // If the list cannot grow, `keptBytes_` is still unchanged and the block goes to
        // `std::free` below.
        kept_[bytes].push_back(block);
        keptBytes_ += bytes;
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  std::free(block - kHeaderBytes);
}

size_t CompilerMemory::keptBytes() const {
  const std::lock_guard guard(lock_);
  return keptBytes_;
}

std::byte* CompilerMemory::takeKept(size_t bytes) {
  // `free` keeps no block above this size, so there is nothing to search for.
  if (bytes > largestKept_) return nullptr;
  const std::lock_guard guard(lock_);
  const auto found = kept_.find(bytes);
  if (found == kept_.end() || found->second.empty()) return nullptr;
  std::byte* const block = found->second.back();
  found->second.pop_back();
  keptBytes_ -= bytes;
  return block;
}

}  // namespace vek::shader
