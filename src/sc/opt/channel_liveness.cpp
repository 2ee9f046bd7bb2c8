#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/tracing.h"
#include "sc/opt/passes.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/union_find.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr Flags<InstFlag> kNeeded = InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect;

/// Whether its channels are followed one by one; anything else is live as a whole or not at all.
bool IsTracked(const IRInst& inst) { return inst.hasUnpinnedRegDest() || inst.dest.file == RegFile::Shared; }

/// The channels whose earlier values it hides. A relatively addressed write may have gone elsewhere.
ChannelSet Overwritten(const IRInst& inst) {
  return inst.isProjectionOfOutput() ? ChannelSet() : inst.writtenChannels();
}

thread_local uint64_t supplierSteps = 0;

/// Along the chain of earlier definitions: for each definition and channel, the nearest definition at or before it
/// that writes the channel, and how far the definition lies from the start of its chain. Without it a walk for a
/// channel that nothing in a long chain writes steps through the whole chain, and a chain of partial writes that
/// each read another channel costs the square of its length. An entry holds until the chains or the masks change.
class SupplierIndex {
 public:
  explicit SupplierIndex(int idLimit) : entries_(static_cast<size_t>(idLimit)) {}

  /// Makes every entry stale; call it when a link of a chain or a written mask has changed.
  void invalidate() { ++generation_; }

  /// The nearest definition at or before the tracked `def` that writes `channel`, else the first untracked
  /// definition of the chain, else null.
  IRInst* nearestWriter(IRInst& def, int channel) { return entry(def).nearest[channel]; }
  uint32_t depth(IRInst& def) { return entry(def).depth; }

 private:
  struct Entry {
    uint32_t generation = 0;
    uint32_t depth = 0;
    std::array<IRInst*, kChannels> nearest{};
  };

  /// Fills the stale entries from the oldest up, so that a chain of any length needs no recursion.
  Entry& entry(IRInst& def) {
    Entry& own = entries_[def.id()];
    if (own.generation == generation_) return own;
    pending_.clear();
    for (IRInst* at = &def; at && IsTracked(*at) && entries_[at->id()].generation != generation_;
         at = EarlierDefinition(*at)) {
      pending_.push_back(at);
      ++supplierSteps;
    }
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      IRInst& at = **it;
      IRInst* earlier = EarlierDefinition(at);
      const Entry* below = earlier && IsTracked(*earlier) ? &entries_[earlier->id()] : nullptr;
      Entry& filled = entries_[at.id()];
      filled.generation = generation_;
      filled.depth = below ? below->depth + 1 : 1;
      const ChannelSet written = at.writtenChannels();
      for (int c = 0; c < kChannels; ++c)
        filled.nearest[c] = written.has(c) ? &at : below ? below->nearest[c] : earlier;
    }
    return own;
  }

  std::vector<Entry> entries_;
  std::vector<IRInst*> pending_;
  uint32_t generation_ = 1;
};

/// Visits the definitions that supply source i, newest first, with the channels that each supplies. Each wanted
/// channel keeps a cursor on its nearest writer; the newest cursor is visited next, which is the order of a walk
/// back through every definition, without stepping over those that supply nothing.
template <class Visit>
void ForEachSupplier(SupplierIndex& index, const IRInst& user, int i, Visit visit) {
  IRInst* start = user.sourceDef(i);
  if (!start) return;
  if (!IsTracked(*start)) return visit(*start, ChannelSet::all());
  ChannelSet wanted = user.sourceComponentsRead(i, user.liveChannels);
  std::array<IRInst*, kChannels> cursor{};
  for (int c : wanted) cursor[c] = index.nearestWriter(*start, c);
  const auto newest = [&]() -> IRInst* {
    IRInst* found = nullptr;
    for (int c : wanted) {
      IRInst* at = cursor[c];
      if (at && IsTracked(*at) && (!found || index.depth(*at) > index.depth(*found))) found = at;
    }
    return found;
  };
  while (IRInst* def = newest()) {
    ++supplierSteps;
    visit(*def, def->writtenChannels() & wanted);
    wanted -= Overwritten(*def);
    IRInst* earlier = EarlierDefinition(*def);
    for (int c : wanted) {
      if (cursor[c] == def) cursor[c] = earlier && IsTracked(*earlier) ? index.nearestWriter(*earlier, c) : earlier;
    }
  }
  // What no tracked definition supplied comes from where every chain ends.
  for (int c : wanted) {
    if (cursor[c]) visit(*cursor[c], ChannelSet::all());
    return;
  }
}

