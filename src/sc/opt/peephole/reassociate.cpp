#include "sc/opt/peephole/reassociate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/regions.h"

// (a + b) + c in one place and (a + c) + d in another: one chain is regrouped as (a + c) + b, so that both read one
// instruction a + c. The same for products.
namespace vek::sc {

/// What the index holds: the chains by the value that their outer instruction reads directly and a value that their
/// inner instruction reads, in the order of the first value's readers; the adds and products by their two values. An
/// entry may have gone stale since it was made: each is checked against the graph when it is read, and a stale one
/// goes then, so that every entry is read as stale once at most.
struct ChainIndex::Tables {
  template <class T>
  using Set = std::set<T, std::less<T>, ArenaAllocator<T>>;
  template <class K, class V, class Hash = std::hash<K>>
  using Map = std::unordered_map<K, V, Hash, std::equal_to<K>, ArenaAllocator<std::pair<const K, V>>>;

  /// A chain J = D op V, with D source k of J.
  struct Chain {
    /// Where J first stands among the readers of V, which is where a walk of them would meet it.
    uint64_t place;
    int k;
    IRInst* outer;
    /// J's chain with D as source 2 comes first, as a walk of the readers tries that one first.
    bool operator<(const Chain& other) const {
      if (place != other.place) return place < other.place;
      if (k != other.k) return k > other.k;
      return outer->id() < other.outer->id();
    }
    bool operator==(const Chain& other) const { return place == other.place && k == other.k && outer == other.outer; }
  };
  struct Key {
    const IRInst* first;
    const IRInst* second;
    Op op;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const auto mix = [](uint64_t h, uint64_t value) { return (h ^ value) * 0x9e3779b97f4a7c15ull; };
      return mix(mix(mix(0, reinterpret_cast<uintptr_t>(key.first)), reinterpret_cast<uintptr_t>(key.second)),
                 static_cast<uint64_t>(key.op));
    }
  };
  /// The operands of an inner instruction when its readers were last indexed.
  struct Operands {
    Op op;
    const IRInst* first;
    const IRInst* second;
    bool operator==(const Operands&) const = default;
  };
  /// What a chain's entries were made from, beyond its outer instruction's operands.
  struct Through {
    const IRInst* first = nullptr;
    const IRInst* second = nullptr;
    uint64_t place = 0;
    bool operator==(const Through&) const = default;
  };
  /// What the index knows of each instruction, by id, so that one that is listed again as it was costs no lookup.
  struct Known {
    /// The update that last indexed it, so that one listed many times is indexed once.
    uint32_t update = 0;
    /// As an inner instruction: the operands for which its readers were indexed.
    Operands operands{Op::IR_UNDEFINED, nullptr, nullptr};
    /// As an outer one: its own operands, and its inner instruction's as source k.
    Operands outer{Op::IR_UNDEFINED, nullptr, nullptr};
    std::array<Through, 2> through{};
  };

  static bool IsIndexed(const IRInst& inst) {
    return inst.isLive() && inst.is(Op::ADD_V, Op::MUL_V) && inst.lastReadSource() == 2;
  }

  static uint64_t FirstPlaceAmongReaders(const IRInst& reader, const IRInst* value) {
    uint64_t first = UINT64_MAX;
    for (int i = 1; i <= reader.lastSource(); ++i) {
      if (reader.sourceDef(i) == value) first = std::min(first, reader.sourceUseStamp(i));
    }
    return first;
  }

  static Key PairKey(Op op, const IRInst* a, const IRInst* b) {
    return std::less<const IRInst*>()(a, b) ? Key{a, b, op} : Key{b, a, op};
  }

  /// Still a chain through the key's values: its outer instruction reads the first directly and its inner one the
  /// second, and it stands where it stood among the readers of the first.
  static bool IsChainThrough(const Key& key, const Chain& chain) {
    const IRInst& j = *chain.outer;
    if (!IsIndexed(j) || j.op() != key.op || j.sourceDef(3 - chain.k) != key.first) return false;
    const IRInst* d = j.sourceDef(chain.k);
    return d && d->op() == key.op && d->lastSource() >= 2 &&
           (d->sourceDef(1) == key.second || d->sourceDef(2) == key.second) &&
           FirstPlaceAmongReaders(j, key.first) == chain.place;
  }

