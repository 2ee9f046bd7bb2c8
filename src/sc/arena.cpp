#include "sc/arena.h"

#include <algorithm>
#include <memory>

#include "sc/host_memory.h"

namespace vek::sc {

void* CompilerArena::allocate(size_t bytes, size_t alignment) {
  void* block = next_;
  size_t room = static_cast<size_t>(end_ - next_);
  if (!block || !std::align(alignment, bytes, block, room)) {
    const size_t payload = std::max(bytes, kChunkBytes);
    chunks_ = new (host_.allocate(sizeof(Chunk) + payload)) Chunk{chunks_};
    ++chunkCount_;
    block = chunks_ + 1;
    end_ = static_cast<std::byte*>(block) + payload;
  }
  mostRecent_ = static_cast<std::byte*>(block);
  next_ = mostRecent_ + bytes;
  return block;
}

void CompilerArena::free(void* block) {
  if (reclaim_ && block && block == mostRecent_) next_ = std::exchange(mostRecent_, nullptr);
}

void CompilerArena::release() {
  while (chunks_) host_.free(std::exchange(chunks_, chunks_->previous));
  next_ = end_ = mostRecent_ = nullptr;
  chunkCount_ = 0;
}

}  // namespace vek::sc
