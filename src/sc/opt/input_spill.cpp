#include "sc/opt/input_spill.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Inputs that leave the allocator this many registers above the last of them stay where they are.
constexpr int kWorkingRegisters = 16;
/// One store writes at most this many consecutive registers to consecutive elements.
constexpr int kRegistersPerStore = 16;

/// What the hardware or the start of the program leaves in a register of its own.
bool IsDeclaration(const IRInst& inst) {
  return inst.is(Category::LoadConst, Category::LoadInterp, Category::LoadVertex, Category::MemInit) &&
         inst.hasUnpinnedRegDest() && inst.has(InstFlag::FixedRegister);
}

std::vector<IRInst*> Declarations(const FlowGraph& graph) {
  std::vector<IRInst*> declarations;
  for (IRInst* inst : graph.entry()->instructions()) {
    if (IsDeclaration(*inst)) declarations.push_back(inst);
  }
  return declarations;
}

/// A vertex program whose outputs are addressed relatively takes its inputs one after another from the start of
/// their range, in the order of their declarations.
bool RenumbersInputs(const FlowGraph& graph) { return graph.isVertex() && !graph.ranges.varyings.active.empty(); }

/// The registers that the stores read, from `first` on, and the elements of the array that keeps them.
struct SpilledRegisters {
  int first = 0;
  int count = 0;
  /// The registers up to the highest declaration, which decide whether spilling is worth it.
  int needed = 0;
  int arraySize = 0;
};

/// Covers every declaration, whatever the order of their registers in the list.
SpilledRegisters Measure(const FlowGraph& graph, std::span<IRInst* const> declarations) {
  if (!graph.isVertex() && !graph.isPixel()) return {};
  RegisterRange registers;
  for (const IRInst* declaration : declarations) registers.include(declaration->dest.number);
  if (registers.empty() || registers.low < 0) return {};
  SpilledRegisters spilled{
      .first = registers.low, .count = registers.size(), .needed = registers.high + 1, .arraySize = registers.high + 1};
  if (!RenumbersInputs(graph)) return spilled;
  // Each declaration takes a register of its own, also where two shared one.
  spilled.count = std::max(spilled.count, static_cast<int>(declarations.size()));
  spilled.arraySize = std::max(spilled.arraySize, spilled.first + spilled.count);
  const RegisterRange& inputs = graph.ranges.vertexInputs.active;
  if (!inputs.empty()) {
    // A range that starts at input 0 starts behind the registers that the hardware fills itself.
    const int shift = inputs.low == 0 ? graph.target().limits().firstVertexInputRegister : 0;
    spilled.first = inputs.low + shift;
    spilled.arraySize = std::max(inputs.high + 1 + shift, spilled.first + spilled.count);
  }
  return spilled;
}

/// The declared registers stay taken, for what finds its place by the taken registers, such as arrays moved into
/// registers; the allocator gives them to other values where the stores have read them. Returns the declarations by
/// register.
std::vector<IRInst*> TakeRegisters(FlowGraph& graph, std::span<IRInst* const> declarations,
                                   const SpilledRegisters& spilled) {
  RegisterPool& pool = graph.physicalRegisters;
  if (RenumbersInputs(graph)) {
    // All are given up before any is taken again, as a new number may be another declaration's old one.
    for (IRInst* declaration : declarations) pool.free(declaration->dest.number);
    int next = spilled.first;
    for (IRInst* declaration : declarations) declaration->dest.number = next++;
  }
  std::vector<IRInst*> byRegister(static_cast<size_t>(spilled.first + spilled.count));
  for (IRInst* declaration : declarations) {
    byRegister[static_cast<size_t>(declaration->dest.number)] = declaration;
    pool.markTaken(declaration->dest.number);
  }
  return byRegister;
}

/// Never mapped onto registers: those are what it makes room in.
IRInst* MakeSpillArray(FlowGraph& graph, int size) {
  const int array = graph.tempArrays.allocate();
  IRInst* memory = graph.makeTempArrayInit(array);
  graph.tempArrays.setSize(array, size);
  graph.tempArrays.exclude(array);
  return memory;
}

IROperand ElementOperand(FlowGraph& graph, int element) {
  return graph.literals.operandFor(Splat(Literal::ofInt(element)), ChannelSet::only(kX));
}

/// The block that runs first and once, where the stores open the program.
IRBlock* StoreBlock(FlowGraph& graph) {
  IRBlock* first = graph.entry()->successor();
  if (first->isSimple() && first->numPredecessors() == 1) return first;
  return graph.insertBlockOnEdge(graph.entry(), first);
}

/// Each register goes to the element of its number. A store takes a run of consecutive declared registers, the
/// first as its data and the others behind the opcode's sources, and follows the one before it in memory. Returns
/// the last store.
IRInst* StoreDeclarations(FlowGraph& graph, std::span<IRInst* const> byRegister, int first, IRInst& memory) {
  IRBlock* block = StoreBlock(graph);
  IRInst* chain = &memory;
  const int end = static_cast<int>(byRegister.size());
  for (int reg = first; reg < end;) {
    if (!byRegister[reg]) {
      ++reg;
      continue;
    }
    int last = reg;
    while (last + 1 < end && last + 1 - reg < kRegistersPerStore && byRegister[last + 1]) ++last;
    IRInst* store = graph.newInst(Op::STORE);
    store->setDest(RegFile::Scratch, memory.dest.number);
    store->setSource(1, byRegister[reg]);
    store->setSource(2, ElementOperand(graph, reg));
    for (int next = reg + 1; next <= last; ++next) store->appendSource(byRegister[next]);
    store->setPrevValue(chain);
    store->setExtraCount(last - reg);
    store->flags.set(InstFlag::SpillAccess);
    for (int stored = reg; stored <= last; ++stored) byRegister[stored]->flags.set(InstFlag::Keep);
    chain == &memory ? block->prepend(store) : block->insertAfter(chain, store);
    chain = store;
    reg = last + 1;
  }
  return chain;
}

