/*
 * Creates instructions, binds their operands to registers and keeps the graph's blocks in a linked
 * list, from which it derives a traversal order and the ordered roots. New code usually goes
 * through `newValue` and then `emitInstruction`, which links an instruction before `bindRegisters`
 * resolves its registers. Dropped records are first noted and only later recycled, once the root
 * candidates have been pruned of them. Linking and unlinking a block both invalidate the cached
 * orders.
 */
#include "sc/ir/flow_graph.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// The driver-supplied values by which a fetch's s and t are scaled.
constexpr uint32_t kTextureScaleS = 6;
constexpr uint32_t kTextureScaleT = 7;

// Decides only whether room for a second record is kept; for other categories `newInstBeside`
// falls back to an ordinary allocation.
bool MaySplitByChannel(Category category) {
  using enum Category;
  return category == Unary || category == Binary || category == Ternary || category == EightSource ||
         category == Nullary || category == Move || category == UnaryPresub || category == BinaryPresub;
}

}  // namespace

FlowGraph::FlowGraph(CompilerContext& context, ProgramKind kind)
    : registers(*this, context.irArena()),
      literals(*this, context.irArena()),
      physicalRegisters(context.irArena(), context.target().registerBanks()),
      tempArrays(context.irArena()),
      vertexCopies(context.irArena()),
      resources(context.target().limits().resources, context.irArena()),
      immediateBuffer(context.irArena()),
      context_(context),
      kind_(kind),
      entry_(newBlock<IREntryBlock>()),
      exit_(newBlock(BlockKind::Exit)),
      last_(entry_),
      order_(context.irArena()),
      rootCandidates_(context.irArena()) {
  // The entry has no block to go behind, so it is made live by hand; `last_` already names it and
  // moves on to the exit with the insertion.
  entry_->live_ = true;
  insertBlockAfter(entry_, exit_);
}

IRInst* FlowGraph::newInst(Op op) {
  if (!inRegisterForm() || !isOptionEnabled(Option::SplitAlphaChannel) ||
      !MaySplitByChannel(context_.opcode(op).category))
    return context_.instArena().make<IRInst>(*this, op);
  // Where alpha is computed apart, value numbering and the channel split give most operations of a translated program
  // a second part, which goes next to the first in the list. A record's room kept free behind each for that part keeps
  // list order and memory order alike, so that a walk of a long program's list does not wait on memory at each step.
  IRInst* inst = new (context_.instArena().allocate(2 * sizeof(IRInst), alignof(IRInst))) IRInst(*this, op);
  inst->roomBehind_ = true;
  return inst;
}

// The new instruction shares only the opcode; the caller fills in the rest. Taking the flag at
// once sends a second copy of the same origin to `newInst` instead of over the first.
IRInst* FlowGraph::newInstBeside(const IRInst& origin) {
  if (!std::exchange(origin.roomBehind_, false)) return newInst(origin.op());
  // The room is the second half of the block that `newInst` took for both.
  std::byte* room = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(&origin)) + sizeof(IRInst);
  return new (room) IRInst(*this, origin.op());
}

void FlowGraph::noteDropped(IRInst& inst) {
  ++droppedCount_;
  // The literal pool looks among all the constants that it made, live or not.
  if (inst.isLiteralConst()) return;
  entry_->forget(&inst);
  CompilerArena& records = context_.instArena();
  records.recycleLater(&inst, sizeof(IRInst));
  // No copy can be made beside a dropped instruction any more, so its room is free for good.
  if (std::exchange(inst.roomBehind_, false))
    records.recycleLater(reinterpret_cast<std::byte*>(&inst) + sizeof(IRInst), sizeof(IRInst), true);
}

void FlowGraph::recycleDroppedInstructions() {
  // No candidate may name a record that is handed out again; one that enters a block again is noted again.
  pruneRootCandidates();
  // An instruction put back into a block since, or one that some instruction in a block still reads, stays.
  context_.instArena().recycleNoted([](void* record) {
    const IRInst& inst = *static_cast<const IRInst*>(record);
    return !inst.linked_ && inst.users_.empty();
  });
}

