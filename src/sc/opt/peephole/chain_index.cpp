#include "sc/opt/peephole/chain_index.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/readers.h"
#include "sc/opt/record_walk.h"

namespace vek::sc {
namespace {

bool IsChainOp(Op op) { return op == Op::ADD_V || op == Op::MUL_V; }
bool IsChainOp(const IRInst& inst) { return IsChainOp(inst.op()); }

/// An add or a product of two values, which is all that the index lists.
bool IsListed(const IRInst& inst) { return inst.isLive() && IsChainOp(inst) && inst.lastReadSource() == 2; }

/// The records of what a reader reads are asked for when it is this many places ahead, after its own operands.
constexpr size_t kInnerRecordsAhead = 6;

constexpr uint64_t kNowhere = UINT64_MAX;
constexpr size_t kFirstSlots = 1024;

/// The table of lists is kept at most three quarters full.
bool Crowded(size_t lists, size_t slots) { return lists * 4 > slots * 3; }

}  // namespace

// The tables live in the scratch arena, which the pipeline releases after the pass, so that taking them down costs
// nothing.
ChainIndex::ChainIndex(FlowGraph& graph)
    : graph_(graph),
      arena_(graph.context().scratchArena()),
      changed_(arena_),
      known_(arena_),
      slots_(arena_),
      listBlocks_(arena_) {
  VEK_ASSERT(!graph.chainIndex && !graph.changedInstructions);
  graph.chainIndex = this;
}

ChainIndex::~ChainIndex() {
  if (graph_.changedInstructions == &changed_) graph_.changedInstructions = nullptr;
  graph_.chainIndex = nullptr;
}

uint64_t ChainIndex::FirstPlace(const IRInst& reader, const IRInst& value) {
  uint64_t first = kNowhere;
  // Only the entries of the value's own list are read: each lies elsewhere in memory.
  for (int i = 1; i <= reader.lastSource(); ++i) {
    if (reader.sourceDef(i) != &value) continue;
    if (const uint64_t stamp = reader.sourceUseStamp(i)) first = std::min(first, stamp);
  }
  return first;
}

bool ChainIndex::IsChainThrough(const Entry& entry, const IRInst* w, Op op, const IRInst& v, ChannelSet positions) {
  const IRInst& j = *entry.inst;
  const int inner = entry.inner();
  if (!IsListed(j) || j.op() != op || j.sourceDef(3 - inner) != &v) return false;
  const IRInst* d = j.sourceDef(inner);
  if (!d || d->op() != op || d->lastSource() < 2) return false;
  return (d->sourceDef(1) == w || d->sourceDef(2) == w) && FirstPlace(j, v) == entry.place() &&
         PositionsOf(j, inner) == positions;
}

bool ChainIndex::IsOperationOf(const Entry& entry, const IRInst* w, Op op, const IRInst& v) {
  const IRInst& j = *entry.inst;
  if (!IsListed(j) || j.op() != op) return false;
  const IRInst* a = j.sourceDef(1);
  const IRInst* b = j.sourceDef(2);
  return ((a == &v && b == w) || (a == w && b == &v)) && FirstPlace(j, v) == entry.place();
}

ChainIndex::Known& ChainIndex::of(const IRInst& inst) {
  const auto id = static_cast<size_t>(inst.id());
  if (id >= known_.size()) {
    known_.resize(std::max({id + 1, known_.size() * 2, static_cast<size_t>(graph_.instIdLimit())}));
  }
  return known_[id];
}

// A value is numbered when it is first indexed, so that a key fits in a pointer and a word, with a chain's
// positions. Only adds and products are listed.
uint32_t ChainIndex::tag(const IRInst& v, Op op, bool operation, ChannelSet positions) {
  VEK_ASSERT(IsChainOp(op) && (!operation || positions.empty()));
  Known& known = of(v);
  if (!known.number) known.number = ++indexed_;
  VEK_ASSERT(known.number < 1u << 26);
  return known.number << 6 | positions.bits() << 2 | (op == Op::MUL_V ? 2u : 0u) | (operation ? 1u : 0u);
}

namespace {

size_t SlotFor(const IRInst* w, uint32_t tag, size_t mask) {
  uint64_t h =
      (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)) ^ tag * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 31)) & mask;
}

}  // namespace

ChainIndex::List* ChainIndex::find(const IRInst& v, const IRInst* w, Op op, bool operation, ChannelSet positions) {
  if (slots_.empty()) return nullptr;
  const uint32_t key = tag(v, op, operation, positions);
  const size_t mask = slots_.size() - 1;
  for (size_t at = SlotFor(w, key, mask);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.tag) return nullptr;
    if (slot.tag == key && slot.w == w) return &list(slot.list);
  }
}

