#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "context/fwd.h"
#include "context/names/gl_object.h"
#include "context/state/attribute.h"
#include "context/table/slot.h"
#include "gl/dlist/list_heap.h"

namespace vek::device {
class GpuBufferStorage;
class HwContext;
}  // namespace vek::device

namespace vek::gl {

struct OptimisedListRecord;
struct ListDrawBatch;

/// The head of one stored command. Its payload follows, then any data that was copied for it. A node's data moves
/// when the finished list is trimmed, so a payload refers to it only through the address given to `execute`.
struct alignas(8) ListNode {
  /// A payload that holds objects is preceded by the function that lets them go.
  template <class Payload>
  static constexpr size_t kPayloadStart = std::is_trivially_destructible_v<Payload> ? 0 : sizeof(void (*)());
  template <class Payload>
  static constexpr size_t kDataStart = (kPayloadStart<Payload> + sizeof(Payload) + 7) & ~size_t{7};

  template <class Payload>
  const Payload& payload() const {
    return *std::launder(reinterpret_cast<const Payload*>(body() + kPayloadStart<Payload>));
  }
  template <class Payload>
  Payload& payload() {
    return const_cast<Payload&>(std::as_const(*this).payload<Payload>());
  }
  template <class Payload>
  const std::byte* data() const {
    return body() + kDataStart<Payload>;
  }
  /// Lets go of what the payload holds; for nodes with `ownsObjects`.
  void releaseObjects() {
    void (*release)(ListNode&);
    std::memcpy(&release, body(), sizeof release);
    release(*this);
  }

  void (*execute)(DriverContext& context, const ListNode& node);
  /// Up to the next node.
  uint64_t size : 47;
  uint64_t ownsObjects : 1;
  /// The `Slot` of the command that was compiled.
  uint64_t kind : 16;

 private:
  const std::byte* body() const { return reinterpret_cast<const std::byte*>(this + 1); }
};

/// Runs whole nodes that lie together, such as a copy of some of a list's.
void ExecuteNodes(DriverContext& context, std::span<const std::byte> nodes);

/// A stretch of a list's nodes, in a block of the pool. `cursor` is where the next node goes; a block whose memory
/// could not be had has no `base` and holds nothing.
struct ListBlock {
  ListBlock* next = nullptr;
  std::byte* base = nullptr;
  std::byte* cursor = nullptr;
  std::byte* end = nullptr;
};

/// One buffer of a list that is drawn from the GPU. Its bytes stay in the pool; the first call of the list copies them
/// to GPU memory.
struct ListBufferRecord {
  ListBufferRecord* next = nullptr;
  std::unique_ptr<device::GpuBufferStorage> memory;
  std::byte* data = nullptr;
  uint32_t size = 0;
};

struct ListBufferChain {
  ListBufferRecord* head = nullptr;
  ListBufferRecord* tail = nullptr;
};

/// A stream of nodes in blocks of the share group's `ListHeap`. Needs a `NamespaceSection`.
class DisplayList : public context::GLObjectHeader {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::DisplayList;

  /// In memory of the heap's pool; the list gives it back there when it dies.
  explicit DisplayList(Ref<ListHeap> heap) : heap_(std::move(heap)) {}
  ~DisplayList() override;

  template <class Payload>
  struct NewNode {
    Payload& payload;
    /// Zeroed, and aligned for any GL type.
    std::byte* data;
  };

  /// Appends a node that runs `Payload::execute`. Throws `std::bad_alloc` when the pool has no room, and then the list
  /// is as it was.
  template <class Payload>
  NewNode<Payload> append(context::Slot kind, Payload payload, uint64_t dataBytes = 0) {
    static_assert(alignof(Payload) <= alignof(ListNode));
    constexpr size_t kStart = ListNode::kPayloadStart<Payload>;
    ListNode& node = allocate(kind, ListNode::kDataStart<Payload>, dataBytes);
    node.execute = [](DriverContext& context, const ListNode& self) {
      self.payload<Payload>().execute(context, self.data<Payload>());
    };
    auto* body = reinterpret_cast<std::byte*>(&node + 1);
    if constexpr (kStart != 0) {
      void (*release)(ListNode&) = [](ListNode& self) { self.payload<Payload>().~Payload(); };
      std::memcpy(body, &release, sizeof release);
      node.ownsObjects = true;
    }
    return {*new (body + kStart) Payload(std::move(payload)), body + ListNode::kDataStart<Payload>};
  }