// The result is in no block yet, so the caller must emit or place it. Sources count from 1.
IRInst* FlowGraph::newValue(Op op, std::initializer_list<IROperand> sources, WriteMask mask) {
  IRInst* inst = newInst(op);
  inst->setNewTempDest(mask);
  int i = 0;
  for (const IROperand& operand : sources) inst->setSource(++i, operand);
  return inst;
}

// Outside register form an operand names the instruction itself. In it, the operand names a
// register, looked up by file and number if the instruction is not bound yet.
IROperand FlowGraph::resultOf(IRInst* inst, Swizzle swizzle) {
  if (!inRegisterForm()) return {inst, swizzle};
  IRRegister* reg = inst->destRegister();
  return {reg ? reg : registers.findOrCreate(inst->dest.file, inst->dest.number), swizzle};
}

void FlowGraph::bindRegisters(IRInst* inst) {
  if (!inRegisterForm()) return;
  if (inst->hasDest && inst->dest.file != RegFile::None) {
    IRRegister* reg = resultOf(inst).reg();
    IRRegister* written = reg->writeTarget(inst->writtenChannels());
    // Chosen before `setDestRegister`, after which an unbound instruction could no longer be told
    // from a bound one.
    const int tag = inst->destRegister() ? inst->dest.tag : reg->tag;
    inst->setDestRegister(written);
    inst->dest.tag = tag;
    // The original register's bound instruction goes right behind this write, which therefore has
    // to be in a block already.
    if (written != reg && kind_ == ProgramKind::Geometry && inst->block())
      inst->block()->insertAfter(inst, reg->boundInstruction());
  }
  for (int i = 1; i <= inst->lastSource(); ++i) {
    const IROperand& operand = inst->source(i);
    if (operand.file() == RegFile::None) continue;
    IRRegister* reg = operand.reg();
    if (!reg) {
      // The hardware generates a sprite coordinate afresh for each operand that names one.
      const bool fresh = operand.file() == RegFile::SpriteCoord;
      reg = registers.findOrCreate(operand.file(), fresh ? registers.takeDescendingNumber() : operand.number());
    }
    // Operands that were bound before pass through `writeTarget` too; the channel set is empty
    // because a read writes nothing.
    inst->setSourceRegister(i, reg->writeTarget({}));
  }
}

// A coordinate (s, t, r, q) becomes (s * scaleS, t * scaleT, r, q). The splat puts the t scale in
// every channel and x is then replaced by the s scale.
void FlowGraph::scaleCoordinate(IRInst* fetch, IRBlock* block) {
  const auto stage = static_cast<uint32_t>(fetch->fetch().resource);
  LiteralVector scale = Splat(Literal::ofState(kTextureScaleT, stage));
  scale[kX] = Literal::ofState(kTextureScaleS, stage);
  const IROperand coordinate = fetch->source(1);

  IRInst* scaled = newValue(Op::MUL_V, {literals.operandFor(scale), coordinate});
  emitInstruction(scaled, block);
  IRInst* rest = newValue(Op::MOV_V, {coordinate}, WriteMask("zw"));
  // The move shares the product's register and must follow the multiplication, so that the
  // unscaled z and w are what remains there.
  rest->setDestRegister(scaled->destRegister());
  emitInstruction(rest, block);
  fetch->setSource(1, resultOf(rest));
}

void FlowGraph::emitInstruction(IRInst* inst, IRBlock* block) {
  // An instruction meant for a break or continue block is neither linked nor bound.
  if (block->isJump()) return;
  // Scaling comes before the append so that its instructions stand in front of the fetch that
  // reads them.
  if (inst->isTextureOp() && target().expandTextureOp(*inst)) scaleCoordinate(inst, block);
  block->append(inst);
  bindRegisters(inst);
}

