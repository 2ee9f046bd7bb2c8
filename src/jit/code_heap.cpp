#include "jit/code_heap.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "jit/jit_context.h"

namespace vek::jit {
namespace {

constexpr uint32_t kRoutineAlignment = 64;
/// What `JitAllocate` adds to a block, so that a chunk of `kChunkBytes` takes whole pages.
constexpr uint32_t kBlockSlack = (64 << 10) - JitCodeHeap::kChunkBytes;
/// The padding behind a routine, and what a stray jump into it meets.
constexpr std::byte kTrap{0xCC};

constexpr uint32_t ChunkOf(JitCodePlace place) { return static_cast<uint32_t>(static_cast<uint64_t>(place) >> 32); }
constexpr uint32_t OffsetOf(JitCodePlace place) { return static_cast<uint32_t>(place); }
constexpr JitCodePlace PlaceOf(uint32_t chunk, uint32_t offset) {
  return static_cast<JitCodePlace>(uint64_t{chunk} << 32 | offset);
}

template <class T>
std::span<T> ItemsOf(const JitBuffer& buffer) {
  if (!buffer.data) return {};
  return {reinterpret_cast<T*>(buffer.data), buffer.used / sizeof(T)};
}

/// Room for one more record at `at`, the records behind it moved up; false when the buffer cannot grow.
template <class T>
bool InsertItem(JitBuffer& buffer, size_t at, const T& item) {
  const size_t count = buffer.used / sizeof(T);
  if (JitBufferReserve(buffer, (count + 1) * sizeof(T)) != JitResult::Ok) return false;
  T* items = reinterpret_cast<T*>(buffer.data);
  std::memmove(items + at + 1, items + at, (count - at) * sizeof(T));
  items[at] = item;
  buffer.used += sizeof(T);
  return true;
}

}  // namespace

void JitCodeHeap::init(const JitCallbacks& callbacks) {
  release();
  callbacks_ = &callbacks;
}

void JitCodeHeap::release() {
  for (Chunk& chunk : chunks()) dropChunk(chunk);
  JitBufferRelease(table_);
  liveBytes_ = chunkBytes_ = 0;
  routineCount_ = 0;
}

std::span<JitCodeHeap::Chunk> JitCodeHeap::chunks() const { return ItemsOf<Chunk>(table_); }

std::span<JitCodeHeap::Routine> JitCodeHeap::routinesOf(const Chunk& chunk) { return ItemsOf<Routine>(chunk.routines); }

const JitCodeHeap::Routine* JitCodeHeap::find(JitCodePlace place, const Chunk** chunk) const {
  if (place < 0 || ChunkOf(place) >= chunks().size()) return nullptr;
  const Chunk& owner = chunks()[ChunkOf(place)];
  if (!owner.data) return nullptr;
  const std::span<Routine> routines = routinesOf(owner);
  const uint32_t offset = OffsetOf(place);
  const auto found = std::lower_bound(routines.begin(), routines.end(), offset,
                                      [](const Routine& routine, uint32_t at) { return routine.offset < at; });
  if (found == routines.end() || found->offset != offset) return nullptr;
  if (chunk) *chunk = &owner;
  return &*found;
}

int64_t JitCodeHeap::roomIn(const Chunk& chunk, uint32_t size) {
  uint32_t start = 0;
  for (const Routine& routine : routinesOf(chunk)) {
    if (routine.offset - start >= size) return start;
    start = routine.offset + routine.size;
  }
  return chunk.size - start >= size ? int64_t{start} : -1;
}

int64_t JitCodeHeap::addChunk(uint32_t size) {
  if (!callbacks_) return -1;
  if (!table_.data && JitBufferInit(table_, false, *callbacks_) != JitResult::Ok) return -1;
  const uint64_t wanted = AlignUp<uint64_t>(uint64_t{size} + kBlockSlack, 64 << 10) - kBlockSlack;
  if (wanted > UINT32_MAX - kBlockSlack) return -1;
  Chunk chunk{.size = static_cast<uint32_t>(wanted)};
  if (JitBufferInit(chunk.routines, false, *callbacks_) != JitResult::Ok) return -1;
  chunk.data = static_cast<std::byte*>(JitAllocate(*callbacks_, chunk.size, kExecutableBlock, kRoutineAlignment));
  if (!chunk.data) {
    JitBufferRelease(chunk.routines);
    return -1;
  }
  const std::span<Chunk> table = chunks();
  const auto slot = std::find_if(table.begin(), table.end(), [](const Chunk& c) { return !c.data; });
  const size_t index = static_cast<size_t>(slot - table.begin());
  if (slot != table.end()) {
    *slot = chunk;
  } else if (index > INT32_MAX || JitBufferAppend(table_, &chunk, sizeof chunk) < 0) {
    dropChunk(chunk);
    return -1;
  }
  chunkBytes_ += chunk.size;
  return static_cast<int64_t>(index);
}

void JitCodeHeap::dropChunk(Chunk& chunk) {
  if (!chunk.data) return;
  JitFree(*callbacks_, chunk.data);
  JitBufferRelease(chunk.routines);
  chunk = {};
}

bool JitCodeHeap::protect(const Chunk& chunk, bool runnable) const {
  if (!callbacks_->protectExecutable) return true;
  const JitBlockHeader& header = HeaderOf(chunk.data);
  return callbacks_->protectExecutable(header.raw, header.rawSize, runnable);
}

JitCodePlace JitCodeHeap::place(std::span<const std::byte> bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX - kRoutineAlignment) return kNoCode;
  const uint32_t size = AlignUp<uint32_t>(static_cast<uint32_t>(bytes.size()), kRoutineAlignment);
  int64_t index = -1, offset = -1;
  for (size_t c = 0; c < chunks().size() && offset < 0; ++c) {
    if (!chunks()[c].data) continue;
    offset = roomIn(chunks()[c], size);
    index = static_cast<int64_t>(c);
  }
  if (offset < 0) {
    index = addChunk(size);
    if (index < 0) return kNoCode;
    offset = 0;
  }
  Chunk& chunk = chunks()[static_cast<size_t>(index)];
  const std::span<Routine> routines = routinesOf(chunk);
  const auto at = std::lower_bound(routines.begin(), routines.end(), static_cast<uint32_t>(offset),
                                   [](const Routine& routine, uint32_t start) { return routine.offset < start; });
  const Routine routine{static_cast<uint32_t>(offset), size};
  if (!InsertItem(chunk.routines, static_cast<size_t>(at - routines.begin()), routine)) return kNoCode;
  liveBytes_ += size;
  ++routineCount_;
  const JitCodePlace placed = PlaceOf(static_cast<uint32_t>(index), routine.offset);
  // A new chunk starts writable; one that holds code already is made writable for the copy.
  if (!protect(chunk, false)) {
    free(placed);
    return kNoCode;
  }
  std::memcpy(chunk.data + routine.offset, bytes.data(), bytes.size());
  std::fill(chunk.data + routine.offset + bytes.size(), chunk.data + routine.offset + size, kTrap);
  if (!protect(chunk, true)) {
    free(placed);
    return kNoCode;
  }
  return placed;
}

