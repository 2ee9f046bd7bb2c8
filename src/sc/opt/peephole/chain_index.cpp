#include "sc/opt/peephole/chain_index.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

bool IsChainOp(const IRInst& inst) { return inst.is(Op::ADD_V, Op::MUL_V); }

/// An add or a product of two values, which is all that the index lists.
bool IsListed(const IRInst& inst) { return inst.isLive() && IsChainOp(inst) && inst.lastReadSource() == 2; }

constexpr uint64_t kNowhere = UINT64_MAX;

}  // namespace

// The tables live in the scratch arena, which the pipeline releases after the pass, so that taking them down costs
// nothing.
ChainIndex::ChainIndex(FlowGraph& graph)
    : graph_(graph), arena_(graph.context().scratchArena()), changed_(arena_), known_(arena_) {
  VEK_ASSERT(!graph.chainIndex && !graph.changedInstructions);
  graph.chainIndex = this;
}

ChainIndex::~ChainIndex() {
  if (graph_.changedInstructions == &changed_) graph_.changedInstructions = nullptr;
  graph_.chainIndex = nullptr;
}

uint64_t ChainIndex::FirstPlace(const IRInst& reader, const IRInst& value) {
  uint64_t first = kNowhere;
  for (int i = 1; i <= reader.lastSource(); ++i) {
    const uint64_t stamp = reader.sourceUseStamp(i);
    if (reader.sourceDef(i) == &value && stamp != 0) first = std::min(first, stamp);
  }
  return first;
}

bool ChainIndex::IsChainThrough(const Entry& entry, const IRInst& v) {
  const IRInst& j = *entry.inst;
  if (!IsListed(j) || j.op() != entry.op || j.sourceDef(3 - entry.inner) != &v) return false;
  const IRInst* d = j.sourceDef(entry.inner);
  if (!d || d->op() != entry.op || d->lastSource() < 2) return false;
  return (d->sourceDef(1) == entry.w || d->sourceDef(2) == entry.w) && FirstPlace(j, v) == entry.place;
}

bool ChainIndex::IsOperationOf(const Entry& entry, const IRInst& v) {
  const IRInst& j = *entry.inst;
  if (!IsListed(j) || j.op() != entry.op) return false;
  const IRInst* a = j.sourceDef(1);
  const IRInst* b = j.sourceDef(2);
  return ((a == &v && b == entry.w) || (a == entry.w && b == &v)) && FirstPlace(j, v) == entry.place;
}

ChainIndex::Known& ChainIndex::of(const IRInst& inst) {
  const auto id = static_cast<size_t>(inst.id());
  if (id >= known_.size()) {
    known_.resize(std::max({id + 1, known_.size() * 2, static_cast<size_t>(graph_.instIdLimit())}));
  }
  return known_[id];
}

// Listening starts with the first value indexed, so that a program with none pays nothing for the index.
ChainIndex::EntrySet& ChainIndex::chainsOf(IRInst& v) {
  graph_.changedInstructions = &changed_;
  catchUp();
  if (EntrySet* set = of(v).chains) return *set;
  EntrySet& set = *(of(v).chains = arena_.make<EntrySet>(ArenaAllocator<Entry>(arena_)));
  // Made in order, each entry goes in at the end, where a search for its place would have ended.
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(v.useCount()) * 2);
  for (IRInst* j : v.users()) {
    Entry made[4];
    entries.insert(entries.end(), made, made + ChainEntries(*j, v, made));
  }
  std::sort(entries.begin(), entries.end());
  for (const Entry& entry : entries) set.insert(set.end(), entry);
  return set;
}

ChainIndex::EntrySet& ChainIndex::operationsOf(IRInst& v) {
  graph_.changedInstructions = &changed_;
  catchUp();
  if (EntrySet* set = of(v).operations) return *set;
  EntrySet& set = *(of(v).operations = arena_.make<EntrySet>(ArenaAllocator<Entry>(arena_)));
  for (IRInst* j : v.users()) addOperation(set, *j, v);
  return set;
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
    Entry made[4];
    if (known.chains) {
      for (const Entry& entry : std::span(made, ChainEntries(j, *v, made))) known.chains->insert(entry);
    }
    if (known.operations) addOperation(*known.operations, j, *v);
  }
}

int ChainIndex::ChainEntries(IRInst& j, const IRInst& v, Entry* out) {
  if (!IsListed(j)) return 0;
  const uint64_t place = FirstPlace(j, v);
  int count = 0;
  for (int inner = 2; inner >= 1; --inner) {
    const IRInst* d = j.sourceDef(inner);
    if (j.sourceDef(3 - inner) != &v || !d || d->op() != j.op() || d->lastSource() < 2 || place == kNowhere) continue;
    out[count++] = {d->sourceDef(1), j.op(), place, inner, &j};
    if (d->sourceDef(2) != d->sourceDef(1)) out[count++] = {d->sourceDef(2), j.op(), place, inner, &j};
  }
  return count;
}

void ChainIndex::addOperation(EntrySet& set, IRInst& j, const IRInst& v) {
  const uint64_t place = FirstPlace(j, v);
  if (!IsListed(j) || place == kNowhere) return;
  const IRInst* a = j.sourceDef(1);
  set.insert({a == &v ? j.sourceDef(2) : a, j.op(), place, 0, &j});
}

// Only a change of what D computes costs a walk of its readers, not a move, so that moving a value that much of the
// program reads stays cheap.
void ChainIndex::addInner(IRInst& d) {
  const Op op = d.op();
  const IRInst* first = d.lastSource() >= 1 ? d.sourceDef(1) : nullptr;
  const IRInst* second = d.lastSource() >= 2 ? d.sourceDef(2) : nullptr;
  Known& known = of(d);
  if (known.op == op && known.first == first && known.second == second) return;
  known.op = op;
  known.first = first;
  known.second = second;
  if (!IsChainOp(d) || d.lastSource() < 2) return;
  for (IRInst* j : d.users()) addReader(*j);
}

}  // namespace vek::sc
