#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/mix.h"
#include "sc/opt/record_walk.h"

// Two sums in one block that share an operand and whose other operands are constants or interpolants share one
// register: the second continues the first, moved right behind it, and its channels go where the first's readers
// leave room. The pair then reads as one four-channel value.
namespace vek::sc {
namespace {

bool IsPreviousValueOfAny(const IRInst& inst) {
  return std::any_of(inst.users().begin(), inst.users().end(),
                     [&](const IRInst* user) { return user->prevValue() == &inst; });
}

IRInst* ThroughMix(IRInst* def) {
  return def && def->is(Category::Mix) && def->lastSource() > 0 ? def->sourceDef(1) : def;
}

bool SameOperand(const IRInst& a, int i, const IRInst& b, int j) {
  const IROperand &x = a.source(i), &y = b.source(j);
  return x.def() == y.def() && x.neg == y.neg && x.abs == y.abs;
}

/// The components of the value that its readers read; none where a phi reads it, which no remapping reaches.
ChannelSet UsedResultComponents(const IRInst& inst) {
  ChannelSet used;
  for (const IRInst* user : inst.users()) {
    if (user->isPhi()) return {};
    for (int i = 1; i <= user->lastSource(); ++i) {
      if (user->sourceDef(i) != &inst) continue;
      used |= i > user->lastReadSource() ? user->source(i).swizzle.positions()
                                         : user->sourceComponentsRead(i, user->writtenChannels());
    }
  }
  return used;
}

/// A move next to the sum that copies the sum's operand in other channels: the sum computes those channels too, the
/// other operand reading 0.0 there. False where the sum is to be left alone.
bool MergeAddWithCopy(IRInst& add) {
  const auto mayMerge = [&](const IRInst& partner) {
    return partner.isMove() && !partner.hasExtraSources() && partner.clamp == add.clamp &&
           partner.resultShift == add.resultShift && !add.writtenChannels().meets(partner.writtenChannels()) &&
           !add.dest.mask.hasConstants() && !partner.dest.mask.hasConstants();
  };
  IRInst* partner = nullptr;
  const bool continuesPartner = add.hasPrevValue();
  if (continuesPartner) {
    // The readers are looked at last: most sums continue something other than a move.
    partner = add.prevValue();
    if (!mayMerge(*partner) || IsPreviousValueOfAny(add)) return false;
  } else if (IsPreviousValueOfAny(add)) {
    if (!add.hasSingleUse()) return false;
    partner = *add.users().begin();
    if (IsPreviousValueOfAny(*partner)) {
      add.flags.set(InstFlag::UsedAsPrevValue);
      return false;
    }
    if (!mayMerge(*partner)) return false;
  } else {
    return true;
  }
  const IROperand& copied = partner->source(1);
  const int k = add.sourceDef(1) == copied.def() ? 1 : add.sourceDef(2) == copied.def() ? 2 : 0;
  if (k == 0 || add.source(k).neg != copied.neg || add.source(k).abs != copied.abs) return false;

  const ChannelSet sums = add.writtenChannels(), copies = partner->writtenChannels(), merged = sums | copies;
  IRInst* mix = NewMix(2, WriteMask(merged), add.sourceDef(3 - k), 0.0f);
  const IROperand other = add.source(3 - k);
  for (int c : merged) {
    if (copies.has(c)) {
      mix->source(2).swizzle.set(c, LiteralComponent(*mix->sourceDef(2), 0));
    } else {
      mix->source(1).swizzle.set(c, other.swizzle[c]);
    }
  }
  add.block()->insertBefore(&add, mix);
  IROperand zeroed(mix, Swizzle::inPlace(merged));
  zeroed.neg = other.neg;
  zeroed.abs = other.abs;
  add.setSource(3 - k, zeroed);
  Swizzle shared = add.source(k).swizzle;
  for (int c : copies) shared.set(c, copied.swizzle[c]);
  add.source(k).swizzle = shared;
  add.dest.mask = WriteMask(merged);

  if (continuesPartner) {
    // What neither writes still comes from where the move's channels came from.
    const Swizzle passed = add.source(add.lastSource()).swizzle.restricted(~merged);
    add.setPrevValue(partner->prevValue());
    if (add.hasPrevValue()) add.prevValueSource().swizzle = passed;
  } else {
    // The move continued the sum: what read the move reads the sum, which now holds both.
    partner->replaceUsesWith(&add);
  }
  partner->deleteIfDead();
  return true;
}

/// Walking back from `second` past MIX instructions, `first` comes before anything that `second` reads.
bool CanMoveNextTo(const IRInst& first, const IRInst& second) {
  const IRInst* a = ThroughMix(second.sourceDef(1));
  const IRInst* b = ThroughMix(second.sourceDef(2));
  for (const IRInst* inst = second.prev(); inst && !inst->isMarker(); inst = inst->prev()) {
    if (inst == &first) return true;
    if (inst->is(Category::Mix)) continue;
    if (inst == a || inst == b) return false;
  }
  return false;
}

std::vector<IRInst*> DistinctUsers(const IRInst& inst) {
  std::vector<IRInst*> users;
  for (IRInst* user : inst.users()) {
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
  }
  return users;
}

bool IsAddendOfPairs(const IRInst* def) {
  return def && ((def->isLiteralConst() && def->dest.file != RegFile::ConstBuffer) || def->is(Category::LoadInterp));
}

struct Candidate {
  IRInst* add = nullptr;  ///< Null for a barrier.
  ChannelSet used;
};

class AddPairing {
 public:
  explicit AddPairing(FlowGraph& graph)
      : graph_(graph), alphaApart_(graph.isOptionEnabled(Option::SplitAlphaChannel)) {}

