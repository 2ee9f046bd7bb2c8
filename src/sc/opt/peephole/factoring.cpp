#include "sc/opt/peephole/factoring.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/readers.h"
#include "sc/opt/record_walk.h"

// x·a + x·b becomes x·(a + b): a value multiplied in two places whose products are summed is multiplied once. A
// product may be the end of a chain of single-use products (x·a·c + x·b), and one of the two may be the product of a
// multiply-add whose addend is the other (x·b + x·a·c).
namespace vek::sc {
namespace {

/// A way from a reader of x to the sum that adds it: the instruction it starts with, the sum, and the sum's source
/// that the chain reaches.
struct Candidate {
  IRInst* head = nullptr;
  IRInst* tail = nullptr;
  int slot = 0;

  bool live() const { return head && head->isLive() && tail && tail->isLive(); }
};

/// The one source of `user` that reads `def`, and reads it as it is: every channel in place and no absolute value.
/// A value read twice is not a factor of a sum.
bool ReadsPlainly(const IRInst& user, const IRInst& def, int& slot) {
  slot = 0;
  for (int i = 1; i <= user.lastSource(); ++i) {
    if (user.sourceDef(i) != &def) continue;
    if (slot || i > user.numSources() ||
        (!user.isPhi() && (!user.source(i).swizzle.isIdentity() || user.source(i).abs)))
      return false;
    slot = i;
  }
  return slot != 0;
}

/// From a product, along its single readers while they are products too; the end, or null where the value goes
/// anywhere else first. `steps` counts the products passed.
IRInst* FollowProducts(IRInst* c, int& slot, int& steps) {
  steps = 0;
  while (!c->hasPrevValue() && c->hasSingleFreeUse() && !c->clamp) {
    IRInst* next = *c->users().begin();
    if (!ReadsPlainly(*next, *c, slot)) return nullptr;
    ++steps;
    c = next;
    if (!c->is(Op::MUL_V)) return c;
  }
  return steps ? nullptr : c;
}

/// The candidate that starts at `head`, or none.
Candidate StartAt(IRInst* head, const IRInst& x) {
  Candidate candidate{head};
  if (head->is(Op::MUL_V)) {
    int steps = 0;
    IRInst* end = FollowProducts(head, candidate.slot, steps);
    if (!end || steps == 0 || end->hasPrevValue() || !end->is(Op::ADD_V, Op::MULADD_V)) return {};
    candidate.tail = end;
    return candidate;
  }
  if (head->is(Op::MULADD_V) && !head->hasPrevValue() && (head->sourceDef(1) == &x || head->sourceDef(2) == &x)) {
    candidate.tail = head;
    candidate.slot = head->sourceDef(1) == &x ? 1 : 2;
    return candidate;
  }
  return {};
}

int SourceReading(const IRInst& inst, const IRInst& def, int from = 1) {
  for (int i = from; i <= inst.numSources(); ++i) {
    if (inst.sourceDef(i) == &def) return i;
  }
  return 0;
}

/// The head product goes: its reader reads the product's other factor, with the sign of x moved onto it.
void DropFactor(IRInst& head, const IRInst& x) {
  const int j = SourceReading(head, x);
  const IROperand factor = head.source(3 - j);
  const bool sign = factor.neg != head.source(j).neg;
  IRInst& user = **head.users().begin();
  for (int i = 1; i <= user.lastSource(); ++i) {
    if (user.sourceDef(i) != &head) continue;
    IROperand read = factor.swizzled(user.source(i).swizzle);
    read.neg = sign != user.source(i).neg;
    user.setSource(i, read);
  }
  head.deleteIfDead();
}

/// Factors candidates k and m, which end in the same sum T; answers the product of x that replaces T.
IRInst* Factor(const Candidate& k, const Candidate& m, IRInst& x, const IROperand& read) {
  IRInst& tail = *k.tail;
  FlowGraph& graph = x.graph();
  const bool bothChains = k.head != &tail && m.head != &tail;
  // The multiplicand of a multiply-add that is not x, and its sign with x's.
  const int xInTail = !bothChains ? (k.head == &tail ? k.slot : m.slot) : 0;
  for (const Candidate* c : {&k, &m}) {
    if (c->head != &tail) DropFactor(*c->head, x);
  }
  IROperand factor = read;
  factor.neg = false;
  IRInst* product = graph.newValue(Op::MUL_V, {factor, IROperand()}, tail.dest.mask);
  product->clamp = tail.clamp;
  product->resultShift = tail.resultShift;
  product->liveChannels = tail.writtenChannels();
  if (bothChains) {
    tail.block()->insertAfter(&tail, product);
    product->setSource(2, {&tail, Swizzle::inPlace(tail.writtenChannels())});
    tail.clamp = false;
    tail.resultShift = 0;
    tail.replaceUsesWith(product);
    return product;
  }
  const int other = 3 - xInTail;
  IROperand multiplicand = tail.source(other);
  multiplicand.neg = tail.source(1).neg != tail.source(2).neg;
  IRInst* sum = graph.newValue(Op::ADD_V, {multiplicand, tail.source(3)}, tail.dest.mask);
  sum->liveChannels = tail.writtenChannels();
  tail.block()->insertAfter(&tail, sum);
  sum->block()->insertAfter(sum, product);
  product->setSource(2, {sum, Swizzle::inPlace(tail.writtenChannels())});
  tail.replaceUsesWith(product);
  tail.deleteIfDead();
  return product;
}

/// Whether the entry of `user` among the readers of x that has this stamp is its first there. A reader that reads x
/// in one operand has one entry; only one that reads it in several asks where the others stand.
bool FirstEntry(const IRInst& user, const IRInst& x, uint64_t stamp) {
  int reads = 0;
  for (int i = 1; i <= user.lastSource(); ++i) reads += user.sourceDef(i) == &x;
  if (reads == 1) return true;
  for (int i = 1; i <= user.lastSource(); ++i) {
    if (user.sourceDef(i) == &x && user.sourceUseStamp(i) < stamp) return false;
  }
  return true;
}

}  // namespace

bool FactorCommonMultiplicand(IRInst& x) {
  // A factoring takes two products that read x. Most values that many instructions read have none, and a walk of
  // their readers is a chase all over the program's memory.
  if (x.users().products() < 2) return false;
  // Each reader once, in the order of the list.
  std::vector<uint64_t> stamps;
  const std::vector<IRInst*> users = ReadersInOrder(x, stamps);
  if (users.size() < 2) return false;
  std::vector<Candidate> candidates;
  candidates.reserve(users.size());
  VisitPrefetched(users, [&](IRInst& user, size_t n) {
    if (FirstEntry(user, x, stamps[n])) candidates.push_back(StartAt(&user, x));
  });
  if (std::count_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.tail; }) < 2) return false;

  // Only candidates that end in the same sum are ever paired: by that sum, the candidates in their order.
  std::unordered_map<const IRInst*, std::vector<size_t>> byTail;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (candidates[k].tail) byTail[candidates[k].tail].push_back(k);
  }
  const auto retail = [&](size_t m, const Candidate& replacement) {
    if (const IRInst* old = candidates[m].tail) std::erase(byTail[old], m);
    candidates[m] = replacement;
    if (!replacement.tail) return;
    std::vector<size_t>& group = byTail[replacement.tail];
    group.insert(std::upper_bound(group.begin(), group.end(), m), m);
  };

  bool factored = false;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (!candidates[k].live()) continue;
    const IRInst* tail = candidates[k].tail;
    for (size_t after = k; candidates[k].live();) {
      const std::vector<size_t>& group = byTail[tail];
      const auto next = std::upper_bound(group.begin(), group.end(), after);
      if (next == group.end()) break;
      const size_t m = after = *next;
      Candidate &a = candidates[k], &b = candidates[m];
      if (!b.live() || a.head == b.head || a.slot == b.slot) continue;
      if (a.tail->is(Op::MULADD_V) && a.slot != 3 && b.slot != 3) continue;
      const int ia = SourceReading(*a.head, x), ib = SourceReading(*b.head, x);
      if (!ia || !ib) continue;
      const IROperand &ra = a.head->source(ia), &rb = b.head->source(ib);
      if (ra.swizzle != rb.swizzle || ra.abs != rb.abs) continue;
      // A multiply-add that reads x itself keeps x's sign with its other multiplicand.
      const IROperand read = ra;
      IRInst* product = Factor(a, b, x, read);
      factored = true;
      retail(m, StartAt(product, x));
    }
  }
  return factored;
}

}  // namespace vek::sc