ChainIndex::List& ChainIndex::listOf(const IRInst& v, const IRInst* w, Op op, bool operation, ChannelSet positions,
                                     uint32_t room) {
  if (Crowded(listCount_ + 1, slots_.size())) grow(listCount_ + 1);
  const uint32_t key = tag(v, op, operation, positions);
  const size_t mask = slots_.size() - 1;
  for (size_t at = SlotFor(w, key, mask);; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.tag == key && slot.w == w) return list(slot.list);
    if (slot.tag) continue;
    slot = {w, key, listCount_};
    if (!operation) of(v).chainPositions |= static_cast<uint16_t>(1u << positions.bits());
    if (listCount_ % kListsInBlock == 0) listBlocks_.push_back(arena_.make<std::array<List, kListsInBlock>>());
    List& made = list(listCount_++);
    made.entries = room == 1 ? &made.single : newRun(room);
    made.capacity = room;
    return made;
  }
}

// The table is grown to fit the lists that a value to be indexed may bring at once.
void ChainIndex::grow(size_t lists) {
  size_t size = std::max(kFirstSlots, slots_.size());
  while (Crowded(lists, size)) size *= 2;
  if (size == slots_.size()) return;
  ArenaVector<Slot> old(size, arena_);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.tag) continue;
    size_t at = SlotFor(slot.w, slot.tag, mask);
    while (slots_[at].tag) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// The lists are read from the front, where their stale entries gather, and are closed up once half of a list is
// struck out, so that the reads stay in proportion to what is live.
void ChainIndex::add(List& list, const Entry& entry) {
  if (list.struck * 2 > list.size && list.size >= 16) {
    const std::span<Entry> entries = entriesOf(list);
    list.size = static_cast<uint32_t>(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.inst; }) - entries.begin());
    list.front = 0;
    list.struck = 0;
  }
  // Most entries go at the end, which is then all that is read of a long list.
  std::span<Entry> entries = entriesOf(list);
  const bool last = entries.empty() || entries.back() < entry;
  const auto at =
      last ? list.size
           : static_cast<uint32_t>(std::lower_bound(entries.begin(), entries.end(), entry) - entries.begin());
  if (at < list.size && entries[at].order == entry.order) {
    // An entry struck out while it was stale stands again once the graph gives it again.
    if (!entries[at].inst) {
      entries[at].inst = entry.inst;
      --list.struck;
      list.front = std::min(list.front, at);
    }
    return;
  }
  if (list.size == list.capacity) {
    // A full list moves to a run twice as long.
    const uint32_t capacity = std::max<uint32_t>(2, list.capacity * 2);
    Entry* const run = newRun(capacity);
    std::copy_n(list.entries, list.size, run);
    list.entries = run;
    list.capacity = capacity;
  }
  Entry* const first = list.entries;
  std::copy_backward(first + at, first + list.size, first + list.size + 1);
  first[at] = entry;
  ++list.size;
  if (at < list.front) list.front = at;
}

void ChainIndex::strikeOut(List& list, size_t at) {
  Entry* const entries = list.entries;
  entries[at].inst = nullptr;
  ++list.struck;
  while (list.front < list.size && !entries[list.front].inst) ++list.front;
}

// Listening starts with the first value indexed, so that a program with none pays nothing for the index.
void ChainIndex::indexChains(IRInst& v) {
  graph_.changedInstructions = &changed_;
  catchUp();
  if (std::exchange(of(v).chains, true)) return;
  // Made in order, each entry goes at the end of its list. The readers of a value that much of a long program reads
  // lie all over it, and each one's entries are made from its inner instruction: those are asked for ahead too.
  std::vector<Made> made;
  made.reserve(static_cast<size_t>(v.useCount()) * 2);
  const std::vector<IRInst*> readers = ReadersInOrder(v);
  VisitPrefetched(readers, [&](IRInst& j, size_t n) {
    if (n + kInnerRecordsAhead < readers.size()) {
      for (const IROperand& source : readers[n + kInnerRecordsAhead]->sources()) {
        if (source.def()) PrefetchRecord(*source.def());
      }
    }
    Made entries[4];
    made.insert(made.end(), entries, entries + ChainEntries(j, v, entries));
  });
  // The entries are grouped by list in the order they were made, which is the order of v's readers: each list comes
  // out in order, but for the repeats of a reader that reads v more than once, which come again later with the same
  // order and are dropped.
  struct Group {
    const IRInst* w;
    Op op;
    ChannelSet positions;
    uint32_t count = 0;
    uint32_t first = 0;
    uint32_t last = 0;
  };
  std::vector<Group> groups;
  std::vector<uint32_t> next(made.size());
  size_t tableSize = 16;
  while (tableSize < made.size() * 2) tableSize *= 2;
  std::vector<uint32_t> table(tableSize, UINT32_MAX);
  for (uint32_t n = 0; n < made.size(); ++n) {
    const Made& m = made[n];
    const auto isGroup = [&](const Group& group) {
      return group.w == m.w && group.op == m.op && group.positions == m.positions;
    };
    size_t at = SlotFor(m.w, static_cast<uint32_t>(m.op) << 4 | m.positions.bits(), tableSize - 1);
    while (table[at] != UINT32_MAX && !isGroup(groups[table[at]])) at = (at + 1) & (tableSize - 1);
    if (table[at] == UINT32_MAX) {
      table[at] = static_cast<uint32_t>(groups.size());
      groups.push_back({m.w, m.op, m.positions, 0, n, n});
    } else {
      next[groups[table[at]].last] = n;
      groups[table[at]].last = n;
    }
    ++groups[table[at]].count;
  }
  grow(listCount_ + groups.size());
  for (const Group& group : groups) {
    List& list = listOf(v, group.w, group.op, false, group.positions, group.count);
    for (uint32_t n = group.first, left = group.count; left; --left, n = next[n]) {
      const Entry& entry = made[n].entry;
      if (list.size == 0 || list.entries[list.size - 1] < entry) list.entries[list.size++] = entry;
    }
  }
}