/// The debugging options that leave only the position, or everything but the position.
void PruneExports(FlowGraph& graph) {
  const bool onlyPosition = graph.isOptionEnabled(Option::PositionOnly);
  if (!onlyPosition && !graph.isOptionEnabled(Option::OmitPosition)) return;
  for (IRInst* root : graph.roots()) {
    if (root->isExport() && (root->dest.file == RegFile::Position) != onlyPosition) root->flags.clear(kNeeded);
  }
}

/// A move that fills channels of a vertex fetch with the constants that the fetch delivers anyway.
void FoldFetchFillMove(IRInst& move) {
  IRInst* fetch = move.isMove() ? move.prevValue() : nullptr;
  if (!fetch || !fetch->is(Category::BufferFetch) || move.dest.mask.hasConstants() || move.hasResultModifier()) return;
  for (int c : move.writtenChannels()) {
    const std::optional<Literal> value = SourceLiteral(move, 1, c);
    const int select = fetch->fetch().resultSwizzle[c];
    if (!value || !fetch->writesChannel(c) || select < Swizzle::kZero) return;
    if (*value != Literal::ofFloat(select == Swizzle::kOne ? 1.0f : 0.0f)) return;
  }
  move.setPrevValue(nullptr);
  move.setSource(1, fetch);
  move.dest.mask = WriteMask::all();
}

/// Array fetches may be given a coordinate without its last channel.
void DropUndefinedCoordinate(IRInst& fetch) {
  if (!fetch.isTextureOp() || fetch.lastReadSource() == 0) return;
  if (fetch.graph().resourceTypeOf(fetch) < ResourceType::MultisampleArray2D) return;
  const IRInst* from = TraceChannelSource(fetch.sourceDef(1), fetch.source(1).swizzle[kW]).inst;
  if (from && from->is(Category::Undefined)) fetch.source(1).swizzle.set(kW, Swizzle::kUnused);
}

/// Where the target cannot apply a result modifier to a partial write, a move does the merging.
void SeparateResultModifier(IRInst& inst) {
  if (!inst.hasResultModifier() || !inst.hasPrevValue() || inst.graph().target().mayRemaskInstruction(inst)) return;
  IRInst* operation = inst.clone();
  operation->setPrevValue(nullptr);
  operation->setNewTempDest(inst.dest.mask);
  inst.block()->insertBefore(&inst, operation);
  inst.rebuildAs(Op::MOV_V, {{operation, Swizzle::inPlace(inst.writtenChannels())}});
  inst.clamp = false;
  inst.resultShift = 0;
}

/// Definitions that one source reads together form a partition, which will share a register.
/// Previous values and phis are only kept together within a partition.
class ChannelLiveness {
 public:
  explicit ChannelLiveness(FlowGraph& graph)
      : graph_(graph), partitions_(graph.instIdLimit()), suppliers_(graph.instIdLimit()) {}

