#pragma once

#include <span>
#include <vector>

#include "sc/compiler_context.h"
#include "sc/ir/literals.h"
#include "sc/ir/program_info.h"
#include "sc/ir/regions.h"
#include "sc/ir/register_pool.h"
#include "sc/ir/register_table.h"
#include "sc/ir/rewrite_counts.h"

namespace vek::sc {

class ChainIndex;

/// How operands name their values; the pipeline moves through these in order.
enum class GraphForm : uint8_t {
  Registers,  ///< Sources name registers, which may have many definitions.
  Ssa,        ///< Sources name definitions.
  Copies,     ///< The same, but copies feed the phis, which only name the register that they write.
  Allocated,  ///< Every destination's number is a physical register.
};

enum class GraphFlag : uint32_t {
  UsesSpecialLiteral = 0x100,
  ExportsAllocated = 0x1000,
  LiteralsAssigned = 0x20000,
  ChannelsLive = 0x40000,
  Scheduled = 0x80000,
  LinkedFirstForm = 0x100000,
  EmitsInIf = 0x200000,
  EmitsInLoop = 0x400000,
  LinkedPackedInput = 0x800000,
  LinkedReplicatedOutputs = 0x1000000,
  HasFetches = 0x2000000,
  InputsSpilled = 0x4000000,
  UnknownEmitCount = 0x8000000,
  HasMemoryAccess = 0x10000000,
  FirstEmitInLoop = 0x20000000,
  NoUnrolling = 0x40000000,
};
VEK_FLAGS(GraphFlag);

using BlockRange = IntrusiveRange<IRBlock, &IRBlock::next>;
using ReverseBlockRange = IntrusiveRange<IRBlock, &IRBlock::prev>;

/// One program while it is compiled. It starts as an ENTRY and an EXIT block with no edge between
/// them, and lives, with all that it holds, in the context's IR arena.
class FlowGraph {
 public:
  FlowGraph(CompilerContext& context, ProgramKind kind);

  CompilerContext& context() const { return context_; }
  TargetCompiler& target() const { return context_.target(); }
  CompilerArena& arena() const { return context_.irArena(); }
  bool isOptionEnabled(Option option) const { return context_.isOptionEnabled(option); }

  ProgramKind kind() const { return kind_; }
  bool isVertex() const { return kind_ == ProgramKind::Vertex; }
  bool isPixel() const { return kind_ == ProgramKind::Pixel; }
  bool inRegisterForm() const { return form == GraphForm::Registers; }

  // Instructions.

  /// Unlinked, with the opcode's sources present but unbound.
  IRInst* newInst(Op op);
  /// The same, complete: it writes a new temporary from these sources.
  IRInst* newValue(Op op, std::initializer_list<IROperand> sources, WriteMask mask = {});
  /// What reads the result of `inst`, in either form of the graph.
  IROperand resultOf(IRInst* inst, Swizzle swizzle = {});
  /// Resolves the operands to registers, and those of outputs to their temporaries.
  void bindRegisters(IRInst* inst);
  /// Appends and binds; the translator's one way into a block. A jump block takes nothing.
  void emitInstruction(IRInst* inst, IRBlock* block);
  /// Hands the records of the instructions removed for good to the instructions made from now on. Called between
  /// passes, when nothing holds a pointer to a removed one.
  void recycleDroppedInstructions();
  /// All ids are below this.
  int instIdLimit() const { return instCount_; }
  /// Of the instructions removed for good so far.
  int droppedCount() const { return droppedCount_; }
  /// The live instructions with `InstFlag::Root`, in list order. Found among those that entered a block with the flag,
  /// which is given before an instruction is first placed, so that the program is not walked.
  std::vector<IRInst*> roots() const;
  template <class Visit>
  void forEachInstruction(Visit visit) const {
    for (IRBlock* block : blocks()) {
      for (IRInst* inst : block->instructions()) visit(inst);
    }
  }

  /// A register number that no other value has; after scheduling, values are named by these.
  int newVirtualRegister() { return instCount_++; }

  // Blocks.

  /// Neither in the list nor connected.
  template <class Block = IRBlock, class... Args>
  Block* newBlock(Args&&... args) {
    return arena().make<Block>(*this, std::forward<Args>(args)...);
  }
  IREntryBlock* entry() const { return entry_; }
  IRBlock* exit() const { return exit_; }
  BlockRange blocks() const { return {entry_, nullptr}; }
  ReverseBlockRange reverseBlocks() const { return {last_, nullptr}; }
  int blockIdLimit() const { return blockCount_; }
  /// Inserting a block that is in the list moves it.
  void insertBlockAfter(IRBlock* position, IRBlock* block);
  void insertBlockBefore(IRBlock* position, IRBlock* block);
  /// Puts a new plain block on the edge, and into the list in front of `to`.
  IRBlock* insertBlockOnEdge(IRBlock* from, IRBlock* to);

