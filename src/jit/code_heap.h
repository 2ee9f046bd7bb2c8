// Where a context's generated code lives: chunks of executable pages that never move, so that a routine stays at its
// address for as long as it lives, and the room of a routine that was given back serves the routines after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jit/jit_memory.h"

namespace vek::jit {

struct JitCallbacks;

/// A routine's place in a code heap: its chunk in the upper half, its byte offset in that chunk in the lower; -1
/// names no routine.
using JitCodePlace = int64_t;
inline constexpr JitCodePlace kNoCode = -1;

/// Every chunk is runnable but while a routine is copied into it. Routines start on 64-byte boundaries, and the
/// padding behind each traps. A chunk that holds nothing goes back to the callbacks, but for the last one.
class JitCodeHeap {
 public:
  /// The usable bytes of a chunk; a routine longer than that gets a chunk of its own.
  static constexpr uint32_t kChunkBytes = (64 << 10) - 128;

  void init(const JitCallbacks& callbacks);
  /// Gives every chunk back; places handed out before name nothing after it.
  void release();

  /// Copies a routine into the first room that fits it; `kNoCode` when no chunk can be had or made runnable.
  JitCodePlace place(std::span<const std::byte> bytes);
  /// Gives back the room of a routine; `kNoCode` and places that hold no routine are ignored.
  void free(JitCodePlace place);

  /// Where the routine starts; null for a place that holds none.
  std::byte* address(JitCodePlace place) const;
  /// The routine's bytes with its padding; empty for a place that holds none.
  std::span<const std::byte> routine(JitCodePlace place) const;

  /// Bytes that live routines take, padding included, and bytes of the chunks that hold them.
  uint64_t liveBytes() const { return liveBytes_; }
  uint64_t chunkBytes() const { return chunkBytes_; }
  uint32_t routineCount() const { return routineCount_; }

 private:
  struct Routine {
    uint32_t offset = 0;
    uint32_t size = 0;
  };
  struct Chunk {
    std::byte* data = nullptr;  ///< Null for a slot of the table that no chunk takes.
    uint32_t size = 0;
    JitBuffer routines;  ///< `Routine` records in address order.
  };

  std::span<Chunk> chunks() const;
  static std::span<Routine> routinesOf(const Chunk& chunk);
  const Routine* find(JitCodePlace place, const Chunk** chunk) const;
  /// The first offset of the chunk at which `size` bytes fit between its routines, or -1.
  static int64_t roomIn(const Chunk& chunk, uint32_t size);
  /// A new chunk of at least `size` bytes, in a free slot of the table or a new one; -1 when none can be had.
  int64_t addChunk(uint32_t size);
  void dropChunk(Chunk& chunk);
  bool protect(const Chunk& chunk, bool runnable) const;

  const JitCallbacks* callbacks_ = nullptr;
  JitBuffer table_;  ///< `Chunk` records; a chunk's index is its slot here.
  uint64_t liveBytes_ = 0;
  uint64_t chunkBytes_ = 0;
  uint32_t routineCount_ = 0;
};

}  // namespace vek::jit
