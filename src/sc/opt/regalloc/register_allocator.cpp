#include "sc/opt/regalloc/register_allocator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/block_levels.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
/// The ranges that are live in one channel. Adding and removing take constant time, and emptying takes as long as
/// the set is, so one set serves every block however many ranges the program has. A member added as `uncertain` may
/// not interfere with every other member; the set counts those.
class RegisterAllocator::LiveSet {
 public:
  explicit LiveSet(int ranges) : position_(ranges, -1), uncertain_(ranges, false) {}

  const std::vector<int>& members() const { return members_; }
  int certainCount() const { return static_cast<int>(members_.size()) - uncertainCount_; }

  void add(int range, bool uncertain = false) {
    if (position_[range] >= 0) return;
    position_[range] = static_cast<int>(members_.size());
    members_.push_back(range);
    uncertain_[range] = uncertain;
    uncertainCount_ += uncertain;
  }

  void remove(int range) {
    if (position_[range] < 0) return;
    uncertainCount_ -= uncertain_[range];
    position_[members_.back()] = position_[range];
    members_[position_[range]] = members_.back();
    members_.pop_back();
    position_[range] = -1;
  }

  void clear() {
    for (int range : members_) position_[range] = -1;
    members_.clear();
    uncertainCount_ = 0;
  }

 private:
  std::vector<int> position_;
  std::vector<int> members_;
  std::vector<bool> uncertain_;
  int uncertainCount_ = 0;
};

RegisterAllocator::RegisterAllocator(FlowGraph& graph, std::span<const RegisterGroup> groups, bool stopWhenUncolorable,
                                     const LiveRanges::FirstVisit& firstVisit)
    : graph_(graph),
      live_(graph, LiveRanges::Follow::AllRanges, firstVisit),
      registerCount_(graph.target().tempRegisterCount()) {
  for (int n = 0; n < live_.count(); ++n) {
    const int fixed = live_.fixedRegister(n);
    ranges_.push_back({.parent = n, .color = fixed, .fixed = fixed >= 0, .neverSpill = fixed >= 0});
  }
  for (const RegisterGroup& group : groups) addGroup(group);
  std::vector<LiveSet> live(kChannels, LiveSet(live_.count()));
  for (IRBlock* block : graph.blocks()) {
    if (live_.groupsOf(*block).empty()) continue;
    buildInterference(*block, live, stopWhenUncolorable);
    if (uncolorable_) return;
    computeSpillCosts(*block);
  }
  compactNeighbours();
}

/// Where the walk meets a channel live in more ranges than there are registers, it can tell that no colouring will
/// do. Two ranges live at once interfere by the write of the one written later in the block, so every pair does,
/// save where both are live at the block's start (they meet, if at all, elsewhere) or where that write copies the
/// other. Fixed ranges, those live at the start and one range for each copy in the block are left out of the count;
/// the rest need a register each, as coalescing never merges ranges that interfere.
void RegisterAllocator::buildInterference(const IRBlock& block, std::vector<LiveSet>& live, bool stopWhenUncolorable) {
  const std::span<const int> liveIn = live_.liveIn(block);
  const auto isUncertain = [&](int range, int channel) {
    return ranges_[range].fixed || std::ranges::binary_search(liveIn, RangeChannel{range, channel}.bit());
  };
  const LiveRanges::Groups groups = live_.groupsOf(block);
  std::array<int, kChannels> copies{};
  if (stopWhenUncolorable) {
    for (int g = 0; g < groups.size(); ++g) {
      for (const auto& member : groups[g]) {
        if (member.written < 0 || member.copied < 0) continue;
        for (int c : member.channels) ++copies[c];
      }
    }
  }
  const auto exceedsRegisters = [&] {
    for (int c = 0; c < kChannels; ++c) {
      if (live[c].certainCount() - copies[c] > registerCount_) return true;
    }
    return false;
  };
  const auto add = [&](LiveSet& channel, int range, int c) {
    channel.add(range, stopWhenUncolorable && isUncertain(range, c));
  };

  for (int bit : live_.liveOut(block)) add(live[bit % kChannels], bit / kChannels, bit % kChannels);
  for (int g = groups.size() - 1; g >= 0; --g) {
    const std::span<const LiveRanges::Member> group = groups[g];
    const auto forEachWrite = [&](auto visit) {
      for (const auto& member : group) {
        if (member.written < 0) continue;
        for (int c : member.channels) visit(member, live[c]);
      }
    };
    // Even a result that nobody reads takes its channel while the group writes.
    for (const auto& member : group) {
      if (member.written < 0) continue;
      for (int c : member.channels) add(live[c], member.written, c);
    }
    if (stopWhenUncolorable && exceedsRegisters()) {
      uncolorable_ = true;
      break;
    }
    forEachWrite([&](const auto& member, LiveSet& channel) {
      for (int other : channel.members()) {
        if (other == member.written || other == member.copied) continue;
        ranges_[member.written].neighbours.push_back(other);
        ranges_[other].neighbours.push_back(member.written);
      }
    });
    forEachWrite([](const auto& member, LiveSet& channel) { channel.remove(member.written); });
    for (const auto& member : group) {
      for (const RangeChannel& read : live_.readsOf(member)) add(live[read.channel], read.range, read.channel);
    }
  }
  for (LiveSet& channel : live) channel.clear();
}

