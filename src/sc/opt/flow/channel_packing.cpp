#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/mix.h"
#include "sc/targets/opcode_desc.h"

namespace vek::sc {
namespace {

constexpr int kMaxExaminedPairs = 1024;
constexpr int kScoredCandidates = 128;
constexpr int kMaxMerges = 24;

/// For each channel of an instruction's result, the channel where the merged instruction computes it.
using ChannelMove = std::array<uint8_t, kChannels>;
constexpr ChannelMove kStayInPlace = {kX, kY, kZ, kW};

/// For each source of the merged instruction, the map of the vector that it reads, where the two read different
/// values; -1 where they read the same.
using PackPlan = std::array<int, kChannels>;
constexpr PackPlan kNoVectors = {-1, -1, -1, -1};

struct PackCandidate {
  IRInst* a = nullptr;
  IRInst* b = nullptr;
  ChannelMove moveA = kStayInPlace;
  ChannelMove moveB = kStayInPlace;
  bool swapped = false;  ///< b is the one kept.
  PackPlan plan = kNoVectors;
};

/// One vector of sources that two merged instructions read from different values: the value and channel that fill
/// each slot. Entries that are not in their own channel keep the order of their ids and channels, so that equal
/// sets give equal maps.
struct ChannelMap {
  std::array<bool, kChannels> pinned{};
  std::array<IRInst*, kChannels> inst{};
  std::array<uint8_t, kChannels> chan = {kX, kY, kZ, kW};
  /// The instruction that builds the vector, once there is one.
  IRInst* vector = nullptr;
  /// How many candidate pairs want it.
  int refs = 0;

