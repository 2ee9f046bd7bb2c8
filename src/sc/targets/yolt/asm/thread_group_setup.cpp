/*
 * Emits the barrier of a thread group and settles how many groups may run at once. Both work from
 * the group's thread count, share size and register use. emitBarrier adds its jumps first and
 * gives them their targets with landHere once the words behind them exist, so the order of its
 * calls is the order of the program.
 */
#include <algorithm>
#include <bit>

#include "sc/targets/yolt/asm/yolt_assembler.h"

namespace vek::sc {
namespace {

using namespace yolt;

constexpr int kWaveThreads = 64;

// A wave that is only partly filled counts in full: 65 threads make two waves.
int WavesOf(const ComputeInfo& info) { return DivideRoundingUp(info.threadCount, kWaveThreads); }
int RegistersOf(const FlowGraph& graph) { return graph.physicalRegisters.highestTaken(RegisterBank::General) + 1; }

}  // namespace

/// One thread of each wave counts a shared register down. The last to arrive sets the count again and publishes the
/// barrier's new sense, for which the others wait. The barrier's source holds the sense, the group's number and the
/// thread's place in its wave.
void YoltAssembler::emitBarrier(BarrierBlock& block) {
  constexpr int kSmallShareWords = 2048;
  const ComputeInfo& info = graph_.compute;
  const int waves = WavesOf(info);
  // Asks whether two groups would fit at once. If so, each needs its own shared registers, picked
  // by the group's number. Two waves with a share size of 16 take 2 * 64 * 16 = 2048 words, which
  // just fits.
  const bool severalGroups = info.shareMode != 1 && waves * kWaveThreads * info.shareSize <= kSmallShareWords &&
                             2 * waves * RegistersOf(graph_) <= compiler_.settings().registerBudget;
  const Relative relative = severalGroups ? Relative::SharedAddress : Relative::Shared;
  const MachineOperand sense = LowerOperand(*block.barrier, 1, kX);
  const auto shared = [&](int channel) {
    return MachineOperand{MachineOperand::Kind::Register, info.sharedRegisters, channel, 0, {}, relative};
  };
  const auto addShared = [&](std::initializer_list<MachineOp> ops) {
    MachineGroup group;
    for (MachineOp op : ops) {
      if (op.word.write) op.destRelative = relative;
      op.word.destRelative = op.word.write;
      group.slots[op.word.destChannel] = op;
    }
    if (severalGroups) group.address = {AluOp::MovaInt, LowerOperand(*block.barrier, 1, kY)};
    clauses_.addGroup(group);
  };

  clauses_.close();
  growStack(3 + kLoopStackEntries);
  emitMaskTest(AluOp::PredSetEInt, LowerOperand(*block.barrier, 1, kZ));
  clauses_.close(AluClauseOp::PushBefore);
  const int overAll = addFlow(ControlWord{.op = FlowOp::Jump, .popCount = 1});

  // Each barrier waits for the opposite of the last sense, so nothing has to be reset between two
  // barriers.
  MachineOp flip = MachineOp::move(sense.number, kX, sense);
  flip.word.op = AluOp::Not;
  clauses_.addGroup(MachineGroup::of(flip));
  MachineOp countDown = MachineOp::move(info.sharedRegisters, kY, shared(kY));
  countDown.word.op = AluOp::PredSetPop;
  countDown.word.updateExecuteMask = countDown.word.updatePredicate = true;
  // The count is kept as a float, both here and where it is set again.
  countDown.operands[1] = MachineOperand::ofFloat(1);
  addShared({countDown});
  clauses_.close(AluClauseOp::PushBefore);
  const int overRelease = addFlow(ControlWord{.op = FlowOp::Jump});

  // The count is restored together with the new sense, since a released wave may reach the next
  // barrier at once.
  addShared({MachineOp::move(info.sharedRegisters, kX, sense),
             MachineOp::move(info.sharedRegisters, kY, MachineOperand::ofFloat(static_cast<float>(waves)))});
  clauses_.close();
  code_.landHere(overRelease);
  const int overWait = addFlow(ControlWord{.op = FlowOp::Else});

  const auto constant = static_cast<uint8_t>(std::max(graph_.loopConstant(), 0));
  const int loop = addFlow(ControlWord{.op = FlowOp::LoopStartUncounted, .constant = constant});
  // Threads stay in the loop while the shared sense differs from their own.
  addShared({{{.op = AluOp::PredSetNeInt, .updateExecuteMask = true, .updatePredicate = true}, {shared(kX), sense}}});
  clauses_.close(AluClauseOp::Break);
  addFlow(ControlWord{.op = FlowOp::LoopEnd, .address = static_cast<uint32_t>(loop + 1), .constant = constant});
  code_.landHere(loop);
  code_.landHere(overWait);
  // Takes back both pushes. The first jump lands behind this word, as it pops its own single
  // entry.
  addFlow(ControlWord{.op = FlowOp::Pop, .address = static_cast<uint32_t>(code_.flowCount() + 1), .popCount = 2});
  code_.landHere(overAll);
  growStack(-3 - kLoopStackEntries);
}

/// As many groups run at once as the local share and the registers allow, in a power of two.
void YoltAssembler::sizeThreadGroup() {
  constexpr int kMostWaves = 32, kMostGroups = 16, kSharedThreshold = 4;
  ComputeInfo& info = graph_.compute;
  const int waves = WavesOf(info);
  const int limit = compiler_.limits().localShareWords;
  // Counted in 64 bits so that the product cannot overflow before it is compared.
  const int64_t share = int64_t{info.shareSize} * kWaveThreads * (info.shareMode == 1 ? 1 : waves);
  if (share > limit) emit_.context.raiseError(CompileError::ThreadGroupTooLarge);

  info.waveMultiple = std::max(waves, 1);
  // Past this point the share is above zero, so it can be divided by below.
  if (waves == 0 || info.shareSize < kSharedThreshold) return;
  const int byRegisters = std::min(compiler_.settings().registerBudget / std::max(RegistersOf(graph_), 1), kMostWaves);
  if (waves > byRegisters) emit_.context.raiseError(CompileError::OutOfRegisters);
  const int byShare = info.shareMode == 1 ? 1 : static_cast<int>(limit / share);
  // Room for 7 groups by share and 12 waves by registers, at 2 waves each, gives 6 groups, rounded
  // down to 4. The wave multiple is then 8, and the placeholders receive 3.
  const unsigned groups = std::bit_floor(static_cast<unsigned>(std::min({byShare, byRegisters / waves, kMostGroups})));
  info.waveMultiple *= static_cast<int>(groups);
  code_.fillPlaceholders(groups - 1);
}

}  // namespace vek::sc