/// A definition costs a store, unless it can be done again where it is needed; a use costs a load.
void RegisterAllocator::computeSpillCosts(const IRBlock& block) {
  constexpr double kStoreCost = 4;
  const double weight = std::exp2(block.frequencyLevel);
  const LiveRanges::Groups groups = live_.groupsOf(block);
  for (int g = 0; g < groups.size(); ++g) {
    for (const auto& member : groups[g]) {
      for (const RangeChannel& read : live_.readsOf(member)) ranges_[read.range].spillCost += weight;
      if (member.written < 0) continue;
      Range& range = ranges_[member.written];
      range.neverSpill |= member.flags.any(InstFlag::NeverSpill);
      if (!member.flags.any(InstFlag::Recomputable)) range.spillCost += kStoreCost * weight;
    }
  }
}

void RegisterAllocator::compactNeighbours() {
  std::vector<int> seenBy(ranges_.size(), -1);
  for (int n = 0; n < std::ssize(ranges_); ++n) {
    std::vector<int>& neighbours = ranges_[n].neighbours;
    size_t kept = 0;
    for (int other : neighbours) {
      other = representative(other);
      if (std::exchange(seenBy[other], n) != n) neighbours[kept++] = other;
    }
    neighbours.resize(kept);
  }
}

int RegisterAllocator::representative(int range) {
  while (ranges_[range].parent != range) range = ranges_[range].parent = ranges_[ranges_[range].parent].parent;
  return range;
}

int RegisterAllocator::rangeOf(const IRInst& def) {
  const int range = live_.rangeOf(def);
  return range < 0 ? -1 : representative(range);
}

bool RegisterAllocator::interferes(int a, int b) {
  if (ranges_[a].neighbours.size() > ranges_[b].neighbours.size()) std::swap(a, b);
  const std::vector<int>& neighbours = ranges_[a].neighbours;
  return std::any_of(neighbours.begin(), neighbours.end(), [&](int other) { return representative(other) == b; });
}

/// A member of a group keeps a range of its own, and never spills: spilling it would not make room in a run.
void RegisterAllocator::addGroup(const RegisterGroup& group) {
  std::vector<int> members;
  for (const IRInst* def : group) {
    const int range = live_.rangeOf(*def);
    if (range < 0 || ranges_[range].fixed || ranges_[range].group >= 0 ||
        std::find(members.begin(), members.end(), range) != members.end())
      return;
    members.push_back(range);
  }
  if (members.size() < 2) return;
  for (int range : members) {
    ranges_[range].group = static_cast<int>(groups_.size());
    ranges_[range].neverSpill = true;
  }
  groups_.push_back(std::move(members));
}

bool RegisterAllocator::coalesce(int a, int b, bool conservative) {
  if (a == b) return true;
  if (ranges_[a].group >= 0 || ranges_[b].group >= 0) return false;
  if (ranges_[b].fixed) std::swap(a, b);
  Range& kept = ranges_[a];
  Range& absorbed = ranges_[b];
  if (absorbed.fixed || kept.color >= registerCount_ || interferes(a, b)) return false;
  const bool degreesFit = std::ssize(kept.neighbours) + std::ssize(absorbed.neighbours) < registerCount_;
  if (conservative && (!degreesFit || kept.neverSpill != absorbed.neverSpill)) return false;

  absorbed.parent = a;
  kept.neighbours.insert(kept.neighbours.end(), absorbed.neighbours.begin(), absorbed.neighbours.end());
  kept.partners.insert(kept.partners.end(), absorbed.partners.begin(), absorbed.partners.end());
  absorbed.neighbours.clear();
  kept.spillCost += absorbed.spillCost;
  kept.neverSpill |= absorbed.neverSpill;
  return true;
}

void RegisterAllocator::coalesceCopies(bool conservative) {
  if (uncolorable_) return;
  const TuningLimits& limits = graph_.context().limits();
  int budget = limits.coalescingRounds > 0 ? limits.coalescedCopies : 0;
  for (IRBlock* block : SortBlocksByLevel(graph_)) {
    const LiveRanges::Groups groups = live_.groupsOf(*block);
    for (int g = 0; g < groups.size(); ++g) {
      for (const auto& member : groups[g]) {
        if (member.copied < 0) continue;
        const int from = representative(member.copied), to = representative(member.written);
        if (budget > 0 && coalesce(from, to, conservative)) {
          --budget;
        } else {
          ranges_[from].partners.push_back(to);
          ranges_[to].partners.push_back(from);
        }
      }
    }
  }
  compactNeighbours();
}