  void run() {
    for (IRBlock* block : graph_.blocks()) {
      collect(*block);
      pair();
    }
  }

 private:
  void collect(IRBlock& block) {
    candidates_.clear();
    std::vector<IRInst*> adds;
    for (IRInst* inst : block.instructions()) {
      PrefetchAheadInMemory(*inst);
      if (inst->is(Op::ADD_V)) adds.push_back(inst);
    }
    VisitPrefetched(adds, [&](IRInst& inst) {
      IRInst* add = &inst;
      if (!add->isLive()) return;
      const ChannelSet written = add->writtenChannels();
      if (!MergeAddWithCopy(*add) || written.empty()) return;
      if (alphaApart_ ? written == ChannelSet::only(kW) || written == ChannelSet("xyz") : written == ChannelSet::all())
        return;
      const bool readsCandidate = std::any_of(candidates_.begin(), candidates_.end(), [&](const Candidate& c) {
        return c.add && (add->sourceDef(1) == c.add || add->sourceDef(2) == c.add);
      });
      if (readsCandidate) candidates_.push_back({});
      const ChannelSet used = UsedResultComponents(*add);
      // A sum that continues another keeps it; its readers read only what it computes.
      if (!used.empty() && !add->hasPrevValue() && add->writtenChannels().covers(used) &&
          !add->dest.mask.hasConstants() && !add->hasExtraSources() && add->hasUnpinnedRegDest())
        candidates_.push_back({add, used});
    });
  }

  void pair() {
    for (size_t n = 0; n < candidates_.size(); ++n) {
      for (size_t m = n + 1; candidates_[n].add && m < candidates_.size() && candidates_[m].add; ++m) {
        if (tryPair(candidates_[n], candidates_[m])) {
          candidates_[m].add = nullptr;
          break;
        }
      }
    }
  }