// Candidates may have left their block, lost the flag or been noted twice. Sorting by address
// merely brings duplicates together for `unique`; `roots` establishes the program order.
void FlowGraph::pruneRootCandidates() const {
  std::erase_if(rootCandidates_, [](const IRInst* inst) { return !inst->linked_ || !inst->has(InstFlag::Root); });
  std::sort(rootCandidates_.begin(), rootCandidates_.end());
  rootCandidates_.erase(std::unique(rootCandidates_.begin(), rootCandidates_.end()), rootCandidates_.end());
}

std::vector<IRInst*> FlowGraph::roots() const {
  pruneRootCandidates();
  // A rank of -1 marks a block outside the list, whose instructions may still be linked to it but
  // are no roots of the program.
  std::vector<int> blockRank(blockCount_, -1);
  int rank = 0;
  for (const IRBlock* block : blocks()) blockRank[block->id()] = rank++;
  std::vector<IRInst*> found;
  for (IRInst* inst : rootCandidates_) {
    if (blockRank[inst->block()->id()] < 0) continue;
    // Places can be compared only while they rise along the block's list, so stale ones are
    // renewed before the sort relies on them.
    if (!inst->block()->placesKnown_) inst->block()->numberInstructions();
    found.push_back(inst);
  }
  std::sort(found.begin(), found.end(), [&](const IRInst* a, const IRInst* b) {
    const int rankA = blockRank[a->block()->id()], rankB = blockRank[b->block()->id()];
    return rankA != rankB ? rankA < rankB : a->place_ < b->place_;
  });
#ifndef NDEBUG
  // Debug builds compare the result with a full walk, which catches a root that was flagged
  // without being noted as a candidate.
  std::vector<IRInst*> walked;
  forEachInstruction([&](IRInst* inst) {
    if (inst->has(InstFlag::Root)) walked.push_back(inst);
  });
  VEK_ASSERT(walked == found);
#endif
  return found;
}

// A second call does nothing. The entry has no predecessor in the list and must not be passed.
// Flow edges stay as they are, and so do the block's own links.
void FlowGraph::unlinkBlock(IRBlock* block) {
  if (!std::exchange(block->live_, false)) return;
  block->prev_->next_ = block->next_;
  (block->next_ ? block->next_->prev_ : last_) = block->prev_;
  invalidateOrders();
}

void FlowGraph::insertBlockAfter(IRBlock* position, IRBlock* block) {
  if (position == block) return;
  // Unlinking has to precede the reading of `position->next_`: if the block already follows
  // `position`, it would otherwise become its own neighbour.
  unlinkBlock(block);
  block->prev_ = position;
  block->next_ = position->next_;
  (block->next_ ? block->next_->prev_ : last_) = block;
  position->next_ = block;
  block->live_ = true;
  invalidateOrders();
}

// `position` must not be the entry. If the block already stands in front of it, `insertBlockAfter`
// gets the same block twice and changes nothing.
void FlowGraph::insertBlockBefore(IRBlock* position, IRBlock* block) { insertBlockAfter(position->prev_, block); }

IRBlock* FlowGraph::insertBlockOnEdge(IRBlock* from, IRBlock* to) {
  IRBlock* block = newBlock();
  // On an edge from depth 2 to depth 1 the block gets depth 1, and so counts as outside the inner
  // loop.
  block->loopDepth = std::min(from->loopDepth, to->loopDepth);
  block->immediateDominator = from;
  if (to->immediateDominator == from) to->immediateDominator = block;
  // An if header names its arms separately from its successors, so the arm has to be updated along
  // with the edge.
  if (auto* header = from->as<IfHeaderBlock>()) (header->firstArm == to ? header->firstArm : header->secondArm) = block;
  insertBlockBefore(to, block);
  from->splitEdge(to, block);
  return block;
}

// A depth-first preorder of the reachable blocks, kept until the orders are invalidated. If the
// entry leads to A and B, and both lead to C, the order is entry, A, C, B, so a block can come
// before one of its predecessors.
std::span<IRBlock* const> FlowGraph::blockOrder() {
  if (!order_.empty()) return order_;
  std::vector<bool> seen(blockCount_);
  std::vector<IRBlock*> pending = {entry_};
  while (!pending.empty()) {
    IRBlock* block = pending.back();
    pending.pop_back();
    if (seen[block->id()]) continue;
    seen[block->id()] = true;
    order_.push_back(block);
    // Pushed in reverse so that the first successor is popped first.
    pending.insert(pending.end(), block->successors.rbegin(), block->successors.rend());
  }
  return order_;
}