  void build(FlowGraph& graph) {
    const size_t expected = static_cast<size_t>(graph.instIdLimit());
    chains.reserve(expected);
    operations.reserve(expected);
    known.resize(expected);
    graph.forEachInstruction([&](IRInst* inst) { addOuter(*inst); });
  }

  /// An instruction may have changed many times since it was listed: the entries are made from what it is now.
  void update() {
    if (changed.empty()) return;
    ++updates;
    for (IRInst* inst : changed) {
      if (std::exchange(of(*inst).update, updates) == updates) continue;
      addOuter(*inst);
      addInner(*inst);
    }
    changed.clear();
  }

  Known& of(const IRInst& inst) {
    const auto id = static_cast<size_t>(inst.id());
    if (id >= known.size()) known.resize(std::max<size_t>(id + 1, known.size() * 2));
    return known[id];
  }

  Set<Chain>& chainsOf(const Key& key) { return chains.try_emplace(key, chains.get_allocator()).first->second; }

  /// Entries go only when a query finds them stale, and the update before it has seen the same change: so what the
  /// index knows of an instruction always has its entries, and one listed again as it was needs none.
  void addOuter(IRInst& j) {
    Known& seen = of(j);
    if (!IsIndexed(j)) {
      seen.outer = {Op::IR_UNDEFINED, nullptr, nullptr};
      seen.through = {};
      return;
    }
    const Operands operands{j.op(), j.sourceDef(1), j.sourceDef(2)};
    const bool same = std::exchange(seen.outer, operands) == operands;
    if (!same)
      operations.try_emplace(PairKey(j.op(), operands.first, operands.second), operations.get_allocator())
          .first->second.push_back(&j);
    for (int k = 1; k <= 2; ++k) {
      const IRInst* d = j.sourceDef(k);
      const IRInst* v = j.sourceDef(3 - k);
      if (!d || !v || d->op() != j.op() || d->lastSource() < 2) {
        seen.through[k - 1] = {};
        continue;
      }
      const Chain chain{FirstPlaceAmongReaders(j, v), k, &j};
      const Through through{d->sourceDef(1), d->sourceDef(2), chain.place};
      if (std::exchange(seen.through[k - 1], through) == through && same) continue;
      chainsOf({v, through.first, j.op()}).insert(chain);
      if (through.second != through.first) chainsOf({v, through.second, j.op()}).insert(chain);
    }
  }

  /// The readers of an inner instruction whose operands changed are chains under other keys. One that only moved
  /// keeps its readers' entries, so that moving a value read all over costs no walk of its readers. It may be out of
  /// its block for the while that a rewrite rebuilds it.
  void addInner(IRInst& d) {
    if (!d.is(Op::ADD_V, Op::MUL_V) || d.lastSource() < 2) return;
    const Operands now{d.op(), d.sourceDef(1), d.sourceDef(2)};
    Operands& indexed = of(d).operands;
    if (indexed == now) return;
    indexed = now;
    for (IRInst* j : d.users()) addOuter(*j);
  }

  /// Offers the chains that read `v` directly and one of `others` through their inner instruction to `accept`, in the
  /// order of v's readers and each once, until it takes one.
  template <class Accept>
  std::optional<std::pair<IRInst*, int>> firstChain(Op op, const IRInst* v, std::array<const IRInst*, 2> others,
                                                    Accept accept) {
    update();
    std::array<Set<Chain>*, 2> lists{};
    std::array<Key, 2> keys{};
    std::array<Set<Chain>::iterator, 2> at{};
    for (int n = 0; n < 2; ++n) {
      keys[n] = {v, others[n], op};
      const auto found = n == 1 && others[1] == others[0] ? chains.end() : chains.find(keys[n]);
      if (found == chains.end()) continue;
      lists[n] = &found->second;
      at[n] = lists[n]->begin();
    }
    const auto settle = [&](int n) {
      while (lists[n] && at[n] != lists[n]->end() && !IsChainThrough(keys[n], *at[n])) at[n] = lists[n]->erase(at[n]);
      return lists[n] && at[n] != lists[n]->end();
    };
    for (;;) {
      const bool left = settle(0), right = settle(1);
      if (!left && !right) return std::nullopt;
      const int n = !left || (right && *at[1] < *at[0]) ? 1 : 0;
      const Chain chain = *at[n];
      ++at[n];
      if (left && right && *at[1 - n] == chain) ++at[1 - n];
      if (accept(chain.outer, chain.k)) return std::pair(chain.outer, chain.k);
    }
  }

