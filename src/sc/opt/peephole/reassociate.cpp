#include "sc/opt/peephole/reassociate.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/regions.h"
#include "sc/opt/peephole/chain_index.h"

// (a + b) + c in one place and (a + c) + d in another: one chain is regrouped as (a + c) + b, so that both read one
// instruction a + c. The same for products.
namespace vek::sc {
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
        defs_(DefinitionsOf(p)),
        positions_(ChainIndex::PositionsOf(*p.inst, p.k)) {}

  /// Q shares two definitions with p.
  bool accepts(const Position& q) const {
    if (!AreTwoChains(p_, q) || !ChainIndex::PositionsOf(*q.inst, q.k).meets(positions_)) return false;
    const std::array<const IRInst*, 3> defs = DefinitionsOf(q);
    const bool rewritableQ = IsRewritablePosition(q);
    if (rewritableP_ && PairAmong(defs[0], defs[1], defs_) && FindPairInTriple(q.pair(), triple_, add_)) return true;
    if (!rewritableQ) return false;
    const bool pairInQ = PairAmong(defs_[0], defs_[1], defs);
    if (!pairInQ && !rewritableP_) return false;
    const std::array<Term, 3> other = q.triple();
    return (pairInQ && FindPairInTriple(pair_, other, add_)) || (rewritableP_ && FindSharedPair(triple_, other, add_));
  }

  /// A partner whose outer operand is p's term n has an inner instruction that reads one of these two. Unless p can
  /// be rebuilt, only a partner that holds p's pair can serve, and its inner instruction reads the one of the pair
  /// that is not its outer operand.
  std::array<const IRInst*, 2> innerTermsOfPartner(int n) const {
    const IRInst* v = defs_[n];
    if (!rewritableP_) {
      const IRInst* rest = defs_[0] == v ? defs_[1] : defs_[0];
      return {rest, rest};
    }
    return {defs_[(n + 1) % 3], defs_[(n + 2) % 3]};
  }

  /// A term is the same as another only where it reads, alike, each position that the other reads, so two positions
  /// whose terms have no position in common share no term: the chains of other channels that a split leaves among a
  /// value's readers fail on this alone, before a term is compared, and the index does not offer them.
  ChannelSet positions() const { return positions_; }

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
  ChannelSet positions_;
};

/// The first of v's readers, in their order, that is a partner by `partner`. They are taken from the list a batch at
/// a time and fetched together, rather than each in turn behind the link to it: the walk is spent waiting on memory,
/// as they lie all over a long program.
template <class Partner>
std::optional<Position> WalkReaders(const IRInst& v, Op op, Partner partner) {
  std::array<IRInst*, ChainIndex::kWalkedReaders> readers;
  for (auto next = v.users().begin(); next != v.users().end();) {
    size_t count = 0;
    for (; next != v.users().end() && count < readers.size(); ++next) {
      __builtin_prefetch(*next);
      readers[count++] = *next;
    }
    for (IRInst* j : std::span(readers.data(), count)) {
      if (j->op() != op || !j->isLive() || j->lastReadSource() != 2) continue;
      for (int k = 1; k <= 2; ++k) {
        const IRInst* other = j->sourceDef(3 - k);
        if (j->sourceDef(k) == &v && other && other->op() == op && partner(j, 3 - k)) return Position{j, 3 - k};
      }
    }
  }
  return std::nullopt;
}

/// The partner is the first chain that a walk of the readers of P's terms X, A and B, in turn, would find. The
/// readers of a term that much of the program reads are looked up in the index instead, among the chains whose inner
/// instruction reads another of P's terms, as every partner's does.
std::optional<Position> FindReassociationPartner(const Position& p) {
  IRInst* x = p.outer();
  IRInst* a = p.inner()->sourceDef(1);
  IRInst* b = p.inner()->sourceDef(2);
  int shared = 0;
  for (const IRInst* v : {x, a, b}) shared += v && !v->hasSingleFreeUse();
  if (shared < 2) return std::nullopt;
  const PartnerTest test(p);
  ChainIndex* index = p.inst->graph().chainIndex;
  const std::array<IRInst*, 3> terms = {a, b, x};
  for (const int n : {2, 0, 1}) {
    IRInst* v = terms[n];
    if (!v || v->hasNoUses() || v->hasSingleFreeUse()) continue;
    // The dominance walk is the dearest test, and most partners fail an earlier one.
    const auto partner = [&](IRInst* j, int k) {
      const Position q{j, k};
      return j != p.inst && j != p.inner() && SharesTwoDefinitions(p, q) && test.accepts(q) && Dominates(v, q.inner());
    };
    if (index && ChainIndex::Serves(*v)) {
      const auto [w1, w2] = test.innerTermsOfPartner(n);
      int k = 0;
      if (IRInst* j = index->firstChain(p.inst->op(), *v, w1, w2, test.positions(), partner, k)) {
        return Position{j, k};
      }
    } else if (const std::optional<Position> q = WalkReaders(*v, p.inst->op(), partner)) {
      return q;
    }
  }
  return std::nullopt;
}