  void run() {
    // Each round may merge the phis of one more level of nesting. Only a phi that has just grown reads anything new:
    // every other instruction finds the suppliers that it found before, or a merged phi in place of its part, which
    // was in the same partition already. So past the first, a round joins the suppliers of those phis alone, and
    // looks only at the phis whose parts are still apart. Where the sweep settles the channels, it has made the
    // split into live and dead and joined the first round on its way.
    std::vector<IRInst*> live, dead;
    if (!propagate(live, dead)) {
      VisitPrefetched(
          program_, [&](IRInst& inst) { (inst.liveChannels.empty() ? dead : live).push_back(&inst); }, kHeadsOnly);
      suppliers_.invalidate();
      VisitPrefetched(live, [&](IRInst& inst) { joinSuppliers(inst); });
    }
    std::vector<IRInst*> phis;
    for (IRInst* inst : parted_) {
      if (!inst->liveChannels.empty()) phis.push_back(inst);
    }
    std::vector<IRInst*> grown;
    while (mergePhiParts(phis, grown)) {
      suppliers_.invalidate();
      VisitPrefetched(grown, [&](IRInst& inst) {
        if (!inst.liveChannels.empty()) joinSuppliers(inst);
      });
      grown.clear();
    }

    // Merging only empties parts, and nothing is added or moved until the dead are removed, so what is still live
    // is `live` less the emptied parts, in list order, and what is dead is `dead` and those parts. Narrowing reads
    // and changes no live channels, so it goes along with that.
    size_t stillLive = 0;
    VisitPrefetched(
        live,
        [&](IRInst& inst) {
          if (inst.liveChannels.empty()) return;
          narrow(inst);
          live[stillLive++] = &inst;
        },
        kHeadsOnly);
    if (stillLive < live.size()) {
      live.resize(stillLive);
      dead.clear();
      VisitPrefetched(
          program_,
          [&](IRInst& inst) {
            if (inst.liveChannels.empty()) dead.push_back(&inst);
          },
          kHeadsOnly);
    }
    // The chains must stay as they are until everything that walks them is done.
    std::vector<IRInst*> withPrevValues;
    suppliers_.invalidate();
    VisitPrefetched(live, [&](IRInst& inst) {
      rebindSources(inst);
      if (inst.hasPrevValue() && IsTracked(inst)) withPrevValues.push_back(&inst);
    });
    const std::vector<IRInst*> needed = neededPrevValues(withPrevValues);
    VisitPrefetched(withPrevValues, [&](IRInst& inst, size_t n) {
      IRInst* kept = needed[n];
      inst.setPrevValue(nullptr);
      inst.setPrevValue(kept);
      if (kept) kept->flags.set(InstFlag::UsedAsPrevValue);
    });
    for (IRInst* inst : parted_) inst->setPhiPart(nullptr);
    RemovePrefetched(dead);
    // What is left is what is still live, and finishing one adds nothing behind it.
    VisitPrefetched(live, [&](IRInst& inst) { finish(inst); });
  }

 private:
  /// True when the sweep settled the channels; `live` and `dead` then hold the instructions in list order, and the
  /// suppliers of the live are joined. False when the search had to find them, with the partitions left apart.
  bool propagate(std::vector<IRInst*>& live, std::vector<IRInst*>& dead) {
    std::vector<IRInst*> roots;
    graph_.forEachInstruction([&](IRInst* inst) {
      PrefetchAheadInMemory(*inst);
      program_.push_back(inst);
      if (inst->isPhi() && inst->phiPart()) parted_.push_back(inst);
      FoldFetchFillMove(*inst);
      DropUndefinedCoordinate(*inst);
      inst->liveChannels = {};
      if (inst->has(kNeeded)) {
        inst->liveChannels = inst->writtenChannels();
        roots.push_back(inst);
      }
    });
    if (sweep(live, dead)) {
      std::reverse(live.begin(), live.end());
      std::reverse(dead.begin(), dead.end());
      return true;
    }
    live.clear();
    dead.clear();
    partitions_ = UnionFind(graph_.instIdLimit());
    VisitPrefetched(program_, [](IRInst& inst) { inst.liveChannels = {}; });
    search(roots);
    return false;
  }