  bool equals(const ChannelMap& other) const {
    return pinned == other.pinned && inst == other.inst && chan == other.chan;
  }
  int slotOf(const IRInst* def, int channel) const {
    for (int k = 0; k < kChannels; ++k) {
      if (inst[k] == def && chan[k] == channel) return k;
    }
    return -1;
  }
  bool covers(const ChannelMap& other) const {
    for (int k = 0; k < kChannels; ++k) {
      if (!other.inst[k]) continue;
      const int j = slotOf(other.inst[k], other.chan[k]);
      if (j < 0 || (other.pinned[k] && (j != k || !pinned[k]))) return false;
    }
    return true;
  }
  bool place(IRInst* def, int channel) {
    if (slotOf(def, channel) >= 0) return true;
    for (int k = 0; k < kChannels; ++k) {
      if (!inst[k]) {
        inst[k] = def;
        chan[k] = static_cast<uint8_t>(channel);
        return true;
      }
      const bool later = inst[k]->id() > def->id() || (inst[k] == def && chan[k] > channel);
      if (!pinned[k] && chan[k] != k && later) {
        std::swap(inst[k], def);
        const int displaced = chan[k];
        chan[k] = static_cast<uint8_t>(channel);
        channel = displaced;
      }
    }
    return false;
  }
  bool placeAll(IRInst* def, Swizzle swizzle, ChannelSet positions) {
    for (int component : swizzle.components(positions)) {
      if (component >= kChannels || !place(def, component)) return false;
    }
    return true;
  }
};

/// Four values fit a multiply-add only with one of them carried through as the previous value, which it can only
/// be from a slot of its own channel.
bool CanBuild(const ChannelMap& map) {
  std::vector<const IRInst*> distinct;
  for (const IRInst* def : map.inst) {
    if (def && std::find(distinct.begin(), distinct.end(), def) == distinct.end()) distinct.push_back(def);
  }
  if (distinct.size() < 4) return true;
  for (int k = 0; k < kChannels; ++k) {
    if (map.chan[k] == k) return true;
  }
  return false;
}

/// A MIX of `def`'s channels in the map, each in its own place, and beside them the literal v and, with three
/// sources, the other neutral value.
IRInst* BuildMixInst(const ChannelMap& map, IRInst* def, float v, bool threeSources) {
  IRInst* mix = NewMix(threeSources ? 3 : 2, WriteMask::none(), def, v);
  ChannelSet written;
  for (int k = 0; k < kChannels; ++k) {
    if (map.inst[k] != def) continue;
    mix->source(1).swizzle.set(map.chan[k], map.chan[k]);
    written.add(map.chan[k]);
  }
  for (int i = 2; i <= mix->lastSource(); ++i) {
    const int free = (~written).first();
    const float value = i == 2 ? v : v == 0.0f ? 1.0f : 0.0f;
    mix->source(i).swizzle.set(free, LiteralComponent(*mix->sourceDef(i), std::bit_cast<uint32_t>(value)));
    written.add(free);
  }
  mix->dest.mask = WriteMask(written);
  mix->liveChannels = written;
  return mix;
}

/// The channel of a MIX that holds this literal value.
int LiteralChannelOf(const IRInst& mix, float value) {
  for (int i = 2; i <= mix.lastSource(); ++i) {
    for (int c : mix.writtenChannels()) {
      if (MixLiteralAt(mix, i, c) == std::bit_cast<uint32_t>(value)) return c;
    }
  }
  return kX;
}

/// Two values side by side: t0 + t1, each adding 0.0 where the other's value is.
IRInst* BuildAddMerge(const ChannelMap& map, IRInst* t0, IRInst* t1) {
  const int z0 = LiteralChannelOf(*t0, 0.0f), z1 = LiteralChannelOf(*t1, 0.0f);
  Swizzle first = Swizzle::unused(), second = Swizzle::unused();
  ChannelSet written;
  for (int k = 0; k < kChannels; ++k) {
    if (!map.inst[k]) continue;
    const bool fromFirst = map.inst[k] == t0->sourceDef(1);
    first.set(k, fromFirst ? map.chan[k] : z0);
    second.set(k, fromFirst ? z1 : map.chan[k]);
    written.add(k);
  }
  IRInst* sum = t0->graph().newValue(Op::ADD_V, {IROperand(t0, first), IROperand(t1, second)}, WriteMask(written));
  sum->liveChannels = written;
  return sum;
}

/// Three values side by side, and a fourth carried in its own channel: t0·t1 + t2, with 1.0 and 0.0 where the
/// others' values are.
IRInst* BuildMadMerge(const ChannelMap& map, IRInst* t0, IRInst* t1, IRInst* t2, IRInst* carried) {
  const int one0 = LiteralChannelOf(*t0, 1.0f), one1 = LiteralChannelOf(*t1, 1.0f);
  const int zero1 = LiteralChannelOf(*t1, 0.0f), zero2 = LiteralChannelOf(*t2, 0.0f);
  Swizzle s1 = Swizzle::unused(), s2 = Swizzle::unused(), s3 = Swizzle::unused(), passed = Swizzle::unused();
  ChannelSet written;
  for (int k = 0; k < kChannels; ++k) {
    const IRInst* def = map.inst[k];
    const int c = map.chan[k];
    if (!def) continue;
    if (def == carried) {
      passed.set(k, k);
      continue;
    }
    written.add(k);
    const bool first = def == t0->sourceDef(1), second = def == t1->sourceDef(1);
    s1.set(k, first ? c : one0);
    s2.set(k, first ? one1 : second ? c : zero1);
    s3.set(k, first || second ? zero2 : c);
  }
  IRInst* mad =
      t0->graph().newValue(Op::MULADD_V, {IROperand(t0, s1), IROperand(t1, s2), IROperand(t2, s3)}, WriteMask(written));
  if (carried) {
    mad->setPrevValue(carried);
    mad->prevValueSource().swizzle = passed;
  }
  mad->liveChannels = carried ? ChannelSet::all() : written;
  return mad;
}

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
      // Only the vectors that exist now are shared with the pairs tested again.
      std::erase_if(maps_, [](const ChannelMap& map) { return !map.vector; });
      for (ChannelMap& map : maps_) map.refs = 0;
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

  bool test(PackCandidate& c) {
    if (!IsPackablePair(*c.a, *c.b) || !SlotPlan(*c.a, *c.b, c.moveA, c.moveB).run()) return false;
    if (CanMergeInto(*c.a, *c.b)) {
      c.swapped = false;
    } else if (CanMergeInto(*c.b, *c.a)) {
      c.swapped = true;
    } else {
      return false;
    }
    return buildPackPlan(c);
  }

