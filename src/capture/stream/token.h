#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/stream/block_list.h"

namespace vek::capture {

struct DrawPacket;

/// One recorded call. The replay side decides a hit from these two words alone: the key, and what `status` says of
/// the data behind the call (the first byte that it points to has bit 6 set when the data may have changed).
struct Token {
  /// The hash of the call and its arguments, the draw hash of a draw, or the value of a marker.
  uint64_t key = 0;
  /// A page's status word, a tag word of the record, the draw's record in the draw-data area, the packet of a
  /// primitive's first token, or, for a marker, the record's `markerTag`.
  const void* status = nullptr;
};

/// Where a vertex token stands in its primitive.
struct TokenInfo {
  uint8_t kind = 0;
  /// `ChunkEndMarker`s written inside the primitive before this token; 11 bits are kept.
  uint16_t chunkEnds = 0;
  uint32_t vertex = 0;
};

/// What lies beside a token in its block, at the stream's side offset: the hash of the data that the call read, and
/// for a vertex token where it stands, for a `ChunkEndMarker` the packet current when the commands were handed over.
struct TokenCompanion {
  uint64_t hash = 0;
  union {
    TokenInfo info = {};
    DrawPacket* packet;
  };
};
static_assert(sizeof(TokenCompanion) == sizeof(Token), "a companion fills the slot of its token in the side area");

/// A block of a token stream holds this many tokens, so that a frame rarely needs a second.
inline constexpr size_t kTokensPerBlock = 32775;
/// How far a token's companion lies after it: past the block's tokens and the terminator that follows them. Fixed, so
/// that the compare entries reach it without a load.
inline constexpr size_t kTokenSideOffset = (kTokensPerBlock + 1) * sizeof(Token);

/// A token is one of these only when its status is the record's `markerTag`.
enum class Marker : uint64_t {
  /// The end of a segment, or a draw or primitive that is not to be replayed.
  SegmentEnd = 0x2A4A41A8,
  /// Where the first command stream was handed over; its companion names the packet then current.
  ChunkEnd = 0x2F88D9A0,
  /// The terminator of every block: go on at the next block's first token, or end there.
  BlockLink = 0x3498089C,
  /// The first and second tokens of the re-capture's own stream.
  Trap = 0x0AEFC188,
  Park = 0x1B88673A,
};

/// A position in one of the capture's lists of `T`: the element, the block that holds it and the list.
template <class T>
struct StreamCursor {
  /// Null at the end.
  T* pos = nullptr;
  CaptureBlock* block = nullptr;
  const BlockList* owner = nullptr;

  static StreamCursor AtStart(const BlockList& list) {
    StreamCursor cursor = {nullptr, list.first(), &list};
    cursor.enterBlock();
    return cursor;
  }
  /// Finds the block of `element`, which lies in `list`.
  static StreamCursor At(const BlockList& list, T* element, CaptureBlock* hint = nullptr) {
    return {element, element ? list.blockHolding(element, hint) : nullptr, &list};
  }

  /// To the next element, in the next block when this one ends, or to null. Only elements that were taken count.
  void advance() {
    if (!pos) return;
    ++pos;
    if (reinterpret_cast<const std::byte*>(pos) < owner->usedEnd(block)) return;
    block = block->next;
    enterBlock();
  }
  /// To the element before, in the previous block when this is the first of its block, or to null.
  void stepBack() {
    if (!pos) return;
    if (reinterpret_cast<std::byte*>(pos) > block->elements()) {
      --pos;
      return;
    }
    for (block = block->previous; block && owner->usedEnd(block) <= block->elements(); block = block->previous) {
    }
    pos = block ? reinterpret_cast<T*>(owner->usedEnd(block)) - 1 : nullptr;
  }
  /// A reader that steps without testing for the end of the block can leave the cursor on the block's terminator:
  /// this goes on from there as `advance` would have.
  void settle() {
    if (pos && reinterpret_cast<const std::byte*>(pos) >= owner->usedEnd(block)) toNextBlock();
  }
  /// To the first element of the next block that has one, or to null.
  void toNextBlock() {
    if (!block) return;
    block = block->next;
    enterBlock();
  }
  /// The element before this one, or null; the cursor stays.
  T* previous() const {
    StreamCursor before = *this;
    before.stepBack();
    return before.pos;
  }

 private:
  /// To the first element taken from `block` or a later one.
  void enterBlock() {
    for (; block && owner->usedEnd(block) <= block->elements(); block = block->next) {
    }
    pos = block ? reinterpret_cast<T*>(block->elements()) : nullptr;
  }
};

}  // namespace vek::capture
