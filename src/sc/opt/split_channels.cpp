/*
 * Narrows what one instruction writes: phis are split by channel whatever the options, ordinary
 * ALU operations fully, into color and alpha, or not at all, as the options ask.
 */
#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/opcode_desc.h"
#include "sc/targets/target_info.h"

namespace vek::sc {
namespace {

void SplitOffAlpha(IRInst& inst) {
  if (inst.dest.mask.isXyzOrWOnly()) return;
  IRInst* color = inst.clone();
  color->dest.mask.set(kW, ChannelWrite::Skip);
  inst.block()->insertBefore(&inst, color);
  inst.dest.mask = WriteMask::only(kW);
  // Readers still name this instruction and reach the other channels through its previous value: a
  // write of xyzw becomes xyz in the clone, then w here.
  inst.setPrevValue(color);

  // A pre-subtract is part of the instruction that reads it, so each half needs its own.
  for (int i = 1; i <= inst.numSources(); ++i) {
    IRInst* presub = inst.sourceDef(i);
    if (!presub->isPresubOp()) continue;
    IRInst* own = presub->clone();
    presub->block()->insertAfter(presub, own);
    // The color half, cloned earlier, goes on reading the first one.
    inst.setSourceDef(i, own);
  }
}

}  // namespace

void SplitVectorChannels(FlowGraph& graph) {
  const bool scalar = graph.isOptionEnabled(Option::ScalarChannels);
  const bool alphaApart = graph.isOptionEnabled(Option::SplitAlphaChannel);
  graph.forEachInstruction([&](IRInst* inst) {
    if (!inst->hasUnpinnedRegDest() && inst->dest.file != RegFile::Shared) return;
    if (inst->isPhi()) {
      if (inst->hasUnpinnedRegDest() && !inst->has(InstFlag::FixedRegister)) SplitPhiByChannel(*inst);
    } else if (inst->isAluOp() && inst->desc().group == OpGroup::Ordinary) {
      // With both options set the full split wins, as it already separates w.
      if (scalar) {
        SplitByChannel(*inst);
      } else if (alphaApart) {
        SplitOffAlpha(*inst);
      }
    }
  });
}

}  // namespace vek::sc