  /// The other live adds or products of a and b, in either order, in the order of the readers of `order`.
  std::vector<IRInst*> sameOperations(const IRInst& inst, const IRInst* a, const IRInst* b, const IRInst* order) {
    update();
    std::vector<IRInst*> found;
    const Key key = PairKey(inst.op(), a, b);
    const auto list = operations.find(key);
    if (list == operations.end()) return found;
    ArenaVector<IRInst*>& entries = list->second;
    std::erase_if(entries, [&](const IRInst* j) {
      return !IsIndexed(*j) || j->op() != key.op || PairKey(j->op(), j->sourceDef(1), j->sourceDef(2)) != key;
    });
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (IRInst* j : entries) {
      if (j != &inst) found.push_back(j);
    }
    std::sort(found.begin(), found.end(), [&](const IRInst* x, const IRInst* y) {
      return FirstPlaceAmongReaders(*x, order) < FirstPlaceAmongReaders(*y, order);
    });
    return found;
  }

  explicit Tables(CompilerArena& arena) : chains(arena), operations(arena), changed(arena), known(arena) {}

  Map<Key, Set<Chain>, KeyHash> chains;
  Map<Key, ArenaVector<IRInst*>, KeyHash> operations;
  ArenaVector<IRInst*> changed;
  ArenaVector<Known> known;
  uint32_t updates = 0;
  bool built = false;
};

// The tables live in the scratch arena, all that they hold included, so that taking them down costs nothing: the
// pipeline releases the arena after the pass.
ChainIndex::ChainIndex(FlowGraph& graph)
    : graph_(graph), tables_(graph.context().scratchArena().make<Tables>(graph.context().scratchArena())) {
  VEK_ASSERT(!graph.chainIndex);
  graph.chainIndex = this;
}

ChainIndex::~ChainIndex() {
  if (graph_.changedInstructions == &tables_->changed) graph_.changedInstructions = nullptr;
  graph_.chainIndex = nullptr;
}

ChainIndex::Tables& ChainIndex::tables() {
  if (!std::exchange(tables_->built, true)) {
    tables_->build(graph_);
    graph_.changedInstructions = &tables_->changed;
  }
  return *tables_;
}

namespace {

/// One operand of a regrouped sum or product.
struct Term {
  IRInst* def;
  bool neg;
  bool abs;
  Swizzle swizzle;

  explicit Term(const IROperand& operand)
      : def(operand.def()), neg(operand.neg), abs(operand.abs), swizzle(operand.swizzle) {}
  /// The operand as it is read through `outer`.
  Term(const IROperand& operand, Swizzle outer)
      : def(operand.def()), neg(operand.neg), abs(operand.abs), swizzle(ComposeSwizzle(operand.swizzle, outer)) {}

  IROperand operand() const {
    IROperand result(def, swizzle);
    result.neg = neg;
    result.abs = abs;
    return result;
  }
};

/// I = D op X, where D, the inner instruction, is source k of I and has I's opcode.
struct Position {
  IRInst* inst;
  int k;

  IRInst* inner() const { return inst->sourceDef(k); }
  IRInst* outer() const { return inst->sourceDef(3 - k); }
  bool isAdd() const { return inst->is(Op::ADD_V); }

