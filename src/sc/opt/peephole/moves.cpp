#include "sc/opt/peephole/moves.h"

#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

void PushResultModifiersIntoDefs(IRInst& move) {
  const int shift = move.resultShift;
  const bool clamps = move.clamp && !move.source(1).hasModifier();
  if (!move.isMove() || (!clamps && shift == 0)) return;
  const TargetCompiler& target = move.graph().target();

  // The value that the move reads is made by its definition and, for the channels that a partial write leaves, by
  // the definitions behind it. Each takes the modifiers, or none does.
  std::vector<IRInst*> chain;
  for (IRInst* def = move.sourceDef(1); def; def = def->prevValue()) {
    if (!def->isAluOp() || !def->hasSingleUse() || def->has(InstFlag::Pinned)) return;
    if (clamps && !target.acceptsClamp(*def)) return;
    if (shift != 0 && (def->clamp || !target.acceptsResultShift(def->resultShift + shift, *def))) return;
    chain.push_back(def);
  }
  if (chain.empty()) return;
  for (IRInst* def : chain) {
    def->resultShift = static_cast<int8_t>(def->resultShift + shift);
    def->clamp |= clamps;
  }
  move.resultShift = 0;
  if (clamps) move.clamp = false;
}

bool SimplifyMove(IRInst& inst) {
  IRInst* move = inst.is(Category::Mix) ? inst.sourceDef(1) : &inst;
  if (!move || !move->isMove()) return false;
  PushResultModifiersIntoDefs(*move);
  // PENDING(sc/opt/peephole): PushSourceModifiersIntoDefs, VectorizeReplicatedMove, then FoldMoveIntoDefinition
  return move->graph().isOptionEnabled(Option::FoldFetchSwizzles) && FoldSwizzleIntoTextureFetch(*move, 1);
}

bool FoldSwizzleIntoTextureFetch(IRInst& user, int i) {
  if (!user.graph().target().traits().fetchResultSwizzles || user.is(Op::IR_CMP2) || i > user.lastReadSource())
    return false;
  IRInst* fetch = user.sourceDef(i);
  // A fetch that kills tests the channels that it writes, so those stay.
  if (!fetch || !fetch->is(Category::Texture, Category::GradientTexture) || !fetch->hasSingleUse() ||
      fetch->hasPrevValue() || fetch->dest.mask.hasConstants() || fetch->opcode().channelUse == ChannelUse::TextureKill)
    return false;
  const Swizzle read = user.source(i).swizzle;
  if (read.restricted(read.positions()).isIdentity()) return true;
  const Swizzle result = ComposeSwizzle(fetch->fetch.resultSwizzle, read);
  ChannelSet written;
  for (int c = 0; c < kChannels; ++c) {
    if (result[c] != Swizzle::kUnused) written.add(c);
  }
  fetch->fetch.resultSwizzle = result;
  fetch->dest.mask = WriteMask(written);
  user.source(i).swizzle = Swizzle::inPlace(written);
  return true;
}

}  // namespace vek::sc
