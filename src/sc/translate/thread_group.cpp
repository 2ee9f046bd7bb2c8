#include "sc/translate/thread_group.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using il::Opcode;

constexpr int kWaveThreads = 64;
/// Words of local share below which every group that runs at once has a barrier register of its own.
constexpr int kSmallShareWords = 2048;
/// The local share needs a whole element for each thread.
constexpr int kSmallestShare = 4;

}  // namespace

ThreadGroupTranslator::ThreadGroupTranslator(InstructionQueue& queue, OperandTranslator& operands, BlockBuilder& blocks,
                                             const il::Program& program)
    : queue_(queue),
      operands_(operands),
      blocks_(blocks),
      graph_(queue.graph()),
      sharesOnePlace_(std::any_of(program.instructions.begin(), program.instructions.end(), [](auto& i) {
        return i.opcode == Opcode::LocalShareStore && il::SharesOnePlace(i.control);
      })) {}

bool ThreadGroupTranslator::takes(Opcode opcode) {
  return opcode == Opcode::MemExport || opcode == Opcode::Scatter || opcode == Opcode::VertexFetch ||
         opcode == Opcode::LocalShareStore || opcode == Opcode::Barrier;
}

void ThreadGroupTranslator::translate(const il::Instruction& instruction) {
  switch (instruction.opcode) {
    case Opcode::MemExport: return memoryExport(instruction);
    case Opcode::Scatter: return scatter(instruction);
    case Opcode::VertexFetch: return vertexFetch(instruction);
    case Opcode::LocalShareStore: return shareStore(instruction);
    default: return barrier();
  }
}

/// The address goes to the export address register, computed from the index and what the driver says of the
/// stream; the data goes to the stream. Each export waits for the one before it through the address register.
void ThreadGroupTranslator::memoryExport(const il::Instruction& instruction) {
  const auto control = il::MemoryExportControl::from(instruction.control);
  const Value allocation(RegFile::MemoryAlloc, 0);
  const Value address(RegFile::ExportAddress, 0);
  queue_.add(Op::IR_ALLOC_MEM, allocation, ChannelSet::all(), {});

  LiteralVector description;
  for (int c = 0; c < kChannels; ++c)
    description[c] = {LiteralType::State, control.description << 16 | static_cast<uint32_t>(19 - c)};
  const Value index = operands_.read(instruction.source[0], ChannelSet::only(kX))[kX];
  std::vector<Value> sources = {
      index, LiteralVector{Literal::ofFloat(0), Literal::ofFloat(1), Literal::ofFloat(0), Literal::ofFloat(0)},
      description, allocation};
  if (std::exchange(exportedMemory_, true)) sources.push_back(address);
  IRInst* place = queue_.add(Op::MULADD_V, address, ChannelSet::all(), sources);

  const Value data = operands_.read(instruction.source[1], ChannelSet::all());
  IRInst* write = queue_.add(Op::MOV_V, {RegFile::Memory, static_cast<int>(control.stream)}, ChannelSet::all(),
                             {data, address, allocation});
  for (IRInst* inst : {place, write}) inst->setFixedDest(inst->dest.file, inst->dest.number);
}

/// The three parts of the value go out together; the export of the register that they write keeps them alive.
void ThreadGroupTranslator::scatter(const il::Instruction& instruction) {
  const Value value = operands_.read(instruction.source[0], ChannelSet::all());
  const Value target(RegFile::Memory, 0);
  if (!graph_.registers.find(target.file, target.number)) {
    IRRegister* reg = graph_.registers.findOrCreate(target.file, target.number);
    IRInst* anchor = graph_.newInst(Op::EXPORT_V);
    anchor->setDestRegister(reg);
    anchor->dest.mask = WriteMask::all();
    anchor->setSourceRegister(1, reg);
    graph_.exit()->append(anchor);
  }
  IRInst* scatter = queue_.add(Op::SCATTER, target, ChannelSet::all(),
                               {value.swizzled("xyyy"), value.swizzled("zzzz"), value.swizzled("wwww")});
  scatter->editFetch().resource = instruction.control != 0;
  scatter->flags.set(InstFlag::Keep | InstFlag::Root);
}

void ThreadGroupTranslator::vertexFetch(const il::Instruction& instruction) {
  if (!graph_.isVertex()) graph_.context().raiseError(CompileError::UnmappedOperand);
  const Lanes all(queue_, ChannelSet::all());
  const Value index = operands_.read(instruction.source[0], ChannelSet::only(kX), il::DataType::Int)[kX];
  const Value fetched = queue_.newRegister();
  IRInst* fetch = queue_.add(Op::FETCHVERTEX, fetched, ChannelSet::all(), {all.plain(index)});
  fetch->editFetch().resource = static_cast<int>(il::FetchStream(instruction.control));
  operands_.write(instruction.dest, ChannelSet::all(), fetched);
}