  /// The inner instruction's operands as it reads them.
  std::array<Term, 2> pair() const { return {Term(inner()->source(1)), Term(inner()->source(2))}; }
  /// The three operands as the outer instruction sees them.
  std::array<Term, 3> triple() const {
    const IROperand& read = inst->source(k);
    std::array<Term, 3> terms = {Term(inner()->source(1), read.swizzle), Term(inner()->source(2), read.swizzle),
                                 Term(inst->source(3 - k))};
    for (int t = 0; t < 2 && isAdd(); ++t) terms[t].neg ^= read.neg;
    return terms;
  }
};

bool IsChainOp(const IRInst& inst) { return inst.is(Op::ADD_V, Op::MUL_V); }

/// A sum's sign is part of its terms; a product's signs may be moved between its factors.
bool SameTerm(const Term& t, const Term& u, bool add) {
  return t.def == u.def && (!add || t.neg == u.neg) && t.abs == u.abs && SwizzleCovers(t.swizzle, u.swizzle);
}

bool IsRewritablePosition(const Position& p) {
  const IRInst* d = p.inner();
  if (!d || d->op() != p.inst->op() || d->hasPrevValue() || d->clamp || p.inst->source(p.k).abs) return false;
  if (p.isAdd() && d->resultShift != 0) return false;
  return d->hasSingleFreeUse() || d->hasNoUses();
}

/// An inner instruction that another chain may read in place of its own: it computes exactly its two terms.
bool IsSharableInner(const Position& p) {
  const IRInst* d = p.inner();
  return d && !d->hasPrevValue() && !d->hasResultModifier() && !d->dest.mask.hasConstants();
}

bool Dominates(const IRInst* a, const IRInst* b) { return a != b && a->isAtOrBefore(b); }

/// The inner instruction takes the first two terms and the outer instruction the third. The inner instruction comes
/// right in front of the outer one, where all three are defined.
void RebuildInner(const Position& p, const Term& t1, const Term& t2, const Term& t3) {
  IRInst& outer = *p.inst;
  IRInst& inner = *p.inner();
  inner.unlink();
  inner.rebuildAs(inner.op(), {t1.operand(), t2.operand()});
  inner.dest.mask = WriteMask(outer.writtenChannels());
  inner.resultShift = p.isAdd() ? 0 : inner.resultShift;
  outer.block()->insertBefore(&outer, &inner);
  outer.setSource(3 - p.k, t3.operand());
  outer.source(p.k).swizzle = Swizzle::inPlace(outer.writtenChannels());
  if (p.isAdd()) outer.source(p.k).neg = false;
}

/// S reads F's inner instruction, which computes the same two terms, instead of its own.
bool UseInnerOf(const Position& f, const Position& s) {
  IRInst* shared = f.inner();
  IRInst* own = s.inner();
  if (!IsSharableInner(f) || !Dominates(shared, s.inst) ||
      !shared->dest.mask.computed().covers(s.inst->writtenChannels()) || shared->resultShift != own->resultShift)
    return false;
  const auto parity = [](const IRInst& d) { return d.source(1).neg != d.source(2).neg; };
  const bool flip = !s.isAdd() && parity(*own) != parity(*shared);
  s.inst->setSourceDef(s.k, shared);
  s.inst->source(s.k).neg ^= flip;
  own->deleteIfDead();
  return true;
}

/// Neither position's outer instruction is the other's inner one, so that the two chains are two.
bool AreTwoChains(const Position& f, const Position& s) { return f.inst != s.inner() && s.inst != f.inner(); }

/// Where the pair `t` lies in the triple `u`: from term j on, in the pair's order (straight) or crossed.
struct PairPlace {
  int j;
  bool straight;
};

std::optional<PairPlace> FindPairInTriple(const std::array<Term, 2>& t, const std::array<Term, 3>& u, bool add) {
  for (int j = 0; j < 3; ++j) {
    const int a = (j + 1) % 3;
    const bool straight = SameTerm(t[0], u[j], add) && SameTerm(t[1], u[a], add);
    const bool crossed = SameTerm(t[1], u[j], add) && SameTerm(t[0], u[a], add);
    if (straight || crossed) return PairPlace{j, straight};
  }
  return std::nullopt;
}

/// F's two terms are among S's three: S is regrouped so that its inner instruction holds them.
bool MatchPairInTriple(const Position& f, const Position& s) {
  if (!AreTwoChains(f, s)) return false;
  const std::array<Term, 3> u = s.triple();
  const std::optional<PairPlace> place = FindPairInTriple(f.pair(), u, f.isAdd());
  if (!place) return false;
  const int j = place->j, a = (j + 1) % 3, b = (j + 2) % 3;
  RebuildInner(s, place->straight ? u[j] : u[a], place->straight ? u[a] : u[j], u[b]);
  HoistToEarliest(*f.inner());
  return UseInnerOf(f, s);
}

/// Terms a and b of the first triple are terms c and d of the second.
struct SharedPlaces {
  int a, b, c, d;
};

std::optional<SharedPlaces> FindSharedPair(const std::array<Term, 3>& tf, const std::array<Term, 3>& ts, bool add) {
  // Which terms are the same, either way round, compared once each. Most partners that a search tries share two
  // definitions but read them in other channels, and fail here before the places are searched.
  std::array<std::array<bool, 3>, 3> same{};
  int pairs = 0;
  for (int a = 0; a < 3; ++a) {
    for (int c = 0; c < 3; ++c) {
      same[a][c] = tf[a].def == ts[c].def && (SameTerm(tf[a], ts[c], add) || SameTerm(ts[c], tf[a], add));
      pairs += same[a][c];
    }
  }
  if (pairs < 2) return std::nullopt;
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      for (int c = 0; c < 3; ++c) {
        for (int d = 0; d < 3; ++d) {
          if (c != d && same[a][c] && same[b][d]) return SharedPlaces{a, b, c, d};
        }
      }
    }
  }
  return std::nullopt;
}

