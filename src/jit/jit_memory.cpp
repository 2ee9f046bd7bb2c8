/*
 * Hands out aligned blocks from the caller's callbacks and builds growable buffers on them. A
 * header just before the usable bytes records the raw pointer, size and kind, so a block can be
 * freed from its usable address alone. Growing moves a buffer to a new block, so pointers into it
 * do not outlive a reserve or an append, while offsets do if the contents are kept.
 */
#include "jit/jit_memory.h"

#include <cstring>

#include "base/bits.h"
#include "jit/jit_context.h"

namespace vek::jit {

namespace {
/// Buffers grow by whole pages.
constexpr size_t kGrowStep = 4096;
}  // namespace

void* JitAllocate(const JitCallbacks& callbacks, size_t size, uint32_t kind, size_t alignment) {
  const size_t slack = alignment + sizeof(JitBlockHeader) - 1;
  // Keeps the raw size within the header's 32-bit fields and the sum below from wrapping.
  if (size > UINT32_MAX - slack) return nullptr;
  const bool executable = kind & kExecutableBlock;
  auto* allocate = executable ? callbacks.allocateExecutable : callbacks.allocate;
  if (!allocate) return nullptr;
  const size_t rawSize = size + slack;
  auto* raw = static_cast<std::byte*>(allocate(rawSize));
  if (!raw) return nullptr;
  const auto address = reinterpret_cast<uintptr_t>(raw) + sizeof(JitBlockHeader);
  // With alignment 64 and a raw address of 0x1010, the header's end falls at 0x1028 and rounds up
  // to 0x1040; the header then lies at 0x1028.
  std::byte* usable = raw + (AlignUp<uintptr_t>(address, alignment) - reinterpret_cast<uintptr_t>(raw));
  const JitBlockHeader header{raw, static_cast<uint32_t>(rawSize), static_cast<uint32_t>(size), kind};
  std::memcpy(usable - sizeof(JitBlockHeader), &header, sizeof header);
  return usable;
}

const JitBlockHeader& HeaderOf(const void* usable) {
  return *reinterpret_cast<const JitBlockHeader*>(static_cast<const std::byte*>(usable) - sizeof(JitBlockHeader));
}

void JitFree(const JitCallbacks& callbacks, void* usable) {
  if (!usable) return;
  // Copied out because the header lies inside the block about to be released.
  const JitBlockHeader header = HeaderOf(usable);
  auto* release = header.kind & kExecutableBlock ? callbacks.freeExecutable : callbacks.free;
  if (release) release(header.raw, header.rawSize);
}

JitResult JitBufferInit(JitBuffer& buffer, bool discardOnGrow, const JitCallbacks& callbacks, uint32_t kind) {
  // Only the address of the callbacks is kept, so they must outlive the buffer.
  buffer = {.discardOnGrow = discardOnGrow, .kind = kind, .callbacks = &callbacks};
  buffer.data = static_cast<std::byte*>(JitAllocate(callbacks, kJitBufferFirstSize, kind, buffer.alignment));
  if (!buffer.data) return JitResult::OutOfMemory;
  buffer.capacity = kJitBufferFirstSize;
  return JitResult::Ok;
}

JitResult JitBufferReserve(JitBuffer& buffer, size_t needed) {
  if (needed <= buffer.capacity && buffer.data) return JitResult::Ok;
  // From 3960 bytes, a need of 5000 is 1040 short, which rounds up to 4096 and gives 8056.
  const size_t capacity = buffer.capacity + AlignUp<size_t>(needed - buffer.capacity, kGrowStep);
  auto* grown = static_cast<std::byte*>(JitAllocate(*buffer.callbacks, capacity, buffer.kind, buffer.alignment));
  if (grown && buffer.data && !buffer.discardOnGrow) std::memcpy(grown, buffer.data, buffer.used);
  if (buffer.data && !(buffer.kind & kOwnerFreesBlock)) JitFree(*buffer.callbacks, buffer.data);
  buffer.data = grown;
  if (!grown) {
    buffer.capacity = buffer.used = 0;
    return JitResult::OutOfMemory;
  }
  buffer.capacity = static_cast<uint32_t>(capacity);
  if (buffer.discardOnGrow) buffer.used = 0;
  return JitResult::Ok;
}

// `bytes` must not point into this buffer, since growing may free the old block before the copy.
int64_t JitBufferAppend(JitBuffer& buffer, const void* bytes, size_t size) {
  const uint32_t at = buffer.used;
  if (JitBufferReserve(buffer, size_t{at} + size) != JitResult::Ok) return -1;
  std::memcpy(buffer.data + at, bytes, size);
  buffer.used = static_cast<uint32_t>(at + size);
  return at;
}

void JitBufferRelease(JitBuffer& buffer) {
  // Unlike growing, this also frees a block marked `kOwnerFreesBlock`.
  if (buffer.data && buffer.callbacks) JitFree(*buffer.callbacks, buffer.data);
  buffer.data = nullptr;
  buffer.capacity = buffer.used = 0;
}

}  // namespace vek::jit