bool ApplyReassociation(const Position& q, const Position& p) {
  // The chain index makes the entries of the readers of each instruction that a regrouping changes again at its next
  // search, and in a long program those readers and their entries among the users lie all over memory. The first
  // reader of each is asked for before the regrouping begins, so that the four come in together and while it works.
  for (const IRInst* inst : {q.inst, q.inner(), p.inst, p.inner()}) {
    if (const Use* use = inst ? inst->users().first() : nullptr) __builtin_prefetch(use->user);
  }
  const bool rewritableQ = IsRewritablePosition(q), rewritableP = IsRewritablePosition(p);
  const bool done = (rewritableQ && MatchPairInTriple(p, q)) || (rewritableP && MatchPairInTriple(q, p)) ||
                    (rewritableQ && rewritableP && MatchSharedPair(q, p));
  if (done && q.inner()) MergeDuplicateOperations(*q.inner());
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

/// Whether J stays, in I's place, and takes I's readers, rather than giving I its own. Moving readers costs a walk of
/// them, and a chain that regroups around one pair again and again would otherwise move all that the pair has
/// gathered at each merge.
bool KeepsItsPlace(const IRInst& i, const IRInst& j) { return j.useCount() > i.useCount(); }

/// J computes what I computes: the readers of one read the other, which stands where I stands, and the first goes.
/// Gives the one that stays, or null where the two stay apart.
IRInst* MergeDuplicate(IRInst& i, IRInst& j) {
  if (i.dest.mask != j.dest.mask || i.clamp != j.clamp || i.resultShift != j.resultShift ||
      i.lastSource() != j.lastSource())
    return nullptr;
  for (int n = 3; n <= i.lastSource(); ++n) {
    if (i.sourceDef(n) != j.sourceDef(n)) return nullptr;
  }
  const bool same = SameOperand(i.source(1), j.source(1)) && SameOperand(i.source(2), j.source(2));
  const bool crossed = SameOperand(i.source(1), j.source(2)) && SameOperand(i.source(2), j.source(1));
  if ((!same && !crossed) || !SeeTheSameIteration(i, j)) return nullptr;
  HoistToEarliest(i);
  if (!Dominates(&i, &j)) return nullptr;
  if (!KeepsItsPlace(i, j)) {
    j.replaceUsesWith(&i);
    j.deleteIfDead();
    return &i;
  }
  i.block()->insertBefore(&i, &j);
  i.replaceUsesWith(&j);
  i.deleteIfDead();
  return &j;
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
  // A move leaves the operands' entries among their users where they are: in a long program those lie all over
  // memory, and each would be taken out and made again at the end of its list.
  if (after->next() != &inst) target->insertBefore(after->next(), &inst);
}

bool ReassociateSharedOperands(IRInst& inst) {
  bool found = false;
  for (int k = 1; k <= 2; ++k) {
    if (!inst.isLive() || !IsChainOp(inst) || inst.lastReadSource() != 2) break;
    const IRInst* inner = inst.sourceDef(k);
    if (!inner || inner->op() != inst.op()) continue;
    const Position p{&inst, k};
    if (const std::optional<Position> q = FindReassociationPartner(p)) {
      found = true;
      ApplyReassociation(*q, p);
    }
  }
  return found;
}

void MergeDuplicateOperations(IRInst& inst) {
  if (!inst.isLive() || !IsChainOp(inst) || inst.lastReadSource() != 2) return;
  IRInst* a = inst.sourceDef(1);
  IRInst* b = inst.sourceDef(2);
  const auto shared = [](const IRInst* def) { return def && !def->hasSingleFreeUse() && !def->hasNoUses(); };
  if (!shared(a) || !shared(b)) return;
  // Each duplicate reads both values, so the shorter list of readers holds them all.
  IRInst* fewer = a->users().size() <= b->users().size() ? a : b;
  const IRInst* other = fewer == a ? b : a;
  std::vector<IRInst*> duplicates;
  if (ChainIndex* index = inst.graph().chainIndex; index && ChainIndex::Serves(*fewer)) {
    index->forEachOperation(inst.op(), *fewer, other, [&](IRInst* j) {
      if (j != &inst) duplicates.push_back(j);
    });
  } else {
    for (IRInst* j : fewer->users()) {
      if (j == &inst || j->op() != inst.op() || j->lastReadSource() != 2) continue;
      const bool same = j->sourceDef(1) == a && j->sourceDef(2) == b;
      const bool crossed = j->sourceDef(1) == b && j->sourceDef(2) == a;
      if ((same || crossed) && std::find(duplicates.begin(), duplicates.end(), j) == duplicates.end())
        duplicates.push_back(j);
    }
  }
  IRInst* kept = &inst;
  for (IRInst* j : duplicates) {
    if (!j->isLive() || !kept->isLive()) continue;
    if (IRInst* merged = MergeDuplicate(*kept, *j)) kept = merged;
  }
}

}  // namespace vek::sc
