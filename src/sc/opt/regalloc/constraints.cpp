#include "sc/opt/regalloc/constraints.h"

#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// What the allocator needs to itself in order to get by with spilling.
constexpr int kWorkingRegisters = 16;

/// The register `base` plus an access's index, which stays inside the array whatever the program says.
IRInst* ElementOf(IRInst& access, int base, int size) {
  FlowGraph& graph = access.graph();
  const auto add = [&](IRInst* inst) {
    access.block()->insertBefore(&access, inst);
    return inst;
  };
  const IROperand last = graph.literals.operandFor(Splat(Literal::ofInt(size - 1)));
  IRInst* index = add(graph.newValue(Op::MINui, {access.source(2), last}, WriteMask::only(kX)));
  IRInst* element = graph.newValue(Op::IR_PROJECTION, {{index, Swizzle::replicate(kX)}});
  element->setDest(RegFile::TempByIndex, element->id());
  element->dest.tag = base - graph.regClassBaseIndex(Indexing::TempByIndex);
  return add(element);
}

void MapArray(FlowGraph& graph, int array, int base) {
  const int size = graph.tempArrays.size(array);
  const auto isArray = [&](const IRDest& memory) { return memory.file == RegFile::Scratch && memory.number == array; };
  // The phis that join the array's states go with the stores, or they would keep reading stores that are gone.
  std::vector<IRInst*> loads, stores, phis;
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->isMemoryAccessNoCb() && isArray(inst->sourceDef(1)->dest)) loads.push_back(inst);
    if (inst->isStoreOp() && isArray(inst->dest)) stores.push_back(inst);
    if (inst->isPhi() && isArray(inst->dest)) phis.push_back(inst);
  });

  for (IRInst* load : loads) load->rebuildAs(Op::MOV_V, {{ElementOf(*load, base, size), load->fetch().resultSwizzle}});
  for (IRInst* store : stores) {
    IRInst* element = ElementOf(*store, base, size);
    IRInst* move = graph.newValue(Op::MOV_V, {store->source(1)}, store->dest.mask);
    move->appendSource(element);
    move->dest.file = RegFile::TempByIndex;
    move->dest.tag = element->dest.tag;
    store->block()->insertBefore(store, move);
    store->remove();
  }
  for (IRInst* phi : phis) phi->remove();
  for (int reg = base; reg < base + size; ++reg) {
    graph.physicalRegisters.markTaken(reg);
    graph.physicalRegisters.exclude(reg);
  }
  graph.tempArrays.setSize(array, 0);
}

/// Arrays of scratch memory never overlap; other memory may be reached through more than one name.
bool TouchDifferentMemory(const IRDest& a, const IRDest& b) {
  return a.file != b.file || (a.file == RegFile::Scratch && a.number != b.number);
}

bool MayPassRead(const IRInst& store, const IRInst& read) {
  if (!read.isLoadOp() || read.has(InstFlag::GroupContinues) ||
      !TouchDifferentMemory(store.dest, read.sourceDef(1)->dest))
    return false;
  const IRInst* before = read.prev();
  if (before && before->has(InstFlag::GroupContinues)) return false;
  for (const IROperand& source : store.sources()) {
    if (source.def() == &read) return false;
  }
  return true;
}

}  // namespace

void ScheduleMemoryPairs(FlowGraph& graph) {
  // A program that has never had a memory access has no store, and a walk over a long one is dear.
  if (!graph.target().traits().canSpill || !graph.flags.any(GraphFlag::HasMemoryAccess)) return;
  for (IRBlock* block : graph.blocks()) {
    std::vector<IRInst*> stores;
    for (IRInst* inst : block->instructions()) {
      if (inst->isStoreOp() && !inst->has(InstFlag::GroupContinues)) stores.push_back(inst);
    }
    for (IRInst* store : stores) {
      for (IRInst* read = store->prev(); read && MayPassRead(*store, *read); read = store->prev()) {
        read->unlink();
        block->insertAfter(store, read);
      }
    }
  }
}

void LowerIndexedTempArrays(FlowGraph& graph) {
  if (!graph.context().retry.arraysInRegisters || !graph.target().traits().canSpill) return;
  int base = graph.physicalRegisters.highestTaken(RegisterBank::General) + 1;
  for (int array = 0; array < graph.tempArrays.count() && !graph.tempArrays.isExcluded(array); ++array) {
    const int size = graph.tempArrays.size(array);
    if (size == 0 || base + size + kWorkingRegisters > graph.target().tempRegisterCount()) continue;
    MapArray(graph, array, base);
    ++graph.context().retry.arraysMovedToRegisters;
    base += size;
  }
}

}  // namespace vek::sc
