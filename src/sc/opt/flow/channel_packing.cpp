#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/opcode_desc.h"

namespace vek::sc {
namespace {

constexpr int kMaxExaminedPairs = 1024;
constexpr int kScoredCandidates = 128;
constexpr int kMaxMerges = 24;

/// For each channel of an instruction's result, the channel where the merged instruction computes it.
using ChannelMove = std::array<uint8_t, kChannels>;
constexpr ChannelMove kStayInPlace = {kX, kY, kZ, kW};

struct PackCandidate {
  IRInst* a = nullptr;
  IRInst* b = nullptr;
  ChannelMove moveA = kStayInPlace;
  ChannelMove moveB = kStayInPlace;
  bool swapped = false;  ///< b is the one kept.
};

/// The channels that an instruction passes through from its previous value, and that someone reads.
ChannelSet CarriedChannels(const IRInst& inst) {
  return inst.hasPrevValue() ? inst.liveChannels - inst.writtenChannels() : ChannelSet();
}

bool IsPhiOrPresub(const IRInst& inst) { return inst.isPhi() || inst.isPresubOp(); }

/// A reader whose swizzles may select other channels of what it reads.
bool ReadsThroughAnySwizzle(const IRInst& user) { return user.isAluOp() && !user.isExport() && !IsPhiOrPresub(user); }

/// One operation for every channel, of a temporary of its own, and nothing besides its value.
bool IsPackable(const IRInst& inst) {
  if (!inst.isAluOp() || inst.isMove() || !inst.isComponentwise() || inst.isScalarOp()) return false;
  if (inst.desc().has(OpFlag::ScalarResult) || inst.desc().has(OpFlag::SpecialVector)) return false;
  if (!inst.hasUnpinnedRegDest() || inst.destIndexing() != Indexing::None || inst.dest.mask.hasConstants())
    return false;
  if (inst.has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::SetsPredicate)) return false;
  return inst.predicate == PredicateMode::Always && !inst.hasExtraSources();
}

bool IsPackablePair(const IRInst& a, const IRInst& b) {
  if (&a == &b || a.op() != b.op() || !IsPackable(a) || !IsPackable(b)) return false;
  if (a.clamp != b.clamp || a.resultShift != b.resultShift || a.compareKind != b.compareKind) return false;
  if (a.prevValue() == &b || b.prevValue() == &a) return false;
  for (int i = 1; i <= a.lastReadSource(); ++i) {
    if (a.source(i).neg != b.source(i).neg || a.source(i).abs != b.source(i).abs) return false;
  }
  return true;
}

bool ReadsThroughOperands(const IRInst& reader, const IRInst& value) {
  for (int i = 1; i <= reader.lastReadSource(); ++i) {
    if (reader.sourceDef(i) == &value) return true;
  }
  return false;
}

bool Precedes(const IRInst& first, const IRInst& second) { return &first != &second && first.isAtOrBefore(&second); }

/// `keep` can take over what `other` computes: whichever comes first, all that the merged instruction reads is
/// there, and all that reads `other` comes after it.
bool CanMergeInto(const IRInst& keep, const IRInst& other) {
  if (Precedes(keep, other)) {
    if (ReadsThroughOperands(other, keep)) return false;
    for (const IROperand& source : other.sources()) {
      if (source.def() && !Precedes(*source.def(), keep)) return false;
    }
    return true;
  }
  if (Precedes(other, keep)) {
    if (ReadsThroughOperands(keep, other)) return false;
    for (const IRInst* user : other.users()) {
      if (!Precedes(keep, *user)) return false;
    }
    return true;
  }
  return false;
}

/// The channels of `inst` that must stay where they are: what phis and pre-subtracts take whole, what readers
/// carry through, and what readers that cannot pick another channel read.
ChannelSet FixedChannels(const IRInst& inst) {
  if (IsPhiOrPresub(inst)) return inst.writtenChannels();
  ChannelSet fixed;
  for (const IRInst* user : inst.users()) {
    if (IsPhiOrPresub(*user)) fixed |= user->writtenChannels();
    if (user->prevValue() == &inst) fixed |= CarriedChannels(*user);
    if (ReadsThroughAnySwizzle(*user)) continue;
    for (int i = 1; i <= user->lastReadSource(); ++i) {
      if (user->sourceDef(i) == &inst) fixed |= user->source(i).swizzle.components();
    }
  }
  return fixed & inst.writtenChannels();
}

/// Whether channel `from` of `inst` may be computed in channel `to` instead, its readers following it. A channel
/// that a later partial write carries on is left where it is.
bool CanMoveChannel(const IRInst& inst, int from, int to) {
  if (from == to) return true;
  if (IsPhiOrPresub(inst)) return false;
  for (const IRInst* user : inst.users()) {
    if (IsPhiOrPresub(*user) && user->writesChannel(from)) return false;
    if (user->prevValue() == &inst && CarriedChannels(*user).has(from)) return false;
  }
  return true;
}

/// Both compute the same value in these channels.
bool SameSourceChannels(const IRInst& a, int channelA, const IRInst& b, int channelB) {
  if (a.dest.mask[channelA] != b.dest.mask[channelB]) return false;
  for (int i = 1; i <= a.lastReadSource(); ++i) {
    if (a.sourceDef(i) != b.sourceDef(i) || a.source(i).swizzle[channelA] != b.source(i).swizzle[channelB])
      return false;
  }
  return true;
}

/// Which instruction a result channel of the merged instruction comes from.
struct Slot {
  const IRInst* owner = nullptr;
  int channel = 0;
  bool carried = false;
};

class SlotPlan {
 public:
  SlotPlan(const IRInst& a, const IRInst& b, ChannelMove& moveA, ChannelMove& moveB)
      : a_(a), b_(b), moveA_(moveA), moveB_(moveB) {}

