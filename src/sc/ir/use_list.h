#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "sc/arena.h"

namespace vek::sc {

class IRInst;

/// One operand's entry among the users of what it reads.
struct Use {
  IRInst* user = nullptr;
  Use* prev = nullptr;
  Use* next = nullptr;
  /// Grows along the list from 1, so that of two entries the later one is known without a walk.
  uint64_t stamp = 0;
};

/// The entries of a program's users lists. Those that leave a list wait for the next append to any,
/// as the arena takes nothing back.
class UsePool {
 public:
  explicit UsePool(CompilerArena& arena) : arena_(arena) {}

  Use* take() { return spare_ ? std::exchange(spare_, spare_->next) : arena_.make<Use>(); }
  void give(Use* use) {
    use->next = spare_;
    spare_ = use;
  }
  /// Leaves the spare entries unused, so that those taken next come from fresh memory in the order they are taken.
  void forgetSpares() { spare_ = nullptr; }

 private:
  CompilerArena& arena_;
  Use* spare_ = nullptr;
};

/// The readers of a value or a register, once for each operand, in the order that the operands were bound.
/// Each operand keeps its own entry, so that unbinding it costs the same however long the list is.
class UseList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = IRInst*;
    using difference_type = std::ptrdiff_t;
    using pointer = IRInst* const*;
    using reference = IRInst* const&;

    Iterator() = default;
    explicit Iterator(const Use* use) : use_(use) {}
    reference operator*() const { return use_->user; }
    Iterator& operator++() {
      use_ = use_->next;
      return *this;
    }
    Iterator operator++(int) {
      const Iterator before = *this;
      use_ = use_->next;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const Use* use_ = nullptr;
  };

  Iterator begin() const { return Iterator(head_); }
  const Use* first() const { return head_; }
  const Use* last() const { return tail_; }
  Iterator end() const { return Iterator(); }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// The entries whose reader is a product or a multiply-add of vectors (`IROpcode::vectorProduct`): a value with
  /// fewer than two is a factor of no sum of products, which is known without a walk of its readers.
  int products() const { return products_; }

  Use* append(UsePool& pool, IRInst* user) {
    Use* use = pool.take();
    *use = Use{user, tail_, nullptr, ++stamps_};
    (tail_ ? tail_->next : head_) = use;
    tail_ = use;
    ++size_;
    return use;
  }

  /// Puts `to` in the place of `from`, which is left out of the list.
  void move(Use* from, Use* to) {
    *to = *from;
    (to->prev ? to->prev->next : head_) = to;
    (to->next ? to->next->prev : tail_) = to;
  }

  /// Moves each entry, in list order, into `room`, which holds `size()` of them, and tells `moved(from, to)`, which may
  /// reuse everything of `from`.
  template <class Moved>
  void moveEntries(Use* room, Moved moved) {
    for (Use* use = head_; use; use = use->next) {
      Use* fresh = new (room++) Use;
      move(use, fresh);
      moved(use, fresh);
      use = fresh;
    }
  }

  void erase(UsePool& pool, Use* use) {
    (use->prev ? use->prev->next : head_) = use->next;
    (use->next ? use->next->prev : tail_) = use->prev;
    --size_;
    pool.give(use);
  }

 private:
  /// The readers keep `products_` as their operands enter and leave and as their opcodes change.
  friend class IRInst;

  Use* head_ = nullptr;
  Use* tail_ = nullptr;
  int size_ = 0;
  int products_ = 0;
  uint64_t stamps_ = 0;
};

}  // namespace vek::sc
