#include "sc/opt/peephole/result_shifts.h"

#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"

// (a + b)·2^n is a·2^n + b·2^n, (a·b)·2^n is (a·2^n)·b and (a·b + c)·2^n is (a·2^n)·b + c·2^n: a scale moves down
// into the operations that make the operands.
namespace vek::sc {
namespace {

/// A move that only gives its source another name.
bool IsForwardingMove(const IRInst& inst) {
  return inst.isMove() && inst.isUnmodified() && !inst.has(InstFlag::Pinned) && !inst.hasPrevValue() &&
         inst.dest.file != RegFile::ThreadId;
}

/// Every user of `def` is `reader`.
bool ReadOnlyBy(const IRInst& def, const IRInst& reader) {
  for (const IRInst* user : def.users()) {
    if (user != &reader) return false;
  }
  return !def.hasNoUses() && !def.has(InstFlag::FeedsPosition);
}

/// The definitions that supply `channels` of `def` to `reader`, past moves that only rename. Each after the first is
/// reached through the previous value of the one before, which is then its reader.
template <class Visit>
bool ForEachSupplier(const IRInst& def, ChannelSet channels, const IRInst* reader, bool throughSingleUseMoves,
                     Visit visit) {
  for (const IRInst* inst = &def; inst;) {
    while (IsForwardingMove(*inst) && inst->sourceDef(1) && (!throughSingleUseMoves || inst->hasSingleUse())) {
      reader = inst;
      inst = inst->sourceDef(1);
    }
    if (!visit(const_cast<IRInst&>(*inst), reader)) return false;
    const IRInst* before = inst;
    inst = inst->prevValue();
    while (inst && (inst->writtenChannels() & channels).empty()) {
      before = inst;
      inst = inst->prevValue();
    }
    reader = before;
  }
  return true;
}

/// The channels of its definition that source i of `inst` reads.
ChannelSet ReadChannels(const IRInst& inst, int i) { return inst.sourceComponentsRead(i, inst.writtenChannels()); }

/// A partial write that also computes from its previous value would see the scale of that value in what it computes
/// as well as in what it passes on.
bool ComputesFromPrevious(const IRInst& inst, const IRInst& previous) {
  if (inst.prevValue() != &previous) return false;
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    if (inst.sourceDef(i) == &previous) return true;
  }
  return false;
}

/// With a reader, every use of each supplier must be its reader's; without one, each must have a single use.
bool CanAbsorb(const IRInst& def, int shift, ChannelSet channels, const IRInst* reader) {
  const TargetCompiler& target = def.graph().target();
  return ForEachSupplier(def, channels, reader, true, [&](const IRInst& supplier, const IRInst* by) {
    if (by && ComputesFromPrevious(*by, supplier)) return false;
    const bool alone = by ? ReadOnlyBy(supplier, *by) : supplier.hasSingleFreeUse();
    return supplier.isAluOp() && alone && !supplier.clamp && !supplier.has(InstFlag::Pinned) &&
           target.acceptsResultShift(supplier.resultShift + shift, supplier);
  });
}

/// (x·2^t)·b is x·(b·2^t): the move that scales x goes, and b's producer takes the scale.
void PushShiftAcrossOperands(IRInst& inst, int a, int b) {
  IRInst* da = inst.sourceDef(a);
  IRInst* db = inst.sourceDef(b);
  if (!da || !db || !da->isMove() || da->clamp || da->hasPrevValue() || da->resultShift == 0) return;
  const ChannelSet channels = ReadChannels(inst, b);
  if (!CanAbsorb(*db, da->resultShift, channels, &inst)) return;
  AddResultShift(*db, da->resultShift, channels);
  da->resultShift = 0;
}

}  // namespace

bool CanAbsorbResultShift(const IRInst& def, int shift, ChannelSet channels) {
  return CanAbsorb(def, shift, channels, nullptr);
}

void AddResultShift(IRInst& def, int shift, ChannelSet channels) {
  ++def.graph().rewriteCounts.pushedShifts;
  ForEachSupplier(def, channels, nullptr, false, [&](IRInst& supplier, const IRInst*) {
    supplier.resultShift = static_cast<int8_t>(supplier.resultShift + shift);
    return true;
  });
}

bool PushResultShiftIntoSources(IRInst& inst) {
  bool ownShiftMoved = false;
  std::vector<IRInst*> work{&inst};
  while (!work.empty()) {
    IRInst& x = *work.back();
    work.pop_back();
    if (!x.is(Op::ADD_V, Op::MUL_V, Op::MULADD_V) || !x.isLive()) continue;
    const int shift = x.resultShift;
    IRInst* d1 = x.sourceDef(1);
    IRInst* d2 = x.sourceDef(2);
    if (!d1 || !d2) continue;
    const ChannelSet f1 = ReadChannels(x, 1), f2 = ReadChannels(x, 2);
    // A scale that one side takes counts once for the whole: the two factors of a product must be apart.
    const auto absorbs = [&](const IRInst* def, ChannelSet channels) { return CanAbsorb(*def, shift, channels, &x); };
    const auto giveTo = [&](IRInst* def, ChannelSet channels) {
      AddResultShift(*def, shift, channels);
      work.push_back(def);
    };

    if (x.is(Op::MUL_V, Op::MULADD_V) && d1 != d2) {
      if (d1->hasSingleFreeUse() && d2->hasSingleFreeUse()) {
        PushShiftAcrossOperands(x, 1, 2);
        PushShiftAcrossOperands(x, 2, 1);
      }
      if (x.is(Op::MULADD_V)) {
        for (int i = 1; i <= 2; ++i) {
          IRInst* move = x.sourceDef(i);
          if (!IsForwardingMove(*move) || !move->sourceDef(1)) continue;
          x.setSource(i, ReadThroughMove(x.source(i), *move));
          ++x.graph().propagatedCopies;
          move->deleteIfDead();
        }
        d1 = x.sourceDef(1);
        d2 = x.sourceDef(2);
      }
    }
    if (shift == 0) continue;

    if (x.is(Op::MUL_V) && d1 != d2) {
      for (auto [def, channels] : {std::pair{d1, f1}, std::pair{d2, f2}}) {
        if (!absorbs(def, channels)) continue;
        giveTo(def, channels);
        x.resultShift = 0;
        break;
      }
    } else if (x.is(Op::MULADD_V) && d1 != d2) {
      IRInst* d3 = x.sourceDef(3);
      const ChannelSet f3 = ReadChannels(x, 3);
      if (!d3 || d3 == d1 || d3 == d2 || !absorbs(d3, f3)) continue;
      IRInst* factor = absorbs(d1, f1) ? d1 : absorbs(d2, f2) ? d2 : nullptr;
      if (!factor) break;
      giveTo(factor, factor == d1 ? f1 : f2);
      giveTo(d3, f3);
      x.resultShift = 0;
    } else if (x.is(Op::ADD_V) && absorbs(d1, d1 == d2 ? f1 | f2 : f1) && (d1 == d2 || absorbs(d2, f2))) {
      ownShiftMoved |= &x == &inst;
      x.resultShift = 0;
      giveTo(d1, d1 == d2 ? f1 | f2 : f1);
      if (d2 != d1) giveTo(d2, f2);
    }
  }
  return ownShiftMoved;
}

}  // namespace vek::sc
