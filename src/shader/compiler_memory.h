#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace vek::shader {

/// The memory that the shader compiler asks of its host. Its arenas take blocks of a few sizes and give them all back
/// after every pass and every compile, several megabytes for a long program; a block that comes back is kept for the
/// next request of its size, so that a compile works in memory that is mapped and likely still cached instead of
/// pages that the system must map and clear again each time. Every block handed out reads as zero.
class CompilerMemory {
 public:
  /// Blocks of up to `largestKept` bytes are kept, no more than `mostKept` bytes of them in all.
  explicit CompilerMemory(size_t largestKept = 256 * 1024, size_t mostKept = 32 * 1024 * 1024)
      : largestKept_(largestKept), mostKept_(mostKept) {}
  ~CompilerMemory();
  CompilerMemory(const CompilerMemory&) = delete;
  CompilerMemory& operator=(const CompilerMemory&) = delete;

  /// Zeroed, aligned for any type; null when there is no memory.
  void* allocate(size_t bytes);
  void free(void* block);

  /// What is kept for later requests.
  size_t keptBytes() const;

 private:
  std::byte* takeKept(size_t bytes);

  const size_t largestKept_;
  const size_t mostKept_;
  mutable std::mutex lock_;
  /// By the size that was asked for; the most recently given back comes out first.
  std::map<size_t, std::vector<std::byte*>> kept_;
  size_t keptBytes_ = 0;
};

}  // namespace vek::shader