  /// The vectors that the merged instruction reads where the two read different values; false where one would not
  /// fit in four channels, or would have to be built from a MIX.
  bool buildPackPlan(PackCandidate& c) {
    c.plan = kNoVectors;
    const IRInst& keep = c.swapped ? *c.b : *c.a;
    for (int i = 1; i <= c.a->lastReadSource(); ++i) {
      IRInst* da = c.a->sourceDef(i);
      IRInst* db = c.b->sourceDef(i);
      if (da == db) continue;
      if (!da || !db || da->is(Category::Mix) || db->is(Category::Mix) || i > kChannels) return false;
      ChannelMap map;
      if (!map.placeAll(da, c.a->source(i).swizzle, c.a->writtenChannels()) ||
          !map.placeAll(db, c.b->source(i).swizzle, c.b->writtenChannels()))
        return false;
      if (!CanBuild(map)) return false;
      c.plan[i - 1] = findOrAdd(map, keep);
    }
    for (const int n : c.plan) {
      if (n >= 0) ++maps_[n].refs;
    }
    return true;
  }

  /// A built vector that holds the map's entries where it must, and comes before the instruction that will read
  /// it; or an unbuilt equal map; or a new one.
  int findOrAdd(const ChannelMap& map, const IRInst& reader) {
    for (size_t n = 0; n < maps_.size(); ++n) {
      if (maps_[n].vector && maps_[n].covers(map) && maps_[n].vector->isAtOrBefore(&reader)) return static_cast<int>(n);
    }
    for (size_t n = 0; n < maps_.size(); ++n) {
      if (!maps_[n].vector && maps_[n].equals(map)) return static_cast<int>(n);
    }
    maps_.push_back(map);
    return static_cast<int>(maps_.size()) - 1;
  }

  /// The vector of a map, built in front of `reader` the first time: a sum of two MIX operands for two values, a
  /// multiply-add of three for three, and a fourth carried as its previous value.
  IRInst* materialiseVector(ChannelMap& map, IRInst& reader) {
    if (map.vector) return map.vector;
    std::vector<IRInst*> distinct;
    for (IRInst* def : map.inst) {
      if (def && std::find(distinct.begin(), distinct.end(), def) == distinct.end()) distinct.push_back(def);
    }
    if (distinct.size() == 4) {
      // The carried value must be one that sits in its own channel.
      for (int k = 0; k < kChannels; ++k) {
        if (map.chan[k] != k) continue;
        std::swap(*std::find(distinct.begin(), distinct.end(), map.inst[k]), distinct[3]);
        break;
      }
    }
    std::vector<IRInst*> built;
    if (distinct.size() == 2) {
      built = {BuildMixInst(map, distinct[0], 0.0f, false), BuildMixInst(map, distinct[1], 0.0f, false)};
      built.push_back(BuildAddMerge(map, built[0], built[1]));
    } else {
      built = {BuildMixInst(map, distinct[0], 1.0f, false), BuildMixInst(map, distinct[1], 1.0f, true),
               BuildMixInst(map, distinct[2], 0.0f, false)};
      built.push_back(BuildMadMerge(map, built[0], built[1], built[2], distinct.size() == 4 ? distinct[3] : nullptr));
    }
    for (IRInst* inst : built) reader.block()->insertBefore(&reader, inst);
    map.vector = built.back();
    map.pinned.fill(true);
    return map.vector;
  }

  /// Both read the vectors of the plan, each channel where the vector holds what it read.
  void assembleSourceVectors(IRInst& keep, IRInst& gone, const PackPlan& plan) {
    for (int i = 1; i <= kChannels; ++i) {
      if (plan[i - 1] < 0) continue;
      ChannelMap& map = maps_[plan[i - 1]];
      IRInst* vector = materialiseVector(map, keep);
      for (IRInst* inst : {&keep, &gone}) {
        IROperand operand = inst->source(i);
        Swizzle swizzle = Swizzle::unused();
        for (int p : operand.swizzle.positions() & inst->writtenChannels())
          swizzle.set(p, map.slotOf(operand.def(), operand.swizzle[p]));
        IROperand read(vector, swizzle);
        read.neg = operand.neg;
        read.abs = operand.abs;
        inst->setSource(i, read);
      }
    }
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
    // A new vector of sources pays when many pairs want it.
    int newVectors = 0, fewestSharers = 0;
    for (const int n : c.plan) {
      if (n < 0 || maps_[n].vector) continue;
      fewestSharers = newVectors++ ? std::min(fewestSharers, maps_[n].refs) : maps_[n].refs;
    }
    return (fewestSharers - 12 * newVectors + 4) * 250;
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
    if (c.plan != kNoVectors) assembleSourceVectors(keep, gone, c.plan);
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
  std::vector<ChannelMap> maps_;
};

}  // namespace

void PackChannels(FlowGraph& graph) { ChannelPacking(graph).run(); }

}  // namespace vek::sc
