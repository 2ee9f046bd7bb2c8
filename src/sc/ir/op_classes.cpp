#include "sc/ir/op_classes.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

constexpr Flags<InstFlag> kPseudo = InstFlag::NoSlot | InstFlag::NoCode;
constexpr Flags<InstFlag> kControl = InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root;
constexpr Flags<InstFlag> kEffect = InstFlag::Keep | InstFlag::Root;

int FixedSources(const IRInst& inst) { return std::max<int>(inst.opcode().fixedSources, 0); }

int SetUpOperation(IRInst& inst) { return FixedSources(inst); }

int SetUpKill(IRInst& inst) {
  inst.flags = kEffect;
  return FixedSources(inst);
}

int SetUpTextureKill(IRInst& inst) {
  inst.flags = InstFlag::SideEffect;
  return FixedSources(inst);
}

int SetUpExport(IRInst& inst) {
  inst.flags = kEffect | InstFlag::Pinned;
  inst.dest.mask = WriteMask::none();
  return FixedSources(inst);
}

int SetUpRingExport(IRInst& inst) {
  inst.flags = kEffect | InstFlag::Pinned;
  return FixedSources(inst);
}

int SetUpConditionalBranch(IRInst& inst) {
  inst.flags = kControl;
  inst.dest.mask = WriteMask::only(kX);
  return FixedSources(inst);
}

int SetUpStaticBranch(IRInst& inst) {
  inst.flags = kControl | kPseudo;
  inst.dest.mask = WriteMask::only(kX);
  return FixedSources(inst);
}

int SetUpBarrier(IRInst& inst) {
  inst.flags = kControl;
  return FixedSources(inst);
}

/// A loop's start takes its count or its condition.
int SetUpLoopStart(IRInst& inst) {
  inst.flags = kControl | kPseudo;
  return 1;
}

int SetUpReturn(IRInst& inst) {
  inst.flags = InstFlag::SideEffect | InstFlag::Keep | kPseudo;
  return 0;
}

int SetUpInterpolant(IRInst& inst) {
  inst.flags = kPseudo | InstFlag::FixedRegister;
  return 0;
}

int SetUpVertexLoad(IRInst& inst) {
  inst.flags = kPseudo;
  if (inst.graph().isOptionEnabled(Option::KeepVertexInputs)) inst.flags.set(InstFlag::SideEffect | InstFlag::Keep);
  return 0;
}

/// Operations that name values or places and become no code of their own.
int SetUpPseudo(IRInst& inst) {
  inst.flags = kPseudo;
  return FixedSources(inst);
}

int SetUpLoopIndex(IRInst& inst) {
  inst.flags = kPseudo;
  return 1;
}

int SetUpScatter(IRInst&) { return 3; }

int SetUpCalleeDef(IRInst&) { return 1; }

constexpr OpClassRow kClasses[] = {
#define OP_CLASS(name, setUp) {setUp},
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

}  // namespace

const OpClassRow& ClassRow(OpClass opClass) { return kClasses[static_cast<size_t>(opClass)]; }

}  // namespace vek::sc