/// Two terms that both triples hold, in either order: both chains are regrouped around them, and the one whose
/// inner instruction reads them as the other does, or more, serves both.
bool MatchSharedPair(const Position& f, const Position& s) {
  if (!AreTwoChains(f, s)) return false;
  const std::array<Term, 3> tf = f.triple(), ts = s.triple();
  const std::optional<SharedPlaces> places = FindSharedPair(tf, ts, f.isAdd());
  if (!places) return false;
  const auto [a, b, c, d] = *places;
  RebuildInner(s, ts[c], ts[d], ts[3 - c - d]);
  RebuildInner(f, tf[a], tf[b], tf[3 - a - b]);
  HoistToEarliest(*s.inner());
  HoistToEarliest(*f.inner());
  const bool sServes = SwizzleCovers(ts[c].swizzle, tf[a].swizzle) && SwizzleCovers(ts[d].swizzle, tf[b].swizzle);
  return sServes ? UseInnerOf(s, f) : UseInnerOf(f, s);
}

/// Every regrouping needs two operands that both chains read, so a partner whose three operands hold fewer than two
/// of this one's definitions is passed over before any swizzle is compared.
bool SharesTwoDefinitions(const Position& p, const Position& q) {
  const std::array<const IRInst*, 3> own = {p.inner()->sourceDef(1), p.inner()->sourceDef(2), p.outer()};
  const std::array<const IRInst*, 3> other = {q.inner()->sourceDef(1), q.inner()->sourceDef(2), q.outer()};
  std::array<bool, 3> taken{};
  int shared = 0;
  for (const IRInst* def : other) {
    for (int n = 0; n < 3; ++n) {
      if (taken[n] || own[n] != def) continue;
      taken[n] = true;
      ++shared;
      break;
    }
  }
  return shared >= 2;
}

/// Whether p and q can be regrouped to share an instruction, in one of the three ways that the rewrite tries. P's
/// terms are worked out once for all the partners that a search tries; q's only when the rewrite can use them.
class PartnerTest {
 public:
  explicit PartnerTest(const Position& p)
      : p_(p),
        add_(p.isAdd()),
        rewritableP_(IsRewritablePosition(p)),
        pair_(p.pair()),
        triple_(p.triple()),
        defs_(DefinitionsOf(p)) {}

  /// Q shares two definitions with p.
  bool accepts(const Position& q) const {
    if (!AreTwoChains(p_, q)) return false;
    const std::array<const IRInst*, 3> defs = DefinitionsOf(q);
    const bool rewritableQ = IsRewritablePosition(q);
    if (rewritableP_ && PairAmong(defs[0], defs[1], defs_) && FindPairInTriple(q.pair(), triple_, add_)) return true;
    if (!rewritableQ) return false;
    const bool pairInQ = PairAmong(defs_[0], defs_[1], defs);
    if (!pairInQ && !rewritableP_) return false;
    const std::array<Term, 3> other = q.triple();
    return (pairInQ && FindPairInTriple(pair_, other, add_)) || (rewritableP_ && FindSharedPair(triple_, other, add_));
  }