void ChainIndex::indexOperations(IRInst& v) {
  graph_.changedInstructions = &changed_;
  catchUp();
  if (std::exchange(of(v).operations, true)) return;
  VisitPrefetched(ReadersInOrder(v), [&](IRInst& j) { addOperation(j, v); });
}

// An instruction may have changed many times since it was listed: its entries are made from what it is now. Those
// that went stale stay until a search meets them.
void ChainIndex::catchUp() {
  if (changed_.empty()) return;
  ++catchUps_;
  for (IRInst* inst : changed_) {
    if (std::exchange(of(*inst).catchUp, catchUps_) == catchUps_) continue;
    addReader(*inst);
    addInner(*inst);
  }
  changed_.clear();
}

void ChainIndex::addReader(IRInst& j) {
  if (!IsListed(j)) return;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* v = j.sourceDef(i);
    if (!v || (i == 2 && v == j.sourceDef(1))) continue;
    const Known& known = of(*v);
    if (known.chains) {
      Made made[4];
      for (const Made& m : std::span(made, ChainEntries(j, *v, made))) {
        add(listOf(*v, m.w, m.op, false, m.positions), m.entry);
      }
    }
    if (known.operations) addOperation(j, *v);
  }
}

int ChainIndex::ChainEntries(IRInst& j, const IRInst& v, Made* out) {
  if (!IsListed(j)) return 0;
  // Most readers are no chain through v, and are told apart before v's entry among their users is read.
  uint64_t place = 0;
  int count = 0;
  for (int inner = 2; inner >= 1; --inner) {
    const IRInst* d = j.sourceDef(inner);
    if (j.sourceDef(3 - inner) != &v || !d || d->op() != j.op() || d->lastSource() < 2) continue;
    if (!place) place = FirstPlace(j, v);
    if (place == kNowhere) break;
    const ChannelSet positions = PositionsOf(j, inner);
    out[count++] = {d->sourceDef(1), j.op(), positions, Entry::Of(place, &j, inner)};
    if (d->sourceDef(2) != d->sourceDef(1)) {
      out[count++] = {d->sourceDef(2), j.op(), positions, Entry::Of(place, &j, inner)};
    }
  }
  return count;
}

void ChainIndex::addOperation(IRInst& j, const IRInst& v) {
  if (!IsListed(j)) return;
  const uint64_t place = FirstPlace(j, v);
  if (place == kNowhere) return;
  const IRInst* a = j.sourceDef(1);
  add(listOf(v, a == &v ? j.sourceDef(2) : a, j.op(), true), Entry::Of(place, &j, 0));
}

// Only a change of what D computes or of how it reads its operands costs a walk of its readers, not a move, so that
// moving a value that much of the program reads stays cheap.
void ChainIndex::addInner(IRInst& d) {
  const Op op = d.op();
  const IRInst* first = d.lastSource() >= 1 ? d.sourceDef(1) : nullptr;
  const IRInst* second = d.lastSource() >= 2 ? d.sourceDef(2) : nullptr;
  const Swizzle firstSwizzle = d.lastSource() >= 1 ? std::as_const(d).source(1).swizzle : Swizzle::unused();
  const Swizzle secondSwizzle = d.lastSource() >= 2 ? std::as_const(d).source(2).swizzle : Swizzle::unused();
  Known& known = of(d);
  if (known.op == op && known.first == first && known.second == second && known.firstSwizzle == firstSwizzle &&
      known.secondSwizzle == secondSwizzle)
    return;
  known.op = op;
  known.first = first;
  known.second = second;
  known.firstSwizzle = firstSwizzle;
  known.secondSwizzle = secondSwizzle;
  if (!IsChainOp(d) || d.lastSource() < 2) return;
  for (IRInst* j : d.users()) addReader(*j);
}

}  // namespace vek::sc
