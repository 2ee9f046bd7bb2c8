/*
 * Stores commands as nodes of varying size, packed one after another in a chain of pool blocks,
 * and replays them by stepping from each block's base to its cursor. Vertex and index bytes lie
 * apart from the nodes in two buffer chains, which `PrepareListForExecution` copies to GPU memory
 * together or not at all. Teardown has a fixed order: the objects that nodes hold go first, then
 * the buffers, and the blocks last, since the nodes themselves say how to release their objects.
 */
#include "gl/dlist/display_list.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/checked_size.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/optimised_record.h"
#include "gl/driver_context.h"
#include "gl/meta/linear_copy.h"
#include "gl/texture/commands/texture_commands.h"

namespace vek::gl {

using device::HwContext;

namespace {

// Keeps a node far below what the 47 bits of `ListNode::size` can hold, even with its head and
// payload added.
constexpr uint64_t kLargestData = uint64_t{1} << 32;

/// Bump allocation inside one block. A block gets its memory with its first node, at least a standard block. A node
/// that would end exactly at the block's end goes to the next.
std::byte* AllocListBlock(BlockPool& pool, ListBlock& block, size_t size) {
  // Null means either that the pool has no room or that this block is full; `allocateNode` answers
  // both by trying a new block.
  if (!block.base) {
    // A node larger than a standard block gets a block of exactly its own size, which is then full
    // from the start.
    const size_t bytes = std::max<size_t>(size, ListHeap::kNodeBlockBytes);
    block.base = static_cast<std::byte*>(pool.allocate(bytes));
    if (!block.base) return nullptr;
    block.cursor = block.base;
    block.end = block.base + bytes;
  } else if (static_cast<size_t>(block.end - block.cursor) <= size) {
    // With 64 bytes left, a node of 64 is refused and one of 56 fits. A trimmed block has 0 left
    // and so refuses every node.
    return nullptr;
  }
  return std::exchange(block.cursor, block.cursor + size);
}

// The nodes keep their `ownsObjects` mark, so a second run over the same nodes would destroy their
// objects twice. The callers drop the blocks afterwards.
void ReleaseNodeObjects(DisplayList& list) {
  list.forEachNode([](ListNode& node) {
    if (node.ownsObjects) node.releaseObjects();
  });
}

/// Without a context the GPU memory goes at once: nothing can draw from it any more.
void FreeBufferChain(HwContext* hw, BlockPool& pool, ListBufferChain& chain) {
  while (ListBufferRecord* record = chain.head) {
    chain.head = record->next;
    if (hw) device::RetireGpuBuffer(*hw, std::move(record->memory));
    pool.free(record->data);
    // The record was built in pool memory by placement new, so its destructor is called by hand.
    // It also frees any GPU memory that was not handed over above.
    record->~ListBufferRecord();
    pool.free(record);
  }
  chain.tail = nullptr;
}

// Undoes an upload but keeps the records and their bytes in the pool.
void FreeChainGpuMemory(HwContext& hw, ListBufferChain& chain) {
  for (ListBufferRecord* record = chain.head; record; record = record->next)
    device::RetireGpuBuffer(hw, std::move(record->memory));
}

/// A list's buffers are fresh ranges that nothing reads yet. Memory that the processor reaches takes their bytes in
/// place; elsewhere only their own bytes go up, in the stream. A mapping of a block there would fetch the whole block
/// back first, waiting for the GPU, and write all of it again.
bool UploadListBuffer(const context::ContextLinks& context, device::GpuHeap& heap, ListBufferRecord& record) {
  HwContext& hw = *context.hw;
  // If a later step fails, the memory stays with the record, and `UploadListBufferChain` retires
  // it with the rest of the chain.
  record.memory = heap.allocate(hw, device::UsageClass::Anywhere, record.size);
  if (!record.memory) return false;
  const std::span<const std::byte> bytes(record.data, record.size);
  if (record.memory->pool() == device::MemoryPool::System) {
    std::byte* const mapped = record.memory->map(hw, device::MapMode::Persistent);
    if (!mapped) return false;
    std::memcpy(mapped, bytes.data(), bytes.size());
    record.memory->unmap(hw);
    return true;
  }
  if (!WriteGpuStorage(context, *record.memory, 0, bytes, heap.options().textureBlocks)) return false;
  record.memory->resource().keepCopiedBytes(hw, record.memory->offset(), bytes);
  return true;
}

bool UploadListBufferChain(const context::ContextLinks& context, ListBufferChain& chain, device::GpuHeap& heap) {
  for (ListBufferRecord* record = chain.head; record; record = record->next) {
    // `trimBuffer` leaves such a record when none of its bytes were used; it gets no GPU memory.
    if (!record->data || record->size == 0) continue;
    if (!UploadListBuffer(context, heap, *record)) {
      FreeChainGpuMemory(*context.hw, chain);
      return false;
    }
  }
  return true;
}

}  // namespace

DisplayList::~DisplayList() {
  ReleaseNodeObjects(*this);
  releaseBuffers(nullptr);
  ReleaseListChunks(*this);
}

void DisplayList::dispose() {
  // The last list may hold the last reference to the pool that its memory came from.
  const Ref<ListHeap> heap = heap_;
  this->~DisplayList();
  // The destructor gave back the blocks and buffers; this gives back the memory of the list object
  // itself.
  heap->pool().free(this);
}

ListBlock* DisplayList::newBlock() {
  void* memory = heap_->pool().allocate(sizeof(ListBlock));
  return memory ? new (memory) ListBlock : nullptr;
}

// If the pool fails in the last step, the new block stays in the chain without memory. Its base
// and cursor are both null, so walks pass over it, and the next node tries to fill it again.
std::byte* DisplayList::allocateNode(size_t size) {
  BlockPool& pool = heap_->pool();
  if (!tail_) {
    if (!(head_ = tail_ = newBlock())) return nullptr;
  }
  if (std::byte* node = AllocListBlock(pool, *tail_, size)) return node;
  ListBlock* block = newBlock();
  if (!block) return nullptr;
  tail_ = tail_->next = block;
  return AllocListBlock(pool, *block, size);
}

ListNode& DisplayList::allocate(context::Slot kind, size_t payloadBytes, uint64_t dataBytes) {
  // Rounding the data up to 8 keeps the next node aligned. With a head of 16 bytes, a payload of
  // 24 and 13 bytes of data, the node takes 16 + 24 + 16 = 56.
  const CheckedSize size = CheckedSize(sizeof(ListNode)) + payloadBytes + CheckedSize(dataBytes).alignedUp(8);
  if (dataBytes > kLargestData || !size.fitsIn(SIZE_MAX)) throw std::bad_alloc();
  std::byte* at = allocateNode(static_cast<size_t>(size.value()));
  if (!at) throw std::bad_alloc();
  std::memset(at, 0, static_cast<size_t>(size.value()));
  // `execute` is still null here; `append` sets it and the ownership mark before the node can run.
  return *new (at) ListNode{nullptr, size.value(), false, context::SlotIndex(kind)};
}

// The copy is made byte by byte, so both nodes refer to the same objects. The source's blocks must
// then go without `releaseObjects`, as `ReleaseListChunks` lets them, or the objects would be
// destroyed twice.
void DisplayList::appendCopy(const ListNode& node) {
  std::byte* at = allocateNode(node.size);
  if (!at) throw std::bad_alloc();
  std::memcpy(at, &node, node.size);
}

// Only the blocks change hands. Each list later frees its blocks to its own heap's pool, so both
// must use the same heap; buffers, flags and `trailingNodes` stay where they were.
void DisplayList::swapNodes(DisplayList& other) {
  std::swap(head_, other.head_);
  std::swap(tail_, other.tail_);
}

ListBufferRecord* DisplayList::newBuffer(ListBufferChain& chain, size_t size) {
  BlockPool& pool = heap_->pool();
  // The record keeps its size in 32 bits.
  if (size > UINT32_MAX) return nullptr;
  void* data = pool.allocate(size);
  void* memory = data ? pool.allocate(sizeof(ListBufferRecord)) : nullptr;
  if (!memory) {
    pool.free(data);
    return nullptr;
  }
  auto* record = new (memory) ListBufferRecord;
  record->data = static_cast<std::byte*>(data);
  record->size = static_cast<uint32_t>(size);
  (chain.tail ? chain.tail->next : chain.head) = record;
  chain.tail = record;
  return record;
}

// The bytes may move, so an address taken from `data` earlier must be read again afterwards.
void DisplayList::trimBuffer(ListBufferRecord& buffer, size_t used) {
  if (used >= buffer.size) return;
  BlockPool& pool = heap_->pool();
  if (used == 0) {
    pool.free(std::exchange(buffer.data, nullptr));
  } else {
    buffer.data = static_cast<std::byte*>(pool.trim(buffer.data, used));
  }
  buffer.size = static_cast<uint32_t>(used);
}

void DisplayList::releaseBuffers(HwContext* hw) {
  FreeOptimisedRecords(hw, *this);
  for (ListBufferChain* chain : {&vertexBuffers, &indexBuffers}) FreeBufferChain(hw, heap_->pool(), *chain);
}

void DisplayList::execute(DriverContext& context) const {
  for (const ListBlock* block = head_; block; block = block->next) {
    // To the cursor: a list that calls itself while it is being compiled has no nodes beyond it yet.
    for (const std::byte* at = block->base; at != block->cursor;) {
      const ListNode& node = *std::launder(reinterpret_cast<const ListNode*>(at));
      at += node.size;
      node.execute(context, node);
    }
  }
}

void DisplayList::executeAfterFirst(DriverContext& context) const {
  bool first = true;
  for (const ListBlock* block = head_; block; block = block->next) {
    for (const std::byte* at = block->base; at != block->cursor;) {
      const ListNode& node = *std::launder(reinterpret_cast<const ListNode*>(at));
      at += node.size;
      // The flag outlives the block loop, so just one node of the whole list is skipped, not one
      // in each block.
      if (!std::exchange(first, false)) node.execute(context, node);
    }
  }
}

// The span must end exactly at the end of a node: the loop stops only when it meets that address.
// An empty span runs nothing.
void ExecuteNodes(DriverContext& context, std::span<const std::byte> nodes) {
  for (const std::byte* at = nodes.data(); at != nodes.data() + nodes.size();) {
    const ListNode& node = *std::launder(reinterpret_cast<const ListNode*>(at));
    at += node.size;
    node.execute(context, node);
  }
}

// Nodes may move, so addresses into them from before, such as a `trailingNodes` span, no longer
// hold.
void DisplayList::trim() {
  BlockPool& pool = heap_->pool();
  for (ListBlock* block = head_; block; block = block->next) {
    const auto used = static_cast<size_t>(block->cursor - block->base);
    if (used == 0) {
      pool.free(std::exchange(block->base, nullptr));
      block->cursor = block->end = nullptr;
    } else if (block->cursor != block->end) {
      block->base = static_cast<std::byte*>(pool.trim(block->base, used));
      block->cursor = block->end = block->base + used;
    }
  }
}

void DisplayList::clear(const context::ContextLinks& context) {
  ReleaseNodeObjects(*this);
  // Takes back what `PrepareListForExecution` added to the counter. It needs the records' sizes,
  // so it comes before the buffers are released.
  if (uploaded) {
    for (const ListBufferChain* chain : {&vertexBuffers, &indexBuffers})
      for (const ListBufferRecord* record = chain->head; record; record = record->next)
        context.driver->lists->counters.uploadedBytes.add(-int64_t{record->size});
  }
  releaseBuffers(context.hw);
  ReleaseListChunks(*this);
  if (!ownTextures.empty())
    DeleteTexturesCore(*context.driver, static_cast<GLsizei>(ownTextures.size()), ownTextures.data());
  ownTextures.clear();
  holdsGeometry = uploadPending = uploaded = holdsTextureImages = trailingSetters = false;
  trailingAttributes = 0;
  // The span points into the blocks just freed, and `executeTrailingSetters` would run it before
  // anything else.
  trailingNodes = {};
}

void PrepareListForExecution(const context::ContextLinks& context, DisplayList& list) {
  // Cleared before the attempt, so a failed upload is not tried again at every call.
  list.uploadPending = false;
  HwContext& hw = *context.hw;
  if (!UploadListBufferChain(context, list.vertexBuffers, list.heap().vertexHeap())) return;
  // The vertex buffers are already up at this point; they are given back so that the list never
  // has only half of its buffers on the GPU.
  if (!UploadListBufferChain(context, list.indexBuffers, list.heap().indexHeap())) {
    FreeChainGpuMemory(hw, list.vertexBuffers);
    return;
  }
  list.uploaded = true;
  // The copies into video memory are in this context's stream, but another context of the share group draws from the
  // list as soon as the object lock is let go: they reach the GPU first.
  if (context.names->isShared()) hw.flush();
  // Reached only when both chains are up, so a resident record can count on its vertices and its
  // indices alike.
  for (OptimisedListRecord* record = list.records; record; record = record->next) record->resident = true;
  for (const ListBufferChain* chain : {&list.vertexBuffers, &list.indexBuffers})
    for (const ListBufferRecord* record = chain->head; record; record = record->next)
      context.driver->lists->counters.uploadedBytes.add(record->size);
}

// Does not look at the nodes, so any objects they still hold are not released. Each block's memory
// is freed before the block, which holds its address.
void ReleaseListChunks(DisplayList& list) {
  BlockPool& pool = list.heap_->pool();
  while (ListBlock* block = list.head_) {
    list.head_ = block->next;
    pool.free(block->base);
    pool.free(block);
  }
  list.tail_ = nullptr;
}

}  // namespace vek::gl
