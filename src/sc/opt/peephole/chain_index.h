#pragma once

#include <cstdint>
#include <functional>
#include <set>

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
  /// J among the readers of an indexed value V, found by W: the value that its inner instruction D reads, for a
  /// chain; its other operand, for an operation. `place` is where J first stands among V's readers, and `inner` the
  /// source of J that D is (0 for an operation). An entry may have gone stale since it was made: each is checked
  /// against the graph as it is read, and goes then.
  struct Entry {
    const IRInst* w;
    Op op;
    uint64_t place;
    int inner;
    IRInst* inst;
    /// By W, then in the order in which a walk of V's readers meets the chains, which is J's chain through its
    /// source 2 first.
    bool operator<(const Entry& other) const {
      if (w != other.w) return std::less<const IRInst*>()(w, other.w);
      if (op != other.op) return op < other.op;
      if (place != other.place) return place < other.place;
      return inner > other.inner;
    }
  };
  using EntrySet = std::set<Entry, std::less<Entry>, ArenaAllocator<Entry>>;
  /// What the index knows of an instruction.
  struct Known {
    /// Its readers as chains and as operations, once asked for.
    EntrySet* chains = nullptr;
    EntrySet* operations = nullptr;
    /// The catch-up that last read it, so that one listed many times is read once.
    uint32_t catchUp = 0;
    /// As an inner instruction: the opcode and the values that its readers' entries were last made from.
    Op op = Op::IR_UNDEFINED;
    const IRInst* first = nullptr;
    const IRInst* second = nullptr;
  };

  static uint64_t FirstPlace(const IRInst& reader, const IRInst& value);
  static bool IsChainThrough(const Entry& entry, const IRInst& v);
  static bool IsOperationOf(const Entry& entry, const IRInst& v);
  static Entry First(const IRInst* w, Op op) { return {w, op, 0, 3, nullptr}; }
  static bool Under(const Entry& entry, const IRInst* w, Op op) { return entry.w == w && entry.op == op; }

  Known& of(const IRInst& inst);
  /// Brings the index up to date with the graph.
  void catchUp();
  EntrySet& chainsOf(IRInst& v);
  EntrySet& operationsOf(IRInst& v);
  /// The entries of J among the readers of each indexed value that it reads.
  void addReader(IRInst& j);
  /// J's chains through v, at most four: through its source 2 and its source 1, each under both values of D.
  static int ChainEntries(IRInst& j, const IRInst& v, Entry* out);
  void addOperation(EntrySet& set, IRInst& j, const IRInst& v);
  /// D's readers are chains under other values once D's opcode or operands change.
  void addInner(IRInst& d);

  FlowGraph& graph_;
  CompilerArena& arena_;
  ArenaVector<IRInst*> changed_;
  ArenaVector<Known> known_;
  uint32_t catchUps_ = 0;
};

template <class Take>
IRInst* ChainIndex::firstChain(Op op, IRInst& v, const IRInst* w1, const IRInst* w2, Take take, int& k) {
  EntrySet& set = chainsOf(v);
  const IRInst* keys[2] = {w1, w2};
  const int lists = w2 == w1 ? 1 : 2;
  EntrySet::iterator at[2];
  for (int n = 0; n < lists; ++n) at[n] = set.lower_bound(First(keys[n], op));
  // A stale entry goes when it is met, so that each is read as stale once.
  const auto settle = [&](int n) {
    if (n >= lists) return false;
    for (; at[n] != set.end() && Under(*at[n], keys[n], op); at[n] = set.erase(at[n])) {
      if (IsChainThrough(*at[n], v)) return true;
    }
    return false;
  };
  for (;;) {
    const bool left = settle(0), right = settle(1);
    if (!left && !right) return nullptr;
    const auto before = [](const Entry& a, const Entry& b) {
      return a.place != b.place ? a.place < b.place : a.inner > b.inner;
    };
    const int n = !left || (right && before(*at[1], *at[0])) ? 1 : 0;
    const Entry entry = *at[n]++;
    // A chain whose inner instruction reads both values stands under each.
    if (left && right && at[1 - n]->place == entry.place && at[1 - n]->inner == entry.inner) ++at[1 - n];
    if (take(entry.inst, entry.inner)) {
      k = entry.inner;
      return entry.inst;
    }
  }
}

template <class Visit>
void ChainIndex::forEachOperation(Op op, IRInst& v, const IRInst* w, Visit visit) {
  EntrySet& set = operationsOf(v);
  for (auto at = set.lower_bound(First(w, op)); at != set.end() && Under(*at, w, op);) {
    if (!IsOperationOf(*at, v)) {
      at = set.erase(at);
      continue;
    }
    visit(at++->inst);
  }
}

}  // namespace vek::sc