  /// The reachable blocks in depth-first preorder; valid until the graph changes.
  std::span<IRBlock* const> blockOrder();
  /// For passes that change edges only; changing the list does this by itself.
  void invalidateOrders() { order_.clear(); }
  bool hasBranching() const;
  /// Starts a walk: no block's or instruction's `visitMark` has the returned value yet.
  uint32_t newWalkEpoch() { return ++walkEpoch_; }

  // Registers and memory.

  /// What the index of a relatively addressed file must be raised by to give a physical register.
  int regClassBaseIndex(Indexing indexing) const;
  IRInst* findRegisterDefine(int number) const;
  /// The type of the resource that a fetch reads.
  ResourceType resourceTypeOf(const IRInst& fetch) const;
  /// The constant that makes a hardware loop run for as long as it can; made on first use.
  IRRegister* endlessLoopConstant();
  /// Its number, or -1 when nothing has asked for it.
  int loopConstant() const { return loopConstant_; }
  /// The MEM_INIT that stands for an array's contents when the program starts.
  IRInst* makeTempArrayInit(int array);

  GraphForm form = GraphForm::Registers;
  Flags<GraphFlag> flags;
  /// Of the moves that the peephole pass has let a user read through, against the context's limit.
  int propagatedCopies = 0;
  /// Of the ifs replaced by selects, against the context's limit.
  int flattenedIfs = 0;
  /// Of the MIX instructions that the rewrites made, against the context's limit.
  int createdMixes = 0;
  /// Of the stores that a later one overwrote before anything read them.
  int removedStores = 0;
  /// Of the times that the declared inputs went to scratch memory.
  int spilledInputs = 0;
  RewriteCounts rewriteCounts;
  RegisterTable registers;
  LiteralPool literals;
  RegisterPool physicalRegisters;
  TempArrays tempArrays;
  ExportRecords exports;
  IndexedRanges ranges;
  ComputeInfo compute;
  GeometryInfo geometry;
  VertexCopies vertexCopies;
  std::array<DefaultValue, kChannels> defaultValues{};
  ArenaVector<ResourceRecord> resources;
  /// The values of the immediate constant buffer.
  ArenaVector<uint32_t> immediateBuffer;
  /// The first of the constants that hold the noise lattice, once a program needs them.
  int noiseLattice = -1;
  int highestResource = -1;
  int highestPixelInput = -1;
  /// While a pass keeps an index over the graph, every instruction whose opcode or operands change, or that enters or
  /// leaves a block, is added here, once or more, for the pass to bring its index up to date before it next reads it.
  /// An operand of an add or a product taken to be changed in place counts as changed, whatever is then done with it.
  ArenaVector<IRInst*>* changedInstructions = nullptr;
  /// The index of the chains of adds and of products, while the peephole walk keeps one.
  ChainIndex* chainIndex = nullptr;

 private:
  friend class IRBlock;
  friend class IRInst;
  friend class OperandGathering;

  /// A record for a copy of `origin`, in the room kept behind it while that is free.
  IRInst* newInstBeside(const IRInst& origin);
  void noteDropped(IRInst& inst);
  void noteRoot(IRInst* inst) { rootCandidates_.push_back(inst); }
  /// Keeps those of `rootCandidates_` that are in a block with the flag, each once.
  void pruneRootCandidates() const;
  void unlinkBlock(IRBlock* block);
  void scaleCoordinate(IRInst* fetch, IRBlock* block);

  CompilerContext& context_;
  ProgramKind kind_;
  UsePool uses_{context_.irArena()};
  int instCount_ = 0;
  int droppedCount_ = 0;
  int blockCount_ = 0;
  uint32_t walkEpoch_ = 0;
  int loopConstant_ = -1;
  IREntryBlock* entry_;
  IRBlock* exit_;
  IRBlock* last_;
  ArenaVector<IRBlock*> order_;
  /// Every instruction that has entered a block with `InstFlag::Root` since the last pruning, perhaps more than once.
  mutable ArenaVector<IRInst*> rootCandidates_;
};

/// The hardware's number for what `inst` defines; for a temporary, only after register allocation.
int MapDestToPhysicalRegister(const IRInst& inst);

/// A value that nothing defines, declared at the top of the program: what a source reads where no definition writes
/// the channels that it reads.
IRInst* NewUndefinedValue(FlowGraph& graph);

/// Takes the next free register of the bank for an assembler's own use, or raises `OutOfRegisters`.
int AllocateRegisterSlot(FlowGraph& graph, RegisterBank bank = RegisterBank::General);

}  // namespace vek::sc
