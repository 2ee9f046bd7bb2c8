#include "sc/targets/yolt/asm/yolt_assembler.h"

#include <algorithm>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/asm/copy_program.h"

namespace vek::sc {

using namespace yolt;

int SourceRegister(const IRInst& inst, int i) {
  const IROperand& source = inst.source(i);
  const bool isRead = source.def() && source.def()->hasUnpinnedRegDest() && !source.swizzle.positions().empty();
  return isRead ? source.number() : 0;
}

Select ToSelect(int select, Select unused) {
  if (select == Swizzle::kUnused) return unused;
  return select == Swizzle::kZero ? Select::Zero : select == Swizzle::kOne ? Select::One : static_cast<Select>(select);
}

std::unique_ptr<ShaderAssembler> YoltCompiler::createAssembler(EmitContext& emit) {
  return std::make_unique<YoltAssembler>(emit, *this);
}

YoltAssembler::YoltAssembler(EmitContext& emit, YoltCompiler& compiler)
    : ShaderAssembler(emit),
      compiler_(compiler),
      graph_(emit.graph),
      code_(compiler.aluLayout()),
      clauses_(code_, compiler) {}

int YoltAssembler::addFlow(const FlowInstruction& instruction) {
  clauses_.close();
  return code_.addFlow(instruction);
}

void YoltAssembler::beginCode() {
  if (graph_.flags.any(GraphFlag::LinkedPackedInput)) unpackLinkedInput();
  if (graph_.flags.any(GraphFlag::UnknownEmitCount)) addFlow(ControlWord{.op = FlowOp::Cut});
  if (has(Option::PresetVertexInputs)) presetVertexInputs();
}

/// The first input word then holds two numbers: the vertex in its low thirty bits, and its place in the primitive.
void YoltAssembler::unpackLinkedInput() {
  constexpr int kIndexBits = 30;
  const MachineOperand packed = MachineOperand::ofRegister(0, kX);
  MachineGroup group;
  group.slots[kX] = {{.op = AluOp::And, .destChannel = kX, .write = true},
                     {packed, MachineOperand::ofBits(LowMask(kIndexBits))}};
  group.slots[kScalarSlot] = {{.op = AluOp::ShiftRight, .destChannel = kY, .write = true},
                              {packed, MachineOperand::ofBits(kIndexBits)}};
  clauses_.addGroup(group);
}

/// An input that the fetch program does not fill then reads as (0, 0, 0, 1).
void YoltAssembler::presetVertexInputs() {
  for (const IRInst* input : graph_.entry()->instructions()) {
    if (!input->is(Category::LoadVertex)) continue;
    MachineGroup group;
    for (int c = 0; c < kChannels; ++c)
      group.slots[c] = MachineOp::move(input->dest.number, c, MachineOperand::ofFloat(c == kW));
    clauses_.addGroup(group);
  }
}

void YoltAssembler::emitBlock(IRBlock& block) {
  if (!block.is(BlockKind::Any)) return ShaderAssembler::emitBlock(block);
  clauses_.close();
  clauses_.wholeQuad = true;
  ShaderAssembler::emitBlock(block);
  clauses_.close();
  clauses_.wholeQuad = false;
}

/// The declarations come before the code, and the code goes in the issue groups that the scheduler made. One walk
/// with the records asked for ahead emits the one and lists the other: a long block's records have left the caches
/// since it was scheduled.
void YoltAssembler::emitInstructionList(IRBlock& block) {
  struct Issued {
    IRInst* inst;
    bool startsGroup;
  };
  std::vector<Issued> code;
  bool continues = false;
  ListRunAhead ahead(block);
  for (IRInst* inst : block.instructions()) {
    ahead.step();
    if (!HasCode(*inst)) {
      emitDeclaration(*inst);
      continue;
    }
    code.push_back({inst, !continues});
    continues = inst->has(InstFlag::GroupContinues);
  }
  for (const auto& [inst, startsGroup] : code) {
    if (startsGroup && inst != code.front().inst) finishGroup();
    const bool inAluClause = inst->isAluOp() && !inst->isExport() && inst->desc().group != OpGroup::Flow;
    inAluClause ? unmask() : maskByPredicate();
    dispatch(*inst);
  }
  if (!code.empty()) finishGroup();
  unmask();
  if (!has(Option::MergeAluClauses) || clauses_.hasOpenFetches()) clauses_.close();
}

void YoltAssembler::emitDeclaration(IRInst& inst) {
  if (inst.isLiteralConst()) {
    // A literal of the compiler's own travels in the code, unless the driver has to supply its value.
    const bool inCode =
        inst.dest.file == RegFile::Literal && std::none_of(inst.literal().begin(), inst.literal().end(),
                                                           [](Literal l) { return l.type == LiteralType::State; });
    if (!inCode) emitConstantDefinition(inst);
  } else if (inst.is(Category::LoadVertex) && !std::exchange(fetchProgramCalled_, true)) {
    addFlow(ControlWord{.op = FlowOp::CallFetchProgram, .barrier = false});
  }
}

void YoltAssembler::emitAlu(IRInst& inst) {
  if (inst.desc().group == OpGroup::Flow) {
    const std::optional<FlowOp> flow = inst.desc().machine.as<FlowOp>();
    if (!flow) emit_.context.raiseError(CompileError::UnsupportedOperation);
    emittedVertices_ += !inst.is(Op::CUT);
    addFlow(ControlWord{.op = *flow});
    return;
  }
  if (!AddToGroup(group_, inst, inst.has(InstFlag::ScalarSlot))) emit_.context.raiseError(CompileError::Internal);
  if (inst.desc().group == OpGroup::Fog && compiler_.aluLayout() == AluLayout::Wide) emitFogCopy();
}

/// The fog blend takes its factor from a register of its own, which the scalar slot marks by writing it.
void YoltAssembler::emitFogCopy() {
  if (compiler_.stage.fogRegister < 0) compiler_.stage.fogRegister = AllocateRegisterSlot(graph_);
  group_.slots[kScalarSlot] = MachineOp::move(compiler_.stage.fogRegister, kX, {});
}

void YoltAssembler::finishGroup() {
  bool empty = true;
  group_.forEachOp([&](MachineOp& op, unsigned) {
    empty = false;
    if (isPredicated()) op.word.predicate = predicates_.back();
  });
  if (!empty) clauses_.addGroup(std::exchange(group_, {}), isPredicated() ? std::optional(counter()) : std::nullopt);
}

void YoltAssembler::endProgram() {
  clauses_.close();
  completeExports();
  if (graph_.kind() == ProgramKind::Compute) sizeThreadGroup();
  code_.endProgram(has(Option::TrailingAluClause) && compiler_.forwardsInputs());

  YoltStageState& stage = compiler_.stage;
  stage.aluGroups = clauses_.groupCount();
  stage.fetches = code_.fetchCount();
  stage.stackDepth = deepestStack_;
}

/// The device's instruction limit counts what the statistics call the program's size: flow words, fetches and groups.
bool YoltAssembler::isProgramTooLong() const {
  const int64_t size = int64_t{code_.flowCount()} + code_.fetchCount() + clauses_.groupCount();
  return size > compiler_.limits().instructions || !code_.fitsAddressing();
}

void YoltAssembler::writeProgram(ShaderCompileOutput& output) {
  output.code = code_.layOut(compiler_.stage.head);
  if (graph_.kind() == ProgramKind::Geometry) {
    const std::vector<uint32_t> copyProgram = BuildCopyProgram(compiler_);
    output.code.resize(AlignUp(output.code.size(), kProgramAlignment / sizeof(uint32_t)));
    output.code.insert(output.code.end(), copyProgram.begin(), copyProgram.end());
  }
  output.immediateBuffer.assign(graph_.immediateBuffer.begin(), graph_.immediateBuffer.end());
}

}  // namespace vek::sc