  bool run() {
    moveA_ = moveB_ = kStayInPlace;
    if (!placeCarried()) return false;
    const ChannelSet fixedA = FixedChannels(a_);
    const ChannelSet fixedB = FixedChannels(b_);
    for (int c : fixedA) {
      if (!placeFixed(a_, c, moveA_)) return false;
    }
    for (int c : fixedB) {
      if (!shareWithA(c) && !placeFixed(b_, c, moveB_)) return false;
    }
    for (int c : a_.writtenChannels() - fixedA) {
      if (!placeFree(a_, c, moveA_)) return false;
    }
    for (int c : b_.writtenChannels() - fixedB) {
      if (!placeFree(b_, c, moveB_)) return false;
    }
    return true;
  }

 private:
  /// Carried channels keep their places; where both carry one, it must come from the same value.
  bool placeCarried() {
    const ChannelSet carriedA = CarriedChannels(a_);
    const ChannelSet carriedB = CarriedChannels(b_);
    if (!carriedA.empty() && !carriedB.empty() && a_.prevValue() != b_.prevValue()) return false;
    for (int c : carriedA) slots_[c] = {&a_, c, true};
    for (int c : carriedB) {
      if (slots_[c].owner) continue;  // The same channel of the same value.
      slots_[c] = {&b_, c, true};
    }
    return true;
  }

  bool placeFixed(const IRInst& inst, int c, ChannelMove& move) {
    if (!slots_[c].owner) return take(inst, c, c, move);
    for (int s = 0; s < kChannels; ++s) {
      if (!slots_[s].owner && CanMoveChannel(inst, c, s)) return take(inst, c, s, move);
    }
    return false;
  }

  /// A fixed channel of b that a already computes in the same place.
  bool shareWithA(int c) {
    const Slot& slot = slots_[c];
    if (slot.owner != &a_ || slot.carried || !SameSourceChannels(a_, slot.channel, b_, c)) return false;
    moveB_[c] = static_cast<uint8_t>(c);
    return true;
  }

  bool placeFree(const IRInst& inst, int c, ChannelMove& move) {
    if (&inst == &b_) {
      for (int s = 0; s < kChannels; ++s) {
        const Slot& slot = slots_[s];
        if (slot.owner == &a_ && !slot.carried && SameSourceChannels(a_, slot.channel, b_, c)) {
          move[c] = static_cast<uint8_t>(s);
          return true;
        }
      }
    }
    for (int s = 0; s < kChannels; ++s) {
      if (!slots_[s].owner) return take(inst, c, s, move);
    }
    return false;
  }