/// Each thread writes its own part of the local share, at the element that the second source names.
void ThreadGroupTranslator::shareStore(const il::Instruction& instruction) {
  const ComputeInfo& info = graph_.compute;
  if (info.shareSize < kSmallestShare || info.threadCount == 0)
    graph_.context().raiseError(CompileError::UnmappedOperand);
  const il::Register& element = instruction.source[1].reg;
  const Value where = operands_.read(instruction.source[1], ChannelSet::only(kX), il::DataType::Int)[kX];
  if (!where.literal || element.relative) graph_.context().raiseError(CompileError::BadRelativeAddress);
  const auto index = static_cast<int32_t>((*where.literal)[where.swizzle[kX]].bits);
  if (index < 0 || index >= info.shareSize) graph_.context().raiseError(CompileError::BadRelativeAddress);

  const ChannelSet written = ChannelSet::fromBits(instruction.dest.resultMask());
  const Value data = Lanes(queue_, written).plain(operands_.read(instruction.source[0], written));
  // Reading the share as it was keeps the stores in their order.
  const Value share(RegFile::LocalShare, 0);
  IRInst* store = queue_.add(Op::DS_STORE, share, written, {data, share});
  store->editMemory().element = index;
  store->editFetch().resource = il::SharesOnePlace(instruction.control);
  if (sharesOnePlace_) graph_.compute.shareMode = 1;
  storedToShare_ = true;
}

void ThreadGroupTranslator::barrier() {
  if (blocks_.isInsideStructure()) graph_.context().raiseError(CompileError::UnmappedOperand);
  if (graph_.compute.threadCount <= kWaveThreads) return;
  IRInst* inst = barrierInstruction();
  queue_.flushInto(blocks_.current());
  blocks_.barrier(inst);
}

void ThreadGroupTranslator::finish() {
  if (!storedToShare_ || graph_.compute.threadCount <= kWaveThreads) return;
  // The barrier blocks are placed after the allocation; this one keeps the value that they read alive till then.
  IRInst* inst = barrierInstruction();
  inst->flags.set(InstFlag::NoCode | InstFlag::NoSlot);
  graph_.exit()->append(inst);
  graph_.bindRegisters(inst);
  graph_.compute.barrierTemplate = inst;
}

bool ThreadGroupTranslator::oneGroupAtATime() const {
  const ComputeInfo& info = graph_.compute;
  const int padded = (info.threadCount + kWaveThreads - 1) / kWaveThreads * kWaveThreads;
  return sharesOnePlace_ || info.shareMode == 1 || padded * info.shareSize > kSmallShareWords;
}

IRInst* ThreadGroupTranslator::barrierInstruction() {
  const Value source = threadIds().swizzled(oneGroupAtATime() ? "xxzx" : "xyzx");
  graph_.endlessLoopConstant();
  return queue_.make(Op::SYNC_BARRIER, {RegFile::LocalShare, 0}, ChannelSet::only(kX),
                     {source, Value(RegFile::IntLiteral, graph_.loopConstant())});
}

/// Made once, at the start of the program: each group finds its barrier register through the group's number.
Value ThreadGroupTranslator::threadIds() {
  if (threadIds_) return *threadIds_;
  // The thread values are defined where their registers are made, which must be ahead of the set-up that reads them.
  for (const RegFile file : {RegFile::ThreadGroupId, RegFile::ThreadId}) graph_.registers.findOrCreate(file, 0);
  InstructionQueue entry(graph_);
  const Value ids = entry.newRegister();

  IRInst* placeholder = entry.add(Op::IR_LOAD_TEMP, entry.newRegister(), ChannelSet::only(kX), {});
  graph_.compute.groupPlaceholder = placeholder;
  const Value group(placeholder->dest.file, placeholder->dest.number);
  entry.add(Op::ANDi, ids, ChannelSet::only(kY), {Value(RegFile::ThreadGroupId, 0)[kX], group[kX]});
  entry.add(Op::ANDi, ids, ChannelSet::only(kZ), {Value(RegFile::ThreadId, 0)[kX], Value::integer(kWaveThreads - 1)});
  // The barrier register lies behind the program's own shared registers.
  Value shared(RegFile::Shared, graph_.compute.sharedRegisters);
  if (!oneGroupAtATime()) {
    shared = entry.newRegister(RegFile::SharedByIndex);
    entry.add(Op::IR_PROJECTION, shared, ChannelSet::all(), {ids[kY]});
    graph_.registers.findOrCreate(shared.file, shared.number)->tag = graph_.compute.sharedRegisters;
  }
  entry.add(Op::MOV_V, ids, ChannelSet::only(kX), {shared[kX]});
  entry.flushInto(graph_.entry());
  return *(threadIds_ = ids);
}

}  // namespace vek::sc