/// A ring export reads the value that it continues as a declaration too.
bool ReadsPrevValueAsData(const IRInst& inst, int i) {
  return inst.is(Op::EXPORT_RING) && inst.hasUnpinnedRegDest() && inst.hasPrevValue() && i == inst.lastSource();
}

/// Replaces every read of a stored register by a load of its element, in front of the reader. A load serves the
/// later reads of its element in its block; other blocks load again.
class Reloader {
 public:
  Reloader(FlowGraph& graph, std::span<IRInst* const> byRegister, IRInst& stores)
      : graph_(graph), byRegister_(byRegister), stores_(stores) {}

  void run() {
    for (IRBlock* block : graph_.blocks()) {
      // The entry runs before the stores, while the registers still hold the declarations.
      if (block == graph_.entry()) continue;
      blockLoads_.clear();
      for (IRInst* inst : block->instructions()) {
        if (inst->isStoreOp()) continue;
        for (int i = 1; i <= inst->lastSource(); ++i) reload(*inst, i);
      }
    }
  }

 private:
  void reload(IRInst& reader, int i) {
    IRInst* def = reader.sourceDef(i);
    if (!def || (i > reader.numSources() && !ReadsPrevValueAsData(reader, i))) return;
    const std::optional<IROperand> element = elementOf(*def);
    if (!element) return;
    IRInst* load = loadFor(reader, *element);
    if (i == reader.lastSource() && reader.hasPrevValue()) {
      reader.setPrevValue(load);
    } else {
      reader.setSourceDef(i, load);
    }
    if (def->dest.file == RegFile::TempByIndex) def->deleteIfDead();
  }

  /// The element that holds what `def` reads: a stored declaration's register, or the index of a relative read of
  /// the registers, which take the same numbers.
  std::optional<IROperand> elementOf(const IRInst& def) const {
    const int reg = def.dest.number;
    if (IsDeclaration(def) && reg >= 0 && reg < std::ssize(byRegister_) && byRegister_[reg] == &def)
      return ElementOperand(graph_, reg);
    if (def.dest.file != RegFile::TempByIndex || def.lastSource() < 1 || !def.sourceDef(1)) return std::nullopt;
    const int component = def.source(1).swizzle[kY];
    if (component >= kChannels) return std::nullopt;
    return IROperand(def.sourceDef(1), Swizzle::replicate(component));
  }

  /// A phi takes its values on the edges into its block; a load right behind the stores reaches every one of them.
  IRInst* loadFor(IRInst& reader, const IROperand& element) {
    std::vector<IRInst*>& loads = reader.isPhi() ? startLoads_ : blockLoads_;
    for (IRInst* load : loads) {
      const IROperand& loaded = load->source(2);
      if (loaded.def() == element.def() && loaded.swizzle == element.swizzle) return load;
    }
    IRInst* load = graph_.newValue(Op::LOAD, {&stores_, element});
    load->flags.set(InstFlag::SpillAccess);
    reader.isPhi() ? stores_.block()->insertAfter(&stores_, load) : reader.block()->insertBefore(&reader, load);
    loads.push_back(load);
    return load;
  }

  FlowGraph& graph_;
  std::span<IRInst* const> byRegister_;
  IRInst& stores_;
  std::vector<IRInst*> blockLoads_;
  std::vector<IRInst*> startLoads_;
};

bool ReachesWorkingRegisters(const FlowGraph& graph, const SpilledRegisters& spilled) {
  return spilled.needed >= 1 && spilled.needed >= graph.target().tempRegisterCount() - kWorkingRegisters;
}

}  // namespace

bool HasInputsToSpill(const FlowGraph& graph) {
  return graph.target().traits().canSpill && ReachesWorkingRegisters(graph, Measure(graph, Declarations(graph)));
}

void SpillDeclaredInputs(FlowGraph& graph) {
  if (!graph.target().traits().canSpill) return;
  const std::vector<IRInst*> declarations = Declarations(graph);
  const SpilledRegisters spilled = Measure(graph, declarations);
  if (!ReachesWorkingRegisters(graph, spilled)) return;
  if (spilled.first + spilled.count > graph.target().tempRegisterCount()) {
    graph.context().raiseError(CompileError::TooManyInputs);
  }

  const std::vector<IRInst*> byRegister = TakeRegisters(graph, declarations, spilled);
  ++graph.spilledInputs;
  graph.flags.set(GraphFlag::InputsSpilled);
  IRInst* memory = MakeSpillArray(graph, spilled.arraySize);
  IRInst* stores = StoreDeclarations(graph, byRegister, spilled.first, *memory);
  Reloader(graph, byRegister, *stores).run();
}

}  // namespace vek::sc
