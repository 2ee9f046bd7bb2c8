#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "context/fwd.h"
#include "context/names/gl_object.h"
#include "gl/table/slot.h"

namespace vek {

/// The head of one stored command. Its arguments follow, and then any data that was copied for it.
struct alignas(8) ListNode {
  template <class Payload>
  const Payload& payload() const {
    return *std::launder(reinterpret_cast<const Payload*>(this + 1));
  }

  void (*execute)(DriverContext& context, const ListNode& node);
  /// Up to the next node.
  uint64_t size : 48;
  /// The `Slot` of the command that was compiled.
  uint64_t kind : 16;
};

/// A stream of nodes. They never move, so a node may point into its own data. Needs a `NamespaceSection`.
class DisplayList : public GLObjectHeader {
 public:
  static constexpr ObjectKind kKind = ObjectKind::DisplayList;

  template <class Payload>
  struct NewNode {
    Payload& payload;
    /// Zeroed, and aligned for any GL type.
    std::byte* data;
  };

  /// Appends a node that runs `Payload::execute`. Throws `std::bad_alloc`, and then the list is as it was.
  template <class Payload>
  NewNode<Payload> append(Slot kind, const Payload& payload, uint64_t dataBytes = 0) {
    static_assert(std::is_trivially_destructible_v<Payload> && alignof(Payload) <= alignof(ListNode));
    constexpr size_t kDataOffset = Padded(sizeof payload);
    ListNode& node = allocate(kind, kDataOffset, dataBytes);
    node.execute = [](DriverContext& context, const ListNode& self) { self.payload<Payload>().execute(context); };
    auto* bytes = reinterpret_cast<std::byte*>(&node + 1);
    return {*new (bytes) Payload(payload), bytes + kDataOffset};
  }

  void execute(DriverContext& context) const;
  void clear();

  /// It has a primitive or an array draw.
  bool holdsGeometry = false;

 private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t capacity;
    size_t used = 0;
  };

  static constexpr size_t Padded(size_t size) { return (size + alignof(ListNode) - 1) & ~(alignof(ListNode) - 1); }
  ListNode& allocate(Slot kind, size_t payloadBytes, uint64_t dataBytes);

  std::vector<Block> blocks_;
};

}  // namespace vek