  /// Appends a copy of a node of another list, which then owns what the node holds. Throws `std::bad_alloc`.
  void appendCopy(const ListNode& node);
  /// Exchanges the nodes of two lists.
  void swapNodes(DisplayList& other);

  /// Runs every node in the order of compilation.
  void execute(DriverContext& context) const;
  /// The same from the second node on.
  void executeAfterFirst(DriverContext& context) const;
  /// Runs the setters that follow the draw of `optimisedRecord`.
  void executeTrailingSetters(DriverContext& context) const {
    if (!trailingNodes.empty()) return ExecuteNodes(context, trailingNodes);
    if (trailingSetters) executeAfterFirst(context);
  }
  /// Cuts every block down to the nodes it holds: for a list that is finished.
  void trim();
  /// Gives back the nodes, what they hold and the list's GPU buffers. The list can be compiled again.
  void clear(const context::ContextLinks& context);

  template <class Visit>
  void forEachNode(Visit visit) {
    for (ListBlock* block = head_; block; block = block->next) {
      for (std::byte* at = block->base; at != block->cursor;) {
        auto& node = *std::launder(reinterpret_cast<ListNode*>(at));
        at += node.size;
        visit(node);
      }
    }
  }

  ListHeap& heap() const { return *heap_; }
  /// Appends a buffer of `size` bytes to be filled. Null when the pool has no room.
  ListBufferRecord* newBuffer(ListBufferChain& chain, size_t size);
  /// Keeps only the first `used` bytes of a buffer, in a block of that size when the pool has one.
  void trimBuffer(ListBufferRecord& buffer, size_t used);
  /// Gives back the buffers and the optimiser's records. Without a context their GPU memory goes at once.
  void releaseBuffers(device::HwContext* hw);

  /// Between its glNewList and its glEndList: to every other context of the share group it is empty until then, and
  /// never found half made.
  bool open = false;
  /// It has a primitive or an array draw.
  bool holdsGeometry = false;
  /// Its buffers are to be copied to the GPU at its next call, and have been.
  bool uploadPending = false;
  bool uploaded = false;
  /// It defines texture images.
  bool holdsTextureImages = false;
  ListBufferChain vertexBuffers;
  ListBufferChain indexBuffers;
  /// The draws that the optimiser made of its primitives and array draws, newest first.
  OptimisedListRecord* records = nullptr;
  /// Set when the list is nothing but the draw of this record, which a call then draws without walking the nodes.
  OptimisedListRecord* optimisedRecord = nullptr;
  /// After the draw of that record come commands that set the current values that its primitives left.
  bool trailingSetters = false;
  /// The attributes that those commands set.
  context::AttributeMask trailingAttributes = 0;
  /// Their nodes, when they lie together and hold no objects: a copy of these bytes runs as they do.
  std::span<const std::byte> trailingNodes;
  /// The batch of calls of lists that it belongs to, of the batcher of one context.
  ListDrawBatch* batch = nullptr;
  /// It never joins a batch again: its record cannot, or it left two batches already.
  bool neverBatch = false;
  bool batchedBefore = false;
  /// The textures that its whole mipmap chains define, named in the share group but known to the list alone.
  std::vector<uint32_t> ownTextures;

 private:
  friend void ReleaseListChunks(DisplayList& list);

  void releaseStorage(const context::ContextLinks& context) override { clear(context); }
  void dispose() override;

  ListNode& allocate(context::Slot kind, size_t payloadBytes, uint64_t dataBytes);
  std::byte* allocateNode(size_t size);
  ListBlock* newBlock();

  Ref<ListHeap> heap_;
  ListBlock* head_ = nullptr;
  ListBlock* tail_ = nullptr;
};

/// Copies the list's buffers to GPU memory, once: when GPU memory runs out the list is drawn without them.
void PrepareListForExecution(const context::ContextLinks& context, DisplayList& list);

/// Gives every block of the list and its memory back to the pool, and leaves the chain empty. The nodes' objects must
/// have been let go.
void ReleaseListChunks(DisplayList& list);

}  // namespace vek::gl
