// How the JIT gets and gives back memory: every block goes through the caller's callbacks and carries a header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::jit {

struct JitCallbacks;

/// What every JIT operation answers. The software path above it answers true or false instead.
enum class JitResult : uint32_t {
  Ok = 0,
  Failed = 1,       ///< A finishing or compiler step went wrong.
  Unsupported = 2,  ///< The input or the processor is beyond what this road can do.
  OutOfMemory = 3,
};

/// Bits of `JitBlockHeader::kind`.
enum JitBlockKind : uint32_t {
  kPlainBlock = 0,
  kExecutableBlock = 1,  ///< Came from, and goes back to, the executable-memory callbacks.
  kOwnerFreesBlock = 2,  ///< Growing a buffer never frees it: its owner does.
};

/// Lies right before the usable bytes of a block, which start on the block's alignment.
struct JitBlockHeader {
  void* raw = nullptr;  ///< As the callback gave it.
  uint32_t rawSize = 0;
  uint32_t usableSize = 0;
  uint32_t kind = kPlainBlock;
  uint32_t reserved = 0;
};
static_assert(sizeof(JitBlockHeader) == 24);

inline constexpr size_t kJitAlignment = 64;

/// Zeroed, aligned usable bytes, or null. A block asks the callback for alignment + header - 1 bytes more.
void* JitAllocate(const JitCallbacks& callbacks, size_t size, uint32_t kind = kPlainBlock,
                  size_t alignment = kJitAlignment);
/// Null is ignored.
void JitFree(const JitCallbacks& callbacks, void* usable);
const JitBlockHeader& HeaderOf(const void* usable);

/// Typed storage for one object of a trivially destructible type, freed with `JitFree`.
template <class T>
T* JitNew(const JitCallbacks& callbacks) {
  return static_cast<T*>(
      JitAllocate(callbacks, sizeof(T), kPlainBlock, alignof(T) > kJitAlignment ? alignof(T) : kJitAlignment));
}

/// A growable aligned buffer of JIT memory.
struct JitBuffer {
  std::byte* data = nullptr;  ///< Null after a failed grow.
  uint32_t capacity = 0;
  uint32_t used = 0;
  uint32_t alignment = kJitAlignment;
  /// Growing drops the contents in place of copying them.
  bool discardOnGrow = false;
  uint32_t kind = kPlainBlock;
  const JitCallbacks* callbacks = nullptr;
};

/// The first size of every buffer: a page less its header and alignment slack.
inline constexpr uint32_t kJitBufferFirstSize = 3960;

JitResult JitBufferInit(JitBuffer& buffer, bool discardOnGrow, const JitCallbacks& callbacks,
                        uint32_t kind = kPlainBlock);
/// Grows to at least `needed` bytes, by whole pages. On failure the buffer is empty and the answer 3.
JitResult JitBufferReserve(JitBuffer& buffer, size_t needed);
/// Appends `size` bytes; the answer is their offset, or -1 when the buffer cannot grow.
int64_t JitBufferAppend(JitBuffer& buffer, const void* bytes, size_t size);
void JitBufferRelease(JitBuffer& buffer);

}  // namespace vek::jit