bool FlowGraph::hasBranching() const {
  for (const IRBlock* block : blocks()) {
    if (block->numSuccessors() > 1 || block->numPredecessors() > 1) return true;
  }
  return false;
}

// Raises the base by as much as the lowest register number lies below 0, and clamps it at 0.
// Outputs from -2 up get base 2. For temporaries outside vertex programs, varyings up to 3 and
// vertex inputs from -2 up give 4 + 2 = 6.
int FlowGraph::regClassBaseIndex(Indexing indexing) const {
  const RegisterRange& varyings = ranges.varyings.active;
  int base = varyings.empty() ? 0 : varyings.high + 1;
  switch (indexing) {
    case Indexing::OutputByLoop:
    case Indexing::OutputByIndex: return varyings.empty() ? 0 : std::max(-varyings.low, 0);
    case Indexing::VertexByLoop:
      if (isPixel()) return 0;
      base += ranges.arrays.size();
      break;
    case Indexing::TempByLoop:
    case Indexing::TempByIndex: break;
    default: return 0;
  }
  if (isVertex()) base = std::max(base, target().limits().firstVertexInputRegister);
  return std::max(base - ranges.vertexInputs.active.low, 0);
}

IRInst* FlowGraph::findRegisterDefine(int number) const {
  for (IRInst* inst : entry_->instructions()) {
    if (inst->is(Op::IR_REG_DEFINE) && inst->selector() == number) return inst;
  }
  return nullptr;
}

ResourceType FlowGraph::resourceTypeOf(const IRInst& fetch) const {
  // The cast to an unsigned type lets one comparison refuse a negative number as well.
  const auto index = static_cast<size_t>(fetch.fetch().resource);
  return index < resources.size() ? resources[index].type : ResourceType::Unknown;
}

IRRegister* FlowGraph::endlessLoopConstant() {
  // The slot is taken on the first call and shared by later ones.
  if (loopConstant_ < 0) loopConstant_ = target().allocateConstantSlot(RegFile::IntLiteral, LiteralType::Int, -1);
  IRRegister* reg = registers.findOrCreate(RegFile::IntLiteral, loopConstant_);
  reg->firstDefinition()->editLiteral()[kX] = Literal::ofInt(-1);
  return reg;
}

IRInst* FlowGraph::makeTempArrayInit(int array) {
  IRInst* init = newInst(Op::MEM_INIT);
  init->setDest(RegFile::Scratch, array);
  init->editMemory().array = array;
  init->editMemory().base = tempArrays.base(array);
  entry_->placeDeclaration(init);
  return init;
}

int MapDestToPhysicalRegister(const IRInst& inst) {
  // Tested first, so a literal keeps its number even with an empty mask; elsewhere an undefined
  // value or a write of no channels maps to 0.
  if (inst.dest.file == RegFile::Literal) return inst.dest.number;
  return inst.is(Category::Undefined) || inst.writtenChannels().empty() ? 0 : inst.dest.number;
}

IRInst* NewUndefinedValue(FlowGraph& graph) {
  IRInst* undefined = graph.newValue(Op::IR_UNDEFINED, {});
  // The entry dominates every reachable block, so the value can be used anywhere.
  graph.entry()->placeDeclaration(undefined);
  return undefined;
}

int AllocateRegisterSlot(FlowGraph& graph, RegisterBank bank) {
  const int reg = graph.physicalRegisters.takeFirstFree(bank);
  // The negative number is still returned if `raiseError` comes back, so callers must not use it
  // as an index unchecked.
  if (reg < 0) graph.context().raiseError(CompileError::OutOfRegisters);
  return reg;
}

}  // namespace vek::sc