  /// Where every definition comes before what reads it, a sweep from the end of the program reaches each instruction
  /// after all that make it live, and so with its channels complete, in the order that the records lie in. That is
  /// the search's result unless the sweep made an instruction that it had passed live in more channels, or a source
  /// reads nothing for some of an instruction's live channels and something for others: the search may have reached
  /// the instruction with those channels alone, and then made the source's definition live as a whole. False then,
  /// with the channels partly found. While it holds, each instruction passed is settled, so the sweep sorts it into
  /// `live` or `dead`, from the end, and joins the suppliers of the live as it meets them.
  bool sweep(std::vector<IRInst*>& live, std::vector<IRInst*>& dead) {
    const uint32_t passed = graph_.newWalkEpoch();
    bool exact = true;
    const auto need = [&](IRInst& inst, ChannelSet channels) {
      if (inst.liveChannels.covers(channels)) return;
      inst.liveChannels |= channels;
      exact &= inst.visitMark != passed;
    };
    const auto visit = [&](IRInst& inst) {
      inst.visitMark = passed;
      if (!exact) return;
      if (inst.liveChannels.empty()) {
        dead.push_back(&inst);
        return;
      }
      live.push_back(&inst);
      exact &= ReadsForEachChannelAlike(inst);
      spread(inst, need, true);
    };
    VisitPrefetched<true>(program_, visit, [](const IRInst& inst) { return !inst.liveChannels.empty(); });
    return exact;
  }

  /// Depth first from the roots; an instruction is looked at again each time it becomes live in more channels.
  void search(std::span<IRInst* const> roots) {
    std::vector<IRInst*> work;
    const auto need = [&](IRInst& inst, ChannelSet channels) {
      if (inst.liveChannels.covers(channels)) return;
      inst.liveChannels |= channels;
      work.push_back(&inst);
    };
    for (IRInst* root : roots) need(*root, root->writtenChannels());
    while (!work.empty()) {
      const IRInst& inst = *work.back();
      work.pop_back();
      spread(inst, need, false);
    }
  }