 private:
  /// The definitions of a position's three terms, in the order of its triple.
  static std::array<const IRInst*, 3> DefinitionsOf(const Position& p) {
    return {p.inner()->sourceDef(1), p.inner()->sourceDef(2), p.outer()};
  }
  /// Two terms of these definitions can match them only where the triple holds both in different places.
  static bool PairAmong(const IRInst* first, const IRInst* second, const std::array<const IRInst*, 3>& defs) {
    for (int i = 0; i < 3; ++i) {
      for (int l = 0; l < 3; ++l) {
        if (i != l && defs[i] == first && defs[l] == second) return true;
      }
    }
    return false;
  }

  const Position& p_;
  bool add_;
  bool rewritableP_;
  std::array<Term, 2> pair_;
  std::array<Term, 3> triple_;
  std::array<const IRInst*, 3> defs_;
};

std::optional<Position> FindReassociationPartner(const Position& p, ChainIndex::Tables& index) {
  IRInst* x = p.outer();
  IRInst* a = p.inner()->sourceDef(1);
  IRInst* b = p.inner()->sourceDef(2);
  int shared = 0;
  for (const IRInst* v : {x, a, b}) shared += v && !v->hasSingleFreeUse();
  if (shared < 2) return std::nullopt;
  const PartnerTest test(p);
  // The readers of a value are tried in their order, as a walk of them would try them. A partner shares two terms,
  // so that its inner instruction reads one of the other two; the index has only those.
  const std::array<IRInst*, 3> terms = {x, a, b};
  for (int n = 0; n < 3; ++n) {
    IRInst* v = terms[n];
    if (!v || v->hasNoUses() || v->hasSingleFreeUse()) continue;
    const std::array<const IRInst*, 2> others = {terms[(n + 1) % 3], terms[(n + 2) % 3]};
    const auto found = index.firstChain(p.inst->op(), v, others, [&](IRInst* j, int k) {
      const Position q{j, k};
      return j != p.inst && j != p.inner() && Dominates(v, q.inner()) && SharesTwoDefinitions(p, q) && test.accepts(q);
    });
    if (found) return Position{found->first, found->second};
  }
  return std::nullopt;
}

void MergeDuplicates(IRInst& inst, ChainIndex::Tables& index);

bool ApplyReassociation(const Position& q, const Position& p, ChainIndex::Tables& index) {
  const bool rewritableQ = IsRewritablePosition(q), rewritableP = IsRewritablePosition(p);
  const bool done = (rewritableQ && MatchPairInTriple(p, q)) || (rewritableP && MatchPairInTriple(q, p)) ||
                    (rewritableQ && rewritableP && MatchSharedPair(q, p));
  if (done && q.inner()) MergeDuplicates(*q.inner(), index);
  return done;
}

/// The loop whose header defines the value, if one does.
const LoopHeaderBlock* DefiningLoop(const IRInst* def) {
  return def && def->block() ? def->block()->as<LoopHeaderBlock>() : nullptr;
}

/// Two equal operations may be one only where they see one iteration's value: a value of a loop header means another
/// thing behind the loop than in it.
bool SeeTheSameIteration(const IRInst& i, const IRInst& j) {
  for (int n = 1; n <= i.lastSource(); ++n) {
    const LoopHeaderBlock* loop = DefiningLoop(i.sourceDef(n));
    if (!loop) continue;
    const IRBlock* after = loop->postFooter;
    if (after->isSameOrAncestorOf(i.block()) != after->isSameOrAncestorOf(j.block())) return false;
  }
  return true;
}

bool SameOperand(const IROperand& a, const IROperand& b) {
  return a.def() == b.def() && a.swizzle == b.swizzle && a.neg == b.neg && a.abs == b.abs;
}