  bool take(const IRInst& inst, int c, int s, ChannelMove& move) {
    slots_[s] = {&inst, c, false};
    move[c] = static_cast<uint8_t>(s);
    return true;
  }

  const IRInst& a_;
  const IRInst& b_;
  ChannelMove& moveA_;
  ChannelMove& moveB_;
  std::array<Slot, kChannels> slots_{};
};

/// Two instructions can only be merged without new vectors where they read the same values.
bool NeedsNoSourceVectors(const IRInst& a, const IRInst& b) {
  for (int i = 1; i <= a.lastReadSource(); ++i) {
    // PENDING(sc/opt/flow): the channel maps that build one vector of sources that the two read from different values
    if (a.sourceDef(i) != b.sourceDef(i)) return false;
  }
  return true;
}

class ChannelPacking {
 public:
  explicit ChannelPacking(FlowGraph& graph) : graph_(graph) {}

  void run() {
    markLiveChannels();
    collectCandidates();
    int merges = 0;
    while (!candidates_.empty()) {
      const auto best = bestCandidate();
      if (!best) return;
      const PackCandidate chosen = candidates_[*best];
      apply(chosen);
      if (++merges == kMaxMerges) return;
      candidates_[*best] = candidates_.back();
      candidates_.pop_back();
      refresh(chosen.swapped ? chosen.a : chosen.b, chosen.swapped ? chosen.b : chosen.a);
    }
  }

 private:
  void markLiveChannels() {
    graph_.forEachInstruction([](IRInst* inst) {
      inst->liveChannels = inst->writtenChannels();
      if (!inst->hasPrevValue()) return;
      const Swizzle carried = inst->prevValueSource().swizzle;
      for (int c = 0; c < kChannels; ++c) {
        if (carried[c] == c) inst->liveChannels.add(c);
      }
    });
  }

  void collectCandidates() {
    std::vector<IRInst*> order;
    graph_.forEachInstruction([&](IRInst* inst) {
      if (IsPackable(*inst)) order.push_back(inst);
    });
    int examined = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      for (size_t j = i + 1; j < order.size(); ++j) {
        if (examined++ == kMaxExaminedPairs) return;
        PackCandidate candidate{.a = order[i], .b = order[j]};
        if (test(candidate)) candidates_.push_back(candidate);
      }
    }
  }

  static bool test(PackCandidate& c) {
    if (!IsPackablePair(*c.a, *c.b) || !SlotPlan(*c.a, *c.b, c.moveA, c.moveB).run()) return false;
    if (CanMergeInto(*c.a, *c.b)) {
      c.swapped = false;
    } else if (CanMergeInto(*c.b, *c.a)) {
      c.swapped = true;
    } else {
      return false;
    }
    return NeedsNoSourceVectors(*c.a, *c.b);
  }

  int score(const PackCandidate& c) const {
    const IRInst& keep = c.swapped ? *c.b : *c.a;
    const IRInst& other = c.swapped ? *c.a : *c.b;
    if (graph_.isOptionEnabled(Option::SplitAlphaChannel) &&
        (keep.writtenChannels() == ChannelSet::only(kW) || other.writtenChannels() == ChannelSet::only(kW)))
      return -1;
    const auto buildsOn = [](const IRInst& inst, const IRInst& except) {
      return std::any_of(inst.users().begin(), inst.users().end(), [&](const IRInst* user) {
        return user != &except && (user->isPhi() || user->prevValue() == &inst);
      });
    };
    if (buildsOn(keep, other) && buildsOn(other, keep)) return -1;
    // With no new vector of sources to share, the score is that of a vector that nothing else wants.
    constexpr int kNewVectors = 0, kFewestSharers = 0;
    return (kFewestSharers - 12 * kNewVectors + 4) * 250;
  }

