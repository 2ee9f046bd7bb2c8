#include "sc/targets/vorn/vertex/vertex_assembler.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/vertex/vertex_target_info.h"

namespace vek::sc {
namespace {

using Event = VornVertexAssembler::FillerEvent;

/// What a flow boundary does to the instructions in front of it: the state that follows, and how many fillers to
/// add, or, when negative, to give back for the next instruction to overwrite.
struct FillerStep {
  int next;
  int fillers;
};
constexpr int kNoFillerState = -1;

/// By event, then by the state that the last boundary left; the state is 0 at the start of the program.
constexpr FillerStep kFillerSteps[3][5] = {
    /* instruction */ {{1, 0}, {2, 0}, {2, 0}, {2, -1}, {2, -1}},
    /* construct end */ {{kNoFillerState, 0}, {kNoFillerState, 0}, {3, 1}, {3, 1}, {3, 1}},
    /* record start */ {{4, 3}, {4, 2}, {4, 1}, {4, 1}, {4, 1}},
};

constexpr int kNoElse = 0;

}  // namespace

std::unique_ptr<ShaderAssembler> VornVertexCompiler::createAssembler(EmitContext& emit) {
  return std::make_unique<VornVertexAssembler>(emit, *this);
}

VornVertexAssembler::VornVertexAssembler(EmitContext& emit, VornVertexCompiler& compiler)
    : ShaderAssembler(emit), compiler_(compiler), graph_(emit.graph), info_(compiler.stage.record) {}

[[noreturn]] void VornVertexAssembler::refuse() const { emit_.context.raiseError(CompileError::UnsupportedOperation); }

void VornVertexAssembler::advanceFiller(FillerEvent event) {
  const FillerStep step = kFillerSteps[ToUnderlying(event)][fillerState_];
  if (step.next == kNoFillerState) {
    fillerState_ = 2;
    return;
  }
  fillerState_ = step.next;
  if (step.fillers < 0) {
    count_ -= static_cast<size_t>(-step.fillers);
    return;
  }
  for (int n = 0; n < step.fillers; ++n) {
    if (count_ >= code_.size()) code_.resize(count_ + 1);
    code_[count_++] = {};
  }
}

void VornVertexAssembler::emitInstructionList(IRBlock& block) {
  for (IRInst* inst : block.instructions()) {
    if (inst->isLiteralConst() && inst->dest.file != RegFile::InlineConst) emitConstantDefinition(*inst);
  }
  for (const IssueGroup& group : IssueGroupsOf(block)) {
    // The limit is checked before each instruction, so that a program stops at most one beyond it.
    if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
    std::vector<IRInst*> words;
    for (IRInst* inst : group) {
      if (!TakesInstructionWord(*inst)) continue;
      if (inst->isExport() && inst->sourceDef(1) && inst->sourceDef(1)->is(Category::Undefined)) continue;
      words.push_back(inst);
    }
    // A packed pair needs the second bank; without it each operation takes an instruction of its own, the one that
    // reads what the other writes first.
    std::stable_sort(words.begin(), words.end(),
                     [](IRInst* a, IRInst* b) { return RunsOnMathUnit(*a) > RunsOnMathUnit(*b); });
    for (IRInst* inst : words) {
      if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
      advanceFiller(Event::Instruction);
      dispatch(*inst);
    }
  }
}

void VornVertexAssembler::emitAlu(IRInst& inst) {
  if (count_ >= code_.size()) code_.resize(count_ + 1);
  code_[count_] = {};
  writeOperation(inst, code_[count_]);
  ++count_;
  info_.instructionCount = static_cast<uint32_t>(count_);
}

void VornVertexAssembler::emitTexture(IRInst&) { refuse(); }
void VornVertexAssembler::emitVertexFetch(IRInst&) { refuse(); }

int VornVertexAssembler::appendRecord(const vorn::vertex::FlowRecord& record) {
  if (flow_.size() > vorn::vertex::kMaxProgramFlowRecords) emit_.context.raiseError(CompileError::ProgramTooLong);
  flow_.push_back(record);
  return static_cast<int>(flow_.size()) - 1;
}

/// An instruction inside a construct may run on any pass through it, so what it marks holds only after the construct.
void VornVertexAssembler::moveMarksPast(const vorn::vertex::FlowRecord& record, uint32_t after) {
  if (info_.positionWrite > record.first) info_.positionWrite = after;
  if (record.first < info_.inputRead) info_.inputRead = after;
}

// Static branches on boolean constants.

int VornVertexAssembler::emitStaticBranch(bool skipWhen, int constant) {
  advanceFiller(Event::RecordStart);
  return appendRecord({.condition = skipWhen,
                       .kind = vorn::vertex::FlowKind::StaticBranch,
                       .constant = static_cast<uint32_t>(constant),
                       .first = static_cast<uint32_t>(count_ - 2)});
}

void VornVertexAssembler::emitElse(IfHeaderBlock& header) {
  if (!header.isStatic()) refuse();
  const IRBlock* arm = header.secondArm;
  bool empty = true;
  for (const IRBlock* block = arm; block && block != header.footer; block = block->next()) {
    for (const IssueGroup& group : IssueGroupsOf(*block)) {
      empty &= std::none_of(group.begin(), group.end(), [](IRInst* inst) { return TakesInstructionWord(*inst); });
    }
  }
  if (empty) return;
  advanceFiller(Event::RecordStart);
  flow_[static_cast<size_t>(emit_.staticBranches.back())].elseStart = static_cast<uint32_t>(count_ - 2);
}

void VornVertexAssembler::emitIfFooterS(IfFooterBlock&) {
  vorn::vertex::FlowRecord& record = flow_[static_cast<size_t>(emit_.staticBranches.back())];
  emit_.staticBranches.pop_back();
  record.end = static_cast<uint32_t>(count_);
  if (record.elseStart == kNoElse) record.elseStart = record.first;
  moveMarksPast(record, static_cast<uint32_t>(count_));
  advanceFiller(Event::ConstructEnd);
}

// Dynamic control flow has no encoding on this unit.

void VornVertexAssembler::emitIfHeader(IfHeaderBlock&) { refuse(); }
void VornVertexAssembler::emitIfFooter(IfFooterBlock&) { refuse(); }
void VornVertexAssembler::emitBreak(JumpBlock&) { refuse(); }
void VornVertexAssembler::emitContinue(JumpBlock&) { refuse(); }

// Counted loops.

void VornVertexAssembler::emitLoopHeader(LoopHeaderBlock& header) {
  if (header.form == LoopForm::While) refuse();
  emitInstructionList(header);
  advanceFiller(Event::RecordStart);
  openLoops_.push_back(appendRecord({.loopFlag = ToUnderlying(header.form),
                                     .kind = vorn::vertex::FlowKind::Loop,
                                     .constant = static_cast<uint32_t>(header.loopStartRegister()),
                                     .first = static_cast<uint32_t>(count_ - 2)}));
}

void VornVertexAssembler::emitLoopFooter(LoopFooterBlock& footer) {
  emitInstructionList(footer);
  advanceFiller(Event::ConstructEnd);
  vorn::vertex::FlowRecord& record = flow_[static_cast<size_t>(openLoops_.back())];
  openLoops_.pop_back();
  record.end = static_cast<uint32_t>(count_ - 2);
  moveMarksPast(record, static_cast<uint32_t>(count_ - 1));
}

void VornVertexAssembler::emitPostLoopFooter(PostLoopFooterBlock& footer) { emitInstructionList(footer); }

// The program.

bool VornVertexAssembler::isProgramTooLong() const {
  return count_ > static_cast<size_t>(compiler_.limits().instructions) ||
         flow_.size() > vorn::vertex::kMaxProgramFlowRecords;
}

void VornVertexAssembler::endProgram() {
  code_.resize(count_);
  info_.instructionCount = static_cast<uint32_t>(count_);
  info_.temporaries = static_cast<uint32_t>(highestTemporary_ + 1);
}

void VornVertexAssembler::writeProgram(ShaderCompileOutput& output) {
  std::vector<uint32_t>& words = output.code;
  words.assign(vorn::vertex::CodeImage::kHeadBytes / sizeof(uint32_t), 0);
  words[0] = static_cast<uint32_t>(code_.size());
  for (const vorn::vertex::Instruction& instruction : code_) {
    words.push_back(instruction.operation);
    words.insert(words.end(), instruction.sources.begin(), instruction.sources.end());
  }
  words.push_back(static_cast<uint32_t>(flow_.size()));
  for (const vorn::vertex::FlowRecord& r : flow_)
    words.insert(words.end(), {r.condition, r.loopFlag, ToUnderlying(r.kind), r.constant, r.first, r.elseStart, r.end});
}

void VornVertexCompiler::storeProgram(FlowGraph&, ShaderCompileOutput& output) { output.record = stage.record; }

}  // namespace vek::sc