/// J computes what I computes; its readers read I, and J goes.
bool MergeDuplicate(IRInst& i, IRInst& j) {
  if (i.dest.mask != j.dest.mask || i.clamp != j.clamp || i.resultShift != j.resultShift ||
      i.lastSource() != j.lastSource())
    return false;
  for (int n = 3; n <= i.lastSource(); ++n) {
    if (i.sourceDef(n) != j.sourceDef(n)) return false;
  }
  const bool same = SameOperand(i.source(1), j.source(1)) && SameOperand(i.source(2), j.source(2));
  const bool crossed = SameOperand(i.source(1), j.source(2)) && SameOperand(i.source(2), j.source(1));
  if ((!same && !crossed) || !SeeTheSameIteration(i, j)) return false;
  HoistToEarliest(i);
  if (!Dominates(&i, &j)) return false;
  j.replaceUsesWith(&i);
  j.deleteIfDead();
  return true;
}

/// Each duplicate reads both values; they are tried in the order of the readers of the one with fewer of them.
void MergeDuplicates(IRInst& inst, ChainIndex::Tables& index) {
  if (!inst.isLive() || !IsChainOp(inst) || inst.lastReadSource() != 2) return;
  IRInst* a = inst.sourceDef(1);
  IRInst* b = inst.sourceDef(2);
  const auto shared = [](const IRInst* def) { return def && !def->hasSingleFreeUse() && !def->hasNoUses(); };
  if (!shared(a) || !shared(b)) return;
  const IRInst* fewer = a->users().size() <= b->users().size() ? a : b;
  for (IRInst* j : index.sameOperations(inst, a, b, fewer)) {
    if (j->isLive() && inst.isLive()) MergeDuplicate(inst, *j);
  }
}

}  // namespace

void HoistToEarliest(IRInst& inst) {
  if (inst.isPhi() || inst.isExport() || inst.lastSource() == 0 || inst.has(InstFlag::SideEffect)) return;
  IRBlock* target = nullptr;
  for (IRBlock* block = inst.block(); block && !target; block = block->immediateDominator) {
    for (int n = 1; n <= inst.lastSource() && !target; ++n) {
      if (inst.sourceDef(n) && inst.sourceDef(n)->block() == block) target = block;
    }
  }
  // A loop's own values may change on every iteration; what they feed stays in the loop.
  if (!target || target->is(BlockKind::LoopHeader)) return;
  // The instruction goes right behind the last of its sources in that block, behind the phis there, and in the entry
  // block behind the loads that open it. The places of the instructions tell which source is last, so that a long
  // block is not walked.
  IRInst* after = nullptr;
  for (int n = 1; n <= inst.lastSource(); ++n) {
    IRInst* def = inst.sourceDef(n);
    if (def && def->block() == target && def != &inst && (!after || after->isAtOrBefore(def))) after = def;
  }
  if (!after) return;
  while (after->isPhi() && after->next()->isPhi()) after = after->next();
  if (target == inst.graph().entry()) {
    const auto isLoad = [](const IRInst* at) {
      return at->is(Category::LoadConst, Category::LoadVertex, Category::LoadInterp, Category::MemInit,
                    Category::Undefined);
    };
    IRInst* lastLoad = nullptr;
    for (IRInst* at = target->startMarker()->next(); at != target->endMarker() && isLoad(at); at = at->next())
      lastLoad = at;
    if (lastLoad && after->isAtOrBefore(lastLoad)) after = lastLoad;
  }
  if (after->next() == &inst) return;
  inst.unlink();
  target->insertBefore(after->next(), &inst);
}

bool ReassociateSharedOperands(IRInst& inst) {
  std::optional<ChainIndex> own;
  ChainIndex& index = inst.graph().chainIndex ? *inst.graph().chainIndex : own.emplace(inst.graph());
  bool found = false;
  for (int k = 1; k <= 2; ++k) {
    if (!inst.isLive() || !IsChainOp(inst) || inst.lastReadSource() != 2) break;
    const IRInst* inner = inst.sourceDef(k);
    if (!inner || inner->op() != inst.op()) continue;
    const Position p{&inst, k};
    if (const std::optional<Position> q = FindReassociationPartner(p, index.tables())) {
      found = true;
      ApplyReassociation(*q, p, index.tables());
    }
  }
  return found;
}

void MergeDuplicateOperations(IRInst& inst) {
  std::optional<ChainIndex> own;
  ChainIndex& index = inst.graph().chainIndex ? *inst.graph().chainIndex : own.emplace(inst.graph());
  MergeDuplicates(inst, index.tables());
}

}  // namespace vek::sc
