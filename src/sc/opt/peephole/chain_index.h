#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sc/arena.h"
#include "sc/ir/instruction.h"

namespace vek::sc {

class FlowGraph;

/// The adds and products among the readers of a value that much of a program reads, by one other value, in the order
/// of the first value's readers. A regrouping wants the chains J = D op V whose inner instruction D reads a given W,
/// and a merge the operations of V and a given W: among thousands of readers of V, only a few are such. A value is
/// indexed the first time that it is asked for, and from then on follows the graph's changes, which
/// `FlowGraph::changedInstructions` lists and which it reads before it answers. While one lives, the regroupings and
/// merges of its graph use it.
///
/// Chains are filed apart by the positions that their terms read: once a program's vectors are split by channel, the
/// chains of one part of a value are as many as those of another, and a chain shares a term only with one that reads
/// some position that it reads.
class ChainIndex {
 public:
  /// A value with at most this many readers is searched by a walk of them.
  static constexpr int kWalkedReaders = 64;

  explicit ChainIndex(FlowGraph& graph);
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;
  ~ChainIndex();

  static bool Serves(const IRInst& value) { return value.useCount() > kWalkedReaders; }

  /// The swizzle positions that the terms of the chain J = D op X read, with D J's source `inner`: D's two operands
  /// as D reads them and as J reads them through D, and X. All of them where a term reads none.
  static ChannelSet PositionsOf(const IRInst& j, int inner) {
    const IRInst& d = *j.sourceDef(inner);
    const Swizzle through = j.source(inner).swizzle;
    const Swizzle first = d.source(1).swizzle, second = d.source(2).swizzle;
    ChannelSet read;
    for (const Swizzle swizzle : {first, second, ComposeSwizzle(first, through), ComposeSwizzle(second, through),
                                  j.source(3 - inner).swizzle}) {
      ChannelSet positions;
      for (int c = 0; c < kChannels; ++c) {
        if (swizzle[c] != Swizzle::kUnused) positions.add(c);
      }
      if (positions.empty()) return ChannelSet::all();
      read |= positions;
    }
    return read;
  }

  /// Offers each chain J = D op v, with v J's source 3 - k and D, of J's opcode, its source k, whose D reads `w1` or
  /// `w2` and whose positions meet `positions`, to `take` as (J, k), in the order of v's readers and each once, until
  /// it takes one; `w2` may be `w1`. `take` must leave the graph as it is.
  template <class Take>
  IRInst* firstChain(Op op, IRInst& v, const IRInst* w1, const IRInst* w2, ChannelSet positions, Take take, int& k);
  /// Each J = v op w or w op v, in the order of v's readers, to `visit`, which must leave the graph as it is.
  template <class Visit>
  void forEachOperation(Op op, IRInst& v, const IRInst* w, Visit visit);

 private:
  /// J among the readers of an indexed value V, in the list of the value W by which it is found: the value that its
  /// inner instruction D reads, for a chain; its other operand, for an operation. It holds where J first stands among
  /// V's readers and the source of J that D is (0 for an operation). An entry may have gone stale since it was made:
  /// each is checked against the graph as it is read, and is then struck out.
  struct Entry {
    /// The place times four, and three less the inner source, so that the entries sort by it in the order in which a
    /// walk of V's readers meets the chains, which is J's chain through its source 2 first.
    uint64_t order;
    /// Null once struck out. The entry keeps its order, so that its list stays sorted.
    IRInst* inst;

    static Entry Of(uint64_t place, IRInst* inst, int inner) {
      return {place << 2 | static_cast<uint64_t>(3 - inner), inst};
    }
    uint64_t place() const { return order >> 2; }
    int inner() const { return 3 - static_cast<int>(order & 3); }
    bool operator<(const Entry& other) const { return order < other.order; }
  };
  /// The entries of one value V under one W and opcode, as chains of some positions or as operations, in order, in a
  /// run of the arena.
  /// Nearly every entry that the graph's changes make goes at the end of its list, so that a list is a flat array
  /// rather than a tree of nodes, and moves to a run twice as long when it fills its own. A list made for one entry
  /// keeps it in itself until a second one comes: about half of the lists of a long program never hold more, and
  /// each read of one is then a load less.
  struct List {
    List() = default;
    /// It may point into itself.
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    Entry* entries = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    /// The entries in front of this one are all struck out.
    uint32_t front = 0;
    uint32_t struck = 0;
    Entry single{};
  };
  /// A slot of the open-addressed table of lists, by W and by what `tag` makes of V, the opcode, the kind of entry and
  /// a chain's positions. An empty slot has no tag.
  struct Slot {
    const IRInst* w = nullptr;
    uint32_t tag = 0;
    uint32_t list = 0;
  };
  /// An entry with the W, opcode and positions under which it is listed, as the entries of a reader are made.
  struct Made {
    const IRInst* w;
    Op op;
    ChannelSet positions;
    Entry entry;
  };
  /// What the index knows of an instruction.
  struct Known {
    /// Its number as an indexed value, from 1, and whether its readers are indexed as chains and as operations.
    uint32_t number = 0;
    bool chains = false;
    bool operations = false;
    /// As an indexed value, each set of positions under which it has a list of chains, by its bits.
    uint16_t chainPositions = 0;
    /// The catch-up that last read it, so that one listed many times is read once.
    uint32_t catchUp = 0;
    /// As an inner instruction: the opcode and the values that its readers' entries were last made from.
    Op op = Op::IR_UNDEFINED;
    const IRInst* first = nullptr;
    const IRInst* second = nullptr;
    Swizzle firstSwizzle = Swizzle::unused();
    Swizzle secondSwizzle = Swizzle::unused();
  };

