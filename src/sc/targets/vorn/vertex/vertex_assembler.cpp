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
  if (event != Event::Instruction) addresses_.fill(-1);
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
  std::vector<IRInst*> words;
  for (const IssueGroup& group : IssueGroupsOf(block)) {
    const size_t first = words.size();
    for (IRInst* inst : group) {
      // The unit has no memory: an array that the program keeps there cannot run.
      if (inst->is(Category::Store, Category::Load, Category::MemoryRead)) refuse();
      if (!TakesInstructionWord(*inst)) continue;
      if (inst->isExport() && inst->sourceDef(1) && inst->sourceDef(1)->is(Category::Undefined)) continue;
      words.push_back(inst);
    }
    // All of a group reads before any of it writes: the math operation, which the scheduler groups only with one
    // that it does not read, goes first.
    std::stable_sort(words.begin() + static_cast<std::ptrdiff_t>(first), words.end(),
                     [](IRInst* a, IRInst* b) { return RunsOnMathUnit(*a) > RunsOnMathUnit(*b); });
  }
  positions_.clear();
  for (size_t i = 0; i < words.size(); ++i) positions_[words[i]] = i;
  secondBankBusyUntil_.fill(0);

  for (size_t i = 0; i < words.size(); ++i) {
    // The limit is checked before each instruction, so that a program stops at most one beyond it.
    if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
    if (i + 1 < words.size() && (tryPack(*words[i], *words[i + 1], true) || tryPack(*words[i + 1], *words[i], false))) {
      ++i;
      continue;
    }
    loadAddresses(*words[i]);
    if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
    advanceFiller(Event::Instruction);
    dispatch(*words[i]);
  }
}

void VornVertexAssembler::emitAlu(IRInst& inst) {
  if (count_ >= code_.size()) code_.resize(count_ + 1);
  code_[count_] = {};
  writeOperation(inst, code_[count_]);
  forgetAddressesIn(vorn::vertex::Decode<vorn::vertex::OperationWord>(code_[count_].operation));
  ++count_;
  info_.instructionCount = static_cast<uint32_t>(count_);
}

/// A channel of the address register serves every read of the same index until the index's register changes or
/// the flow of the program may go elsewhere.
void VornVertexAssembler::loadAddresses(const IRInst& inst) {
  ChannelSet needed;
  for (int i = 1; i <= inst.numSources(); ++i) {
    const IRInst* def = inst.sourceDef(i);
    if (!def || def->dest.file != RegFile::ConstByAddress) continue;
    const int64_t key = vorn::vertex::Encode(indexWord(*def));
    const auto* loaded = std::find(addresses_.begin(), addresses_.end(), key);
    if (loaded != addresses_.end()) {
      needed.add(static_cast<int>(loaded - addresses_.begin()));
      continue;
    }
    int channel = nextAddressChannel_;
    while (needed.has(channel)) channel = (channel + 1) % kChannels;
    nextAddressChannel_ = (channel + 1) % kChannels;
    needed.add(channel);

    if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
    advanceFiller(Event::Instruction);
    if (count_ >= code_.size()) code_.resize(count_ + 1);
    const vorn::vertex::OperationWord load{.opcode = ToUnderlying(vorn::vertex::VectorOp::MovaFloor),
                                           .destinationType = vorn::vertex::DestinationType::Output,
                                           .writeMask = static_cast<uint8_t>(1 << channel)};
    const uint32_t index = vorn::vertex::Encode(indexWord(*def));
    code_[count_] = {vorn::vertex::Encode(load), {index, index, index}};
    addresses_[channel] = key;
    ++count_;
  }
}

int VornVertexAssembler::addressChannelOf(const IRInst& projection) {
  const int64_t key = vorn::vertex::Encode(indexWord(projection));
  const auto* loaded = std::find(addresses_.begin(), addresses_.end(), key);
  if (loaded == addresses_.end()) emit_.context.raiseError(CompileError::Internal);
  return static_cast<int>(loaded - addresses_.begin());
}

void VornVertexAssembler::forgetAddressesIn(const vorn::vertex::OperationWord& written) {
  using vorn::vertex::DestinationType;
  const auto typeOf = [](DestinationType type) {
    return type == DestinationType::Temporary    ? vorn::vertex::SourceType::Temporary
           : type == DestinationType::SecondBank ? vorn::vertex::SourceType::SecondBank
                                                 : vorn::vertex::SourceType::Input;
  };
  if (written.destinationType != DestinationType::Temporary && written.destinationType != DestinationType::SecondBank)
    return;
  for (int64_t& loaded : addresses_) {
    if (loaded < 0) continue;
    const auto index = vorn::vertex::Decode<vorn::vertex::SourceWord>(static_cast<uint32_t>(loaded));
    if (index.type == typeOf(written.destinationType) && index.registerNumber == written.destinationRegister)
      loaded = -1;
  }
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
  openLoop(header);
}

void VornVertexAssembler::countSteps() {
  steps_ += count_ - counted_;
  counted_ = count_;
}

void VornVertexAssembler::openLoop(const LoopHeaderBlock& header) {
  advanceFiller(Event::RecordStart);
  countSteps();
  // A count that is set at draw time is not known here; the loop is then taken once.
  const uint64_t rounds = header.hasConstantCount() ? static_cast<uint64_t>(std::max(header.iterationCount(), 1)) : 1;
  loopSteps_.emplace_back(steps_, rounds);
  openLoops_.push_back(appendRecord({.loopFlag = ToUnderlying(header.form),
                                     .kind = vorn::vertex::FlowKind::Loop,
                                     .constant = static_cast<uint32_t>(header.loopStartRegister()),
                                     .first = static_cast<uint32_t>(count_ - 2)}));
}

void VornVertexAssembler::emitLoopFooter(LoopFooterBlock& footer) {
  emitInstructionList(footer);
  closeLoop();
}

void VornVertexAssembler::closeLoop() {
  advanceFiller(Event::ConstructEnd);
  vorn::vertex::FlowRecord& record = flow_[static_cast<size_t>(openLoops_.back())];
  openLoops_.pop_back();
  record.end = static_cast<uint32_t>(count_ - 2);
  moveMarksPast(record, static_cast<uint32_t>(count_ - 1));
  // Every round of the body runs, whether or not a vertex is still in it; a program that would go through more than
  // the unit allows one vertex is refused, and its vertices are processed in software.
  countSteps();
  const auto [start, rounds] = loopSteps_.back();
  loopSteps_.pop_back();
  steps_ = start + (steps_ - start) * rounds;
  if (steps_ > vorn::vertex::kMostStepsPerVertex) refuse();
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