  std::optional<size_t> bestCandidate() const {
    std::optional<size_t> best;
    int bestScore = 0;
    const size_t scored = std::min<size_t>(candidates_.size(), kScoredCandidates);
    for (size_t n = 0; n < scored; ++n) {
      const int s = score(candidates_[n]);
      if (!best || s > bestScore) {
        best = n;
        bestScore = s;
      }
    }
    if (bestScore < 0) return std::nullopt;
    return best;
  }

  void apply(const PackCandidate& c) {
    IRInst& keep = c.swapped ? *c.b : *c.a;
    IRInst& gone = c.swapped ? *c.a : *c.b;
    const ChannelMove& moveKeep = c.swapped ? c.moveB : c.moveA;
    const ChannelMove& moveGone = c.swapped ? c.moveA : c.moveB;
    takeOverPreviousValue(keep, gone);
    RemapUsers(keep, moveKeep);
    RemapUsers(gone, moveGone);
    mergeChannels(keep, gone, moveKeep, moveGone);
    gone.replaceUsesWith(&keep);
    gone.remove();
  }

  /// The merged instruction carries what either carried; planning made sure that one value supplies it all.
  static void takeOverPreviousValue(IRInst& keep, const IRInst& gone) {
    if (!CarriedChannels(keep).empty()) return;
    IRInst* from = CarriedChannels(gone).empty() ? nullptr : gone.prevValue();
    if (keep.prevValue() != from) keep.setPrevValue(from);
  }

  static void RemapUsers(const IRInst& inst, const ChannelMove& move) {
    if (move == kStayInPlace) return;
    std::vector<IRInst*> users(inst.users().begin(), inst.users().end());
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    for (IRInst* user : users) {
      for (int i = 1; i <= user->lastReadSource(); ++i) {
        if (user->sourceDef(i) != &inst) continue;
        Swizzle& swizzle = user->source(i).swizzle;
        for (int position = 0; position < kChannels; ++position) {
          if (swizzle[position] < Swizzle::kUnused) swizzle.set(position, move[swizzle[position]]);
        }
      }
    }
  }

  /// Makes `keep` compute, in their new places, its own channels and those of `gone`.
  static void mergeChannels(IRInst& keep, const IRInst& gone, const ChannelMove& moveKeep,
                            const ChannelMove& moveGone) {
    const int sources = keep.lastReadSource();
    std::vector<Swizzle> swizzles(sources, Swizzle::unused());
    WriteMask mask = WriteMask::none();
    Swizzle carried = Swizzle::unused();
    ChannelSet live;
    ChannelSet alpha;
    const auto add = [&](const IRInst& from, const ChannelMove& move) {
      for (int c : from.writtenChannels()) {
        mask.set(move[c], from.dest.mask[c]);
        for (int i = 1; i <= sources; ++i) swizzles[i - 1].set(move[c], from.source(i).swizzle[c]);
      }
      for (int c : CarriedChannels(from)) carried.set(move[c], move[c]);
      for (int c : from.liveChannels) live.add(move[c]);
      for (int c : from.alphaChannels) alpha.add(move[c]);
    };
    add(keep, moveKeep);
    add(gone, moveGone);
    for (int i = 1; i <= sources; ++i) keep.source(i).swizzle = swizzles[i - 1];
    keep.dest.mask = mask;
    if (keep.hasPrevValue()) keep.prevValueSource().swizzle = carried;
    keep.liveChannels = live;
    keep.alphaChannels = alpha;
    keep.flags.set(gone.flags & (InstFlag::FeedsGradient | InstFlag::FeedsPosition | InstFlag::Global));
  }

  /// After a merge: the pairs with the removed instruction name the kept one, and every pair is tested again.
  void refresh(IRInst* gone, IRInst* keep) {
    for (size_t n = 0; n < candidates_.size();) {
      PackCandidate& c = candidates_[n];
      if (c.a == gone) c.a = keep;
      if (c.b == gone) c.b = keep;
      if (c.a != c.b && test(c)) {
        ++n;
        continue;
      }
      c = candidates_.back();
      candidates_.pop_back();
    }
  }

  FlowGraph& graph_;
  std::vector<PackCandidate> candidates_;
};

}  // namespace

void PackChannels(FlowGraph& graph) { ChannelPacking(graph).run(); }

}  // namespace vek::sc