void JitCodeHeap::free(JitCodePlace place) {
  const Chunk* owner = nullptr;
  const Routine* routine = find(place, &owner);
  if (!routine) return;
  Chunk& chunk = chunks()[ChunkOf(place)];
  liveBytes_ -= routine->size;
  --routineCount_;
  const size_t at = static_cast<size_t>(routine - routinesOf(chunk).data());
  const size_t count = routinesOf(chunk).size();
  Routine* items = routinesOf(chunk).data();
  std::memmove(items + at, items + at + 1, (count - at - 1) * sizeof(Routine));
  chunk.routines.used -= sizeof(Routine);
  const auto holding = std::count_if(chunks().begin(), chunks().end(), [](const Chunk& c) { return c.data; });
  if (chunk.routines.used == 0 && holding > 1) {
    chunkBytes_ -= chunk.size;
    dropChunk(chunk);
  }
}

std::byte* JitCodeHeap::address(JitCodePlace place) const {
  if (place < 0 || ChunkOf(place) >= chunks().size()) return nullptr;
  const Chunk& chunk = chunks()[ChunkOf(place)];
  return chunk.data && OffsetOf(place) < chunk.size ? chunk.data + OffsetOf(place) : nullptr;
}

std::span<const std::byte> JitCodeHeap::routine(JitCodePlace place) const {
  const Chunk* chunk = nullptr;
  const Routine* found = find(place, &chunk);
  if (!found) return {};
  return {chunk->data + found->offset, found->size};
}

}  // namespace vek::jit