/// Takes ranges out of the graph, those with the fewest neighbours first, and returns them in that order. The bound
/// on the degree rises only as far as it must, which keeps the register count low; once it has reached the
/// machine's count, the ranges that are cheapest to spill go, in the hope that they still find a colour.
std::vector<int> RegisterAllocator::simplify() {
  std::vector<int> degree(ranges_.size(), -1), waiting, low, order;
  for (int n = 0; n < std::ssize(ranges_); ++n) {
    if (ranges_[n].parent != n || ranges_[n].fixed) continue;
    degree[n] = static_cast<int>(ranges_[n].neighbours.size());
    waiting.push_back(n);
  }
  const auto takeOut = [&](int range) {
    degree[range] = -1;
    low.push_back(range);
  };
  const auto spillRatio = [&](int range) {
    return ranges_[range].neverSpill ? std::numeric_limits<double>::max() : ranges_[range].spillCost / degree[range];
  };
  const auto drainLow = [&](int bound) {
    while (!low.empty()) {
      order.push_back(low.back());
      low.pop_back();
      for (int other : ranges_[order.back()].neighbours) {
        if (degree[other] >= 0 && --degree[other] < bound) takeOut(other);
      }
    }
  };

  for (int bound = 0; bound < registerCount_;) {
    drainLow(bound);
    std::erase_if(waiting, [&](int range) { return degree[range] < 0; });
    if (waiting.empty()) return order;
    ++bound;
    for (int range : waiting) {
      if (degree[range] < bound) takeOut(range);
    }
  }

  // What is left goes cheapest first, the lower range first among equals. A range's ratio only grows as its
  // neighbours go, so an entry that a heap of ratios holds is at most the range's own: the first one taken whose
  // ratio is still its own is the cheapest of all.
  using Candidate = std::pair<double, int>;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> cheapest;
  for (;;) {
    drainLow(registerCount_);
    if (cheapest.empty()) {
      for (int range : waiting) {
        if (degree[range] >= 0) cheapest.emplace(spillRatio(range), range);
      }
      if (cheapest.empty()) return order;
    }
    while (!cheapest.empty()) {
      const auto [ratio, range] = cheapest.top();
      cheapest.pop();
      if (degree[range] < 0) continue;
      if (ratio != spillRatio(range)) {
        cheapest.emplace(spillRatio(range), range);
        continue;
      }
      takeOut(range);
      break;
    }
  }
}

std::vector<bool> RegisterAllocator::busyColors(int range) const {
  std::vector<bool> busy(registerCount_);
  for (int other : ranges_[range].neighbours) {
    const int color = ranges_[other].color;
    if (color >= 0 && color < registerCount_) busy[color] = true;
  }
  return busy;
}

bool RegisterAllocator::isFree(const std::vector<bool>& busy, int color) const {
  return color >= 0 && color < registerCount_ && !busy[color] && graph_.physicalRegisters.isUsable(color);
}

int RegisterAllocator::findColor(int range) {
  const std::vector<bool> busy = busyColors(range);
  for (int partner : ranges_[range].partners) {
    const int color = ranges_[representative(partner)].color;
    if (isFree(busy, color)) return color;
  }
  for (int color = 0; color < registerCount_; ++color) {
    if (isFree(busy, color)) return color;
  }
  return -1;
}

bool RegisterAllocator::colorGroup(int group) {
  const std::vector<int>& members = groups_[group];
  std::vector<std::vector<bool>> busy;
  for (int range : members) busy.push_back(busyColors(range));
  const int size = static_cast<int>(members.size());
  for (int first = 0; first + size <= registerCount_; ++first) {
    bool fits = true;
    for (int i = 0; i < size && fits; ++i) fits = isFree(busy[i], first + i);
    if (!fits) continue;
    for (int i = 0; i < size; ++i) ranges_[members[i]].color = first + i;
    return true;
  }
  for (int range : members) ranges_[range].group = -1;
  return false;
}

/// What spilling itself has made cannot be spilled again; its cheapest neighbour makes room.
void RegisterAllocator::spillFor(int range) {
  Range* victim = ranges_[range].neverSpill ? nullptr : &ranges_[range];
  for (int other : victim ? std::vector<int>() : ranges_[range].neighbours) {
    Range& candidate = ranges_[other];
    if (candidate.neverSpill || candidate.spilled) continue;
    if (!victim || candidate.spillCost < victim->spillCost) victim = &candidate;
  }
  if (!victim) return;
  victim->spilled = true;
  victim->color = -1;
}

bool RegisterAllocator::colorRanges() {
  if (uncolorable_) return false;
  const std::vector<int> order = simplify();
  bool colored = true;
  for (auto range = order.rbegin(); range != order.rend(); ++range) {
    if (ranges_[*range].spilled) continue;
    const int group = ranges_[*range].group;
    if (group >= 0 && ranges_[*range].color >= 0) continue;
    // Members that the run did not fit are coloured one by one, as they come.
    if (group >= 0 && colorGroup(group)) continue;
    ranges_[*range].color = findColor(*range);
    if (ranges_[*range].color >= 0) continue;
    colored = false;
    spillFor(*range);
    if (!ranges_[*range].spilled) ranges_[*range].color = findColor(*range);
  }
  return colored;
}

int RegisterAllocator::spillCount() const {
  return static_cast<int>(std::count_if(ranges_.begin(), ranges_.end(), [](const Range& r) { return r.spilled; }));
}

}  // namespace vek::sc