  bool tryPair(const Candidate& one, const Candidate& two) {
    IRInst& first = *one.add;
    IRInst& second = *two.add;
    if (one.used.count() + two.used.count() > kChannels) return false;
    constexpr std::pair<int, int> kShared[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    const auto shared = std::find_if(std::begin(kShared), std::end(kShared),
                                     [&](const auto& s) { return SameOperand(first, s.first, second, s.second); });
    if (shared == std::end(kShared)) return false;
    IRInst* otherFirst = first.sourceDef(3 - shared->first);
    IRInst* otherSecond = second.sourceDef(3 - shared->second);
    IRInst* mix = otherSecond && otherSecond->is(Category::Mix) ? otherSecond : nullptr;
    if (!IsAddendOfPairs(ThroughMix(otherFirst)) && !IsAddendOfPairs(ThroughMix(otherSecond))) return false;
    if (!CanMoveNextTo(first, second)) return false;

    // Where the second's components go: in place, or where neither's readers read when the first's need it.
    std::array<int, kChannels> map = {0, 1, 2, 3};
    ChannelSet taken = one.used | two.used;
    WriteMask mask = second.dest.mask;
    for (int c : one.used& two.used) {
      const int f = (~taken).first();
      taken.add(f);
      map[c] = f;
      mask.set(f, mask[c]);
      mask.set(c, ChannelWrite::Skip);
    }
    // The w of the older vector units runs apart: a component moved into it takes an instruction of its own, which
    // then holds the whole pair.
    const bool splitW = !second.writesChannel(kW) && mask.writes(kW);
    if (splitW && mask.written() == ChannelSet::only(kW)) return false;

    second.unlink();
    first.block()->insertAfter(&first, &second);
    if (mix) {
      mix->unlink();
      first.block()->insertAfter(&first, mix);
    }
    second.setPrevValue(&first);
    second.prevValueSource().swizzle = Swizzle::inPlace(one.used);
    if (map == std::array<int, kChannels>{0, 1, 2, 3}) return true;

    for (int j = 1; j <= second.numSources(); ++j) {
      const Swizzle old = second.source(j).swizzle;
      Swizzle moved = Swizzle::unused();
      for (int c = 0; c < kChannels; ++c) {
        if (second.writesChannel(c) && mask.writes(map[c])) moved.set(map[c], old[c]);
      }
      second.source(j).swizzle = moved;
    }
    IRInst* holder = &second;
    if (splitW) {
      holder = second.clone();
      holder->dest.mask = WriteMask::none();
      holder->dest.mask.set(kW, mask[kW]);
      for (int j = 1; j <= second.numSources(); ++j) {
        holder->source(j).swizzle = Swizzle::unused();
        holder->source(j).swizzle.set(kW, second.source(j).swizzle[kW]);
        second.source(j).swizzle.set(kW, Swizzle::kUnused);
      }
      mask.set(kW, ChannelWrite::Skip);
      holder->setPrevValue(&second);
      holder->prevValueSource().swizzle = Swizzle::inPlace(ChannelSet("xyz"));
      holder->liveChannels = ChannelSet::all();
      second.block()->insertAfter(&second, holder);
      for (int j = 1; j <= holder->numSources(); ++j) ReadThroughMix(*holder, j);
    }
    second.dest.mask = mask;
    second.liveChannels = mask.written();
    if (mask.written().count() == 1) {
      for (int j = 1; j <= second.numSources(); ++j) ReadThroughMix(second, j);
    }
    // The readers follow the moved channels; with the w apart, the readers of both read the instruction that holds
    // the pair.
    for (IRInst* user : DistinctUsers(second)) {
      if (user == holder) continue;
      for (int i = 1; i <= user->lastReadSource(); ++i) {
        if (user->sourceDef(i) != &second) continue;
        Swizzle swizzle = user->source(i).swizzle;
        for (int p = 0; p < kChannels; ++p) {
          if (swizzle[p] < Swizzle::kUnused) swizzle.set(p, map[swizzle[p]]);
        }
        user->source(i).swizzle = swizzle;
        if (holder != &second) user->setSourceDef(i, holder);
      }
    }
    if (holder != &second) {
      for (IRInst* user : DistinctUsers(first)) {
        if (user == &second || user == holder) continue;
        for (int i = 1; i <= user->lastReadSource(); ++i) {
          if (user->sourceDef(i) == &first) user->setSourceDef(i, holder);
        }
      }
    }
    return true;
  }

  FlowGraph& graph_;
  bool alphaApart_;
  std::vector<Candidate> candidates_;
};

}  // namespace

void PairAddInstructions(FlowGraph& graph) { AddPairing(graph).run(); }

}  // namespace vek::sc
