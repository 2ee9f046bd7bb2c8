#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sc/arena.h"

namespace vek::sc {

/// A hash table of integer keys and small plain values in one array of the arena, probed in line. Value numbering
/// looks up a number or a record hash for nearly every channel of a program, so the tables must cost the same for a
/// program of a megabyte as for a small one: a lookup touches one or two neighbouring slots, growing copies one array,
/// and nothing has to be walked when the table goes.
template <class Key, class Value>
class FlatTable {
  static_assert(std::is_integral_v<Key> && std::is_trivially_copyable_v<Value>);

 public:
  explicit FlatTable(CompilerArena& arena) : arena_(&arena) {}
  FlatTable(const FlatTable&) = delete;
  FlatTable& operator=(const FlatTable&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Value* find(Key key) const {
    if (size_ == 0) return nullptr;
    for (size_t at = home(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (!slot.used) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }

  /// Room for `count` keys without growing.
  void reserve(size_t count) {
    size_t wanted = capacity() ? capacity() : 16;
    while (count * 4 > wanted * 3) wanted *= 2;
    if (wanted > capacity()) growTo(wanted);
  }

  /// The value of the key, and whether it was added with `value` just now.
  std::pair<Value*, bool> tryEmplace(Key key, const Value& value) {
    if ((size_ + 1) * 4 > capacity() * 3) growTo(capacity() ? capacity() * 2 : 16);
    size_t at = home(key);
    for (; slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return {&slots_[at].value, false};
    }
    slots_[at] = {key, value, true};
    ++size_;
    return {&slots_[at].value, true};
  }

  void erase(Key key) {
    if (size_ == 0) return;
    size_t at = home(key);
    for (; slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key == key) break;
    }
    if (!slots_[at].used) return;
    // Later slots of the run move up into the hole wherever their home allows, so that no search stops early.
    for (size_t next = (at + 1) & mask_; slots_[next].used; next = (next + 1) & mask_) {
      const size_t wanted = home(slots_[next].key);
      if (((next - wanted) & mask_) >= ((next - at) & mask_)) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at].used = false;
    --size_;
  }

 private:
  struct Slot {
    Key key;
    Value value;
    bool used;
  };

  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
  size_t home(Key key) const {
    const uint64_t mixed = static_cast<uint64_t>(key) * 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(mixed >> shift_);
  }

  void growTo(size_t wanted) {
    const size_t old = capacity();
    Slot* slots = static_cast<Slot*>(arena_->allocate(wanted * sizeof(Slot), alignof(Slot)));
    std::memset(static_cast<void*>(slots), 0, wanted * sizeof(Slot));
    std::swap(slots, slots_);
    mask_ = wanted - 1;
    shift_ = 64 - std::countr_zero(wanted);
    size_ = 0;
    for (size_t at = 0; at < old; ++at) {
      if (slots[at].used) tryEmplace(slots[at].key, slots[at].value);
    }
  }

  CompilerArena* arena_;
  Slot* slots_ = nullptr;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

/// A hash table of 64-bit keys in pieces by the key's high word, which `key()` fills with a value number that the
/// rest of the key was made from. Most lookups of value numbering ask for what the newest instructions computed, so
/// they meet in the few pieces of the newest numbers, which stay in the cache however long the program grows; one
/// table over the whole program would put each lookup on a page of its own.
template <class Value>
class NearTable {
 public:
  explicit NearTable(CompilerArena& arena) : arena_(&arena), pieces_(arena) {}
  NearTable(const NearTable&) = delete;
  NearTable& operator=(const NearTable&) = delete;

  /// Equal keys must come from equal numbers and equal hashes; the hash keeps 32 bits.
  static uint64_t key(uint32_t near, uint64_t hash) {
    return uint64_t{near} << 32 | static_cast<uint32_t>(hash ^ hash >> 32);
  }

  Value* find(uint64_t key) const {
    const size_t at = pieceOf(key);
    return at < pieces_.size() && pieces_[at] ? pieces_[at]->find(key) : nullptr;
  }
  std::pair<Value*, bool> tryEmplace(uint64_t key, const Value& value) { return piece(key).tryEmplace(key, value); }
  void erase(uint64_t key) {
    const size_t at = pieceOf(key);
    if (at < pieces_.size() && pieces_[at]) pieces_[at]->erase(key);
  }

 private:
  /// A piece holds the keys of 1024 numbers.
  static size_t pieceOf(uint64_t key) { return static_cast<size_t>(key >> 42); }
  FlatTable<uint64_t, Value>& piece(uint64_t key) {
    const size_t at = pieceOf(key);
    if (at >= pieces_.size()) pieces_.resize(at + 1, nullptr);
    if (!pieces_[at]) {
      pieces_[at] = arena_->make<FlatTable<uint64_t, Value>>(*arena_);
      // Numbers come about as densely as those before them, so a piece starts as large as its neighbour grew.
      if (at > 0 && pieces_[at - 1]) pieces_[at]->reserve(pieces_[at - 1]->size());
    }
    return *pieces_[at];
  }

  CompilerArena* arena_;
  ArenaVector<FlatTable<uint64_t, Value>*> pieces_;
};

}  // namespace vek::sc