  /// Makes live what the live channels of `inst` read; with `join`, also joins the suppliers of each source, as
  /// `joinSuppliers` does, over the same walk.
  template <class Need>
  void spread(const IRInst& inst, Need& need, bool join) {
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      // A source that supplies nothing still has to name something.
      if (inst.sourceComponentsRead(i, inst.liveChannels).empty() && !inst.is(Category::Mix))
        need(*inst.sourceDef(i), inst.sourceDef(i)->writtenChannels());
      const IRInst* first = nullptr;
      ForEachSupplier(suppliers_, inst, i, [&](IRInst& def, ChannelSet channels) {
        need(def, channels);
        if (!join || def.is(Category::Undefined)) return;
        if (!first) first = &def;
        partitions_.join(first->id(), def.id());
      });
    }
    if (inst.hasPrevValue() && !IsTracked(inst)) need(*inst.prevValue(), inst.prevValue()->writtenChannels());
  }

  /// Whether each source that the live channels read is read for every one of them; a MIX names its sources anyway.
  static bool ReadsForEachChannelAlike(const IRInst& inst) {
    if (inst.is(Category::Mix) || inst.liveChannels.count() == 1) return true;
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      if (inst.sourceComponentsRead(i, inst.liveChannels).empty()) continue;
      for (int c : inst.liveChannels) {
        if (inst.sourceComponentsRead(i, ChannelSet::only(c)).empty()) return false;
      }
    }
    return true;
  }

  void joinSuppliers(const IRInst& inst) {
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      const IRInst* first = nullptr;
      ForEachSupplier(suppliers_, inst, i, [&](const IRInst& def, ChannelSet) {
        if (def.is(Category::Undefined)) return;
        if (!first) first = &def;
        partitions_.join(first->id(), def.id());
      });
    }
  }

  /// Of the phis that still have parts apart, in list order: true when any were merged, and `grown` has those that
  /// were. The wider phi then reads its own sources together. A phi whose parts are all merged or dead leaves the list.
  bool mergePhiParts(std::vector<IRInst*>& phis, std::vector<IRInst*>& grown) {
    size_t kept = 0;
    for (IRInst* inst : phis) {
      IRInst& phi = *inst;
      if (phi.liveChannels.empty()) continue;
      bool merged = false, apart = false;
      for (IRInst* part = phi.phiPart(); part; part = part->phiPart()) {
        if (part->liveChannels.empty()) continue;
        if (!partitions_.same(phi.id(), part->id())) {
          apart = true;
          continue;
        }
        phi.liveChannels |= std::exchange(part->liveChannels, {});
        phi.dest.mask = phi.liveChannels;
        part->dest.mask = WriteMask::none();
        merged = true;
      }
      if (merged) grown.push_back(&phi);
      if (apart) phis[kept++] = &phi;
    }
    phis.resize(kept);
    return !grown.empty();
  }

  void narrow(IRInst& inst) {
    if (!IsTracked(inst) || !graph_.target().mayRemaskInstruction(inst)) return;
    if (inst.is(Category::LoadVertex) && graph_.flags.any(GraphFlag::InputsSpilled)) return;
    inst.dest.mask = inst.dest.mask.restricted(inst.liveChannels);
  }

  void rebindSources(IRInst& inst) {
    for (int i = inst.lastReadSource(); i >= 1; --i) {
      IRInst* newest = nullptr;
      IRInst* const earlier = EarlierDefinition(inst);
      ForEachSupplier(suppliers_, inst, i, [&](IRInst& def, ChannelSet) { newest = newest ? newest : &def; });
      if (inst.is(Category::Mix) && inst.sourceComponentsRead(i).empty()) {
        inst.removeSource(i);
      } else if (newest && newest != inst.sourceDef(i)) {
        inst.setSourceDef(i, newest);
      } else if (!newest && inst.sourceDef(i)->liveChannels.empty()) {
        inst.setSourceDef(i, undefined(inst.sourceComponentsRead(i, inst.liveChannels)));
      }
      if (EarlierDefinition(inst) != earlier) suppliers_.invalidate();
    }
  }

  /// What a source reads where no definition of its chain writes the channels that it reads, as in a vector that was
  /// written in part and never whole, once the definition that it names is dead: the source must not go on naming an
  /// instruction that is removed.
  IRInst* undefined(ChannelSet read) {
    if (!undefined_) undefined_ = NewUndefinedValue(graph_);
    undefined_->liveChannels |= read;
    return undefined_;
  }

  /// For each instruction, the newest definition from its previous value back that shares its partition and still
  /// supplies a live channel that the instruction leaves alone, or null. Walking back from each one alone costs the
  /// length of the chain, and a temporary that one channel at a time is written through a long program makes that
  /// quadratic. So the earlier-definition links are walked once as a tree, from the oldest definitions down; on the
  /// way, each partition keeps its newest member above the current definition, and each member points past itself
  /// to the next one up.
  std::vector<IRInst*> neededPrevValues(std::span<IRInst* const> insts) {
    // By id, with the links as ids too, so that the walk reads one entry at each step and no record but those that it
    // answers from.
    struct Definition {
      IRInst* inst = nullptr;
      IRInst* nextInPartition = nullptr;
      int firstChild = -1;
      int nextSibling = -1;
      int firstQuery = -1;
    };
    const auto limit = static_cast<size_t>(graph_.instIdLimit());
    std::vector<Definition> defs(limit);
    std::vector<IRInst*> newestInPartition(limit);
    std::vector<int> nextQuery(insts.size(), -1);
    std::vector<int> roots;
    constexpr size_t kStartsAhead = 4;
    VisitPrefetched(insts, [&](const IRInst& inst, size_t q) {
      // The chain of one a few places on starts at its previous value, which its operands, asked for earlier, name.
      if (q + kStartsAhead < insts.size()) {
        if (const IRInst* ahead = insts[q + kStartsAhead]->prevValue()) {
          PrefetchHead(*ahead);
          PrefetchOperandVector(*ahead);
        }
      }
      IRInst* start = inst.prevValue();
      if (!start) return;
      nextQuery[q] = std::exchange(defs[start->id()].firstQuery, static_cast<int>(q));
      for (IRInst* def = start; def && !defs[def->id()].inst;) {
        Definition& entry = defs[def->id()];
        entry.inst = def;
        IRInst* earlier = EarlierDefinition(*def);
        if (earlier)
          entry.nextSibling = std::exchange(defs[earlier->id()].firstChild, def->id());
        else
          roots.push_back(def->id());
        def = earlier;
      }
    });

    std::vector<IRInst*> needed(insts.size());
    const auto answer = [&](int q) {
      const IRInst& inst = *insts[q];
      IRInst* def = newestInPartition[partitions_.root(inst.id())];
      for (; def; def = defs[def->id()].nextInPartition) {
        if (!Overwritten(inst).covers(def->writtenChannels() & def->liveChannels)) break;
      }
      needed[q] = def;
    };
    // Each definition is on the stack twice: once to enter it and, beneath its children, once to leave it.
    std::vector<std::pair<int, bool>> stack;
    for (int root : roots) stack.push_back({root, true});
    while (!stack.empty()) {
      const auto [id, entering] = stack.back();
      stack.pop_back();
      Definition& entry = defs[id];
      IRInst*& newest = newestInPartition[partitions_.root(id)];
      if (!entering) {
        newest = entry.nextInPartition;
        continue;
      }
      entry.nextInPartition = std::exchange(newest, entry.inst);
      for (int q = entry.firstQuery; q >= 0; q = nextQuery[q]) answer(q);
      stack.push_back({id, false});
      for (int child = entry.firstChild; child >= 0; child = defs[child].nextSibling) stack.push_back({child, true});
    }
    return needed;
  }

  void finish(IRInst& inst) {
    TargetCompiler& target = graph_.target();
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      IRInst& def = *inst.sourceDef(i);
      const bool constant = def.dest.file == RegFile::FloatConst || def.dest.file == RegFile::Literal;
      if (constant && target.traits().foldsLiteralSources && !inst.isPresubOp())
        target.foldLiteralSource(inst, i, inst.sourceChannelUse(i, inst.dest.mask.computed()));
      if (def.is(Op::MUL_V) && !inst.is(Op::ADD_V)) def.flags.set(InstFlag::MulHasOtherUser);
      if (i <= inst.numSources() && (IsTracked(def) || RegFileIsCached(def.dest.file))) inst.trimSourceSwizzle(i);
      markReadsThrough(def, inst.sourceComponentsRead(i));
    }
    SeparateResultModifier(inst);
    CanonicalizeOperandOrder(inst);
  }

  /// Records in each previous-value source which channels are read through it.
  static void markReadsThrough(IRInst& newest, ChannelSet channels) {
    for (IRInst* def = &newest; def->hasPrevValue(); def = def->prevValue()) {
      Swizzle& through = def->prevValueSource().swizzle;
      channels = channels - Overwritten(*def) - through.positions();
      if (channels.empty()) return;
      through = through.filledFrom(Swizzle::inPlace(channels));
    }
  }

  FlowGraph& graph_;
  UnionFind partitions_;
  SupplierIndex suppliers_;
  /// Every instruction in list order, as it stands until the dead are removed.
  std::vector<IRInst*> program_;
  /// The phis split by channel, which lead to their parts.
  std::vector<IRInst*> parted_;
  /// Made when a source first needs it; it is not in `program_`.
  IRInst* undefined_ = nullptr;
};

}  // namespace

uint64_t ChannelLivenessSteps() { return supplierSteps; }

void ChannelLivenessPass(FlowGraph& graph) {
  PruneExports(graph);
  ChannelLiveness(graph).run();
  graph.flags.set(GraphFlag::ChannelsLive);
}

}  // namespace vek::sc
