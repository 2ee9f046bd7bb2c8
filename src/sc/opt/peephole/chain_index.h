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
class ChainIndex {
 public:
  /// A value with at most this many readers is searched by a walk of them.
  static constexpr int kWalkedReaders = 64;

  explicit ChainIndex(FlowGraph& graph);
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;
  ~ChainIndex();

  static bool Serves(const IRInst& value) { return value.useCount() > kWalkedReaders; }

  /// Offers each chain J = D op v, with v J's source 3 - k and D, of J's opcode, its source k, whose D reads `w1` or
  /// `w2`, to `take` as (J, k), in the order of v's readers and each once, until it takes one; `w2` may be `w1`.
  /// `take` must leave the graph as it is.
  template <class Take>
  IRInst* firstChain(Op op, IRInst& v, const IRInst* w1, const IRInst* w2, Take take, int& k);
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
  /// The entries of one value V under one W and opcode, as chains or as operations, in order, in a run of the arena.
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
  /// A slot of the open-addressed table of lists, by W and by what `tag` makes of V, the opcode and the kind of entry.
  /// An empty slot has no tag.
  struct Slot {
    const IRInst* w = nullptr;
    uint32_t tag = 0;
    uint32_t list = 0;
  };
  /// An entry with the W and opcode under which it is listed, as the entries of a reader are made.
  struct Made {
    const IRInst* w;
    Op op;
    Entry entry;
  };
  /// What the index knows of an instruction.
  struct Known {
    /// Its number as an indexed value, from 1, and whether its readers are indexed as chains and as operations.
    uint32_t number = 0;
    bool chains = false;
    bool operations = false;
    /// The catch-up that last read it, so that one listed many times is read once.
    uint32_t catchUp = 0;
    /// As an inner instruction: the opcode and the values that its readers' entries were last made from.
    Op op = Op::IR_UNDEFINED;
    const IRInst* first = nullptr;
    const IRInst* second = nullptr;
  };

  static uint64_t FirstPlace(const IRInst& reader, const IRInst& value);
  static bool IsChainThrough(const Entry& entry, const IRInst* w, Op op, const IRInst& v);
  static bool IsOperationOf(const Entry& entry, const IRInst* w, Op op, const IRInst& v);

  Known& of(const IRInst& inst);
  /// Brings the index up to date with the graph.
  void catchUp();
  uint32_t tag(const IRInst& v, Op op, bool operation);
  /// The list under the key, or null where it has none.
  List* find(const IRInst& v, const IRInst* w, Op op, bool operation);
  /// The list under the key, made empty with room for `room` where it has none.
  List& listOf(const IRInst& v, const IRInst* w, Op op, bool operation, uint32_t room = 1);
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
IRInst* ChainIndex::firstChain(Op op, IRInst& v, const IRInst* w1, const IRInst* w2, Take take, int& k) {
  indexChains(v);
  const IRInst* keys[2] = {w1, w2};
  List* lists[2] = {find(v, w1, op, false), w2 == w1 ? nullptr : find(v, w2, op, false)};
  size_t at[2] = {lists[0] ? lists[0]->front : 0, lists[1] ? lists[1]->front : 0};
  // A stale entry is struck out when it is met, so that each is read as stale once.
  const auto settle = [&](int n) {
    for (List* list = lists[n]; list && at[n] < list->size; ++at[n]) {
      const Entry& entry = list->entries[at[n]];
      if (!entry.inst) continue;
      if (IsChainThrough(entry, keys[n], op, v)) return true;
      strikeOut(*list, at[n]);
    }
    return false;
  };
  const auto current = [&](int n) -> const Entry& { return lists[n]->entries[at[n]]; };
  for (;;) {
    const bool left = settle(0), right = settle(1);
    if (!left && !right) return nullptr;
    const int n = !left || (right && current(1) < current(0)) ? 1 : 0;
    const Entry entry = current(n);
    ++at[n];
    // A chain whose inner instruction reads both values stands under each.
    if (left && right && current(1 - n).order == entry.order) ++at[1 - n];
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