  static uint64_t FirstPlace(const IRInst& reader, const IRInst& value);
  static bool IsChainThrough(const Entry& entry, const IRInst* w, Op op, const IRInst& v, ChannelSet positions);
  static bool IsOperationOf(const Entry& entry, const IRInst* w, Op op, const IRInst& v);

  Known& of(const IRInst& inst);
  /// Brings the index up to date with the graph.
  void catchUp();
  /// Operations are listed under no positions.
  uint32_t tag(const IRInst& v, Op op, bool operation, ChannelSet positions);
  /// The list under the key, or null where it has none.
  List* find(const IRInst& v, const IRInst* w, Op op, bool operation, ChannelSet positions = {});
  /// The list under the key, made empty with room for `room` where it has none.
  List& listOf(const IRInst& v, const IRInst* w, Op op, bool operation, ChannelSet positions = {}, uint32_t room = 1);
  void grow(size_t lists);
  static std::span<Entry> entriesOf(const List& list) { return {list.entries, list.size}; }
  Entry* newRun(uint32_t capacity) {
    return static_cast<Entry*>(arena_.allocate(capacity * sizeof(Entry), alignof(Entry)));
  }
  /// Adds the entry where it belongs, unless the list has it.
  void add(List& list, const Entry& entry);
  void strikeOut(List& list, size_t at);
  void indexChains(IRInst& v);
  void indexOperations(IRInst& v);
  /// The entries of J among the readers of each indexed value that it reads.
  void addReader(IRInst& j);
  /// J's chains through v, at most four: through its source 2 and its source 1, each under both values of D.
  static int ChainEntries(IRInst& j, const IRInst& v, Made* out);
  void addOperation(IRInst& j, const IRInst& v);
  /// D's readers are chains under other values once D's opcode or operands change.
  void addInner(IRInst& d);

  FlowGraph& graph_;
  CompilerArena& arena_;
  ArenaVector<IRInst*> changed_;
  ArenaVector<Known> known_;
  ArenaVector<Slot> slots_;
  /// The lists, by number, in blocks that stay where they are made, so that no list is ever copied.
  static constexpr uint32_t kListsInBlock = 1024;
  List& list(uint32_t number) { return (*listBlocks_[number / kListsInBlock])[number % kListsInBlock]; }
  ArenaVector<std::array<List, kListsInBlock>*> listBlocks_;
  uint32_t listCount_ = 0;
  uint32_t catchUps_ = 0;
  uint32_t indexed_ = 0;
};

template <class Take>
IRInst* ChainIndex::firstChain(Op op, IRInst& v, const IRInst* w1, const IRInst* w2, ChannelSet positions, Take take,
                               int& k) {
  indexChains(v);
  // A list under each value of D and each set of positions that meets the wanted ones, read side by side in order.
  struct Cursor {
    List* list;
    const IRInst* w;
    ChannelSet positions;
    size_t at;
  };
  std::array<Cursor, 2 * 15> cursors;
  size_t count = 0;
  const unsigned filed = of(v).chainPositions;
  for (unsigned bits = 1; bits < 16; ++bits) {
    const ChannelSet set = ChannelSet::fromBits(bits);
    if (!(filed >> bits & 1) || !set.meets(positions)) continue;
    for (const IRInst* w : {w1, w2}) {
      if (List* list = find(v, w, op, false, set)) cursors[count++] = {list, w, set, list->front};
      if (w2 == w1) break;
    }
  }
  // A stale entry is struck out when it is met, so that each is read as stale once.
  const auto settle = [&](Cursor& cursor) {
    for (List* list = cursor.list; cursor.at < list->size; ++cursor.at) {
      const Entry& entry = list->entries[cursor.at];
      if (!entry.inst) continue;
      if (IsChainThrough(entry, cursor.w, op, v, cursor.positions)) return true;
      strikeOut(*list, cursor.at);
    }
    return false;
  };
  const auto current = [](const Cursor& cursor) -> const Entry& { return cursor.list->entries[cursor.at]; };
  for (;;) {
    const Cursor* first = nullptr;
    for (Cursor& cursor : std::span(cursors.data(), count)) {
      if (settle(cursor) && (!first || current(cursor) < current(*first))) first = &cursor;
    }
    if (!first) return nullptr;
    const Entry entry = current(*first);
    // A chain whose inner instruction reads both values stands under each.
    for (Cursor& cursor : std::span(cursors.data(), count)) {
      if (cursor.at < cursor.list->size && current(cursor).order == entry.order) ++cursor.at;
    }
    if (take(entry.inst, entry.inner())) {
      k = entry.inner();
      return entry.inst;
    }
  }
}

template <class Visit>
void ChainIndex::forEachOperation(Op op, IRInst& v, const IRInst* w, Visit visit) {
  indexOperations(v);
  List* list = find(v, w, op, true);
  for (size_t at = list ? list->front : 0; list && at < list->size; ++at) {
    const Entry& entry = list->entries[at];
    if (!entry.inst) continue;
    if (!IsOperationOf(entry, w, op, v)) {
      strikeOut(*list, at);
      continue;
    }
    visit(entry.inst);
  }
}

}  // namespace vek::sc
